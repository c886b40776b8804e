#include "transitions/kfx_pixels.h"

#include <algorithm>
#include <cstring>

namespace pictova::transitions {

void BlendRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = BlendPixel(src[i], dst[i]);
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
  for (std::size_t i = 0; i < n; ++i) {
    if ((dst[i] & kColorMask) == key) dst[i] &= kColorMask;
  }
}

}  // namespace pictova::transitions
