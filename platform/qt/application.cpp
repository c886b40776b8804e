#include "platform/qt/application.h"

#include <cstdlib>
#include <exception>

#include "platform/qt/skinned_message_box.h"

namespace pictova::platform {

TApplication::TApplication(int& argc, char** argv, const std::string& title)
    : QApplication(argc, argv), own_box_(std::make_unique<TSkinnedMessageBox>()), exception_box_(own_box_.get()) {
  // Only the name: a display name set on its own is appended by some window
  // systems to every caption ("Pictova! v1.0 - Pictova!"); unset, it reads
  // as the name.
  setApplicationName(QString::fromStdString(title));
}

TApplication::~TApplication() = default;

int TApplication::Run() { return exec(); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    exception_box_->Error(e.what());
  } catch (...) {
    exception_box_->Error("Unknown error");
  }
  return false;
}

bool TApplication::DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

std::string TApplication::NoDisplayText() {
  return "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
         "Start it in a desktop session, under a virtual display with\n"
         "  xvfb-run -a build/bin/pictova\n"
         "or without any window system with\n"
         "  QT_QPA_PLATFORM=offscreen build/bin/pictova\n";
}

}  // namespace pictova::platform
