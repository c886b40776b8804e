// Value texts from SQL statements, filters and imported files: every parser
// must either read the text or refuse it with a conversion error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/convert_error.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/format_texts.h"
#include "db/core/sql_texts.h"
#include "db/core/value_text_checks.h"

using namespace pictova::db;

namespace {

// Runs one parser and swallows only conversion errors; any other exception propagates out of the
// fuzz entry.
template <class Parse>
void Try(Parse parse) {
  try {
    parse();
  } catch (const EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Optional "format|format|" prefix, then the text.
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string dateFormat = "dd/mm/yyyy", timeFormat = "hh:mm:ss.zzz AM/PM";
  // A bar-split prefix replaces the formats: "d/m|h:n|12/3" gives date format "d/m", time format
  // "h:n" and text "12/3". With one bar, as in "yyyy|2026", only the date format changes.
  if (const std::size_t bar = input.find('|'); bar != std::string::npos) {
    dateFormat = input.substr(0, bar);
    input.erase(0, bar + 1);
    if (const std::size_t second = input.find('|'); second != std::string::npos) {
      timeFormat = input.substr(0, second);
      input.erase(0, second + 1);
    }
  }
  // The text stops at its first zero byte, or is the whole remaining input if it has none.
  const std::string text = input.substr(0, std::min<std::size_t>(input.find('\0'), input.size()));

  Try([&] { SqlStrToDate(text); });
  Try([&] { SqlStrToTime(text); });
  Try([&] { SqlStrToDateTime(text); });
  Try([&] { SqlStrToBoolean(text); });
  Try([&] { SqlStrToFloat(text); });
  Try([&] { SqlStrToCurr(text); });
  Try([&] { ParseDateByFormat(text, dateFormat, 2026); });
  Try([&] { ParseTimeByFormat(text, timeFormat); });
  Try([&] { ParseDateTimeByFormat(text, dateFormat, timeFormat); });
  Try([&] { FormatDateTimeText(text, 40000.5); });
  IsWordText(text);
  IsLargeIntText(text);
  IsLocalDateTimeText(text);

  const std::uint8_t types[] = {fldString, fldDate,  fldBlob,  fldBoolean,   fldSmallInt, fldInteger, fldFloat,
                                fldBcd,    fldBytes, fldTime, fldTimestamp, fldWord,     fldVarBytes, fldLargeInt};
  // Each of the fourteen types runs through all four in-place converters.
  for (const std::uint8_t type : types) {
    // The buffer holds the text and 64 zero bytes, so the first conversion sees a terminated
    // string; a string destination is given 8 bytes and every other type 34.
    std::vector<char> buffer(text.size() + 64, 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    ConvertFieldValue(fldString, text.size() + 1, type, type == fldString ? 8 : 34, 2, buffer.data());
    // Each conversion works in place, so the text and its terminator are written again before the
    // next one.
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = 0;
    ConvertSqlDateTimeText(buffer.data(), text.size() + 1, type);
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = 0;
    ParseDateTimeFieldText(buffer.data(), text.size() + 1, type, dateFormat, timeFormat);
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = 0;
    ParseNumberFieldText(buffer.data(), text.size() + 1, type, 3, ',');
  }
  return 0;
}
