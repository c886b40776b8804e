#pragma once
// Settings page 0: the data folder and the e-mail sender. Section [General].
//
// Existing settings files keep the sender's name under "EmailSendersEmail"
// and the sender's address under "EmailSendersName"; every reader and
// writer follows that, so the two keys look swapped on purpose.

#include <string>

namespace pictova::platform {
class TDirectoryDialog;
}

namespace pictova::app {

class TIniFile;

class TGeneralSettings {
 public:
  static constexpr int kPage = 0;

  // Reads the section at once (Load). `ini` and `dialog` must outlive it.
  TGeneralSettings(TIniFile& ini, platform::TDirectoryDialog& dialog);

  // Reads the keys; an empty DataPath is asked for with the folder dialog,
  // preset to UserDataPath() + "data" (a folder that need not exist yet),
  // and DataPathChosen tells that it was answered. The answer reaches the
  // file only when the settings are written.
  void Load();
  // Writes DataPath, EmailSendersEmail, EmailSendersName in that order.
  void Save();

  std::string DataPath;
  std::string SendersName;
  std::string SendersEmail;
  bool DataPathChosen = false;

 private:
  TIniFile& ini_;
  platform::TDirectoryDialog& dialog_;
};

}  // namespace pictova::app
