/*
 * Checks the text side of dates and times: parsing by format letters, which throws EConvertError
 * naming the text, and writing with the platform's format letters. It also checks the field
 * functions that turn a stored date, time or timestamp in a char buffer into text and back, in the
 * same buffer. DateFormats and TimeFormats generate a grid of formats, each marked with what its
 * text keeps of a value and whether it can be read back. RoundTrip writes and rereads one value,
 * which is compared with the value cut to what the format keeps. DateTimeFormatFault must name
 * exactly the formats the grid marks as unreadable.
 */
#include "db/core/format_texts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "db/core/bcd.h"
#include "db/core/convert_error.h"

namespace pictova::db {
namespace {

// Fails the test on an impossible date instead of quietly comparing against zero.
TDateTime Date(int year, int month, int day) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return value;
}

TDateTime Time(int hour, int minute, int second, int msec) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, value));
  return value;
}

template <class Parse>
std::string MessageOf(Parse parse) {
  try {
    parse();
  } catch (const EConvertError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(FormatTexts, ReadsDatesByFormat) {
  // The third argument decides the century of two-digit years. With 2026, these three cases fit a
  // window from 1976 to 2075: 07 is 2007, 80 is 1980 and 75 is 2075.
  EXPECT_EQ(ParseDateByFormat("05/11/07", "dd/mm/yy", 2026), Date(2007, 11, 5));
  EXPECT_EQ(ParseDateByFormat("05/11/80", "dd/mm/yy", 2026), Date(1980, 11, 5));
  EXPECT_EQ(ParseDateByFormat("05/11/75", "dd/mm/yy", 2026), Date(2075, 11, 5));
  EXPECT_EQ(ParseDateByFormat("2007-11-05", "yyyy-mm-dd", 2026), Date(2007, 11, 5));
  // Single-letter fields take one or two digits, so both 11 and 5 are read.
  EXPECT_EQ(ParseDateByFormat("11.5.2007", "m.d.yyyy", 2026), Date(2007, 11, 5));
  // Numbers with leading zeros are told apart by their widths.
  EXPECT_EQ(ParseDateByFormat("20071105", "yyyymmdd", 2026), Date(2007, 11, 5));
  // Weekday and month names are read as well as numbers.
  EXPECT_EQ(ParseDateByFormat("Mon, 5 November 2007", "ddd, d mmmm yyyy", 2026), Date(2007, 11, 5));
  // A slash where the format has a hyphen fails, as do a format without a year and day 31 in
  // February.
  EXPECT_EQ(MessageOf([] { ParseDateByFormat("2007/11/05", "yyyy-mm-dd", 2026); }), "'2007/11/05' is not a valid date");
  EXPECT_EQ(MessageOf([] { ParseDateByFormat("11/05", "mm/dd", 2026); }), "'11/05' is not a valid date");
  EXPECT_EQ(MessageOf([] { ParseDateByFormat("31/02/2007", "dd/mm/yyyy", 2026); }),
            "'31/02/2007' is not a valid date");
}

TEST(FormatTexts, ReadsTimesByFormat) {
  // Hour 1 PM reads as 13, and 12 AM below reads as hour 0.
  EXPECT_EQ(ParseTimeByFormat("01:02:03 PM", "hh:mm:ss AM/PM"), Time(13, 2, 3, 0));
  EXPECT_EQ(ParseTimeByFormat("12:02:03 am", "hh:mm:ss AM/PM"), Time(0, 2, 3, 0));
  // The fraction's digits are read as a count of milliseconds: .4 gives 4, not 400.
  EXPECT_EQ(ParseTimeByFormat("01:02:03.4", "hh:mm:ss.zzz"), Time(1, 2, 3, 4));
  // mm right after hh is the minute.
  EXPECT_EQ(ParseTimeByFormat("10:30", "hh:mm"), Time(10, 30, 0, 0));
  const struct {
    const char* Text;
    const char* Format;
    int Hour, Minute, Second, MSec;
  } cases[] = {
      // n is the minute, as m is right after an hour.
      {"13:45:07.250", "hh:nn:ss.zzz", 13, 45, 7, 250},
      {"13.45.07", "hh.nn.ss", 13, 45, 7, 0},
      {"13:45:07,250", "hh:nn:ss,zzz", 13, 45, 7, 250},
      {"13 45 07", "hh nn ss", 13, 45, 7, 0},
      {"134507", "hhnnss", 13, 45, 7, 0},
      {"1:45 pm", "h:nn am/pm", 13, 45, 0, 0},
      {"01:45:07.250 PM", "hh:mm:ss.zzz ampm", 13, 45, 7, 250},
      // A marker before the hour leaves it on the 24-hour clock.
      {"PM 13:45", "ampm hh:nn", 13, 45, 0, 0},
      // Another writer's fraction of a second after a format's seconds.
      {"13:45:07.250", "hh:nn:ss", 13, 45, 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTimeByFormat(c.Text, c.Format), Time(c.Hour, c.Minute, c.Second, c.MSec)) << c.Format;
  }
  // The seconds the format asks for are missing, so the text fails.
  EXPECT_EQ(MessageOf([] { ParseTimeByFormat("10:30", "hh:mm:ss"); }), "'10:30' is not a valid time");
}

TEST(FormatTexts, ReadsDateTimesByFormat) {
  // Date and time are read from one text, separated by a blank.
  EXPECT_EQ(ParseDateTimeByFormat("05/11/2007 01:02:03 PM", "dd/mm/yyyy", "hh:mm:ss AM/PM"),
            ComposeDateTime(Date(2007, 11, 5), Time(13, 2, 3, 0)));
  // A text without its time part fails, and an empty date format below reads no date.
  EXPECT_EQ(MessageOf([] { ParseDateTimeByFormat("05/11/2007", "dd/mm/yyyy", "hh:mm"); }),
            "'05/11/2007' is not a valid date and time");
  EXPECT_EQ(MessageOf([] { ParseDateTimeByFormat("05/11/2007 10:30", "", "hh:mm"); }),
            "'05/11/2007 10:30' is not a valid date and time");
}

TEST(FormatTexts, FormatsWithThePlatformLetters) {
  // Every format writes the same moment, 13:04:05.006 on 2007-01-02.
  const TDateTime moment = ComposeDateTime(Date(2007, 1, 2), Time(13, 4, 5, 6));
  const struct {
    const char* format;
    const char* text;
  } cases[] = {
      {"dd/mm/yyyy", "02/01/2007"},
      {"d/m/yy", "2/1/07"},
      {"hh:mm:ss", "13:04:05"},
      {"hh:nn:ss.zzz", "13:04:05.006"},
      {"h:mm AM/PM", "1:04 PM"},
      {"h:mm am/pm", "1:04 pm"},
      {"hh:mm a/p", "01:04 p"},
      {"ddd d mmm yyyy", "Tue 2 Jan 2007"},
      {"dddd, mmmm d", "Tuesday, January 2"},
      {"yyyy-mm-dd 'at' hh", "2007-01-02 at 13"},
      {"ddddd", "2007-01-02"},
      {"t", "13:04"},
  };
  // The AM/PM marker keeps the format's case, a/p writes one letter, quoted text is copied, and
  // ddddd and t stand for a whole date and a short time.
  for (const auto& c : cases) EXPECT_EQ(FormatDateTimeText(c.format, moment), c.text) << c.format;
}

TEST(FormatTexts, FieldTextsRoundTripThroughTheirFormats) {
  char buffer[64];
  const std::int32_t day = DayNumberOfDate(1850, 3, 4);
  // The date is stored as a 4-byte day number. Formatting replaces it with text in the same
  // buffer, and parsing turns the text back into the number.
  std::memcpy(buffer, &day, 4);
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm:ss"));
  EXPECT_STREQ(buffer, "04/03/1850");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm:ss"));
  std::int32_t back = 0;
  std::memcpy(&back, buffer, 4);
  EXPECT_EQ(back, day);

  // 13:04:05 in milliseconds since midnight.
  const std::int32_t msecs = 13 * 3600000 + 4 * 60000 + 5000;
  std::memcpy(buffer, &msecs, 4);
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, sizeof buffer, fldTime, "dd/mm/yyyy", "hh:mm:ss"));
  EXPECT_STREQ(buffer, "13:04:05");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, sizeof buffer, fldTime, "dd/mm/yyyy", "hh:mm:ss"));
  std::memcpy(&back, buffer, 4);
  EXPECT_EQ(back, msecs);

  // A timestamp is the day number times MSecsPerDay plus the milliseconds of the day, held as a
  // double. Its text is the date format, a blank and the time format.
  const double timestamp = static_cast<double>(day) * MSecsPerDay + msecs;
  std::memcpy(buffer, &timestamp, 8);
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, sizeof buffer, fldTimestamp, "dd/mm/yyyy", "hh:mm:ss"));
  EXPECT_STREQ(buffer, "04/03/1850 13:04:05");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, sizeof buffer, fldTimestamp, "dd/mm/yyyy", "hh:mm:ss"));
  double timestampBack = 0;
  std::memcpy(&timestampBack, buffer, 8);
  EXPECT_EQ(timestampBack, timestamp);
}

