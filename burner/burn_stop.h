#pragma once
// TBurnStop: the signal that ends a burn's waits at once. The user's abort
// and the component's destructor set it from any thread; every poll, retry
// and sleep of the burn waits on it instead of sleeping blind, so a drive
// that keeps answering "not ready" never holds a closing window.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pictova::burner {

class TBurnStop {
 public:
  void Stop();
  // Clears the signal for the next burn; call while no burn runs.
  void Reset();
  bool stopped() const;
  // Waits `ms` milliseconds; false, at once, when the signal is set.
  bool Sleep(std::uint32_t ms);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

}  // namespace pictova::burner
