/*
 * Holds the [General] values as public fields: the constructor reads them through Load, which asks
 * for a data folder when the file gives none, and Save puts them back into the shared TIniFile.
 */
#include "app/settings/general_settings.h"

#include "app/settings/ini_file.h"
#include "app/start_up_paths.h"
#include "platform/directory_dialog.h"

namespace pictova::app {

namespace {
const char kSection[] = "General";
}

TGeneralSettings::TGeneralSettings(TIniFile& ini, platform::TDirectoryDialog& dialog) : ini_(ini), dialog_(dialog) {
  Load();
}

void TGeneralSettings::Load() {
  SendersName = ini_.ReadString(kSection, "EmailSendersEmail", "");
  SendersEmail = ini_.ReadString(kSection, "EmailSendersName", "");
  DataPath = ini_.ReadString(kSection, "DataPath", "");
  if (DataPath.empty()) {
    std::string folder = UserDataPath() + "data";
    // Cancelling leaves DataPath empty and DataPathChosen false; nothing here resets
    // DataPathChosen to false once it is set.
    if (dialog_.Execute(folder)) {
      DataPath = folder;
      DataPathChosen = true;
    }
  }
}

void TGeneralSettings::Save() {
  ini_.WriteString(kSection, "DataPath", DataPath);
  ini_.WriteString(kSection, "EmailSendersEmail", SendersName);
  ini_.WriteString(kSection, "EmailSendersName", SendersEmail);
}

}  // namespace pictova::app
