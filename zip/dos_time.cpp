/*
 * Packs a time_t into the zip headers' DOS date/time word using the local calendar, clamping times
 * outside 1980..2107.
 */
#include "zip/dos_time.h"

namespace pictova::zip {

std::uint32_t ZaDosDateTime(std::time_t t) {
  struct tm tm {};
  // tm_year counts from 1900, so below 80 means before 1980. That case, or a failed conversion,
  // yields 1980-01-01 00:00:00.
  if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return (((0u << 9) | (1u << 5) | 1u) << 16);
  // Above 207 means after 2107. The result is 2107-12-31 23:59:58, the last even second.
  if (tm.tm_year > 207) return ((127u << 9) | (12u << 5) | 31u) << 16 | ((23u << 11) | (59u << 5) | 29u);
  std::uint32_t date = (static_cast<std::uint32_t>(tm.tm_year - 80) << 9) |
                       (static_cast<std::uint32_t>(tm.tm_mon + 1) << 5) | static_cast<std::uint32_t>(tm.tm_mday);
  std::uint32_t time = (static_cast<std::uint32_t>(tm.tm_hour) << 11) | (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                       static_cast<std::uint32_t>(tm.tm_sec / 2);
  return (date << 16) | time;
}

std::uint32_t ZaCurrentDosDateTime() { return ZaDosDateTime(std::time(nullptr)); }

}  // namespace pictova::zip
