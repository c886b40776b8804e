/*
 * Copies a rectangle of the source, given as margins or as corners, into a new image of the
 * source's format; the bounds are worked out in 64 bits before any pixel is read.
 */
#include "imaging/crop_transform.h"

#include <algorithm>
#include <cstdint>

#include "imaging/errors.h"

namespace pictova::imaging {

void TCropTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  const std::int64_t w = source.GetWidth(), h = source.GetHeight();
  std::int64_t left = CutLeft, top = CutTop, right = CutRight, bottom = CutBottom;
  if (!AsRectangle) {
    right = w - CutRight;
    bottom = h - CutBottom;
  }
  // A negative margin or origin would read outside the image.
  const bool negative = CutLeft < 0 || CutTop < 0 || (!AsRectangle && (CutRight < 0 || CutBottom < 0));
  if (negative || top >= bottom || left >= right) {
    throw EZuzezeriError("Invalid crop parameters");
  }
  // Clips to the image: in rectangle mode on a 100-wide image, left 90 and right 120 give min(30,
  // 10) = 10 columns; a left at or past the width leaves no columns, and the next check throws.
  const std::int64_t new_w = std::min(right - left, w - CutLeft);
  const std::int64_t new_h = std::min(bottom - top, h - CutTop);
  if (new_w < 1 || new_h < 1) throw EZuzezeriError("Invalid crop parameters");

  ReportStart();
  NewImageLike(source, destination, static_cast<int>(new_w), static_cast<int>(new_h));
  for (int y = 0; y < new_h; ++y) {
    for (int x = 0; x < new_w; ++x) CopyPixel(source, CutLeft + x, CutTop + y, destination, x, y);
    ReportProgress(y, new_h - 1);
  }
  ReportDone();
}

}  // namespace pictova::imaging
