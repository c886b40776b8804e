/*
 * Converts TDateTime values, booleans and numbers to and from their fixed SQL texts. Date and time
 * texts are split at hyphens and colons by hand, each piece read by TryTextToInt32 and then
 * checked by TryEncodeDate or TryEncodeTime. The Sql* parsers raise EConvertError with the whole
 * text, while ParseSqlDate and ParseSqlTime only return false. ConvertSqlDateTimeText reuses those
 * helpers to rewrite a literal in a field buffer as its stored binary value.
 */
#include "db/core/sql_texts.h"

#include <cstring>

#include "db/core/convert_error.h"
#include "db/core/number_texts.h"

namespace pictova::db {

namespace {

// Writes only the last two decimal digits, with a leading zero: 7 gives "07".
std::string TwoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Drops bytes up to and including the space at both ends; the unsigned cast keeps bytes of 128 and
// above, which are negative as char.
std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Splits at the first two hyphens, and everything after the second is the day; range checks are
// left to TryEncodeDate.
bool ParseSqlDate(std::string_view text, TDateTime& value) {
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return false;
  const std::string_view rest = text.substr(first + 1);
  const std::size_t second = rest.find('-');
  if (second == std::string_view::npos) return false;
  std::int32_t year = 0, month = 0, day = 0;
  return TryTextToInt32(text.substr(0, first), year) && TryTextToInt32(rest.substr(0, second), month) &&
         TryTextToInt32(rest.substr(second + 1), day) && TryEncodeDate(year, month, day, value);
}

bool ParseSqlTime(std::string_view original, TDateTime& value) {
  std::string text(original);
  std::string upper = text;
  // ASCII uppercasing keeps every position, so an offset found in `upper` erases the same bytes
  // from `text`; AM is looked for first, and only one marker is removed.
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  bool twelveHour = false;
  int pmOffset = 0;
  if (const std::size_t am = upper.find("AM"); am != std::string::npos) {
    text.erase(am, 2);
    twelveHour = true;
  } else if (const std::size_t pm = upper.find("PM"); pm != std::string::npos) {
    text.erase(pm, 2);
    twelveHour = true;
    pmOffset = 12;
  }
  // Trimming removes the blank that stood before a removed marker: "03:15 PM" leaves "03:15 " and
  // then "03:15".
  const std::string_view trimmed = TrimControl(text);
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return false;
  std::int32_t hour = 0, minute = 0, second = 0, msec = 0;
  if (!TryTextToInt32(trimmed.substr(0, colon), hour)) return false;
  const std::string_view rest = trimmed.substr(colon + 1);
  const std::size_t secondColon = rest.find(':');
  if (secondColon == std::string_view::npos) {
    if (!TryTextToInt32(rest, minute)) return false;
  } else {
    if (!TryTextToInt32(rest.substr(0, secondColon), minute)) return false;
    const std::string_view seconds = rest.substr(secondColon + 1);
    const std::size_t point = seconds.find('.');
    if (point == std::string_view::npos) {
      if (!TryTextToInt32(seconds, second)) return false;
    } else if (!TryTextToInt32(seconds.substr(0, point), second) ||
               !TryTextToInt32(seconds.substr(point + 1), msec)) {
      return false;
    }
  }
  // 12 AM becomes 0 and 12 PM stays 12; other hours gain 12 only with PM, so 3 PM gives 15.
  if (twelveHour) {
    if (hour == 12) {
      hour = pmOffset == 0 ? 0 : 12;
    } else {
      hour += pmOffset;
    }
  }
  return TryEncodeTime(hour, minute, second, msec, value);
}

template <class T>
void StoreValue(char* buffer, const T& value) {
  // memcpy, because the char buffer has no alignment guarantee for an int32 or a timestamp.
  std::memcpy(buffer, &value, sizeof value);
}

}  // namespace

std::string FormatSqlDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  std::string yearText = std::to_string(year);
  // A year of 812 is written "0812"; a longer year keeps all its digits.
  if (yearText.size() < 4) yearText.insert(0, 4 - yearText.size(), '0');
  return yearText + "-" + TwoDigits(month) + "-" + TwoDigits(day);
}

