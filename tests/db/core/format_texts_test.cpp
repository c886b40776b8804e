#include "db/core/format_texts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "db/core/bcd.h"
#include "db/core/convert_error.h"

namespace pictova::db {
namespace {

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
  EXPECT_EQ(ParseDateByFormat("05/11/07", "dd/mm/yy", 2026), Date(2007, 11, 5));
  EXPECT_EQ(ParseDateByFormat("05/11/80", "dd/mm/yy", 2026), Date(1980, 11, 5));
  EXPECT_EQ(ParseDateByFormat("05/11/75", "dd/mm/yy", 2026), Date(2075, 11, 5));
  EXPECT_EQ(ParseDateByFormat("2007-11-05", "yyyy-mm-dd", 2026), Date(2007, 11, 5));
  EXPECT_EQ(ParseDateByFormat("11.5.2007", "m.d.yyyy", 2026), Date(2007, 11, 5));
  EXPECT_EQ(MessageOf([] { ParseDateByFormat("20071105", "yyyymmdd", 2026); }), "'20071105' is not a valid date");
  EXPECT_EQ(MessageOf([] { ParseDateByFormat("31/02/2007", "dd/mm/yyyy", 2026); }),
            "'31/02/2007' is not a valid date");
}

TEST(FormatTexts, ReadsTimesByFormat) {
  EXPECT_EQ(ParseTimeByFormat("01:02:03 PM", "hh:mm:ss AM/PM"), Time(13, 2, 3, 0));
  EXPECT_EQ(ParseTimeByFormat("12:02:03 am", "hh:mm:ss AM/PM"), Time(0, 2, 3, 0));
  EXPECT_EQ(ParseTimeByFormat("01:02:03.4", "hh:mm:ss.zzz"), Time(1, 2, 3, 4));
  EXPECT_EQ(ParseTimeByFormat("10:30", "hh:mm"), Time(10, 30, 0, 0));
  EXPECT_EQ(MessageOf([] { ParseTimeByFormat("10:30", "hh:mm:ss"); }), "'10:30' is not a valid time");
}

TEST(FormatTexts, ReadsDateTimesByFormat) {
  EXPECT_EQ(ParseDateTimeByFormat("05/11/2007 01:02:03 PM", "dd/mm/yyyy", "hh:mm:ss AM/PM"),
            ComposeDateTime(Date(2007, 11, 5), Time(13, 2, 3, 0)));
  EXPECT_EQ(MessageOf([] { ParseDateTimeByFormat("05/11/2007", "dd/mm/yyyy", "hh:mm"); }),
            "'05/11/2007' is not a valid date and time");
  EXPECT_EQ(MessageOf([] { ParseDateTimeByFormat("05/11/2007 10:30", "", "hh:mm"); }),
            "'05/11/2007 10:30' is not a valid date and time");
}

TEST(FormatTexts, FormatsWithThePlatformLetters) {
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
  for (const auto& c : cases) EXPECT_EQ(FormatDateTimeText(c.format, moment), c.text) << c.format;
}

TEST(FormatTexts, FieldTextsRoundTripThroughTheirFormats) {
  char buffer[64];
  const std::int32_t day = DayNumberOfDate(1850, 3, 4);
  std::memcpy(buffer, &day, 4);
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm:ss"));
  EXPECT_STREQ(buffer, "04/03/1850");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm:ss"));
  std::int32_t back = 0;
  std::memcpy(&back, buffer, 4);
  EXPECT_EQ(back, day);

  const std::int32_t msecs = 13 * 3600000 + 4 * 60000 + 5000;
  std::memcpy(buffer, &msecs, 4);
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, sizeof buffer, fldTime, "dd/mm/yyyy", "hh:mm:ss"));
  EXPECT_STREQ(buffer, "13:04:05");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, sizeof buffer, fldTime, "dd/mm/yyyy", "hh:mm:ss"));
  std::memcpy(&back, buffer, 4);
  EXPECT_EQ(back, msecs);

  const double timestamp = static_cast<double>(day) * MSecsPerDay + msecs;
  std::memcpy(buffer, &timestamp, 8);
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, sizeof buffer, fldTimestamp, "dd/mm/yyyy", "hh:mm:ss"));
  EXPECT_STREQ(buffer, "04/03/1850 13:04:05");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, sizeof buffer, fldTimestamp, "dd/mm/yyyy", "hh:mm:ss"));
  double timestampBack = 0;
  std::memcpy(&timestampBack, buffer, 8);
  EXPECT_EQ(timestampBack, timestamp);
}

TEST(FormatTexts, FieldTextsThatFailStoreTheZeroPointAndNeverOverrun) {
  char buffer[32] = "not a date";
  EXPECT_FALSE(ParseDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm"));
  std::int32_t day = 0;
  std::memcpy(&day, buffer, 4);
  EXPECT_EQ(day, DateDelta);

  const std::int32_t bad = -5;
  std::memcpy(buffer, &bad, 4);
  EXPECT_FALSE(FormatDateTimeFieldText(buffer, sizeof buffer, fldDate, "dd/mm/yyyy", "hh:mm"));
  EXPECT_STREQ(buffer, "");

  char small[8];
  day = DayNumberOfDate(2007, 1, 2);
  std::memcpy(small, &day, 4);
  EXPECT_FALSE(FormatDateTimeFieldText(small, sizeof small, fldDate, "dddd, mmmm dd, yyyy", ""));
  EXPECT_STREQ(small, "");

  char tight[5] = "1:2";
  EXPECT_FALSE(ParseDateTimeFieldText(tight, sizeof tight, fldTimestamp, "dd/mm/yyyy", "hh:mm"));
  EXPECT_STREQ(tight, "1:2");
}

TEST(FormatTexts, NumberFieldTextsUseTheGivenSeparator) {
  char buffer[64];
  const double value = -1234.5;
  std::memcpy(buffer, &value, 8);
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
  EXPECT_STREQ(buffer, "12,35");

  std::strcpy(buffer, "12.5.1");
  EXPECT_FALSE(ParseNumberFieldText(buffer, sizeof buffer, fldFloat, 0, '.'));
  std::memcpy(&back, buffer, 8);
  EXPECT_EQ(back, 0.0);
}

}  // namespace
}  // namespace pictova::db
