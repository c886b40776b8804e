// FADE procedures made of straight lines across the mask: the full fade, the
// diagonal sweeps and the row sweeps.

#include <algorithm>
#include <limits>

#include "transitions/fade_effects.h"
#include "transitions/fade_prelude.h"
#include "transitions/kfx_math.h"

namespace pictova::transitions::effects {

using detail::FadeLevel;
using detail::RunFade;
using detail::SmoothLevel;
using detail::TkfxAtZero;
using detail::TkfxMask;

namespace {

// A triangle from the top-left corner: lines (0, j)->(i, 0), the shorter
// side's coordinate stopping at its limit.
void DiagonalShape(TkfxMask& m, std::uint8_t v, int p) {
  const int a = MulDiv(m.Width() - 1, p, 100);
  const int b = MulDiv(m.Height() - 1, p, 100);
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
  const int x_count = RoundEven(p / 100.0 * (m.Width() - 1));
  const int y_count = RoundEven(p / 100.0 * (m.Height() - 1));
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
    m.Line(v, 0, along_y, w - 1 - along_x, h - 1);
    m.Line(v, along_x, 0, w, h - along_y);
  });
}

// Smooth diagonal corner shapes: element k at a level falling with k; the
// lines' ends advance by running sums along both sides.
template <typename Lines>
void SmoothCornerShape(TkfxMask& m, int p, Lines lines) {
  const int w = m.Width(), h = m.Height();
  const int c = MulDiv(detail::Diagonal(w, h), p, 100);
  const double rx = w < h ? static_cast<double>(w) / h : 1.0;
  const double ry = w < h ? 1.0 : static_cast<double>(h) / w;
  const double step = c == 0 ? 2.0 * p : 2.0 * p / c;
  double fx = 0, fy = 0;
  for (int k = 0; k <= 2 * c && k < std::max(w, h); ++k) {
    std::uint8_t level = 255;
    if (p < 100) {
      level = static_cast<std::uint8_t>(
          std::clamp(MulDiv(RoundEven(2.0 * p - k * step / 2), 255, 100), 0, 255));
    }
    lines(level, RoundEven(fx), RoundEven(fy));
    fx += rx;
    fy += ry;
  }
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

void SmoothDiagonal(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kNothing, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    const int n = MulDiv(p, RoundEven(2.5 * detail::Diagonal(w, h)), 100);
    const double rx = h < w ? 1.0 : static_cast<double>(w) / h;
    const double ry = h < w ? static_cast<double>(h) / w : 1.0;
    for (int k = 0; k <= n; ++k) {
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
      m.Line(v, 0, h - gy - 1, w - gx, 0);
      m.Line(v, gx, h - 1, w - 1, gy);
    });
  });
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