// A format made of the format letters, with what its text keeps of a value.
struct TFormatCase {
  std::string Format;
  bool Seconds = true;      // seconds, or the time ends with the minutes
  bool MSecs = true;        // milliseconds
  bool FullYear = true;     // four-digit years, or two in the 100-year window
  bool ReadsBack = true;    // false: no number can be told from the next one
  bool WritesTime = false;  // a date format that writes the time as well
};

// Dates in every order of day, month and year, each letter in each of its
// widths and names, with the separators a file may use and none, behind a
// day name or not, and the formats standing for whole dates.
std::vector<TFormatCase> DateFormats() {
  struct TPiece {
    const char* Letters;
    bool Number;
    bool Padded;
  };
  // Padded pieces always write a fixed width or a name; only m and d can be one digit or two.
  const TPiece years[] = {{"yy", true, true}, {"yyyy", true, true}};
  const TPiece months[] = {{"m", true, false}, {"mm", true, true}, {"mmm", false, true}, {"mmmm", false, true}};
  const TPiece days[] = {{"d", true, false}, {"dd", true, true}};
  std::vector<TFormatCase> formats;
  // 3 orders, 2 years, 4 months, 2 days, 7 separators and 3 day-name prefixes give 1008 formats,
  // before the whole-date formats added after the loops.
  for (const std::string order : {"ymd", "dmy", "mdy"}) {
    for (const TPiece& year : years) {
      for (const TPiece& month : months) {
        for (const TPiece& day : days) {
          for (const std::string separator : {"/", "-", ".", " ", ",", ", ", ""}) {
            for (const std::string weekday : {"", "ddd ", "dddd, "}) {
              std::vector<TPiece> pieces;
              // Each letter of the order picks its piece: y the year, m the month and d the day.
              for (const char letter : order) pieces.push_back(letter == 'y' ? year : letter == 'm' ? month : day);
              TFormatCase format;
              format.Format = weekday;
              for (std::size_t i = 0; i < pieces.size(); ++i) {
                format.Format += (i > 0 ? separator : "") + pieces[i].Letters;
                // Without a separator, a number of one or two digits followed by another number
                // cannot be split back. In dmyyyy, a text starting 111 could be day 1 of month 11
                // or day 11 of month 1.
                if (separator.empty() && i + 1 < pieces.size() && pieces[i].Number && !pieces[i].Padded &&
                    pieces[i + 1].Number) {
                  format.ReadsBack = false;
                }
              }
              // Only yyyy keeps the full year; yy reads back within the 100-year window.
              format.FullYear = year.Letters == std::string("yyyy");
              formats.push_back(format);
            }
          }
        }
      }
    }
  }
  // Whole formats keep the defaults: full year and read back. Literals in either kind of quote are
  // copied when writing and skipped when reading.
  for (const char* whole : {"ddddd", "dddddd", "yyyy'年'm'月'd'日'", "\"day\" d \"of\" mmmm yyyy"}) {
    formats.push_back({whole});
  }
  // c writes the time as well as the date, so the timestamp check below expects its seconds to
  // survive.
  TFormatCase withTime{"c"};
  withTime.WritesTime = true;
  formats.push_back(withTime);
  return formats;
}

