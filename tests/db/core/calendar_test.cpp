/*
 * Tests the calendar routines. Day numbers count 1 January of year 1 as day 1, and TDateTime
 * counts days from 30 December 1899, which is day number DateDelta. The tests also cover ISO
 * weeks, millisecond timestamps and splitting millisecond counts. The broad test checks every day
 * from 1601 to 2400 against Python's datetime, whose toordinal uses the same day numbering; the
 * other tests pin down known days, negative times and the limits of the conversions.
 */
#include "db/core/calendar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>

#include "support/test_support.h"

namespace pictova::db {
namespace {

TEST(Calendar, EveryDayFrom1601To2400AgreesWithPythonsProlepticCalendar) {
  // The script prints one line per day: year, month, day, ordinal, ISO week, ISO weekday (1 is
  // Monday) and day of the year.
  const test::RunResult python = test::Python(
      "import datetime, sys\n"
      "d = datetime.date(1601, 1, 1)\n"
      "end = datetime.date(2400, 12, 31)\n"
      "one = datetime.timedelta(days=1)\n"
      "out = []\n"
      "while d <= end:\n"
      "    iso = d.isocalendar()\n"
      "    out.append('%d %d %d %d %d %d %d' % (d.year, d.month, d.day, d.toordinal(), iso[1], iso[2],\n"
      "                                         d.timetuple().tm_yday))\n"
      "    d += one\n"
      "sys.stdout.write('\\n'.join(out) + '\\n')\n");
  ASSERT_TRUE(python.ok()) << python.err;
  std::istringstream lines(python.out);
  std::string line;
  int days = 0, failures = 0;
  while (std::getline(lines, line)) {
    int year = 0, month = 0, day = 0, ordinal = 0, week = 0, weekday = 0, dayOfYear = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %d %d %d", &year, &month, &day, &ordinal, &week, &weekday,
                          &dayOfYear),
              7);
    ++days;
    TDateTime value = 0;
    int y = 0, m = 0, d = 0;
    const bool encoded = TryEncodeDate(year, month, day, value);
    // Every route must agree for the day: encoding, day number both ways, StoredDateToDateTime on
    // the ordinal giving the same TDateTime, and the weekday, week and day-of-year values.
    const bool ok = encoded && DayNumberOfDate(year, month, day) == ordinal &&
                    DateOfDayNumber(ordinal, y, m, d) && y == year && m == month && d == day &&
                    StoredDateToDateTime(ordinal) == value && IsoDayOfWeek(value) == weekday &&
                    WeekOfYear(value) == week && DayOfYear(value) == dayOfYear;
    if (!ok && ++failures <= 5) ADD_FAILURE() << "day " << line;
  }
  // 800 years of 365 days plus 194 leap days (200 multiples of 4, minus 1700, 1800, 1900, 2100,
  // 2200 and 2300) is 292194.
  EXPECT_EQ(days, 292194);
  EXPECT_EQ(failures, 0);
}

TEST(Calendar, DayNumbersOfKnownDays) {
  EXPECT_EQ(DayNumberOfDate(1, 1, 1), 1);
  EXPECT_EQ(DayNumberOfDate(1899, 12, 30), DateDelta);
  EXPECT_EQ(DateDelta, 693594);
  EXPECT_EQ(DayNumberOfDate(9999, 12, 31), MaxDayNumber);
  TDateTime value = -1;
  ASSERT_TRUE(TryEncodeDate(1899, 12, 30, value));
  EXPECT_EQ(value, 0.0);
  // 2007 is not a leap year, 2000 is one by the 400 rule, and 1900 is not one by the century rule;
  // years 0 and 10000 are outside the accepted range.
  EXPECT_FALSE(TryEncodeDate(2007, 2, 29, value));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
}

