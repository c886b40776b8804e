#pragma once
// Row-by-row drawing of the FADE shapes that sweep a family of lines over
// the mask: element k of 0 .. n (one line, or one edge of an outline) at a
// level of its own, later elements drawn over earlier ones. In each row of
// such a family the elements' cells are one run each, the runs move outward
// from a fixed column from element to element and meet, so a cell ends with
// the level of the last element whose run starts at or inside it. A row is
// thus a few stretches, one per stretch of elements with one level; the
// procedures find where each starts by walking the stretch's first element
// alone, instead of drawing every element. Internal to the procedures; the
// tests hold each shape to its element-by-element drawing.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transitions/mask_drawing.h"

namespace pictova::transitions::detail {

// floor(n / d) for n >= 0 and 1 <= d, both below 2^20 with a quotient
// below 2^20, by one multiplication with the reciprocal: the product is off
// by less than 2^-31, and a quotient that is not whole lies at least 1/d >
// 2^-20 below the next integer, so adding 2^-24 before cutting gives the
// exact floor either way. Each row's column then costs no division and
// depends on no other row's.
class TkfxQuotient {
 public:
  static constexpr std::int64_t kLimit = std::int64_t{1} << 20;
  explicit TkfxQuotient(std::int64_t d) : reciprocal_(1.0 / static_cast<double>(d)) {}
  std::int64_t operator()(std::int64_t n) const {
    return static_cast<std::int64_t>(static_cast<double>(n) * reciprocal_ + 0x1p-24);
  }

