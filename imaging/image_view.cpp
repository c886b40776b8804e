/*
 * Turns a selected region into whole pixels and crops them out of the image through
 * TCropTransform's ApplyOnDest. CopyRegionToClipboard sends the cropped piece to the clipboard
 * only when CropRegion found at least one whole pixel.
 */
#include "imaging/image_view.h"

#include <algorithm>
#include <cmath>

#include "imaging/crop_transform.h"
#include "imaging/qt_clipboard.h"

namespace pictova::imaging {

bool CropRegion(const TDibGraphic& image, const TImageRegion& region, TDibGraphic& out) {
  if (image.IsEmpty()) return false;
  const double w = image.GetWidth(), h = image.GetHeight();
  // Edges are ordered, rounded, then clamped. For example, a region from 10.6 back to 3.2 on an
  // image 8 pixels wide gives left 3 and right 8.
  const double left = std::clamp(std::round(std::min(region.Left, region.Right)), 0.0, w);
  const double right = std::clamp(std::round(std::max(region.Left, region.Right)), 0.0, w);
  const double top = std::clamp(std::round(std::min(region.Top, region.Bottom)), 0.0, h);
  const double bottom = std::clamp(std::round(std::max(region.Top, region.Bottom)), 0.0, h);
  if (!(right - left >= 1.0 && bottom - top >= 1.0)) return false;
  TCropTransform crop;
  crop.CutLeft = static_cast<int>(left);
  crop.CutTop = static_cast<int>(top);
  // Right and bottom cuts count from the far edge, so right 8 on width 8 gives CutRight 0.
  crop.CutRight = static_cast<int>(w - right);
  crop.CutBottom = static_cast<int>(h - bottom);
  crop.ApplyOnDest(image, out);
  return true;
}

void CopyRegionToClipboard(const TDibGraphic& image, const TImageRegion& region) {
  TDibGraphic piece;
  if (CropRegion(image, region, piece)) SaveToClipboard(piece);
}

}  // namespace pictova::imaging
