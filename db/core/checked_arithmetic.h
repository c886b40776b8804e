#pragma once
// Integer and currency arithmetic without undefined behaviour, for the
// evaluator and the conversions: integer operators either wrap (two's
// complement) or say that their result does not fit, MOD by -1 is 0,
// currency products and quotients go through a 128-bit intermediate, and
// every operation that can leave its range says so.
// Currency results are rounded to the nearest unit, ties to even.

#include <cstdint>
#include <type_traits>

#include "db/core/field_types.h"

namespace pictova::db {

template <class T>
constexpr T WrappingAdd(T a, T b) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return static_cast<T>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

template <class T>
constexpr T WrappingSubtract(T a, T b) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return static_cast<T>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

template <class T>
constexpr T WrappingMultiply(T a, T b) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return static_cast<T>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

template <class T>
constexpr T WrappingNegate(T a) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return static_cast<T>(std::uint64_t{0} - static_cast<std::uint64_t>(a));
}

// The exact result in `result`; false when it does not fit T.
template <class T>
constexpr bool CheckedAdd(T a, T b, T& result) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return !__builtin_add_overflow(a, b, &result);
}

template <class T>
constexpr bool CheckedSubtract(T a, T b, T& result) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return !__builtin_sub_overflow(a, b, &result);
}

template <class T>
constexpr bool CheckedMultiply(T a, T b, T& result) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return !__builtin_mul_overflow(a, b, &result);
}

template <class T>
constexpr bool CheckedNegate(T a, T& result) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  return !__builtin_sub_overflow(T{0}, a, &result);
}

// The remainder of the truncating division (sign of the dividend); false for
// a zero divisor. x MOD -1 is 0 for every x.
template <class T>
constexpr bool TruncatingModulo(T a, T b, T& result) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  if (b == 0) return false;
  result = b == -1 ? T{0} : static_cast<T>(a % b);
  return true;
}

bool CurrencyAdd(TCurrency a, TCurrency b, TCurrency& result);
bool CurrencySubtract(TCurrency a, TCurrency b, TCurrency& result);
bool CurrencyMultiply(TCurrency a, TCurrency b, TCurrency& result);
// False for a zero divisor as well.
bool CurrencyDivide(TCurrency a, TCurrency b, TCurrency& result);
bool IntegerToCurrency(std::int64_t value, TCurrency& result);
bool FloatToCurrency(double value, TCurrency& result);
double CurrencyToFloat(TCurrency value);

// Whole numbers of a float in 64 bits; false for NaN, infinities and values
// outside the int64 range.
bool TruncToLargeInt(double value, std::int64_t& result);
bool CeilingToLargeInt(double value, std::int64_t& result);
bool FloorToLargeInt(double value, std::int64_t& result);

}  // namespace pictova::db
