#pragma once
// The 34-byte BCD value of BCD fields, and its conversion to and from
// currency values (the form the engine computes BCD values in).
//
// Layout: precision byte (number of digits; 0 means the value 0), sign and
// places byte (bit 7 negative, bits 0-5 the number of decimals), then 32
// bytes holding up to 64 decimal digits, two per byte, high nibble first.
// The last `places` of the `precision` digits are the decimals.
// CurrencyToBcd always writes 32 digits. BcdToCurrency reads values from
// files, so it checks every digit: TryBcdToCurrency fails for a nibble above
// 9, more places than digits, or a value outside the currency range.

#include <cstdint>

#include "db/core/field_types.h"

namespace pictova::db {

struct TBcd {
  std::uint8_t Precision;
  std::uint8_t SignSpecialPlaces;
  std::uint8_t Fraction[32];
};
static_assert(sizeof(TBcd) == 34);

inline constexpr int MaxBcdDecimals = 17;  // 19 currency digits fill the 32 then

// decimals is clamped to 0..MaxBcdDecimals; with fewer than 4 the value is
// rounded half away from zero.
void CurrencyToBcd(int decimals, TBcd& bcd, TCurrency value);
// The same with the value before the record, as the cursor layer calls it.
inline void CurrencyToBcd(int decimals, TCurrency value, TBcd& bcd) { CurrencyToBcd(decimals, bcd, value); }
// Decimals beyond the fourth are rounded half away from zero.
bool TryBcdToCurrency(const TBcd& bcd, TCurrency& value);
// 0 for precision 0 and for a record TryBcdToCurrency refuses.
TCurrency BcdToCurrency(const TBcd& bcd);

}  // namespace pictova::db