// Times of hours on either clock, minutes as n or as m after the hour, with
// or without seconds and milliseconds, each in both widths, separated by the
// characters a file may use or by nothing, and the formats standing for
// whole times.
std::vector<TFormatCase> TimeFormats() {
  std::vector<TFormatCase> formats;
  for (const std::string hour : {"h", "hh"}) {
    for (const std::string minute : {"n", "nn", "m", "mm"}) {
      for (const std::string second : {"", "s", "ss"}) {
        for (const std::string msec : {"", "z", "zzz"}) {
          // Milliseconds only come after seconds.
          if (second.empty() && !msec.empty()) continue;
          for (const std::string separator : {":", ".", "-", " ", ",", ""}) {
            for (const std::string msecSeparator : {".", ",", ""}) {
              // A separator before the milliseconds only appears when there are milliseconds.
              if (msec.empty() && !msecSeparator.empty()) continue;
              // Milliseconds run straight on from the seconds only in formats with no separators
              // at all.
              if (!msec.empty() && msecSeparator.empty() && separator != "") continue;
              for (const std::string clock : {"", " am/pm", " AM/PM", " a/p", " A/P", " ampm", "ampm"}) {
                TFormatCase format;
                format.Format = hour + separator + minute;
                if (!second.empty()) format.Format += separator + second;
                if (!msec.empty()) format.Format += msecSeparator + msec;
                format.Format += clock;
                format.Seconds = !second.empty();
                format.MSecs = !msec.empty();
                // A separator always splits the numbers. Without one, the hour must be hh because
                // the minute follows, the minute needs two digits unless it is the last number,
                // and a one-digit s needs a separator before milliseconds. For example, hhnnss
                // reads back but hhnss does not.
                format.ReadsBack =
                    !separator.empty() || (hour.size() == 2 && (minute.size() == 2 || second.empty()) &&
                                           (second.size() != 1 || msec.empty() || !msecSeparator.empty()));
                formats.push_back(format);
              }
            }
          }
        }
      }
    }
  }
  // Seconds and MSecs give what each whole format keeps: t ends at the minutes, tt and c keep
  // seconds without milliseconds, and the last keeps every part.
  const TFormatCase whole[] = {
      {"t", false, false},
      {"tt", true, false},
      {"c", true, false},
      {"ampm hh:nn", false, false},
      {"hh'h'nn'm'ss's'", true, false},
      {"hh\"h\"mm", false, false},
      {"hh:mm:ss.zzz ampm"},
  };
  formats.insert(formats.end(), std::begin(whole), std::end(whole));
  return formats;
}

