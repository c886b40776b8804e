#pragma once
// The application object and its message loop. One per process, created on
// the main thread before any window. An exception that escapes an event
// handler is caught around that one event, shown in the message box as an
// error with its text, and the loop goes on.
//
// DisplayAvailable() tells, before the object is made, whether a window
// system can be reached at all, so that main() can explain instead of
// letting the toolkit abort.

#include <QApplication>
#include <memory>
#include <string>
#include <thread>

namespace pictova::platform {

class TMessageBox;

class TApplication : public QApplication {
 public:
  // `title` becomes the application's name (the caption of message boxes);
  // window captions stay exactly as the windows set them.
  TApplication(int& argc, char** argv, const std::string& title);
  ~TApplication() override;

  // Runs the message loop until the main window closes; returns the exit code.
  int Run();

  // Where escaping exceptions are shown; the default is the window box.
  void SetExceptionBox(TMessageBox* box) { exception_box_ = box; }

  bool notify(QObject* receiver, QEvent* event) override;

  // Whether the platform's accessibility bridge reports to screen readers
  // over the session bus (xcb, wayland). The bridge is made at the first
  // widget change, while the main window is built, and connects to that
  // bus then, on the GUI thread, waiting for it.
  static bool AccessibilityUsesSessionBus(const QString& platform_name);
  // Connects the process's session bus connection on a thread of its own,
  // so that the bridge finds it made, or waits only for the rest of it.
  // Nothing else changes: the bridge still asks the bus for the screen
  // readers' service itself. Call once the object exists.
  void ConnectSessionBusAhead();
  // Waits until that thread is done (at once when none runs); the
  // destructor waits too.
  void AwaitSessionBus();

  // True when QT_QPA_PLATFORM names a platform that needs no display
  // (offscreen, ...), or when the display the platform needs (DISPLAY for
  // xcb, WAYLAND_DISPLAY for wayland, either when none is named) is set.
  static bool DisplayAvailable();
  // What main() prints when no display is available.
  static std::string NoDisplayText();

  // Where no session bus can be reached (no address set, no bus socket in
  // the runtime folder, no dbus-launch to start one), names an address that
  // refuses at once, so that no D-Bus client of this process or of the
  // programs it starts forks a launcher that isn't there. Call before any
  // thread starts: it may set an environment variable.
  static void SkipUnreachableSessionBus();

 private:
  std::unique_ptr<TMessageBox> own_box_;
  TMessageBox* exception_box_;
  std::thread bus_connector_;
};

}  // namespace pictova::platform
