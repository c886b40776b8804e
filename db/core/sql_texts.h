#pragma once
// The SQL literal forms of dates, times, timestamps, booleans and numbers:
// fixed, locale-independent texts used by SQL text, expressions, default
// values and field conversion. The parsers raise EConvertError with the
// messages below, formatted with the whole text given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/core/calendar.h"
#include "db/core/field_types.h"

namespace pictova::db {

inline constexpr char SInvalidDate[] = "'%s' is not a valid date";
inline constexpr char SInvalidTime[] = "'%s' is not a valid time";
inline constexpr char SInvalidDateTime[] = "'%s' is not a valid date and time";
inline constexpr char SInvalidBoolean[] = "'%s' is not a valid boolean";
inline constexpr char SInvalidFloat[] = "'%s' is not a valid floating point value";
inline constexpr char SInvalidInteger[] = "'%s' is not a valid integer value";

// Time text modes: 1 writes 24-hour time, any other value 12-hour time with
// " AM" or " PM".
inline constexpr int tmf12Hour = 0;
inline constexpr int tmf24Hour = 1;

// "yyyy-mm-dd", the year padded to at least 4 digits ("0000-00-00" for a
// value that is no valid date).
std::string FormatSqlDate(TDateTime value);
// "hh:nn", then ":ss" when the seconds or milliseconds are not 0, then "."
// and the milliseconds as a plain number when they are not 0.
std::string FormatSqlTime(int mode, TDateTime value);
std::string FormatSqlDateTime(int mode, TDateTime value);

// year "-" month "-" day, the year as written.
TDateTime SqlStrToDate(std::string_view text);
// hours ":" minutes [":" seconds ["." milliseconds]], with an optional AM or
// PM anywhere; ".5" is 5 milliseconds, as FormatSqlTime writes it.
TDateTime SqlStrToTime(std::string_view text);
// date, blank, time; or a time alone (on 30 December 1899) when the text
// holds a colon; or a date alone. Every failure has the date-and-time text.
TDateTime SqlStrToDateTime(std::string_view text);
// "TRUE" or "FALSE" in any case.
bool SqlStrToBoolean(std::string_view text);

std::string SqlFloatToStr(double value);
std::string SqlCurrToStr(TCurrency value);
double SqlStrToFloat(std::string_view text);
TCurrency SqlStrToCurr(std::string_view text);

// Replaces the zero-terminated SQL literal in the buffer (bufferSize bytes)
// by the stored value of the type: a day number for dates (2), milliseconds
// for times (10), a timestamp for timestamps (11). Other types: true,
// unchanged. A text that does not parse, or a buffer too small for the
// value, gives false and leaves the buffer unchanged.
bool ConvertSqlDateTimeText(char* buffer, std::size_t bufferSize, std::uint8_t type);

// The buffer of the value-text routines that take no size: it holds a text
// of at most 255 bytes and its zero (and at least the stored value).
inline constexpr std::size_t ValueTextBufferSize = 256;

inline bool ConvertSqlDateTimeText(char* buffer, std::uint8_t type) {
  return ConvertSqlDateTimeText(buffer, ValueTextBufferSize, type);
}

}  // namespace pictova::db
