/*
 * Reduces a bilevel image to 256 gray levels: ApplyOnDest splits the source into one block per
 * destination pixel, counts the zero bits in each block and turns that count into a gray level;
 * Apply passes only non-empty bilevel images on to TImageTransform::Apply.
 */
#include "imaging/antialias_transform.h"

#include <vector>

#include "imaging/utils.h"

namespace pictova::imaging {

void TAntiAliasTransform::Apply(TDibGraphic& image) {
  if (image.IsEmpty() || image.ImageFormat() != ifBilevel) return;
  TImageTransform::Apply(image);
}

void TAntiAliasTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  if (source.IsEmpty() || source.ImageFormat() != ifBilevel) {
    destination.Assign(&source);
    return;
  }
  ReportStart();
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const int dw = OutWidth > 0 ? OutWidth : sw;
  const int dh = OutHeight > 0 ? OutHeight : sh;
  destination.NewImage(dw, dh, ifGrayShades256, nullptr,
                       static_cast<std::uint16_t>(ClampInt(source.GetXDpi(), 0, 65535)),
                       static_cast<std::uint16_t>(ClampInt(source.GetYDpi(), 0, 65535)));
  std::vector<int> bx(static_cast<std::size_t>(dw) + 1), by(static_cast<std::size_t>(dh) + 1);
  // Block edges truncate i x sw / dw: sw = 10 and dw = 4 give 0, 2, 5, 7 and the closing edge 9,
  // so pixel 1 reads columns 2 to 5 and shares column 2 with pixel 0.
  for (int i = 0; i < dw; ++i) bx[i] = static_cast<int>(SafeTrunc(static_cast<double>(i) * sw / dw));
  bx[dw] = sw - 1;
  for (int k = 0; k < dh; ++k) by[k] = static_cast<int>(SafeTrunc(static_cast<double>(k) * sh / dh));
  by[dh] = sh - 1;
  for (int k = 0; k < dh; ++k) {
    std::uint8_t* out = destination.ScanLine(k);
    for (int i = 0; i < dw; ++i) {
      int n = 0, zeros = 0;
      for (int y = by[k]; y <= by[k + 1]; ++y) {
        const std::uint8_t* row = source.ScanLine(y);
        for (int x = bx[i]; x <= bx[i + 1]; ++x) {
          ++n;
          // Pixels are bits, most significant first: x = 9 is bit 6 of byte 1.
          if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0) ++zeros;
        }
      }
      const int ones = n - zeros;
      int gray;
      // For n = 12, 6 ones and 6 zeros give 6 x 255 / 12 = 127.
      if (zeros == 0) {
        gray = 255;
      } else if (zeros == n || ones < n / 8) {
        gray = 0;
      } else if (zeros < n / 8) {
        gray = 255;
      } else {
        gray = ones * 255 / n;
      }
      out[i] = static_cast<std::uint8_t>(gray);
    }
    ReportProgress(k, dh - 1);
  }
  ReportDone();
}

}  // namespace pictova::imaging