 private:
  double reciprocal_;
};

// The cells the line walk from (x1, y1) to (x2, y2) sets (as TkfxMask::Line),
// row by row: run(y, lo, hi) for each row y in [row_lo, row_hi] it crosses,
// lo and hi being the run's first and last column (not clipped to any
// width). A run with a Columns(y, sy, x1, sx, q, count) member takes the
// rows of a steep line in blocks instead: row y + sy k holds the one cell
// at column x1 + sx q[k], k < count. One with a Runs(y, sy, x1, sx, m, t,
// count) member takes a shallow line's rows in blocks: row y + sy k holds
// the cells at x1 + sx t for t = t[k] .. min(m, t[k + 1] - 1), k < count.
template <typename Run>
void LineRows(int x1, int y1, int x2, int y2, int row_lo, int row_hi, Run run) {
  const std::int64_t ax = std::abs(static_cast<std::int64_t>(x2) - x1);
  const std::int64_t ay = std::abs(static_cast<std::int64_t>(y2) - y1);
  const std::int64_t m = std::max(ax, ay);
  if (m == 0) {
    if (y1 >= row_lo && y1 <= row_hi) run(y1, x1, x1);
    return;
  }
  const int sx = x2 - x1 < 1 ? -1 : 1;
  const int sy = y2 - y1 < 1 ? -1 : 1;
  // Steps q along the y axis that land in [row_lo, row_hi]: q_lo .. q_hi.
  const std::int64_t steps = std::min(ay, m);
  std::int64_t q_lo, q_hi;
  if (sy > 0) {
    q_lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(row_lo) - y1);
    q_hi = std::min<std::int64_t>(steps, static_cast<std::int64_t>(row_hi) - y1);
  } else {
    q_lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(y1) - row_hi);
    q_hi = std::min<std::int64_t>(steps, static_cast<std::int64_t>(y1) - row_lo);
  }
  if (q_lo > q_hi) return;
  // Small enough for the quotients by multiplication (they never exceed 2m).
  const bool quick = m < TkfxQuotient::kLimit / 2;
  // After the start, the walk's cells are, for t = 0 .. m, t along the
  // longer axis and q(t) = ((t + 1) a - 1) div m along the shorter (a cells
  // in all; 0 when a = 0); q(t) >= Q exactly from t = Q m div a on.
  if (ax >= ay) {
    if (ay == 0) {
      run(y1, static_cast<int>(std::min<std::int64_t>(x1, x1 + sx * m)),
          static_cast<int>(std::max<std::int64_t>(x1, x1 + sx * m)));
      return;
    }
    // Row y1 + sy * q holds t = q m div a .. (q + 1) m div a - 1.
    auto put = [&](std::int64_t q, std::int64_t t0, std::int64_t next) {
      const std::int64_t t1 = std::min(m, next - 1);
      const std::int64_t a = x1 + sx * t0, b = x1 + sx * t1;
      run(static_cast<int>(y1 + sy * q), static_cast<int>(std::min(a, b)), static_cast<int>(std::max(a, b)));
    };
    if constexpr (requires(const int* t) { run.Runs(y1, sy, x1, sx, 1, t, 1); }) {
      if (quick) {
        // The run ends a block at a time in a loop of plain doubles the
        // compiler vectorises: (q + 1) m < 2^40 is exact as a double, so
        // each is TkfxQuotient's to the bit.
        const double reciprocal = 1.0 / static_cast<double>(ay), md = static_cast<double>(m);
        constexpr int kBlock = 64;
        int t[kBlock + 1];
        for (std::int64_t q0 = q_lo; q0 <= q_hi; q0 += kBlock) {
          const int count = static_cast<int>(std::min<std::int64_t>(kBlock, q_hi - q0 + 1));
          const double first = static_cast<double>(q0);
          for (int k = 0; k <= count; ++k) t[k] = static_cast<int>((first + k) * md * reciprocal + 0x1p-24);
          run.Runs(static_cast<int>(y1 + sy * q0), sy, x1, sx, static_cast<int>(m), t, count);
        }
        return;
      }
    }
    if (quick) {
      const TkfxQuotient div(ay);
      std::int64_t t0 = div(q_lo * m);
      for (std::int64_t q = q_lo; q <= q_hi; ++q) {
        const std::int64_t next = div((q + 1) * m);
        put(q, t0, next);
        t0 = next;
      }
      return;
    }
    // The run of q ends where the next begins: (q + 1) m div a, kept as
    // quotient and remainder from row to row.
    const std::int64_t whole = m / ay, part = m % ay;
    std::int64_t t0 = q_lo * m / ay;
    std::int64_t next = (q_lo + 1) * m / ay, rem = ((q_lo + 1) * m) % ay;
    for (std::int64_t q = q_lo; q <= q_hi; ++q) {
      put(q, t0, next);
      t0 = next;
      rem += part;
      const bool carry = rem >= ay;
      rem -= carry ? ay : 0;
      next += whole + (carry ? 1 : 0);
    }
    return;
  }
  // One cell per row, t = q.
  if (ax == 0) {
    for (std::int64_t t = q_lo; t <= q_hi; ++t) run(static_cast<int>(y1 + sy * t), x1, x1);
    return;
  }
  if (quick) {
    // The quotients a block at a time in a loop of plain doubles the
    // compiler vectorises: (t + 1) ax - 1 < 2^40 is exact as a double, so
    // each is TkfxQuotient's to the bit, and below 2^20 it fits an int.
    const double reciprocal = 1.0 / static_cast<double>(m), axd = static_cast<double>(ax);
    constexpr int kBlock = 64;
    int q[kBlock];
    for (std::int64_t t0 = q_lo; t0 <= q_hi; t0 += kBlock) {
      const int count = static_cast<int>(std::min<std::int64_t>(kBlock, q_hi - t0 + 1));
      const double first = static_cast<double>(t0 + 1);
      for (int k = 0; k < count; ++k) {
        const double n = (first + k) * axd - 1.0;
        q[k] = static_cast<int>(n * reciprocal + 0x1p-24);
      }
      const int y = static_cast<int>(y1 + sy * t0);
      if constexpr (requires { run.Columns(y, sy, x1, sx, q, count); }) {
        run.Columns(y, sy, x1, sx, q, count);
      } else {
        for (int k = 0; k < count; ++k) {
          const int x = x1 + sx * q[k];
          run(y + sy * k, x, x);
        }
      }
    }
    return;
  }
  // rem = ((t + 1) ax - 1) mod m tells when q grows.
  std::int64_t q = ((q_lo + 1) * ax - 1) / m;
  std::int64_t rem = ((q_lo + 1) * ax - 1) % m;
  for (std::int64_t t = q_lo; t <= q_hi; ++t) {
    const int x = static_cast<int>(x1 + sx * q);
    run(static_cast<int>(y1 + sy * t), x, x);
    rem += ax;
    if (rem >= m) {
      rem -= m;
      ++q;
    }
  }
}

