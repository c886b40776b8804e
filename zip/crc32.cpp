/*
 * CRC-32 is passed on to the platform routines; the RFC 1950 running checksum is computed here in
 * rounds of up to 4,096 bytes.
 */
#include "zip/crc32.h"

#include "platform/crc32.h"

namespace pictova::zip {

std::uint32_t ZaCrc32Byte(std::uint32_t crc, std::uint8_t byte) { return platform::Crc32Byte(crc, byte); }

std::uint32_t ZaCrc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  return platform::Crc32Update(crc, data, size);
}

std::uint32_t ZaCrc32(const void* data, std::size_t size) { return ~ZaCrc32Update(0xFFFFFFFFu, data, size); }

std::uint32_t ZaAdler32Update(std::uint32_t adler, const void* data, std::size_t size) {
  constexpr std::uint32_t kBase = 65521;
  // The low half holds the byte sum a and the high half the sum of sums b; e.g. start 1 with byte
  // 0x41 gives a = 66, b = 66, result 0x00420042.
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
