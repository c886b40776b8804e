#pragma once
// Little-endian fields of the Windows file formats (icons, metafiles, the
// EPS preview header): reading from a byte pointer and appending to a byte
// vector. Callers check the bounds first.

#include <cstdint>
#include <cstring>
#include <vector>

namespace pictova::imaging {

inline std::uint16_t LeU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t LeS16(const std::uint8_t* p) { return static_cast<std::int16_t>(LeU16(p)); }
inline std::uint32_t LeU32(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t LeS32(const std::uint8_t* p) { return static_cast<std::int32_t>(LeU32(p)); }
inline float LeF32(const std::uint8_t* p) {
  const std::uint32_t bits = LeU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void PutLeU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutLeU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void SetLeU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace pictova::imaging
