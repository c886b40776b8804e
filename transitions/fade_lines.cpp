// FADE procedures made of straight lines across the mask: the full fade, the
// diagonal sweeps and the row sweeps.

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "transitions/fade_effects.h"
#include "transitions/fade_prelude.h"
#include "transitions/kfx_math.h"
#include "transitions/mask_sweeps.h"

namespace pictova::transitions::effects {

using detail::FadeLevel;
using detail::PlaceLine;
using detail::RunFade;
using detail::SmoothLevel;
using detail::TkfxAtZero;
using detail::TkfxMask;
using PlacedLine = detail::TkfxPlacedLine;

namespace {

// A triangle from the top-left corner: lines (0, j)->(i, 0), the shorter
// side's coordinate stopping at its limit, ending with (0, 2b)->(2a, 0).
// Each row is covered from column 0 to where that last line crosses it.
void DiagonalShape(TkfxMask& m, std::uint8_t v, int p) {
  const int a = MulDiv(m.Width() - 1, p, 100);
  const int b = MulDiv(m.Height() - 1, p, 100);
  detail::TkfxSweepSide side(0, std::min(2 * b, m.Height() - 1) + 1, 0, 1);
  side.AddStretch(v);
  side.EndAt(0, 2 * b, 2 * a, 0, m.Height());
  side.Fill(m);
}

// The corner shapes' last lines: the walk along the longer side (t = 0 ..
// max(X, Y)) ends with the shorter side's coordinate at its own count, so
// their last element is (X, Y) whichever side is longer.
struct CornerEnd {
  int x;
  int y;
};
CornerEnd LastCorner(const TkfxMask& m, int p) {
  return {RoundEven(p / 100.0 * (m.Width() - 1)), RoundEven(p / 100.0 * (m.Height() - 1))};
}

// Two triangles growing from the bottom-left and top-right corners until they
// meet on the diagonal from top-left to bottom-right: lines (0, h - 1 - ay)
// ->(ax, h - 1) and (w - 1 - ax, 0)->(w - 1, ay). Each row of a corner is
// covered from its edge to where the corner's last line crosses it.
void DiagonalInShape(TkfxMask& m, std::uint8_t v, int p) {
  const int w = m.Width(), h = m.Height();
  const CornerEnd e = LastCorner(m, p);
  detail::TkfxSweepSide bottom_left(h - 1 - e.y, e.y + 1, 0, 1);
  bottom_left.AddStretch(v);
  bottom_left.EndAt(0, h - 1 - e.y, e.x, h - 1, h);
  bottom_left.Fill(m);
  detail::TkfxSweepSide top_right(0, e.y + 1, w - 1, -1);
  top_right.AddStretch(v);
  top_right.EndAt(w - 1 - e.x, 0, w - 1, e.y, h);
  top_right.Fill(m);
}

// Bands from the diagonal from top-left to bottom-right out to the
// bottom-left and top-right corners: lines (0, ay)->(w - 1 - ax, h - 1)
// moving left and (ax, 0)->(w, h - ay) moving right. A row is covered from
// the first lines' runs out to the last lines', or to the edge in the rows
// the last lines no longer reach (an earlier line starts or ends there).
void DiagonalOutShape(TkfxMask& m, std::uint8_t v, int p) {
  const int w = m.Width(), h = m.Height();
  const CornerEnd e = LastCorner(m, p);
  detail::TkfxSweepSide left(0, h, w - 1, -1);
  left.AddStretch(v);
  left.StartAt(0, 0, 0, w - 1, h - 1, h);
  left.SetEnd(w - 1);
  left.EndAt(0, e.y, w - 1 - e.x, h - 1, h);
  left.Fill(m);
  detail::TkfxSweepSide right(0, h, 0, 1);
  right.AddStretch(v);
  right.StartAt(0, 0, 0, w, h, h);
  right.SetEnd(w);
  right.EndAt(e.x, 0, w, h - e.y, h);
  right.Fill(m);
}

// Smooth diagonal corner shapes: element k at a level falling with k; the
// lines' ends advance by running sums along both sides. Elements' ends and
// levels as the shapes draw them.
struct SmoothCorners {
  std::vector<int> gx, gy;
  std::vector<detail::TkfxStretch> stretches;
  int last = -1;

