#pragma once
// Handing work to the main thread. Loader threads post their results here;
// the call then runs on the main thread, where the catalogue may be
// changed. The main window implements Post with a queued call; programs
// without an event loop (tests, benchmarks) use TPendingCalls and run the
// calls themselves.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace pictova::app {

class TMainThreadQueue {
 public:
  virtual ~TMainThreadQueue() = default;
  // Any thread. The call runs later on the main thread, in posting order.
  virtual void Post(std::function<void()> call) = 0;
};

class TPendingCalls : public TMainThreadQueue {
 public:
  void Post(std::function<void()> call) override;
  // Main thread: runs every call posted so far (and those they post);
  // returns how many ran.
  int RunPending();
  // Main thread: waits up to `timeout` for a call, then runs what is there.
  int WaitAndRun(std::chrono::milliseconds timeout);

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace pictova::app
