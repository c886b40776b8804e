// The FADE procedures drawn element by element, line by line and circle by
// circle, exactly as the effects define them: the reference the effects'
// row-by-row drawing must match cell for cell. (The full fade and the row
// sweeps draw this way themselves and are left out.)

#include "shape_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "transitions/fade_prelude.h"
#include "transitions/kfx_math.h"
#include "transitions/kfx_random.h"

namespace pictova::transitions::reference {

using detail::FadeLevel;
using detail::RunFade;
using detail::RunInFromOut;
using detail::SmoothLevel;
using detail::TkfxAtZero;
using detail::TkfxFamily;
using detail::TkfxMask;

// The outline of the rectangle centred on (cx, cy) with the half-sizes,
// and of the diamond with those half-axes (four lines between the axis
// points).
void RectOutline(TkfxMask& m, std::uint8_t v, int cx, int cy, int half_w, int half_h) {
  // The corners are cx ± half_w and cy ± half_h. The four lines run top, right, bottom, left, so
  // each corner is the end of one line and the start of the next. With both half-sizes 0, all four
  // lines start and end at (cx, cy).
  const int l = cx - half_w, r = cx + half_w, t = cy - half_h, b = cy + half_h;
  m.Line(v, l, t, r, t);
  m.Line(v, r, t, r, b);
  m.Line(v, r, b, l, b);
  m.Line(v, l, b, l, t);
}

void DiamondOutline(TkfxMask& m, std::uint8_t v, int cx, int cy, int half_w, int half_h) {
  // The axis points are taken in the order top, right, bottom, left. For example, centre (10, 5)
  // with half-axes 4 and 2 gives (10,3)->(14,5)->(10,7)->(6,5)->(10,3).
  m.Line(v, cx, cy - half_h, cx + half_w, cy);
  m.Line(v, cx + half_w, cy, cx, cy + half_h);
  m.Line(v, cx, cy + half_h, cx - half_w, cy);
  m.Line(v, cx - half_w, cy, cx, cy - half_h);
}

namespace lines_ {

namespace {

// A triangle from the top-left corner: lines (0, j)->(i, 0), the shorter
// side's coordinate stopping at its limit.
void DiagonalShape(TkfxMask& m, std::uint8_t v, int p) {
  // a and b are p % of width-1 and height-1. The loop draws 2a+1 or 2b+1 lines, so each leg of the
  // triangle reaches twice that extent. For example, a 101 x 21 mask at 50 % gives a = 50 and b =
  // 10.
  const int a = MulDiv(m.Width() - 1, p, 100);
  const int b = MulDiv(m.Height() - 1, p, 100);
  // The larger of a and b drives the loop; the other coordinate climbs one per line and then holds
  // at its limit. On a tie (b == a) the else branch runs, and i and j rise together, so both
  // branches would draw the same lines.
  if (b < a) {
    int j = 0;
    for (int i = 0; i <= 2 * a; ++i) {
      m.Line(v, 0, j, i, 0);
      if (j < 2 * b) ++j;
    }
  } else {
    int i = 0;
    for (int j = 0; j <= 2 * b; ++j) {
      m.Line(v, 0, j, i, 0);
      if (i < 2 * a) ++i;
    }
  }
}

// Walks the longer side (t = 0 .. max(X, Y)) while the shorter side's
// coordinate s advances up to its own count, calling draw(t, s, longer_is_x).
template <typename Draw>
void CornerWalk(const TkfxMask& m, int p, Draw draw) {
  // The counts are rounded with RoundEven instead of MulDiv. For example, 101 x 41 at 50 % gives
  // 50 and 20, so t runs 0..50 with wide true, and s equals min(t, 20) at each call.
  const int x_count = RoundEven(p / 100.0 * (m.Width() - 1));
  const int y_count = RoundEven(p / 100.0 * (m.Height() - 1));
  // Equal counts count as wide. In that case t and s stay equal, so the mapping in the callers
  // gives the same along_x and along_y either way.
  const bool wide = x_count >= y_count;
  const int longer = std::max(x_count, y_count);
  const int shorter = std::min(x_count, y_count);
  int s = 0;
  for (int t = 0; t <= longer; ++t) {
    draw(t, s, wide);
    if (s < shorter) ++s;
  }
}

// Two triangles growing from the bottom-left and top-right corners until they
// meet on the diagonal from top-left to bottom-right.
void DiagonalInShape(TkfxMask& m, std::uint8_t v, int p) {
  const int w = m.Width(), h = m.Height();
  CornerWalk(m, p, [&](int t, int s, bool wide) {
    // These map (t, s) back to axes so that the longer axis always takes t. The first line joins
    // the left edge, along_y up from the bottom, to the bottom row, along_x right of the corner.
    // The second mirrors it from the top-right corner.
    const int along_x = wide ? t : s;
    const int along_y = wide ? s : t;
    m.Line(v, 0, h - 1 - along_y, along_x, h - 1);
    m.Line(v, w - 1 - along_x, 0, w - 1, along_y);
  });
}

// Bands from the diagonal from top-left to bottom-right out to the
// bottom-left and top-right corners.
void DiagonalOutShape(TkfxMask& m, std::uint8_t v, int p) {
  const int w = m.Width(), h = m.Height();
  CornerWalk(m, p, [&](int t, int s, bool wide) {
    const int along_x = wide ? t : s;
    const int along_y = wide ? s : t;
    // At t = 0 both lines lie along the main diagonal. As t grows, the first moves towards the
    // bottom-left corner (left edge to bottom row) and the second towards the top-right (top row
    // to right edge).
    m.Line(v, 0, along_y, w - 1 - along_x, h - 1);
    m.Line(v, along_x, 0, w, h - along_y);
  });
}

// Smooth diagonal corner shapes: element k at a level falling with k; the
// lines' ends advance by running sums along both sides.
template <typename Lines>
void SmoothCornerShape(TkfxMask& m, int p, Lines lines) {
  const int w = m.Width(), h = m.Height();
  // c is p % of detail::Diagonal(w, h). rx and ry make the longer side's end advance one cell per
  // element and the shorter side's end advance in proportion; a square gets 1 and 1.
  const int c = MulDiv(detail::Diagonal(w, h), p, 100);
  const double rx = w < h ? static_cast<double>(w) / h : 1.0;
  const double ry = w < h ? 1.0 : static_cast<double>(h) / w;
  // When c is 0, step is set without dividing, so a zero-length drawing still has a defined level.
  const double step = c == 0 ? 2.0 * p : 2.0 * p / c;
  double fx = 0, fy = 0;
  // k stops at 2c or at the longer side, whichever comes first.
  for (int k = 0; k <= 2 * c && k < std::max(w, h); ++k) {
    std::uint8_t level = 255;
    if (p < 100) {
      // The level is MulDiv(round(2p - k·p/c), 255, 100), clamped to 0..255. It starts at
      // MulDiv(2p, 255, 100) and reaches 0 at k = 2c. For example, p = 25 and c = 10 give step 5,
      // and k = 4 gives 50 - 10 = 40, then MulDiv(40, 255, 100) = 102. At p = 100 every element is
      // 255.
      level = static_cast<std::uint8_t>(
          std::clamp(MulDiv(RoundEven(2.0 * p - k * step / 2), 255, 100), 0, 255));
    }
    // fx and fy are running sums of rx and ry rather than k * rx. The rounded sum need not equal
    // the rounded product, so this order of arithmetic is what fixes each line's end cell.
    lines(level, RoundEven(fx), RoundEven(fy));
    fx += rx;
    fy += ry;
  }
}

}  // namespace

void SlideDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  // Each shape has three wrappers. Slide draws at 255, Fade at FadeLevel(p), and Smooth at a level
  // per element. All hand the drawing to RunFade with TkfxAtZero::kNothing.
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalShape(m, 255, p); });
}

void FadeDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalShape(m, FadeLevel(p), p); });
}

void SmoothDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    // The diagonal is scaled by 2.5 and rounded before taking p %. For example, a diagonal of 40
    // gives 100, so 50 % draws the lines k = 0..50.
    const int n = MulDiv(p, RoundEven(2.5 * detail::Diagonal(w, h)), 100);
    // Ties choose differently here than in SmoothCornerShape (h < w rather than w < h). On a
    // square both give ratios 1 and 1, so the drawing is the same.
    const double rx = h < w ? 1.0 : static_cast<double>(w) / h;
    const double ry = h < w ? static_cast<double>(h) / w : 1.0;
    for (int k = 0; k <= n; ++k) {
      // Each line runs from the left edge at row k*ry to the top row at column k*rx, so the lines
      // move out from the top-left corner.
      m.Line(SmoothLevel(p, k, n), 0, RoundEven(k * ry), RoundEven(k * rx), 0);
    }
  });
}

void SlideDiagonalIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalInShape(m, 255, p); });
}

void FadeDiagonalIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalInShape(m, FadeLevel(p), p); });
}

void SmoothDiagonalIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    SmoothCornerShape(m, p, [&](std::uint8_t v, int gx, int gy) {
      // This is the corner pair of DiagonalInShape, with the running-sum ends gx and gy in place
      // of along_x and along_y. The top-right line starts at w - gx rather than w - 1 - gx.
      m.Line(v, 0, h - gy - 1, gx, h - 1);
      m.Line(v, w - gx, 0, w - 1, gy);
    });
  });
}

void SlideDiagonalOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalOutShape(m, 255, p); });
}

void FadeDiagonalOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalOutShape(m, FadeLevel(p), p); });
}

void SmoothDiagonalOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    SmoothCornerShape(m, p, [&](std::uint8_t v, int gx, int gy) {
      // The first line joins the left edge to the top row and the second joins the bottom row to
      // the right edge. These are the same bands as DiagonalOutShape, with ends taken from the
      // running sums.
      m.Line(v, 0, h - gy - 1, w - gx, 0);
      m.Line(v, gx, h - 1, w - 1, gy);
    });
  });
}

}  // namespace lines_

namespace shapes_ {

namespace {

// Axis ratios: the longer side advances one cell per step, the shorter one
// in proportion.
struct Ratio {
  double rx;
  double ry;
};
Ratio AxisRatio(const TkfxMask& m) {
  const double w = m.Width(), h = m.Height();
  // The strict test makes a square use the second branch, giving {1, 1}. For example, 200 x 100
  // gives {1, 0.5} and 100 x 200 gives {0.5, 1}.
  if (m.Height() < m.Width()) return {1.0, h / w};
  return {w / h, 1.0};
}
// MulDiv(p, round(factor * longer side), 100) with the same choice of side.
int ScaledLonger(const TkfxMask& m, double factor, int p) {
  // This uses the same tie rule as AxisRatio, so both always pick the same side.
  const int side = m.Height() < m.Width() ? m.Width() : m.Height();
  return MulDiv(p, RoundEven(factor * side), 100);
}

void CrossOutShape(TkfxMask& m, std::uint8_t v, int p) {
  const int cx = m.Width() / 2, cy = m.Height() / 2;
  // a and b are 2p % of the width and height. For example, 40 x 20 at 50 % gives a = 40 and b =
  // 20: 21 vertical lines (columns cx-10..cx+10) from cy-20 to cy+20, and 11 horizontal lines
  // (rows cy-5..cy+5) from cx-40 to cx+40, which run past the mask edges.
  const int a = MulDiv(p, 2 * m.Width(), 100);
  const int b = MulDiv(p, 2 * m.Height(), 100);
  for (int f = -(a / 4); f <= a / 4; ++f) m.Line(v, cx + f, cy - b, cx + f, cy + b);
  for (int l = -(b / 4); l <= b / 4; ++l) m.Line(v, cx - a, cy + l, cx + a, cy + l);
}

// The 12-segment outline of a plus sign: arms of half-length ux and uy,
// half-width ux div 2 (vertical arm) and uy div 2 (horizontal arm).
void PlusOutline(TkfxMask& m, std::uint8_t v, int cx, int cy, int ux, int uy) {
  // Integer halving truncates, so ux = 5 gives a vertical-arm half-width of 2. At ux = uy = 0 all
  // twelve points are the centre.
  const int hx = ux / 2, hy = uy / 2;
  const int pts[12][2] = {{cx - hx, cy - uy}, {cx + hx, cy - uy}, {cx + hx, cy - hy},
                          {cx + ux, cy - hy}, {cx + ux, cy + hy}, {cx + hx, cy + hy},
                          {cx + hx, cy + uy}, {cx - hx, cy + uy}, {cx - hx, cy + hy},
                          {cx - ux, cy + hy}, {cx - ux, cy - hy}, {cx - hx, cy - hy}};
  for (int i = 0; i < 12; ++i) {
    const auto& a = pts[i];
    // The index wraps so that the twelfth segment closes back on the first point.
    const auto& b = pts[(i + 1) % 12];
    m.Line(v, a[0], a[1], b[0], b[1]);
  }
}

void SmoothCrossOutShape(TkfxMask& m, int p) {
  const Ratio r = AxisRatio(m);
  // n is half of p % of round(2.5 × longer side). For example, 200 x 100 at 40 % gives MulDiv(40,
  // 500, 100) = 200, so n = 100, and the last plus has arms 100 and 50.
  const int n = ScaledLonger(m, 2.5, p) / 2;
  for (int k = 0; k <= n; ++k) {
    PlusOutline(m, SmoothLevel(p, k, n), m.Width() / 2, m.Height() / 2, RoundEven(r.rx * k),
                RoundEven(r.ry * k));
  }
}

void RectOutShape(TkfxMask& m, std::uint8_t v, int p) {
  const Ratio r = AxisRatio(m);
  // g is p % of the longer side, and outlines nest from the centre out to g/2. For example, 200 x
  // 100 at 100 % ends with half-sizes 100 and 50 around (100, 50), which reaches every edge.
  const int g = ScaledLonger(m, 1.0, p);
  for (int l = 0; l <= g / 2; ++l) {
    RectOutline(m, v, m.Width() / 2, m.Height() / 2, RoundEven(r.rx * l), RoundEven(r.ry * l));
  }
}

void SmoothRectOutShape(TkfxMask& m, int p) {
  const Ratio r = AxisRatio(m);
  // This uses the same nesting as RectOutShape but with a 1.6 scale and a level per outline.
  const int n = ScaledLonger(m, 1.6, p) / 2;
  for (int k = 0; k <= n; ++k) {
    RectOutline(m, SmoothLevel(p, k, n), m.Width() / 2, m.Height() / 2, RoundEven(r.rx * k),
                  RoundEven(r.ry * k));
  }
}

void DiamondOutShape(TkfxMask& m, std::uint8_t v, int p) {
  const Ratio r = AxisRatio(m);
  // last is p % of the longer side, not halved. For example, on 200 x 100 at 100 % the final
  // diamond has half-axes 200 and 100, and the corner offset (100, 50) lies on it because 100/200
  // + 50/100 = 1.
  const int last = MulDiv(p, std::max(m.Width(), m.Height()), 100);
  for (int e = 0; e <= last; ++e) {
    DiamondOutline(m, v, m.Width() / 2, m.Height() / 2, RoundEven(e * r.rx), RoundEven(e * r.ry));
  }
}

void SmoothDiamondOutShape(TkfxMask& m, int p) {
  const Ratio r = AxisRatio(m);
  const int n = ScaledLonger(m, 2.5, p) / 2;
  for (int k = 0; k <= n; ++k) {
    DiamondOutline(m, SmoothLevel(p, k, n), m.Width() / 2, m.Height() / 2, RoundEven(r.rx * k),
                     RoundEven(r.ry * k));
  }
}

void CircleOutShape(TkfxMask& m, std::uint8_t v, int p) {
  // The radii grow one at a time from 0 to half of p % of detail::Diagonal, all around the centre.
  // Circle takes the radius before the centre.
  const int last = MulDiv(detail::Diagonal(m.Width(), m.Height()), p, 100) / 2;
  for (int r = 0; r <= last; ++r) m.Circle(v, r, m.Width() / 2, m.Height() / 2);
}

void SmoothCircleOutShape(TkfxMask& m, int p) {
  // The radius runs to p % of round(0.9 × diagonal), with each ring's level from SmoothLevel(p, k,
  // n).
  const int n = MulDiv(RoundEven(0.9 * detail::Diagonal(m.Width(), m.Height())), p, 100);
  for (int k = 0; k <= n; ++k) m.Circle(SmoothLevel(p, k, n), k, m.Width() / 2, m.Height() / 2);
}

void CircleInShape(TkfxMask& m, std::uint8_t v, int p) {
  const int d = detail::Diagonal(m.Width(), m.Height());
  // i counts down, so the radius rises from d/2 - e/2 to d/2. For example, d = 100 at 40 % gives e
  // = 40 and rings of radius 30..50, a band that widens inwards as p grows.
  const int e = MulDiv(d, p, 100);
  for (int i = e / 2; i >= 0; --i) m.Circle(v, d / 2 - i, m.Width() / 2, m.Height() / 2);
}

void CircleCornerShape(TkfxMask& m, std::uint8_t v, int p) {
  const int last = MulDiv(detail::Diagonal(m.Width(), m.Height()), p, 100);
  // The rings are centred on the bottom-left cell (0, h-1), and the radius reaches p % of the
  // diagonal.
  for (int r = 0; r <= last; ++r) m.Circle(v, r, 0, m.Height() - 1);
}

void RotateShape(TkfxMask& m, std::uint8_t v, int p) {
  const int w = m.Width(), h = m.Height();
  // Every line starts at the bottom-left cell. For i < h the far end climbs the right edge at y =
  // h - i. After that it lies on the top row at x = w + i - e. For example, w = 100 and h = 50 at
  // 60 % give e = 90: right-edge ends for i = 0..49, then top-row ends at x = 60..100.
  const int e = MulDiv(w + h, p, 100);
  for (int i = 0; i <= e; ++i) {
    if (i < h) {
      m.Line(v, 0, h - 1, w - 1, h - i);
    } else {
      m.Line(v, 0, h - 1, w + i - e, 0);
    }
  }
}

}  // namespace

void SlideCrossOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { CrossOutShape(m, 255, p); });
}
void FadeCrossOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { CrossOutShape(m, FadeLevel(p), p); });
}
void SmoothCrossOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothCrossOutShape);
}
void SlideCrossIn(std::uint8_t* mask, int width, int height, int percent) {
  // The In wrappers reuse the Out shapes. They go through RunInFromOut with their family tag
  // instead of RunFade, so the turning from Out to In happens there.
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSlide,
               [](TkfxMask& m, int p) { CrossOutShape(m, 255, p); });
}
void FadeCrossIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kFade,
               [](TkfxMask& m, int p) { CrossOutShape(m, FadeLevel(p), p); });
}
void SmoothCrossIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothCrossOutShape);
}

void SlideRectOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { RectOutShape(m, 255, p); });
}
void FadeRectOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { RectOutShape(m, FadeLevel(p), p); });
}
void SmoothRectOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothRectOutShape);
}
void SlideRectIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSlide,
               [](TkfxMask& m, int p) { RectOutShape(m, 255, p); });
}
void FadeRectIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kFade,
               [](TkfxMask& m, int p) { RectOutShape(m, FadeLevel(p), p); });
}
void SmoothRectIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothRectOutShape);
}

void DiamondSlideOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiamondOutShape(m, 255, p); });
}
void DiamondFadeOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiamondOutShape(m, FadeLevel(p), p); });
}
void DiamondSmoothOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothDiamondOutShape);
}
void DiamondSlideIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSlide,
               [](TkfxMask& m, int p) { DiamondOutShape(m, 255, p); });
}
void DiamondFadeIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kFade,
               [](TkfxMask& m, int p) { DiamondOutShape(m, FadeLevel(p), p); });
}
void DiamondSmoothIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothDiamondOutShape);
}

void CircleSlideOut(std::uint8_t* mask, int width, int height, int percent) {
  // Only the Slide variants of the circles (and Stream and Plasma) pass kDraw as the zero-percent
  // choice. Their Fade and Smooth siblings pass kNothing.
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw,
          [](TkfxMask& m, int p) { CircleOutShape(m, 255, p); });
}
void CircleFadeOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { CircleOutShape(m, FadeLevel(p), p); });
}
void CircleSmoothOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothCircleOutShape);
}
void CircleSlideIn(std::uint8_t* mask, int width, int height, int percent) {
  // CircleSlideIn and CircleFadeIn draw their own inward ring through RunFade. CircleSmoothIn
  // instead sends the Out shape through RunInFromOut.
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw,
          [](TkfxMask& m, int p) { CircleInShape(m, 255, p); });
}
void CircleFadeIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { CircleInShape(m, FadeLevel(p), p); });
}
void CircleSmoothIn(std::uint8_t* mask, int width, int height, int percent) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothCircleOutShape);
}
void CircleSlide(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw,
          [](TkfxMask& m, int p) { CircleCornerShape(m, 255, p); });
}
void CircleFade(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { CircleCornerShape(m, FadeLevel(p), p); });
}
void CircleSmooth(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    // This uses the corner centre of CircleCornerShape, but the radius runs to p % of round(1.5 ×
    // diagonal) with a level per ring.
    const int n = MulDiv(RoundEven(1.5 * detail::Diagonal(m.Width(), m.Height())), p, 100);
    for (int k = 0; k <= n; ++k) m.Circle(SmoothLevel(p, k, n), k, 0, m.Height() - 1);
  });
}

