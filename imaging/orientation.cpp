#include "imaging/orientation.h"

#include <cstring>

namespace pictova::imaging {

namespace {

// Where output pixel (x, y) of an image of the oriented size comes from in
// the stored w x h pixels.
struct SourceOf {
  int orientation, w, h;
  void operator()(int x, int y, int& sx, int& sy) const {
    switch (orientation) {
      case 2: sx = w - 1 - x, sy = y; break;
      case 3: sx = w - 1 - x, sy = h - 1 - y; break;
      case 4: sx = x, sy = h - 1 - y; break;
      case 5: sx = y, sy = x; break;
      case 6: sx = y, sy = h - 1 - x; break;
      case 7: sx = w - 1 - y, sy = h - 1 - x; break;
      default: sx = w - 1 - y, sy = x; break;  // 8
    }
  }
};

std::uint16_t Dpi(int dpi) { return static_cast<std::uint16_t>(dpi < 0 ? 0 : dpi > 65535 ? 65535 : dpi); }

}  // namespace

bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

void ApplyOrientation(TDibGraphic& image, int orientation) {
  if (image.IsEmpty() || orientation < 2 || orientation > 8) return;
  const int w = image.GetWidth(), h = image.GetHeight();
  const bool swap = OrientationSwapsSides(orientation);
  const int ow = swap ? h : w, oh = swap ? w : h;
  const TDibFormat format = image.ImageFormat();
  TDibGraphic turned;
  turned.NewImage(ow, oh, format, format == ifColor24 ? nullptr : &image.GetLogPalette(),
                  Dpi(swap ? image.GetYDpi() : image.GetXDpi()), Dpi(swap ? image.GetXDpi() : image.GetYDpi()));
  const SourceOf source{orientation, w, h};
  const int bits = image.BitCount();
  int sx = 0, sy = 0;
  for (int y = 0; y < oh; ++y) {
    std::uint8_t* out = turned.ScanLine(y);
    for (int x = 0; x < ow; ++x) {
      source(x, y, sx, sy);
      if (bits == 24) {
        std::memcpy(out + 3 * static_cast<std::ptrdiff_t>(x), image.ScanLine(sy) + 3 * static_cast<std::ptrdiff_t>(sx),
                    3);
      } else if (bits == 8) {
        out[x] = image.ScanLine(sy)[sx];
      } else {
        turned.SetPaletteIndex(x, y, image.GetPaletteIndex(sx, sy));
      }
    }
  }
  image.AssignMoved(turned);
}

void PlaceStoredRow(TDibGraphic& oriented, int orientation, int stored_width, int stored_height, int stored_y,
                    const std::uint8_t* row) {
  const std::size_t bytes = oriented.BitCount() == 24 ? 3 : 1;
  const auto w = static_cast<std::size_t>(stored_width);
  if (!OrientationSwapsSides(orientation)) {
    // The stored row stays a row, mirrored for 2 and 3.
    const int y = orientation == 3 || orientation == 4 ? stored_height - 1 - stored_y : stored_y;
    std::uint8_t* out = oriented.ScanLine(y);
    if (orientation == 2 || orientation == 3) {
      for (std::size_t sx = 0; sx < w; ++sx) std::memcpy(out + (w - 1 - sx) * bytes, row + sx * bytes, bytes);
    } else {
      std::memcpy(out, row, w * bytes);
    }
    return;
  }
  // The stored row becomes a column, read downwards for 5 and 6.
  const int x = orientation == 5 || orientation == 8 ? stored_y : stored_height - 1 - stored_y;
  const std::size_t at = static_cast<std::size_t>(x) * bytes;
  const bool downwards = orientation == 5 || orientation == 6;
  for (std::size_t sx = 0; sx < w; ++sx) {
    const int y = static_cast<int>(downwards ? sx : w - 1 - sx);
    std::memcpy(oriented.ScanLine(y) + at, row + sx * bytes, bytes);
  }
}

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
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
  if (directory > length - 2) return 1;
  const std::uint32_t count = u16(directory);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
    if (entry + 12 > length) return 1;
    if (u16(entry) != 0x0112) continue;
    // SHORT, one value, held in the first two bytes of the value field.
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 1;
    const std::uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace pictova::imaging
