#include "transitions/kfx_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PICTOVA_KFX_X86 1
#endif

namespace pictova::transitions {

namespace {

// The result of one pixel of MaskBlendRow: the new pixel with its alpha
// from the cell, and what it gives over `under`.
inline TkfxPixel MaskedPixel(TkfxPixel p, std::uint8_t cell) {
  const TkfxPixel colour = p & kColorMask;
  return colour == kKeyColor ? colour : colour | (static_cast<TkfxPixel>(cell) << 24);
}

namespace plain {

void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = BlendPixel(src[i], under[i]);
}

void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) row[i] = MaskedPixel(row[i], cells[i]);
}

void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under,
                  TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    row[i] = MaskedPixel(row[i], cells[i]);
    dst[i] = BlendPixel(row[i], under[i]);
  }
}

void ShowRow(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = AlphaOf(src[i]) != 0 ? src[i] : under[i];
}

void ShowEitherRow(const TkfxPixel* plus, const TkfxPixel* minus, const std::int8_t* first,
                   const std::int8_t* second, TkfxPixel* dst, std::size_t n) {
  auto pick = [&](std::int8_t choice, std::size_t k) -> TkfxPixel {
    return choice > 0 ? plus[k] : choice < 0 ? minus[k] : 0;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const TkfxPixel a = pick(first[k], k);
    if (AlphaOf(a) != 0) {
      dst[k] = a;
      continue;
    }
    const TkfxPixel b = pick(second[k], k);
    if (AlphaOf(b) != 0) dst[k] = b;
  }
}

}  // namespace plain

#if PICTOVA_KFX_X86
namespace sse2 {

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The alpha of each of two pixels repeated over its four 16-bit lanes.
inline __m128i SpreadAlpha(__m128i pair) {
  return _mm_or_si128(pair, _mm_slli_epi32(pair, 16));
}

// Four pixels of src blended over four of under, in 16-bit lanes;
// s * a + d * (255 - a) never exceeds 255 * 255, so the lanes give exactly
// the scalar rule.
inline __m128i Blend4(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ff16 = _mm_set1_epi16(255);
  const __m128i ff32 = _mm_set1_epi32(255);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i a = _mm_srli_epi32(s, 24);
  const __m128i a_lo = SpreadAlpha(_mm_unpacklo_epi32(a, a));
  const __m128i a_hi = SpreadAlpha(_mm_unpackhi_epi32(a, a));
  const __m128i lo = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), a_lo),
                    _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_xor_si128(a_lo, ff16))),
      8);
  const __m128i hi = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), a_hi),
                    _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_xor_si128(a_hi, ff16))),
      8);
  __m128i r = _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
  r = Select(_mm_cmpeq_epi32(a, ff32), s, r);
  return Select(_mm_cmpeq_epi32(a, zero), d, r);
}

inline __m128i Load(const TkfxPixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(TkfxPixel* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four cells as the alpha bytes of four pixels, where the colour is not the
// key; the colour bytes of p kept.
inline __m128i Masked4(__m128i p, const std::uint8_t* cells) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_and_si128(p, _mm_set1_epi32(static_cast<int>(kColorMask)));
  std::int32_t four;
  std::memcpy(&four, cells, 4);
  const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
  const __m128i alpha = _mm_slli_epi32(_mm_unpacklo_epi16(bytes, zero), 24);
  const __m128i keyed = _mm_cmpeq_epi32(colour, _mm_set1_epi32(static_cast<int>(kKeyColor)));
  return _mm_or_si128(colour, _mm_andnot_si128(keyed, alpha));
}

void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) Store(dst + i, Blend4(Load(src + i), Load(under + i)));
  plain::BlendRowOver(src + i, under + i, dst + i, n - i);
}

void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) Store(row + i, Masked4(Load(row + i), cells + i));
  plain::MaskAlphaRow(row + i, cells + i, n - i);
}

