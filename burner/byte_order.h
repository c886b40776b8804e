#pragma once
// Byte-order helpers for disc structures: ISO 9660 writes numbers both-endian
// (little-endian value, then big-endian), UDF little-endian, path tables one
// of the two. Callers own the buffers and guarantee room for each field.

#include <cstdint>

namespace pictova::burner {

inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutLE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

inline void PutBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

inline void PutBoth16(std::uint8_t* p, std::uint16_t v) {
  PutLE16(p, v);
  PutBE16(p + 2, v);
}

inline void PutBoth32(std::uint8_t* p, std::uint32_t v) {
  PutLE32(p, v);
  PutBE32(p + 4, v);
}

inline std::uint16_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint16_t GetBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t GetBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// A both-endian field read from a disc: false when its two copies differ,
// which only a damaged disc shows.
inline bool GetBoth16(const std::uint8_t* p, std::uint16_t* v) {
  *v = GetLE16(p);
  return *v == GetBE16(p + 2);
}

inline bool GetBoth32(const std::uint8_t* p, std::uint32_t* v) {
  *v = GetLE32(p);
  return *v == GetBE32(p + 4);
}

}  // namespace pictova::burner
