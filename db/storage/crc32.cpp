#include "db/storage/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pictova::db {

namespace {

std::uint32_t ZlibCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  // zlib's length is 32-bit.
  while (length > 0) {
    const std::size_t piece = std::min<std::size_t>(length, std::size_t{1} << 30);
    crc = static_cast<std::uint32_t>(crc32(crc, bytes, static_cast<uInt>(piece)));
    bytes += piece;
    length -= piece;
  }
  return crc;
}

#if defined(__x86_64__)

#define PICTOVA_CARRYLESS __attribute__((target("pclmul,sse4.1")))

PICTOVA_CARRYLESS inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A lane folded forward over 128 bits onto the next one.
PICTOVA_CARRYLESS inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x11), low), next);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

// The CRC register (zlib's value complemented) after `length` more bytes,
// `length` a multiple of 16 and at least 64: four 128-bit lanes are folded
// forward 512 bits at a time, then into one lane, which is folded to 64
// bits and Barrett-reduced to 32. The constants are powers of x modulo the
// bit-reflected polynomial.
PICTOVA_CARRYLESS std::uint32_t FoldCrc32(std::uint32_t state, const std::uint8_t* bytes, std::size_t length) {
  const __m128i fold512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i fold128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = Load(bytes + 16);
  __m128i x3 = Load(bytes + 32);
  __m128i x4 = Load(bytes + 48);
  bytes += 64;
  length -= 64;
  while (length >= 64) {
    x1 = Fold(x1, fold512, Load(bytes));
    x2 = Fold(x2, fold512, Load(bytes + 16));
    x3 = Fold(x3, fold512, Load(bytes + 32));
    x4 = Fold(x4, fold512, Load(bytes + 48));
    bytes += 64;
    length -= 64;
  }
  x1 = Fold(x1, fold128, x2);
  x1 = Fold(x1, fold128, x3);
  x1 = Fold(x1, fold128, x4);
  while (length >= 16) {
    x1 = Fold(x1, fold128, Load(bytes));
    bytes += 16;
    length -= 16;
  }
  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, fold128, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00), x2);
  // 64 bits to 32.
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

#undef PICTOVA_CARRYLESS

#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
#if defined(__x86_64__)
  if (length >= 64 && HasCarrylessMultiply()) {
    const std::size_t folded = length & ~std::size_t{15};
    crc = ~FoldCrc32(~crc, bytes, folded);
    bytes += folded;
    length -= folded;
  }
#endif
  return ZlibCrc32(crc, bytes, length);
}

}  // namespace pictova::db
