#pragma once
// Drawing helpers of the album grid, the collection tree and the thumbnail
// strip. Rectangles are the pixels they cover (QRect's own sense); a framed
// rectangle is drawn on its outermost pixels, as a plain Rectangle call on a
// clear brush would. A centred position is start + (available - wanted) / 2,
// the division rounded toward zero.
//
// The tree helpers draw one row of a TCollectionTreeView (collection_tree_view.h)
// from its item structure: level, siblings, children and expansion.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;
class QPixmap;
class QTreeWidgetItem;

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app::ui {

class TCollectionTreeView;
class TImageList;

// Sets the brush and fills the rectangle.
void FillCellBackground(QPainter& painter, const QRect& rect, Qt::BrushStyle style, const QColor& color);
// The rectangle grown by the amounts on each side (negative amounts shrink).
QRect InflateRectBy(const QRect& rect, int left, int top, int right, int bottom);
// Sets the painter's font and pen colour; returns the height of a line in
// that font.
int SetCanvasFont(QPainter& painter, const QString& name, int point_size, bool bold, const QColor& color);
// The outline of `rect` in the current pen, nothing inside.
void FrameRect(QPainter& painter, const QRect& rect);
// Where a `size` sits with its top-left corner centred in `area`.
QPoint CenteredIn(const QRect& area, QSize size);
// Draws the picture unscaled, its top-left corner centred in `rect`.
void DrawCentered(QPainter& painter, const QPixmap& picture, const QRect& rect);
void DrawCentered(QPainter& painter, imaging::TDibGraphic& picture, const QRect& rect);

// What the tree's custom drawing knows of one row.
struct TTreeDrawState {
  bool Hot = false;       // under the mouse
  bool Selected = false;
};

// Row background (image 5 selected, 6 hot, else `background` from the
// level's indent on) and the node's icon.
void DrawTreeNodeBackground(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node,
                            const QRect& row, const QColor& background, TTreeDrawState state);
// The horizontal connector from the icon to the vertical line.
void DrawTreeNodeLines(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node, const QRect& row,
                       const QColor& line);
// The vertical connectors of the node and of its ancestors.
void DrawTreeNodeSiblingLines(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node,
                              const QRect& row, const QColor& line);
// The expand or collapse button of a node with children.
void DrawTreeNodeButton(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node, const QRect& row,
                        int button_size, int collapsed_image, int expanded_image);
// The node's caption in pieces of their own colours, composed off screen on
// the row's background and copied in one step into `text_rect`.
void DrawTreeNodeText(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node,
                      const QRect& text_rect, TTreeDrawState state, const std::vector<QString>& texts,
                      const std::vector<QColor>& colors, const QColor& background);

}  // namespace pictova::app::ui
