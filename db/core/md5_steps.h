#pragma once
// What the single and the side-by-side MD5 transforms share: the message's
// little-endian words and the four auxiliary functions, in forms with fewer
// operations than the RFC's but the same values (for one word or a vector
// of them). For md5.cpp and md5_lanes.cpp only.

#include <bit>
#include <cstdint>
#include <cstring>

namespace pictova::db::md5_steps {

inline std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

inline void StoreLittleEndian(std::uint32_t word, std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(p, &word, 4);
}

}  // namespace pictova::db::md5_steps

#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