// One side of a swept family over rows y0 .. y0 + rows - 1, measured from
// column `origin` in direction `dir` (u = dir * (x - origin)): stretch j of
// the elements has level levels[j] and starts, in each row, at Start(j)[row]
// (0 unless set: a row the stretch's first element does not reach starts it
// at the inner edge, where the first element to reach that row starts);
// the last stretch ends at End()[row] (kNoRun: nothing in the row).
class TkfxSweepSide {
 public:
  static constexpr int kNoRun = -(1 << 30);
  // A start past every end: the stretch has nothing in that row.
  static constexpr int kEmpty = 1 << 30;

  // Room for `stretches` stretches, added in order by AddStretch.
  TkfxSweepSide(int y0, int rows, int origin, int dir, int stretches = 1)
      : y0_(y0),
        rows_(std::max(rows, 0)),
        origin_(origin),
        dir_(dir),
        room_(std::max(stretches, 1)),
        stride_(Stride(rows_)),
        starts_(stride_ * static_cast<std::size_t>(room_)),
        end_(static_cast<std::size_t>(rows_), kNoRun) {}
  void AddStretch(std::uint8_t level) {
    levels_.push_back(level);
    written_.push_back({0, -1});
  }
  int Stretches() const { return static_cast<int>(levels_.size()); }
  // u of column x.
  int U(int x) const { return dir_ * (x - origin_); }
  // Stretch j's start in the rows `line` crosses: the inner end of its run
  // there (0 in the others once filled). With `nearer`, a row keeps the
  // nearer of its start and the line's (two lines of one element over one
  // row: its cells are either line's).
  void StartAt(int j, int x1, int y1, int x2, int y2, int height, bool nearer = false);
  // Stretch j starts where `line` crosses and nowhere else (kEmpty in
  // every other row).
  void StartOnlyAt(int j, int x1, int y1, int x2, int y2, int height);
  // Rows where stretch j still starts at kEmpty start at u instead.
  void StartElsewhere(int j, int u) {
    Settle(j);
    std::replace(Starts(j), Starts(j) + rows_, kEmpty, u);
  }
  // The last stretch's end in every row, then in the rows `line` crosses
  // the outer end of its run there.
  void SetEnd(int u) { std::fill(end_.begin(), end_.end(), u); }
  // With `farther`, a row keeps the farther of its end and the line's.
  void EndAt(int x1, int y1, int x2, int y2, int height, bool farther = false);
  // Writes the stretches. With `under` (a side of the same stretches drawn
  // along with this one, element by element), a cell both cover takes the
  // later of its two stretches.
  void Fill(TkfxMask& mask, TkfxSweepSide* under = nullptr);
  // The stretch over column x of mask row y, or -1; once filled.
  int StretchAt(int y, int x) const;

 private:
  // Stretch by stretch, each a column of rows_ starts: a line walk sets one
  // stretch's starts in row order, and a row's fill reads the same few
  // dozen cache lines for many rows running.
  int* Starts(int j) { return starts_.data() + static_cast<std::size_t>(j) * stride_; }
  int Start(int r, int j) const { return starts_[static_cast<std::size_t>(j) * stride_ + r]; }
  // Columns an odd number of cache lines apart: a row's starts then spread
  // over every cache set instead of piling into a few, as they do where a
  // column is a multiple of 512 bytes long.
  static std::size_t Stride(int rows) {
    const std::size_t lines = (static_cast<std::size_t>(rows) + 15) / 16;
    return 16 * (lines | 1);
  }
  // A stretch's starts are written only where its lines cross: rows lo ..
  // hi of its column hold what was set, the others are 0 once settled.
  // Filling every column with 0 up front would cost as much as the walks.
  struct TWritten {
    int lo, hi;
  };
  void Settle(int j);
  void Settle();
  // The last stretch of row r that starts no farther out than stretch 0:
  // those before it hold nothing in the row.
  int FirstStretch(int r) const;
  // A row whose cells no other side writes, stretch by stretch from j0 out.
  template <int kDir>
  void FillRow(std::uint8_t* row, int w, int r, int j0, int end) const;

