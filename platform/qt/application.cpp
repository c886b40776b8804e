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

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

bool TApplication::DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::string name = platform != nullptr ? platform : "";
  name = name.substr(0, name.find(':'));  // "xcb:..." carries options
  // The window-system platforms still need their display; the others
  // (offscreen, vnc, ...) stand on their own.
  if (name == "xcb") return IsSet("DISPLAY");
  if (name.rfind("wayland", 0) == 0) return IsSet("WAYLAND_DISPLAY");
  if (!name.empty()) return true;
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

std::string TApplication::NoDisplayText() {
  return "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
         "Start it in a desktop session, under a virtual display with\n"
         "  xvfb-run -a build/bin/pictova\n"
         "or without any window system with\n"
         "  QT_QPA_PLATFORM=offscreen build/bin/pictova\n";
}

}  // namespace pictova::platform
