/*
 * A mutex-guarded queue of calls that any thread fills through Post and the main thread drains
 * with RunPending or WaitAndRun.
 */
#include "app/main_thread.h"

namespace pictova::app {

void TPendingCalls::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_all();
}

int TPendingCalls::RunPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (calls_.empty()) return ran;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    // The call runs outside the lock, so it may Post again; the loop then runs that call too.
    call();
    ++ran;
  }
}

int TPendingCalls::WaitAndRun(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    posted_.wait_for(guard, timeout, [this] { return !calls_.empty(); });
  }
  return RunPending();
}

}  // namespace pictova::app
