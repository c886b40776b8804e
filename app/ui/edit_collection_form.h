#pragma once
// The collection dialog: name, note and, when a collection is created,
// whether it goes at the root or under the current collection. Editing an
// existing collection shows where it is with both choices disabled.

#include <string>

#include "app/ui/edit_form.h"

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace pictova::app {
class TAlbumCollection;
}

namespace pictova::app::ui {

class TEditCollectionForm : public TEditForm {
 public:
  explicit TEditCollectionForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr,
                               QWidget* parent = nullptr);

  void Init(const std::string& caption, const TAlbumCollection* collection);
  std::string GetErrors() override;

  std::string Name() const;
  std::string Note() const;
  bool AsRoot() const;

  QLineEdit* teedtName = nullptr;
  QPlainTextEdit* tememNote = nullptr;
  QRadioButton* terbRootCollection = nullptr;
  QRadioButton* terbSubCollection = nullptr;
};

}  // namespace pictova::app::ui
