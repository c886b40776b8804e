#pragma once
// Signed 32-bit integers as the storage layer's files hold them: four
// bytes, little-endian, at any alignment; and eight key bytes read as one
// number that compares as the bytes do.

#include <bit>
#include <cstdint>
#include <cstring>

namespace pictova::db {

// On a little-endian host the bytes are the value: one unaligned load or
// store, where the byte-wise form stayed four loads and shifts.
inline std::int32_t GetLittleEndianInt32(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  } else {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return static_cast<std::int32_t>(value);
  }
}

inline void PutLittleEndianInt32(std::uint8_t* bytes, std::int32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &value, sizeof value);
  } else {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Eight bytes at any alignment as a big-endian number: keys compared
// byte for byte compare as these words do.
inline std::uint64_t LoadBigEndianWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace pictova::db