void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under,
                  TkfxPixel* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i masked = Masked4(Load(row + i), cells + i);
    Store(row + i, masked);
    Store(dst + i, Blend4(masked, Load(under + i)));
  }
  plain::MaskBlendRow(row + i, cells + i, under + i, dst + i, n - i);
}

void ShowRow(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = Load(src + i);
    const __m128i hidden = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero);
    Store(dst + i, Select(hidden, Load(under + i), s));
  }
  plain::ShowRow(src + i, under + i, dst + i, n - i);
}

}  // namespace sse2

// The same routines eight pixels at a time. Compiled for AVX2 function by
// function, so nothing of it runs unless the processor has it.
namespace avx2 {

#define PICTOVA_AVX2 __attribute__((target("avx2")))

PICTOVA_AVX2 inline __m256i Load(const TkfxPixel* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PICTOVA_AVX2 inline void Store(TkfxPixel* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// As sse2::Blend4, in one multiply-add per eight bytes: with 128 taken
// from every byte, s * a + d * (255 - a) = (s - 128) * a + (d - 128) *
// (255 - a) + 128 * 255. The first two terms are one multiply-add of the
// unsigned weights by the signed bytes, whose sum lies within -32640 ..
// 32385 so no lane saturates; adding 32640 in 16 bits then gives the exact
// sum as an unsigned lane, whose high byte is the blended byte.
PICTOVA_AVX2 inline __m256i Blend8(__m256i s, __m256i d) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  // Each pixel's alpha byte copied into its four bytes.
  const __m256i alpha_bytes =
      _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7,
                                              7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
  const __m256i inverse_bytes = _mm256_xor_si256(alpha_bytes, _mm256_set1_epi8(-1));
  const __m256i sf = _mm256_xor_si256(s, flip), df = _mm256_xor_si256(d, flip);
  const __m256i bias = _mm256_set1_epi16(128 * 255);
  const __m256i lo = _mm256_srli_epi16(
      _mm256_add_epi16(
          _mm256_maddubs_epi16(_mm256_unpacklo_epi8(alpha_bytes, inverse_bytes), _mm256_unpacklo_epi8(sf, df)), bias),
      8);
  const __m256i hi = _mm256_srli_epi16(
      _mm256_add_epi16(
          _mm256_maddubs_epi16(_mm256_unpackhi_epi8(alpha_bytes, inverse_bytes), _mm256_unpackhi_epi8(sf, df)), bias),
      8);
  __m256i r = _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
  const __m256i a = _mm256_srli_epi32(s, 24);
  r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255)));
  return _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(a, _mm256_setzero_si256()));
}

// Eight alphas all 0 or all 255 need no arithmetic.
PICTOVA_AVX2 inline __m256i BlendOrPick8(__m256i s, __m256i d) {
  const __m256i alpha = _mm256_srli_epi32(s, 24);
  const int opaque = _mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))));
  if (opaque == 0xFF) return s;
  const int clear = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256())));
  if (clear == 0xFF) return d;
  return Blend8(s, d);
}

PICTOVA_AVX2 inline __m256i Masked8(__m256i p, const std::uint8_t* cells) {
  const __m256i colour = _mm256_and_si256(p, _mm256_set1_epi32(static_cast<int>(kColorMask)));
  const __m256i alpha = _mm256_slli_epi32(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cells))), 24);
  const __m256i keyed = _mm256_cmpeq_epi32(colour, _mm256_set1_epi32(static_cast<int>(kKeyColor)));
  return _mm256_or_si256(colour, _mm256_andnot_si256(keyed, alpha));
}

PICTOVA_AVX2 void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst,
                               std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) Store(dst + i, BlendOrPick8(Load(src + i), Load(under + i)));
  sse2::BlendRowOver(src + i, under + i, dst + i, n - i);
}

PICTOVA_AVX2 void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) Store(row + i, Masked8(Load(row + i), cells + i));
  sse2::MaskAlphaRow(row + i, cells + i, n - i);
}

