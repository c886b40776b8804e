/*
 * Supplies Qt versions of the imaging library's event-loop hooks: a frame timer built on a QTimer,
 * and event processing that runs only on the application's thread. InstallQtImagingHooks registers
 * the timer factory and the processing hook with event_hooks.
 */
#include "imaging/qt_hooks.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <memory>

#include "imaging/event_hooks.h"

namespace pictova::imaging {

namespace {

class TQtFrameTimer : public TFrameTimer {
 public:
  void Start(int interval_ms, std::function<void()> tick) override {
    // The QTimer is made on the first Start, in the calling thread, and connected only once; the
    // lambda reads tick_, so a later Start swaps the callback without adding a second connection.
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (tick_) tick_();
      });
    }
    tick_ = std::move(tick);
    timer_->start(interval_ms);
  }
  void Stop() override {
    if (timer_) timer_->stop();
  }
  bool Enabled() const override { return timer_ && timer_->isActive(); }
  int Interval() const override { return timer_ ? timer_->interval() : 0; }

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> tick_;
};

std::unique_ptr<TFrameTimer> MakeQtFrameTimer() { return std::make_unique<TQtFrameTimer>(); }

void ProcessQtEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

}  // namespace

void InstallQtImagingHooks() {
  SetFrameTimerFactory(MakeQtFrameTimer);
  SetProcessMessagesHook(ProcessQtEvents);
}

}  // namespace pictova::imaging
