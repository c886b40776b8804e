#pragma once
// The window message box: error, information and confirmation boxes with the
// application's title as caption, fixed buttons (OK; Yes and No) and plain
// text (never rich text, since messages carry file and album names).
// Must be used on the GUI thread while a QApplication exists. The parent
// window, when given, must outlive the box.

#include "platform/message_box.h"

class QWidget;

namespace pictova::platform {

class TSkinnedMessageBox : public TMessageBox {
 public:
  explicit TSkinnedMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
  bool Show(TMessageKind kind, const std::string& text) override;

 private:
  QWidget* parent_;
};

}  // namespace pictova::platform