// A composed pixel's store: streamed stores go around the cache and need
// dst + i on a 32-byte boundary.
template <bool kStream>
PICTOVA_AVX2 inline void Out(TkfxPixel* p, __m256i v) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  } else {
    Store(p, v);
  }
}

// Runs of 32 cells that are all 0 (the old picture shows) or all 255 (the
// new one shows but for its key-coloured pixels) skip the arithmetic. With
// kChangesOnly, a run whose pixels keep the alpha they hold is not written:
// dst already shows it.
template <bool kStream, bool kChangesOnly>
PICTOVA_AVX2 void MaskBlendRowTo(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst,
                                 std::size_t n) {
  const __m256i colour_mask = _mm256_set1_epi32(static_cast<int>(kColorMask));
  const __m256i key = _mm256_set1_epi32(static_cast<int>(kKeyColor));
  const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
    const int zero = _mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_setzero_si256()));
    if (zero == -1) {
      // Alpha 0 everywhere: the new row's alpha cleared where it is not,
      // the old row shown.
      __m256i alphas = _mm256_setzero_si256();
      for (std::size_t k = 0; k < 32; k += 8) alphas = _mm256_or_si256(alphas, Load(row + i + k));
      const bool clear = _mm256_testz_si256(alphas, alpha_mask) != 0;
      if (kChangesOnly && clear) continue;
      for (std::size_t k = 0; k < 32; k += 8) Out<kStream>(dst + i + k, Load(under + i + k));
      if (!clear) {
        for (std::size_t k = 0; k < 32; k += 8) Store(row + i + k, _mm256_and_si256(Load(row + i + k), colour_mask));
      }
      continue;
    }
    const int full = _mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(-1)));
    if (full == -1) {
      // Alpha 255 but on the key: the new row shows, written back only
      // when its alpha changed (as in the rest of a settled picture).
      __m256i masked[4], keyed[4];
      __m256i changed = _mm256_setzero_si256(), any_keyed = _mm256_setzero_si256();
      for (std::size_t k = 0; k < 4; ++k) {
        const __m256i p = Load(row + i + 8 * k);
        const __m256i colour = _mm256_and_si256(p, colour_mask);
        keyed[k] = _mm256_cmpeq_epi32(colour, key);
        any_keyed = _mm256_or_si256(any_keyed, keyed[k]);
        masked[k] = _mm256_or_si256(colour, _mm256_andnot_si256(keyed[k], alpha_mask));
        changed = _mm256_or_si256(changed, _mm256_xor_si256(p, masked[k]));
      }
      if (kChangesOnly && _mm256_testz_si256(changed, changed)) continue;
      // The old row is read only under key pixels, which are rare.
      const bool none_keyed = _mm256_testz_si256(any_keyed, any_keyed) != 0;
      for (std::size_t k = 0; k < 4; ++k) {
        Out<kStream>(dst + i + 8 * k,
                     none_keyed ? masked[k] : _mm256_blendv_epi8(masked[k], Load(under + i + 8 * k), keyed[k]));
      }
      if (!_mm256_testz_si256(changed, changed)) {
        for (std::size_t k = 0; k < 4; ++k) Store(row + i + 8 * k, masked[k]);
      }
      continue;
    }
    // Mixed cells change from tick to tick: written back without asking.
    if constexpr (kChangesOnly) {
      __m256i masked[4];
      __m256i changed = _mm256_setzero_si256();
      for (std::size_t k = 0; k < 4; ++k) {
        const __m256i p = Load(row + i + 8 * k);
        masked[k] = Masked8(p, cells + i + 8 * k);
        changed = _mm256_or_si256(changed, _mm256_xor_si256(p, masked[k]));
      }
      if (_mm256_testz_si256(changed, changed)) continue;
      for (std::size_t k = 0; k < 4; ++k) {
        Store(row + i + 8 * k, masked[k]);
        Out<kStream>(dst + i + 8 * k, Blend8(masked[k], Load(under + i + 8 * k)));
      }
      continue;
    }
    for (std::size_t k = 0; k < 32; k += 8) {
      const __m256i masked = Masked8(Load(row + i + k), cells + i + k);
      Store(row + i + k, masked);
      Out<kStream>(dst + i + k, Blend8(masked, Load(under + i + k)));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i masked = Masked8(Load(row + i), cells + i);
    Store(row + i, masked);
    Out<kStream>(dst + i, BlendOrPick8(masked, Load(under + i)));
  }
  sse2::MaskBlendRow(row + i, cells + i, under + i, dst + i, n - i);
}

