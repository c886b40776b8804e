#include "imaging/shear_transform.h"

#include <climits>
#include <cmath>
#include <numbers>

#include "imaging/errors.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// Carries the part of each pixel that spills into the next place along a
// line; p - leftover(p) + previous leftover never leaves 0..255.
struct Spill {
  long double f;
  int r = 0, g = 0, b = 0;

  TRgbValue Blend(TRgbValue p) {
    const int lr = static_cast<int>(SafeTrunc(RedOf(p) * f));
    const int lg = static_cast<int>(SafeTrunc(GreenOf(p) * f));
    const int lb = static_cast<int>(SafeTrunc(BlueOf(p) * f));
    const TRgbValue out = MakeRgbValue(RedOf(p) - lr + r, GreenOf(p) - lg + g, BlueOf(p) - lb + b);
    r = lr;
    g = lg;
    b = lb;
    return out;
  }
  TRgbValue Rest() const { return MakeRgbValue(r, g, b); }
};

int GrownSize(int size, std::int64_t extra) {
  if (extra > INT_MAX - static_cast<std::int64_t>(size)) {
    throw EZuzezeriError("Image too large: shear angle too steep");
  }
  return static_cast<int>(size + extra);
}

}  // namespace

void TShearTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  ReportStart();
  if (Horizontal) {
    ShearRows(source, destination);
  } else {
    ShearColumns(source, destination);
  }
  ReportDone();
}

void TShearTransform::ShearRows(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  // Extended precision: sin 30 degrees must give exactly half a row's height.
  const long double s = -std::sin(ShearAngle * std::numbers::pi_v<long double> / 180.0L);
  const std::int64_t e = SafeTrunc(std::fabs(h * s));
  const int new_w = GrownSize(w, e);
  NewImageLike(source, destination, new_w, h);
  const std::int64_t base = s >= 0 ? 0 : e;
  for (int y = 0; y < h; ++y) {
    const long double t = (y + 0.5L) * s;
    const std::int64_t o = FloorFloat(t);
    Spill spill{t - static_cast<long double>(o)};
    for (int x = 0; x < w; ++x) {
      const TRgbValue v = spill.Blend(source.GetPixel(x, y));
      const std::int64_t col = base + o + x;
      if (col >= 0 && col < new_w) destination.SetPixel(static_cast<int>(col), y, v);
    }
    const std::int64_t col = base + o + w;
    if (col >= 0 && col < new_w) destination.SetPixel(static_cast<int>(col), y, spill.Rest());
    ReportProgress(y, h - 1);
  }
}

void TShearTransform::ShearColumns(const TDibGraphic& source, TDibGraphic& destination) {
  const int w = source.GetWidth(), h = source.GetHeight();
  const long double s = std::tan(ShearAngle * std::numbers::pi_v<long double> / 360.0L);
  const std::int64_t e = SafeTrunc(std::fabs(w * s));
  const int new_h = GrownSize(h, e);
  NewImageLike(source, destination, w, new_h);
  const std::int64_t base = s >= 0 ? 0 : e;
  for (int x = 0; x < w; ++x) {
    const long double t = (x + 0.5L) * s;
    const std::int64_t o = FloorFloat(t);
    Spill spill{t - static_cast<long double>(o)};
    for (int y = 0; y < h; ++y) {
      const TRgbValue v = spill.Blend(source.GetPixel(x, y));
      const std::int64_t row = base + o + y;
      if (row >= 0 && row < new_h) destination.SetPixel(x, static_cast<int>(row), v);
    }
    const std::int64_t row = base + o + h;
    if (row >= 0 && row < new_h) destination.SetPixel(x, static_cast<int>(row), spill.Rest());
    ReportProgress(x, w - 1);
  }
}

}  // namespace pictova::imaging
