#pragma once
// "Export Photos": the target folder (typed, or chosen with "Browse..."),
// which photos, and whether existing files are replaced.

#include <functional>
#include <string>

#include "app/editor_dialogs.h"
#include "app/ui/edit_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace pictova::app::ui {

// The four photo choices of the export, search and rename dialogs, in the
// order the lists show them.
inline constexpr const char* kPhotoChoiceTexts[] = {"Selected Album", "Selected Collection", "Selected Photos",
                                                    "Selected Photos In Collection"};
inline constexpr TPhotoChoice kPhotoChoices[] = {TPhotoChoice::pcSelectedAlbum, TPhotoChoice::pcSelectedCollection,
                                                 TPhotoChoice::pcSelectedPhotos,
                                                 TPhotoChoice::pcSelectedPhotosInCollection};

class TExportForm : public TEditForm {
 public:
  explicit TExportForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  void Init(const std::string& caption);
  std::string GetErrors() override;
  TExportValues Values() const;

  // The folder picker "Browse..." opens: the folder comes in as the preset
  // and goes out as chosen; false when cancelled.
  std::function<bool(std::string& folder)> BrowseFolder;
  void BrowseClick();

  QLineEdit* teedtSelectDirectory = nullptr;
  QPushButton* tefxbtnBrowse = nullptr;
  QComboBox* tefxcbContents = nullptr;
  QCheckBox* tefxcbOverrideExistingPhotos = nullptr;
};

}  // namespace pictova::app::ui
