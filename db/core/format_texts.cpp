/*
 * Converts date, time, timestamp, float and BCD values between their stored bytes and texts shaped
 * by the caller's date format, time format and decimal separator. Date and time texts are written
 * and read through the items ScanDateTimeFormat makes of a format, kept in a small per-thread
 * cache so that a format used for a whole column is scanned only once. The Parse...ByFormat
 * functions raise EConvertError when a text does not read, and the two parsing field routines
 * catch it and return false. Each field routine works in place: it reads a stored value from the
 * buffer's start and replaces it with its text, or copies the text out and replaces it with the
 * stored value.
 */
#include "db/core/format_texts.h"

#include <cstring>

#include "db/core/bcd.h"
#include "db/core/convert_error.h"
#include "db/core/date_time_format.h"
#include "db/core/number_texts.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

// The items of the formats last used on this thread: an export or import
// formats every value of a column with the same one or two formats. An
// entry stays until four other formats have been used.
const std::vector<TFormatItem>& ItemsOf(std::string_view format) {
  // One slot per recently scanned format; Used keeps a slot that was never filled from counting as
  // a hit.
  struct TEntry {
    std::string Format;
    std::vector<TFormatItem> Items;
    bool Used = false;
  };
  // Slots are refilled round-robin through next, so a reference returned here stays valid only
  // until four later misses on the same thread.
  thread_local TEntry entries[4];
  thread_local std::size_t next = 0;
  for (TEntry& entry : entries) {
    if (entry.Used && entry.Format == format) return entry.Items;
  }
  TEntry& entry = entries[next];
  next = (next + 1) % std::size(entries);
  entry.Format = std::string(format);
  entry.Items = ScanDateTimeFormat(format);
  entry.Used = true;
  return entry.Items;
}

// A timestamp's text: the date, a blank and the time.
std::string TimestampFormat(std::string_view dateFormat, std::string_view timeFormat) {
  // Used to format, check and parse timestamps alike, so a timestamp's text is always the date
  // text, one blank and then the time text; formats D and T give "D T".
  return std::string(dateFormat) + " " + std::string(timeFormat);
}

bool WriteEmptyText(char* buffer, std::size_t bufferSize) {
  // Zeroes the first byte so the caller sees an empty text, and returns false so that failing
  // paths can return its result directly; a zero-size buffer is left untouched.
  if (bufferSize > 0) buffer[0] = 0;
  return false;
}

