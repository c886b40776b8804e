#pragma once
// Format-driven texts of dates, times and numbers: the forms text import
// and export use, with a date format, a time format and a decimal separator
// chosen by the caller.
//
// Format letters: date_time_format.h. Every character that is no format
// letter, "/" and ":" included, is written as it stands, and the parsers
// read by the same letters whatever they write, so a text made with a
// format reads back with it.
// The parsers raise EConvertError; the field-text routines catch it and
// return false. The field-text routines work in place on a buffer of
// bufferSize bytes and never write past it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/core/calendar.h"
#include "db/core/field_types.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

std::string FormatDateTimeText(std::string_view format, TDateTime value);

// A year of at most two digits falls in the 100 years ending 49 years
// after the current year. A date format needs a day, a month and a year; a
// time format at least one part of a time (the parts it lacks read as 0);
// AM or PM in the text set the hours of a 12-hour clock.
TDateTime ParseDateByFormat(std::string_view text, std::string_view dateFormat);
TDateTime ParseDateByFormat(std::string_view text, std::string_view dateFormat, int currentYear);
TDateTime ParseTimeByFormat(std::string_view text, std::string_view timeFormat);
// Date, a blank, time.
TDateTime ParseDateTimeByFormat(std::string_view text, std::string_view dateFormat,
                                std::string_view timeFormat);

// Why values of type 2 (date), 10 (time) or 11 (timestamp) written with
// these formats would not read back by them: a date without its day, month
// or year, a time without any part of a time, or a number without leading
// zeros that runs into the next. Empty when they read back, and for other
// types.
std::string DateTimeFormatFault(std::uint8_t type, std::string_view dateFormat, std::string_view timeFormat);

// Stored date (2), time (10) or timestamp (11) value -> its text. False, and
// an empty text, when the value is no valid date or time or the text does
// not fit. Other types: true, unchanged.
bool FormatDateTimeFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type,
                             std::string_view dateFormat, std::string_view timeFormat);
// Text -> stored value of type 2, 10 or 11. A text that does not parse gives
// false and stores the zero point (30 December 1899, midnight). Other types:
// true, unchanged.
bool ParseDateTimeFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type,
                            std::string_view dateFormat, std::string_view timeFormat);

std::string FloatToFormatText(double value, char separator);
std::string CurrencyToFormatText(TCurrency value, char separator);
// Every separator in the text becomes the decimal point before the number is
// read; EConvertError when it is no number.
double FormatTextToFloat(std::string_view text, char separator);
TCurrency FormatTextToCurrency(std::string_view text, char separator);

// Stored float (7) or BCD (8) -> text with the given decimal separator.
bool FormatNumberFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type, char separator);
// Text -> stored float (8 bytes) or BCD (34 bytes, with the given decimals);
// false and 0 stored when the text is no number. Other types: true.
bool ParseNumberFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type, int decimals,
                          char separator);

// The same on a buffer of ValueTextBufferSize bytes.
inline bool FormatDateTimeFieldText(char* buffer, std::uint8_t type, std::string_view dateFormat,
                                    std::string_view timeFormat) {
  return FormatDateTimeFieldText(buffer, ValueTextBufferSize, type, dateFormat, timeFormat);
}
inline bool ParseDateTimeFieldText(char* buffer, std::uint8_t type, std::string_view dateFormat,
                                   std::string_view timeFormat) {
  return ParseDateTimeFieldText(buffer, ValueTextBufferSize, type, dateFormat, timeFormat);
}
inline bool FormatNumberFieldText(char* buffer, std::uint8_t type, char separator) {
  return FormatNumberFieldText(buffer, ValueTextBufferSize, type, separator);
}
inline bool ParseNumberFieldText(char* buffer, std::uint8_t type, int decimals, char separator) {
  return ParseNumberFieldText(buffer, ValueTextBufferSize, type, decimals, separator);
}

}  // namespace pictova::db
