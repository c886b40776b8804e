/*
 * Checks the conversions between the engine's date, time, boolean and number values and their SQL
 * text forms, in both directions. The helpers build expected values through TryEncodeTime and
 * TryEncodeDate, so each expectation is compared as a TDateTime rather than as text. MessageOf
 * turns a thrown EConvertError into its message, so the exact wording of a rejection can be
 * checked. The round-trip test ties the formatters to the readers: whatever FormatSqlTime writes
 * in either clock mode must read back to the same value. The last test checks that
 * ConvertSqlDateTimeText overwrites a text buffer with the binary value only when the text suits
 * the field type and the buffer has room.
 */
#include "db/core/sql_texts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "db/core/convert_error.h"

namespace pictova::db {
namespace {

// EXPECT_TRUE records a failure without stopping the test, so a part out of range is reported here
// and is not hidden in a later mismatch.
TDateTime Time(int hour, int minute, int second, int msec) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, value));
  return value;
}

TDateTime Date(int year, int month, int day) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return value;
}

// Returns the message of the EConvertError the parse throws, or "(no error)" when it accepts the
// text, so a test compares one string in either case; any other exception type passes through.
std::string MessageOf(void (*parse)(std::string_view), std::string_view text) {
  try {
    parse(text);
  } catch (const EConvertError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(SqlTexts, FormatsTimes) {
  // In 12-hour mode hour 0 is written as 12 AM and hour 12 as 12 PM. Seconds appear only when they
  // are nonzero or milliseconds follow, and milliseconds take only the digits they need, so 50 ms
  // is ".50".
  const struct {
    int mode;
    TDateTime time;
    const char* text;
  } cases[] = {
      {tmf24Hour, Time(9, 5, 0, 0), "09:05"},
      {tmf24Hour, Time(9, 5, 7, 0), "09:05:07"},
      {tmf24Hour, Time(9, 5, 7, 50), "09:05:07.50"},
      // Milliseconds are kept also when the seconds are 0.
      {tmf24Hour, Time(9, 5, 0, 250), "09:05:00.250"},
      {tmf24Hour, Time(23, 59, 59, 999), "23:59:59.999"},
      {tmf12Hour, Time(0, 30, 0, 0), "12:30 AM"},
      {tmf12Hour, Time(12, 30, 0, 0), "12:30 PM"},
      {tmf12Hour, Time(13, 1, 2, 0), "01:01:02 PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSqlTime(c.mode, c.time), c.text);
}

TEST(SqlTexts, FormatsDatesAndDateTimes) {
  EXPECT_EQ(FormatSqlDate(Date(2007, 1, 2)), "2007-01-02");
  EXPECT_EQ(FormatSqlDate(Date(7, 1, 2)), "0007-01-02");
  EXPECT_EQ(FormatSqlDate(Date(1850, 12, 31)), "1850-12-31");
  // A value far past any date the encoder handles is written as zeros rather than rejected.
  EXPECT_EQ(FormatSqlDate(1e12), "0000-00-00");
  EXPECT_EQ(FormatSqlDateTime(tmf24Hour, ComposeDateTime(Date(1850, 12, 31), Time(18, 0, 0, 0))),
            "1850-12-31 18:00");
}

TEST(SqlTexts, ReadsTimes) {
  EXPECT_EQ(SqlStrToTime("12:15 AM"), Time(0, 15, 0, 0));
  EXPECT_EQ(SqlStrToTime("3:07 pm"), Time(15, 7, 0, 0));
  EXPECT_EQ(SqlStrToTime("12:00 PM"), Time(12, 0, 0, 0));
  // The digits after the point count milliseconds as written, not as a decimal fraction: ".5"
  // reads as 5 ms, which matches FormatSqlTime writing 50 ms as ".50".
  EXPECT_EQ(SqlStrToTime("10:30:15.5"), Time(10, 30, 15, 5));
  EXPECT_EQ(SqlStrToTime("23:59:59.999"), Time(23, 59, 59, 999));
  // A lone hour, hour 24 and an hour above 12 with PM are all rejected, and each message quotes
  // the text it was given.
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToTime(t); }, "10"), "'10' is not a valid time");
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToTime(t); }, "24:00"), "'24:00' is not a valid time");
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToTime(t); }, "13:00 PM"), "'13:00 PM' is not a valid time");
}

TEST(SqlTexts, TimeTextsReadBackWhatTheyWrite) {
  // Millisecond counts of one, two and three digits, with and without seconds, check that the
  // short fraction and the omitted seconds read back to exactly the same value in both clock
  // modes.
  for (int msec : {0, 1, 5, 50, 250, 999}) {
    for (int second : {0, 7}) {
      const TDateTime time = Time(9, 5, second, msec);
      EXPECT_EQ(SqlStrToTime(FormatSqlTime(tmf24Hour, time)), time) << FormatSqlTime(tmf24Hour, time);
      EXPECT_EQ(SqlStrToTime(FormatSqlTime(tmf12Hour, time)), time) << FormatSqlTime(tmf12Hour, time);
    }
  }
}

