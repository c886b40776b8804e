/*
 * Implements the currency operations and float-to-integer conversions declared in the header.
 * Currency add and subtract use the compiler's overflow builtins. Products and quotients are
 * formed in a 128-bit intermediate and brought back to one scale by DivideRounded, which rounds
 * and then range-checks. Float conversions round or truncate first and then range-check through
 * FloatToLargeInt.
 */
#include "db/core/checked_arithmetic.h"

#include <cmath>
#include <limits>

namespace pictova::db {

namespace {

using Wide = __int128;

bool FitsLargeInt(Wide value) {
  return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

// quotient of numerator / divisor rounded to nearest, ties to even.
bool DivideRounded(Wide numerator, Wide divisor, TCurrency& result) {
  // Truncates toward zero; the remainder takes the numerator's sign.
  Wide quotient = numerator / divisor;
  const Wide remainder = numerator % divisor;
  if (remainder != 0) {
    const Wide twiceRemainder = (remainder < 0 ? -remainder : remainder) * 2;
    const Wide absDivisor = divisor < 0 ? -divisor : divisor;
    const bool negative = (numerator < 0) != (divisor < 0);
    // Above half rounds away from zero, exactly half goes to the even quotient: 7/2 gives 4, 5/2
    // stays 2, -7/2 gives -4.
    if (twiceRemainder > absDivisor || (twiceRemainder == absDivisor && (quotient & 1) != 0)) {
      quotient += negative ? -1 : 1;
    }
  }
  // An int64 by int64 product divided by the scale can still exceed int64.
  if (!FitsLargeInt(quotient)) return false;
  result = static_cast<TCurrency>(quotient);
  return true;
}

bool FloatToLargeInt(double value, std::int64_t& result) {
  // 2^63 is exact as a double; every double below it fits.
  if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return false;
  // The cast truncates; callers round the value first.
  result = static_cast<std::int64_t>(value);
  return true;
}

}  // namespace

bool CurrencyAdd(TCurrency a, TCurrency b, TCurrency& result) { return !__builtin_add_overflow(a, b, &result); }

bool CurrencySubtract(TCurrency a, TCurrency b, TCurrency& result) {
  return !__builtin_sub_overflow(a, b, &result);
}

bool CurrencyMultiply(TCurrency a, TCurrency b, TCurrency& result) {
  // The product carries the scale twice; one division by it restores a single scale.
  return DivideRounded(static_cast<Wide>(a) * b, CurrencyScale, result);
}

bool CurrencyDivide(TCurrency a, TCurrency b, TCurrency& result) {
  if (b == 0) return false;
  // Scaling the dividend first keeps the quotient at the currency scale.
  return DivideRounded(static_cast<Wide>(a) * CurrencyScale, b, result);
}

bool IntegerToCurrency(std::int64_t value, TCurrency& result) {
  return !__builtin_mul_overflow(value, CurrencyScale, &result);
}

bool FloatToCurrency(double value, TCurrency& result) {
  // nearbyint rounds in the current floating-point rounding mode.
  return FloatToLargeInt(std::nearbyint(value * CurrencyScale), result);
}

double CurrencyToFloat(TCurrency value) { return static_cast<double>(value) / CurrencyScale; }

bool TruncToLargeInt(double value, std::int64_t& result) { return FloatToLargeInt(std::trunc(value), result); }

bool CeilingToLargeInt(double value, std::int64_t& result) { return FloatToLargeInt(std::ceil(value), result); }

bool FloorToLargeInt(double value, std::int64_t& result) { return FloatToLargeInt(std::floor(value), result); }

}  // namespace pictova::db
