// FADE procedures with a pattern of their own: random cells, streams and the
// plasma. The random ones seed a private generator with w * h on every call,
// so a picture shows the same pattern at every step and grows it, never
// reshuffles it.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "transitions/fade_effects.h"
#include "transitions/fade_prelude.h"
#include "transitions/kfx_math.h"
#include "transitions/kfx_random.h"

namespace pictova::transitions::effects {

using detail::RunFade;
using detail::TkfxAtZero;
using detail::TkfxMask;

namespace {

// The order in which random cells are picked for masks of n cells: a
// Fisher-Yates shuffle seeded with n, carried only as far as asked. The first
// k cells are the same for every count >= k, so a higher percent only adds
// cells; and since a run asks for more cells at every step, the shuffle is
// kept per thread and extended instead of being redone.
class TkfxCellOrder {
 public:
  const std::uint32_t* Prefix(std::uint32_t n, std::uint32_t count) {
    if (n != n_) {
      n_ = n;
      random_ = TkfxRandom(n);
      order_.resize(n);
      std::iota(order_.begin(), order_.end(), 0u);
      done_ = 0;
    }
    for (; done_ < count; ++done_) {
      const std::uint32_t j = done_ + random_.Below(n - done_);
      std::swap(order_[done_], order_[j]);
    }
    return order_.data();
  }

 private:
  std::uint32_t n_ = 0;
  TkfxRandom random_{0};
  std::vector<std::uint32_t> order_;
  std::uint32_t done_ = 0;
};

// Calls mark(index) for `count` distinct random cells of the mask.
template <typename Mark>
void RandomCells(const TkfxMask& m, int count, Mark mark) {
  thread_local TkfxCellOrder order;
  const auto n = static_cast<std::uint32_t>(m.Size());
  const auto wanted = static_cast<std::uint32_t>(std::clamp(count, 0, static_cast<int>(n)));
  const std::uint32_t* cells = order.Prefix(n, wanted);
  for (std::uint32_t i = 0; i < wanted; ++i) mark(cells[i]);
}

// i mod w by a multiply (Lemire's fastmod): exact for every 32-bit i.
class ColumnOf {
 public:
  explicit ColumnOf(std::uint32_t w) : w_(w), m_(~std::uint64_t{0} / w + 1) {}
  std::uint32_t operator()(std::uint32_t i) const {
    const std::uint64_t low = m_ * i;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * w_) >> 64);
  }

 private:
  std::uint64_t w_;
  std::uint64_t m_;
};

int RandomCount(const TkfxMask& m, int p) {
  return RoundEven(static_cast<double>(m.Width()) * m.Height() * p / 100.0);
}

void PixelShape(TkfxMask& m, std::uint8_t v, int p) {
  std::uint8_t* cells = m.Cells();
  RandomCells(m, RandomCount(m, p), [&](std::uint32_t i) { cells[i] = v; });
}

// Ramp of 512 entries through 13 evenly spread key values.
std::array<int, 512> PlasmaRamp() {
  constexpr int kKeys[13] = {255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  std::array<int, 512> ramp{};
  for (int i = 0; i < 512; ++i) {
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
    const int columns = std::min(w, RoundEven(p / 100.0 * (2 * w - 1)) + 1);
    const double ramp_width = std::min(w, kPixelLineRampWidth);
    std::vector<std::uint8_t> level(static_cast<std::size_t>(columns));
    for (int x = 0; x < columns; ++x) {
      const double along = x * ramp_width / w;  // x itself when w <= 317
      const int head = std::max(0, RoundEven(2.0 * p - along * 0.1 * ramp_width / p));
      level[static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(std::min(255, RoundEven(head / 100.0 * 255)));
    }
    // Marked cells of the lit columns take their column's level; the rest
    // stay as they are.
    std::uint8_t* cells = m.Cells();
    const ColumnOf column_of(static_cast<std::uint32_t>(w));
    RandomCells(m, RandomCount(m, p), [&](std::uint32_t i) {
      const std::uint32_t x = column_of(i);
      if (x < static_cast<std::uint32_t>(columns)) cells[i] = level[x];
    });
  });
}

void Stream(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    TkfxRandom random(static_cast<std::uint64_t>(m.Size()));
    std::vector<int> head(static_cast<std::size_t>(w));
    std::vector<int> limit(static_cast<std::size_t>(w), h - 1);
    for (int& v : head) v = -static_cast<int>(random.Below(80));
    // Smoothing staggers neighbouring streams a little less than pure noise.
    for (int j = 1; j <= 8; ++j) {
      for (int x = j; x <= w - 1 - j; ++x) head[x] = (head[x - 1] + 2 * head[x] + head[x + 1]) / 4;
    }
    const int passes = MulDiv(h + 79, p, 100) + 1;
    for (int pass = 0; pass < passes; ++pass) {
      for (int x = 0; x < w; ++x) {
        if (limit[x] < head[x]) {
          head[x] = 0;
          limit[x] -= 1;
        } else {
          if (head[x] >= 0) m.Set(x, head[x], 255);
          head[x] += 1;
        }
      }
    }
  });
}

void Plasma(std::uint8_t* mask, int width, int height, int percent) {
  static const PlasmaTables tables;
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) {
    const int top = MulDiv(2 * p, 255, 100);
    std::uint8_t* cells = m.Cells();
    for (int y = 0; y < m.Height(); ++y) {
      const int sy = tables.sin[y & 511];
      const int cy = tables.cos[y & 511];
      for (int x = 0; x < m.Width(); ++x) {
        const int r = tables.ramp[(tables.sin[(x + sy) & 511] + cy) & 511];
        cells[x + m.Width() * y] = static_cast<std::uint8_t>(std::clamp(top - r, 0, 255));
      }
    }
  });
}

}  // namespace pictova::transitions::effects
