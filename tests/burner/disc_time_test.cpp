#include "burner/disc_time.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/test_support.h"

namespace pictova::burner {
namespace {

// Runs the test body in a named time zone and restores the old one after.
class TimeZoneTest : public ::testing::Test {
 protected:
  void Use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(UtcFromUnix, CalendarWalk) {
  struct Case {
    std::int64_t seconds;
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},            // leap day of a year divisible by 400
      {1704067199, 2023, 12, 31, 23, 59, 59},
      {1735603200 + 86399, 2024, 12, 31, 23, 59, 59},  // 31 December of a leap year
      {4107542400, 2100, 3, 1, 0, 0, 0},            // 2100 is not a leap year
      {-1, 1969, 12, 31, 23, 59, 59},
  };
  for (const Case& c : cases) {
    const TCivilTime t = UtcFromUnix(c.seconds);
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.second, c.second) << c.seconds;
  }
}

TEST_F(TimeZoneTest, EachDateKeepsTheOffsetInForceThen) {
  Use("Europe/Berlin");
  // 15 January 2024 12:00 UTC: winter time, +1 h = 4 quarters.
  const TDiscTime winter = DiscTimeFromUnix(1705320000);
  EXPECT_EQ(winter.hour, 13);
  EXPECT_EQ(winter.gmt_offset, 4);
  // 15 July 2024 12:00 UTC: summer time, +2 h = 8 quarters.
  const TDiscTime summer = DiscTimeFromUnix(1721044800);
  EXPECT_EQ(summer.hour, 14);
  EXPECT_EQ(summer.gmt_offset, 8);

  Use("America/St_Johns");  // -3:30 in winter: a zone off the whole hour
  const TDiscTime newfoundland = DiscTimeFromUnix(1705320000);
  EXPECT_EQ(newfoundland.gmt_offset, -14);
  EXPECT_EQ(newfoundland.hour, 8);
  EXPECT_EQ(newfoundland.minute, 30);
}

TEST(RecordDate, Bytes) {
  std::uint8_t p[7];
  TDiscTime t;
  t.year = 2024;
  t.month = 7;
  t.day = 15;
  t.hour = 14;
  t.minute = 5;
  t.second = 9;
  t.gmt_offset = -14;
  PutRecordDate(p, t);
  const std::uint8_t want[7] = {124, 7, 15, 14, 5, 9, 0xF2};
  EXPECT_EQ(0, std::memcmp(p, want, 7));
  PutRecordDate(p, TDiscTime{});
  for (std::uint8_t b : p) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace pictova::burner
