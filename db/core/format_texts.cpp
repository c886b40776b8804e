#include "db/core/format_texts.h"

#include <cstring>

#include "db/core/bcd.h"
#include "db/core/convert_error.h"
#include "db/core/number_texts.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

constexpr const char* kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr char kShortDateFormat[] = "yyyy-mm-dd";
constexpr char kLongDateFormat[] = "dddd, mmmm dd, yyyy";
constexpr char kShortTimeFormat[] = "hh:mm";
constexpr char kLongTimeFormat[] = "hh:mm:ss";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Upper(text[at + i]) != word[i]) return false;
  }
  return true;
}

// Whether an hour at `from` is shown on a 12-hour clock: an am/pm marker
// before the next hour letter.
bool UsesTwelveHourClock(std::string_view format, std::size_t from) {
  bool quoted = false;
  for (std::size_t i = from; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == 'a' || c == 'A')) {
      return StartsWithNoCase(format, i, "AM/PM") || StartsWithNoCase(format, i, "A/P") ||
             StartsWithNoCase(format, i, "AMPM");
    } else if (!quoted && (c == 'h' || c == 'H')) {
      return false;
    }
  }
  return false;
}

void AppendFormatted(std::string& out, std::string_view format, TDateTime value, int depth) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  char lastToken = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char raw = format[i];
    char token = Upper(raw);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    std::size_t count = 1;
    const auto countRun = [&] {
      while (i + count < format.size() && Upper(format[i + count]) == Upper(raw)) ++count;
    };
    switch (token) {
      case '\'':
      case '"': {
        const std::size_t end = format.find(raw, i + 1);
        const std::size_t stop = end == std::string_view::npos ? format.size() : end;
        out.append(format.substr(i + 1, stop - i - 1));
        i = end == std::string_view::npos ? format.size() : end + 1;
        continue;
      }
      case 'Y':
        countRun();
        out += count <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        break;
      case 'M':
        countRun();
        if (count == 1) {
          out += std::to_string(month);
        } else if (count == 2) {
          out += Padded(month, 2);
        } else if (month >= 1) {
          out += count == 3 ? kShortMonthNames[month - 1] : kLongMonthNames[month - 1];
        }
        break;
      case 'N':
        countRun();
        out += count == 1 ? std::to_string(minute) : Padded(minute, 2);
        break;
      case 'D': {
        countRun();
        const int weekday = (IsoDayOfWeek(value) % 7);  // 0 Sunday
        if (count == 1) {
          out += std::to_string(day);
        } else if (count == 2) {
          out += Padded(day, 2);
        } else if (count == 3) {
          out += kShortDayNames[weekday];
        } else if (count == 4) {
          out += kLongDayNames[weekday];
        } else if (depth == 0) {
          AppendFormatted(out, count == 5 ? kShortDateFormat : kLongDateFormat, value, 1);
        }
        break;
      }
      case 'H': {
        countRun();
        int shown = hour;
        if (UsesTwelveHourClock(format, i + count)) shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
        out += count == 1 ? std::to_string(shown) : Padded(shown, 2);
        break;
      }
      case 'S':
        countRun();
        out += count == 1 ? std::to_string(second) : Padded(second, 2);
        break;
      case 'Z':
        countRun();
        out += count == 1 ? std::to_string(msec) : Padded(msec, 3);
        break;
      case 'T':
        countRun();
        if (depth == 0) AppendFormatted(out, count == 1 ? kShortTimeFormat : kLongTimeFormat, value, 1);
        break;
      case 'C':
        if (depth == 0) {
          AppendFormatted(out, kShortDateFormat, value, 1);
          if (hour != 0 || minute != 0 || second != 0) {
            out += ' ';
            AppendFormatted(out, kLongTimeFormat, value, 1);
          }
        }
        break;
      case 'A':
        if (StartsWithNoCase(format, i, "AM/PM")) {
          out.append(format.substr(hour >= 12 ? i + 3 : i, 2));
          count = 5;
        } else if (StartsWithNoCase(format, i, "A/P")) {
          out += format[hour >= 12 ? i + 2 : i];
          count = 3;
        } else if (StartsWithNoCase(format, i, "AMPM")) {
          out += hour >= 12 ? "PM" : "AM";
          count = 4;
        } else {
          out += raw;
        }
        break;
      default:
        out += raw;
        break;
    }
    i += count;
  }
}

