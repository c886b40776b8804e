/*
 * Exercises the imaging utility routines through GoogleTest: progress percentages, rounding and
 * clamping helpers, trailing path delimiters, numbered temporary files and locale-free date and
 * time text. Each test calls a routine directly with literal inputs and checks the returned value,
 * the thrown exception or the file left on disk. The temp-file test points TMPDIR at a scratch
 * directory and restores the old value at its end, so later tests see the environment they started
 * with.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "imaging/progress.h"
#include "imaging/utils.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// The arguments are sender, position, range start, range end, last reported percent and event. The
// result is the percent to pass back as `last` on the next call.
TEST(ProgressTest, PercentagesClampAndFireOnlyOnChange) {
  std::vector<int> fired;
  TZuzezeriProgressEvent event = [&](const void*, std::uint8_t p) { fired.push_back(p); };
  // A range whose start equals its end yields 0.
  EXPECT_EQ(ReportProgressPercent(nullptr, 5, 0, 0, kNoPercentReported, event), 0);
  // Positions outside the range are clamped: 150 of 0..100 gives 100, and -5 gives 0.
  EXPECT_EQ(ReportProgressPercent(nullptr, 150, 0, 100, kNoPercentReported, event), 100);
  EXPECT_EQ(ReportProgressPercent(nullptr, -5, 0, 100, kNoPercentReported, event), 0);
  // 1 of 0..3 is 33.3 percent, and the expected 33 shows that the fraction is dropped.
  EXPECT_EQ(ReportProgressPercent(nullptr, 1, 0, 3, kNoPercentReported, event), 33);
  fired.clear();
  std::uint8_t last = kNoPercentReported;
  // Each result is fed back as `last`, so the repeated 10 does not fire again; only 10 and 11
  // reach the event.
  last = ReportProgressPercent(nullptr, 10, 0, 100, last, event);
  last = ReportProgressPercent(nullptr, 10, 0, 100, last, event);
  last = ReportProgressPercent(nullptr, 11, 0, 100, last, event);
  EXPECT_EQ(fired, (std::vector<int>{10, 11}));
  // With a null event the expected result is 0, not the 50 that the position would give.
  EXPECT_EQ(ReportProgressPercent(nullptr, 50, 0, 100, kNoPercentReported, nullptr), 0);
}

// Ceiling and floor differ on negatives: -2.1 goes up to -2 and down to -3, and SafeTrunc moves
// toward zero, so -7.9 becomes -7.
TEST(NumericTest, CeilFloorAndTrunc) {
  EXPECT_EQ(CeilFloat(2.0L), 2);
  EXPECT_EQ(CeilFloat(2.1L), 3);
  EXPECT_EQ(CeilFloat(-2.1L), -2);
  EXPECT_EQ(FloorFloat(-2.1L), -3);
  EXPECT_EQ(FloorFloat(2.9L), 2);
  EXPECT_EQ(FloorFloat(-2.0L), -2);
  EXPECT_EQ(SafeTrunc(-7.9L), -7);
  // The inner try checks the exact message text and rethrows, so EXPECT_THROW still sees the
  // runtime_error. A huge value and a NaN are both rejected.
  EXPECT_THROW(
      {
        try {
          SafeTrunc(1e30L);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "EnMisc unit: Error in SafeTrunc.");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(SafeTrunc(std::numeric_limits<long double>::quiet_NaN()), std::runtime_error);
}

TEST(NumericTest, RoundToDecimalsAndHalfEven) {
  // 90.0049 rounds at the fourth decimal up to 90.005. In 89.99951, 89.9995 carries through every
  // digit to 90.000.
  EXPECT_DOUBLE_EQ(RoundToDecimals(90.0049, 3), 90.005);
  EXPECT_DOUBLE_EQ(RoundToDecimals(89.99951, 3), 90.0);
  EXPECT_DOUBLE_EQ(RoundToDecimals(-0.12345, 2), -0.12);
  // Exact halves go to the even neighbour: 52.5 goes down to 52, 53.5 up to 54 and -2.5 to -2.
  // 2.4999 is below the half, so it becomes 2.
  EXPECT_EQ(RoundHalfEven(52.5), 52);
  EXPECT_EQ(RoundHalfEven(53.5), 54);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.4999), 2);
}

TEST(NumericTest, SmallRoutines) {
  EXPECT_EQ(IntMin(3, -2), -2);
  EXPECT_EQ(IntMax(3, -2), 3);
  EXPECT_EQ(ClampInt(300, 0, 255), 255);
  EXPECT_EQ(ClampInt(-3, 0, 255), 0);
  EXPECT_EQ(ClampFloat(7.5L, 0.1L, 7.0L), 7.0L);
  EXPECT_EQ(MinFloat(1.0L, 2.0L), 1.0L);
  int a = 1, b = 2;
  SwapInts(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // True only when every bit of the second value is set in the first: 0xF3 & 0x33 is 0x33, while
  // 0xF3 & 0x0C is 0.
  EXPECT_TRUE(AllBitsSet(0xF3, 0x33));
  EXPECT_FALSE(AllBitsSet(0xF3, 0x0C));
  EXPECT_NEAR(PowerFloat(2.0, 10.0), 1024.0, 1e-9);
  // Edges count inclusively: 10 to 19 gives a width of 10, and 5 to 5 a height of 1.
  EXPECT_EQ(RectWidth(TRect{10, 0, 19, 0}), 10);
  EXPECT_EQ(RectHeight(TRect{0, 5, 0, 5}), 1);
}

TEST(PathTest, AddTrailingSlash) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"", "/"},
      {"/tmp", "/tmp/"},
      {"/tmp/", "/tmp/"},
      {"C:", "C:"},                  // a drive stays as it is
      {"C:\\Temp", "C:\\Temp\\"},    // backslashes only: one more of them
      {"C:\\Temp\\", "C:\\Temp\\"},
      {"a\\b/c", "a\\b/c/"},          // mixed: the program's own delimiter
  };
  // Streaming the input path names the failing case in the output.
  for (const Case& c : cases) EXPECT_EQ(AddTrailingBackslash(c.path), c.expected) << c.path;
}

TEST(PathTest, CreateTempFileClaimsNumberedNames) {
  pictova::test::ScratchDir dir;
  // TMPDIR is saved, then pointed at a scratch directory so the numbered names can be predicted.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string first = CreateTempFile("pv", "jpg");
  // A leading dot on the extension gives the same result. pv0.jpg is already taken, so the next
  // free number is 1.
  const std::string second = CreateTempFile("pv", ".jpg");
  // With no extension, pv0 is still free, which shows that numbers are chosen by whether the full
  // name exists.
  const std::string bare = CreateTempFile("pv", "");
  EXPECT_EQ(first, (dir.path() / "pv0.jpg").string());
  EXPECT_EQ(second, (dir.path() / "pv1.jpg").string());
  EXPECT_EQ(bare, (dir.path() / "pv0").string());
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  // The file is really created, with read and write for its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  // A TMPDIR that does not exist makes the call throw instead of returning a name.
  EXPECT_THROW(CreateTempFile("pv", "jpg"), std::runtime_error);
  // Puts TMPDIR back, or unsets it if it was unset before.
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// Day and month names come out in English, and numbers take or drop leading zeros by token length.
TEST(DateTextTest, PatternsAreLocaleFree) {
  using namespace std::chrono;
  const sys_days date = year{2004} / March / 7;
  EXPECT_EQ(DateToStrWithFormat("yyyy/mm/dd", date), "2004/03/07");
  EXPECT_EQ(DateToStrWithFormat("d/m/yy", date), "7/3/04");
  EXPECT_EQ(DateToStrWithFormat("dddd, mmmm d", date), "Sunday, March 7");
  // Text in single quotes is copied as it stands and is not read as tokens.
  EXPECT_EQ(DateToStrWithFormat("ddd mmm 'the' d", date), "Sun Mar the 7");
  const milliseconds t = hours{15} + minutes{4} + seconds{9} + milliseconds{25};
  EXPECT_EQ(TimeToStrWithFormat("hh:nn:ss", t), "15:04:09");
  // mm right after an hour token means minutes, and am/pm switches to a 12-hour clock in lower
  // case: 15 becomes 3 pm.
  EXPECT_EQ(TimeToStrWithFormat("h:mm am/pm", t), "3:04 pm");
  EXPECT_EQ(TimeToStrWithFormat("hh:nn:ss.zzz", t), "15:04:09.025");
  // Hour 0 reads 12 on a 12-hour clock, and AMPM writes the marker in capitals.
  EXPECT_EQ(TimeToStrWithFormat("h AMPM", hours{0}), "12 AM");
}

}  // namespace
}  // namespace pictova::imaging
