/*
 * Keeps the stop signal as a flag under a mutex; Stop wakes every Sleep through the condition
 * variable, and Sleep returns false once the flag is set.
 */
#include "burner/burn_stop.h"

#include <chrono>

namespace pictova::burner {

void TBurnStop::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  cv_.notify_all();
}

void TBurnStop::Reset() {
  std::lock_guard lock(mu_);
  stopped_ = false;
}

bool TBurnStop::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool TBurnStop::Sleep(std::uint32_t ms) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

}  // namespace pictova::burner
