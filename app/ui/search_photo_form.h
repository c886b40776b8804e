#pragma once
// "Search For Photos": the text to find, the fields to look in and where;
// "Find" lists each matching photo's collection folder and file name. The
// search runs inside the dialog; OK and Cancel only close it.

#include <functional>
#include <string>
#include <vector>

#include "app/editors/photo_editor.h"
#include "app/ui/edit_form.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace pictova::app::ui {

class TSearchPhotoForm : public TEditForm {
 public:
  explicit TSearchPhotoForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  void Init(const std::string& caption);
  TSearchValues Values() const;
  // Runs the search: the result lines for the values.
  std::function<std::vector<std::string>(const TSearchValues& values)> Search;
  void FindClick();

  QLineEdit* teedtTextToFind = nullptr;
  QCheckBox* tefxcbAuthor = nullptr;
  QCheckBox* tefxcbCaption = nullptr;
  QCheckBox* tefxcbDate = nullptr;
  QCheckBox* tefxcbFooter = nullptr;
  QCheckBox* tefxcbHeader = nullptr;
  QCheckBox* tefxcbKeywords = nullptr;
  QCheckBox* tefxcbNote = nullptr;
  QCheckBox* tefxcbRating = nullptr;
  QRadioButton* terbWhere[4] = {};
  QPlainTextEdit* tememResults = nullptr;
  QPushButton* tefxbtnFind = nullptr;
};

}  // namespace pictova::app::ui
