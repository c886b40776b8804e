#pragma once
// Index key bytes: every field value becomes bytes that sort in value order
// under an unsigned bytewise comparison (descending order is applied when
// comparing, never in the key bytes), plus the byte routines of key
// comparison and prefix compression. Nothing here throws or allocates.
//
// Key bytes by type (big-endian, most significant byte first):
//   string            the text up to its zero, case-folded by the index's
//                     locale when the index is case-insensitive; the rest of
//                     the field width stays as the caller zero-filled it
//   date/int/time     4 bytes, sign bit inverted
//   boolean           2 bytes: 00 00 or 00 01 (any non-zero value is 1)
//   word              2 bytes;   small int  2 bytes, sign bit inverted
//   float/timestamp   8 bytes: non-negative (and -0.0) with the top bit set,
//                     negative with every bit inverted
//   BCD               8 bytes: the currency value, sign bit inverted
//   large int         8 bytes, sign bit inverted
//   bytes and others  the stored bytes unchanged over the field width

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/core/field_types.h"
#include "db/core/locale_id.h"

namespace pictova::db {

// Inline: keys of integers are built for every row appended or looked up.
inline void EncodeIntegerKey(std::int32_t value, std::uint8_t* destination) {
  std::uint32_t bits = static_cast<std::uint32_t>(value) ^ 0x80000000u;
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap32(bits);
  std::memcpy(destination, &bits, sizeof bits);
}
void EncodeSmallIntKey(std::int16_t value, std::uint8_t* destination);
void EncodeWordKey(std::uint16_t value, std::uint8_t* destination);
void EncodeLargeIntKey(std::int64_t value, std::uint8_t* destination);
void EncodeCurrencyKey(TCurrency value, std::uint8_t* destination);
void EncodeFloatKey(double value, std::uint8_t* destination);
// The same with the destination first.
inline void EncodeFloatKey(std::uint8_t* destination, double value) { EncodeFloatKey(value, destination); }

// Writes the key bytes of one stored value (read from `value`, fieldSize
// bytes for strings and bytes) into `destination`, which holds the key width
// (fieldSize, or 8 for BCD) and is zero-filled by the caller. A string
// without a zero inside fieldSize is cut to fieldSize - 1 bytes.
void BuildFieldIndexKey(std::uint8_t dataType, std::uint16_t fieldSize, const void* value,
                        std::uint8_t* destination, TLocaleID locale, bool caseInsensitive);

// -1, 0 or 1 by the first differing byte of `count` bytes (unsigned); 0 for
// count 0; descending swaps -1 and 1. A null left buffer gives 1 unread.
// Inline: it is the inner loop of every index search.
inline int CompareBuffers(const void* left, const void* right, std::size_t count, bool descending) {
  if (left == nullptr) return 1;
  if (count == 0) return 0;
  const int c = std::memcmp(left, right, count);
  const int result = (c > 0) - (c < 0);
  return descending ? -result : result;
}

// Equal leading bytes of two buffers, at most count and at most 254.
int CountCommonPrefix(const void* a, const void* b, int count);
// Zero bytes found stepping backwards from `position` (included), at most
// count and at most 254.
int CountTrailingNulls(const std::uint8_t* position, int count);
void ClearBytes(void* buffer, std::uint8_t count);

// value + 1, except that the largest int32 is followed by 1.
std::int32_t IncrementWrapped(std::int32_t value);
// -value, wrapping (the smallest int32 stays itself).
std::int32_t NegateInteger(std::int32_t value);

}  // namespace pictova::db
