#include "transitions/kfx_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictova::transitions {

#if defined(__SSE2__)
namespace {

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

}  // namespace

void BlendRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  BlendRowOver(src, dst, dst, n);
}

void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Blend4(s, d));
  }
  for (; i < n; ++i) dst[i] = BlendPixel(src[i], under[i]);
}

void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(static_cast<int>(kColorMask));
  const __m128i key = _mm_set1_epi32(static_cast<int>(kKeyColor));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i p =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), colour);
    std::int32_t four;
    std::memcpy(&four, cells + i, 4);
    const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
    const __m128i alpha = _mm_slli_epi32(_mm_unpacklo_epi16(bytes, zero), 24);
    const __m128i keyed = _mm_cmpeq_epi32(p, key);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                     _mm_or_si128(p, _mm_andnot_si128(keyed, alpha)));
  }
  for (; i < n; ++i) {
    const TkfxPixel p = row[i] & kColorMask;
    row[i] = p == kKeyColor ? p : p | (static_cast<TkfxPixel>(cells[i]) << 24);
  }
}

void ShowRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i hidden = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Select(hidden, d, s));
  }
  for (; i < n; ++i) {
    if (AlphaOf(src[i]) != 0) dst[i] = src[i];
  }
}
#else
void BlendRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = BlendPixel(src[i], dst[i]);
}

void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = BlendPixel(src[i], under[i]);
}

void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const TkfxPixel p = row[i] & kColorMask;
    row[i] = p == kKeyColor ? p : p | (static_cast<TkfxPixel>(cells[i]) << 24);
  }
}

void ShowRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (AlphaOf(src[i]) != 0) dst[i] = src[i];
  }
}
#endif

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
  for (std::size_t i = 0; i < n; ++i) {
    if ((dst[i] & kColorMask) == key) dst[i] &= kColorMask;
  }
}

}  // namespace pictova::transitions
