#pragma once
// The message box every user-facing message goes through, in three kinds:
// an error (error icon, OK), an information (OK) and a confirmation
// (question icon, Yes and No; only Yes proceeds). Texts are UTF-8 and may
// carry "\r\n" line breaks; an implementation shows them as line breaks.
//
// Implementations: the skinned window box (platform/qt/skinned_message_box.h)
// and a recording box for tests (platform/recording_message_box.h). Callers
// hold a box by reference; its owner keeps it alive.

#include <string>

namespace pictova::platform {

enum class TMessageKind { mkError, mkInformation, mkConfirmation };

class TMessageBox {
 public:
  virtual ~TMessageBox() = default;

  // Shows `text`; true when the user answered OK or Yes.
  virtual bool Show(TMessageKind kind, const std::string& text) = 0;

  void Error(const std::string& text) { Show(TMessageKind::mkError, text); }
  void Information(const std::string& text) { Show(TMessageKind::mkInformation, text); }
  bool Confirm(const std::string& text) { return Show(TMessageKind::mkConfirmation, text); }
};

}  // namespace pictova::platform
