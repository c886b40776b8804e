#pragma once
// The engine's one wait-and-retry loop for locks: every lock is a
// non-blocking try at the platform level, and waiting is a sleep between
// tries in the calling thread.

#include <cstdint>

namespace pictova::db {

// Sleeps `milliseconds` before the next try; 0 only yields the processor.
void WaitBeforeRetry(std::uint16_t milliseconds);

// Tries `attempt` (a callable giving true once it holds what it wants) once,
// and again after each wait until `retries` more tries failed: retries + 1
// attempts in all. True as soon as one attempt succeeds.
template <class Attempt>
bool RetryLock(std::uint32_t retries, std::uint16_t wait, Attempt&& attempt) {
  for (std::uint32_t failures = 0;; ++failures) {
    if (attempt()) return true;
    if (failures >= retries) return false;
    WaitBeforeRetry(wait);
  }
}

}  // namespace pictova::db
