#pragma once
// The program's settings: one manager per process, made first by the main
// window. Creating it reads the settings file (and may ask for the data
// folder, see TGeneralSettings); WriteFile writes it back at once (the
// program does when the data folder was chosen and when the settings dialog
// is confirmed), and destroying the manager writes it once more, which
// gives a new file its sections in the order [SlideShow], [Display],
// [General]. Every write is safe (a temporary file renamed over the old
// one) and rewrites the file only when a value changed; one that fails
// leaves the old file untouched, and at destruction loses the changes
// without a message.
//
// Construction throws EIniFileError when the file exists but cannot be read.

#include <memory>
#include <string>

#include "app/settings/display_settings.h"
#include "app/settings/general_settings.h"
#include "app/settings/slide_show_settings.h"
#include "app/start_up_paths.h"

namespace pictova::platform {
class TDirectoryDialog;
}

namespace pictova::app {

class TIniFile;
class TPreferencesDialog;

class TSettingsManager {
 public:
  static constexpr const char* kFileName = kSettingsFileName;

  // Reads `file_name`; `dialog` asks for an empty data folder and must
  // outlive the constructor call.
  TSettingsManager(const std::string& file_name, platform::TDirectoryDialog& dialog);
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // WritablePath() + kFileName.
  static std::string DefaultFileName();

  TGeneralSettings& General() { return *general_; }
  TDisplaySettings& Display() { return *display_; }
  TSlideShowSettings& SlideShow() { return *slide_show_; }

  // Opens the settings dialog captioned "Settings" on `page` (0 general,
  // 1 slideshow). On OK copies back the sender's name and address and the
  // eight slideshow values; DataPath and the display settings stay.
  // True on OK.
  bool EditPreferences(int page, TPreferencesDialog& dialog);

  // Writes every section to the file now, as destruction would. Throws
  // (EIniFileError, platform::EInOutError) when the file cannot be written.
  void WriteFile();

  int Page = 0;  // the page the dialog last opened on

 private:
  // Each section on its own, so that one value the file cannot carry costs
  // only its own section.
  void SaveSections();

  std::unique_ptr<TIniFile> ini_;
  std::unique_ptr<TDisplaySettings> display_;
  std::unique_ptr<TSlideShowSettings> slide_show_;
  std::unique_ptr<TGeneralSettings> general_;
};

}  // namespace pictova::app
