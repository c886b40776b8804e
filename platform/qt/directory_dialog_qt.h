#pragma once
// The window folder picker (QFileDialog in folder mode). A preset folder that
// does not exist yet is offered as a name inside its parent, so that the
// user can confirm it and have it created. GUI thread only.

#include "platform/directory_dialog.h"

class QWidget;

namespace pictova::platform {

class TDirectoryDialogQt : public TDirectoryDialog {
 public:
  explicit TDirectoryDialogQt(QWidget* parent = nullptr) : parent_(parent) {}
  bool Execute(std::string& folder) override;

 private:
  QWidget* parent_;
};

}  // namespace pictova::platform