bool WriteText(char* buffer, std::size_t bufferSize, const std::string& text) {
  // The text and its terminating zero must both fit: with bufferSize 10 a 9-character text fits,
  // but a 10-character one gives an empty text and false.
  if (text.size() + 1 > bufferSize) return WriteEmptyText(buffer, bufferSize);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Replaces every occurrence, not only the first: "1.5" with '.' to ',' gives "1,5"; when from
// equals to, the text is unchanged.
std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

template <class T>
T LoadValue(const char* buffer) {
  // Copied through memcpy because nothing guarantees that the buffer's start is aligned for T.
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <class T>
void StoreValue(char* buffer, const T& value) {
  std::memcpy(buffer, &value, sizeof value);
}

// The number of bytes a stored value of each handled type takes at the buffer's start; 0 for types
// the field routines leave alone.
std::size_t StoredSize(std::uint8_t type) {
  switch (type) {
    case fldDate:
    case fldTime:
      return 4;
    case fldTimestamp:
    case fldFloat:
      return 8;
    case fldBcd:
      return sizeof(TBcd);
    default:
      return 0;
  }
}

}  // namespace

std::string FormatDateTimeText(std::string_view format, TDateTime value) {
  std::string out;
  AppendDateTimeText(out, ItemsOf(format), value);
  return out;
}

TDateTime ParseDateByFormat(std::string_view text, std::string_view dateFormat, int currentYear) {
  TReadDateTime read;
  // A text that reads but yields no date raises as well.
  if (!ReadDateTimeText(text, ItemsOf(dateFormat), currentYear, read) || !read.HasDate) {
    RaiseConvertError(SInvalidDate, {text});
  }
  return read.Date;
}

TDateTime ParseDateByFormat(std::string_view text, std::string_view dateFormat) {
  return ParseDateByFormat(text, dateFormat, 0);
}

TDateTime ParseTimeByFormat(std::string_view text, std::string_view timeFormat) {
  const std::vector<TFormatItem>& items = ItemsOf(timeFormat);
  TReadDateTime read;
  // The format is checked before the text, so a format with no part of a time raises SInvalidTime
  // whatever the text is.
  if (!NamesTimeOfDay(items) || !ReadDateTimeText(text, items, 0, read)) RaiseConvertError(SInvalidTime, {text});
  return read.Time;
}

TDateTime ParseDateTimeByFormat(std::string_view text, std::string_view dateFormat,
                                std::string_view timeFormat) {
  TReadDateTime read;
  // An empty date or time format raises before anything is scanned; otherwise the text is read
  // with the joined format and must yield a date, and its date and time parts are then composed
  // into one value.
  if (dateFormat.empty() || timeFormat.empty() ||
      !ReadDateTimeText(text, ItemsOf(TimestampFormat(dateFormat, timeFormat)), 0, read) || !read.HasDate) {
    RaiseConvertError(SInvalidDateTime, {text});
  }
  return ComposeDateTime(read.Date, read.Time);
}

std::string DateTimeFormatFault(std::uint8_t type, std::string_view dateFormat, std::string_view timeFormat) {
  if (type != fldDate && type != fldTime && type != fldTimestamp) return {};
  const std::string format = type == fldDate   ? std::string(dateFormat)
                             : type == fldTime ? std::string(timeFormat)
                                               : TimestampFormat(dateFormat, timeFormat);
  // Scanned afresh instead of through ItemsOf, so checking a format leaves the per-thread cache as
  // it was.
  const std::vector<TFormatItem> items = ScanDateTimeFormat(format);
  const std::string start = std::string("The ") +
                            (type == fldDate   ? "date format"
                             : type == fldTime ? "time format"
                                               : "date and time format") +
                            " '" + format + "' cannot be read back: ";
  // A timestamp's date and time formats are each read as such.
  if (type != fldTime && !NamesWholeDate(type == fldDate ? items : ScanDateTimeFormat(dateFormat))) {
    return start + "it needs a day, a month and a year";
  }
  if (type != fldDate && !NamesTimeOfDay(ScanDateTimeFormat(timeFormat))) {
    return start + "it needs an hour, a minute, a second or a millisecond";
  }
  // Checked on the items of the whole format, which for a timestamp is the joined date and time
  // format.
  if (RunsNumbersTogether(items)) return start + "a number without leading zeros runs into the next one";
  return {};
}

bool FormatDateTimeFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type,
                             std::string_view dateFormat, std::string_view timeFormat) {
  const std::size_t valueSize = StoredSize(type);
  if (type != fldDate && type != fldTime && type != fldTimestamp) return true;
  // The stored value is read from the buffer's first bytes (4 for a date or time, 8 for a
  // timestamp), so the buffer must hold at least that many.
  if (bufferSize < valueSize) return WriteEmptyText(buffer, bufferSize);
  TDateTime value = 0;
  std::string format;
  bool valid = true;
  if (type == fldDate) {
    const auto day = LoadValue<std::int32_t>(buffer);
    // A day number outside the calendar's range gives an empty text and false instead of a
    // formatted date.
    valid = day >= MinDayNumber && day <= MaxDayNumber;
    value = StoredDateToDateTime(day);
    format = std::string(dateFormat);
  } else if (type == fldTime) {
    const auto msecs = LoadValue<std::int32_t>(buffer);
    valid = msecs >= 0 && msecs < MSecsPerDay;
    // The time is joined to the first day so that only its time of day varies, and the time format
    // writes just that.
    value = JoinDateTime(MinDayNumber, msecs);
    format = std::string(timeFormat);
  } else {
    valid = TimestampToDateTime(LoadValue<double>(buffer), value);
    format = TimestampFormat(dateFormat, timeFormat);
  }
  if (!valid) return WriteEmptyText(buffer, bufferSize);
  // The text replaces the stored value in place, starting at the buffer's first byte.
  return WriteText(buffer, bufferSize, FormatDateTimeText(format, value));
}

