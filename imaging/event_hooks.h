#pragma once
// How images meet the application's event loop without depending on it.
//
// An image's frame animation needs a timer, and showing a frame lets the
// application process pending messages. The image library keeps both behind
// these hooks: by default a frame timer only records whether it runs (tests
// tick it by hand through TDibGraphic::AnimationTimer) and processing
// messages does nothing. The Qt bridge (qt_bridge.h) installs real ones at
// start-up. Install hooks before any image is made; they are read, never
// written, while images live.

#include <functional>
#include <memory>

namespace pictova::imaging {

class TFrameTimer {
 public:
  virtual ~TFrameTimer() = default;
  // Calls `tick` every interval milliseconds until Stop.
  virtual void Start(int interval_ms, std::function<void()> tick) = 0;
  virtual void Stop() = 0;
  virtual bool Enabled() const = 0;
  virtual int Interval() const = 0;
};

using TFrameTimerFactory = std::unique_ptr<TFrameTimer> (*)();

// nullptr restores the recording timer.
void SetFrameTimerFactory(TFrameTimerFactory factory);
std::unique_ptr<TFrameTimer> CreateFrameTimer();

using TProcessMessagesHook = void (*)();
void SetProcessMessagesHook(TProcessMessagesHook hook);
void ProcessMessages();

}  // namespace pictova::imaging
