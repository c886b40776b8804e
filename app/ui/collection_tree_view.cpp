/*
 * Builds an owner-drawn tree. Each item keeps its collection pointer and two image indexes as
 * column-0 data under three user roles. drawRow hands each row to OnAdvancedCustomDraw. Mouse
 * tracking keeps hot_ on the row under the cursor. Expanding is vetoed after it happens: a refused
 * item is collapsed again, and refusing_ keeps that collapse from reaching OnCollapsing.
 */
#include "app/ui/collection_tree_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace pictova::app::ui {

namespace {

// The getters read these roles back with toInt or value<quintptr>, so an item that was never given
// values reads 0 or nullptr.
constexpr int kCollectionRole = Qt::UserRole;
constexpr int kStateIndexRole = Qt::UserRole + 1;
constexpr int kSelectedIndexRole = Qt::UserRole + 2;

// Gives every row the tree's row height.
class TRowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the style's width but forces the height to kRowHeight, which setUniformRowHeights then
  // applies to every row.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TCollectionTreeView::kRowHeight);
  }
};

}  // namespace

TCollectionTreeView::TCollectionTreeView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  header()->setStretchLastSection(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setExpandsOnDoubleClick(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setItemDelegate(new TRowHeightDelegate(this));
  // Tracking on both the widget and its viewport makes mouseMoveEvent arrive with no button held,
  // so the hot row follows the cursor.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  // Expanding runs through Qt's own paths (button, keys, double click);
  // a refused one is undone before anything is painted.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    // No handler allows every expand. Collapsing a refused item emits itemCollapsed at once, so
    // refusing_ keeps that handler from calling OnCollapsing for an item that was never really
    // open.
    if (refusing_ || !OnExpanding || OnExpanding(item)) return;
    refusing_ = true;
    item->setExpanded(false);
    refusing_ = false;
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (!refusing_ && OnCollapsing) OnCollapsing(item);
  });
}

void TCollectionTreeView::SetCollection(QTreeWidgetItem* item, TAlbumCollection* collection) {
  // The pointer is stored as an integer and is not owned. Collection casts it back, and answers
  // nullptr for a null item.
  item->setData(0, kCollectionRole, QVariant::fromValue(reinterpret_cast<quintptr>(collection)));
}

TAlbumCollection* TCollectionTreeView::Collection(const QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<TAlbumCollection*>(item->data(0, kCollectionRole).value<quintptr>());
}

void TCollectionTreeView::SetImageIndexes(QTreeWidgetItem* item, int state_index, int selected_index) {
  item->setData(0, kStateIndexRole, state_index);
  item->setData(0, kSelectedIndexRole, selected_index);
}

int TCollectionTreeView::StateIndex(const QTreeWidgetItem* item) { return item->data(0, kStateIndexRole).toInt(); }

int TCollectionTreeView::SelectedIndex(const QTreeWidgetItem* item) {
  return item->data(0, kSelectedIndexRole).toInt();
}

int TCollectionTreeView::Level(const QTreeWidgetItem* item) {
  int level = 0;
  for (const QTreeWidgetItem* p = item->parent(); p != nullptr; p = p->parent()) ++level;
  return level;
}

// Compares the item's position with its parent's child count, or with the tree's top-level count.
// The third of three children has index 2, which is not below 3 - 1, so the answer is false.
bool TCollectionTreeView::HasNextSibling(const QTreeWidgetItem* item) {
  const QTreeWidgetItem* parent = item->parent();
  if (parent != nullptr) return parent->indexOfChild(const_cast<QTreeWidgetItem*>(item)) < parent->childCount() - 1;
  const QTreeWidget* tree = item->treeWidget();
  return tree != nullptr &&
         tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) < tree->topLevelItemCount() - 1;
}

// hot_ is a persistent index, so it becomes invalid when its item is removed, and this then
// returns nullptr.
QTreeWidgetItem* TCollectionTreeView::HotItem() const { return hot_.isValid() ? itemFromIndex(hot_) : nullptr; }

QRect TCollectionTreeView::RowRect(const QTreeWidgetItem* item) const {
  QRect r = visualItemRect(item);
  return QRect(0, r.top(), viewport()->width(), r.height());
}

void TCollectionTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QTreeWidgetItem* item = itemFromIndex(index);
  // Without a handler the row stays blank, because the default row painting is never called.
  if (item == nullptr || !OnAdvancedCustomDraw) return;
  TTreeDrawState state;
  state.Hot = hot_.isValid() && hot_ == index;
  state.Selected = item->isSelected();
  // Starts at x 0 and spans the viewport, like RowRect, so the handler draws any indentation
  // itself.
  const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
  painter->save();
  OnAdvancedCustomDraw(*painter, item, row, state);
  painter->restore();
}

void TCollectionTreeView::SetHot(QTreeWidgetItem* item) {
  QPersistentModelIndex index = item != nullptr ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
  // Updates the whole viewport, so both the old and the new hot row are repainted.
  if (index == hot_) return;
  hot_ = index;
  viewport()->update();
}

void TCollectionTreeView::mouseMoveEvent(QMouseEvent* event) {
  SetHot(itemAt(event->position().toPoint()));
  QTreeWidget::mouseMoveEvent(event);
}

bool TCollectionTreeView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) SetHot(nullptr);
  return QTreeWidget::viewportEvent(event);
}

}  // namespace pictova::app::ui