// Splits off the next piece: the text before the separator, or the whole
// rest when no separator is left (with `dot`, a "." ends it as well).
std::string_view NextPiece(std::string_view& rest, char separator, bool dot) {
  std::size_t cut = rest.find(separator);
  if (cut == std::string_view::npos && dot) cut = rest.find('.');
  std::string_view piece;
  if (cut == std::string_view::npos) {
    piece = rest;
    rest = {};
  } else {
    piece = rest.substr(0, cut);
    rest.remove_prefix(cut + 1);
  }
  return piece;
}

std::string TrimCopy(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

bool RemoveNoCase(std::string& piece, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= piece.size(); ++i) {
    if (StartsWithNoCase(piece, i, word)) {
      piece.erase(i, word.size());
      piece = TrimCopy(piece);
      return true;
    }
  }
  return false;
}

bool TryParseDate(std::string_view text, std::string_view format, int currentYear, TDateTime& value) {
  char separator = 0;
  char slots[3] = {0, 0, 0};
  int slotCount = 0;
  char previous = 0;
  for (const char c : format) {
    const char upper = Upper(c);
    if (upper == 'D' || upper == 'M' || upper == 'Y') {
      if (upper != previous && slotCount < 3) slots[slotCount++] = upper;
    } else if (c != ' ' && separator == 0) {
      separator = c;
    }
    previous = upper;
  }
  if (separator == 0 || slotCount == 0) return false;
  std::string_view rest = text;
  std::int32_t day = 0, month = 0, year = 0;
  std::size_t yearLength = 4;
  for (int slot = 0; slot < 3; ++slot) {
    const std::string_view piece = NextPiece(rest, separator, false);
    if (slot >= slotCount) continue;
    std::int32_t number = 0;
    if (!TryTextToInt32(piece, number)) return false;
    if (slots[slot] == 'D') day = number;
    if (slots[slot] == 'M') month = number;
    if (slots[slot] == 'Y') {
      year = number;
      yearLength = piece.size();
    }
  }
  if (yearLength <= 2) {
    const int window = currentYear - 50;
    year += window / 100 * 100;
    if (year < window) year += 100;
  }
  return TryEncodeDate(year, month, day, value);
}

bool TryParseTime(std::string_view text, std::string_view format, TDateTime& value) {
  char separator = 0;
  char slots[4] = {0, 0, 0, 0};
  int slotCount = 0;
  bool twelveHour = false;
  char previous = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char upper = Upper(format[i]);
    if ((upper == 'A' || upper == 'P') && i + 1 < format.size() && Upper(format[i + 1]) == 'M') {
      twelveHour = true;
      ++i;  // the M of AM or PM is no minute
      previous = 0;
      continue;
    }
    if (upper == 'H' || upper == 'M' || upper == 'S' || upper == 'Z') {
      if (upper != previous && slotCount < 4) slots[slotCount++] = upper;
    } else if (upper != 'A' && upper != 'P' && upper != ' ' && separator == 0) {
      separator = format[i];
    }
    previous = upper;
  }
  if (separator == 0 || slotCount == 0) return false;
  std::string_view rest = text;
  std::int32_t parts[4] = {0, 0, 0, 0};  // hour, minute, second, msec
  int pmOffset = 0;
  for (int slot = 0; slot < 4; ++slot) {
    std::string piece(NextPiece(rest, separator, true));
    if (slot >= slotCount) continue;
    if (twelveHour) {
      if (RemoveNoCase(piece, "AM")) {
        pmOffset = 0;
      } else if (RemoveNoCase(piece, "PM")) {
        pmOffset = 12;
      }
    }
    std::int32_t number = 0;
    if (!TryTextToInt32(piece, number)) return false;
    const int index = slots[slot] == 'H' ? 0 : slots[slot] == 'M' ? 1 : slots[slot] == 'S' ? 2 : 3;
    parts[index] = number;
  }
  if (twelveHour) {
    if (parts[0] == 12) {
      parts[0] = pmOffset == 0 ? 0 : 12;
    } else {
      parts[0] += pmOffset;
    }
  }
  return TryEncodeTime(parts[0], parts[1], parts[2], parts[3], value);
}

int CurrentYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(CurrentDateTime(), year, month, day);
  return year;
}

bool WriteEmptyText(char* buffer, std::size_t bufferSize) {
  if (bufferSize > 0) buffer[0] = 0;
  return false;
}

