/*
 * Resizes into a freshly built destination. NewImage sets NewWidth x NewHeight, the source's
 * format or the forced one, and the source's resolution clamped to 0..65535; then either the
 * filtered resampler or a one-step stretch fills the image. ReportStart and ReportDone bracket
 * both paths.
 */
#include "imaging/resize_transform.h"

#include "imaging/resample.h"
#include "imaging/utils.h"

namespace pictova::imaging {

TStretchMode TResizeTransform::StretchModeFor(const TDibGraphic& source) {
  // Width times height is computed in 64 bits, so a large image cannot overflow before the
  // 1024-pixel test.
  const auto pixels = static_cast<std::int64_t>(source.GetWidth()) * source.GetHeight();
  return source.ImageFormat() == ifColor24 && pixels > 1024 ? smHalftone : smColorOnColor;
}

void TResizeTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  ReportStart();
  const TDibFormat format = ForceFormat ? ForcedFormat : source.ImageFormat();
  // The source palette is passed only when the format is unchanged; otherwise the palette is null.
  const TLogPalette* palette = format == source.ImageFormat() ? &source.GetLogPalette() : nullptr;
  destination.NewImage(NewWidth, NewHeight, format, palette,
                       static_cast<std::uint16_t>(ClampInt(source.GetXDpi(), 0, 65535)),
                       static_cast<std::uint16_t>(ClampInt(source.GetYDpi(), 0, 65535)));
  if (UseFilter) {
    const TResampleFilter& filter = ResampleFilter(FilterIndex);
    ResampleImage(source, destination, filter.function, filter.support, this);
  } else {
    ReportProgress(50, 100);
    StretchImage(source, destination, StretchModeFor(source));
  }
  ReportDone();
}

}  // namespace pictova::imaging
