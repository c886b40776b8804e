// FADE procedures made of growing outlines: plus signs, rectangles, diamonds,
// circles and the sweeping ray.

#include <algorithm>
#include <vector>

#include "transitions/fade_effects.h"
#include "transitions/fade_prelude.h"
#include "transitions/kfx_math.h"
#include "transitions/mask_sweeps.h"

namespace pictova::transitions::effects {

using detail::FadeLevel;
using detail::RunFade;
using detail::RunInFromOut;
using detail::SmoothLevel;
using detail::TkfxAtZero;
using detail::TkfxFamily;
using detail::TkfxMask;
using detail::TkfxTurn;

namespace {

// Axis ratios: the longer side advances one cell per step, the shorter one
// in proportion.
struct Ratio {
  double rx;
  double ry;
};
Ratio AxisRatio(const TkfxMask& m) {
  const double w = m.Width(), h = m.Height();
  if (m.Height() < m.Width()) return {1.0, h / w};
  return {w / h, 1.0};
}
// MulDiv(p, round(factor * longer side), 100) with the same choice of side.
int ScaledLonger(const TkfxMask& m, double factor, int p) {
  const int side = m.Height() < m.Width() ? m.Width() : m.Height();
  return MulDiv(p, RoundEven(factor * side), 100);
}

// The vertical lines x = cx + f, cy - b .. cy + b, for |f| <= a div 4 and
// the horizontal ones y = cy + l, cx - a .. cx + a, for |l| <= b div 4
// cover two rectangles.
void CrossOutShape(TkfxMask& drawn, std::uint8_t v, int p) {
  TkfxMask m = drawn.Buffer();
  const auto [cx, cy] = drawn.Centre();
  const int a = MulDiv(p, 2 * m.Width(), 100);
  const int b = MulDiv(p, 2 * m.Height(), 100);
  m.FillRect(v, cx - a / 4, cy - b, cx + a / 4, cy + b);
  m.FillRect(v, cx - a, cy - b / 4, cx + a, cy + b / 4);
}

// Plus outlines k = 0 .. n with arms ux = round(rx k), uy = round(ry k) and
// half-widths hx = ux div 2, hy = uy div 2. In a quarter an outline is the
// staircase (0, uy)-(hx, uy)-(hx, hy)-(ux, hy)-(ux, 0), so quarter row v
// holds its cells 0 .. hx (v = uy), hx (hy < v < uy), hx .. ux (v = hy) or
// ux (v < hy): runs that move outward from outline to outline and meet.
void SmoothCrossOutShape(TkfxMask& drawn, int p) {
  TkfxMask m = drawn.Buffer();
  const auto [cx, cy] = drawn.Centre();
  const Ratio r = AxisRatio(m);
  const int n = ScaledLonger(m, 2.5, p) / 2;
  if (n < 0) return;
  std::vector<int> ux(static_cast<std::size_t>(n) + 1), uy(ux.size());
  for (int k = 0; k <= n; ++k) {
    ux[static_cast<std::size_t>(k)] = RoundEven(r.rx * k);
    uy[static_cast<std::size_t>(k)] = RoundEven(r.ry * k);
  }
  auto run = [&](int k, int v, bool last) {
    const int x = ux[static_cast<std::size_t>(k)], y = uy[static_cast<std::size_t>(k)];
    const int hx = x / 2, hy = y / 2;
    if (v > y) return -1;
    if (v == y) return last ? (v == hy ? x : hx) : 0;
    if (v > hy) return hx;
    if (v == hy) return last ? x : hx;
    return x;
  };
  const auto stretches = detail::Stretches(n, [&](int k) { return SmoothLevel(p, k, n); });
  detail::QuarterSweep(
      m, cx, cy, stretches, [&](int k, int v) { return run(k, v, false); }, [&](int v) { return run(n, v, true); });
}

// Outlines with half-sizes round(rx l), round(ry l) for l = 0 .. g div 2.
// Both half-sizes start at 0 and grow by at most one cell per outline, so
// every cell of the last rectangle lies on the first outline that reaches
// it: together they fill that rectangle.
void RectOutShape(TkfxMask& drawn, std::uint8_t v, int p) {
  TkfxMask m = drawn.Buffer();
  const auto [cx, cy] = drawn.Centre();
  const Ratio r = AxisRatio(m);
  const int last = ScaledLonger(m, 1.0, p) / 2;
  if (last < 0) return;
  const int hw = RoundEven(r.rx * last), hh = RoundEven(r.ry * last);
  m.FillRect(v, cx - hw, cy - hh, cx + hw, cy + hh);
}

// Rectangle outlines k = 0 .. n with half-sizes round(rx k), round(ry k):
// quarter row v holds an outline's cells 0 .. hw (v = hh) or hw (v < hh).
void SmoothRectOutShape(TkfxMask& drawn, int p) {
  TkfxMask m = drawn.Buffer();
  const auto [cx, cy] = drawn.Centre();
  const Ratio r = AxisRatio(m);
  const int n = ScaledLonger(m, 1.6, p) / 2;
  if (n < 0) return;
  std::vector<int> half_w(static_cast<std::size_t>(n) + 1), half_h(half_w.size());
  for (int k = 0; k <= n; ++k) {
    half_w[static_cast<std::size_t>(k)] = RoundEven(r.rx * k);
    half_h[static_cast<std::size_t>(k)] = RoundEven(r.ry * k);
  }
  auto hw = [&](int k) { return half_w[static_cast<std::size_t>(k)]; };
  auto hh = [&](int k) { return half_h[static_cast<std::size_t>(k)]; };
  const auto stretches = detail::Stretches(n, [&](int k) { return SmoothLevel(p, k, n); });
  detail::QuarterSweep(
      m, cx, cy, stretches, [&](int k, int v) { return v > hh(k)    ? -1
                                                       : v == hh(k) ? 0
                                                                    : hw(k); },
      [&](int v) { return v > hh(n) ? -1 : hw(n); });
}

// The outlines of diamonds with half-axes round(e rx), round(e ry) for e =
// 0 .. last, swept from the centre column out to the right (edges from the
// top and to the bottom vertex) and to the left. From outline to outline
// the longer half-axis grows by one cell and the shorter by at most one, so
// in every row of a quarter the edges' runs move outward and meet. Element
// e's levels are level(e); the last is `last`.
template <typename Level>
void DiamondSweep(TkfxMask& drawn, int last, Level level) {
  if (last < 0) return;
  TkfxMask m = drawn.Buffer();
  const auto [cx, cy] = drawn.Centre();
  const Ratio r = AxisRatio(m);
  const int h = m.Height();
  auto hw = [&](int e) { return RoundEven(e * r.rx); };
  auto hh = [&](int e) { return RoundEven(e * r.ry); };
  const auto stretches = detail::Stretches(last, level);
  const int count = static_cast<int>(stretches.size());
  const int top = std::max(cy - hh(last), 0), rows = std::min(cy + hh(last), h - 1) - top + 1;
  detail::TkfxSweepSide right(top, rows, cx, 1, count);
  detail::TkfxSweepSide left(top, rows, cx, -1, count);
  for (int j = 0; j < count; ++j) {
    const int e = stretches[static_cast<std::size_t>(j)].first;
    right.AddStretch(stretches[static_cast<std::size_t>(j)].level);
    left.AddStretch(stretches[static_cast<std::size_t>(j)].level);
    // Rows beyond the stretch's first outline start at the centre column,
    // where the first outline reaching them has its vertex. The centre row
    // lies on two edges of each side; the edge leaving the side vertex
    // starts there nearer the centre (the other ends there in one cell),
    // so it goes second.
    right.StartAt(j, cx, cy - hh(e), cx + hw(e), cy, h);
    right.StartAt(j, cx + hw(e), cy, cx, cy + hh(e), h);
    left.StartAt(j, cx, cy + hh(e), cx - hw(e), cy, h);
    left.StartAt(j, cx - hw(e), cy, cx, cy - hh(e), h);
  }
  right.EndAt(cx, cy - hh(last), cx + hw(last), cy, h);
  right.EndAt(cx + hw(last), cy, cx, cy + hh(last), h, true);
  left.EndAt(cx, cy + hh(last), cx - hw(last), cy, h);
  left.EndAt(cx - hw(last), cy, cx, cy - hh(last), h, true);
  right.Fill(m);
  // The centre column is either side's: it keeps the later element.
  left.Fill(m, &right);
}

void DiamondOutShape(TkfxMask& m, std::uint8_t v, int p) {
  DiamondSweep(m, MulDiv(p, std::max(m.Width(), m.Height()), 100), [v](int) { return v; });
}

void SmoothDiamondOutShape(TkfxMask& m, int p) {
  const int n = ScaledLonger(m, 2.5, p) / 2;
  DiamondSweep(m, n, [p, n](int k) { return SmoothLevel(p, k, n); });
}

// Circles of radius r0 .. r1 around (xc, yc), each at level(k) where k
// counts from r0.
template <typename Level>
void CircleRange(TkfxMask& m, int r0, int r1, int xc, int yc, Level level) {
  if (r1 < r0) return;
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(r1 - r0) + 1);
  for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = level(static_cast<int>(k));
  m.Circles(levels.data(), r0, r1, xc, yc);
}

void CircleOutShape(TkfxMask& m, std::uint8_t v, int p) {
  const int last = MulDiv(detail::Diagonal(m.Width(), m.Height()), p, 100) / 2;
  CircleRange(m, 0, last, m.Width() / 2, m.Height() / 2, [v](int) { return v; });
}

void SmoothCircleOutShape(TkfxMask& m, int p) {
  const int n = MulDiv(RoundEven(0.9 * detail::Diagonal(m.Width(), m.Height())), p, 100);
  CircleRange(m, 0, n, m.Width() / 2, m.Height() / 2, [p, n](int k) { return SmoothLevel(p, k, n); });
}

// Radii d / 2 - i for i = e / 2 down to 0: growing from d / 2 - e / 2.
void CircleInShape(TkfxMask& m, std::uint8_t v, int p) {
  const int d = detail::Diagonal(m.Width(), m.Height());
  const int e = MulDiv(d, p, 100);
  CircleRange(m, d / 2 - e / 2, d / 2, m.Width() / 2, m.Height() / 2, [v](int) { return v; });
}

void CircleCornerShape(TkfxMask& m, std::uint8_t v, int p) {
  const int last = MulDiv(detail::Diagonal(m.Width(), m.Height()), p, 100);
  CircleRange(m, 0, last, 0, m.Height() - 1, [v](int) { return v; });
}

// Rays from the bottom-left cell (0, h - 1) to (w - 1, h - i) for i < h,
// then to (w + h - i, 0): turning from the bottom-right corner up the right
// edge, then along the top edge (and on past the left edge). Along either
// edge, in every row the rays' runs move left from ray to ray and meet, so
// each row is swept from the right; a row that no earlier ray up the right
// edge reaches starts at that edge, where the first ray to reach it ends.
// The two edges are swept apart: on a mask more than one cell taller than
// wide the first ray to the top edge is less steep than the last one up
// the right edge, and being drawn later it wins where they cross. Ray 0
// alone dips below the bottom row and stops short of its last cell: it is
// drawn first, on its own. Ray i's level is level(i); the last is n.
//
// Drawn turned a quarter, the buffer's rows are the shape's columns, swept
// from the bottom row up: there too the rays' runs move up from ray to ray
// and meet. Every ray up the right edge crosses every column; a ray to the
// top edge crosses only the columns up to its end, so each stretch starts
// only where its first ray crosses, and a column past the last ray's end
// ends in the top row, where the last ray to reach it ends. Rays past the
// left edge cross column 0 alone, each in a shorter run than the one
// before: they are drawn one by one, last.
template <typename Level>
void RotateSweep(TkfxMask& drawn, int n, Level level) {
  if (n < 0) return;
  const int w = drawn.Width(), h = drawn.Height();
  const TkfxTurn turn = drawn.Turn();
  const bool columns = turn == TkfxTurn::kQuarter || turn == TkfxTurn::kThreeQuarters;
  TkfxMask m = drawn.Buffer();
  auto end_x = [&](int i) { return i < h ? w - 1 : w + h - i; };
  auto end_y = [&](int i) { return i < h ? h - i : 0; };
  auto ray = [&](int i) { return detail::PlaceLine(drawn, 0, h - 1, end_x(i), end_y(i)); };
  auto draw = [&](int i) {
    const detail::TkfxPlacedLine r = ray(i);
    m.Line(level(i), r.x1, r.y1, r.x2, r.y2);
  };
  draw(0);
  // u counts from the right edge along a row, or from the bottom row along
  // a column, in the buffer.
  const int origin = columns ? drawn.Place(0, h - 1).first : drawn.Place(w - 1, 0).first;
  const int dir = turn == TkfxTurn::kNone || turn == TkfxTurn::kQuarter ? -1 : 1;
  const int rows = m.Height();
  auto sweep = [&](int first, int last, bool only_where_crossed) {
    if (first > last) return;
    const auto stretches = detail::Stretches(last, level, first);
    detail::TkfxSweepSide side(0, rows, origin, dir, static_cast<int>(stretches.size()));
    for (const detail::TkfxStretch& s : stretches) {
      side.AddStretch(s.level);
      const detail::TkfxPlacedLine r = ray(s.first);
      if (only_where_crossed) {
        side.StartOnlyAt(side.Stretches() - 1, r.x1, r.y1, r.x2, r.y2, rows);
      } else {
        side.StartAt(side.Stretches() - 1, r.x1, r.y1, r.x2, r.y2, rows);
      }
    }
    if (only_where_crossed) side.SetEnd(h - 1);
    const detail::TkfxPlacedLine r = ray(last);
    side.EndAt(r.x1, r.y1, r.x2, r.y2, rows);
    side.Fill(m);
  };
  sweep(1, std::min(n, h - 1), false);
  if (!columns) {
    sweep(h, n, false);
    return;
  }
  sweep(h, std::min(n, w + h), true);
  for (int i = w + h + 1; i <= n; ++i) draw(i);
}

// The same rays as RotateSmooth's first e + 1, though drawn in another
// order (up the right edge, then along the top edge from w + h - e to w):
// with one level for all, the order does not matter.
void RotateShape(TkfxMask& m, std::uint8_t v, int p) {
  RotateSweep(m, MulDiv(m.Width() + m.Height(), p, 100), [v](int) { return v; });
}

}  // namespace

