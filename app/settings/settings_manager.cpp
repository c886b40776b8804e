/*
 * Owns the one TIniFile and the three section objects built on it. Construction reads every
 * section, and EditPreferences copies values between the sections and the dialog. WriteFile and
 * the destructor have each section save into the text, then write the file.
 */
#include "app/settings/settings_manager.h"

#include "app/settings/ini_file.h"
#include "app/settings/preferences_dialog.h"
#include "app/start_up_paths.h"

namespace pictova::app {

namespace {

// The slide show values the settings dialog edits, in either direction.
template <class From, class To>
void CopySlideShowValues(const From& from, To& to) {
  to.BackgroundColor = from.BackgroundColor;
  to.DisplayTime = from.DisplayTime;
  to.Effect = from.Effect;
  to.RepeatSlideShow = from.RepeatSlideShow;
  to.Resolution = from.Resolution;
  to.Rotation = from.Rotation;
  to.TileCount = from.TileCount;
  to.Time = from.Time;
}

}  // namespace

// ini_ must exist before the sections, which keep references to it; member order then destroys the
// sections before ini_.
TSettingsManager::TSettingsManager(const std::string& file_name, platform::TDirectoryDialog& dialog)
    : ini_(std::make_unique<TIniFile>(file_name)) {
  display_ = std::make_unique<TDisplaySettings>(*ini_);
  slide_show_ = std::make_unique<TSlideShowSettings>(*ini_);
  // Made last, since its Load may open the folder dialog.
  general_ = std::make_unique<TGeneralSettings>(*ini_, dialog);
}

TSettingsManager::~TSettingsManager() {
  try {
    WriteFile();
  } catch (const std::exception&) {
    // A settings file that cannot be written at the end loses the changes silently.
  }
}

// A throw from WriteString stops only that section: its keys written before the bad value stay,
// and the later ones are skipped.
void TSettingsManager::SaveSections() {
  try {
    slide_show_->Save();
  } catch (const EIniFileError&) {
  }
  try {
    display_->Save();
  } catch (const EIniFileError&) {
  }
  try {
    general_->Save();
  } catch (const EIniFileError&) {
  }
}

void TSettingsManager::WriteFile() {
  SaveSections();
  // Errors from the write are not caught here and reach the caller.
  ini_->UpdateFile();
}

std::string TSettingsManager::DefaultFileName() { return WritablePath() + kFileName; }

bool TSettingsManager::EditPreferences(int page, TPreferencesDialog& dialog) {
  // Page is recorded even when the dialog is cancelled.
  Page = page;
  TPreferences values;
  values.DataPath = general_->DataPath;
  values.SendersName = general_->SendersName;
  values.SendersEmail = general_->SendersEmail;
  CopySlideShowValues(*slide_show_, values);
  // On cancel, no setting changes.
  if (!dialog.Execute("Settings", page, *slide_show_, values)) return false;
  general_->SendersName = values.SendersName;
  general_->SendersEmail = values.SendersEmail;
  CopySlideShowValues(values, *slide_show_);
  return true;
}

}  // namespace pictova::app
