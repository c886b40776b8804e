/*
 * Implements the drawing helpers: small painter and geometry utilities, then the tree helpers,
 * which each draw one part of a TCollectionTreeView row (background, connector lines, button,
 * caption) from the item's level and the tree's indentation and image list. The tree helpers share
 * TreeImage, which answers nullptr when there is no image list or the index is out of range, so
 * that picture step is skipped. They also share FillRowBackground, which chooses between the
 * selection pictures and a plain fill. Horizontal positions come from level times indentation, not
 * from the row rectangle's left edge.
 */
#include "app/ui/vanto_graphics.h"

#include <QPainter>
#include <QPixmap>

#include "app/ui/collection_tree_view.h"
#include "app/ui/font_configuration.h"
#include "app/ui/image_list.h"
#include "imaging/dib_graphic.h"

namespace pictova::app::ui {

namespace {

// Tree images the row background uses.
constexpr int kSelectedRowImage = 5;
constexpr int kHotRowImage = 6;

const QPixmap* TreeImage(const TCollectionTreeView& tree, int index) {
  if (tree.Images == nullptr || index < 0 || index >= tree.Images->Count()) return nullptr;
  return &(*tree.Images)[index];
}

// Fills `rect` as a row in `state` is filled: the selected or hot
// background picture stretched over it, else the plain colour.
void FillRowBackground(QPainter& painter, const TCollectionTreeView& tree, const QRect& stretch_over,
                       const QRect& plain, const QColor& background, TTreeDrawState state) {
  // Selected wins over hot: a row that is both uses image 5. When that image is missing from the
  // list, the plain colour is filled into `plain`, which may be narrower than `stretch_over`.
  const int image = state.Selected ? kSelectedRowImage : state.Hot ? kHotRowImage : -1;
  const QPixmap* picture = image < 0 ? nullptr : TreeImage(tree, image);
  if (picture != nullptr) {
    painter.drawPixmap(stretch_over, *picture);
  } else {
    painter.fillRect(plain, background);
  }
}

}  // namespace

void FillCellBackground(QPainter& painter, const QRect& rect, Qt::BrushStyle style, const QColor& color) {
  painter.setBrush(QBrush(color, style));
  // The brush stays set on the painter after the fill.
  painter.fillRect(rect, painter.brush());
}

QRect InflateRectBy(const QRect& rect, int left, int top, int right, int bottom) {
  return rect.adjusted(-left, -top, right, bottom);
}

int SetCanvasFont(QPainter& painter, const QString& name, int point_size, bool bold, const QColor& color) {
  QFont font(ResolvedFontFamily(name));
  font.setPointSize(point_size);
  font.setBold(bold);
  painter.setFont(font);
  painter.setPen(color);
  return painter.fontMetrics().height();
}

void FrameRect(QPainter& painter, const QRect& rect) {
  // An empty or inverted rectangle draws nothing. save/restore gives the caller back its brush and
  // antialiasing.
  if (rect.width() <= 0 || rect.height() <= 0) return;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // A one-pixel pen draws a QRect one pixel wider and higher than it is.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

QPoint CenteredIn(const QRect& area, QSize size) {
  // Area left 10, width 100 and size width 31 give 10 + 69 / 2 = 44. A picture larger than the
  // area gets a negative offset rounded toward zero: width 20 and size 25 give 10 + (-5) / 2 = 8,
  // so the picture overhangs both sides.
  return QPoint(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

void DrawCentered(QPainter& painter, const QPixmap& picture, const QRect& rect) {
  if (picture.isNull()) return;
  painter.drawPixmap(CenteredIn(rect, picture.size()), picture);
}

void DrawCentered(QPainter& painter, imaging::TDibGraphic& picture, const QRect& rect) {
  if (picture.IsEmpty()) return;
  const QSize size(picture.GetWidth(), picture.GetHeight());
  picture.Draw(painter, QRect(CenteredIn(rect, size), size));
}

void DrawTreeNodeBackground(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node,
                            const QRect& row, const QColor& background, TTreeDrawState state) {
  const int indent = tree.indentation();
  QRect x = row;
  // The plain fill starts at (level + 1) * indentation; level 1 with indent 19 starts it at 38, so
  // the area left of the icon is left as it was.
  x.setLeft((TCollectionTreeView::Level(node) + 1) * indent);
  // The pictures reach one pixel below the row, as the platform's own
  // row backgrounds do.
  FillRowBackground(painter, tree, row.adjusted(0, 0, 0, 1), x, background, state);
  // A selected row shows the node's selected icon and other rows show its state index. An index
  // outside the list draws no icon.
  const int icon = state.Selected ? TCollectionTreeView::SelectedIndex(node) : TCollectionTreeView::StateIndex(node);
  if (const QPixmap* picture = TreeImage(tree, icon)) painter.drawPixmap(x.topLeft(), *picture);
}

void DrawTreeNodeLines(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node, const QRect& row,
                       const QColor& line) {
  const int indent = tree.indentation();
  const int level = TCollectionTreeView::Level(node);
  const int middle = row.top() + row.height() / 2;
  // From the icon's left edge leftwards, the far end left out.
  const int from = (level + 1) * indent;
  // With indent 20 at level 1, from = 40 and to = 20 + 10 - 3 = 27, so the line runs from 28 to
  // 40. indent - indent / 2 rounds the half up for odd indents: 19 gives 10.
  const int to = level * indent + (indent - indent / 2) - 3;
  painter.setPen(line);
  if (from > to) painter.drawLine(to + 1, middle, from, middle);
}

void DrawTreeNodeSiblingLines(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node,
                              const QRect& row, const QColor& line) {
  const int indent = tree.indentation();
  const int level = TCollectionTreeView::Level(node);
  const int middle = row.top() + row.height() / 2;
  int x = level * indent + indent / 2 - 1;
  painter.setPen(line);
  // The upper half is left out only for the first top-level item, which has nothing above it.
  if (node != tree.topLevelItem(0)) painter.drawLine(x, row.top(), x, middle);
  QTreeWidgetItem* below = tree.itemBelow(node);
  // The lower half is drawn when the next visible row has the same level or the node has a later
  // sibling.
  if ((below != nullptr && TCollectionTreeView::Level(below) == level) || TCollectionTreeView::HasNextSibling(node))
    painter.drawLine(x, middle, x, row.bottom());
  // Each ancestor sits one indent further left. Its column gets a full-height line only when that
  // ancestor has a later sibling, so the lines of finished branches stop.
  for (QTreeWidgetItem* ancestor = node->parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
    x -= indent;
    if (TCollectionTreeView::HasNextSibling(ancestor)) painter.drawLine(x, row.top(), x, row.bottom());
  }
}

void DrawTreeNodeButton(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node, const QRect& row,
                        int button_size, int collapsed_image, int expanded_image) {
  if (node->childCount() == 0) return;
  const int indent = tree.indentation();
  const int level = TCollectionTreeView::Level(node);
  const QPixmap* picture = TreeImage(tree, node->isExpanded() ? expanded_image : collapsed_image);
  if (picture == nullptr) return;
  // Centred in the level's indent column, then moved 4 left and 2 up: indent 20, button 9 and
  // level 0 give x = 5 - 4 = 1.
  const int x = level * indent + (indent - button_size) / 2 - 4;
  const int y = row.top() + (row.height() - button_size) / 2 - 2;
  painter.drawPixmap(x, y, *picture);
}

void DrawTreeNodeText(QPainter& painter, const TCollectionTreeView& tree, QTreeWidgetItem* node,
                      const QRect& text_rect, TTreeDrawState state, const std::vector<QString>& texts,
                      const std::vector<QColor>& colors, const QColor& background) {
  (void)node;
  if (text_rect.width() <= 0 || text_rect.height() <= 0) return;
  // The bitmap is made at the device pixel ratio so that text stays sharp; 100x18 at 2.0 is 200x36
  // device pixels, drawn back at 100x18.
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  QPixmap bitmap(text_rect.size() * ratio);
  bitmap.setDevicePixelRatio(ratio);
  {
    // The block ends this painter before the bitmap is drawn onto `painter`, as a pixmap still
    // being painted on must not be drawn.
    QPainter off(&bitmap);
    const QRect local(QPoint(0, 0), text_rect.size());
    // The background uses the same state picture or colour as the row, stretched over the text
    // area only, so the copied block blends in.
    FillRowBackground(off, tree, local, local, background, state);
    off.setFont(painter.font());
    int x = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Piece i takes colors[i], or black where there are fewer colours than pieces. The pieces
      // are laid end to end at their own advance widths.
      off.setPen(i < colors.size() ? colors[i] : QColor(Qt::black));
      const int width = off.fontMetrics().horizontalAdvance(texts[i]);
      off.drawText(QRect(x, 0, width, local.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   texts[i]);
      x += width;
    }
  }
  painter.drawPixmap(text_rect.topLeft(), bitmap);
}

}  // namespace pictova::app::ui