namespace {

// The procedures of shapes that look the same drawn turned, drawn as the
// buffer lies: as is or turned.
void SlideCrossOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { CrossOutShape(m, 255, p); }, turn);
}
void FadeCrossOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { CrossOutShape(m, FadeLevel(p), p); },
      turn);
}
void SmoothCrossOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothCrossOutShape, turn);
}
void SlideCrossInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(
      mask, width, height, percent, TkfxFamily::kSlide, [](TkfxMask& m, int p) { CrossOutShape(m, 255, p); }, turn);
}
void FadeCrossInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(
      mask, width, height, percent, TkfxFamily::kFade, [](TkfxMask& m, int p) { CrossOutShape(m, FadeLevel(p), p); },
      turn);
}
void SmoothCrossInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothCrossOutShape, turn);
}
void SlideRectOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { RectOutShape(m, 255, p); }, turn);
}
void FadeRectOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { RectOutShape(m, FadeLevel(p), p); },
      turn);
}
void SmoothRectOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothRectOutShape, turn);
}
void SlideRectInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(
      mask, width, height, percent, TkfxFamily::kSlide, [](TkfxMask& m, int p) { RectOutShape(m, 255, p); }, turn);
}
void FadeRectInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(
      mask, width, height, percent, TkfxFamily::kFade, [](TkfxMask& m, int p) { RectOutShape(m, FadeLevel(p), p); },
      turn);
}
void SmoothRectInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothRectOutShape, turn);
}
void DiamondSlideOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { DiamondOutShape(m, 255, p); }, turn);
}
void DiamondFadeOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) { DiamondOutShape(m, FadeLevel(p), p); }, turn);
}
void DiamondSmoothOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothDiamondOutShape, turn);
}
void DiamondSlideInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(
      mask, width, height, percent, TkfxFamily::kSlide, [](TkfxMask& m, int p) { DiamondOutShape(m, 255, p); }, turn);
}
void DiamondFadeInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(
      mask, width, height, percent, TkfxFamily::kFade, [](TkfxMask& m, int p) { DiamondOutShape(m, FadeLevel(p), p); },
      turn);
}
void DiamondSmoothInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothDiamondOutShape, turn);
}
void CircleSlideOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) { CircleOutShape(m, 255, p); }, turn);
}
void CircleFadeOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) { CircleOutShape(m, FadeLevel(p), p); }, turn);
}
void CircleSmoothOutAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, SmoothCircleOutShape, turn);
}
void CircleSlideInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) { CircleInShape(m, 255, p); }, turn);
}
void CircleFadeInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { CircleInShape(m, FadeLevel(p), p); },
      turn);
}
void CircleSmoothInAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunInFromOut(mask, width, height, percent, TkfxFamily::kSmooth, SmoothCircleOutShape, turn);
}
void CircleSlideAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) { CircleCornerShape(m, 255, p); }, turn);
}
void CircleFadeAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) { CircleCornerShape(m, FadeLevel(p), p); }, turn);
}
void CircleSmoothAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) {
        const int n = MulDiv(RoundEven(1.5 * detail::Diagonal(m.Width(), m.Height())), p, 100);
        CircleRange(m, 0, n, 0, m.Height() - 1, [p, n](int k) { return SmoothLevel(p, k, n); });
      },
      turn);
}

void RotateSlideAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { RotateShape(m, 255, p); }, turn);
}
void RotateFadeAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) { RotateShape(m, FadeLevel(p), p); },
      turn);
}
void RotateSmoothAs(std::uint8_t* mask, int width, int height, int percent, TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) {
        const int n = MulDiv(2 * (m.Width() + m.Height()), p, 100);
        RotateSweep(m, n, [p, n](int i) { return SmoothLevel(p, i, n); });
      },
      turn);
}

struct TurnedForm {
  TkfxPlainFadeProc plain;
  TkfxTurnedFadeProc turned;
};
constexpr TurnedForm kTurnedForms[] = {
    {SlideCrossOut, SlideCrossOutAs},     {FadeCrossOut, FadeCrossOutAs},     {SmoothCrossOut, SmoothCrossOutAs},
    {SlideCrossIn, SlideCrossInAs},       {FadeCrossIn, FadeCrossInAs},       {SmoothCrossIn, SmoothCrossInAs},
    {SlideRectOut, SlideRectOutAs},       {FadeRectOut, FadeRectOutAs},       {SmoothRectOut, SmoothRectOutAs},
    {SlideRectIn, SlideRectInAs},         {FadeRectIn, FadeRectInAs},         {SmoothRectIn, SmoothRectInAs},
    {DiamondSlideOut, DiamondSlideOutAs}, {DiamondFadeOut, DiamondFadeOutAs}, {DiamondSmoothOut, DiamondSmoothOutAs},
    {DiamondSlideIn, DiamondSlideInAs},   {DiamondFadeIn, DiamondFadeInAs},   {DiamondSmoothIn, DiamondSmoothInAs},

    {CircleSlideOut, CircleSlideOutAs},   {CircleFadeOut, CircleFadeOutAs},   {CircleSmoothOut, CircleSmoothOutAs},
    {CircleSlideIn, CircleSlideInAs},     {CircleFadeIn, CircleFadeInAs},     {CircleSmoothIn, CircleSmoothInAs},
    {CircleSlide, CircleSlideAs},         {CircleFade, CircleFadeAs},         {CircleSmooth, CircleSmoothAs},
    {RotateSlide, RotateSlideAs},         {RotateFade, RotateFadeAs},         {RotateSmooth, RotateSmoothAs},
};

}  // namespace

