#include "transitions/mask_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transitions/kfx_math.h"

namespace pictova::transitions::detail {

namespace {

// floor(a / b) for b > 0.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The steps t in [0, m] at which coordinate c + dir * t lies in [0, limit).
void MajorSteps(int c, int dir, int m, int limit, std::int64_t& from, std::int64_t& to) {
  if (dir > 0) {
    from = std::max<std::int64_t>(0, -static_cast<std::int64_t>(c));
    to = std::min<std::int64_t>(m, static_cast<std::int64_t>(limit) - 1 - c);
  } else {
    from = std::max<std::int64_t>(0, static_cast<std::int64_t>(c) - (limit - 1));
    to = std::min<std::int64_t>(m, c);
  }
}

}  // namespace

void ReverseRun(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= n; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - k - 16));
    x = _mm_shuffle_epi32(x, 0x4E);
    x = _mm_shufflelo_epi16(_mm_shufflehi_epi16(x, 0x1B), 0x1B);
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), x);
  }
#endif
  for (; k < n; ++k) dst[k] = src[n - 1 - k];
}

// The walk of m + 1 steps moves the longer axis at every step but the first
// and the shorter axis (a cells in all) each time its error term passes m:
// after the start, the cells are, for t = 0 .. m, t along the longer axis
// and q(t) = ((t + 1) * a - 1) div m along the shorter one (0 when a = 0).
// q(t) >= Q exactly from t = Q * m div a on, so the cells of one value of q
// form a run, and only the runs that land inside the mask are visited.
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
  const bool x_major = ax >= ay;
  // Major axis: coordinate c1 + s1 * t; minor: c2 + s2 * q(t), a cells.
  const int c1 = x_major ? x1 : y1, s1 = x_major ? sx : sy, limit1 = x_major ? width_ : height_;
  const int c2 = x_major ? y1 : x1, s2 = x_major ? sy : sx, limit2 = x_major ? height_ : width_;
  const int a = x_major ? ay : ax;
  std::int64_t from, to;
  MajorSteps(c1, s1, m, limit1, from, to);
  // The values of q that keep the minor coordinate inside.
  std::int64_t q_lo, q_hi;
  MajorSteps(c2, s2, a, limit2, q_lo, q_hi);
  if (a == 0) {
    if (q_lo > 0 || q_hi < 0) return;
  } else {
    from = std::max(from, q_lo * m / a);
    to = std::min(to, (q_hi + 1) * m / a - 1);
  }
  if (from > to) return;
  const std::int64_t q0 = a == 0 ? 0 : FloorDiv((from + 1) * a - 1, m);
  const std::ptrdiff_t stride = width_;
  if (x_major) {
    // One run of cells per row; the run of q ends at t = (q + 1) * m div a - 1.
    std::uint8_t* row = cells_ + stride * (c2 + s2 * q0);
    const std::ptrdiff_t row_step = stride * s2;
    std::int64_t t = from;
    if (a == 0) {
      const std::int64_t lo = s1 > 0 ? c1 + from : c1 - to;
      FillRun(row + lo, to - from + 1, v);
      return;
    }
    const std::int64_t whole = m / a, part = m % a;
    std::int64_t end = (q0 + 1) * m / a;  // first t of the next run
    std::int64_t rem = ((q0 + 1) * m) % a;
    // Runs walk right or left from the line's start.
    std::uint8_t* base = row + c1;
    while (t <= to) {
      const std::int64_t last = std::min(end - 1, to);
      FillRun(s1 > 0 ? base + t : base - last, last - t + 1, v);
      t = last + 1;
      base += row_step;
      rem += part;
      const bool carry = rem >= a;
      rem -= carry ? a : 0;
      end += whole + (carry ? 1 : 0);
    }
    return;
  }
  // One cell per row; the column moves by at most one cell per row.
  std::uint8_t* p = cells_ + stride * (c1 + s1 * from) + (c2 + s2 * q0);
  const std::ptrdiff_t row_step = stride * s1;
  if (a == 0) {
    for (std::int64_t t = from; t <= to; ++t, p += row_step) *p = v;
    return;
  }
  // rem = ((t + 1) * a - 1) mod m, so q grows when it passes m - 1.
  std::int64_t rem = ((from + 1) * a - 1) % m;
  for (std::int64_t t = from; t <= to; ++t) {
    *p = v;
    rem += a;
    const bool moves = rem >= m;
    rem -= moves ? m : 0;
    p += row_step + (moves ? s2 : 0);
  }
}

