#pragma once
// Integer helpers shared by the effect procedures and the scheduler.
//
// MulDiv rounds halves away from zero; RoundEven rounds halves to even. The
// effects depend on both exactly (a 50 % fade is 128, not 127), so every
// procedure goes through these two instead of ad-hoc casts. Pure functions.

#include <cmath>
#include <cstdint>

namespace pictova::transitions {

// a * b / c with a 64-bit intermediate, rounded to the nearest integer with
// halves away from zero. A zero divisor answers -1.
inline int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t num = static_cast<std::int64_t>(a) * b;
  const std::int64_t an = num < 0 ? -num : num;
  const std::int64_t ac = c < 0 ? -static_cast<std::int64_t>(c) : c;
  const std::int64_t q = (an + ac / 2) / ac;
  return static_cast<int>(((num < 0) != (c < 0)) ? -q : q);
}

// Nearest integer, halves to even.
inline int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace pictova::transitions
