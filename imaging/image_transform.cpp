/*
 * Shared behaviour of image transforms: in-place application built on ApplyOnDest, progress
 * reporting that remembers the last percentage sent, and destinations that keep the source's
 * resolution.
 */
#include "imaging/image_transform.h"

#include "imaging/errors.h"
#include "imaging/utils.h"

namespace pictova::imaging {

void TImageTransform::Apply(TDibGraphic& image) {
  TDibGraphic result;
  // The result goes into a separate image and replaces the original only after ApplyOnDest
  // returns, so a throwing transform leaves the image as it was.
  ApplyOnDest(image, result);
  image.AssignMoved(result);
}

void TImageTransform::ApplyOnDest(const TDibGraphic&, TDibGraphic&) {
  // Every concrete transform must override ApplyOnDest; the message names the class through
  // ClassName.
  throw EZuzezeriError(
      FormatMessage("Method %s not implemented for %s class", "\"ApplyOnDest\"", ClassName()));
}

void TImageTransform::ReportProgress(std::int64_t position, std::int64_t minimum,
                                     std::int64_t maximum) {
  // The returned percentage is stored and passed back on the next call, so each call sees the
  // previously reported value.
  ReportedPercent = ReportProgressPercent(this, position, minimum, maximum, ReportedPercent,
                                         OnTransformProgress);
}

void TImageTransform::ReportStart() {
  BeginProgress();
  ReportProgress(0, 100);
}

void TImageTransform::NewImageLike(const TDibGraphic& source, TDibGraphic& destination, int width,
                                   int height) {
  // Keeps the source's format and palette at a new size; DPI is clamped into the 16-bit range.
  destination.NewImage(width, height, source.ImageFormat(), &source.GetLogPalette(),
                       static_cast<std::uint16_t>(ClampInt(source.GetXDpi(), 0, 65535)),
                       static_cast<std::uint16_t>(ClampInt(source.GetYDpi(), 0, 65535)));
}

void TImageTransform::NewImageInFormat(const TDibGraphic& source, TDibGraphic& destination,
                                       TDibFormat format) {
  destination.NewImage(source.GetWidth(), source.GetHeight(), format, nullptr,
                       static_cast<std::uint16_t>(ClampInt(source.GetXDpi(), 0, 65535)),
                       static_cast<std::uint16_t>(ClampInt(source.GetYDpi(), 0, 65535)));
}

}  // namespace pictova::imaging
