#pragma once
// What the single and the side-by-side MD5 transforms share: the message's
// little-endian words and the four auxiliary functions, in forms with fewer
// operations than the RFC's but the same values (for one word or a vector
// of them). For md5.cpp and md5_lanes.cpp only.

#include <bit>
#include <cstddef>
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

inline constexpr std::uint32_t InitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Completes the last one or two blocks of a message of `length` bytes whose
// final length % 64 bytes are already at the start of `tail`: a 1 bit,
// zeros up to 56 bytes modulo 64, then the bit length. Gives how many
// blocks they are.
inline std::size_t PadTail(std::size_t length, std::uint8_t tail[128]) {
  const std::size_t remainder = length % 64;
  const std::size_t tailLength = remainder < 56 ? 64 : 128;
  tail[remainder] = 0x80;
  std::memset(tail + remainder + 1, 0, tailLength - 8 - (remainder + 1));
  const std::uint64_t bits = static_cast<std::uint64_t>(length) << 3;
  StoreLittleEndian(static_cast<std::uint32_t>(bits), tail + tailLength - 8);
  StoreLittleEndian(static_cast<std::uint32_t>(bits >> 32), tail + tailLength - 4);
  return tailLength / 64;
}

// The same with those final bytes copied from `rest`.
inline std::size_t BuildTail(const std::uint8_t* rest, std::size_t length, std::uint8_t tail[128]) {
  const std::size_t remainder = length % 64;
  // An empty message may come as a null pointer, which memcpy must not see.
  if (remainder != 0) std::memcpy(tail, rest, remainder);
  return PadTail(length, tail);
}

}  // namespace pictova::db::md5_steps

#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
