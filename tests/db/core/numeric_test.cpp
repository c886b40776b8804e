/*
 * Checks the numeric helpers: rounding and truncating long doubles and currencies to a number of
 * decimals, min and max for each integer width, scaled integers from old tables, integer
 * arithmetic that wraps without undefined behaviour, checked currency arithmetic, ceiling and
 * floor into 64 bits, BCD records and text validators per field type. Currency values count
 * ten-thousandths throughout, so 25000 is 2.5. Cases sit at the int64 and int32 limits, where
 * plain C++ arithmetic would overflow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "db/core/bcd.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/convert_error.h"
#include "db/core/numeric_routines.h"
#include "db/core/value_text_checks.h"

namespace pictova::db {
namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Halves round away from zero in both directions (2.5 to 3, -2.5 to -3), and truncation moves
// toward zero (-2.7 to -2).
TEST(NumericRoutines, RoundAndTruncateFloats) {
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloatDecimals(2, 2.346L)), 2.35);
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloatDecimals(2, -2.346L)), -2.35);
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloatDecimals(0, 2.5L)), 3);
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloatDecimals(0, -2.5L)), -3);
  EXPECT_DOUBLE_EQ(static_cast<double>(TruncFloatDecimals(2, -2.349L)), -2.34);
  EXPECT_DOUBLE_EQ(static_cast<double>(TruncFloatDecimals(0, -2.7L)), -2);
  EXPECT_EQ(RoundFloatDecimals(3, 0.0L), 0.0L);
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloatDecimals(40, 1.5L)), 1.5);  // 40 counts as 20
  // The first argument of PowerOf is the exponent: zero gives 1 for any base, and 3 applied to 2
  // gives 8.
  EXPECT_EQ(PowerOf(0, 7.0L), 1.0L);
  EXPECT_EQ(PowerOf(3, 2.0L), 8.0L);
}

TEST(NumericRoutines, RoundAndTruncateCurrencies) {
  // At 0 decimals, 2.5 rounds to 3, away from zero, unlike the half-to-even rule of text parsing.
  // At 2 decimals, 12.3449 goes to 12.34 and 12.3450 to 12.35.
  EXPECT_EQ(RoundCurrencyDecimals(0, 25000), 30000);
  EXPECT_EQ(RoundCurrencyDecimals(0, -25000), -30000);
  EXPECT_EQ(RoundCurrencyDecimals(2, 123449), 123400);
  EXPECT_EQ(RoundCurrencyDecimals(2, 123450), 123500);
  // Nine decimals is more than the four stored, so the value comes back unchanged.
  EXPECT_EQ(RoundCurrencyDecimals(9, 123456), 123456);
  // Truncation drops digits toward zero: -12.3456 becomes -12.3 at one decimal and -12.34 at two.
  EXPECT_EQ(TruncCurrencyDecimals(1, -123456), -123000);
  EXPECT_EQ(TruncCurrencyDecimals(2, -123456), -123400);
  // kMax64 % 10000 is 5807, so rounding up would pass the maximum and the fraction is dropped
  // instead.
  EXPECT_EQ(RoundCurrencyDecimals(0, kMax64), kMax64 - kMax64 % 10000);  // would leave the range
}

TEST(NumericRoutines, MinimaAndMaxima) {
  EXPECT_EQ(MaxOfIntegers(-3, 2), 2);
  EXPECT_EQ(MinOfLargeInts(kMin64, 0), kMin64);
  EXPECT_EQ(MaxOfWords(65535, 1), 65535);
  EXPECT_EQ(MinOfSmallInts(-32768, 5), -32768);
  EXPECT_EQ(MaxOfBytes(200, 100), 200);
  EXPECT_EQ(MinOfFloats(1.5L, -1.5L), -1.5L);
  EXPECT_EQ(MaxOfCurrencies(1, 2), 2);
}

TEST(NumericRoutines, ScaledIntegersOfOldTables) {
  EXPECT_EQ(ScaledIntToCurrency(4562), 45600);
  EXPECT_EQ(ScaledIntToCurrency(-52), -500);
  EXPECT_EQ(ScaledIntToCurrency(1230), 1230000);
  EXPECT_EQ(ScaledIntToCurrency(7), 0);
  EXPECT_EQ(ScaledIntToCurrency(123456786), 123457);  // 1.2345678 rounds to 4 decimals
  // A value near the int64 limit must raise EConvertError rather than wrap.
  EXPECT_THROW(ScaledIntToCurrency(kMax64 / 10 * 10), EConvertError);
}

TEST(CheckedArithmetic, IntegerOperatorsWrapWithoutUndefinedBehaviour) {
  // Results follow two's complement. For example, 300 * 300 = 90000 in 16 bits leaves 90000 -
  // 65536 = 24464, and the maximum int64 times 2 leaves -2.
  EXPECT_EQ(WrappingAdd<std::int32_t>(kMax32, 1), kMin32);
  EXPECT_EQ(WrappingSubtract<std::int64_t>(kMin64, 1), kMax64);
  EXPECT_EQ(WrappingMultiply<std::int16_t>(300, 300), static_cast<std::int16_t>(90000 - 65536));
  EXPECT_EQ(WrappingMultiply<std::int64_t>(kMax64, 2), -2);
  EXPECT_EQ(WrappingNegate<std::int32_t>(kMin32), kMin32);
  std::int32_t remainder = 99;
  // kMin32 % -1 overflows in plain C++ but here gives 0 and succeeds. The remainder takes the sign
  // of the dividend (-7 % 2 = -1), and a zero divisor returns false.
  EXPECT_TRUE(TruncatingModulo<std::int32_t>(kMin32, -1, remainder));
  EXPECT_EQ(remainder, 0);
  EXPECT_TRUE(TruncatingModulo<std::int32_t>(-7, 2, remainder));
  EXPECT_EQ(remainder, -1);
  EXPECT_FALSE(TruncatingModulo<std::int32_t>(7, 0, remainder));
  std::int64_t wide = 0;
  EXPECT_TRUE(TruncatingModulo<std::int64_t>(kMin64, -1, wide));
  EXPECT_EQ(wide, 0);
}

TEST(CheckedArithmetic, CurrencyProductsUseAWideIntermediateAndReportOverflow) {
  TCurrency result = 0;
  // 1,000,000,000 x 1,000 overflows a 64-bit product of the scaled values,
  // but not the result.
  EXPECT_TRUE(CurrencyMultiply(1000000000LL * 10000, 1000LL * 10000, result));
  EXPECT_EQ(result, 1000000000000LL * 10000);
  EXPECT_TRUE(CurrencyMultiply(15000, 15000, result));  // 1.5 x 1.5
  EXPECT_EQ(result, 22500);
  // 5 × 5000 / 10000 = 2.5 ties to the even 2, and -7 × 5000 / 10000 = -3.5 ties to the even -4.
  EXPECT_TRUE(CurrencyMultiply(5, 5000, result));  // 0.0005 x 0.5 = 0.00025: ties to even
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(CurrencyMultiply(-7, 5000, result));  // -0.00035
  EXPECT_EQ(result, -4);
  EXPECT_FALSE(CurrencyMultiply(kMax64, 20000, result));
  // Quotients stay scaled: 7 / 2 gives 3.5, that is 35000, and 1 / 3 gives 3333, four decimals of
  // 0.3333….
  EXPECT_TRUE(CurrencyDivide(70000, 20000, result));
  EXPECT_EQ(result, 35000);
  EXPECT_TRUE(CurrencyDivide(10000, 30000, result));
  EXPECT_EQ(result, 3333);
  EXPECT_FALSE(CurrencyDivide(10000, 0, result));
  // Dividing the maximum by 0.0001 multiplies it by 10000, which overflows and is refused.
  EXPECT_FALSE(CurrencyDivide(kMax64, 1, result));
  EXPECT_FALSE(CurrencyAdd(kMax64, 1, result));
  // Converting an integer multiplies it by 10000, which overflows here.
  EXPECT_FALSE(IntegerToCurrency(kMax64 / 1000, result));
  EXPECT_TRUE(FloatToCurrency(2.5, result));
  EXPECT_EQ(result, 25000);
  EXPECT_FALSE(FloatToCurrency(1e30, result));
}

TEST(CheckedArithmetic, CeilingAndFloorWorkInSixtyFourBits) {
  std::int64_t result = 0;
  // The results need more than 32 bits, and the ceiling of -0.5 is 0.
  EXPECT_TRUE(CeilingToLargeInt(5e9 + 0.5, result));
  EXPECT_EQ(result, 5000000001LL);
  EXPECT_TRUE(FloorToLargeInt(-5e9 - 0.5, result));
  EXPECT_EQ(result, -5000000001LL);
  EXPECT_TRUE(CeilingToLargeInt(-0.5, result));
  EXPECT_EQ(result, 0);
  // 1e19 lies above the int64 maximum of about 9.22e18, and NaN has no integer, so both are
  // refused.
  EXPECT_FALSE(FloorToLargeInt(1e19, result));
  EXPECT_FALSE(CeilingToLargeInt(std::numeric_limits<double>::quiet_NaN(), result));
  // -2^63 is exactly representable as a double and converts to kMin64 without overflow.
  EXPECT_TRUE(FloorToLargeInt(-9223372036854775808.0, result));
  EXPECT_EQ(result, kMin64);
}

TEST(Bcd, CurrencyValuesRoundTrip) {
  // At 4 places every currency value, the limits included, survives the trip through BCD.
  // Precision is always 32 digits and the low six bits of SignSpecialPlaces hold the places.
  for (const TCurrency value : {TCurrency{0}, TCurrency{1}, TCurrency{-1}, TCurrency{123456789}, kMax64, kMin64}) {
    TBcd bcd;
    CurrencyToBcd(4, bcd, value);
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 4);
    EXPECT_EQ(BcdToCurrency(bcd), value);
  }
  TBcd bcd;
  // At 2 places, 12.3456 is rounded to 12.35 before it is stored, so the value comes back as
  // 123500.
  CurrencyToBcd(2, bcd, 123456);  // 12.3456 with 2 decimals
  EXPECT_EQ(BcdToCurrency(bcd), 123500);
  // A negative value sets the 0x80 bit of SignSpecialPlaces beside the places.
  CurrencyToBcd(6, bcd, -15000);
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 6);
  EXPECT_EQ(BcdToCurrency(bcd), -15000);
}

TEST(Bcd, RecordsFromFilesAreChecked) {
  // A record built by hand, as one read from a file would be: precision 0 means the value 0.
  TBcd bcd{};
  EXPECT_EQ(BcdToCurrency(bcd), 0);  // precision 0 is the value 0
  bcd.Precision = 3;
  bcd.SignSpecialPlaces = 1;
  // Digits are packed two per byte, high nibble first. Precision 3 with one place reads the
  // nibbles 1, 2 and 5 as 12.5, which is 125000.
  bcd.Fraction[0] = 0x12;
  bcd.Fraction[1] = 0x50;  // 12.5
  TCurrency value = 0;
  ASSERT_TRUE(TryBcdToCurrency(bcd, value));
  EXPECT_EQ(value, 125000);
  // A nibble above 9 makes TryBcdToCurrency fail, and BcdToCurrency gives 0 for the same record.
  bcd.Fraction[0] = 0x1A;  // not a digit
  EXPECT_FALSE(TryBcdToCurrency(bcd, value));
  EXPECT_EQ(BcdToCurrency(bcd), 0);
  bcd.Fraction[0] = 0x12;
  bcd.Precision = 200;
  EXPECT_FALSE(TryBcdToCurrency(bcd, value));
  bcd.Precision = 3;
  bcd.SignSpecialPlaces = 5;  // more places than digits
  EXPECT_FALSE(TryBcdToCurrency(bcd, value));
  bcd.Precision = 64;
  bcd.SignSpecialPlaces = 0;
  // 64 nines cannot fit the currency range, so the record is refused.
  std::memset(bcd.Fraction, 0x99, sizeof bcd.Fraction);  // 64 nines
  EXPECT_FALSE(TryBcdToCurrency(bcd, value));
}

TEST(ValueTextChecks, AcceptWhatConverts) {
  // Each validator accepts exactly the range of its type: Word is 0 to 65535, SmallInt is 16-bit
  // signed, Integer is 32-bit signed with $ hex allowed, and LargeInt is 64-bit.
  EXPECT_TRUE(IsWordText("65535"));
  EXPECT_FALSE(IsWordText("65536"));
  EXPECT_FALSE(IsWordText("-1"));
  EXPECT_TRUE(IsSmallIntText("-32768"));
  EXPECT_FALSE(IsSmallIntText("32768"));
  EXPECT_TRUE(IsIntegerText("$7FFFFFFF"));
  EXPECT_FALSE(IsIntegerText("2147483648"));
  EXPECT_TRUE(IsLargeIntText("2147483648"));
  EXPECT_TRUE(IsSqlBooleanText("FALSE"));
  EXPECT_FALSE(IsSqlBooleanText("no"));
  EXPECT_TRUE(IsSqlFloatText("1.5E-3"));
  EXPECT_FALSE(IsSqlFloatText("1.5.3"));
  EXPECT_TRUE(IsSqlCurrencyText("-12.34"));
  // Dates are checked field by field, so month 13 is refused. A time may carry AM or PM, and a
  // date-time needs at least hours and minutes.
  EXPECT_TRUE(IsSqlDateText("2007-01-02"));
  EXPECT_FALSE(IsSqlDateText("2007-13-02"));
  EXPECT_TRUE(IsSqlTimeText("10:30 PM"));
  EXPECT_TRUE(IsSqlDateTimeText("2007-01-02 10:30"));
  EXPECT_FALSE(IsSqlDateTimeText("2007-01-02 10"));
  EXPECT_TRUE(IsLocalDateText("2007-01-02"));
  EXPECT_TRUE(IsLocalTimeText("10:30"));
  EXPECT_TRUE(IsLocalTimeText("10:30:15 PM"));
  EXPECT_FALSE(IsLocalTimeText("25:30"));
  EXPECT_TRUE(IsLocalDateTimeText("2007-01-02 10:30:15"));
  EXPECT_FALSE(IsLocalDateTimeText("2007-01-02 x"));
}

}  // namespace
}  // namespace pictova::db