PICTOVA_AVX2 void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst,
                               std::size_t n) {
  MaskBlendRowTo<false, false>(row, cells, under, dst, n);
}

PICTOVA_AVX2 void ShowRow(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = Load(src + i);
    const __m256i hidden = _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), _mm256_setzero_si256());
    Store(dst + i, _mm256_blendv_epi8(s, Load(under + i), hidden));
  }
  sse2::ShowRow(src + i, under + i, dst + i, n - i);
}

PICTOVA_AVX2 inline __m256i Choice8(const std::int8_t* c) {
  return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)));
}

PICTOVA_AVX2 void ShowEitherRow(const TkfxPixel* plus, const TkfxPixel* minus,
                                const std::int8_t* first, const std::int8_t* second, TkfxPixel* dst,
                                std::size_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i p = Load(plus + k), m = Load(minus + k);
    const __m256i c1 = Choice8(first + k), c2 = Choice8(second + k);
    // A candidate of no choice is a pixel of alpha 0.
    const __m256i a = _mm256_and_si256(_mm256_blendv_epi8(p, m, c1),
                                       _mm256_xor_si256(_mm256_cmpeq_epi32(c1, zero), _mm256_set1_epi32(-1)));
    const __m256i b = _mm256_and_si256(_mm256_blendv_epi8(p, m, c2),
                                       _mm256_xor_si256(_mm256_cmpeq_epi32(c2, zero), _mm256_set1_epi32(-1)));
    const __m256i a_clear = _mm256_cmpeq_epi32(_mm256_and_si256(a, alpha), zero);
    const __m256i b_clear = _mm256_cmpeq_epi32(_mm256_and_si256(b, alpha), zero);
    const __m256i under = _mm256_blendv_epi8(b, Load(dst + k), b_clear);
    Store(dst + k, _mm256_blendv_epi8(a, under, a_clear));
  }
  plain::ShowEitherRow(plus + k, minus + k, first + k, second + k, dst + k, n - k);
}

#undef PICTOVA_AVX2

}  // namespace avx2

// The blends sixteen pixels at a time, the same arithmetic as avx2's in
// lanes twice as wide. Row ends go to the avx2 routines, which every
// processor with these instructions has.
// GCC 12's own headers fill the unused source of these intrinsics from a
// variable it then calls uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace avx512 {

#define PICTOVA_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

PICTOVA_AVX512 inline __m512i Load(const TkfxPixel* p) { return _mm512_loadu_si512(p); }
PICTOVA_AVX512 inline void Store(TkfxPixel* p, __m512i v) { _mm512_storeu_si512(p, v); }

// As avx2::Blend8.
PICTOVA_AVX512 inline __m512i Blend16(__m512i s, __m512i d) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  // Each pixel's alpha byte copied into its four bytes.
  const __m512i alpha_bytes = _mm512_shuffle_epi8(
      s, _mm512_broadcast_i32x4(_mm_set_epi8(15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3)));
  const __m512i inverse_bytes = _mm512_xor_si512(alpha_bytes, _mm512_set1_epi8(-1));
  const __m512i sf = _mm512_xor_si512(s, flip), df = _mm512_xor_si512(d, flip);
  const __m512i bias = _mm512_set1_epi16(128 * 255);
  const __m512i lo = _mm512_srli_epi16(
      _mm512_add_epi16(
          _mm512_maddubs_epi16(_mm512_unpacklo_epi8(alpha_bytes, inverse_bytes), _mm512_unpacklo_epi8(sf, df)), bias),
      8);
  const __m512i hi = _mm512_srli_epi16(
      _mm512_add_epi16(
          _mm512_maddubs_epi16(_mm512_unpackhi_epi8(alpha_bytes, inverse_bytes), _mm512_unpackhi_epi8(sf, df)), bias),
      8);
  __m512i r = _mm512_or_si512(_mm512_packus_epi16(lo, hi), _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
  const __m512i a = _mm512_srli_epi32(s, 24);
  r = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, _mm512_set1_epi32(255)), r, s);
  return _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512()), r, d);
}

