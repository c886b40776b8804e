/*
 * Rotates an image by RotationAngle degrees. ApplyOnDest sorts the angle into a plain copy, one of
 * three quarter-turn remappings, or a nearest-neighbour rotation, and each of these rebuilds the
 * destination with NewImageLike before filling it. The quarter turns move every source pixel with
 * CopyPixel to its turned place. RotateArbitrary instead maps each destination pixel back into the
 * source and fills with CornerColor where the source is missed.
 */
#include "imaging/rotate_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/utils.h"

namespace pictova::imaging {

void TRotateTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  ReportStart();
  // An angle that is NaN or infinite turns nothing, so the image is copied unchanged.
  if (!std::isfinite(RotationAngle)) {
    // No angle to turn by: the image stays as it is.
    destination.Assign(&source);
    ReportDone();
    return;
  }
  // An angle counts as whole when, rounded to three decimals, it lies within 0.005 of the nearest
  // integer. So 90.004 goes to Rotate90 and 90.3 goes to RotateArbitrary.
  const double a = RoundToDecimals(RotationAngle, 3);
  const double n = RoundHalfEven(RotationAngle);
  if (std::fabs(n - a) < 0.005) {
    // Whole angles: n is exact in a double, so fmod gives the true remainder.
    long long g = static_cast<long long>(std::fmod(n + 360.0, 360.0));
    while (g < 0) g += 360;
    // g is the whole angle brought into 0..359. 450 gives 90, and -450 gives fmod(-90, 360) = -90,
    // which the loop raises to 270.
    switch (g) {
      case 0:
        destination.Assign(&source);
        break;
      case 90:
        Rotate90(source, destination);
        break;
      case 180:
        Rotate180(source, destination);
        break;
      case 270:
        Rotate270(source, destination);
        break;
      default:
        // Whole angles that are not quarter turns, such as 45, still need the general rotation.
        RotateArbitrary(source, destination);
        break;
    }
  } else {
    RotateArbitrary(source, destination);
  }
  ReportDone();
}

void TRotateTransform::Rotate90(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  NewImageLike(source, destination, h, w);
  for (int y = 0; y < h; ++y) {
    // Source (x, y) goes to (h - 1 - y, x) in an h x w image, so the top-left pixel ends at the
    // top right: a clockwise quarter turn.
    for (int x = 0; x < w; ++x) CopyPixel(source, x, y, destination, h - 1 - y, x);
    ReportProgress(y, h - 1);
  }
}

void TRotateTransform::Rotate180(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  NewImageLike(source, destination, w, h);
  for (int y = 0; y < h; ++y) {
    // Both coordinates are mirrored, so (0, 0) goes to (w - 1, h - 1).
    for (int x = 0; x < w; ++x) CopyPixel(source, x, y, destination, w - 1 - x, h - 1 - y);
    ReportProgress(y, h - 1);
  }
}

void TRotateTransform::Rotate270(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  NewImageLike(source, destination, h, w);
  for (int y = 0; y < h; ++y) {
    // Source (x, y) goes to (y, w - 1 - x), so the top-left pixel ends at the bottom left: a
    // counter-clockwise quarter turn.
    for (int x = 0; x < w; ++x) CopyPixel(source, x, y, destination, y, w - 1 - x);
    ReportProgress(y, h - 1);
  }
}

void TRotateTransform::RotateArbitrary(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  // These integer centres are paired with the destination centres in the back-mapping below.
  const int cx = w / 2, cy = h / 2;
  // Extended precision, like the shear: values meant to sit on exact halves
  // (sin 30 degrees) stay there.
  const long double theta = RotationAngle * std::numbers::pi_v<long double> / 180.0L;
  long double c = std::cos(theta), s = std::sin(theta);
  // The corners are rotated forward about the centre and rounded, and their bounding box sets the
  // new size. A 4 x 2 image at 90 degrees lands on x 2..3 and y -1..2, which gives 2 x 4.
  const int corners[4][2] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
  long long min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    const long double dx = corners[i][0] - cx, dy = corners[i][1] - cy;
    const long long X = static_cast<long long>(RoundHalfEven(dx * c - dy * s + cx));
    const long long Y = static_cast<long long>(RoundHalfEven(dx * s + dy * c + cy));
    if (i == 0 || X < min_x) min_x = X;
    if (i == 0 || X > max_x) max_x = X;
    if (i == 0 || Y < min_y) min_y = Y;
    if (i == 0 || Y > max_y) max_y = Y;
  }
  const int new_w = static_cast<int>(max_x - min_x + 1);
  const int new_h = static_cast<int>(max_y - min_y + 1);
  const int ncx = new_w / 2, ncy = new_h / 2;
  NewImageLike(source, destination, new_w, new_h);

  // Back-mapping uses the inverse rotation, so every destination pixel gets exactly one source
  // pixel and the result has no holes.
  c = std::cos(-theta);
  s = std::sin(-theta);
  for (int r = 0; r < new_h; ++r) {
    const long double dy = r - ncy;
    for (int col = 0; col < new_w; ++col) {
      const long double dx = col - ncx;
      long long sx = static_cast<long long>(RoundHalfEven(dx * c - dy * s + cx));
      long long sy = static_cast<long long>(RoundHalfEven(dx * s + dy * c + cy));
      // A position that rounds to one past the last pixel takes the last pixel instead of the
      // corner colour.
      if (sx == w) sx = w - 1;
      if (sy == h) sy = h - 1;
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
        destination.SetPixel(col, r, CornerColor);
      } else {
        CopyPixel(source, static_cast<int>(sx), static_cast<int>(sy), destination, col, r);
      }
    }
    ReportProgress(r, new_h - 1);
  }
}

}  // namespace pictova::imaging
