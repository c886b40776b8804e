#include "transitions/mask_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "transitions/kfx_math.h"

namespace pictova::transitions::detail {

namespace {

// The line walk below moves a coordinate each time its error term passes m
// (strictly); after s steps it has moved (s * a - 1) div m times (0 for
// s = 0). That closed form lets a line skip the part outside the mask.
std::int64_t Moves(std::int64_t s, int a, int m) { return s * a == 0 ? 0 : (s * a - 1) / m; }

// First s in [lo, hi] with pred(s), for pred false..false true..true; hi + 1
// when none.
template <typename Pred>
std::int64_t FirstTrue(std::int64_t lo, std::int64_t hi, Pred pred) {
  std::int64_t count = hi - lo + 1;
  while (count > 0) {
    const std::int64_t half = count / 2;
    if (pred(lo + half)) {
      count = half;
    } else {
      lo += half + 1;
      count -= half + 1;
    }
  }
  return lo;
}

// Steps [from, to] at which coordinate c1 + dir * Moves(s) lies in [0, limit).
void InsideSteps(int c1, int dir, int a, int m, int limit, std::int64_t& from, std::int64_t& to) {
  const std::int64_t last = m + 1;
  auto at = [&](std::int64_t s) { return c1 + dir * Moves(s, a, m); };
  if (dir > 0) {
    from = FirstTrue(0, last, [&](std::int64_t s) { return at(s) >= 0; });
    to = FirstTrue(0, last, [&](std::int64_t s) { return at(s) >= limit; }) - 1;
  } else {
    from = FirstTrue(0, last, [&](std::int64_t s) { return at(s) <= limit - 1; });
    to = FirstTrue(0, last, [&](std::int64_t s) { return at(s) < 0; }) - 1;
  }
}

}  // namespace

// Sets (x1, y1), then walks m + 1 steps of the error terms, setting every
// cell it moves to. Only the steps that land inside the mask are walked.
void TkfxMask::Line(std::uint8_t v, int x1, int y1, int x2, int y2) {
  const int ax = std::abs(x2 - x1);
  const int ay = std::abs(y2 - y1);
  const int m = std::max(ax, ay);
  if (m == 0) {
    Set(x1, y1, v);
    return;
  }
  const int sx = x2 - x1 < 1 ? -1 : 1;
  const int sy = y2 - y1 < 1 ? -1 : 1;
  std::int64_t x_from, x_to, y_from, y_to;
  InsideSteps(x1, sx, ax, m, width_, x_from, x_to);
  InsideSteps(y1, sy, ay, m, height_, y_from, y_to);
  const std::int64_t from = std::max(x_from, y_from);
  const std::int64_t to = std::min(x_to, y_to);
  if (from > to) return;
  const std::int64_t mx = Moves(from, ax, m), my = Moves(from, ay, m);
  int x = static_cast<int>(x1 + sx * mx), y = static_cast<int>(y1 + sy * my);
  std::int64_t ex = from * ax - m * mx, ey = from * ay - m * my;
  cells_[x + width_ * y] = v;
  for (std::int64_t s = from + 1; s <= to; ++s) {
    ex += ax;
    if (ex > m) {
      ex -= m;
      x += sx;
    }
    ey += ay;
    if (ey > m) {
      ey -= m;
      y += sy;
    }
    cells_[x + width_ * y] = v;
  }
}

void TkfxMask::Circle(std::uint8_t v, int radius, int xc, int yc) {
  // The cells (xc + a, row), (xc + a + 1, row), (xc - a, row) and
  // (xc - a - 1, row) of one row.
  auto four = [&](int row, int a) {
    if (row < 0 || row >= height_) return;
    std::uint8_t* r = cells_ + static_cast<std::ptrdiff_t>(width_) * row;
    for (const int x : {xc + a, xc + a + 1, xc - a, xc - a - 1}) {
      if (x >= 0 && x < width_) r[x] = v;
    }
  };
  // Each plotted point is two cells thick in both directions so that
  // circles of consecutive radii leave no holes between them.
  auto plot = [&](int x, int y) {
    four(yc + y, x);
    four(yc - y, x);
    four(yc + x, y);
    four(yc - x, y);
  };
  // Once the columns xc +- x and the rows yc +- x have all left the mask,
  // no later point of the walk can land inside it.
  const std::int64_t columns_gone =
      std::max(std::int64_t{width_} - xc, std::int64_t{xc} + 1);
  const std::int64_t rows_gone = std::max(std::int64_t{height_} - yc, std::int64_t{yc} + 1);
  const std::int64_t gone = std::max(columns_gone, rows_gone);
  int x = 0, y = radius, d = 3 - 2 * radius;
  while (x < y) {
    if (x >= gone) return;
    plot(x, y);
    const int next_y = d >= 0 ? y - 1 : y;
    d += 4 * x + (d < 0 ? 6 : 10 - 4 * y);
    ++x;
    y = next_y;
  }
  if (x == y) plot(x, y);
}

void TkfxMask::RectOutline(std::uint8_t v, int cx, int cy, int half_w, int half_h) {
  const int l = cx - half_w, r = cx + half_w, t = cy - half_h, b = cy + half_h;
  Line(v, l, t, r, t);
  Line(v, r, t, r, b);
  Line(v, r, b, l, b);
  Line(v, l, b, l, t);
}

void TkfxMask::DiamondOutline(std::uint8_t v, int cx, int cy, int half_w, int half_h) {
  Line(v, cx, cy - half_h, cx + half_w, cy);
  Line(v, cx + half_w, cy, cx, cy + half_h);
  Line(v, cx, cy + half_h, cx - half_w, cy);
  Line(v, cx - half_w, cy, cx, cy - half_h);
}

std::uint8_t FadeLevel(int percent) {
  return static_cast<std::uint8_t>(std::clamp(MulDiv(percent, 255, 100), 0, 255));
}

std::uint8_t SmoothLevel(int percent, int k, int n) {
  if (percent >= 100) return 255;
  const double step = n == 0 ? 2.0 * percent : 2.0 * percent / n;
  const int s = MulDiv(RoundEven(2.0 * percent - k * step), 255, 100);
  if (s >= 256) return 255;
  return static_cast<std::uint8_t>(std::max(s, 0));
}

int Diagonal(int width, int height) {
  return RoundEven(std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height));
}

void InFromOut(TkfxMask& mask, TkfxFamily family, int percent) {
  std::uint8_t* c = mask.Cells();
  const int n = mask.Size();
  const std::uint8_t fade = FadeLevel(percent);
  for (int i = 0; i < n; ++i) {
    switch (family) {
      case TkfxFamily::kSlide: c[i] = c[i] != 0 ? 0 : 255; break;
      case TkfxFamily::kFade: c[i] = c[i] != 0 ? 0 : fade; break;
      case TkfxFamily::kSmooth: c[i] = static_cast<std::uint8_t>(255 - c[i]); break;
    }
  }
}

}  // namespace pictova::transitions::detail