// Sixteen cells as the alpha bytes of sixteen pixels, where the colour is
// not the key's.
PICTOVA_AVX512 inline __m512i Masked16(__m512i p, const std::uint8_t* cells) {
  const __m512i colour = _mm512_and_si512(p, _mm512_set1_epi32(static_cast<int>(kColorMask)));
  const __m512i alpha =
      _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells))), 24);
  const __mmask16 shown = _mm512_cmpneq_epi32_mask(colour, _mm512_set1_epi32(static_cast<int>(kKeyColor)));
  return _mm512_mask_or_epi32(colour, shown, colour, alpha);
}

PICTOVA_AVX512 void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i s = Load(src + i);
    const __m512i a = _mm512_srli_epi32(s, 24);
    // Sixteen alphas all 255 or all 0 need no arithmetic.
    if (_mm512_cmpeq_epi32_mask(a, _mm512_set1_epi32(255)) == 0xFFFF) {
      Store(dst + i, s);
    } else if (_mm512_test_epi32_mask(a, a) == 0) {
      Store(dst + i, Load(under + i));
    } else {
      Store(dst + i, Blend16(s, Load(under + i)));
    }
  }
  avx2::BlendRowOver(src + i, under + i, dst + i, n - i);
}

// As avx2::Out, on 64-byte boundaries.
template <bool kStream>
PICTOVA_AVX512 inline void Out(TkfxPixel* p, __m512i v) {
  if constexpr (kStream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
  } else {
    Store(p, v);
  }
}