std::string FormatSqlTime(int mode, TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(value, hour, minute, second, msec);
  // In 12-hour mode, hours 0 and 12 show as 12 and 13 shows as 01, while the suffix comes from the
  // 24-hour value.
  const int shownHour = mode == tmf24Hour ? hour : (hour % 12 == 0 ? 12 : hour % 12);
  std::string text = TwoDigits(shownHour);
  text += ':';
  text += TwoDigits(minute);
  if (second != 0 || msec != 0) {
    text += ':';
    text += TwoDigits(second);
    if (msec != 0) {
      text += '.';
      // The milliseconds go out unpadded: 50 ms writes ".50", which ParseSqlTime reads back as 50.
      text += std::to_string(msec);
    }
  }
  if (mode != tmf24Hour) text += hour >= 12 ? " PM" : " AM";
  return text;
}

std::string FormatSqlDateTime(int mode, TDateTime value) {
  return FormatSqlDate(value) + " " + FormatSqlTime(mode, value);
}

TDateTime SqlStrToDate(std::string_view text) {
  TDateTime value = 0;
  if (!ParseSqlDate(text, value)) RaiseConvertError(SInvalidDate, {text});
  return value;
}

TDateTime SqlStrToTime(std::string_view text) {
  TDateTime value = 0;
  if (!ParseSqlTime(text, value)) RaiseConvertError(SInvalidTime, {text});
  return value;
}

TDateTime SqlStrToDateTime(std::string_view text) {
  TDateTime date = 0, time = 0;
  bool ok = false;
  // The first blank separates the date from the time, so a time that keeps its own " PM" still
  // parses; a colon without a blank means a time alone with date 0.
  if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
    ok = ParseSqlDate(text.substr(0, blank), date) && ParseSqlTime(text.substr(blank + 1), time);
  } else if (text.find(':') != std::string_view::npos) {
    ok = ParseSqlTime(text, time);
  } else {
    ok = ParseSqlDate(text, date);
  }
  if (!ok) RaiseConvertError(SInvalidDateTime, {text});
  return ComposeDateTime(date, time);
}

bool SqlStrToBoolean(std::string_view text) {
  const auto same = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      // Only ASCII letters are uppercased before the exact-length comparison, so "True" matches
      // and "TRUE " does not.
      const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
      if (c != word[i]) return false;
    }
    return true;
  };
  if (same("TRUE")) return true;
  if (same("FALSE")) return false;
  RaiseConvertError(SInvalidBoolean, {text});
}

std::string SqlFloatToStr(double value) { return FloatToShortestText(value); }

std::string SqlCurrToStr(TCurrency value) { return CurrencyToShortestText(value); }

double SqlStrToFloat(std::string_view text) {
  double value = 0;
  if (!TryTextToFloat(text, value)) RaiseConvertError(SInvalidFloat, {text});
  return value;
}

TCurrency SqlStrToCurr(std::string_view text) {
  TCurrency value = 0;
  // A currency text that fails reports the floating-point message.
  if (!TryTextToCurrency(text, value)) RaiseConvertError(SInvalidFloat, {text});
  return value;
}

bool ConvertSqlDateTimeText(char* buffer, std::size_t bufferSize, std::uint8_t type) {
  if (type != fldDate && type != fldTime && type != fldTimestamp) return true;
  // No zero within bufferSize means the text is unterminated, so the function returns false before
  // any parsing.
  const std::size_t length = strnlen(buffer, bufferSize);
  if (length == bufferSize) return false;
  const std::string_view text(buffer, length);
  TDateTime value = 0;
  std::int32_t day = 0, msecs = 0;
  if (type == fldDate) {
    // The text is parsed completely before StoreValue overwrites the buffer's first 4 bytes, which
    // still hold that text.
    if (bufferSize < 4 || !ParseSqlDate(text, value) || !SplitDateTime(value, day, msecs)) return false;
    StoreValue(buffer, day);
  } else if (type == fldTime) {
    if (bufferSize < 4 || !ParseSqlTime(text, value)) return false;
    SplitDateTime(value, day, msecs);
    StoreValue(buffer, msecs);
  } else {
    if (bufferSize < 8) return false;
    // SqlStrToDateTime raises instead of returning false, so its EConvertError is caught here and
    // turned into a false result.
    try {
      value = SqlStrToDateTime(text);
    } catch (const EConvertError&) {
      return false;
    }
    StoreValue(buffer, DateTimeToTimestamp(value));
  }
  return true;
}

}  // namespace pictova::db
