/*
 * Builds the two fixed format records: the default locale's and the fallback for other locales. It
 * also holds the process-wide record, which starts from the default one. Both records share
 * English month and day names. They differ in currency symbol, date separator and the date and
 * time patterns.
 */
#include "db/storage/format_settings.h"

namespace pictova::db {

namespace {

void SetEnglishNames(TFormatSettings& settings) {
  settings.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  settings.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
  // Day arrays start with Sunday, as TFormatSettings expects.
  settings.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  settings.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

}  // namespace

TFormatSettings DefaultLocaleFormatSettings() {
  TFormatSettings settings;
  // The default locale has no currency symbol and a separator-based ISO-like date pattern.
  settings.CurrencyString = "";
  settings.CurrencyFormat = 0;
  settings.NegCurrFormat = 0;
  settings.ThousandSeparator = ',';
  settings.DecimalSeparator = '.';
  settings.CurrencyDecimals = 2;
  settings.DateSeparator = '-';
  settings.ShortDateFormat = "yyyy-mm-dd";
  settings.LongDateFormat = "dddd, mmmm dd, yyyy";
  settings.TimeSeparator = ':';
  settings.TimeAMString = "AM";
  settings.TimePMString = "PM";
  settings.ShortTimeFormat = "hh:mm";
  settings.LongTimeFormat = "hh:mm:ss";
  SetEnglishNames(settings);
  return settings;
}

TFormatSettings FallbackLocaleFormatSettings() {
  TFormatSettings settings;
  // A one-character currency string.
  settings.CurrencyString.assign(1, '$');
  settings.CurrencyFormat = 0;
  settings.NegCurrFormat = 0;
  settings.ThousandSeparator = ',';
  settings.DecimalSeparator = '.';
  settings.CurrencyDecimals = 2;
  settings.DateSeparator = '/';
  settings.ShortDateFormat = "M/d/yyyy";
  settings.LongDateFormat = "dddd, MMMM dd, yyyy";
  settings.TimeSeparator = ':';
  settings.TimeAMString = "AM";
  settings.TimePMString = "PM";
  // Hours without a leading zero on a 12-hour clock: the fallback locale's
  // own choice for both questions the time formats are built from.
  settings.ShortTimeFormat = "h:mm AMPM";
  settings.LongTimeFormat = "h:mm:ss AMPM";
  SetEnglishNames(settings);
  return settings;
}

TFormatSettings& ProcessFormatSettings() {
  // Function-local static, built once on first call with thread-safe initialisation. Every caller
  // gets the same record, so a change through the reference is seen process-wide.
  static TFormatSettings settings = DefaultLocaleFormatSettings();
  return settings;
}

}  // namespace pictova::db