struct TDateParts {
  int Year, Month, Day;
};
struct TTimeParts {
  int Hour, Minute, Second, MSec;
};

// Midnight, noon, the last millisecond of a day, single-digit fields, the
// first and last valid days, year ends and leap days.
const TDateParts kDates[] = {{1, 1, 1},     {7, 8, 9},      {1899, 12, 30}, {1900, 2, 28},
                             {1900, 3, 1},  {1999, 12, 31}, {2000, 1, 1},   {2000, 2, 29},
                             {2024, 2, 29}, {2026, 1, 9},   {2049, 12, 31}, {9999, 12, 31}};
const TTimeParts kTimes[] = {{0, 0, 0, 0},      {0, 0, 0, 1},  {0, 30, 5, 7},    {1, 2, 3, 4},     {9, 5, 7, 50},
                             {11, 59, 59, 999}, {12, 0, 0, 0}, {12, 30, 0, 500}, {13, 45, 7, 250}, {23, 59, 59, 999}};

// Reads the current year from the clock, so the window below moves with the date the tests run on.
int ThisYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(CurrentDateTime(), year, month, day);
  return year;
}

// The year a two-digit year reads back as.
int InWindow(int year) {
  const int window = ThisYear() - 50;
  int result = year % 100 + window / 100 * 100;
  if (result < window) result += 100;
  return result;
}

