/*
 * Converts between the double date-time, day numbers counting from 1 January of year 1, stored
 * timestamps and calendar fields. Date and day-number conversions work in 400-year eras of 146097
 * days whose years start on 1 March. SplitDateTime is the common path from a double to a day
 * number and milliseconds, and the decode, timestamp, weekday and week functions go through it.
 * CurrentDateTime keeps, per thread, the local conversion of the current second.
 */
#include "db/core/calendar.h"

#include <cmath>
#include <ctime>

namespace pictova::db {

namespace {

// 365 days of 86,400,000 ms; leap days are never counted in the duration split below.
constexpr std::int64_t kMSecsPerYear = 31536000000;
constexpr std::int64_t kMSecsPerHour = 3600000;
constexpr std::int64_t kMSecsPerMinute = 60000;
constexpr std::int64_t kMSecsPerSecond = 1000;
// Day number of 1 March of year 0, the origin of the era arithmetic below.
constexpr std::int64_t kEraOrigin = -305;

// 0 for a value SplitDateTime rejects, since it zeroes its outputs first.
std::int32_t DayOf(TDateTime value) {
  std::int32_t day = 0, msecs = 0;
  SplitDateTime(value, day, msecs);
  return day;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::int32_t DayNumberOfDate(int year, int month, int day) {
  // Count from 1 March so that the leap day ends the year.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Floor division for negative years: y = -1 gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // Days since 1 March, with March as index 0; (153*m+2)/5 gives each month's start, e.g. index 1
  // (April) gives 31 and index 11 (February) gives 337. For 1 January of year 1: y 0, index 10,
  // dayOfYear 306, and 306 - 305 = day 1.
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  // Leap days of the 4- and 100-year rules; the 400-year day is in the era length.
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int32_t>(era * 146097 + dayOfEra + kEraOrigin);
}

bool DateOfDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < MinDayNumber || dayNumber > MaxDayNumber) {
    year = month = day = 0;
    return false;
  }
  // dayNumber is at least 1, so z is at least 306 and plain division floors here.
  const std::int64_t z = static_cast<std::int64_t>(dayNumber) - kEraOrigin;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Removes the leap days of the 4-, 100- and 400-year cycles before dividing by 365; the /146096
  // term keeps the era's last day in year 399.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  // Indexes 10 and 11 are January and February, which belong to the next calendar year, hence the
  // +1 below.
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return true;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  // 30 December 1899 encodes as 0, 31 December 1899 as 1.
  value = DayNumberOfDate(year, month, day) - DateDelta;
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return false;
  }
  // Fraction of a day: 12:00:00.000 gives 43,200,000 / 86,400,000 = 0.5.
  value = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  return true;
}

bool SplitDateTime(TDateTime value, std::int32_t& dayNumber, std::int32_t& msecs) {
  dayNumber = 0;
  msecs = 0;
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  // One day of slack on each side, since rounding the fraction may still move the day; the exact
  // range is checked below.
  if (whole < MinDayNumber - DateDelta - 1 || whole > MaxDayNumber - DateDelta + 1) return false;
  auto day = static_cast<std::int64_t>(whole) + DateDelta;
  // The fraction counts forward from midnight also for negative values: -1.25 gives whole -1 and
  // 21,600,000 ms, so day 693593 at 06:00.
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * MSecsPerDay));
  if (ms >= MSecsPerDay) {  // rounded up to the next midnight
    ms = 0;
    day += value < 0 ? -1 : 1;
  }
  if (day < MinDayNumber || day > MaxDayNumber) return false;
  dayNumber = static_cast<std::int32_t>(day);
  msecs = static_cast<std::int32_t>(ms);
  return true;
}

TDateTime JoinDateTime(std::int32_t dayNumber, std::int32_t msecs) {
  // Through ComposeDateTime so that a day before 30 December 1899 gets its fraction subtracted:
  // day 693593 and 21,600,000 ms give -1.25.
  return ComposeDateTime(static_cast<double>(dayNumber) - DateDelta, static_cast<double>(msecs) / MSecsPerDay);
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double day = std::trunc(date);
  // trunc(-0.5) is -0.0, which compares equal to 0 and so takes the adding branch.
  return day >= 0 ? day + time : day - time;
}

