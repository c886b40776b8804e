/*
 * Pauses a retrying lock loop: sleeps the given milliseconds, or with zero only yields the thread.
 */
#include "db/storage/lock_retry.h"

#include <chrono>
#include <thread>

namespace pictova::db {

void WaitBeforeRetry(std::uint16_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace pictova::db
