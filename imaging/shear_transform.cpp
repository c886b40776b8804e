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

// Places one line of `length` pixels shifted by `t` (its whole part a
// move, its fraction spilled into the next place), clipped to 0..limit-1;
// `base` keeps a negative shear inside the picture. `get(i)` reads the i-th
// pixel of the line, `put(i, colour)` writes the i-th place.
template <typename Get, typename Put>
void ShiftLine(long double t, std::int64_t base, int length, int limit, Get get, Put put) {
  const std::int64_t o = FloorFloat(t);
  Spill spill{t - static_cast<long double>(o)};
  for (int i = 0; i < length; ++i) {
    const TRgbValue v = spill.Blend(get(i));
    const std::int64_t at = base + o + i;
    if (at >= 0 && at < limit) put(static_cast<int>(at), v);
  }
  const std::int64_t at = base + o + length;
  if (at >= 0 && at < limit) put(static_cast<int>(at), spill.Rest());
}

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
    ShiftLine((y + 0.5L) * s, base, w, new_w, [&](int x) { return source.GetPixel(x, y); },
              [&](int x, TRgbValue v) { destination.SetPixel(x, y, v); });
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
    ShiftLine((x + 0.5L) * s, base, h, new_h, [&](int y) { return source.GetPixel(x, y); },
              [&](int y, TRgbValue v) { destination.SetPixel(x, y, v); });
    ReportProgress(x, w - 1);
  }
}

}  // namespace pictova::imaging
