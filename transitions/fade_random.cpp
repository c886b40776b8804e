// FADE procedures with a pattern of their own: random cells, streams and the
// plasma. The random ones seed a private generator with w * h on every call,
// so a picture shows the same pattern at every step and grows it, never
// reshuffles it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
  // The first count_at(percent) cells of the order, count_at being
  // non-decreasing in the percent with count_at(100) = n. First() then
  // tells each cell the lowest percent whose count takes it (255 for cells
  // beyond the part drawn so far): a byte per cell to compare against the
  // percent, where a cell's place in the order would take four.
  template <typename CountAt>
  const std::uint32_t* Prefix(std::uint32_t n, int percent, CountAt count_at) {
    if (n != n_) {
      n_ = n;
      random_ = TkfxRandom(n);
      order_.resize(n);
      std::iota(order_.begin(), order_.end(), 0u);
      first_.assign(n, 255);
      done_ = 0;
      percent_ = 0;
    }
    const std::uint32_t count = count_at(percent);
    for (; done_ < count; ++done_) {
      const std::uint32_t j = done_ + random_.Below(n - done_);
      std::swap(order_[done_], order_[j]);
      while (percent_ < 100 && count_at(percent_) <= done_) ++percent_;
      first_[order_[done_]] = static_cast<std::uint8_t>(percent_);
    }
    return order_.data();
  }
  const std::uint8_t* First() const { return first_.data(); }

 private:
  std::uint32_t n_ = 0;
  TkfxRandom random_{0};
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> first_;
  std::uint32_t done_ = 0;
  int percent_ = 0;  // the lowest percent whose count exceeds done_ - 1
};

int RandomCount(const TkfxMask& m, int p) { return RoundEven(static_cast<double>(m.Width()) * m.Height() * p / 100.0); }

// Calls mark(index) for the RandomCount(m, p) random cells of the mask, in
// the order they were drawn, or, when they are many, calls mark_row(y,
// first) for every row with its cells' lowest percents (a cell is marked
// when its lowest percent is at most p): the same cells, visited in memory
// order instead of scattered.
template <typename Mark, typename MarkRow>
void RandomCells(const TkfxMask& m, int p, Mark mark, MarkRow mark_row) {
  thread_local TkfxCellOrder order;
  const auto n = static_cast<std::uint32_t>(m.Size());
  auto count_at = [&](int percent) {
    return static_cast<std::uint32_t>(std::clamp(RandomCount(m, percent), 0, static_cast<int>(n)));
  };
  const std::uint32_t wanted = count_at(p);
  const std::uint32_t* cells = order.Prefix(n, p, count_at);
  if (wanted < n / 8) {
    for (std::uint32_t i = 0; i < wanted; ++i) mark(cells[i]);
    return;
  }
  const std::uint8_t* first = order.First();
  for (int y = 0; y < m.Height(); ++y) mark_row(y, first + static_cast<std::size_t>(y) * m.Width());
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

void PixelShape(TkfxMask& m, std::uint8_t v, int p) {
  std::uint8_t* cells = m.Cells();
  const auto w = static_cast<std::size_t>(m.Width());
  RandomCells(
      m, p, [&](std::uint32_t i) { cells[i] = v; },
      [&](int y, const std::uint8_t* first) {
        std::uint8_t* row = cells + static_cast<std::size_t>(y) * w;
        const auto limit = static_cast<std::uint8_t>(p);
        const std::uint8_t value = v;
        for (std::size_t x = 0; x < w; ++x) {
          const auto marked = static_cast<std::uint8_t>(-static_cast<int>(first[x] <= limit));
          row[x] = static_cast<std::uint8_t>((value & marked) | (row[x] & ~marked));
        }
      });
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
    RandomCells(
        m, p,
        [&](std::uint32_t i) {
          const std::uint32_t x = column_of(i);
          if (x < static_cast<std::uint32_t>(columns)) cells[i] = level[x];
        },
        [&, lit = level.data()](int y, const std::uint8_t* first) {
          std::uint8_t* row = cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
          const auto limit = static_cast<std::uint8_t>(p);
          const int n = columns;
          // Branch-free: about half the cells are marked, in no order.
          for (int x = 0; x < n; ++x) {
            const auto marked = static_cast<std::uint8_t>(-static_cast<int>(first[x] <= limit));
            row[x] = static_cast<std::uint8_t>((lit[x] & marked) | (row[x] & ~marked));
          }
        });
  });
}

void Stream(std::uint8_t* mask, int width, int height, int percent) {
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) {
    const int w = m.Width(), h = m.Height();
    TkfxRandom random(static_cast<std::uint64_t>(m.Size()));
    std::vector<int> head(static_cast<std::size_t>(w));
    for (int& v : head) v = -static_cast<int>(random.Below(80));
    // Smoothing staggers neighbouring streams a little less than pure noise.
    for (int j = 1; j <= 8; ++j) {
      for (int x = j; x <= w - 1 - j; ++x) head[x] = (head[x - 1] + 2 * head[x] + head[x + 1]) / 4;
    }
    // A column's stream runs down from head(x) one row per pass, so after
    // `passes` passes it has set rows 0 .. head(x) + passes - 1 (heads start
    // at or above row 0). Once past the bottom it starts again at row 0
    // with a shorter limit, over rows already set.
    const int passes = MulDiv(h + 79, p, 100) + 1;
    std::vector<int> bottom(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) bottom[static_cast<std::size_t>(x)] = std::min(h - 1, head[static_cast<std::size_t>(x)] + passes - 1);
    std::uint8_t* cells = m.Cells();
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x) row[x] = bottom[static_cast<std::size_t>(x)] >= y ? 255 : row[x];
    }
  });
}

void Plasma(std::uint8_t* mask, int width, int height, int percent) {
  static const PlasmaTables tables;
  RunFade(mask, width, height, percent, TkfxAtZero::kDraw, [](TkfxMask& m, int p) {
    const int top = MulDiv(2 * p, 255, 100);
    std::array<std::uint8_t, 512> level;
    for (int k = 0; k < 512; ++k) level[k] = static_cast<std::uint8_t>(std::clamp(top - tables.ramp[k], 0, 255));
    // Row y and column x enter only as y and 511, x and 511: rows repeat
    // every 512 rows and every row repeats every 512 columns.
    const int w = m.Width();
    std::uint8_t* cells = m.Cells();
    for (int y = 0; y < m.Height(); ++y) {
      std::uint8_t* row = cells + static_cast<std::size_t>(w) * y;
      if (y >= 512) {
        std::memcpy(row, row - static_cast<std::size_t>(w) * 512, static_cast<std::size_t>(w));
        continue;
      }
      const int sy = tables.sin[y & 511];
      const int cy = tables.cos[y & 511];
      const int first = std::min(w, 512);
      for (int x = 0; x < first; ++x) row[x] = level[(tables.sin[(x + sy) & 511] + cy) & 511];
      for (int x = first; x < w; x += 512) {
        std::memcpy(row + x, row, static_cast<std::size_t>(std::min(512, w - x)));
      }
    }
  });
}

}  // namespace pictova::transitions::effects