void TkfxMask::Circle(std::uint8_t v, int radius, int xc, int yc) {
  // The cells (xc + a, row), (xc + a + 1, row), (xc - a, row) and
  // (xc - a - 1, row) of one row.
  auto four = [&](int row, int a) {
    if (row < 0 || row >= height_) return;
    if (turn_ != TkfxTurn::kNone) {
      for (const int x : {xc + a, xc + a + 1, xc - a, xc - a - 1}) Set(x, row, v);
      return;
    }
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

namespace {

// Beyond this radius the row structure below has not been checked against
// the walk, so larger circles are drawn one by one.
constexpr int kRowWiseRadius = 20000;
// A row no walk has reached.
constexpr int kNone = 1 << 30;

// floor(sqrt(n)) for n >= 0.
std::int64_t FloorSqrt(std::int64_t n) {
  auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// Moves the circle walk of radius r at (x, y) with error term d on to its
// first point whose y is at most `limit`, if that lies ahead. The walk's y at
// x is the largest Y with Y (Y - 1) <= r^2 - x^2 - 1 (its error term is
// 2 (x + 1)^2 + y^2 + (y - 1)^2 - 2 r^2). False where the walk ends before.
bool SkipTo(std::int64_t r, int limit, std::int64_t& x, std::int64_t& y, std::int64_t& d) {
  const std::int64_t n = r * r - 1 - static_cast<std::int64_t>(limit) * (limit + 1);
  const std::int64_t x0 = n < 0 ? 0 : FloorSqrt(n) + 1;
  if (x0 <= x) return true;
  const std::int64_t m = r * r - x0 * x0 - 1;
  if (m < 0) return false;
  std::int64_t y0 = (1 + FloorSqrt(1 + 4 * m)) / 2;
  while (y0 * (y0 - 1) > m) --y0;
  while ((y0 + 1) * y0 <= m) ++y0;
  // At x0 == y0 the walk ends on that point.
  if (x0 > y0) return false;
  x = x0;
  y = y0;
  d = 2 * (x + 1) * (x + 1) + y * y + (y - 1) * (y - 1) - 2 * r * r;
  return true;
}

// One step of the circle walk from (x, y) with error term d.
inline void Step(std::int64_t& x, std::int64_t& y, std::int64_t& d) {
  const std::int64_t next_y = d >= 0 ? y - 1 : y;
  d += 4 * x + (d < 0 ? 6 : 10 - 4 * y);
  ++x;
  y = next_y;
}

// The circle walk of radius r and the cells it sets in the rows v = 0 ..
// vmax of one quarter (v = |row - yc|, u = |column - xc|): the point (x, y)
// sets u = x, x + 1 in row y and u = y, y + 1 in row x. Row v's cells form
// the run lo[v] .. hi[v] (hi may be null where only the starts are wanted).
// The part of the walk between the rows that matter is skipped.
void CircleRows(int radius, int vmax, int* lo, int* hi) {
  const std::int64_t r = radius;
  auto plot = [&](std::int64_t x, std::int64_t y) {
    if (y <= vmax) {
      lo[y] = std::min(lo[y], static_cast<int>(x));
      if (hi != nullptr) hi[y] = std::max(hi[y], static_cast<int>(x + 1));
    }
    if (x <= vmax) {
      lo[x] = std::min(lo[x], static_cast<int>(y));
      if (hi != nullptr) hi[x] = std::max(hi[x], static_cast<int>(y + 1));
    }
  };
  std::int64_t x = 0, y = r, d = 3 - 2 * r;
  while (x < y && x <= vmax) {
    plot(x, y);
    Step(x, y, d);
  }
  if (x < y) {
    // Rows x are past vmax now; rows y come within it further on.
    if (!SkipTo(r, vmax, x, y, d)) return;
    while (x < y) {
      plot(x, y);
      Step(x, y, d);
    }
  }
  if (x == y) plot(x, y);
}

// No row: a quarter column no run of a circle reaches.
constexpr std::int16_t kNoRow = INT16_MAX;

// p[k] := min(p[0 .. k]) for k < n, values at least 0: eight at a time by
// shifted minima, the block before's last carried in.
void PrefixMin(std::int16_t* p, int n) {
  int k = 0;
  std::int16_t carry = kNoRow;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(kNoRow);
  // The lanes each shift empties, set to kNoRow so that they lower nothing.
  const __m128i fill1 = _mm_srli_si128(high, 14), fill2 = _mm_srli_si128(high, 12), fill4 = _mm_srli_si128(high, 8);
  __m128i before = high;
  for (; k + 8 <= n; k += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    x = _mm_min_epi16(x, _mm_or_si128(_mm_slli_si128(x, 2), fill1));
    x = _mm_min_epi16(x, _mm_or_si128(_mm_slli_si128(x, 4), fill2));
    x = _mm_min_epi16(x, _mm_or_si128(_mm_slli_si128(x, 8), fill4));
    x = _mm_min_epi16(x, before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), x);
    const __m128i last = _mm_shufflehi_epi16(x, 0xFF);
    before = _mm_unpackhi_epi64(last, last);
  }
  if (k > 0) carry = p[k - 1];
#endif
  for (; k < n; ++k) {
    carry = std::min(carry, p[k]);
    p[k] = carry;
  }
}

// The rows where circle r's cover begins, column by column: from[u] for
// u = 0 .. umax is the first quarter row v <= vmax whose first cell (lo of
// CircleRows, 0 past the radius) lies at or before u, kNoRow where none
// does. That is the least v of a cell (u', v) the walk sets with u' <= u:
// the rows past the radius come after the row of the cell (0, r). A point
// of the walk sets such a cell only while its y is within max(umax, vmax),
// and none once its x is past that, so the walk starts and ends there.
void CircleColumns(int radius, int vmax, int umax, std::int16_t* from) {
  std::fill(from, from + umax + 1, kNoRow);
  auto put = [&](std::int64_t u, std::int64_t v) {
    if (u <= umax && v <= vmax && v < from[u]) from[u] = static_cast<std::int16_t>(v);
  };
  const std::int64_t r = radius;
  const int reach = std::max(umax, vmax);
  std::int64_t x = 0, y = r, d = 3 - 2 * r;
  if (SkipTo(r, reach, x, y, d)) {
    // The point's second cell in a row, one column out, takes the row of
    // its first from the running minimum.
    while (x < y && x <= reach) {
      put(x, y);
      put(y, x);
      Step(x, y, d);
    }
    if (x == y) put(x, y);
  }
  PrefixMin(from, umax + 1);
}

}  // namespace

// Circle r sets, in each row of a quarter from the centre, one run of
// cells; these runs move outward as r grows and the runs of consecutive
// radii meet, so the last circle drawn over a cell is the largest r whose
// run starts at or before it (checked for every radius up to
// kRowWiseRadius). Each row is thus a few runs, one per stretch of radii
// with one level, written into one quarter row and mirrored.
void TkfxMask::Circles(const std::uint8_t* levels, int r0, int r1, int xc, int yc) {
  if (r0 < 0) {
    levels += -static_cast<std::int64_t>(r0);
    r0 = 0;
  }
  if (r1 < r0) return;
  if (turn_ == TkfxTurn::kHalf) {
    // Circles look the same turned half round about their centre.
    const auto [x, y] = Place(xc, yc);
    Buffer().Circles(levels, r0, r1, x, y);
    return;
  }
  if (r1 > kRowWiseRadius || xc < 0 || yc < 0 || xc >= width_ || yc >= height_) {
    for (int r = r0; r <= r1; ++r) Circle(levels[r - r0], r, xc, yc);
    return;
  }
  const int vmax = std::min(std::max(yc, height_ - 1 - yc), r1);
  const int umax = std::max(xc, width_ - 1 - xc);
  // Stretches of radii with one level: first radius and level.
  std::vector<int> starts;
  std::vector<std::uint8_t> stretch_levels;
  for (int r = r0; r <= r1; ++r) {
    if (r == r0 || levels[r - r0] != stretch_levels.back()) {
      starts.push_back(r);
      stretch_levels.push_back(levels[r - r0]);
    }
  }
  if (turn_ != TkfxTurn::kNone && TurnedCircles(starts, stretch_levels, r1, vmax, umax, xc, yc)) return;
  const std::size_t stretches = starts.size();
  const std::size_t row_count = static_cast<std::size_t>(vmax) + 1;
  // lo of each stretch's first radius, row by row (rows beyond that radius
  // start at 0: circle v's run in row v starts there), and hi of r1.
  TkfxScratch<int> first(stretches * row_count);
  for (std::size_t j = 0; j < stretches; ++j) {
    int* lo = first.data() + j * row_count;
    const int rows = std::min(starts[j], vmax) + 1;
    std::fill(lo, lo + rows, kNone);
    std::fill(lo + rows, lo + row_count, 0);
    CircleRows(starts[j], vmax, lo, nullptr);
  }
  TkfxScratch<int> last_lo(row_count, kNone), last_hi(row_count, -1);
  CircleRows(r1, vmax, last_lo.data(), last_hi.data());

  // Room past the last cell for a store of 32 from it.
  TkfxScratch<std::uint8_t> quarter(static_cast<std::size_t>(umax) + 33, 0);
  const int right = width_ - 1 - xc;  // cells right of the centre
  for (int v = 0; v <= vmax; ++v) {
    if (yc - v < 0 && yc + v >= height_) continue;
    auto start = [&](std::size_t j) { return first[j * row_count + static_cast<std::size_t>(v)]; };
    const int c_lo = start(0);
    const int c_hi = std::min(last_hi[static_cast<std::size_t>(v)], umax);
    if (c_lo > c_hi) continue;
    // A stretch whose next one's first radius is below v ends before 0
    // here (that next one starts at 0): only the last such can be seen.
    const auto reaching = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), v) - starts.begin());
    // The stretches start in order, so the first past the cover ends the
    // row, and what a stretch's store spills past its end the stretches
    // after it write over (or it lies past the cover, which is not copied):
    // one of at most 32 cells goes in one store of 32.
    for (std::size_t j = reaching > 0 ? reaching - 1 : 0; j < stretches; ++j) {
      const int a = start(j);
      if (a > c_hi) break;
      const int b = std::min(j + 1 < stretches ? start(j + 1) - 1 : last_hi[static_cast<std::size_t>(v)], c_hi);
      if (a > b) continue;
      if (b - a < 32) {
        const std::uint64_t cells = 0x0101010101010101ull * stretch_levels[j];
        for (int k = 0; k < 32; k += 8) std::memcpy(quarter.data() + a + k, &cells, 8);
      } else {
        FillRun(quarter.data() + a, b - a + 1, stretch_levels[j]);
      }
    }
    for (int side = 0; side < (v == 0 ? 1 : 2); ++side) {
      const int row = side == 0 ? yc - v : yc + v;
      if (row < 0 || row >= height_) continue;
      if (turn_ != TkfxTurn::kNone) {
        for (int u = c_lo; u <= c_hi; ++u) {
          Set(xc + u, row, quarter[static_cast<std::size_t>(u)]);
          Set(xc - u, row, quarter[static_cast<std::size_t>(u)]);
        }
        continue;
      }
      std::uint8_t* out = cells_ + static_cast<std::ptrdiff_t>(width_) * row + xc;
      const int r_hi = std::min(c_hi, right);
      if (c_lo <= r_hi) std::memcpy(out + c_lo, quarter.data() + c_lo, static_cast<std::size_t>(r_hi - c_lo + 1));
      const int l_hi = std::min(c_hi, xc);
      if (c_lo <= l_hi) ReverseRun(quarter.data() + c_lo, out - l_hi, static_cast<std::size_t>(l_hi - c_lo + 1));
    }
  }
}