  int Gx(int k) const { return gx[static_cast<std::size_t>(k)]; }
  int Gy(int k) const { return gy[static_cast<std::size_t>(k)]; }
  std::uint8_t Level(int k) const {
    std::size_t i = stretches.size() - 1;
    while (stretches[i].first > k) --i;
    return stretches[i].level;
  }
};
SmoothCorners SmoothCornerElements(const TkfxMask& m, int p) {
  const int w = m.Width(), h = m.Height();
  const int c = MulDiv(detail::Diagonal(w, h), p, 100);
  const double rx = w < h ? static_cast<double>(w) / h : 1.0;
  const double ry = w < h ? 1.0 : static_cast<double>(h) / w;
  const double step = c == 0 ? 2.0 * p : 2.0 * p / c;
  SmoothCorners out;
  double fx = 0, fy = 0;
  for (int k = 0; k <= 2 * c && k < std::max(w, h); ++k) {
    std::uint8_t level = 255;
    if (p < 100) {
      level = static_cast<std::uint8_t>(
          std::clamp(MulDiv(RoundEven(2.0 * p - k * step / 2), 255, 100), 0, 255));
    }
    out.gx.push_back(RoundEven(fx));
    out.gy.push_back(RoundEven(fy));
    if (out.stretches.empty() || out.stretches.back().level != level) out.stretches.push_back({k, level});
    out.last = k;
    fx += rx;
    fy += ry;
  }
  return out;
}

void DownShape(TkfxMask& m, std::uint8_t v, int p) {
  const int last = MulDiv(p, m.Height() - 1, 100);
  for (int y = 0; y <= last; ++y) m.Row(v, y);
}

void InShape(TkfxMask& m, std::uint8_t v, int p) {
  const int h = m.Height();
  const int i = MulDiv(p, h / 2, 100);
  for (int y = h - 1; y >= h - 1 - i; --y) m.Row(v, y);
  for (int y = 0; y <= i; ++y) m.Row(v, y);
}

void OutShape(TkfxMask& m, std::uint8_t v, int p) {
  const int cy = m.Height() / 2;
  const int last = MulDiv(p, cy, 100);
  for (int k = 0; k <= last; ++k) {
    m.Row(v, cy - k);
    m.Row(v, cy + k);
  }
}

// Smooth row shapes: elements k = 0 .. n with n = MulDiv(round(factor * h),
// p, 100), stopping after `last_k`.
template <typename Rows>
void SmoothRowShape(TkfxMask& m, int p, double factor, int last_k, Rows rows) {
  const int n = MulDiv(RoundEven(factor * m.Height()), p, 100);
  for (int k = 0; k <= n && k <= last_k; ++k) rows(SmoothLevel(p, k, n), k);
}

}  // namespace

void Fade(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    std::fill_n(m.Cells(), m.Size(), static_cast<std::uint8_t>(RoundEven(p / 100.0 * 255)));
  });
}

void SlideDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalShape(m, 255, p); });
}

void FadeDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalShape(m, FadeLevel(p), p); });
}

// Lines (0, round(k ry))->(round(k rx), 0) for k = 0 .. n, swept row by
// row from column 0.
void SmoothDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    const int n = MulDiv(p, RoundEven(2.5 * detail::Diagonal(w, h)), 100);
    const double rx = h < w ? 1.0 : static_cast<double>(w) / h;
    const double ry = h < w ? static_cast<double>(h) / w : 1.0;
    const auto stretches = detail::Stretches(n, [&](int k) { return SmoothLevel(p, k, n); });
    detail::TkfxSweepSide side(0, std::min(RoundEven(n * ry), h - 1) + 1, 0, 1,
                               static_cast<int>(stretches.size()));
    for (const detail::TkfxStretch& s : stretches) {
      side.AddStretch(s.level);
      side.StartAt(side.Stretches() - 1, 0, RoundEven(s.first * ry), RoundEven(s.first * rx), 0, h);
    }
    side.EndAt(0, RoundEven(n * ry), RoundEven(n * rx), 0, h);
    side.Fill(m);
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

// Elements lo .. hi (by the stretches of `c`) as stretches of two sides.
template <typename Add>
void AddStretches(const SmoothCorners& c, int lo, int hi, Add add) {
  for (std::size_t i = 0; i < c.stretches.size(); ++i) {
    const int first = c.stretches[i].first;
    const int next = i + 1 < c.stretches.size() ? c.stretches[i + 1].first : c.last + 1;
    if (next <= lo || first > hi) continue;
    add(std::max(first, lo), c.stretches[i].level);
  }
}

int CountStretches(const SmoothCorners& c, int lo, int hi) {
  int count = 0;
  AddStretches(c, lo, hi, [&](int, std::uint8_t) { ++count; });
  return count;
}