void RotateSlide(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { RotateShape(m, 255, p); });
}
void RotateFade(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { RotateShape(m, FadeLevel(p), p); });
}
void RotateSmooth(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    // The count is p % of 2(w + h). Past row h the top-row end is w + h - i, which falls as i
    // grows, reaching 0 at i = w + h and going negative beyond it.
    const int n = MulDiv(2 * (w + h), p, 100);
    for (int i = 0; i <= n; ++i) {
      const std::uint8_t v = SmoothLevel(p, i, n);
      if (i < h) {
        m.Line(v, 0, h - 1, w - 1, h - i);
      } else {
        m.Line(v, 0, h - 1, w + h - i, 0);
      }
    }
  });
}

}  // namespace shapes_

namespace random_ {

namespace {

// The order in which random cells are picked for masks of n cells: a
// Fisher-Yates shuffle seeded with n, carried only as far as asked. The first
// k cells are the same for every count >= k, so a higher percent only adds
// cells; and since a run asks for more cells at every step, the shuffle is
// kept per thread and extended instead of being redone.
class TkfxCellOrder {
 public:
  // count must not exceed n, and RandomCells clamps it. A different n reseeds with n and restarts
  // from the identity order, so interleaving two mask sizes costs a reshuffle each time but never
  // changes the result. A call with a smaller count than before does no work, because the prefix
  // is already in place.
  const std::uint32_t* Prefix(std::uint32_t n, std::uint32_t count) {
    if (n != n_) {
      n_ = n;
      random_ = TkfxRandom(n);
      order_.resize(n);
      std::iota(order_.begin(), order_.end(), 0u);
      done_ = 0;
    }
    for (; done_ < count; ++done_) {
      // Swaps touch only positions from done_ on, so the cells already placed never move. This is
      // what keeps every shorter prefix unchanged.
      const std::uint32_t j = done_ + random_.Below(n - done_);
      std::swap(order_[done_], order_[j]);
    }
    return order_.data();
  }