TEST(SqlTexts, ReadsDates) {
  EXPECT_EQ(SqlStrToDate("2007-01-02"), Date(2007, 1, 2));
  // Years are not padded on input: "07" reads as year 7, which FormatSqlDate writes back as
  // "0007".
  EXPECT_EQ(SqlStrToDate("07-1-2"), Date(7, 1, 2));
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToDate(t); }, "2007/01/02"),
            "'2007/01/02' is not a valid date");
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToDate(t); }, "2007-02-30"),
            "'2007-02-30' is not a valid date");
}

TEST(SqlTexts, ReadsDateTimes) {
  EXPECT_EQ(SqlStrToDateTime("2007-01-02 10:30"), ComposeDateTime(Date(2007, 1, 2), Time(10, 30, 0, 0)));
  // Either half on its own is accepted and gives a pure time or a pure date.
  EXPECT_EQ(SqlStrToDateTime("10:30"), Time(10, 30, 0, 0));
  EXPECT_EQ(SqlStrToDateTime("2007-01-02"), Date(2007, 1, 2));
  EXPECT_EQ(SqlStrToDateTime("1850-06-01 06:00"), ComposeDateTime(Date(1850, 6, 1), Time(6, 0, 0, 0)));
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToDateTime(t); }, "2007-01-02x"),
            "'2007-01-02x' is not a valid date and time");
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToDateTime(t); }, "2007-01-02 25:00"),
            "'2007-01-02 25:00' is not a valid date and time");
}

TEST(SqlTexts, ReadsBooleansAndNumbers) {
  EXPECT_TRUE(SqlStrToBoolean("True"));
  EXPECT_FALSE(SqlStrToBoolean("false"));
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToBoolean(t); }, "yes"), "'yes' is not a valid boolean");
  EXPECT_EQ(SqlStrToFloat("1.5"), 1.5);
  EXPECT_EQ(SqlStrToFloat("-2.5E3"), -2500);
  EXPECT_EQ(MessageOf([](std::string_view t) { SqlStrToFloat(t); }, "1,5"),
            "'1,5' is not a valid floating point value");
  // Currency keeps four decimal places as an integer count: 12.3456 becomes 123456, and 123450 is
  // written back as 12.345, without its trailing zero.
  EXPECT_EQ(SqlStrToCurr("12.3456"), 123456);
  EXPECT_EQ(SqlCurrToStr(123450), "12.345");
  EXPECT_EQ(SqlFloatToStr(0.1), "0.1");
}

TEST(SqlTexts, ConvertsLiteralsInPlaceOrLeavesThemForAnotherTry) {
  // On success the buffer's first bytes hold the binary value: a 4-byte day number for a date, a
  // 4-byte millisecond count for a time, and an 8-byte double of milliseconds for a timestamp.
  char buffer[32];
  std::strcpy(buffer, "2007-01-02");
  ASSERT_TRUE(ConvertSqlDateTimeText(buffer, sizeof buffer, fldDate));
  std::int32_t day = 0;
  std::memcpy(&day, buffer, 4);
  EXPECT_EQ(day, DayNumberOfDate(2007, 1, 2));

  std::strcpy(buffer, "10:30");
  // A time is not a valid date. The call returns false and leaves the text untouched, so the
  // caller can try the same buffer again as another type.
  EXPECT_FALSE(ConvertSqlDateTimeText(buffer, sizeof buffer, fldDate));
  EXPECT_STREQ(buffer, "10:30");
  ASSERT_TRUE(ConvertSqlDateTimeText(buffer, sizeof buffer, fldTime));
  std::int32_t msecs = 0;
  std::memcpy(&msecs, buffer, 4);
  // 10 hours and 30 minutes come to 36,000,000 + 1,800,000 = 37,800,000 ms since midnight.
  EXPECT_EQ(msecs, 10 * 3600000 + 30 * 60000);

  std::strcpy(buffer, "2007-01-02 10:30");
  ASSERT_TRUE(ConvertSqlDateTimeText(buffer, sizeof buffer, fldTimestamp));
  double timestamp = 0;
  std::memcpy(&timestamp, buffer, 8);
  // The timestamp counts milliseconds from day zero: the day number times MSecsPerDay, plus the
  // 37,800,000 ms of 10:30.
  EXPECT_EQ(timestamp, static_cast<double>(DayNumberOfDate(2007, 1, 2)) * MSecsPerDay + 10.5 * 3600000);

  std::strcpy(buffer, "abc");
  // A string field needs no conversion, so the call reports success and keeps the text.
  EXPECT_TRUE(ConvertSqlDateTimeText(buffer, sizeof buffer, fldString));
  EXPECT_STREQ(buffer, "abc");
  char small[6] = "1:2";  // no room for an 8-byte timestamp
  // Six bytes cannot hold the 8-byte value, so the call returns false and the text stays as it
  // was.
  EXPECT_FALSE(ConvertSqlDateTimeText(small, sizeof small, fldTimestamp));
  EXPECT_STREQ(small, "1:2");
}

}  // namespace
}  // namespace pictova::db
