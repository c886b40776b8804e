#pragma once
// Fontconfig reads its configuration files and font caches once per
// process, the first time anything asks it for a font; in Qt that is the
// first text measure. ReadFontConfigurationAhead does that reading on a
// thread of its own, so that the display connection and the widgets that
// measure no text are made meanwhile; AwaitFontConfiguration waits for it
// (at once when it was never started or is done). Await before the first
// text measure: fontconfig is thread-safe, but a second reader meanwhile
// would do the whole reading again. Both are for the GUI thread; the
// reading is over once AwaitFontConfiguration returns, which the program
// must call before it ends.

namespace pictova::app::ui {

// Only when the process already holds fontconfig (Qt's font database on
// X11 and Wayland); nothing otherwise.
void ReadFontConfigurationAhead();
void AwaitFontConfiguration();

}  // namespace pictova::app::ui