TEST(Calendar, WeekNumbersAtTheTurnOfTheYear) {
  const struct {
    int year, month, day, week;
  } cases[] = {{2021, 1, 1, 53}, {2021, 1, 4, 1}, {2020, 12, 31, 53}, {2019, 12, 30, 1}, {2026, 1, 1, 1}};
  for (const auto& c : cases) {
    TDateTime value = 0;
    ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, value));
    EXPECT_EQ(WeekOfYear(value), c.week) << c.year << "-" << c.month << "-" << c.day;
  }
  TDateTime monday = 0;
  ASSERT_TRUE(TryEncodeDate(2021, 1, 4, monday));
  EXPECT_EQ(FirstWeekStart(2021), monday);
  ASSERT_TRUE(TryEncodeDate(2019, 12, 30, monday));
  EXPECT_EQ(FirstWeekStart(2020), monday);
}

TEST(Calendar, TimesBeforeTheZeroPointCountForwardFromMidnight) {
  // 29 December 1899 06:00 is -1.25 on the platform scale.
  EXPECT_DOUBLE_EQ(JoinDateTime(DateDelta - 1, 6 * 3600000), -1.25);
  std::int32_t day = 0, msecs = 0;
  ASSERT_TRUE(SplitDateTime(-1.25, day, msecs));
  EXPECT_EQ(day, DateDelta - 1);
  EXPECT_EQ(msecs, 6 * 3600000);
  TDateTime date = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(1850, 7, 1, date));
  ASSERT_TRUE(TryEncodeTime(18, 30, 0, 0, time));
  int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0, msec = 0;
  const TDateTime moment = ComposeDateTime(date, time);
  ASSERT_TRUE(DecodeDate(moment, year, month, dayOfMonth));
  DecodeTime(moment, hour, minute, second, msec);
  // The parts are packed into one number so that a single comparison checks the whole date, here
  // 1850-07-01.
  EXPECT_EQ(year * 10000 + month * 100 + dayOfMonth, 18500701);
  EXPECT_EQ(hour * 100 + minute, 1830);
}

TEST(Calendar, TimestampsAndTheirLimits) {
  TDateTime value = 0;
  ASSERT_TRUE(TryEncodeDate(2007, 1, 2, value));
  const double timestamp = DateTimeToTimestamp(ComposeDateTime(value, 0.5));
  // A timestamp is the day number times MSecsPerDay plus the milliseconds into the day; 0.5 adds
  // half a day.
  EXPECT_EQ(timestamp, static_cast<double>(DayNumberOfDate(2007, 1, 2)) * MSecsPerDay + MSecsPerDay / 2);
  TDateTime back = 0;
  ASSERT_TRUE(TimestampToDateTime(timestamp, back));
  EXPECT_EQ(DateTimeToTimestamp(back), timestamp);
  // Zero, 1e300 and NaN are all refused as timestamps.
  EXPECT_FALSE(TimestampToDateTime(0, back));
  EXPECT_FALSE(TimestampToDateTime(1e300, back));
  EXPECT_FALSE(TimestampToDateTime(std::numeric_limits<double>::quiet_NaN(), back));
  int year = 1, month = 1, day = 1;
  EXPECT_FALSE(DecodeDate(1e12, year, month, day));
  // A date too large to decode sets year, month and day to zero, so their sum is 0.
  EXPECT_EQ(year + month + day, 0);
}

TEST(Calendar, MillisecondCountsSplitIntoTheirParts) {
  // 31536000000 is 365 days of milliseconds, so YearsFromMSecs counts 365-day years.
  const std::int64_t msecs = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6 * 1000LL + 7;
  EXPECT_EQ(YearsFromMSecs(msecs), 2);
  EXPECT_EQ(DaysFromMSecs(msecs), 3);
  EXPECT_EQ(HoursFromMSecs(msecs), 4);
  EXPECT_EQ(MinutesFromMSecs(msecs), 5);
  EXPECT_EQ(SecondsFromMSecs(msecs), 6);
  EXPECT_EQ(MSecsFromMSecs(msecs), 7);
  // Negative counts are cut toward zero: minus 3 hours and 1 ms gives -3, not -4.
  EXPECT_EQ(HoursFromMSecs(-3 * 3600000LL - 1), -3);
}

}  // namespace
}  // namespace pictova::db