// The day number a format's text reads back as: the same date, with the year moved into the window
// for two-digit formats.
std::int32_t DayOf(const TDateParts& date, const TFormatCase& format) {
  return DayNumberOfDate(format.FullYear ? date.Year : InWindow(date.Year), date.Month, date.Day);
}

// Cuts the time to what the format writes. For 13:45:07.250, a format without seconds keeps
// 49500000 ms, and one with seconds but no milliseconds keeps 49507000.
std::int32_t MSecsOf(const TTimeParts& time, const TFormatCase& format) {
  return time.Hour * 3600000 + time.Minute * 60000 + (format.Seconds ? time.Second * 1000 : 0) +
         (format.Seconds && format.MSecs ? time.MSec : 0);
}

// Writes the stored value with the formats and reads the text back: an
// empty text when it reads back as `expected`, else what went wrong.
template <class T>
std::string RoundTrip(std::uint8_t type, T value, T expected, const std::string& dateFormat,
                      const std::string& timeFormat) {
  // The zeroed buffer holds the stored value, then its text, then the value read back, all in
  // place.
  char buffer[256] = {};
  std::memcpy(buffer, &value, sizeof value);
  if (!FormatDateTimeFieldText(buffer, sizeof buffer, type, dateFormat, timeFormat)) return "not written";
  const std::string text = buffer;
  // The text is kept before parsing overwrites the buffer, so a failure can show what was written.
  if (!ParseDateTimeFieldText(buffer, sizeof buffer, type, dateFormat, timeFormat)) return "'" + text + "' not read";
  T back{};
  std::memcpy(&back, buffer, sizeof back);
  if (back == expected) return "";
  return "'" + text + "' read as " + std::to_string(back) + ", not " + std::to_string(expected);
}

