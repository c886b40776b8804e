#pragma once
// Waits and limits of a burn's talk with the drive. The defaults suit real
// drives; tests shrink them so that every retry and poll path runs in
// milliseconds. (The two burn threads wait on each other through the
// buffer ring's condition variables, never on a clock.)

#include <cstdint>

namespace pictova::burner {

struct TBurnTimings {
  // Interval between polls of a drive that reports "not ready" (format,
  // close or an operation in progress).
  std::uint32_t poll_interval_ms = 5000;
  // Overall limit of one such poll; past it the operation counts as failed.
  std::uint32_t poll_limit_ms = 30 * 60 * 1000;
  // Retry waits while writing.
  std::uint32_t write_retry_ms = 100;
  std::uint32_t first_write_retry_ms = 200;
  std::uint32_t reset_extra_ms = 1000;
  // Retry counts of the write loop and of the first write.
  std::uint32_t write_tries = 5000;
  std::uint32_t first_write_busy_tries = 5000;
  std::uint32_t first_write_reset_tries = 100;
};

}  // namespace pictova::burner