 private:
  // n_ = 0 together with an empty order_ already describes a zero-cell mask, so a first call with
  // n = 0 needs no reset.
  std::uint32_t n_ = 0;
  TkfxRandom random_{0};
  std::vector<std::uint32_t> order_;
  std::uint32_t done_ = 0;
};

// Calls mark(index) for `count` distinct random cells of the mask.
template <typename Mark>
void RandomCells(const TkfxMask& m, int count, Mark mark) {
  // There is one order per thread, so tests running on different threads never share or disturb
  // one another's shuffle.
  thread_local TkfxCellOrder order;
  const auto n = static_cast<std::uint32_t>(m.Size());
  // Negative counts mark nothing, and counts above the cell count mark every cell once.
  const auto wanted = static_cast<std::uint32_t>(std::clamp(count, 0, static_cast<int>(n)));
  const std::uint32_t* cells = order.Prefix(n, wanted);
  for (std::uint32_t i = 0; i < wanted; ++i) mark(cells[i]);
}

// i mod w by a multiply (Lemire's fastmod): exact for every 32-bit i.
class ColumnOf {
 public:
  // m_ is floor((2^64 - 1) / w) + 1, so w must be at least 1. For example, w = 4 gives m_ = 2^62,
  // and i = 7 gives low = 3·2^62, whose product with 4, shifted down 64 bits, is 3 = 7 mod 4.
  explicit ColumnOf(std::uint32_t w) : w_(w), m_(~std::uint64_t{0} / w + 1) {}
  std::uint32_t operator()(std::uint32_t i) const {
    const std::uint64_t low = m_ * i;
    // This needs a compiler that provides unsigned __int128 for the high half of the 64 × 64
    // product.
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * w_) >> 64);
  }

 private:
  std::uint64_t w_;
  std::uint64_t m_;
};

int RandomCount(const TkfxMask& m, int p) {
  // The product is taken in double, so w·h·p cannot overflow int. For example, 1921 x 1081 at 45 %
  // gives 2076601 × 0.45 = 934470.45, which rounds to 934470 cells.
  return RoundEven(static_cast<double>(m.Width()) * m.Height() * p / 100.0);
}

void PixelShape(TkfxMask& m, std::uint8_t v, int p) {
  std::uint8_t* cells = m.Cells();
  // Each percent marks a prefix of the same order, so every cell set at 20 % is set again at 40 %.
  RandomCells(m, RandomCount(m, p), [&](std::uint32_t i) { cells[i] = v; });
}

