/*
 * Converts Unix seconds into the two date forms the disc uses: local time with its quarter-hour
 * offset for directory records, via localtime_r, and UTC calendar fields computed by hand.
 * PutRecordDate then packs a local date into a record's 7 bytes.
 */
#include "burner/disc_time.h"

#include <ctime>

namespace pictova::burner {

namespace {

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rounds toward negative infinity: FloorDiv(-1, 4) is -1 where -1 / 4 gives 0, which keeps moments
// before 1970 and offsets west of UTC right.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Leap days in the years [1, y).
std::int64_t LeapsBefore(std::int64_t y) {
  const std::int64_t p = y - 1;
  return FloorDiv(p, 4) - FloorDiv(p, 100) + FloorDiv(p, 400);
}

// Days before each month's start, normal year then leap year; entry 12 is the year's length.
constexpr int kCumulative[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

}  // namespace

TDiscTime DiscTimeFromUnix(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  TDiscTime out;
  // When conversion fails, the zero-year result later writes an all-zero record date.
  if (localtime_r(&t, &tm) == nullptr) return out;
  out.year = tm.tm_year + 1900;
  out.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  out.day = static_cast<std::uint8_t>(tm.tm_mday);
  out.hour = static_cast<std::uint8_t>(tm.tm_hour);
  out.minute = static_cast<std::uint8_t>(tm.tm_min);
  // A leap second of 60 is held at 59.
  out.second = static_cast<std::uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  // Offsets are whole quarter hours in every zone in use; the record field
  // cannot express anything finer anyway.
  std::int64_t quarters = FloorDiv(tm.tm_gmtoff, 900);
  // Clamped to -12 and +13 hours in quarter-hour units.
  if (quarters < -48) quarters = -48;
  if (quarters > 52) quarters = 52;
  out.gmt_offset = static_cast<std::int8_t>(quarters);
  return out;
}

TCivilTime UtcFromUnix(std::int64_t seconds) {
  // Flooring keeps rest within a day for moments before 1970: -1 gives day -1 and rest 86399.
  std::int64_t days = FloorDiv(seconds, 86400);
  std::int64_t rest = seconds - days * 86400;
  std::int64_t year = 1970;
  // Guess the year from whole 365-day years, correct by the leap days in
  // between, and repeat until the day falls inside the year.
  for (;;) {
    const std::int64_t len = IsLeap(year) ? 366 : 365;
    if (days >= 0 && days < len) break;
    const std::int64_t guess = year + FloorDiv(days, 365);
    // For day -1 from 1970: guess 1969, days -= -365 plus no leap days, giving day 364, December
    // 31, 1969.
    days -= (guess - year) * 365 + LeapsBefore(guess) - LeapsBefore(year);
    year = guess;
  }
  const int leap = IsLeap(year) ? 1 : 0;
  int month = 1;
  while (month < 12 && days >= kCumulative[leap][month]) ++month;
  TCivilTime out;
  out.year = static_cast<std::int32_t>(year);
  out.month = static_cast<std::uint8_t>(month);
  out.day = static_cast<std::uint8_t>(days - kCumulative[leap][month - 1] + 1);
  out.hour = static_cast<std::uint8_t>(rest / 3600);
  out.minute = static_cast<std::uint8_t>((rest / 60) % 60);
  out.second = static_cast<std::uint8_t>(rest % 60);
  return out;
}

void PutRecordDate(std::uint8_t* p, const TDiscTime& t) {
  if (t.year == 0) {
    for (int i = 0; i < 7; ++i) p[i] = 0;
    return;
  }
  // Years before 1900 or after 2155 are clamped to fit the byte.
  std::int32_t y = t.year - 1900;
  if (y < 0) y = 0;
  if (y > 255) y = 255;
  p[0] = static_cast<std::uint8_t>(y);
  p[1] = t.month;
  p[2] = t.day;
  p[3] = t.hour;
  p[4] = t.minute;
  p[5] = t.second;
  p[6] = static_cast<std::uint8_t>(t.gmt_offset);
}

}  // namespace pictova::burner
