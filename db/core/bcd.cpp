/*
 * Converts currency values, which carry 4 decimals, to and from the BCD layout. Writing rescales
 * and rounds the magnitude and places it right-aligned in 32 digits. Reading rebuilds the
 * magnitude in 128-bit arithmetic, range-checks it and restores the sign.
 */
#include "db/core/bcd.h"

#include <cstring>
#include <limits>

namespace pictova::db {

void CurrencyToBcd(int decimals, TBcd& bcd, TCurrency value) {
  if (decimals < 0) decimals = 0;
  if (decimals > MaxBcdDecimals) decimals = MaxBcdDecimals;
  const bool negative = value < 0;
  // Negating as unsigned keeps the most negative currency value representable.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Scale from 4 decimals to `decimals`.
  int extraZeros = 0;
  if (decimals < 4) {
    std::uint64_t divisor = 1;
    for (int i = decimals; i < 4; ++i) divisor *= 10;
    const std::uint64_t remainder = magnitude % divisor;
    magnitude /= divisor;
    // Example: 1.2345 is 12345; at 2 decimals the divisor is 100 and the remainder 45 gives 123,
    // while 12350 leaves 50 and rounds to 124.
    if (remainder * 2 >= divisor) ++magnitude;
  } else {
    extraZeros = decimals - 4;
  }
  std::uint8_t digits[32] = {};
  // Example: -1.2345 at 6 decimals puts 1-5 at digits 25-29 and zeros at 30-31, which reads as
  // 1.234500.
  int position = 31 - extraZeros;
  while (magnitude != 0 && position >= 0) {
    digits[position--] = static_cast<std::uint8_t>(magnitude % 10);
    magnitude /= 10;
  }
  std::memset(&bcd, 0, sizeof bcd);
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((negative ? 0x80 : 0) | decimals);
  // Only the first 16 bytes receive digits; the memset left the rest zero.
  for (int i = 0; i < 32; i += 2) {
    bcd.Fraction[i / 2] = static_cast<std::uint8_t>((digits[i] << 4) | digits[i + 1]);
  }
}

bool TryBcdToCurrency(const TBcd& bcd, TCurrency& value) {
  value = 0;
  const int precision = bcd.Precision;
  if (precision == 0) return true;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  if (precision > 64 || places > precision) return false;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  // Digits up to the fourth decimal make the magnitude; the next decides the
  // rounding.
  const int keep = precision - places + (places < 4 ? places : 4);
  unsigned __int128 magnitude = 0;
  int roundingDigit = 0;
  for (int i = 0; i < precision; ++i) {
    const std::uint8_t byte = bcd.Fraction[i / 2];
    const int digit = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    if (digit > 9) return false;
    if (i < keep) {
      magnitude = magnitude * 10 + static_cast<unsigned>(digit);
      if (magnitude > (static_cast<unsigned __int128>(1) << 64)) return false;
    } else if (i == keep) {
      roundingDigit = digit;
    }
  }
  // Fewer than 4 places are scaled up: digits 123 with places 2 become 12300, which is 1.23.
  for (int i = places; i < 4; ++i) {
    magnitude *= 10;
    if (magnitude > (static_cast<unsigned __int128>(1) << 64)) return false;
  }
  if (roundingDigit >= 5) ++magnitude;
  // The negative limit is one larger so the most negative currency value fits.
  const auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return false;
  const auto bits = static_cast<std::uint64_t>(magnitude);
  value = negative ? static_cast<std::int64_t>(0 - bits) : static_cast<std::int64_t>(bits);
  return true;
}

TCurrency BcdToCurrency(const TBcd& bcd) {
  TCurrency value = 0;
  return TryBcdToCurrency(bcd, value) ? value : 0;
}

}  // namespace pictova::db
