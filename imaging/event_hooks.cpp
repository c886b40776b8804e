/*
 * Keeps the two hooks as atomic function pointers and falls back to defaults when none is set. The
 * default timer only records its interval and whether it runs, and never calls its tick. The
 * default message step does nothing.
 */
#include "imaging/event_hooks.h"

#include <atomic>

namespace pictova::imaging {

namespace {

// Remembers what it was asked to do; the owner ticks it by hand.
class TRecordingFrameTimer : public TFrameTimer {
 public:
  // The tick function is dropped. The owner drives the animation by calling its step itself.
  void Start(int interval_ms, std::function<void()>) override {
    interval_ = interval_ms;
    enabled_ = true;
  }
  void Stop() override { enabled_ = false; }
  bool Enabled() const override { return enabled_; }
  int Interval() const override { return interval_; }

 private:
  bool enabled_ = false;
  int interval_ = 0;
};

std::atomic<TFrameTimerFactory> g_timer_factory{nullptr};
std::atomic<TProcessMessagesHook> g_process_messages{nullptr};

}  // namespace

void SetFrameTimerFactory(TFrameTimerFactory factory) { g_timer_factory.store(factory); }

std::unique_ptr<TFrameTimer> CreateFrameTimer() {
  const TFrameTimerFactory factory = g_timer_factory.load();
  if (factory != nullptr) return factory();
  return std::make_unique<TRecordingFrameTimer>();
}

void SetProcessMessagesHook(TProcessMessagesHook hook) { g_process_messages.store(hook); }

void ProcessMessages() {
  const TProcessMessagesHook hook = g_process_messages.load();
  if (hook != nullptr) hook();
}

}  // namespace pictova::imaging
