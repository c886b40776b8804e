/*
 * Lays out a tree of the album's collections and checks the one the user picks. Init adds one item
 * per node in depth-first order, each node before its children, and tags it with its absolute
 * index. Init also records the index of the collection being moved and the last index of its
 * subtree. GetErrors uses that range to refuse the moving collection and its descendants.
 * SelectedIndex reads the tag back from the current item.
 */
#include "app/ui/select_collection_form.h"

#include <QTreeWidget>
#include <functional>

#include "app/editors/collection_editor.h"
#include "app/editors/collection_tree.h"
#include "app/model/album_collection.h"
#include "app/ui/image_list.h"
#include "app/ui/system_colors.h"

namespace pictova::app::ui {

namespace {

// Role under which each item keeps its absolute index; SelectedIndex reads it back with the same
// role.
constexpr int kIndexRole = Qt::UserRole + 1;

}  // namespace

TSelectCollectionForm::TSelectCollectionForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("SelectCollectionForm"));
  tetvCollections = new QTreeWidget(scpnlMain);
  tetvCollections->setObjectName(QStringLiteral("tetvCollections"));
  tetvCollections->setGeometry(8, 8, 257, 249);
  tetvCollections->setHeaderHidden(true);
  tetvCollections->setIndentation(19);
  tetvCollections->setMouseTracking(true);
  tetvCollections->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FormCreate();
}

void TSelectCollectionForm::Init(const std::string& caption, const TCollectionTree& tree, int current, int moving,
                                 TImageList* images) {
  InitCaption(caption);
  FirstControl = tetvCollections;
  moving_ = moving;
  // The range starts as the moving index alone, so a collection without descendants only refuses
  // itself; the loop widens it to the largest index found inside the node, e.g. moving 3 with
  // descendants at 4 and 5 gives 5, so 6 is accepted.
  moving_last_ = moving;
  if (const TCollectionTree::TNode* node = tree.NodeAt(moving)) {
    for (const TCollectionTree::TNode* other : tree.Nodes())
      if (TCollectionTree::IsWithin(other, node)) moving_last_ = std::max(moving_last_, tree.IndexOf(other));
  }
  // Counts items in the order they are added, each node before its children; this is the absolute
  // order GetErrors' range test depends on.
  int index = 0;
  QTreeWidgetItem* chosen = nullptr;
  // Held in a std::function so the lambda can call itself for each node's children.
  std::function<void(QTreeWidgetItem*, const std::vector<TCollectionTree::TNode*>&)> add =
      [&](QTreeWidgetItem* parent, const std::vector<TCollectionTree::TNode*>& nodes) {
        for (const TCollectionTree::TNode* node : nodes) {
          auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tetvCollections);
          item->setText(0, QString::fromStdString(node->Collection->Name));
          item->setForeground(0, SkinTextColor);
          item->setData(0, kIndexRole, index);
          // An icon is set only when an image list was given and the node's SelectedIndex is below
          // its count.
          if (images != nullptr && node->SelectedIndex < images->Count())
            item->setIcon(0, QIcon((*images)[node->SelectedIndex]));
          if (index == current) chosen = item;
          ++index;
          add(item, node->Children);
        }
      };
  add(nullptr, tree.Roots());
  // All branches open, so the chosen item is visible before it becomes current.
  tetvCollections->expandAll();
  if (chosen != nullptr) tetvCollections->setCurrentItem(chosen);
}

std::string TSelectCollectionForm::GetErrors() {
  const int index = SelectedIndex();
  // No check when photos are moved (moving_ is -1) or nothing is selected.
  if (moving_ < 0 || index < 0) return {};
  if (index == moving_) return std::string(kMoveUnderItselfText) + "\n\r";
  // The subtree of a node follows it in the absolute order.
  if (index > moving_ && index <= moving_last_) return std::string(kMoveUnderDescendantText) + "\n\r";
  return {};
}

int TSelectCollectionForm::SelectedIndex() const {
  const QTreeWidgetItem* item = tetvCollections->currentItem();
  return item != nullptr ? item->data(0, kIndexRole).toInt() : -1;
}

}  // namespace pictova::app::ui
