/*
 * Converts between the catalogue's day-count date-times and civil dates, POSIX file times and
 * display texts. EncodeDateTime and DecodeDateTime do all the calendar work through the two
 * day-number helpers, adding or removing kUnixEpochDay to move between days since 1970 and the
 * catalogue's day numbers. The file-time functions go through the C library's local-time
 * conversions, and the formatters build their text digit by digit so no locale setting reaches
 * them.
 */
#include "app/date_time.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace pictova::app {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kUnixEpochDay = 25569;  // 1 January 1970 as a day number

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, so a leap day falls at the
  // end of that year. For 2000-03-01 this gives era 5, yoe 0 and doy 0, so 11017 days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil: z is days since 1970, and the year is moved forward again for January
// and February.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(std::int64_t(yoe) + era * 400 + (month <= 2));
}

// Writes the last two decimal digits with a leading zero: 7 gives "07", and 2024 would give "24".
void AppendTwoDigits(std::string& out, int v) {
  out += char('0' + v / 10 % 10);
  out += char('0' + v % 10);
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // For 1970-01-01 12:00, days is 0 + 25569 = 25569 and time is 43200000 / 86400000 = 0.5, giving
  // 25569.5.
  double days = double(DaysFromCivil(year, unsigned(month), unsigned(day)) + kUnixEpochDay);
  double time = double(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / double(kMsPerDay);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  double whole = std::trunc(value);
  // The fraction's absolute value in whole milliseconds; a value just short of midnight, such as
  // x.9999999999, rounds to 86400000, which the next step carries into the day.
  auto ms = std::int64_t(std::llround(std::fabs(value - whole) * double(kMsPerDay)));
  auto day = std::int64_t(whole);
  if (ms >= kMsPerDay) {  // rounding reached the next midnight
    ms -= kMsPerDay;
    day += value >= 0 ? 1 : -1;
  }
  TDateTimeParts p{};
  CivilFromDays(day - kUnixEpochDay, p.Year, p.Month, p.Day);
  p.Hour = int(ms / 3600000);
  p.Minute = int(ms / 60000 % 60);
  p.Second = int(ms / 1000 % 60);
  p.Millisecond = int(ms % 1000);
  return p;
}

TDateTime Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return DateTimeFromFileTime(now);
}

// Only tv_sec goes through localtime_r; the nanoseconds are truncated to milliseconds, so
// 999999999 ns gives 999 ms.
TDateTime DateTimeFromFileTime(const timespec& time) {
  std::tm local{};
  time_t seconds = time.tv_sec;
  ::localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, int(time.tv_nsec / 1000000));
}

timespec FileTimeFromDateTime(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  local.tm_isdst = -1;  // the zone's own rule for that day
  timespec time{};
  time.tv_sec = std::mktime(&local);
  time.tv_nsec = long(p.Millisecond) * 1000000;
  return time;
}

std::string FormatFileDateText(TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  // Midnight and noon show as 12: hour 0 gives "12:.. AM" and hour 13 gives "01:.. PM".
  int hour12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
  std::string out;
  AppendTwoDigits(out, p.Month);
  out += '/';
  AppendTwoDigits(out, p.Day);
  out += '/';
  char year[16];
  auto [end, ec] = std::to_chars(year, year + sizeof year, p.Year);
  (void)ec;
  std::string y(year, end);
  // Years 0 to 999 are padded to four digits (987 gives "0987"); negative years keep their sign
  // and get no padding.
  if (p.Year >= 0 && y.size() < 4) y.insert(0, 4 - y.size(), '0');
  out += y;
  out += ' ';
  AppendTwoDigits(out, hour12);
  out += ':';
  AppendTwoDigits(out, p.Minute);
  out += p.Hour < 12 ? " AM" : " PM";
  return out;
}

std::string FormatThousands(double value) {
  if (!std::isfinite(value)) return "0";
  double rounded = std::round(value);
  bool negative = rounded < 0;
  // Beyond 2^63 a catalogue size is meaningless; keep the text bounded.
  double magnitude = std::fmin(std::fabs(rounded), 9.2e18);
  auto n = std::uint64_t(magnitude);
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  std::string plain(digits, end);
  std::string out;
  if (negative && n != 0) out += '-';
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // A comma goes before every digit with a multiple of three digits after it: 1234567 has seven
    // digits, so commas go before indexes 1 and 4, giving "1,234,567".
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

}  // namespace pictova::app
