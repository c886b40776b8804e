#pragma once
// The window folder picker: a folder tree beside an edit box holding the
// full path of the chosen folder. The preset shows in the box as it is and
// may name a folder that does not exist yet (the caller creates it); the
// tree opens at its nearest existing parent. Choose ("OK") is enabled while
// the box holds an absolute path that is not an existing file. GUI thread
// only.
//
// Object names, for whoever drives it: the dialog "BrowseForFolder", the box
// "edtFolder", the tree "tvFolders", the buttons "btnOK" and "btnCancel".

#include "platform/directory_dialog.h"

class QWidget;

namespace pictova::platform {

class TDirectoryDialogQt : public TDirectoryDialog {
 public:
  explicit TDirectoryDialogQt(QWidget* parent = nullptr) : parent_(parent) {}
  bool Execute(std::string& folder) override;

  // Shown above the tree (label "lblPrompt") when not empty: what the
  // folder is for.
  std::string Prompt;

 private:
  QWidget* parent_;
};

}  // namespace pictova::platform
