#pragma once
// The common part of the 512-byte header that starts every table file
// (integers little-endian): offset 0 the change counter (signed 32-bit),
// 4 reserved, 8 the format version, 9 the 16-byte MD5 digest of the engine
// signature; from 25 on each file type's own items, among them its
// one-byte pending-change flag.

#include <bit>
#include <cstdint>
#include <cstring>

#include "db/storage/byte_order.h"

namespace pictova::db {

inline constexpr std::size_t FileHeaderSize = 512;
inline constexpr std::size_t HeaderChangeCountOffset = 0;
inline constexpr std::size_t HeaderVersionOffset = 8;
inline constexpr std::size_t HeaderDigestOffset = 9;
inline constexpr std::size_t HeaderTypeItemsOffset = 25;
inline constexpr std::uint8_t CurrentTableVersion = 6;

inline std::int32_t GetHeaderInt32(const std::uint8_t* header, std::size_t offset) {
  return GetLittleEndianInt32(header + offset);
}

inline void SetHeaderInt32(std::uint8_t* header, std::size_t offset, std::int32_t value) {
  PutLittleEndianInt32(header + offset, value);
}

inline std::uint16_t GetHeaderUInt16(const std::uint8_t* header, std::size_t offset) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t value = 0;
    std::memcpy(&value, header + offset, sizeof value);
    return value;
  } else {
    return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
  }
}

inline void SetHeaderUInt16(std::uint8_t* header, std::size_t offset, std::uint16_t value) {
  header[offset] = static_cast<std::uint8_t>(value);
  header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace pictova::db
