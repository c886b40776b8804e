#pragma once
// Installs the Qt implementations of the image library's event-loop hooks
// (event_hooks.h): frame animation on a QTimer of the thread that starts it,
// and message processing while a frame is shown (GUI thread only; elsewhere
// nothing). Call once at start-up, after the QGuiApplication exists and
// before images are made.

namespace pictova::imaging {

void InstallQtImagingHooks();

}  // namespace pictova::imaging