bool DecodeDate(TDateTime value, int& year, int& month, int& day) {
  std::int32_t dayNumber = 0, msecs = 0;
  if (!SplitDateTime(value, dayNumber, msecs)) {
    year = month = day = 0;
    return false;
  }
  return DateOfDayNumber(dayNumber, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  std::int32_t dayNumber = 0, msecs = 0;
  // A rejected value leaves msecs 0, so the outputs read 00:00:00.000.
  SplitDateTime(value, dayNumber, msecs);
  hour = msecs / 3600000;
  minute = msecs / 60000 % 60;
  second = msecs / 1000 % 60;
  msec = msecs % 1000;
}

double DateTimeToTimestamp(TDateTime value) {
  std::int32_t dayNumber = 0, msecs = 0;
  SplitDateTime(value, dayNumber, msecs);
  return static_cast<double>(dayNumber) * MSecsPerDay + msecs;
}

bool TimestampToDateTime(double timestamp, TDateTime& value) {
  if (!std::isfinite(timestamp)) return false;
  const double day = std::floor(timestamp / MSecsPerDay);
  if (day < MinDayNumber || day > MaxDayNumber) return false;
  // Rounding can reach a full day when the timestamp lies within half a millisecond of the next
  // midnight, handled below.
  const auto msecs = static_cast<std::int32_t>(std::llround(timestamp - day * MSecsPerDay));
  const auto dayNumber = static_cast<std::int32_t>(day);
  if (msecs >= MSecsPerDay) {
    // Moving past the last valid day would leave the valid dates.
    if (dayNumber == MaxDayNumber) return false;
    value = JoinDateTime(dayNumber + 1, msecs - MSecsPerDay);
  } else {
    // A remainder rounded below zero is clamped to the day's start.
    value = JoinDateTime(dayNumber, msecs < 0 ? 0 : msecs);
  }
  return true;
}

TDateTime CurrentDateTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Every header write asks for the time; the local-time conversion of a
  // second is the same for all calls within it, so each thread keeps the
  // last one instead of converting again. The zone's names and offset are
  // part of the key: a tzset() to another zone converts anew.
  struct TLocalSecond {
    bool Known = false;
    std::time_t Second = 0;
    const char* Names[2] = {nullptr, nullptr};
    long Offset = 0;
    std::int32_t Day = 0;
    std::int32_t SecondOfDay = 0;
  };
  thread_local TLocalSecond last;
  // The cache is reused only within the same second and the same zone names and offset; a changed
  // zone converts again.
  if (!last.Known || last.Second != now.tv_sec || last.Names[0] != ::tzname[0] || last.Names[1] != ::tzname[1] ||
      last.Offset != ::timezone) {
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    last.Day = DayNumberOfDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second (tm_sec 60) is held at 59 so the day does not overflow into the next.
    last.SecondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    last.Second = now.tv_sec;
    last.Names[0] = ::tzname[0];
    last.Names[1] = ::tzname[1];
    last.Offset = ::timezone;
    last.Known = true;
  }
  // Milliseconds come from the fresh clock reading, not from the cache.
  const std::int32_t msecs = last.SecondOfDay * 1000 + static_cast<std::int32_t>(now.tv_nsec / 1000000);
  return JoinDateTime(last.Day, msecs);
}

int IsoDayOfWeek(TDateTime value) {
  const std::int32_t day = DayOf(value);
  // Adding 7 before the second modulo keeps the result 1..7 for negative days too: day 8 gives (7
  // % 7 + 7) % 7 + 1 = 1, a Monday.
  return static_cast<int>((static_cast<std::int64_t>(day) - 1) % 7 + 7) % 7 + 1;  // day 1 was a Monday
}

int DayOfYear(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DateOfDayNumber(DayOf(value), year, month, day);
  return DayOf(value) - DayNumberOfDate(year, 1, 1) + 1;
}

TDateTime FirstWeekStart(int year) {
  const std::int32_t january4 = DayNumberOfDate(year, 1, 4);
  const int weekday = static_cast<int>((static_cast<std::int64_t>(january4) - 1) % 7 + 7) % 7;  // 0 Monday
  // Stepping back weekday days from 4 January lands on its Monday.
  return static_cast<double>(january4 - weekday) - DateDelta;
}

int WeekOfYear(TDateTime value) {
  const std::int32_t day = DayOf(value);
  int year = 0, month = 0, dayOfMonth = 0;
  DateOfDayNumber(day, year, month, dayOfMonth);
  const auto startOf = [](int y) { return static_cast<std::int32_t>(FirstWeekStart(y)) + DateDelta; };
  // The week start is the latest of the three ISO years' first Mondays that is not after the day,
  // so late-December days can fall in next year's week 1 and early-January days in last year's
  // last week.
  std::int32_t start = startOf(year + 1);
  if (day < start) start = startOf(year);
  if (day < start) start = startOf(year - 1);
  const std::int32_t dayCount = day - start + 1;
  // Days 1-7 of the week-year give week 1, day 8 gives week 2.
  return (dayCount + 6) / 7;
}

std::int64_t YearsFromMSecs(std::int64_t msecs) { return msecs / kMSecsPerYear; }
// 90,061,001 ms splits into 0 years, 1 day, 1 hour, 1 minute, 1 second and 1 ms; negative counts
// give negative parts, as % and / truncate.
std::int64_t DaysFromMSecs(std::int64_t msecs) { return msecs % kMSecsPerYear / MSecsPerDay; }
std::int64_t HoursFromMSecs(std::int64_t msecs) { return msecs % kMSecsPerYear % MSecsPerDay / kMSecsPerHour; }
std::int64_t MinutesFromMSecs(std::int64_t msecs) {
  return msecs % kMSecsPerYear % MSecsPerDay % kMSecsPerHour / kMSecsPerMinute;
}
std::int64_t SecondsFromMSecs(std::int64_t msecs) {
  return msecs % kMSecsPerYear % MSecsPerDay % kMSecsPerHour % kMSecsPerMinute / kMSecsPerSecond;
}
std::int64_t MSecsFromMSecs(std::int64_t msecs) {
  return msecs % kMSecsPerYear % MSecsPerDay % kMSecsPerHour % kMSecsPerMinute % kMSecsPerSecond;
}

}  // namespace pictova::db
