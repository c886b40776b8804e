#pragma once
// TInputDropper: keeps user input out of the program's windows while a long
// operation runs on the GUI thread. Such an operation pumps events without
// user input (QEventLoop::ExcludeUserInputEvents), so the window system
// keeps every click and key made meanwhile and would hand them over once
// the operation is over: a click on a toolbar button made during an
// archive would run that command afterwards. While a dropper lives, mouse
// buttons, wheel, keys, shortcuts, touch and drops meant for any window but
// a modal one (a question the operation asks) or a popup are dropped, also
// when they are posted; DropWaitingInput, called when the operation ends,
// takes the input the window system kept back and drops it too.
//
// One at a time; GUI thread only; a QCoreApplication must outlive it.

#include <QEvent>
#include <QObject>

namespace pictova::app::ui {

// A click, key, wheel turn, shortcut, context menu, touch or drop.
bool IsUserInput(QEvent::Type type);

class TInputDropper : public QObject {
 public:
  TInputDropper();
  ~TInputDropper() override;
  TInputDropper(const TInputDropper&) = delete;
  TInputDropper& operator=(const TInputDropper&) = delete;

  // Pumps every event the loop holds, user input included, and drops that
  // input. Timers, repaints and queued calls run as in any pump.
  void DropWaitingInput();
  // Input dropped so far.
  int Dropped() const { return dropped_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int dropped_ = 0;
};

}  // namespace pictova::app::ui