  int y0_, rows_, origin_, dir_, room_;
  std::size_t stride_;
  TkfxScratch<int> starts_;  // stretch by stretch, stride_ apart
  TkfxScratch<int> end_;
  std::vector<std::uint8_t> levels_;
  std::vector<TWritten> written_;  // per stretch; lo > hi: nothing yet, lo < 0: settled
};

// A line of a shape as it lies in the shape's buffer: a line walk turned
// with its start sets the turned cells.
struct TkfxPlacedLine {
  int x1, y1, x2, y2;
};
inline TkfxPlacedLine PlaceLine(const TkfxMask& m, int x1, int y1, int x2, int y2) {
  const auto [a1, b1] = m.Place(x1, y1);
  const auto [a2, b2] = m.Place(x2, y2);
  return {a1, b1, a2, b2};
}

// Stretches of one level among the elements from .. n: first element and
// level.
struct TkfxStretch {
  int first;
  std::uint8_t level;
};
template <typename Level>
std::vector<TkfxStretch> Stretches(int n, Level level, int from = 0) {
  std::vector<TkfxStretch> out;
  for (int k = from; k <= n; ++k) {
    const std::uint8_t v = level(k);
    if (out.empty() || out.back().level != v) out.push_back({k, v});
  }
  return out;
}

// A family the same in all four quarters around (cx, cy) whose element
// runs in a quarter row have a closed form: start(k, v) is the first u =
// |x - cx| of element k's run in quarter row v = |y - cy| (-1 when it does
// not reach the row: the row then starts there at u = 0), end(v) the last u
// of the last element's run (-1: nothing); an element reaches every row an
// earlier one reaches. Each quarter row is built once and copied to its
// four places.
template <typename Start, typename End>
void QuarterSweep(TkfxMask& m, int cx, int cy, const std::vector<TkfxStretch>& stretches, Start start,
                  End end) {
  const int w = m.Width(), h = m.Height();
  if (stretches.empty() || cx < 0 || cy < 0 || cx >= w || cy >= h) return;
  const int vmax = std::max(cy, h - 1 - cy), umax = std::max(cx, w - 1 - cx);
  const int right = w - 1 - cx;
  TkfxScratch<std::uint8_t> quarter(static_cast<std::size_t>(umax) + 1, 0);
  const std::size_t count = stretches.size();
  for (int v = 0; v <= vmax; ++v) {
    const int e = std::min(end(v), umax);
    if (e < 0) continue;
    // Elements reach more rows the later they come: the stretches before
    // the first reaching this row hold nothing in it but the last of them,
    // which starts at 0.
    std::size_t first = 0, n = count;
    while (n > 0) {
      const std::size_t half = n / 2;
      if (start(stretches[first + half].first, v) < 0) {
        first += half + 1;
        n -= half + 1;
      } else {
        n = half;
      }
    }
    const std::size_t j0 = first > 0 ? first - 1 : 0;
    int lo = -1;  // first u written
    for (std::size_t j = j0; j < count; ++j) {
      const int a = std::max(start(stretches[j].first, v), 0);
      if (j == j0) lo = a;
      if (a > e) break;
      int b = e;
      if (j + 1 < count) b = std::min(b, std::max(start(stretches[j + 1].first, v), 0) - 1);
      if (a <= b) FillRun(quarter.data() + a, b - a + 1, stretches[j].level);
    }
    if (lo < 0 || lo > e) continue;
    for (int side = 0; side < (v == 0 ? 1 : 2); ++side) {
      const int y = side == 0 ? cy - v : cy + v;
      if (y < 0 || y >= h) continue;
      std::uint8_t* out = m.Cells() + static_cast<std::ptrdiff_t>(w) * y + cx;
      const int r_hi = std::min(e, right);
      if (lo <= r_hi) std::memcpy(out + lo, quarter.data() + lo, static_cast<std::size_t>(r_hi - lo + 1));
      const int l_hi = std::min(e, cx);
      // The left half is the quarter row backwards: out[-u] = quarter[u].
      const int l_lo = std::max(lo, 1);
      if (l_lo <= l_hi) {
        ReverseRun(quarter.data() + l_lo, out - l_hi, static_cast<std::size_t>(l_hi - l_lo + 1));
      }
    }
  }
}

}  // namespace pictova::transitions::detail
