#pragma once
// Pixel routines of the working bitmap: 32-bit pixels 0xAARRGGBB (bytes blue,
// green, red, alpha in memory). One blend rule everywhere:
//   alpha 0 keeps the destination, alpha 255 gives the source, anything else
//   gives per colour byte (s * a + d * (255 - a)) div 256 with alpha 255,
// so black under white at alpha 128 is 127. Rows are plain arrays of n pixels;
// the routines never allocate and never fail.
//
// The row routines run on SSE2, AVX2 or AVX-512 where the processor has them
// (chosen once, at start); every path gives exactly the plain per-pixel
// result.

#include <cstddef>
#include <cstdint>

namespace pictova::transitions {

using TkfxPixel = std::uint32_t;

// Colour bytes of the transparent key (red 127, green 0, blue 127).
inline constexpr TkfxPixel kKeyColor = 0x7F007F;
inline constexpr TkfxPixel kColorMask = 0xFFFFFF;

inline std::uint8_t AlphaOf(TkfxPixel p) { return static_cast<std::uint8_t>(p >> 24); }
inline TkfxPixel WithAlpha(TkfxPixel p, std::uint8_t a) {
  return (p & kColorMask) | (static_cast<TkfxPixel>(a) << 24);
}

inline TkfxPixel BlendPixel(TkfxPixel s, TkfxPixel d) {
  const TkfxPixel a = s >> 24;
  if (a == 255) return s;
  if (a == 0) return d;
  const TkfxPixel ia = a ^ 255;
  const TkfxPixel rb = ((s & 0xFF00FF) * a + (d & 0xFF00FF) * ia) >> 8;
  const TkfxPixel g = ((s & 0x00FF00) * a + (d & 0x00FF00) * ia) >> 8;
  return (rb & 0xFF00FF) | (g & 0x00FF00) | 0xFF000000u;
}

// dst := BlendPixel(src, dst) wherever the source alpha is not 0.
void BlendRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n);
// dst := BlendPixel(src, under) wherever the source alpha is not 0, else
// under: the source blended over `under` with the result in `dst`.
void BlendRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n);
// The alpha of each pixel := the matching mask cell, or 0 where the pixel's
// colour is the key; the colour bytes stay.
void MaskAlphaRow(TkfxPixel* row, const std::uint8_t* cells, std::size_t n);
// Both of the above in one pass: the new picture's row gets its alpha from
// the cells (0 where its colour is the key), then is blended over `under`
// into `dst`. Where whole stretches of the row keep their alpha from call
// to call they are not written again.
void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under,
                  TkfxPixel* dst, std::size_t n);
// How MaskBlendRow may write dst.
struct TkfxBlendWrites {
  // Written around the cache where the processor can (whole aligned
  // lines): for frames too large for the cache, which nothing reads again
  // before they are shown. StreamedRowsDone must follow the last such row
  // before dst is read or handed on.
  bool streamed = false;
  // dst already holds the row as it is (its alpha included) blended over
  // `under`, so stretches whose pixels keep their alpha may be left as
  // they are.
  bool changes_only = false;
};
void MaskBlendRow(TkfxPixel* row, const std::uint8_t* cells, const TkfxPixel* under, TkfxPixel* dst, std::size_t n,
                  TkfxBlendWrites writes);
void StreamedRowsDone();
// dst := src wherever the source alpha is not 0 (alpha bytes included).
void ShowRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n);
// dst := src where the source alpha is not 0, else under: ShowRow over a
// copy of under, in one pass. under may be dst.
void ShowRowOver(const TkfxPixel* src, const TkfxPixel* under, TkfxPixel* dst, std::size_t n);
// Each pixel shows the first of two candidates whose alpha is not 0, else
// stays: candidate c of pixel k is plus[k] for choice c[k] = 1, minus[k] for
// -1, nothing for 0.
void ShowEitherRow(const TkfxPixel* plus, const TkfxPixel* minus, const std::int8_t* first,
                   const std::int8_t* second, TkfxPixel* dst, std::size_t n);
// dst := src with alpha 255 wherever the source colour is not the key.
void KeyRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n);
// Plain copy; nothing when src and dst are the same memory. Overlapping rows
// behave as if the source were read first.
void CopyRow(const TkfxPixel* src, TkfxPixel* dst, std::size_t n);
void FillPixels(TkfxPixel* dst, std::size_t n, TkfxPixel value);
void SetAlphaRow(TkfxPixel* dst, std::size_t n, std::uint8_t alpha);
// Alpha 0 for every pixel whose colour bytes equal the key's.
void ClearKeyAlpha(TkfxPixel* dst, std::size_t n, TkfxPixel key);

// Which implementation the row routines (and the quarter turns of masks)
// use. Tests switch between them to hold every path to the same results;
// UsePixelPath answers false (and changes nothing) for a path this
// processor or build does not have.
enum class TkfxPixelPath { kPlain, kSse2, kAvx2, kAvx512 };
TkfxPixelPath ActivePixelPath();
bool UsePixelPath(TkfxPixelPath path);

}  // namespace pictova::transitions