TEST(FormatTexts, EveryFormatReadsBackWhatItWrote) {
  const std::vector<TFormatCase> dates = DateFormats();
  const std::vector<TFormatCase> times = TimeFormats();
  std::vector<std::string> faults;
  const auto check = [&](const std::string& what, const std::string& fault) {
    // Faults are collected and capped at 40 so one broken rule does not flood the output. All of
    // them are reported in one expectation at the end.
    if (!fault.empty() && faults.size() < 40) faults.push_back(what + ": " + fault);
  };
  for (const TFormatCase& date : dates) {
    if (!date.ReadsBack) continue;
    for (const TDateParts& value : kDates) {
      if (!date.FullYear && value.Year < 1000) continue;  // a two-digit year of year 7 is 2007
      const std::int32_t day = DayNumberOfDate(value.Year, value.Month, value.Day);
      // The time format is passed along, but a date field does not use it.
      check("date " + date.Format, RoundTrip(fldDate, day, DayOf(value, date), date.Format, "hh:nn"));
    }
  }
  for (const TFormatCase& time : times) {
    if (!time.ReadsBack) continue;
    for (const TTimeParts& value : kTimes) {
      // full keeps every part, so the stored time is complete while the expected time is cut by
      // the format under test.
      const TFormatCase full;
      check("time " + time.Format,
            RoundTrip(fldTime, MSecsOf(value, full), MSecsOf(value, time), "yyyy-mm-dd", time.Format));
    }
  }
  // Timestamps: every date format beside some time format and every time
  // format beside some date format.
  for (std::size_t i = 0; i < std::max(dates.size(), times.size()); ++i) {
    // Indexing both lists modulo their sizes walks the longer list in full and cycles the shorter
    // one, so every format is paired with at least one of the other kind.
    const TFormatCase& date = dates[i % dates.size()];
    const TFormatCase& time = times[i % times.size()];
    if (!date.ReadsBack || !time.ReadsBack) continue;
    for (std::size_t k = 0; k < std::size(kDates); ++k) {
      const TDateParts& day = kDates[k];
      // The time shifts with both k and i, so each date format meets several different times.
      const TTimeParts& moment = kTimes[(k + i) % std::size(kTimes)];
      if (!date.FullYear && day.Year < 1000) continue;
      const TFormatCase full;
      TFormatCase shown = time;
      // A date format that writes the time itself keeps the seconds, so the expected time keeps
      // them too.
      if (date.WritesTime) shown.Seconds = true;
      const auto stamp = [](std::int32_t dayNumber, std::int32_t msecs) {
        return static_cast<double>(dayNumber) * MSecsPerDay + msecs;
      };
      check("timestamp " + date.Format + " " + time.Format,
            RoundTrip(fldTimestamp, stamp(DayNumberOfDate(day.Year, day.Month, day.Day), MSecsOf(moment, full)),
                      stamp(DayOf(day, date), MSecsOf(moment, shown)), date.Format, time.Format));
    }
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// A format whose text cannot be read back is named before anything is
// written with it: a date without its day, month or year, a time without
// any part of a time, or a number without leading zeros that runs into
// the next one.
TEST(FormatTexts, AFormatThatCannotBeReadBackIsNamed) {
  // For date and timestamp fields, a date format is named as faulty exactly when the grid marks it
  // unreadable.
  for (const TFormatCase& date : DateFormats()) {
    for (const std::uint8_t type : {fldDate, fldTimestamp}) {
      EXPECT_EQ(DateTimeFormatFault(type, date.Format, "hh:nn").empty(), date.ReadsBack) << date.Format;
    }
    EXPECT_EQ(DateTimeFormatFault(fldTime, date.Format, "hh:nn"), "") << "a time does not use the date format";
  }
  for (const TFormatCase& time : TimeFormats()) {
    for (const std::uint8_t type : {fldTime, fldTimestamp}) {
      EXPECT_EQ(DateTimeFormatFault(type, "yyyy-mm-dd", time.Format).empty(), time.ReadsBack) << time.Format;
    }
  }
  const struct {
    std::uint8_t Type;
    const char* Date;
    const char* Time;
    const char* Fault;
  } cases[] = {
      {fldDate, "mm/dd", "", "The date format 'mm/dd' cannot be read back: it needs a day, a month and a year"},
      {fldDate, "mmmm yyyy", "", "The date format 'mmmm yyyy' cannot be read back: it needs a day, a month and a year"},
      {fldDate, "", "", "The date format '' cannot be read back: it needs a day, a month and a year"},
      {fldTimestamp, "dddd", "hh:nn",
       "The date and time format 'dddd hh:nn' cannot be read back: it needs a day, a month and a year"},
      {fldTime, "", "am/pm",
       "The time format 'am/pm' cannot be read back: it needs an hour, a minute, a second or a millisecond"},
      {fldTimestamp, "yyyy-mm-dd", "",
       "The date and time format 'yyyy-mm-dd ' cannot be read back: it needs an hour, a minute, a second or a "
       "millisecond"},
      {fldTime, "", "hns",
       "The time format 'hns' cannot be read back: a number without leading zeros runs into the next one"},
      {fldDate, "d'1'mm'1'yyyy", "",
       "The date format 'd'1'mm'1'yyyy' cannot be read back: a number without leading zeros runs into the next one"},
      {fldTimestamp, "d", "hh:nn",
       "The date and time format 'd hh:nn' cannot be read back: it needs a day, a month and a year"},
      {fldDate, "dd'1'mm'1'yyyy", "", ""},
      {fldInteger, "", "", ""},
  };
  // A timestamp's message joins the date format, a blank and the time format, so an empty time
  // format shows as a trailing blank. Quoted digits count as numbers, so d before '1' runs on
  // while dd does not. Fields of other types have no format fault.
  for (const auto& c : cases) EXPECT_EQ(DateTimeFormatFault(c.Type, c.Date, c.Time), c.Fault);
}

TEST(FormatTexts, FieldTextsThatFailStoreTheZeroPointAndNeverOverrun) {
  char buffer[32] = "not a date";
  // A text that is no date stores DateDelta, the day number of the zero point, rather than zero.
  EXPECT_FALSE(ParseDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm"));
  std::int32_t day = 0;
  std::memcpy(&day, buffer, 4);
  EXPECT_EQ(day, DateDelta);

  const std::int32_t bad = -5;
  std::memcpy(buffer, &bad, 4);
  // A negative day number cannot be written, and the buffer is left holding empty text.
  EXPECT_FALSE(FormatDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm"));
  EXPECT_STREQ(buffer, "");

  char small[8];
  day = DayNumberOfDate(2007, 1, 2);
  std::memcpy(small, &day, 4);
  // The long format's text does not fit the 8-byte buffer, so only the empty text is written.
  EXPECT_FALSE(FormatDateTimeFieldText(small, sizeof small, fldDate, "dddd, mmmm dd, yyyy", ""));
  EXPECT_STREQ(small, "");

  char tight[5] = "1:2";
  // The 5-byte buffer cannot hold an 8-byte timestamp, so the parse fails and the text is left as
  // it was.
  EXPECT_FALSE(ParseDateTimeFieldText(tight, sizeof tight, fldTimestamp, "dd/mm/yyyy", "hh:mm"));
  EXPECT_STREQ(tight, "1:2");
}

TEST(FormatTexts, NumberFieldTextsUseTheGivenSeparator) {
  char buffer[64];
  const double value = -1234.5;
  std::memcpy(buffer, &value, 8);
  // The separator given stands in for the decimal point both when writing and when reading.
  ASSERT_TRUE(FormatNumberFieldText(buffer, sizeof buffer, fldFloat, ','));
  EXPECT_STREQ(buffer, "-1234,5");
  ASSERT_TRUE(ParseNumberFieldText(buffer, sizeof buffer, fldFloat, 0, ','));
  double back = 0;
  std::memcpy(&back, buffer, 8);
  EXPECT_EQ(back, value);

  std::strcpy(buffer, "12,345");
  ASSERT_TRUE(ParseNumberFieldText(buffer, sizeof buffer, fldBcd, 2, ','));
  TBcd bcd;
  std::memcpy(&bcd, buffer, sizeof bcd);
  EXPECT_EQ(BcdToCurrency(bcd), 123500);  // 2 decimals, half away from zero
  ASSERT_TRUE(FormatNumberFieldText(buffer, sizeof buffer, fldBcd, ','));
  // Written back with the same separator, the BCD shows the two decimals it kept.
  EXPECT_STREQ(buffer, "12,35");

  std::strcpy(buffer, "12.5.1");
  // With the point as separator, a second point makes the text no number, and the value stored is
  // 0.
  EXPECT_FALSE(ParseNumberFieldText(buffer, sizeof buffer, fldFloat, 0, '.'));
  std::memcpy(&back, buffer, 8);
  EXPECT_EQ(back, 0.0);
}

}  // namespace
}  // namespace pictova::db
