#include "platform/qt/application.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <cstdlib>
#include <exception>

#include "platform/process.h"
#include "platform/qt/skinned_message_box.h"

namespace pictova::platform {

TApplication::TApplication(int& argc, char** argv, const std::string& title)
    : QApplication(argc, argv), own_box_(std::make_unique<TSkinnedMessageBox>()), exception_box_(own_box_.get()) {
  // Only the name: a display name set on its own is appended by some window
  // systems to every caption ("Pictova! v1.0 - Pictova!"); unset, it reads
  // as the name.
  setApplicationName(QString::fromStdString(title));
}

TApplication::~TApplication() { AwaitSessionBus(); }

bool TApplication::AccessibilityUsesSessionBus(const QString& platform_name) {
  return platform_name == QLatin1String("xcb") || platform_name.startsWith(QLatin1String("wayland"));
}

void TApplication::ConnectSessionBusAhead() {
  if (bus_connector_.joinable()) return;
  // Qt keeps the default session connection once made, whichever thread
  // asked first; a second asker waits for the one under way.
  bus_connector_ = std::thread([] { QDBusConnection::sessionBus(); });
}

void TApplication::AwaitSessionBus() {
  if (bus_connector_.joinable()) bus_connector_.join();
}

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

// Qt's accessibility connects to the session bus at the first widget change
// it hears of, which is while the main window is built. With no address set,
// the D-Bus library looks for the runtime folder's bus socket and then forks
// and runs dbus-launch, waiting for it: about 10 ms before the window shows,
// spent for nothing where dbus-launch is missing.
void TApplication::SkipUnreachableSessionBus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] != '\0') {
    struct stat st;
    if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0) return;
  }
  if (!FindProgram("/usr/bin/dbus-launch").empty() || !FindProgram("dbus-launch").empty()) return;
  // Never a socket, so a connect fails at once, as the launch would have.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
}

std::string TApplication::NoDisplayText() {
  return "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
         "Start it in a desktop session, under a virtual display with\n"
         "  xvfb-run -a build/bin/pictova\n"
         "or without any window system with\n"
         "  QT_QPA_PLATFORM=offscreen build/bin/pictova\n";
}

}  // namespace pictova::platform