// As avx2::MaskBlendRow: runs of 32 cells all 0 or all 255 skip the
// arithmetic, and there the new row is written back only when its alpha
// changes.
template <bool kStream, bool kChangesOnly>
PICTOVA_AVX512 void MaskBlendRowTo(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst,
                                   std::size_t n) {
  const __m512i colour_mask = _mm512_set1_epi32(static_cast<int>(kColorMask));
  const __m512i key = _mm512_set1_epi32(static_cast<int>(kKeyColor));
  const __m512i alpha_mask = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
    if (_mm256_testz_si256(c, c)) {
      const __m512i alphas = _mm512_or_si512(Load(row + i), Load(row + i + 16));
      const bool clear = _mm512_test_epi32_mask(alphas, alpha_mask) == 0;
      if (kChangesOnly && clear) continue;
      Out<kStream>(dst + i, Load(under + i));
      Out<kStream>(dst + i + 16, Load(under + i + 16));
      if (!clear) {
        Store(row + i, _mm512_and_si512(Load(row + i), colour_mask));
        Store(row + i + 16, _mm512_and_si512(Load(row + i + 16), colour_mask));
      }
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(-1))) == -1) {
      __m512i masked[2];
      __mmask16 keyed[2];
      __m512i changed = _mm512_setzero_si512();
      for (std::size_t k = 0; k < 2; ++k) {
        const __m512i p = Load(row + i + 16 * k);
        const __m512i colour = _mm512_and_si512(p, colour_mask);
        keyed[k] = _mm512_cmpeq_epi32_mask(colour, key);
        masked[k] = _mm512_mask_or_epi32(colour, static_cast<__mmask16>(~keyed[k]), colour, alpha_mask);
        changed = _mm512_or_si512(changed, _mm512_xor_si512(p, masked[k]));
      }
      if (kChangesOnly && _mm512_test_epi32_mask(changed, changed) == 0) continue;
      for (std::size_t k = 0; k < 2; ++k) {
        // The old row is read only under key pixels, which are rare: a blend
        // with memory under a mask of few bits costs as much as the rest of
        // the run.
        Out<kStream>(dst + i + 16 * k, keyed[k] == 0
                                           ? masked[k]
                                           : _mm512_mask_blend_epi32(keyed[k], masked[k], Load(under + i + 16 * k)));
      }
      if (_mm512_test_epi32_mask(changed, changed) != 0) {
        Store(row + i, masked[0]);
        Store(row + i + 16, masked[1]);
      }
      continue;
    }
    if constexpr (kChangesOnly) {
      const __m512i p0 = Load(row + i), p1 = Load(row + i + 16);
      const __m512i m0 = Masked16(p0, cells + i), m1 = Masked16(p1, cells + i + 16);
      const __m512i changed = _mm512_or_si512(_mm512_xor_si512(p0, m0), _mm512_xor_si512(p1, m1));
      if (_mm512_test_epi32_mask(changed, changed) == 0) continue;
      Store(row + i, m0);
      Store(row + i + 16, m1);
      Out<kStream>(dst + i, Blend16(m0, Load(under + i)));
      Out<kStream>(dst + i + 16, Blend16(m1, Load(under + i + 16)));
      continue;
    }
    for (std::size_t k = 0; k < 32; k += 16) {
      const __m512i masked = Masked16(Load(row + i + k), cells + i + k);
      Store(row + i + k, masked);
      Out<kStream>(dst + i + k, Blend16(masked, Load(under + i + k)));
    }
  }
  // A row's last stretch shorter than a run, sixteen at a time while it can.
  for (; i + 16 <= n; i += 16) {
    const __m512i masked = Masked16(Load(row + i), cells + i);
    Store(row + i, masked);
    Out<kStream>(dst + i, Blend16(masked, Load(under + i)));
  }
  avx2::MaskBlendRow(row + i, cells + i, under + i, dst + i, n - i);
}

PICTOVA_AVX512 void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst,
                                 std::size_t n) {
  MaskBlendRowTo<false, false>(row, cells, under, dst, n);
}

PICTOVA_AVX512 void ShowRow(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i s = Load(src + i);
    Store(dst + i, _mm512_mask_blend_epi32(_mm512_test_epi32_mask(s, alpha), Load(under + i), s));
  }
  avx2::ShowRow(src + i, under + i, dst + i, n - i);
}

#undef PICTOVA_AVX512

}  // namespace avx512
#pragma GCC diagnostic pop
#endif

#if PICTOVA_KFX_X86
using TMaskBlendRow = void (*)(TkfxPixel*, const std::uint8_t*, const TkfxPixel*, TkfxPixel*, std::size_t);

// A row of streamed stores, which need dst on a kAlign-byte boundary: the
// pixels before it go through the cache (kHead), and so does the whole row
// when its pixels are off their 4-byte places and never line up (kCached).
template <std::uintptr_t kAlign, TMaskBlendRow kHead, TMaskBlendRow kStreamed, TMaskBlendRow kCached>
void StreamedMaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst,
                          std::size_t n) {
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(dst) % kAlign;
  const std::size_t head = std::min(n, static_cast<std::size_t>((kAlign - offset) % kAlign) / sizeof(TkfxPixel));
  kHead(row, cells, under, dst, head);
  const TMaskBlendRow body = reinterpret_cast<std::uintptr_t>(dst + head) % kAlign == 0 ? kStreamed : kCached;
  body(row + head, cells + head, under + head, dst + head, n - head);
}
#endif

