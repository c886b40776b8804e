/*
 * Checks the conversions between text and numbers: 32- and 64-bit integers in decimal or
 * $-prefixed hex, syntax tests that ignore width, float text and parsing, and the currency type
 * that counts ten-thousandths. Rows sit on both sides of each width's limit and of each syntax
 * rule, such as leading and trailing spaces, a lone sign or $, and exponents. Float text is cut to
 * 15 significant digits and switches to E notation for large and small magnitudes. Currency
 * parsing rounds the fifth decimal half to even, and currency text drops trailing zeros.
 */
#include "db/core/number_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace pictova::db {
namespace {

// The last rows stand on each side of the width's limit, also past a last
// digit that would fit.
TEST(NumberTexts, IntegerSyntax) {
  // ok32 says whether TryTextToInt32 succeeds; value32 is compared only when it does. Hex is read
  // as a bit pattern, so "$FFFFFFFF" fills 32 bits and gives -1, while "$100000000" needs 33 bits
  // and fails. Leading spaces are accepted, trailing ones are not.
  const struct {
    const char* text;
    bool ok32;
    std::int32_t value32;
  } cases[] = {
      {"0", true, 0},
      {"  42", true, 42},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"+7", true, 7},
      {"$FF", true, 255},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"42 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
      {"12a", false, 0},
      {"-2147483649", false, 0},
      {"2147483650", false, 0},
      {"21474836470", false, 0},
      {"0002147483647", true, 2147483647},
      {"-0002147483648", true, -2147483647 - 1},
      {"214748364", true, 214748364},
  };
  for (const auto& c : cases) {
    // The preset 12345 matches no expected value, so a success that never writes the result still
    // fails the comparison, including for the rows that expect 0.
    std::int32_t value = 12345;
    EXPECT_EQ(TryTextToInt32(c.text, value), c.ok32) << '"' << c.text << '"';
    if (c.ok32) {
      EXPECT_EQ(value, c.value32) << c.text;
    }
  }
  std::int64_t wide = 0;
  // The negative limit is one larger in magnitude than the positive one, so "-9223372036854775808"
  // parses while the same digits without the sign overflow.
  EXPECT_TRUE(TryTextToInt64("-9223372036854775808", wide));
  EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(TryTextToInt64("9223372036854775808", wide));
  EXPECT_FALSE(TryTextToInt64("-9223372036854775809", wide));
  EXPECT_FALSE(TryTextToInt64("92233720368547758070", wide));
  EXPECT_TRUE(TryTextToInt64("9223372036854775807", wide));
  EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::max());
  // Sixteen hex digits fill all 64 bits, and the pattern of all ones reads as -1, just as eight do
  // at 32 bits.
  EXPECT_TRUE(TryTextToInt64("$FFFFFFFFFFFFFFFF", wide));
  EXPECT_EQ(wide, -1);
}

// The syntax alone, whatever the value: a number too large for every width
// still has it, a text that is no number has none.
TEST(NumberTexts, SyntaxWithoutWidth) {
  // integer is the expected HasIntegerSyntax result and number the expected HasFloatSyntax result.
  // A $ hex text counts only as an integer, even at 17 digits, while "42 " with a trailing space
  // has float syntax but not integer syntax.
  const struct {
    const char* text;
    bool integer;
    bool number;
  } cases[] = {
      {"7", true, true},
      {"  -42", true, true},
      {"99999999999999999999", true, true},
      {"-99999999999999999999", true, true},
      {"$FFFFFFFFFFFFFFFFF", true, false},
      {"2.5", false, true},
      {"1e400", false, true},
      {"-1.5E-7", false, true},
      {"", false, false},
      {"-", false, false},
      {"$", false, false},
      {"abc", false, false},
      {"12x", false, false},
      {"1e", false, false},
      {"42 ", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasIntegerSyntax(c.text), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(HasFloatSyntax(c.text), c.number) << '"' << c.text << '"';
  }
}

// 1/3 keeps 15 threes. 123456789012345 still prints in full as 15 digits, while 1e15 and larger
// switch to E notation. Small values such as 1.5e-7 use E notation, but 0.00001 stays plain.
// Infinity prints as "INF".
TEST(NumberTexts, FloatTextsAreShortestAtFifteenDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e-7, "1.5E-7"},
      {0.00001, "0.00001"},
      {1e30, "1E30"},
      {-1.25e-10, "-1.25E-10"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToShortestText(c.value), c.text);
}