// The elements whose lines start and end inside the mask: lo .. hi (lo > hi
// for none). Elements with an end outside (the first ones on a narrow mask,
// the last ones on a flat one) break the rows' order of runs; they are drawn
// line by line, before and after the others.
template <typename Inside>
void InsideElements(const SmoothCorners& c, Inside inside, int& lo, int& hi) {
  lo = 0;
  while (lo <= c.last && !inside(lo)) ++lo;
  hi = c.last;
  while (hi >= lo && !inside(hi)) --hi;
  for (int k = lo; k <= hi; ++k) {
    if (!inside(k)) {
      hi = lo - 1;  // not one stretch of them: draw all line by line
      return;
    }
  }
}

// A side over the buffer rows `line` crosses.
detail::TkfxSweepSide SideOver(const PlacedLine& line, int origin, int dir, int count) {
  return detail::TkfxSweepSide(std::min(line.y1, line.y2), std::abs(line.y2 - line.y1) + 1, origin, dir, count);
}

// Whether cell (x1, y1) lies in the buffer no farther right than (x2, y2).
bool LeftOf(const TkfxMask& m, int x1, int y1, int x2, int y2) {
  return m.Place(x1, y1).first <= m.Place(x2, y2).first;
}

// Element k's two lines as they lie in the buffer are lines(k); the
// elements `inside` takes are swept by sweep(buffer, lo, hi, stretches),
// the others drawn line by line before and after them.
template <typename Lines, typename Inside, typename Sweep>
void CornerSweep(TkfxMask& m, const SmoothCorners& c, Lines lines, Inside inside, Sweep sweep) {
  TkfxMask b = m.Buffer();
  auto draw = [&](int k) {
    for (const PlacedLine& e : lines(k)) b.Line(c.Level(k), e.x1, e.y1, e.x2, e.y2);
  };
  int lo, hi;
  InsideElements(c, inside, lo, hi);
  if (lo > hi) lo = c.last + 1, hi = c.last;
  for (int k = 0; k < lo; ++k) draw(k);
  if (lo <= hi) sweep(b, lo, hi, CountStretches(c, lo, hi));
  for (int k = hi + 1; k <= c.last; ++k) draw(k);
}

// Lines (0, h - gy - 1)->(gx, h - 1) from the bottom-left corner and
// (w - gx, 0)->(w - 1, gy) from the top-right one; where the corners meet a
// cell keeps the later element. Drawn turned, the buffer's rows are swept
// the same way (the shape's columns, for a quarter turn: there too each
// corner's lines move away from it and meet from one to the next).
void SmoothDiagonalInAs(std::uint8_t* mask, int width, int height, int percent, detail::TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) {
        const int w = m.Width(), h = m.Height();
        const SmoothCorners c = SmoothCornerElements(m, p);
        auto bottom_left = [&](int k) { return PlaceLine(m, 0, h - c.Gy(k) - 1, c.Gx(k), h - 1); };
        auto top_right = [&](int k) { return PlaceLine(m, w - c.Gx(k), 0, w - 1, c.Gy(k)); };
        CornerSweep(
            m, c,
            [&](int k) {
              return std::array{bottom_left(k), top_right(k)};
            },
            [&](int k) { return c.Gx(k) >= 1 && c.Gx(k) <= w && c.Gy(k) <= h - 1; },
            [&](TkfxMask& b, int lo, int hi, int count) {
              // Each side sweeps away from its corner's edge, u counted from it.
              const int dir = LeftOf(m, 0, h - 1, w - 1, 0) ? 1 : -1, right = b.Width() - 1;
              detail::TkfxSweepSide left(SideOver(bottom_left(hi), dir > 0 ? 0 : right, dir, count));
              detail::TkfxSweepSide other(SideOver(top_right(hi), dir > 0 ? right : 0, -dir, count));
              AddStretches(c, lo, hi, [&](int k, std::uint8_t v) {
                const PlacedLine l = bottom_left(k), r = top_right(k);
                left.AddStretch(v);
                left.StartAt(left.Stretches() - 1, l.x1, l.y1, l.x2, l.y2, b.Height());
                other.AddStretch(v);
                other.StartAt(other.Stretches() - 1, r.x1, r.y1, r.x2, r.y2, b.Height());
              });
              const PlacedLine l = bottom_left(hi), r = top_right(hi);
              left.EndAt(l.x1, l.y1, l.x2, l.y2, b.Height());
              other.EndAt(r.x1, r.y1, r.x2, r.y2, b.Height());
              left.Fill(b);
              other.Fill(b, &left);
            });
      },
      turn);
}

void SmoothDiagonalIn(std::uint8_t* mask, int width, int height, int percent) {
  SmoothDiagonalInAs(mask, width, height, percent, detail::TkfxTurn::kNone);
}

void SlideDiagonalOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalOutShape(m, 255, p); });
}

void FadeDiagonalOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DiagonalOutShape(m, FadeLevel(p), p); });
}

