#pragma once
// Signed 32-bit integers as the storage layer's files hold them: four
// bytes, little-endian, at any alignment.

#include <cstdint>

namespace pictova::db {

inline std::int32_t GetLittleEndianInt32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

inline void PutLittleEndianInt32(std::uint8_t* bytes, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace pictova::db