void SlideCrossOut(std::uint8_t* mask, int width, int height, int percent) {
  SlideCrossOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void FadeCrossOut(std::uint8_t* mask, int width, int height, int percent) {
  FadeCrossOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void SmoothCrossOut(std::uint8_t* mask, int width, int height, int percent) {
  SmoothCrossOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void SlideCrossIn(std::uint8_t* mask, int width, int height, int percent) {
  SlideCrossInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void FadeCrossIn(std::uint8_t* mask, int width, int height, int percent) {
  FadeCrossInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void SmoothCrossIn(std::uint8_t* mask, int width, int height, int percent) {
  SmoothCrossInAs(mask, width, height, percent, TkfxTurn::kNone);
}

void SlideRectOut(std::uint8_t* mask, int width, int height, int percent) {
  SlideRectOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void FadeRectOut(std::uint8_t* mask, int width, int height, int percent) {
  FadeRectOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void SmoothRectOut(std::uint8_t* mask, int width, int height, int percent) {
  SmoothRectOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void SlideRectIn(std::uint8_t* mask, int width, int height, int percent) {
  SlideRectInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void FadeRectIn(std::uint8_t* mask, int width, int height, int percent) {
  FadeRectInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void SmoothRectIn(std::uint8_t* mask, int width, int height, int percent) {
  SmoothRectInAs(mask, width, height, percent, TkfxTurn::kNone);
}

void DiamondSlideOut(std::uint8_t* mask, int width, int height, int percent) {
  DiamondSlideOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void DiamondFadeOut(std::uint8_t* mask, int width, int height, int percent) {
  DiamondFadeOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void DiamondSmoothOut(std::uint8_t* mask, int width, int height, int percent) {
  DiamondSmoothOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void DiamondSlideIn(std::uint8_t* mask, int width, int height, int percent) {
  DiamondSlideInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void DiamondFadeIn(std::uint8_t* mask, int width, int height, int percent) {
  DiamondFadeInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void DiamondSmoothIn(std::uint8_t* mask, int width, int height, int percent) {
  DiamondSmoothInAs(mask, width, height, percent, TkfxTurn::kNone);
}

void CircleSlideOut(std::uint8_t* mask, int width, int height, int percent) {
  CircleSlideOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleFadeOut(std::uint8_t* mask, int width, int height, int percent) {
  CircleFadeOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleSmoothOut(std::uint8_t* mask, int width, int height, int percent) {
  CircleSmoothOutAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleSlideIn(std::uint8_t* mask, int width, int height, int percent) {
  CircleSlideInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleFadeIn(std::uint8_t* mask, int width, int height, int percent) {
  CircleFadeInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleSmoothIn(std::uint8_t* mask, int width, int height, int percent) {
  CircleSmoothInAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleSlide(std::uint8_t* mask, int width, int height, int percent) {
  CircleSlideAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleFade(std::uint8_t* mask, int width, int height, int percent) {
  CircleFadeAs(mask, width, height, percent, TkfxTurn::kNone);
}
void CircleSmooth(std::uint8_t* mask, int width, int height, int percent) {
  CircleSmoothAs(mask, width, height, percent, TkfxTurn::kNone);
}

TkfxTurnedFadeProc TurnedFadeProcedure(TkfxPlainFadeProc procedure) {
  for (const TurnedForm& form : kTurnedForms) {
    if (form.plain == procedure) return form.turned;
  }
  if (procedure == SmoothDiagonalIn) return SmoothDiagonalInAs;
  if (procedure == SmoothDiagonalOut) return SmoothDiagonalOutAs;
  return nullptr;
}

void RotateSlide(std::uint8_t* mask, int width, int height, int percent) {
  RotateSlideAs(mask, width, height, percent, TkfxTurn::kNone);
}
void RotateFade(std::uint8_t* mask, int width, int height, int percent) {
  RotateFadeAs(mask, width, height, percent, TkfxTurn::kNone);
}
void RotateSmooth(std::uint8_t* mask, int width, int height, int percent) {
  RotateSmoothAs(mask, width, height, percent, TkfxTurn::kNone);
}

}  // namespace pictova::transitions::effects
