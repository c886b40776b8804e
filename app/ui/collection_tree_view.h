#pragma once
// The collection tree's widget: a tree whose rows its owner draws entirely
// (OnAdvancedCustomDraw; the tree draws no branches, icons or text of its
// own), with the row under the mouse tracked as "hot", and expanding that
// the owner may refuse (OnExpanding). Each item carries its collection (not
// owned) and the two image indexes the drawing uses: the state index and
// the selected index, both into Images.
//
// Rows are kRowHeight high. Only one item is selected at a time; the
// selection follows the current item. GUI thread only.

#include <QTreeWidget>
#include <functional>

#include "app/ui/vanto_graphics.h"

namespace pictova::app {
class TAlbumCollection;
}

namespace pictova::app::ui {

class TImageList;

class TCollectionTreeView : public QTreeWidget {
 public:
  static constexpr int kRowHeight = 18;

  explicit TCollectionTreeView(QWidget* parent = nullptr);

  // ---- What an item carries.
  static void SetCollection(QTreeWidgetItem* item, TAlbumCollection* collection);
  static TAlbumCollection* Collection(const QTreeWidgetItem* item);
  static void SetImageIndexes(QTreeWidgetItem* item, int state_index, int selected_index);
  static int StateIndex(const QTreeWidgetItem* item);
  static int SelectedIndex(const QTreeWidgetItem* item);
  // 0 for a root item.
  static int Level(const QTreeWidgetItem* item);
  // True when the item has a sibling after it.
  static bool HasNextSibling(const QTreeWidgetItem* item);

  // Tree pictures by index (icons, buttons, row backgrounds); not owned.
  TImageList* Images = nullptr;

  // The item under the mouse, or nullptr.
  QTreeWidgetItem* HotItem() const;
  // The row's rectangle across the whole viewport, in viewport coordinates.
  QRect RowRect(const QTreeWidgetItem* item) const;

  // Draws one row: `row` is RowRect(item).
  std::function<void(QPainter& painter, QTreeWidgetItem* item, const QRect& row, TTreeDrawState state)>
      OnAdvancedCustomDraw;
  // Asked before an item shows its children; false keeps it collapsed.
  std::function<bool(QTreeWidgetItem* item)> OnExpanding;
  std::function<void(QTreeWidgetItem* item)> OnCollapsing;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void SetHot(QTreeWidgetItem* item);

  QPersistentModelIndex hot_;  // gone with its item
  bool refusing_ = false;
};

}  // namespace pictova::app::ui
