// The format settings of a locale other than the default one, read from
// ICU's locale data (user overrides play no part: ICU has none). Every item
// ICU cannot give in the record's form keeps its fallback value.

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "db/core/locale_id.h"
#include "db/storage/format_settings.h"

namespace pictova::db {

namespace {

// Each UTF-16 unit takes at most 3 UTF-8 bytes (a surrogate pair takes 4 for 2 units), so length *
// 3 always suffices. Empty or failed input gives an empty string, which every caller treats as
// "keep the fallback".
std::string ToUtf8(const UChar* text, int32_t length) {
  if (length <= 0) return {};
  std::string result(static_cast<std::size_t>(length) * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &written, text, length, &status);
  if (U_FAILURE(status)) return {};
  result.resize(static_cast<std::size_t>(written));
  return result;
}

// A separator the record can hold in one byte: an ASCII character, or a
// blank for the no-break spaces many locales group digits with.
bool SeparatorByte(const std::string& text, char& separator) {
  // A lone ASCII byte such as "," or "." is taken as it stands.
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    separator = text[0];
    return true;
  }
  // The multi-byte blanks map to ' '. Any other text leaves separator untouched and returns false,
  // so the record keeps its fallback.
  if (text == "\xC2\xA0" || text == "\xE2\x80\xAF" || text == "\xE2\x80\x89") {
    separator = ' ';
    return true;
  }
  return false;
}

std::string NumberSymbol(const UNumberFormat* format, UNumberFormatSymbol symbol) {
  UChar buffer[64];
  UErrorCode status = U_ZERO_ERROR;
  // A symbol longer than 64 units fails with a buffer overflow and comes back empty.
  const int32_t length = unum_getSymbol(format, symbol, buffer, 64, &status);
  return U_SUCCESS(status) ? ToUtf8(buffer, length) : std::string();
}

std::string FormatPattern(const UNumberFormat* format) {
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = unum_toPattern(format, false, buffer, 256, &status);
  // A pattern that fills the whole buffer is refused. Its shape then matches no table entry and
  // both currency formats keep their fallbacks.
  return U_SUCCESS(status) && length < 256 ? ToUtf8(buffer, length) : std::string();
}

// A currency pattern ("¤#,##0.00;(¤#,##0.00)") reduced to where the sign,
// the symbol ($), the number (n), blanks and brackets stand.
std::string CurrencyShape(const std::string& pattern) {
  // Example: "¤#,##0.00" gives "$n" and "(¤#,##0.00)" gives "($n)". Each run of digits, commas and
  // dots becomes one n, and letters or quoted text are dropped.
  std::string shape;
  bool inNumber = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '#' || c == '0' || c == ',' || c == '.') {
      if (!inNumber) shape += 'n';
      inNumber = true;
      continue;
    }
    inNumber = false;
    // The currency sign and the no-break space are two UTF-8 bytes and the narrow one is three, so
    // i skips the extra bytes.
    if (pattern.compare(i, 2, "\xC2\xA4") == 0) {
      shape += '$';
      ++i;
    } else if (pattern.compare(i, 2, "\xC2\xA0") == 0) {
      shape += ' ';
      ++i;
    } else if (pattern.compare(i, 3, "\xE2\x80\xAF") == 0) {
      shape += ' ';
      i += 2;
    } else if (c == '-' || c == '(' || c == ')' || c == ' ') {
      shape += c;
    }
  }
  return shape;
}

template <std::size_t N>
bool ShapeCode(const std::string& shape, const std::array<const char*, N>& shapes, std::uint8_t& code) {
  // The match's index in the table is the code. With no match, code keeps its fallback value.
  for (std::size_t i = 0; i < N; ++i) {
    if (shape == shapes[i]) {
      code = static_cast<std::uint8_t>(i);
      return true;
    }
  }
  return false;
}

