/*
 * Implements the key encoders and byte helpers declared in index_keys.h. Each fixed-width encoder
 * flips or inverts bits so that unsigned byte order equals value order, then stores the result
 * big-endian through StoreBigEndian. BuildFieldIndexKey picks the encoder by field type, reading
 * each value with memcpy because `value` need not be aligned.
 */
#include "db/core/index_keys.h"

#include <cstring>
#include <limits>

#include "db/core/bcd.h"
#include "db/core/locale_text.h"

namespace pictova::db {

namespace {

// Fills from the last byte back, taking the low 8 bits each time: 0x1234 at width 2 gives 12 34.
void StoreBigEndian(std::uint64_t bits, int width, std::uint8_t* destination) {
  for (int i = width - 1; i >= 0; --i) {
    destination[i] = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
}

template <class T>
T Load(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

}  // namespace

void EncodeSmallIntKey(std::int16_t value, std::uint8_t* destination) {
  // Flipping the sign bit puts negative values first: -1 (FFFF) becomes 7F FF, and 0 becomes 80
  // 00.
  StoreBigEndian(static_cast<std::uint16_t>(value) ^ 0x8000u, 2, destination);
}

void EncodeWordKey(std::uint16_t value, std::uint8_t* destination) { StoreBigEndian(value, 2, destination); }

void EncodeLargeIntKey(std::int64_t value, std::uint8_t* destination) {
  StoreBigEndian(static_cast<std::uint64_t>(value) ^ 0x8000000000000000u, 8, destination);
}

void EncodeCurrencyKey(TCurrency value, std::uint8_t* destination) { EncodeLargeIntKey(value, destination); }

void EncodeFloatKey(double value, std::uint8_t* destination) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (value >= 0.0) {
    bits |= 0x8000000000000000u;  // so -0.0 gives the key of 0.0
  } else {
    // Inverting every bit makes a larger magnitude sort lower: -2.0 gives 3F FF..., which sorts
    // before -1.0's 40 0F....
    bits = ~bits;
  }
  StoreBigEndian(bits, 8, destination);
}

void BuildFieldIndexKey(std::uint8_t dataType, std::uint16_t fieldSize, const void* value,
                        std::uint8_t* destination, TLocaleID locale, bool caseInsensitive) {
  switch (dataType) {
    case fldString: {
      // A zero-width string field writes no key bytes.
      if (fieldSize == 0) return;
      const auto* text = static_cast<const char*>(value);
      // At most fieldSize - 1 bytes are taken, so the terminating zero written next stays inside
      // the key width.
      const std::size_t length = strnlen(text, fieldSize - 1u);
      std::memcpy(destination, text, length);
      destination[length] = 0;
      if (caseInsensitive) UpperCaseLocale(locale, reinterpret_cast<char*>(destination), fieldSize);
      return;
    }
    case fldDate:
    case fldInteger:
    case fldTime:
      EncodeIntegerKey(Load<std::int32_t>(value), destination);
      return;
    case fldBoolean:
      EncodeWordKey(NormalizeBoolean(Load<std::uint16_t>(value)), destination);
      return;
    case fldWord:
      EncodeWordKey(Load<std::uint16_t>(value), destination);
      return;
    case fldSmallInt:
      EncodeSmallIntKey(Load<std::int16_t>(value), destination);
      return;
    case fldFloat:
    case fldTimestamp:
      EncodeFloatKey(Load<double>(value), destination);
      return;
    case fldBcd:
      EncodeCurrencyKey(BcdToCurrency(Load<TBcd>(value)), destination);
      return;
    case fldLargeInt:
      EncodeLargeIntKey(Load<std::int64_t>(value), destination);
      return;
    default:
      std::memcpy(destination, value, fieldSize);
      return;
  }
}

int CountCommonPrefix(const void* a, const void* b, int count) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  // Stops at the first differing byte: "abcx" against "abdy" with count 4 gives 2.
  const int limit = count < 254 ? count : 254;
  int n = 0;
  while (n < limit && x[n] == y[n]) ++n;
  return n;
}

int CountTrailingNulls(const std::uint8_t* position, int count) {
  const int limit = count < 254 ? count : 254;
  // Reads backwards from position, so the count bytes ending at position must be readable.
  int n = 0;
  while (n < limit && *(position - n) == 0) ++n;
  return n;
}

void ClearBytes(void* buffer, std::uint8_t count) { std::memset(buffer, 0, count); }

std::int32_t IncrementWrapped(std::int32_t value) {
  // The largest value wraps to 1, skipping 0 and every negative value, and no signed overflow
  // occurs.
  return value == std::numeric_limits<std::int32_t>::max() ? 1 : value + 1;
}

std::int32_t NegateInteger(std::int32_t value) {
  // The negation is done in unsigned arithmetic, where wrap-around is defined, so the smallest
  // int32 converts back to itself.
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

}  // namespace pictova::db
