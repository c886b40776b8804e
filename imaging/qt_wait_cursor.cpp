/*
 * Counts nested wait-cursor requests in one mutex-guarded depth shared by all threads. The
 * override cursor changes only on the 0-to-1 and 1-to-0 transitions, directly on the GUI thread or
 * through a queued call from other threads.
 */
#include "imaging/qt_wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <mutex>

namespace pictova::imaging {

namespace {

std::mutex g_lock;
int g_depth = 0;

void OnGuiThread(void (*action)()) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (QThread::currentThread() == app->thread()) {
    action();
  } else {
    QMetaObject::invokeMethod(app, action, Qt::QueuedConnection);
  }
}

}  // namespace

void BeginWaitCursor() {
  std::lock_guard guard(g_lock);
  if (g_depth++ == 0) {
    OnGuiThread([] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
  }
}

void EndWaitCursor() {
  std::lock_guard guard(g_lock);
  // An unbalanced End is ignored, so the depth never goes negative.
  if (g_depth == 0) return;
  if (--g_depth == 0) OnGuiThread([] { QGuiApplication::restoreOverrideCursor(); });
}

}  // namespace pictova::imaging
