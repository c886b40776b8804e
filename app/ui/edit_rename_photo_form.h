#pragma once
// "Rename Photos": a name pattern built from typed text and the tokens
// "%A" (album), "%C" (collection), "%N" (counter) and "-", its case, the
// options, and which photos of the current collection.

#include <string>

#include "app/editor_dialogs.h"
#include "app/ui/edit_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pictova::app::ui {

inline constexpr const char* kRenameFolderPartText = "Name must be a file name: it may not contain \"/\" or \"\\\".";

class TEditRenamePhotoForm : public TEditForm {
 public:
  explicit TEditRenamePhotoForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr,
                                QWidget* parent = nullptr);

  void Init(const std::string& caption);
  std::string GetErrors() override;
  TRenameValues Values() const;

  // Appends the token, focuses the pattern and puts the caret at its end.
  void AddToken(const char* token);

  QLineEdit* teedtName = nullptr;
  QPushButton* tefxbtnAlbum = nullptr;
  QPushButton* tefxbtnCollection = nullptr;
  QPushButton* tefxbtnNumber = nullptr;
  QPushButton* tefxbtnDash = nullptr;
  QPushButton* tefxbtnClear = nullptr;
  QRadioButton* terbNormal = nullptr;
  QRadioButton* terbLower = nullptr;
  QRadioButton* terbUpper = nullptr;
  QCheckBox* tefxcbReplaceSpaces = nullptr;
  QCheckBox* tefxcbApplyToName = nullptr;
  QCheckBox* tefxcbApplyToFileName = nullptr;
  QComboBox* tefxApplyTo = nullptr;
};

}  // namespace pictova::app::ui
