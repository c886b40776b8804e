#include "platform/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pictova::platform {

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

std::uint32_t TableUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
  const auto& t = Tables().t;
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

#if defined(__x86_64__)

// Carry-less multiplication folds 64 bytes at a time (four lanes of 16),
// then one lane, then reduces the last 128 bits to the register (Barrett
// reduction); the few bytes left go through the tables. The constants are
// x^n mod P for the fold distances, bit-reflected over 33 bits, and
// floor(x^64 / P) and P themselves for the reduction.
constexpr std::uint64_t kFold4Low = 0x154442BD4;   // x^(4*128+32) mod P
constexpr std::uint64_t kFold4High = 0x1C6E41596;  // x^(4*128-32) mod P
constexpr std::uint64_t kFold1Low = 0x1751997D0;   // x^(128+32) mod P
constexpr std::uint64_t kFold1High = 0x0CCAA009E;  // x^(128-32) mod P
constexpr std::uint64_t kFold64 = 0x163CD6124;     // x^64 mod P
constexpr std::uint64_t kMu = 0x1F7011641;         // floor(x^64 / P)
constexpr std::uint64_t kPoly = 0x1DB710641;       // P

#define PICTOVA_CLMUL __attribute__((target("pclmul,sse4.1")))

PICTOVA_CLMUL inline __m128i Load(const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// x moved forward by the distance of k (low half times k's low half, high
// half times k's high half), plus the data found there.
PICTOVA_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

PICTOVA_CLMUL std::uint32_t FoldUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
  const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
  const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x0 = Fold(x0, k4, Load(p));
    x1 = Fold(x1, k4, Load(p + 16));
    x2 = Fold(x2, k4, Load(p + 32));
    x3 = Fold(x3, k4, Load(p + 48));
    p += 64;
    size -= 64;
  }
  __m128i x = Fold(x0, k1, x1);
  x = Fold(x, k1, x2);
  x = Fold(x, k1, x3);
  while (size >= 16) {
    x = Fold(x, k1, Load(p));
    p += 16;
    size -= 16;
  }
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  // 128 bits to 96, then to 64.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k1, 0x10), _mm_srli_si128(x, 8));
  const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  const __m128i kb = _mm_set_epi64x(static_cast<long long>(kPoly), static_cast<long long>(kMu));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), kb, 0x00);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), kb, 0x10);
  crc = static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
  return TableUpdate(crc, p, size);
}

bool HasCarrylessMultiply() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}

#undef PICTOVA_CLMUL

#endif

}  // namespace

std::uint32_t Crc32Byte(std::uint32_t crc, std::uint8_t byte) { return Tables().t[0][(crc ^ byte) & 0xFF] ^ (crc >> 8); }

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
#if defined(__x86_64__)
  if (size >= 64 && HasCarrylessMultiply()) return FoldUpdate(crc, p, size);
#endif
  return TableUpdate(crc, p, size);
}

}  // namespace pictova::platform
