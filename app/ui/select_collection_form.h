#pragma once
// "Select Collection": the current album's collections as a tree, each row
// its collection's name. Opened for a moving collection it refuses that
// collection and every one below it; opened for photos any collection
// serves.

#include <string>

#include "app/ui/edit_form.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace pictova::app {
class TCollectionTree;
}

namespace pictova::app::ui {

class TImageList;

class TSelectCollectionForm : public TEditForm {
 public:
  explicit TSelectCollectionForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr,
                                 QWidget* parent = nullptr);

  // Fills the tree from `tree` and selects the node at `current` (absolute
  // index, -1 none). `moving` is the absolute index of the collection being
  // moved, or -1 when photos are moved.
  void Init(const std::string& caption, const TCollectionTree& tree, int current, int moving,
            TImageList* images = nullptr);
  std::string GetErrors() override;
  // The chosen node's absolute index, -1 for none.
  int SelectedIndex() const;

  QTreeWidget* tetvCollections = nullptr;

 private:
  int moving_ = -1;
  int moving_last_ = -1;  // the last index of the moving collection's subtree
};

}  // namespace pictova::app::ui
