#include "zip/crc32.h"

#include <array>
#include <cstring>

namespace pictova::zip {

namespace {

// Eight tables so the register advances eight bytes per step; the result is
// the one-byte-at-a-time CRC.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  CrcTables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
  }
};

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

}  // namespace

std::uint32_t ZaCrc32Byte(std::uint32_t crc, std::uint8_t byte) {
  return Tables().t[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::uint32_t ZaCrc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  const auto& t = Tables().t;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t ZaCrc32(const void* data, std::size_t size) {
  return ~ZaCrc32Update(0xFFFFFFFFu, data, size);
}

std::uint32_t ZaAdler32Update(std::uint32_t adler, const void* data, std::size_t size) {
  constexpr std::uint32_t kBase = 65521;
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // Reducing after at most 4,096 bytes keeps both sums inside 32 bits.
    std::size_t n = size < 4096 ? size : 4096;
    size -= n;
    while (n-- > 0) {
      a += *p++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

}  // namespace pictova::zip
