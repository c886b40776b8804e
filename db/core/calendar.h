#pragma once
// Dates and times: the platform's date-time value (a double whose integer
// part counts days from 30 December 1899 and whose fraction is the time of
// day; before that day the fraction still counts forward from midnight, so
// -1.25 is 29 December 1899 06:00), the stored forms of Part-wide values,
// and the calendar arithmetic of the date functions.
//
// Day numbers count 1 January of year 1 as day 1 (the proleptic Gregorian
// calendar; 30 December 1899 is day 693594); stored times are milliseconds
// since midnight; stored timestamps are day number x 86,400,000 plus
// milliseconds. Valid dates run from 1 January 1 to 31 December 9999.
// Nothing here throws: decoding a value outside that range reports failure.

#include <cstdint>

namespace pictova::db {

using TDateTime = double;

inline constexpr std::int32_t DateDelta = 693594;  // day number of 30 December 1899
inline constexpr std::int32_t MinDayNumber = 1;
inline constexpr std::int32_t MaxDayNumber = 3652059;  // 31 December 9999
inline constexpr std::int32_t MSecsPerDay = 86400000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Day number of a date; the date is not checked (years outside 1-9999 and
// month 13 of a year are extrapolated).
std::int32_t DayNumberOfDate(int year, int month, int day);
// The date of a day number in 1..MaxDayNumber; false (zeros) outside.
bool DateOfDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
// Date and time parts; false (zeros) for a value outside the valid dates.
bool DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// A date plus a time of day, also before 30 December 1899.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// A date-time split into day number and milliseconds (rounded to the
// nearest millisecond); false for NaN, infinities and values outside the
// valid dates.
bool SplitDateTime(TDateTime value, std::int32_t& dayNumber, std::int32_t& msecs);
TDateTime JoinDateTime(std::int32_t dayNumber, std::int32_t msecs);

// Stored forms.
inline TDateTime StoredDateToDateTime(std::int32_t dayNumber) { return JoinDateTime(dayNumber, 0); }
inline TDateTime StoredTimeToDateTime(std::int32_t msecs) { return JoinDateTime(DateDelta, msecs); }
double DateTimeToTimestamp(TDateTime value);
// False for a timestamp that is no valid date and time.
bool TimestampToDateTime(double timestamp, TDateTime& value);

// The local date and time now.
TDateTime CurrentDateTime();

// 1 for Monday up to 7 for Sunday.
int IsoDayOfWeek(TDateTime value);
// Days since 1 January of the value's year, plus 1.
int DayOfYear(TDateTime value);
// The Monday on or before 4 January of the year.
TDateTime FirstWeekStart(int year);
// The ISO 8601 week number.
int WeekOfYear(TDateTime value);

// A millisecond count split into years of 365 days, days, hours, minutes,
// seconds and milliseconds by truncating division, each taking what the
// previous ones leave.
std::int64_t YearsFromMSecs(std::int64_t msecs);
std::int64_t DaysFromMSecs(std::int64_t msecs);
std::int64_t HoursFromMSecs(std::int64_t msecs);
std::int64_t MinutesFromMSecs(std::int64_t msecs);
std::int64_t SecondsFromMSecs(std::int64_t msecs);
std::int64_t MSecsFromMSecs(std::int64_t msecs);

}  // namespace pictova::db