bool ParseDateTimeFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type,
                            std::string_view dateFormat, std::string_view timeFormat) {
  if (type != fldDate && type != fldTime && type != fldTimestamp) return true;
  // The text must end with a zero inside the buffer (a length equal to bufferSize means it does
  // not), and the buffer must have room for the stored value that replaces the text.
  const std::size_t length = strnlen(buffer, bufferSize);
  if (length == bufferSize || bufferSize < StoredSize(type)) return false;
  // Copied out first because the stored value overwrites the text's first bytes.
  const std::string text(buffer, length);
  TDateTime value = 0;
  bool ok = true;
  try {
    if (type == fldDate) {
      value = ParseDateByFormat(text, dateFormat);
    } else if (type == fldTime) {
      value = ParseTimeByFormat(text, timeFormat);
    } else {
      value = ParseDateTimeByFormat(text, dateFormat, timeFormat);
    }
  } catch (const EConvertError&) {
    ok = false;
    value = 0;  // the zero point, 30 December 1899 at midnight
  }
  std::int32_t day = 0, msecs = 0;
  // Split into a day number and a millisecond count, so that a date stores only its day and a time
  // only its milliseconds; a timestamp stores the whole value converted back.
  SplitDateTime(value, day, msecs);
  if (type == fldDate) {
    StoreValue(buffer, day);
  } else if (type == fldTime) {
    StoreValue(buffer, msecs);
  } else {
    StoreValue(buffer, DateTimeToTimestamp(value));
  }
  // A failed parse has still overwritten the first bytes with the zero point's stored value, and
  // it returns false.
  return ok;
}

std::string FloatToFormatText(double value, char separator) {
  // The shortest text uses '.' as its decimal point, and that point is then swapped for the
  // separator.
  return ReplaceChar(FloatToShortestText(value), '.', separator);
}

std::string CurrencyToFormatText(TCurrency value, char separator) {
  return ReplaceChar(CurrencyToShortestText(value), '.', separator);
}

double FormatTextToFloat(std::string_view text, char separator) {
  double value = 0;
  // Every separator becomes '.' before reading, so with ',' the text "3,25" reads as 3.25.
  if (!TryTextToFloat(ReplaceChar(text, separator, '.'), value)) RaiseConvertError(SInvalidFloat, {text});
  return value;
}

TCurrency FormatTextToCurrency(std::string_view text, char separator) {
  TCurrency value = 0;
  // A currency text that does not read raises the same SInvalidFloat message as a float.
  if (!TryTextToCurrency(ReplaceChar(text, separator, '.'), value)) RaiseConvertError(SInvalidFloat, {text});
  return value;
}

bool FormatNumberFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type, char separator) {
  if (type != fldFloat && type != fldBcd) return true;
  if (bufferSize < StoredSize(type)) return WriteEmptyText(buffer, bufferSize);
  // A float is written from its 8 stored bytes; a BCD value is first converted to currency and
  // then written by the currency routine.
  if (type == fldFloat) return WriteText(buffer, bufferSize, FloatToFormatText(LoadValue<double>(buffer), separator));
  return WriteText(buffer, bufferSize, CurrencyToFormatText(BcdToCurrency(LoadValue<TBcd>(buffer)), separator));
}

bool ParseNumberFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type, int decimals,
                          char separator) {
  if (type != fldFloat && type != fldBcd) return true;
  const std::size_t length = strnlen(buffer, bufferSize);
  if (length == bufferSize || bufferSize < StoredSize(type)) return false;
  const std::string text(buffer, length);
  try {
    if (type == fldFloat) {
      StoreValue(buffer, FormatTextToFloat(text, separator));
    } else {
      TBcd bcd;
      // The text is read as currency and then packed into BCD with the caller's decimals.
      CurrencyToBcd(decimals, bcd, FormatTextToCurrency(text, separator));
      StoreValue(buffer, bcd);
    }
    return true;
  } catch (const EConvertError&) {
    // A text that is no number leaves zero bytes over the whole stored width.
    std::memset(buffer, 0, StoredSize(type));
    return false;
  }
}

}  // namespace pictova::db
