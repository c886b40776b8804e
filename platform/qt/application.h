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
};

}  // namespace pictova::platform
