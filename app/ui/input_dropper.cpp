#include "app/ui/input_dropper.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace pictova::app::ui {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop: return true;
    default: return false;
  }
}

namespace {

// Input the operation itself asks for: a modal window it opened, or a
// popup (a drop-down list) opened from one. Input reaches a window first,
// then the widget in it.
bool Wanted(QObject* receiver) {
  if (auto* widget = qobject_cast<QWidget*>(receiver)) {
    const QWidget* window = widget->window();
    return window->isModal() || window->windowType() == Qt::Popup;
  }
  if (auto* window = qobject_cast<QWindow*>(receiver))
    return window->modality() != Qt::NonModal || window->type() == Qt::Popup;
  return false;
}

// The passes DropWaitingInput makes: the window system may hand input over
// in more than one step (read from the display, then queued for Qt).
constexpr int kDrainPasses = 3;

}  // namespace

TInputDropper::TInputDropper() { QCoreApplication::instance()->installEventFilter(this); }

TInputDropper::~TInputDropper() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TInputDropper::DropWaitingInput() {
  for (int pass = 0; pass < kDrainPasses; ++pass) {
    // The loop may not look at input it left waiting until it is woken.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

bool TInputDropper::eventFilter(QObject* watched, QEvent* event) {
  if (!IsUserInput(event->type()) || Wanted(watched)) return false;
  ++dropped_;
  return true;
}

}  // namespace pictova::app::ui
