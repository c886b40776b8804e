#include "transitions/mask_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "transitions/kfx_math.h"

namespace pictova::transitions::detail {

void TkfxMask::Line(std::uint8_t v, int x1, int y1, int x2, int y2) {
  const int ax = std::abs(x2 - x1);
  const int ay = std::abs(y2 - y1);
  const int m = std::max(ax, ay);
  const int sx = x2 - x1 < 1 ? -1 : 1;
  const int sy = y2 - y1 < 1 ? -1 : 1;
  int x = x1, y = y1, ex = 0, ey = 0;
  Set(x, y, v);
  for (int step = 0; step <= m; ++step) {
    bool moved = false;
    ex += ax;
    if (ex > m) {
      ex -= m;
      x += sx;
      moved = true;
    }
    ey += ay;
    if (ey > m) {
      ey -= m;
      y += sy;
      moved = true;
    }
    if (moved) Set(x, y, v);
  }
}

void TkfxMask::Circle(std::uint8_t v, int radius, int xc, int yc) {
  // Each plotted point is two cells thick in both directions so that
  // circles of consecutive radii leave no holes between them.
  auto plot = [&](int x, int y) {
    for (int k = x; k <= x + 1; ++k) {
      Set(xc + k, yc + y, v);
      Set(xc - k, yc + y, v);
      Set(xc + k, yc - y, v);
      Set(xc - k, yc - y, v);
    }
    for (int k = y; k <= y + 1; ++k) {
      Set(xc + k, yc + x, v);
      Set(xc - k, yc + x, v);
      Set(xc + k, yc - x, v);
      Set(xc - k, yc - x, v);
    }
  };
  int x = 0, y = radius, d = 3 - 2 * radius;
  while (x < y) {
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
