#pragma once
// A date-time format taken apart once into the items its letters stand
// for, so that writing a value and reading its text back follow one
// reading of the letters.
//
// Letters (either case): d dd (day), ddd dddd (day names), ddddd dddddd
// (the short and long date forms), m mm (month; right after an hour the
// minute), mmm mmmm (month names), yy yyyy, h hh, n nn, s ss, z zzz, t tt
// (the short and long time forms), c (the short date and, unless the time
// is midnight, the long time), am/pm a/p ampm (the marker of a 12-hour
// clock: an hour is on that clock when a marker follows it before the next
// hour), text in single or double quotes. Every other character stands for
// itself. Nothing here throws; reading reports failure by its result.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/core/calendar.h"

namespace pictova::db {

enum TFormatItemKind : std::uint8_t {
  fiText,
  fiYear,
  fiMonth,
  fiMonthName,
  fiDay,
  fiDayName,
  fiHour,
  fiMinute,
  fiSecond,
  fiMSec,
  fiAmPm,
  // The items after it, Span of them, are written only for a time other
  // than midnight (the time part of c).
  fiTimeIfSet,
};

struct TFormatItem {
  TFormatItemKind Kind = fiText;
  // Numbers: 0 for as many digits as the value needs, else the number of
  // digits it is padded to with zeros.
  std::uint8_t Digits = 0;
  bool LongName = false;    // month and day names
  bool TwelveHour = false;  // hours
  std::string Text;         // text; the AM text of a marker
  std::string PmText;       // the PM text of a marker
  std::size_t Span = 0;     // fiTimeIfSet
};

std::vector<TFormatItem> ScanDateTimeFormat(std::string_view format);

void AppendDateTimeText(std::string& out, const std::vector<TFormatItem>& items, TDateTime value);

// What a text read by a format's items gave.
struct TReadDateTime {
  bool HasDate = false;  // a year, a month and a day were read
  TDateTime Date = 0;    // the date at midnight, when HasDate
  TDateTime Time = 0;    // the time of day; items the format lacks count 0
};

// Reads the whole text by the items; false when it does not match them, a
// part read twice differs, or a part is out of range. A year of at most two
// digits falls in the 100 years that end 49 years after `currentYear` (0:
// the current year). Blanks of the format match any number of blanks,
// numbers may follow blanks, and the text may end with blanks; a number
// right before another is read up to its width (two digits, three for
// milliseconds, when it has no leading zeros). A marker may be missing (the
// hour is then before noon), and a fraction after the seconds of a format
// without milliseconds is passed over.
bool ReadDateTimeText(std::string_view text, const std::vector<TFormatItem>& items, int currentYear,
                      TReadDateTime& read);

// What the items name: a year, a month and a day; any part of a time.
bool NamesWholeDate(const std::vector<TFormatItem>& items);
bool NamesTimeOfDay(const std::vector<TFormatItem>& items);
// A number without leading zeros written right before a number or a digit
// of text: its text cannot be told from the next one's.
bool RunsNumbersTogether(const std::vector<TFormatItem>& items);

}  // namespace pictova::db