TEST(NumberTexts, FloatTextsReadBackToFifteenDigits) {
  // Random 64-bit patterns reach negatives, huge exponents and tiny values that chosen cases would
  // miss. NaN and infinity patterns are skipped because they have no number to read back.
  std::mt19937_64 random(15);
  for (int i = 0; i < 2000; ++i) {
    double value = 0;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    double back = 0;
    ASSERT_TRUE(TryTextToFloat(FloatToShortestText(value), back)) << FloatToShortestText(value);
    // With 15 digits kept, the value read back may differ from the original only from the 15th
    // digit on, so the tolerance is 1e-14 of the value's magnitude.
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-14) << FloatToShortestText(value);
  }
}

TEST(NumberTexts, FloatSyntax) {
  double value = 0;
  // Float parsing accepts spaces on both sides and a missing digit on either side of the point,
  // but refuses a point with no digits at all.
  EXPECT_TRUE(TryTextToFloat(" 1.5 ", value));
  EXPECT_EQ(value, 1.5);
  EXPECT_TRUE(TryTextToFloat(".5", value));
  EXPECT_TRUE(TryTextToFloat("5.", value));
  // Underflow is accepted and gives 0, while overflow at 1e400 is refused.
  EXPECT_TRUE(TryTextToFloat("1e-400", value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(TryTextToFloat("1e400", value));
  EXPECT_FALSE(TryTextToFloat(".", value));
  EXPECT_FALSE(TryTextToFloat("1,5", value));
  EXPECT_FALSE(TryTextToFloat("inf", value));
  EXPECT_FALSE(TryTextToFloat("1e", value));
}

// Values count ten-thousandths, so "12.3456" is 123456. A fifth decimal rounds half to even:
// 0.00005 is half a unit and goes to 0, 0.00015 is one and a half and goes to 2, and 0.000151 is
// past the half and also goes to 2. Exponent form is accepted, so 1.5e2 = 150 gives 1500000.
TEST(NumberTexts, CurrencyTextsAreExact) {
  const struct {
    const char* text;
    bool ok;
    TCurrency value;
  } cases[] = {
      {"0", true, 0},
      {"12.3456", true, 123456},
      {"-0.0001", true, -1},
      {"0.00005", true, 0},  // half to even
      {"0.00015", true, 2},
      {"0.000151", true, 2},
      {"1.5e2", true, 1500000},
      {"922337203685477.5807", true, std::numeric_limits<std::int64_t>::max()},
      {"-922337203685477.5808", true, std::numeric_limits<std::int64_t>::min()},
      {"922337203685477.5808", false, 0},
      {"1e300", false, 0},
      {"abc", false, 0},
  };
  for (const auto& c : cases) {
    TCurrency value = 0;
    EXPECT_EQ(TryTextToCurrency(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Trailing zeros go, so -5000 prints as "-0.5" and 30000 as "3". The most negative value prints
  // in full, so printing it involves no negation that would overflow.
  EXPECT_EQ(CurrencyToShortestText(0), "0");
  EXPECT_EQ(CurrencyToShortestText(-5000), "-0.5");
  EXPECT_EQ(CurrencyToShortestText(30000), "3");
  EXPECT_EQ(CurrencyToShortestText(std::numeric_limits<std::int64_t>::min()), "-922337203685477.5808");
}

}  // namespace
}  // namespace pictova::db
