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
//
// The program's own families ("MS Sans Serif", "Tahoma") are seldom
// installed, nor is Qt's default "Sans Serif" a family of its own. For a
// family it does not hold, Qt asks fontconfig for the whole sorted list of
// substitutes at the first measure of each. The reading thread asks
// fontconfig once for the face it would give instead, and ProgramFont names
// that face: the same face Qt would find, without the search.

#include <QFont>
#include <QString>

class QWidget;

namespace pictova::app::ui {

// Only when the process already holds fontconfig (Qt's font database on
// X11 and Wayland); nothing otherwise.
void ReadFontConfigurationAhead();
// Once the application object exists: the reading thread then goes on to
// fill Qt's font list (QFontDatabase is thread-safe), which the first text
// measure would otherwise fill on the GUI thread. Without this call the
// reading ends with fontconfig's.
void LoadFontListAhead();
void AwaitFontConfiguration();

// The family fontconfig gives for `family` once the reading is over; the
// name itself before that, for any other family, or when fontconfig cannot
// tell (Qt then finds the same face by its own search). Never waits.
QString ResolvedFontFamily(const QString& family);
// A font of `family` as ResolvedFontFamily names it.
QFont ProgramFont(const QString& family, int point_size, int weight = -1);
// Gives `root` and the widgets under it that were given a program family
// before the reading was over the family it resolved to. Call after
// AwaitFontConfiguration.
void ResolveWidgetFonts(QWidget* root);

}  // namespace pictova::app::ui
