/*
 * Maps formats to bit depths and names, sizes padded DIB rows, swaps red and blue in 24-bit runs,
 * and tests palettes for gray.
 */
#include "imaging/dib_format.h"

#include "imaging/errors.h"

namespace pictova::imaging {

int ImageFormatBitCount(TDibFormat format) {
  switch (format) {
    case ifBilevel:
      return 1;
    case ifGrayShades16:
    case ifColor16:
      return 4;
    case ifGrayShades256:
    case ifColor256:
      return 8;
    case ifColor24:
      return 24;
  }
  throw EZuzezeriError("Internal error: Invalid image format");
}

TDibFormat BitCountToImageFormat(int bit_count) {
  switch (bit_count) {
    case 1:
      return ifBilevel;
    case 4:
      // 4 and 8 bits give the colour formats, never the gray ones.
      return ifColor16;
    case 8:
      return ifColor256;
    case 24:
      return ifColor24;
    default:
      throw EZuzezeriError("Unsupported bit count");
  }
}

std::string ImageFormatName(TDibFormat format) {
  switch (format) {
    case ifBilevel:
      return "Black and white";
    case ifGrayShades16:
      return "16 shades of gray";
    case ifGrayShades256:
      return "256 shades of gray";
    case ifColor16:
      return "16 color";
    case ifColor256:
      return "256 color";
    case ifColor24:
      return "True color";
  }
  return "";
}

// Relies on the enum order: values 0..4 carry a palette, ifColor24 and above do not.
bool ImageFormatHasPalette(TDibFormat format) { return format <= ifColor256; }

std::int64_t DibRowStride(std::int64_t width, int bit_count) {
  // Example: width 3 at 24 bits is 72 bits, so (72 + 31) / 32 * 4 = 12 bytes; width 10 at 1 bit
  // gives 4.
  return (width * bit_count + 31) / 32 * 4;
}

void SwapRgbTriples(void* buffer, std::size_t byte_count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  // One or two trailing bytes beyond the last whole group are left as they are.
  for (std::size_t n = byte_count / 3; n > 0; --n, p += 3) {
    const std::uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

bool IsGrayPalette(const TLogPalette& palette) {
  // An empty palette has no entries to test and counts as gray.
  const int count = palette.palNumEntries > 256 ? 256 : palette.palNumEntries;
  for (int i = 0; i < count; ++i) {
    const TPaletteEntry& e = palette.palPalEntry[i];
    if (e.peRed != e.peGreen || e.peGreen != e.peBlue) return false;
  }
  return true;
}

}  // namespace pictova::imaging
