#pragma once
// Date-times of the catalogue: a double counting days since 30 December 1899,
// its fraction the time of day (0.5 is noon). Texts made from them use fixed
// separators whatever the process locale.

#include <ctime>
#include <string>

namespace pictova::app {

using TDateTime = double;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

struct TDateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// Splits a date-time, rounded to the millisecond.
TDateTimeParts DecodeDateTime(TDateTime value);

// The current local date-time.
TDateTime Now();

// A file time (seconds since 1970 UTC) as a local date-time.
TDateTime DateTimeFromFileTime(const timespec& time);
// The file time of a local date-time (the reverse of DateTimeFromFileTime).
timespec FileTimeFromDateTime(TDateTime value);

// "MM/DD/yyyy hh:mm AM/PM": month, day, hour (1 to 12) and minute with two
// digits, e.g. "03/07/2024 09:05 PM".
std::string FormatFileDateText(TDateTime value);

// A number rounded to a whole (halves away from zero) with "," between
// groups of three digits: "1,234,567".
std::string FormatThousands(double value);

}  // namespace pictova::app