struct TkfxRowRoutines {
  TkfxPixelPath path;
  void (*blend_over)(const TkfxPixel*, const TkfxPixel*, TkfxPixel*, std::size_t);
  void (*mask_alpha)(TkfxPixel*, const std::uint8_t*, std::size_t);
  void (*mask_blend)(TkfxPixel*, const std::uint8_t*, const TkfxPixel*, TkfxPixel*, std::size_t);
  // By TkfxBlendWrites: [streamed + 2 * changes_only].
  void (*mask_blend_as[4])(TkfxPixel*, const std::uint8_t*, const TkfxPixel*, TkfxPixel*, std::size_t);
  void (*show)(const TkfxPixel*, const TkfxPixel*, TkfxPixel*, std::size_t);
  void (*show_either)(const TkfxPixel*, const TkfxPixel*, const std::int8_t*, const std::int8_t*,
                      TkfxPixel*, std::size_t);
};

// The plain and SSE2 paths write every pixel the same way, which leaves
// dst as the other writes would.
constexpr TkfxRowRoutines kPlain{TkfxPixelPath::kPlain,
                                 plain::BlendRowOver,
                                 plain::MaskAlphaRow,
                                 plain::MaskBlendRow,
                                 {plain::MaskBlendRow, plain::MaskBlendRow, plain::MaskBlendRow, plain::MaskBlendRow},
                                 plain::ShowRow,
                                 plain::ShowEitherRow};
#if PICTOVA_KFX_X86
constexpr TkfxRowRoutines kSse2{TkfxPixelPath::kSse2,
                                sse2::BlendRowOver,
                                sse2::MaskAlphaRow,
                                sse2::MaskBlendRow,
                                {sse2::MaskBlendRow, sse2::MaskBlendRow, sse2::MaskBlendRow, sse2::MaskBlendRow},
                                sse2::ShowRow,
                                plain::ShowEitherRow};
constexpr TkfxRowRoutines kAvx2{
    TkfxPixelPath::kAvx2,
    avx2::BlendRowOver,
    avx2::MaskAlphaRow,
    avx2::MaskBlendRow,
    {avx2::MaskBlendRowTo<false, false>,
     StreamedMaskBlendRow<32, sse2::MaskBlendRow, avx2::MaskBlendRowTo<true, false>,
                          avx2::MaskBlendRowTo<false, false>>,
     avx2::MaskBlendRowTo<false, true>,
     StreamedMaskBlendRow<32, sse2::MaskBlendRow, avx2::MaskBlendRowTo<true, true>, avx2::MaskBlendRowTo<false, true>>},
    avx2::ShowRow,
    avx2::ShowEitherRow};
constexpr TkfxRowRoutines kAvx512{TkfxPixelPath::kAvx512,
                                  avx512::BlendRowOver,
                                  avx2::MaskAlphaRow,
                                  avx512::MaskBlendRow,
                                  {avx512::MaskBlendRowTo<false, false>,
                                   StreamedMaskBlendRow<64, avx2::MaskBlendRow, avx512::MaskBlendRowTo<true, false>,
                                                        avx512::MaskBlendRowTo<false, false>>,
                                   avx512::MaskBlendRowTo<false, true>,
                                   StreamedMaskBlendRow<64, avx2::MaskBlendRow, avx512::MaskBlendRowTo<true, true>,
                                                        avx512::MaskBlendRowTo<false, true>>},
                                  avx512::ShowRow,
                                  avx2::ShowEitherRow};
#endif

bool Supported(TkfxPixelPath path) {
#if PICTOVA_KFX_X86
  // May run before the run-time library's own start-up has read the
  // processor's features.
  __builtin_cpu_init();
#endif
  switch (path) {
    case TkfxPixelPath::kPlain: return true;
#if PICTOVA_KFX_X86
    case TkfxPixelPath::kSse2: return __builtin_cpu_supports("sse2");
    case TkfxPixelPath::kAvx2: return __builtin_cpu_supports("avx2");
    case TkfxPixelPath::kAvx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    case TkfxPixelPath::kSse2:
    case TkfxPixelPath::kAvx2:
    case TkfxPixelPath::kAvx512: return false;
#endif
  }
  return false;
}

const TkfxRowRoutines& RoutinesFor(TkfxPixelPath path) {
#if PICTOVA_KFX_X86
  if (path == TkfxPixelPath::kAvx512) return kAvx512;
  if (path == TkfxPixelPath::kAvx2) return kAvx2;
  if (path == TkfxPixelPath::kSse2) return kSse2;
#endif
  return kPlain;
}

