/*
 * Converts an image to TargetFormat. ApplyOnDest settles the palette of a 16- or 256-colour
 * target, creates a destination with the source's size and resolution, then fills it either with
 * DitherToPalette or with a colour-on-colour stretch. Progress from the quantiser and from
 * dithering is joined into one percentage.
 */
#include "imaging/image_format_transform.h"

#include <cstring>
#include <vector>

#include "imaging/default_palettes.h"
#include "imaging/quantizer.h"
#include "imaging/stretch.h"
#include "imaging/utils.h"

namespace pictova::imaging {

TImageFormatTransform::TImageFormatTransform() : TargetPalette{} {}

void TImageFormatTransform::Apply(TDibGraphic& image) {
  if (image.ImageFormat() == TargetFormat) return;
  TImageTransform::Apply(image);
}

void TImageFormatTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  ReportStart();
  const TLogPalette* palette = nullptr;
  if (TargetFormat == ifColor16 || TargetFormat == ifColor256) {
    const int entries = TargetFormat == ifColor16 ? 16 : 256;
    if (UseQuantizer) {
      // The quantiser's own percentage becomes the first half (dithering) or
      // nearly all (no dithering) of the conversion's progress.
      const std::int64_t range = UseDithering ? 200 : 99;
      // The quantiser writes its palette into TargetPalette, replacing whatever the caller put
      // there.
      QuantizeToPalette(source, TargetPalette, entries, kNoPercentReported,
                        [this, range](const void*, std::uint8_t percent) {
                          ReportProgress(percent, range);
                        });
    } else if (TargetPalette.palNumEntries == 0) {
      TargetPalette = DefaultPalette(TargetFormat);
    }
    palette = &TargetPalette;
  }
  destination.NewImage(source.GetWidth(), source.GetHeight(), TargetFormat, palette,
                       static_cast<std::uint16_t>(ClampInt(source.GetXDpi(), 0, 65535)),
                       static_cast<std::uint16_t>(ClampInt(source.GetYDpi(), 0, 65535)));
  if (UseDithering && TargetFormat != ifColor24) {
    DitherToPalette(source, destination);
  } else {
    StretchImage(source, destination, smColorOnColor);
  }
  ReportDone();
}

void TImageFormatTransform::DitherToPalette(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  const auto n = static_cast<std::size_t>(w);
  // For each channel, one row holds the current line with its carried error added, and one
  // collects error for the next line. All start at zero, so the first row carries no error.
  std::vector<int> cur_r(n), cur_g(n), cur_b(n), next_r(n), next_g(n), next_b(n);

  auto put = [&](int x, int y) {
    destination.SetPixel(x, y, MakeRgbValue(cur_r[static_cast<std::size_t>(x)],
                                            cur_g[static_cast<std::size_t>(x)],
                                            cur_b[static_cast<std::size_t>(x)]));
  };
  auto spread = [](std::vector<int>& v, int x, int amount) {
    int& slot = v[static_cast<std::size_t>(x)];
    // Each addition is clamped, so error that would push a value past 0..255 is dropped.
    slot = ClampInt(slot + amount, 0, 255);
  };

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const TRgbValue p = source.GetPixel(x, y);
      const auto i = static_cast<std::size_t>(x);
      cur_r[i] = ClampInt(next_r[i] + RedOf(p), 0, 255);
      cur_g[i] = ClampInt(next_g[i] + GreenOf(p), 0, 255);
      cur_b[i] = ClampInt(next_b[i] + BlueOf(p), 0, 255);
      next_r[i] = next_g[i] = next_b[i] = 0;
    }
    // The first and last columns are written without passing on their error, which keeps x - 1 and
    // x + 1 inside the row.
    put(0, y);
    for (int x = 1; x <= w - 2; ++x) {
      put(x, y);
      // Read back to get the palette colour actually stored, which the error is measured against.
      const TRgbValue q = destination.GetPixel(x, y);
      const auto i = static_cast<std::size_t>(x);
      // Integer division truncates toward zero: an error of -55 sends -24, -10, -17 and -3, a
      // total of -54.
      const int er = cur_r[i] - RedOf(q), eg = cur_g[i] - GreenOf(q), eb = cur_b[i] - BlueOf(q);
      spread(cur_r, x + 1, 7 * er / 16);
      spread(cur_g, x + 1, 7 * eg / 16);
      spread(cur_b, x + 1, 7 * eb / 16);
      spread(next_r, x - 1, 3 * er / 16);
      spread(next_g, x - 1, 3 * eg / 16);
      spread(next_b, x - 1, 3 * eb / 16);
      spread(next_r, x, 5 * er / 16);
      spread(next_g, x, 5 * eg / 16);
      spread(next_b, x, 5 * eb / 16);
      spread(next_r, x + 1, er / 16);
      spread(next_g, x + 1, eg / 16);
      spread(next_b, x + 1, eb / 16);
    }
    if (w > 1) put(w - 1, y);
    if (UseQuantizer) {
      // The rows fill the second half of the progress after the quantiser's first half: with h =
      // 101, row 0 reports 50 of 100 and row 100 reports 100 of 100.
      ReportProgress(y + (h - 1 - y) / 2, h - 1);
    } else {
      ReportProgress(y, h - 1);
    }
  }
}

}  // namespace pictova::imaging
