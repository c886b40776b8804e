#pragma once
// The folder picker. `folder` comes in as the folder to start from and, when
// the user confirms, goes out as the chosen folder (without a trailing "/").
//
// Implementations: the window dialog (platform/qt/directory_dialog_qt.h) and
// a scripted one for tests (platform/scripted_directory_dialog.h).

#include <string>

namespace pictova::platform {

class TDirectoryDialog {
 public:
  virtual ~TDirectoryDialog() = default;
  // True when the user confirmed a folder; `folder` is unchanged otherwise.
  virtual bool Execute(std::string& folder) = 0;
};

}  // namespace pictova::platform