void ReadNumberItems(const char* locale, TFormatSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* currency = unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &status);
  if (U_FAILURE(status) || currency == nullptr) return;
  const std::string symbol = NumberSymbol(currency, UNUM_CURRENCY_SYMBOL);
  if (!symbol.empty()) settings.CurrencyString = symbol;
  char separator = 0;
  if (SeparatorByte(NumberSymbol(currency, UNUM_DECIMAL_SEPARATOR_SYMBOL), separator)) {
    settings.DecimalSeparator = separator;
  }
  if (SeparatorByte(NumberSymbol(currency, UNUM_GROUPING_SEPARATOR_SYMBOL), separator)) {
    settings.ThousandSeparator = separator;
  }
  // Numbers written in a locale's form must read back: one character
  // never stands for both.
  if (settings.ThousandSeparator == settings.DecimalSeparator) {
    // Example: a locale giving ',' for both keeps ',' as the decimal separator and groups with
    // '.'.
    settings.ThousandSeparator = settings.DecimalSeparator == ',' ? '.' : ',';
  }
  const int32_t decimals = unum_getAttribute(currency, UNUM_MAX_FRACTION_DIGITS);
  // unum_getAttribute gives -1 on error, and only 0 to 9 are stored.
  if (decimals >= 0 && decimals <= 9) settings.CurrencyDecimals = static_cast<std::uint8_t>(decimals);

  // The currency formats in the system's numbering of symbol, number and
  // blank places (positive 0 to 3, negative 0 to 15).
  const std::string pattern = FormatPattern(currency);
  // Without ';' the negative form is the positive one with a leading minus: "$n" becomes "-$n",
  // code 1.
  const std::size_t split = pattern.find(';');
  const std::string positive = CurrencyShape(pattern.substr(0, split));
  const std::string negative =
      split == std::string::npos ? "-" + positive : CurrencyShape(pattern.substr(split + 1));
  static constexpr std::array<const char*, 4> kPositive = {"$n", "n$", "$ n", "n $"};
  static constexpr std::array<const char*, 16> kNegative = {"($n)", "-$n",  "$-n",  "$n-",  "(n$)", "-n$",
                                                            "n-$",  "n$-",  "-n $", "-$ n", "n $-", "$ n-",
                                                            "$ -n", "n- $", "($ n)", "(n $)"};
  // The results are ignored on purpose, so an unmatched shape leaves the fallback code in place.
  ShapeCode(positive, kPositive, settings.CurrencyFormat);
  ShapeCode(negative, kNegative, settings.NegCurrFormat);
  unum_close(currency);
}

std::string DatePattern(UDateTimePatternGenerator* generator, const char* skeleton) {
  UChar skeletonText[32];
  u_uastrcpy(skeletonText, skeleton);
  UChar buffer[128];
  UErrorCode status = U_ZERO_ERROR;
  // Length -1 marks the skeleton as NUL-terminated. The skeletons passed are short constants that
  // fit in 32 units.
  const int32_t length = udatpg_getBestPattern(generator, skeletonText, -1, buffer, 128, &status);
  return U_SUCCESS(status) && length < 128 ? ToUtf8(buffer, length) : std::string();
}

bool IsPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An ICU date pattern in the letters the engine's date formats use: d and
// dd days, ddd and dddd day names, M to MMMM months, yy and yyyy years;
// quoted text stays quoted, letters of other fields are dropped.
std::string DateFormatOf(const std::string& pattern) {
  // Example: "M/d/y" gives "M/d/yyyy". An opening quote with no closing quote copies the rest of
  // the pattern as it is.
  std::string result;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      const std::size_t end = pattern.find('\'', i + 1);
      const std::size_t stop = end == std::string::npos ? pattern.size() : end + 1;
      result.append(pattern, i, stop - i);
      i = stop;
      continue;
    }
    if (!IsPatternLetter(c)) {
      result += c;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    switch (c) {
      case 'd':
        result += run >= 2 ? "dd" : "d";
        break;
      case 'E':
      case 'c':
        result += run >= 4 ? "dddd" : "ddd";
        break;
      case 'M':
      case 'L':
        // A run of five (ICU's narrow form) is capped at MMMM.
        result.append(std::min<std::size_t>(run, 4), 'M');
        break;
      case 'y':
        // Only exactly two y's give yy, so y, yyy and yyyy all give yyyy.
        result += run == 2 ? "yy" : "yyyy";
        break;
      default:
        break;
    }
    i += run;
  }
  return result;
}

// The first character between two fields of a pattern.
bool FirstSeparator(const std::string& pattern, char& separator) {
  // Example: "d.MM.y" gives '.'. Quotes, blanks and non-ASCII bytes are skipped. With no match the
  // separator keeps its fallback, since the caller ignores the result.
  bool seenField = false;
  for (const char c : pattern) {
    if (IsPatternLetter(c)) {
      seenField = true;
    } else if (seenField && c != '\'' && c != ' ' && static_cast<unsigned char>(c) < 0x80) {
      separator = c;
      return true;
    }
  }
  return false;
}