// A turned buffer row is a column of the drawn mask, so it is written from
// the quarter's columns: in quarter column u, stretch j's run starts at the
// first quarter row whose start is at or before u, and the cells end at the
// last row whose last run reaches u. That needs the starts not to grow from
// row to row nor fall from stretch to stretch, which holds for every radius
// up to kRowWiseRadius (checked against the walk), and the ends not to grow
// from row to row; where they do, the caller writes the rows cell by cell.
bool TkfxMask::TurnedCircles(const std::vector<int>& starts, const std::vector<std::uint8_t>& stretch_levels, int r1,
                             int vmax, int umax, int xc, int yc) {
  const std::size_t rows = static_cast<std::size_t>(vmax) + 1;
  const auto cols = static_cast<std::size_t>(umax) + 1;
  TkfxScratch<int> last_lo(rows, kNone), last_hi(rows, -1);
  CircleRows(r1, vmax, last_lo.data(), last_hi.data());
  // to[u]: the last quarter row whose cells reach u.
  TkfxScratch<int> to(cols, -1);
  int reach = -1;
  for (int v = vmax; v >= 0; --v) {
    const int t = std::min(last_hi[static_cast<std::size_t>(v)], umax);
    if (t < reach) return false;
    for (int u = reach + 1; u <= t; ++u) to[static_cast<std::size_t>(u)] = v;
    reach = t;
  }
  // from[j * cols + u]: the first quarter row where stretch j covers u.
  const std::size_t stretches = starts.size();
  TkfxScratch<std::int16_t> from(stretches * cols);
  for (std::size_t j = 0; j < stretches; ++j) CircleColumns(starts[j], vmax, umax, from.data() + j * cols);
  const int turned_width = height_;
  const int centre = turn_ == TkfxTurn::kQuarter ? yc : height_ - 1 - yc;
  auto fill = [](std::uint8_t* row, int a, int b, std::uint8_t level) {
    if (a <= b) FillRun(row + a, b - a + 1, level);
  };
  // A stretch starts no nearer the centre than the one before it (its
  // quarter rows start no nearer), so the stretches after it cover every
  // cell from its end out to `last`: a short stretch goes in one store of
  // 16 on each side where that store stays inside the cover and the row.
  auto put16 = [](std::uint8_t* at, std::uint8_t level) {
    const std::uint64_t v = 0x0101010101010101ull * level;
    std::memcpy(at, &v, 8);
    std::memcpy(at + 8, &v, 8);
  };
  for (int x = 0; x < width_; ++x) {
    const auto u = static_cast<std::size_t>(std::abs(x - xc));
    const int last = to[u];
    if (last < 0) continue;
    const int row = turn_ == TkfxTurn::kQuarter ? width_ - 1 - x : x;
    std::uint8_t* out = cells_ + static_cast<std::ptrdiff_t>(turned_width) * row;
    // Stretches starting at or below these have 16 cells of cover on that side.
    const int room_right = std::min(last, turned_width - 1 - centre) - 15;
    const int room_left = std::min(last, centre) - 15;
    for (std::size_t j = 0; j < stretches; ++j) {
      const int a = from[j * cols + u];
      if (a > last) break;
      const int b = j + 1 < stretches ? std::min(from[(j + 1) * cols + u] - 1, last) : last;
      if (a > b) continue;
      const bool short_run = b - a < 16;
      if (short_run && a <= room_right) {
        put16(out + centre + a, stretch_levels[j]);
      } else {
        fill(out, std::max(centre + a, 0), std::min(centre + b, turned_width - 1), stretch_levels[j]);
      }
      if (short_run && a <= room_left) {
        put16(out + centre - a - 15, stretch_levels[j]);
      } else {
        fill(out, std::max(centre - b, 0), std::min(centre - a, turned_width - 1), stretch_levels[j]);
      }
    }
  }
  return true;
}

void TkfxMask::FillRect(std::uint8_t v, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_ - 1);
  y1 = std::min(y1, height_ - 1);
  if (x0 > x1) return;
  for (int y = y0; y <= y1; ++y) FillRun(cells_ + static_cast<std::ptrdiff_t>(width_) * y + x0, x1 - x0 + 1, v);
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
  // One loop per family, so each is a plain byte map the compiler vectorises.
  switch (family) {
    case TkfxFamily::kSlide:
      for (int i = 0; i < n; ++i) c[i] = c[i] != 0 ? 0 : 255;
      break;
    case TkfxFamily::kFade:
      for (int i = 0; i < n; ++i) c[i] = c[i] != 0 ? 0 : fade;
      break;
    case TkfxFamily::kSmooth:
      for (int i = 0; i < n; ++i) c[i] = static_cast<std::uint8_t>(255 - c[i]);
      break;
  }
}

}  // namespace pictova::transitions::detail