TkfxPixelPath BestPath() {
  for (const TkfxPixelPath p : {TkfxPixelPath::kAvx512, TkfxPixelPath::kAvx2, TkfxPixelPath::kSse2}) {
    if (Supported(p)) return p;
  }
  return TkfxPixelPath::kPlain;
}

// Plain until the module's start picks the processor's best; every path
// gives the same pixels, so a call before that is only slower.
constinit const TkfxRowRoutines* g_routines = &kPlain;
[[maybe_unused]] const bool g_chosen = (g_routines = &RoutinesFor(BestPath()), true);

}  // namespace

void BlendRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  g_routines->blend_over(src, dst, dst, n);
}

void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  g_routines->blend_over(src, under, dst, n);
}

void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n) {
  g_routines->mask_alpha(row, cells, n);
}

void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under,
                  TkfxPixel* dst, std::size_t n) {
  g_routines->mask_blend(row, cells, under, dst, n);
}

void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst, std::size_t n,
                  TkfxBlendWrites writes) {
  g_routines->mask_blend_as[(writes.streamed ? 1 : 0) + (writes.changes_only ? 2 : 0)](row, cells, under, dst, n);
}

void StreamedRowsDone() {
#if PICTOVA_KFX_X86
  _mm_sfence();
#endif
}

void ShowRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) { g_routines->show(src, dst, dst, n); }

void ShowRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  g_routines->show(src, under, dst, n);
}

void ShowEitherRow(const TkfxPixel* plus, const TkfxPixel* minus, const std::int8_t* first,
                   const std::int8_t* second, TkfxPixel* dst, std::size_t n) {
  g_routines->show_either(plus, minus, first, second, dst, n);
}

TkfxPixelPath ActivePixelPath() { return g_routines->path; }

bool UsePixelPath(TkfxPixelPath path) {
  if (!Supported(path)) return false;
  g_routines = &RoutinesFor(path);
  return true;
}

void KeyRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if ((src[i] & kColorMask) != kKeyColor) dst[i] = src[i] | 0xFF000000u;
  }
}

void CopyRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  if (src == dst || n == 0) return;
  std::memmove(dst, src, n * sizeof(TkfxPixel));
}

void FillPixels(TkfxPixel* dst, std::size_t n, TkfxPixel value) { std::fill_n(dst, n, value); }

void SetAlphaRow(TkfxPixel* dst, std::size_t n, std::uint8_t alpha) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = WithAlpha(dst[i], alpha);
}

void ClearKeyAlpha(TkfxPixel* dst, std::size_t n, TkfxPixel key) {
  key &= kColorMask;
  std::size_t i = 0;
#if PICTOVA_KFX_X86
  // Key pixels are few: sixteen pixels are read and compared at a time and
  // written back only when one of them is the key's, so a picture whose key
  // pixels are already clear is only read.
  const __m128i colour_mask = _mm_set1_epi32(static_cast<int>(kColorMask));
  const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(key));
  auto keyed = [&](__m128i v) {
    return _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(v, colour_mask), wanted), alpha_mask);
  };
  for (; i + 16 <= n; i += 16) {
    __m128i v[4], k[4];
    for (int j = 0; j < 4; ++j) {
      v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i + 4 * j));
      // Only alpha bytes still set on a key pixel matter.
      k[j] = _mm_and_si128(keyed(v[j]), v[j]);
    }
    const __m128i any = _mm_or_si128(_mm_or_si128(k[0], k[1]), _mm_or_si128(k[2], k[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF) continue;
    for (int j = 0; j < 4; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4 * j), _mm_andnot_si128(k[j], v[j]));
    }
  }
#endif
  for (; i < n; ++i) {
    if ((dst[i] & kColorMask) == key) dst[i] &= kColorMask;
  }
}

}  // namespace pictova::transitions
