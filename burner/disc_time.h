#pragma once
// Dates as the disc stores them. A directory record carries local time plus
// the UTC offset in force at that moment, so each date keeps its own offset
// (summer and winter dates of one disc differ). UDF timestamps are UTC.

#include <cstdint>

namespace pictova::burner {

struct TDiscTime {
  std::int32_t year = 0;  // full year; 0 means no date (all record bytes zero)
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::int8_t gmt_offset = 0;  // in 15-minute units, east positive
};

// Local time of a moment (seconds since 1970 UTC) in the process's time zone,
// with the offset that applied at that moment.
TDiscTime DiscTimeFromUnix(std::int64_t seconds);

struct TCivilTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};

// UTC calendar date and time of a moment.
TCivilTime UtcFromUnix(std::int64_t seconds);

// The 7 bytes of a directory record's date: years since 1900 (kept within
// 0 to 255), month, day, hour, minute, second, offset.
void PutRecordDate(std::uint8_t* p, const TDiscTime& t);

}  // namespace pictova::burner