void ReadDateItems(const char* locale, TFormatSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* generator = udatpg_open(locale, &status);
  if (U_FAILURE(status) || generator == nullptr) return;
  // yMd asks for the locale's all-numeric date, and yMMMMEEEEd for the one with full month and day
  // names.
  const std::string shortDate = DatePattern(generator, "yMd");
  if (!shortDate.empty()) {
    settings.ShortDateFormat = DateFormatOf(shortDate);
    FirstSeparator(shortDate, settings.DateSeparator);
  }
  const std::string longDate = DatePattern(generator, "yMMMMEEEEd");
  if (!longDate.empty()) settings.LongDateFormat = DateFormatOf(longDate);

  // The j in the skeleton lets the locale choose its own hour cycle. h and K mark a 12-hour clock,
  // and H and k a 24-hour one.
  const std::string time = DatePattern(generator, "jms");
  if (!time.empty()) {
    const std::size_t hour = time.find_first_of("hHkK");
    if (hour != std::string::npos) {
      std::size_t run = 1;
      while (hour + run < time.size() && time[hour + run] == time[hour]) ++run;
      // Example: "h:mm:ss a" gives "h:mm AMPM" and "h:mm:ss AMPM", with ':' as the separator.
      const bool clock24 = time[hour] == 'H' || time[hour] == 'k';
      const std::string hourPart = run >= 2 ? "hh" : "h";
      const std::string suffix = clock24 ? "" : " AMPM";
      settings.ShortTimeFormat = hourPart + ":mm" + suffix;
      settings.LongTimeFormat = hourPart + ":mm:ss" + suffix;
      const std::size_t after = hour + run;
      // Only a plain ASCII non-letter right after the hour run counts as the separator. A quote or
      // a multi-byte character leaves the fallback.
      if (after < time.size() && !IsPatternLetter(time[after]) && time[after] != '\'' &&
          static_cast<unsigned char>(time[after]) < 0x80) {
        settings.TimeSeparator = time[after];
      }
    }
  }
  udatpg_close(generator);
}

std::string DateSymbol(const UDateFormat* format, UDateFormatSymbolType type, int32_t index) {
  UChar buffer[64];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = udat_getSymbols(format, type, index, buffer, 64, &status);
  // Names of 64 units or more come back empty, which makes ReadNames drop the whole set.
  return U_SUCCESS(status) && length < 64 ? ToUtf8(buffer, length) : std::string();
}

template <std::size_t N>
void ReadNames(const UDateFormat* format, UDateFormatSymbolType type, int32_t first,
               std::array<std::string, N>& names) {
  // The names are read into a copy first. One empty name returns and leaves every fallback name,
  // so a set never mixes ICU names with fallback names.
  std::array<std::string, N> read;
  for (std::size_t i = 0; i < N; ++i) {
    read[i] = DateSymbol(format, type, first + static_cast<int32_t>(i));
    if (read[i].empty()) return;
  }
  names = read;
}

void ReadNameItems(const char* locale, TFormatSettings& settings) {
  UErrorCode status = U_ZERO_ERROR;
  // The medium style only opens a formatter to read symbols from, and it plays no part in the
  // formats.
  UDateFormat* format = udat_open(UDAT_MEDIUM, UDAT_MEDIUM, locale, nullptr, 0, nullptr, 0, &status);
  if (U_FAILURE(status) || format == nullptr) return;
  const std::string am = DateSymbol(format, UDAT_AM_PMS, 0);
  const std::string pm = DateSymbol(format, UDAT_AM_PMS, 1);
  // AM and PM are replaced only as a pair.
  if (!am.empty() && !pm.empty()) {
    settings.TimeAMString = am;
    settings.TimePMString = pm;
  }
  ReadNames(format, UDAT_SHORT_MONTHS, 0, settings.ShortMonthNames);
  ReadNames(format, UDAT_MONTHS, 0, settings.LongMonthNames);
  // ICU numbers the week days from 1, Sunday first.
  ReadNames(format, UDAT_SHORT_WEEKDAYS, 1, settings.ShortDayNames);
  ReadNames(format, UDAT_WEEKDAYS, 1, settings.LongDayNames);
  udat_close(format);
}

}  // namespace

// The cache is searched under the lock, but ICU is read outside it. Two threads may read the same
// locale at once. emplace keeps whichever entry was stored first, so both threads return equal
// settings.
TFormatSettings LocaleFormatSettings(TLocaleID id) {
  // Reading ICU's data takes a while and never changes in a process: each
  // locale's settings are read once.
  static std::mutex lock;
  static std::map<TLocaleID, TFormatSettings> read;
  {
    std::lock_guard guard(lock);
    const auto found = read.find(id);
    if (found != read.end()) return found->second;
  }
  TFormatSettings settings = FallbackLocaleFormatSettings();
  const std::string locale = LocaleIcuName(id);
  // A locale with no ICU name gets the fallback settings and is not cached, so each call repeats
  // the lookup.
  if (locale.empty()) return settings;
  ReadNumberItems(locale.c_str(), settings);
  ReadDateItems(locale.c_str(), settings);
  ReadNameItems(locale.c_str(), settings);
  std::lock_guard guard(lock);
  // A copy of the cached entry is returned. Callers may change it without touching the cache.
  return read.emplace(id, settings).first->second;
}

}  // namespace pictova::db
