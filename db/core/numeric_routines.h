#pragma once
// Rounding, truncation and the small numeric helpers behind ROUND, TRUNC and
// the aggregates, and the reading of decimal values of old table versions.
// Floats are computed in extended precision; halves round away from zero.

#include <cstdint>

#include "db/core/field_types.h"

namespace pictova::db {

// x raised to count by repeated multiplication; 1 for count < 1.
long double PowerOf(int count, long double x);

// Decimals above 20 count as 20 (negative ones as 0).
long double TruncFloatDecimals(int decimals, long double x);
long double RoundFloatDecimals(int decimals, long double x);
// Decimals above 4 count as 4. A rounded value beyond the currency range
// stays truncated instead.
TCurrency TruncCurrencyDecimals(int decimals, TCurrency value);
TCurrency RoundCurrencyDecimals(int decimals, TCurrency value);

constexpr std::int32_t MaxOfIntegers(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
constexpr std::int32_t MinOfIntegers(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
constexpr std::int64_t MaxOfLargeInts(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
constexpr std::int64_t MinOfLargeInts(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
constexpr std::uint16_t MaxOfWords(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
constexpr std::uint16_t MinOfWords(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
constexpr std::int16_t MaxOfSmallInts(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
constexpr std::int16_t MinOfSmallInts(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
constexpr TCurrency MaxOfCurrencies(TCurrency a, TCurrency b) { return a > b ? a : b; }
constexpr TCurrency MinOfCurrencies(TCurrency a, TCurrency b) { return a < b ? a : b; }
constexpr long double MaxOfFloats(long double a, long double b) { return a > b ? a : b; }
constexpr long double MinOfFloats(long double a, long double b) { return a < b ? a : b; }
constexpr std::uint8_t MaxOfBytes(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }

// Reads a decimal stored as an integer whose last digit is its scale: 4562
// is 4.56, -52 is -0.05. Raises EConvertError when the value does not fit a
// currency value.
TCurrency ScaledIntToCurrency(std::int64_t value);

}  // namespace pictova::db
