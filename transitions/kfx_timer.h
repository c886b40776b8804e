#pragma once
// TkfxTimer: a stopwatch on the monotonic clock that subtracts the cost of
// one clock read, measured when it is created.

#include <chrono>

namespace pictova::transitions {

class TkfxTimer {
 public:
  TkfxTimer() {
    const auto a = Clock::now();
    const auto b = Clock::now();
    overhead_ = b - a;
  }
  void Start() { start_ = Clock::now(); }
  void Stop() { stop_ = Clock::now(); }
  // Seconds between Start and Stop, less one clock read; never negative.
  double Elapsed() const {
    const auto d = stop_ - start_ - overhead_;
    return d.count() < 0 ? 0.0 : std::chrono::duration<double>(d).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_{};
  Clock::time_point stop_{};
  Clock::duration overhead_{};
};

}  // namespace pictova::transitions
