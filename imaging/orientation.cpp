/*
 * Maps stored pixels to their displayed place for orientations 1 to 8, and reads the orientation
 * tag from an Exif block. PlaceStoredRow takes one decoded row at a time and writes it as a row or
 * column of the oriented image, copying the whole row when nothing moves. ExifOrientation walks
 * the first TIFF directory, checking every entry against the block, and falls back to 1.
 */
#include "imaging/orientation.h"

#include <cstring>

namespace pictova::imaging {

bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

void PlaceStoredRow(TDibGraphic& oriented, int orientation, int stored_height, int stored_y, const TDibGraphic& band,
                    int band_y) {
  const int w = band.GetWidth();
  const int bits = band.BitCount();
  const std::uint8_t* row = band.ScanLine(band_y);
  const auto bytes = static_cast<std::size_t>(bits / 8);
  // Where stored pixel sx goes: for 1 to 4 the row stays a row, mirrored
  // for 2 and 3; for 5 to 8 it becomes a column, read downwards for 5 and 6.
  const bool swap = OrientationSwapsSides(orientation);
  const bool mirrored = swap ? orientation == 7 || orientation == 8 : orientation == 2 || orientation == 3;
  const bool from_bottom = swap ? orientation == 6 || orientation == 7 : orientation == 3 || orientation == 4;
  const int line = from_bottom ? stored_height - 1 - stored_y : stored_y;
  // Whole-byte pixels that neither move nor mirror are copied as one piece. Packed 1- and 4-bit
  // pixels always go pixel by pixel through their palette indices.
  if (!swap && !mirrored && bits >= 8) {
    std::memcpy(oriented.ScanLine(line), row, static_cast<std::size_t>(w) * bytes);
    return;
  }
  for (int sx = 0; sx < w; ++sx) {
    const int along = mirrored ? w - 1 - sx : sx;
    const int x = swap ? line : along, y = swap ? along : line;
    if (bits >= 8) {
      std::memcpy(oriented.ScanLine(y) + static_cast<std::size_t>(x) * bytes,
                  row + static_cast<std::size_t>(sx) * bytes, bytes);
    } else {
      oriented.SetPaletteIndex(x, y, band.GetPaletteIndex(sx, band_y));
    }
  }
}

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  // Needs at least the 6-byte Exif marker plus an 8-byte TIFF header.
  if (data == nullptr || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const std::uint8_t* tiff = data + 6;
  const std::size_t length = size - 6;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return big ? (tiff[at] << 8 | tiff[at + 1]) : (tiff[at] | tiff[at + 1] << 8);
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at) | u16(at + 2) << 16);
  };
  if (u16(2) != 42) return 1;
  const std::uint32_t directory = u32(4);
  // Keeps the two-byte entry count inside the block; length is at least 8 here, so the subtraction
  // cannot wrap.
  if (directory > length - 2) return 1;
  const std::uint32_t count = u16(directory);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
    // Each 12-byte entry is checked before it is read; a truncated directory gives 1.
    if (entry + 12 > length) return 1;
    if (u16(entry) != 0x0112) continue;
    // SHORT, one value, held in the first two bytes of the value field.
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 1;
    const std::uint32_t value = u16(entry + 8);
    // Values outside 1 to 8 fall back to 1.
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace pictova::imaging