// Lines (0, h - gy - 1)->(w - gx, 0) moving to the top-left corner and
// (gx, h - 1)->(w - 1, gy) moving to the bottom-right one, each reaching
// fewer rows than the one before. A stretch's first line no longer reaching
// a row leaves the stretch out of it; in the rows the last line no longer
// reaches, the last line reaching them starts or ends on the edge. Drawn
// turned, the buffer's rows are swept the same way: a line walk turned
// with its start sets the turned cells, and in the shape's columns, which a
// quarter turn makes the buffer's rows, each side's lines also move toward
// its corner and meet from one to the next.
void SmoothDiagonalOutAs(std::uint8_t* mask, int width, int height, int percent, detail::TkfxTurn turn) {
  RunFade(
      mask, width, height, percent, TkfxAtZero::kNothing,
      [](TkfxMask& m, int p) {
        const int w = m.Width(), h = m.Height();
        const SmoothCorners c = SmoothCornerElements(m, p);
        auto top_left = [&](int k) { return PlaceLine(m, 0, h - c.Gy(k) - 1, w - c.Gx(k), 0); };
        auto bottom_right = [&](int k) { return PlaceLine(m, c.Gx(k), h - 1, w - 1, c.Gy(k)); };
        CornerSweep(
            m, c,
            [&](int k) {
              return std::array{top_left(k), bottom_right(k)};
            },
            [&](int k) { return c.Gx(k) >= 1 && c.Gx(k) <= w - 1 && c.Gy(k) <= h - 1; },
            [&](TkfxMask& b, int lo, int hi, int count) {
              // The top-left side sweeps toward its corner, the other toward
              // the opposite one; u counted from the edge each sweeps away
              // from, over the rows its first line reaches.
              const int left_dir = LeftOf(m, 0, 0, w - 1, h - 1) ? -1 : 1;
              detail::TkfxSweepSide top(SideOver(top_left(lo), left_dir < 0 ? b.Width() : 0, left_dir, count));
              detail::TkfxSweepSide bottom(SideOver(bottom_right(lo), left_dir < 0 ? 0 : b.Width(), -left_dir, count));
              AddStretches(c, lo, hi, [&](int k, std::uint8_t v) {
                const int j = top.Stretches();
                top.AddStretch(v);
                bottom.AddStretch(v);
                const PlacedLine t = top_left(k), u = bottom_right(k);
                if (j > 0) {
                  top.StartOnlyAt(j, t.x1, t.y1, t.x2, t.y2, b.Height());
                  bottom.StartOnlyAt(j, u.x1, u.y1, u.x2, u.y2, b.Height());
                } else {
                  top.StartAt(j, t.x1, t.y1, t.x2, t.y2, b.Height());
                  bottom.StartAt(j, u.x1, u.y1, u.x2, u.y2, b.Height());
                }
              });
              const PlacedLine t = top_left(hi), u = bottom_right(hi);
              top.SetEnd(top.U(left_dir < 0 ? 0 : b.Width() - 1));
              top.EndAt(t.x1, t.y1, t.x2, t.y2, b.Height());
              bottom.SetEnd(bottom.U(left_dir < 0 ? b.Width() - 1 : 0));
              bottom.EndAt(u.x1, u.y1, u.x2, u.y2, b.Height());
              top.Fill(b);
              bottom.Fill(b, &top);
            });
      },
      turn);
}

void SmoothDiagonalOut(std::uint8_t* mask, int width, int height, int percent) {
  SmoothDiagonalOutAs(mask, width, height, percent, detail::TkfxTurn::kNone);
}

void SlideDown(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DownShape(m, 255, p); });
}

void FadeDown(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { DownShape(m, FadeLevel(p), p); });
}

void SmoothDown(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    SmoothRowShape(m, p, 1.5, std::numeric_limits<int>::max(), [&](std::uint8_t v, int k) { m.Row(v, k); });
  });
}

void SlideIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { InShape(m, 255, p); });
}

void FadeIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { InShape(m, FadeLevel(p), p); });
}

void SmoothIn(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int h = m.Height();
    SmoothRowShape(m, p, 0.8, h / 2, [&](std::uint8_t v, int k) {
      m.Row(v, h - k - 1);
      m.Row(v, k);
    });
  });
}

void SlideOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { OutShape(m, 255, p); });
}

void FadeOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing,
          [](TkfxMask& m, int p) { OutShape(m, FadeLevel(p), p); });
}

void SmoothOut(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int cy = m.Height() / 2;
    SmoothRowShape(m, p, 0.8, cy, [&](std::uint8_t v, int k) {
      m.Row(v, cy - k);
      m.Row(v, cy + k);
    });
  });
}

}  // namespace pictova::transitions::effects
