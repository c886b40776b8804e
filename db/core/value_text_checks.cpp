/*
 * Tells whether a text converts to a value of a type by running the conversion and dropping its
 * result. The integer kinds use the Try conversions, with an inclusive range check for the narrow
 * ones. Booleans, SQL dates and times, and the local forms call throwing parsers through Parses,
 * which turns an EConvertError into false. A local date-time is either a bare date or a date and a
 * time split at the first blank.
 */
#include "db/core/value_text_checks.h"

#include "db/core/convert_error.h"
#include "db/core/format_texts.h"
#include "db/core/number_texts.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

constexpr char kLocalDateFormat[] = "yyyy-mm-dd";
// Tried in order until one parses, so a text in any of the four forms counts as a local time.
constexpr const char* kLocalTimeFormats[] = {"hh:mm:ss", "hh:mm", "hh:mm:ss AM/PM", "hh:mm AM/PM"};

// Only EConvertError is caught; any other exception thrown by parse propagates to the caller.
template <class Parse>
bool Parses(Parse parse) {
  try {
    parse();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// Both bounds are inclusive: 65535 passes IsWordText, while 65536 fails.
bool InRange(std::string_view text, std::int32_t low, std::int32_t high) {
  std::int32_t value = 0;
  return TryTextToInt32(text, value) && value >= low && value <= high;
}

}  // namespace

bool IsWordText(std::string_view text) { return InRange(text, 0, 65535); }
bool IsSmallIntText(std::string_view text) { return InRange(text, -32768, 32767); }

bool IsIntegerText(std::string_view text) {
  std::int32_t value = 0;
  return TryTextToInt32(text, value);
}

bool IsLargeIntText(std::string_view text) {
  std::int64_t value = 0;
  return TryTextToInt64(text, value);
}

bool IsSqlBooleanText(std::string_view text) {
  return Parses([&] { SqlStrToBoolean(text); });
}

bool IsSqlFloatText(std::string_view text) {
  double value = 0;
  return TryTextToFloat(text, value);
}

bool IsSqlCurrencyText(std::string_view text) {
  TCurrency value = 0;
  return TryTextToCurrency(text, value);
}

bool IsSqlDateText(std::string_view text) {
  return Parses([&] { SqlStrToDate(text); });
}

bool IsSqlDateTimeText(std::string_view text) {
  return Parses([&] { SqlStrToDateTime(text); });
}

bool IsSqlTimeText(std::string_view text) {
  return Parses([&] { SqlStrToTime(text); });
}

bool IsLocalDateText(std::string_view text) {
  return Parses([&] { ParseDateByFormat(text, kLocalDateFormat); });
}

bool IsLocalTimeText(std::string_view text) {
  for (const char* format : kLocalTimeFormats) {
    if (Parses([&] { ParseTimeByFormat(text, format); })) return true;
  }
  return false;
}

bool IsLocalDateTimeText(std::string_view text) {
  if (IsLocalDateText(text)) return true;
  // Only the first blank splits the text; any later blank stays in the time part.
  const std::size_t blank = text.find(' ');
  return blank != std::string_view::npos && IsLocalDateText(text.substr(0, blank)) &&
         IsLocalTimeText(text.substr(blank + 1));
}

}  // namespace pictova::db
