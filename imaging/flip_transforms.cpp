/*
 * Builds a new image shaped like the source and copies each pixel to its mirrored position.
 * Progress is reported once per row for the horizontal flip and once per column for the vertical
 * one. A source one pixel wide, or one pixel high, is simply assigned.
 */
#include "imaging/flip_transforms.h"

namespace pictova::imaging {

void TFlipHorizontalTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  if (source.GetWidth() <= 1) {
    destination.Assign(&source);
    return;
  }
  ReportStart();
  const int w = source.GetWidth(), h = source.GetHeight();
  NewImageLike(source, destination, w, h);
  for (int y = 0; y < h; ++y) {
    // Example: with width 4, columns 0, 1, 2, 3 land on 3, 2, 1, 0.
    for (int x = 0; x < w; ++x) CopyPixel(source, x, y, destination, w - 1 - x, y);
    ReportProgress(y, h - 1);
  }
  ReportDone();
}

void TFlipVerticalTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  if (source.GetHeight() <= 1) {
    destination.Assign(&source);
    return;
  }
  ReportStart();
  const int w = source.GetWidth(), h = source.GetHeight();
  NewImageLike(source, destination, w, h);
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) CopyPixel(source, x, y, destination, x, h - 1 - y);
    ReportProgress(x, w - 1);
  }
  ReportDone();
}

}  // namespace pictova::imaging
