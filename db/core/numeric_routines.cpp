/*
 * Rounds and truncates floats by scaling with a power of ten and cutting with trunc, and currency
 * values by the integer remainder of a unit of raw steps. It also reads scaled integers by
 * rewriting them as decimal text for SqlStrToCurr.
 */
#include "db/core/numeric_routines.h"

#include <cmath>
#include <string>

#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

int ClampDecimals(int decimals, int maximum) { return decimals < 0 ? 0 : (decimals > maximum ? maximum : decimals); }

// Raw currency steps per unit of the last kept decimal, 10^(4 - decimals): 2 decimals gives 100, 4
// gives 1, 0 gives 10000.
TCurrency CurrencyUnit(int decimals) {
  TCurrency unit = 1;
  for (int i = decimals; i < 4; ++i) unit *= 10;
  return unit;
}

}  // namespace

long double PowerOf(int count, long double x) {
  long double result = 1;
  for (int i = 0; i < count; ++i) result *= x;
  return result;
}

long double TruncFloatDecimals(int decimals, long double x) {
  // A zero of either sign comes back as +0.
  if (x == 0) return 0;
  decimals = ClampDecimals(decimals, 20);
  if (decimals == 0) return std::trunc(x);
  const long double scale = PowerOf(decimals, 10);
  return std::trunc(x * scale) / scale;
}

long double RoundFloatDecimals(int decimals, long double x) {
  if (x == 0) return 0;
  decimals = ClampDecimals(decimals, 20);
  // The half is added after scaling, so halves round away from zero: -2.5 with 0 decimals gives
  // trunc(-3.0) = -3.
  const long double half = x < 0 ? -0.5L : 0.5L;
  if (decimals == 0) return std::trunc(x + half);
  const long double step = PowerOf(decimals, 0.1L);
  return std::trunc(x / step + half) * step;
}

TCurrency TruncCurrencyDecimals(int decimals, TCurrency value) {
  const TCurrency unit = CurrencyUnit(ClampDecimals(decimals, 4));
  return value - value % unit;
}

TCurrency RoundCurrencyDecimals(int decimals, TCurrency value) {
  const TCurrency unit = CurrencyUnit(ClampDecimals(decimals, 4));
  // % truncates toward zero, so the remainder takes the sign of value. With 2 decimals, -12350
  // gives remainder -50, truncated -12300 and twice 100, which is not below unit 100, so the value
  // moves one unit away from zero to -12400; a sum past the TCurrency range keeps truncated.
  const TCurrency truncated = value - value % unit;
  const TCurrency remainder = value % unit;
  const TCurrency twice = (remainder < 0 ? -remainder : remainder) * 2;
  if (twice < unit) return truncated;
  TCurrency rounded = 0;
  if (__builtin_add_overflow(truncated, value < 0 ? -unit : unit, &rounded)) return truncated;
  return rounded;
}

TCurrency ScaledIntToCurrency(std::int64_t value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also covers the most negative int64, whose magnitude has no
  // signed form.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // The last digit gives a scale of 0 to 9, and zeros pad a fraction shorter than the scale: -52
  // leaves digits "5" and scale 2, so no integer digits, then "0.", one pad zero and "5", giving
  // "-0.05".
  const auto scale = static_cast<std::size_t>(digits.back() - '0');
  digits.pop_back();
  // Sign, integer digits (at least "0"), point, exactly `scale` decimals.
  std::string text = negative ? "-" : "";
  const std::size_t integerDigits = digits.size() > scale ? digits.size() - scale : 0;
  text.append(integerDigits == 0 ? std::string("0") : digits.substr(0, integerDigits));
  if (scale > 0) {
    text += '.';
    text.append(scale - (digits.size() - integerDigits), '0');
    text.append(digits, integerDigits, std::string::npos);
  }
  return SqlStrToCurr(text);
}

}  // namespace pictova::db
