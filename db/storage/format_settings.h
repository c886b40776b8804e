#pragma once
// TFormatSettings: the date, time and number formats that the cursor layer
// puts in place while it converts a table's values to and from text, and
// the process-wide record it replaces.
//
// The process-wide record starts as the default locale's (locale 0) fixed
// values; it never follows the process's C or Qt locale. Whoever replaces it
// holds the engine lock from TDataEngine::SaveFormatSettings to
// TDataEngine::RestoreFormatSettings; reading it without the lock while
// another thread swaps it is the caller's fault.

#include <array>
#include <cstdint>
#include <string>

#include "db/core/locale_id.h"

namespace pictova::db {

struct TFormatSettings {
  std::string CurrencyString;
  std::uint8_t CurrencyFormat = 0;
  std::uint8_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::uint8_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;

  bool operator==(const TFormatSettings&) const = default;
};

// The fixed settings of the default locale (id 0).
TFormatSettings DefaultLocaleFormatSettings();
// The values an item of another locale takes when the locale data cannot
// give it (every item, for an id no installed locale answers to).
TFormatSettings FallbackLocaleFormatSettings();
// The settings of a locale other than the default one, from ICU's data for
// it (locale_format_settings.cpp).
TFormatSettings LocaleFormatSettings(TLocaleID id);

// The process-wide record.
TFormatSettings& ProcessFormatSettings();

}  // namespace pictova::db
