/*
 * Applies the colour adjustments. Contrast and brightness give MapColorsInPlace a function of one
 * colour, which rewrites the image in place, and their ApplyOnDest copies the source before
 * calling Apply. Gamma and gray conversion build a new destination with NewImageInFormat and fill
 * it row by row through TBgrRowReader, so a source of any format is read as BGR. Each loop reports
 * progress once per row between ReportStart and ReportDone.
 */
#include "imaging/color_transforms.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/hsl.h"
#include "imaging/palette_converter.h"
#include "imaging/pixel_rows.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// Replaces every pixel's colour by map(colour), row by row, as GetPixel and
// SetPixel would: true colour directly, palette formats through the nearest
// entry of each mapped palette colour (computed once per entry).
template <typename Map>
void MapColorsInPlace(TDibGraphic& image, TImageTransform& progress, Map map) {
  if (image.IsEmpty()) return;
  progress.ReportStart();
  const int width = image.GetWidth(), height = image.GetHeight();
  if (image.ImageFormat() == ifColor24) {
    // Photos repeat colours: answers are kept in a direct-mapped table, an
    // entry holding its colour in the low 24 bits and the answer above them.
    constexpr int kBits = 16;
    // Slots start as all ones, whose low 32 bits match no 24-bit colour, so an unused slot always
    // misses.
    std::vector<std::uint64_t> cache(std::size_t{1} << kBits, ~std::uint64_t{0});
    for (int y = 0; y < height; ++y) {
      std::uint8_t* p = image.ScanLine(y);
      for (int x = 0; x < width; ++x, p += 3) {
        const TRgbValue in = MakeRgbValue(p[2], p[1], p[0]);
        // Shifting the product right picks one of the 2^kBits slots; a colliding colour overwrites
        // the slot, and the earlier colour's answer is recomputed on its next miss.
        std::uint64_t& slot = cache[(in * 2654435761u) >> (32 - kBits)];
        if ((slot & 0xFFFFFFFFu) != in) slot = in | static_cast<std::uint64_t>(map(in)) << 32;
        const TRgbValue out = static_cast<TRgbValue>(slot >> 32);
        p[0] = static_cast<std::uint8_t>(BlueOf(out));
        p[1] = static_cast<std::uint8_t>(GreenOf(out));
        p[2] = static_cast<std::uint8_t>(RedOf(out));
      }
      progress.ReportProgress(y, height - 1);
    }
  } else {
    const TLogPalette& palette = image.GetLogPalette();
    TRgbToPaletteConverter nearest(palette);
    std::uint8_t lut[256];
    // All 256 palette entries are mapped and matched once, so each pixel only swaps its index
    // through lut.
    for (int i = 0; i < 256; ++i) {
      const TPaletteEntry& e = palette.palPalEntry[i];
      lut[i] = nearest.NearestIndex(map(MakeRgbValue(e.peRed, e.peGreen, e.peBlue)));
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) image.SetPaletteIndex(x, y, lut[image.GetPaletteIndex(x, y)]);
      progress.ReportProgress(y, height - 1);
    }
  }
  progress.ReportDone();
}

}  // namespace

void TContrastTransform::SetStrength(int value) { strength_ = ClampInt(value, 0, 100); }

void TContrastTransform::Apply(TDibGraphic& image) {
  // Strength 5 gives k = 1, moving lightness halfway to the curve; 100 gives k = 20, ten times the
  // distance, which the clamp cuts back to 0..1.
  float k = static_cast<float>(strength_) / 5.0f;
  if (!IncreaseContrast) k = -k;
  constexpr float kPi = 3.14159265358979f;
  MapColorsInPlace(image, *this, [k](TRgbValue color) {
    const THsl hsl = RgbToHsl(color);
    // L = 0.25 gives a curve value of 0.146, so k = 1 yields 0.198; L = 0.5 stays where it is.
    const float curve = (std::sin((hsl.L - 0.5f) * kPi) + 1.0f) / 2.0f;
    const float l = std::clamp(hsl.L + (curve - hsl.L) * k * 0.5f, 0.0f, 1.0f);
    return HslToRgb(l, hsl.S, hsl.H);
  });
}

void TContrastTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  destination.Assign(&source);
  Apply(destination);
}

void TBrightnessTransform::SetBrightnessPercent(double value) {
  percent_ = static_cast<double>(ClampFloat(value, -100.0L, 100.0L));
}

void TBrightnessTransform::Apply(TDibGraphic& image) {
  const float add = static_cast<float>(percent_ / 100.0);
  MapColorsInPlace(image, *this, [add](TRgbValue color) {
    const THsl hsl = RgbToHsl(color);
    return HslToRgb(std::clamp(hsl.L + add, 0.0f, 1.0f), hsl.S, hsl.H);
  });
}

void TBrightnessTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  destination.Assign(&source);
  Apply(destination);
}

void TGammaTransform::SetGammaValue(double value) {
  gamma_ = static_cast<double>(ClampFloat(value, 0.1L, 7.0L));
}

void TGammaTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  // Gamma 2 maps 64 to 255 x (64 / 255) ^ 0.5 = 127.75, stored as 128; table[0] is fixed at 0
  // rather than computed.
  std::uint8_t table[256];
  table[0] = 0;
  for (int i = 1; i < 256; ++i) {
    const double v = 255.0 * PowerFloat(i / 255.0, 1.0 / gamma_);
    table[i] = static_cast<std::uint8_t>(std::clamp(static_cast<double>(RoundHalfEven(v)), 0.0, 255.0));
  }
  ReportStart();
  // The destination is always true colour, so each row is read straight into it and then mapped
  // byte by byte.
  NewImageInFormat(source, destination, ifColor24);
  const int width = source.GetWidth(), height = source.GetHeight();
  const TBgrRowReader reader(source);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = destination.ScanLine(y);
    reader.Read(y, row);
    for (int i = 0; i < 3 * width; ++i) row[i] = table[row[i]];
    ReportProgress(y, height - 1);
  }
  ReportDone();
}

void TConvertToGrayTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  // Weights become whole thousandths: the defaults give 299, 587 and 114, so white sums to 255000
  // and gives 255.
  const long long wr = static_cast<long long>(RoundHalfEven(1000.0L * RedWeight));
  const long long wg = static_cast<long long>(RoundHalfEven(1000.0L * GreenWeight));
  const long long wb = static_cast<long long>(RoundHalfEven(1000.0L * BlueWeight));
  ReportStart();
  NewImageInFormat(source, destination, ResultFormat);
  const int width = source.GetWidth(), height = source.GetHeight();
  const TBgrRowReader reader(source);
  std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(width));
  // On the default 256-gray palette the nearest entry of a gray is its own
  // level; other formats go through SetPixel.
  const bool direct = ResultFormat == ifGrayShades256;
  for (int y = 0; y < height; ++y) {
    reader.Read(y, bgr.data());
    std::uint8_t* out = destination.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &bgr[3 * static_cast<std::size_t>(x)];
      // Pure red with the default weights sums to 76245, giving gray 76.
      const long long sum = wr * p[2] + wg * p[1] + wb * p[0];
      // Negative weights are not offered; a negative sum counts as black.
      const int gray = static_cast<int>(std::clamp(sum / 1000, 0LL, 255LL));
      if (direct) {
        out[x] = static_cast<std::uint8_t>(gray);
      } else {
        destination.SetPixel(x, y, MakeRgbValue(gray, gray, gray));
      }
    }
    ReportProgress(y, height - 1);
  }
  ReportDone();
}

}  // namespace pictova::imaging