// Ramp of 512 entries through 13 evenly spread key values.
std::array<int, 512> PlasmaRamp() {
  constexpr int kKeys[13] = {255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  std::array<int, 512> ramp{};
  for (int i = 0; i < 512; ++i) {
    // pos spreads i = 0..511 over the twelve gaps between keys. k is capped at 11 so that i = 511
    // (pos 12) takes gap 11 with f = 1 and lands exactly on the last key.
    const double pos = i * 12.0 / 511.0;
    const int k = std::min(static_cast<int>(pos), 11);
    const double f = pos - k;
    ramp[i] = RoundEven(kKeys[k] + (kKeys[k + 1] - kKeys[k]) * f);
  }
  return ramp;
}

struct PlasmaTables {
  std::array<int, 512> sin{};
  std::array<int, 512> cos{};
  std::array<int, 512> ramp{};
  PlasmaTables() : ramp(PlasmaRamp()) {
    for (int k = 0; k < 512; ++k) {
      const double angle = 2.0 * std::numbers::pi * k / 512.0;
      // The sine and cosine are scaled by 256, truncated towards zero and shifted by 256, which
      // gives 0..512. The mask wraps 512 to 0, so each entry is a valid index into the 512-entry
      // tables. For example, k = 128 (sine 1) stores 0.
      sin[k] = (static_cast<int>(std::trunc(std::sin(angle) * 256)) + 256) & 511;
      cos[k] = (static_cast<int>(std::trunc(std::cos(angle) * 256)) + 256) & 511;
    }
  }
};

}  // namespace

void Pixel(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { PixelShape(m, 255, p); });
}

void PixelFade(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    // The single level comes from the percent; for example, 20 % gives 51. Marked cells take that
    // level.
    PixelShape(m, static_cast<std::uint8_t>(RoundEven(p / 100.0 * 255)), p);
  });
}

// The column ramp falls by x * 0.1 * w / p per column. Up to 317 columns
// that still brings every column to full at 100 %; on wider masks the right
// part would stay short of it for good (at full screen only a strip on the
// left would ever change), so those use the ramp of a 317-column mask
// spread over their width. Narrower masks get the ramp exactly as written.
constexpr int kPixelLineRampWidth = 317;

void PixelLine(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width();
    // The lit columns are p % of 2w - 1, plus one, capped at w, so the full width is reached near
    // 50 %. For example, w = 100 at 25 % gives round(49.75) + 1 = 51 columns.
    const int columns = std::min(w, RoundEven(p / 100.0 * (2 * w - 1)) + 1);
    const double ramp_width = std::min(w, kPixelLineRampWidth);
    std::vector<std::uint8_t> level(static_cast<std::size_t>(columns));
    for (int x = 0; x < columns; ++x) {
      const double along = x * ramp_width / w;  // x itself when w <= 317
      // For example, w = 100 at 50 %: column 20 has along = 20, so head = 100 - 20 × 0.1 × 100 /
      // 50 = 96, and its level is min(255, round(244.8)) = 245. Heads below zero stop at 0.
      const int head = std::max(0, RoundEven(2.0 * p - along * 0.1 * ramp_width / p));
      level[static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(std::min(255, RoundEven(head / 100.0 * 255)));
    }
    // Marked cells of the lit columns take their column's level; the rest
    // stay as they are.
    std::uint8_t* cells = m.Cells();
    const ColumnOf column_of(static_cast<std::uint32_t>(w));
    // The count covers the whole mask, but marked cells outside the lit columns keep their value.
    RandomCells(m, RandomCount(m, p), [&](std::uint32_t i) {
      const std::uint32_t x = column_of(i);
      if (x < static_cast<std::uint32_t>(columns)) cells[i] = level[x];
    });
  });
}

void Stream(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    // The generator is seeded with the cell count, so every percent of one mask size gets the same
    // streams and delays. Each stream starts 0..79 rows above the top.
    TkfxRandom random(static_cast<std::uint64_t>(m.Size()));
    std::vector<int> head(static_cast<std::size_t>(w));
    std::vector<int> limit(static_cast<std::size_t>(w), h - 1);
    for (int& v : head) v = -static_cast<int>(random.Below(80));
    // Smoothing staggers neighbouring streams a little less than pure noise.
    for (int j = 1; j <= 8; ++j) {
      // Each of the 8 passes works in place from left to right, so head[x] already sees the
      // smoothed head[x-1]. Pass j leaves the outer j columns on each side untouched. Division
      // truncates towards zero for negative heads.
      for (int x = j; x <= w - 1 - j; ++x) head[x] = (head[x - 1] + 2 * head[x] + head[x + 1]) / 4;
    }
    // At 100 % this gives h + 80 passes. A head that starts at -79 needs 79 passes to reach row 0
    // and h more to cover every row.
    const int passes = MulDiv(h + 79, p, 100) + 1;
    for (int pass = 0; pass < passes; ++pass) {
      for (int x = 0; x < w; ++x) {
        // A head past its limit restarts at row 0, and its limit drops by one, so each later run
        // stops one row higher.
        if (limit[x] < head[x]) {
          head[x] = 0;
          limit[x] -= 1;
        } else {
          // Negative heads are still waiting, so they advance without drawing.
          if (head[x] >= 0) m.Set(x, head[x], 255);
          head[x] += 1;
        }
      }
    }
  });
}

