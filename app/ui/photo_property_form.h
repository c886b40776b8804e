#pragma once
// The floating photo-properties window: a read-only memo the photo editor
// fills with the current photo's name, size, note and file details, and
// "Locked On Top", which keeps the window above the others. The program
// makes it once at start-up and keeps it; the View menu shows and hides it.

#include <functional>
#include <string>

#include "app/ui/master_form.h"

class QCheckBox;
class QPlainTextEdit;
class QTabWidget;

namespace pictova::app::ui {

class TPhotoPropertyForm : public TMasterForm {
 public:
  explicit TPhotoPropertyForm(QWidget* parent = nullptr);

  // Replaces the memo's text.
  void SetProperties(const std::string& text);
  void LockedOnTopClick();

  // Called when the user closes the window (not when it is hidden).
  std::function<void()> OnClose;

  QTabWidget* tepcProperties = nullptr;
  QPlainTextEdit* memProperties = nullptr;
  QCheckBox* tefxcbLockedOnTop = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace pictova::app::ui