bool WriteText(char* buffer, std::size_t bufferSize, const std::string& text) {
  if (text.size() + 1 > bufferSize) return WriteEmptyText(buffer, bufferSize);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string result(text);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

template <class T>
T LoadValue(const char* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <class T>
void StoreValue(char* buffer, const T& value) {
  std::memcpy(buffer, &value, sizeof value);
}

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
  AppendFormatted(out, format, value, 0);
  return out;
}

TDateTime ParseDateByFormat(std::string_view text, std::string_view dateFormat, int currentYear) {
  TDateTime value = 0;
  if (!TryParseDate(text, dateFormat, currentYear, value)) RaiseConvertError(SInvalidDate, {text});
  return value;
}

TDateTime ParseDateByFormat(std::string_view text, std::string_view dateFormat) {
  return ParseDateByFormat(text, dateFormat, CurrentYear());
}

TDateTime ParseTimeByFormat(std::string_view text, std::string_view timeFormat) {
  TDateTime value = 0;
  if (!TryParseTime(text, timeFormat, value)) RaiseConvertError(SInvalidTime, {text});
  return value;
}

TDateTime ParseDateTimeByFormat(std::string_view text, std::string_view dateFormat,
                                std::string_view timeFormat) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank + 1 == text.size() || dateFormat.empty() ||
      timeFormat.empty()) {
    RaiseConvertError(SInvalidDateTime, {text});
  }
  const TDateTime date = ParseDateByFormat(text.substr(0, blank), dateFormat);
  const TDateTime time = ParseTimeByFormat(text.substr(blank + 1), timeFormat);
  return ComposeDateTime(date, time);
}

bool FormatDateTimeFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type,
                             std::string_view dateFormat, std::string_view timeFormat) {
  const std::size_t valueSize = StoredSize(type);
  if (type != fldDate && type != fldTime && type != fldTimestamp) return true;
  if (bufferSize < valueSize) return WriteEmptyText(buffer, bufferSize);
  TDateTime value = 0;
  std::string format;
  bool valid = true;
  if (type == fldDate) {
    const auto day = LoadValue<std::int32_t>(buffer);
    valid = day >= MinDayNumber && day <= MaxDayNumber;
    value = StoredDateToDateTime(day);
    format = std::string(dateFormat);
  } else if (type == fldTime) {
    const auto msecs = LoadValue<std::int32_t>(buffer);
    valid = msecs >= 0 && msecs < MSecsPerDay;
    value = JoinDateTime(MinDayNumber, msecs);
    format = std::string(timeFormat);
  } else {
    valid = TimestampToDateTime(LoadValue<double>(buffer), value);
    format = std::string(dateFormat) + " " + std::string(timeFormat);
  }
  if (!valid) return WriteEmptyText(buffer, bufferSize);
  return WriteText(buffer, bufferSize, FormatDateTimeText(format, value));
}

bool ParseDateTimeFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type,
                            std::string_view dateFormat, std::string_view timeFormat) {
  if (type != fldDate && type != fldTime && type != fldTimestamp) return true;
  const std::size_t length = strnlen(buffer, bufferSize);
  if (length == bufferSize || bufferSize < StoredSize(type)) return false;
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
  SplitDateTime(value, day, msecs);
  if (type == fldDate) {
    StoreValue(buffer, day);
  } else if (type == fldTime) {
    StoreValue(buffer, msecs);
  } else {
    StoreValue(buffer, DateTimeToTimestamp(value));
  }
  return ok;
}

std::string FloatToFormatText(double value, char separator) {
  return ReplaceChar(FloatToShortestText(value), '.', separator);
}

std::string CurrencyToFormatText(TCurrency value, char separator) {
  return ReplaceChar(CurrencyToShortestText(value), '.', separator);
}

double FormatTextToFloat(std::string_view text, char separator) {
  double value = 0;
  if (!TryTextToFloat(ReplaceChar(text, separator, '.'), value)) RaiseConvertError(SInvalidFloat, {text});
  return value;
}

TCurrency FormatTextToCurrency(std::string_view text, char separator) {
  TCurrency value = 0;
  if (!TryTextToCurrency(ReplaceChar(text, separator, '.'), value)) RaiseConvertError(SInvalidFloat, {text});
  return value;
}

bool FormatNumberFieldText(char* buffer, std::size_t bufferSize, std::uint8_t type, char separator) {
  if (type != fldFloat && type != fldBcd) return true;
  if (bufferSize < StoredSize(type)) return WriteEmptyText(buffer, bufferSize);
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
      CurrencyToBcd(decimals, bcd, FormatTextToCurrency(text, separator));
      StoreValue(buffer, bcd);
    }
    return true;
  } catch (const EConvertError&) {
    std::memset(buffer, 0, StoredSize(type));
    return false;
  }
}

}  // namespace pictova::db