void Plasma(std::uint8_t* mask, int width, int height, int percent) {
  // The tables are built once, on the first call, and shared by every later call.
  static const PlasmaTables tables;
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) {
    // top is MulDiv(2p, 255, 100), and each cell is top minus its ramp value, clamped. At 50 % top
    // is 255, so only cells with ramp 0 are full. At 100 % top is 510, which exceeds every ramp
    // value, so all cells are 255.
    const int top = MulDiv(2 * p, 255, 100);
    std::uint8_t* cells = m.Cells();
    for (int y = 0; y < m.Height(); ++y) {
      const int sy = tables.sin[y & 511];
      const int cy = tables.cos[y & 511];
      for (int x = 0; x < m.Width(); ++x) {
        // Each row picks an offset from the sine table and a shift from the cosine table. The
        // column plus that offset selects a sine entry, and the sum, wrapped to 512, indexes the
        // ramp.
        const int r = tables.ramp[(tables.sin[(x + sy) & 511] + cy) & 511];
        cells[x + m.Width() * y] = static_cast<std::uint8_t>(std::clamp(top - r, 0, 255));
      }
    }
  });
}

}  // namespace random_

std::vector<TReferenceShape> ReferenceShapes() {
  // Each name must be the registry's effect name, because the test looks each procedure up with
  // FindEffect and fails the shape when it is missing.
  return {
      {"SlideDiagonal", &lines_::SlideDiagonal},
      {"FadeDiagonal", &lines_::FadeDiagonal},
      {"SmoothDiagonal", &lines_::SmoothDiagonal},
      {"SlideDiagonalIn", &lines_::SlideDiagonalIn},
      {"FadeDiagonalIn", &lines_::FadeDiagonalIn},
      {"SmoothDiagonalIn", &lines_::SmoothDiagonalIn},
      {"SlideDiagonalOut", &lines_::SlideDiagonalOut},
      {"FadeDiagonalOut", &lines_::FadeDiagonalOut},
      {"SmoothDiagonalOut", &lines_::SmoothDiagonalOut},
      {"SlideCrossOut", &shapes_::SlideCrossOut},
      {"FadeCrossOut", &shapes_::FadeCrossOut},
      {"SmoothCrossOut", &shapes_::SmoothCrossOut},
      {"SlideCrossIn", &shapes_::SlideCrossIn},
      {"FadeCrossIn", &shapes_::FadeCrossIn},
      {"SmoothCrossIn", &shapes_::SmoothCrossIn},
      {"SlideRectOut", &shapes_::SlideRectOut},
      {"FadeRectOut", &shapes_::FadeRectOut},
      {"SmoothRectOut", &shapes_::SmoothRectOut},
      {"SlideRectIn", &shapes_::SlideRectIn},
      {"FadeRectIn", &shapes_::FadeRectIn},
      {"SmoothRectIn", &shapes_::SmoothRectIn},
      {"DiamondSlideOut", &shapes_::DiamondSlideOut},
      {"DiamondFadeOut", &shapes_::DiamondFadeOut},
      {"DiamondSmoothOut", &shapes_::DiamondSmoothOut},
      {"DiamondSlideIn", &shapes_::DiamondSlideIn},
      {"DiamondFadeIn", &shapes_::DiamondFadeIn},
      {"DiamondSmoothIn", &shapes_::DiamondSmoothIn},
      {"CircleSlideOut", &shapes_::CircleSlideOut},
      {"CircleFadeOut", &shapes_::CircleFadeOut},
      {"CircleSmoothOut", &shapes_::CircleSmoothOut},
      {"CircleSlideIn", &shapes_::CircleSlideIn},
      {"CircleFadeIn", &shapes_::CircleFadeIn},
      {"CircleSmoothIn", &shapes_::CircleSmoothIn},
      {"CircleSlide", &shapes_::CircleSlide},
      {"CircleFade", &shapes_::CircleFade},
      {"CircleSmooth", &shapes_::CircleSmooth},
      {"RotateSlide", &shapes_::RotateSlide},
      {"RotateFade", &shapes_::RotateFade},
      {"RotateSmooth", &shapes_::RotateSmooth},
      {"Pixel", &random_::Pixel},
      {"Pixel fade", &random_::PixelFade},
      {"Pixel line", &random_::PixelLine},
      {"Stream", &random_::Stream},
      {"Plasma", &random_::Plasma},
  };
}

}  // namespace pictova::transitions::reference
