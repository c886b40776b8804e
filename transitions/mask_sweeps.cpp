#include "transitions/mask_sweeps.h"

#include <algorithm>
#include <cstring>

namespace pictova::transitions::detail {

namespace {

// Sets one stretch's starts from a line walk: the inner end of the line's
// run in each row it crosses, or the nearer of that and the start there.
struct TkfxStartRun {
  int* starts;
  int y0, origin;
  bool outward, nearer;
  void operator()(int y, int lo, int hi) const {
    int& start = starts[y - y0];
    const int u = outward ? lo - origin : origin - hi;
    start = nearer ? std::min(start, u) : u;
  }
  // Rows y + sy k, k < count, start at u(k) (or keep the nearer), in loops
  // the compiler vectorises.
  template <typename U>
  void Set(int y, int sy, int count, U u) const {
    int* at = starts + (y - y0);
    if (nearer) {
      for (int k = 0; k < count; ++k) at[sy * k] = std::min(at[sy * k], u(k));
    } else if (sy > 0) {
      for (int k = 0; k < count; ++k) at[k] = u(k);
    } else {
      for (int k = 0; k < count; ++k) at[-k] = u(k);
    }
  }
  // A steep line's one-cell runs: u is dir (x1 + sx q - origin).
  void Columns(int y, int sy, int x1, int sx, const int* q, int count) const {
    const int dir = outward ? 1 : -1;
    const int base = dir * (x1 - origin), step = dir * sx;
    Set(y, sy, count, [=](int k) { return base + step * q[k]; });
  }
  // A shallow line's runs: the inner end is the run's first cell where the
  // line heads outward, else its last.
  void Runs(int y, int sy, int x1, int sx, int m, const int* t, int count) const {
    const int dir = outward ? 1 : -1;
    const int base = dir * (x1 - origin), step = dir * sx;
    if (outward == (sx > 0)) {
      Set(y, sy, count, [=](int k) { return base + step * t[k]; });
    } else {
      Set(y, sy, count, [=](int k) { return base + step * std::min(m, t[k + 1] - 1); });
    }
  }
};

}  // namespace

void TkfxSweepSide::Settle(int j) {
  TWritten& w = written_[static_cast<std::size_t>(j)];
  if (w.lo < 0) return;
  int* starts = Starts(j);
  if (w.lo > w.hi) {
    std::fill_n(starts, rows_, 0);
  } else {
    std::fill_n(starts, w.lo, 0);
    std::fill(starts + w.hi + 1, starts + rows_, 0);
  }
  w = {-1, -1};
}

void TkfxSweepSide::Settle() {
  for (int j = 0; j < Stretches(); ++j) Settle(j);
}

void TkfxSweepSide::StartAt(int j, int x1, int y1, int x2, int y2, int height, bool nearer) {
  const int row_lo = std::max(y0_, 0), row_hi = std::min(y0_ + rows_, height) - 1;
  // The walk writes every row from y1 to y2 that lies in the side.
  const int a = std::max(std::min(y1, y2), row_lo) - y0_, b = std::min(std::max(y1, y2), row_hi) - y0_;
  TWritten& w = written_[static_cast<std::size_t>(j)];
  if (nearer || (w.lo >= 0 && w.lo <= w.hi && a <= b && (a > w.hi + 1 || b < w.lo - 1))) {
    Settle(j);
  } else if (w.lo >= 0 && a <= b) {
    w = w.lo > w.hi ? TWritten{a, b} : TWritten{std::min(w.lo, a), std::max(w.hi, b)};
  }
  LineRows(x1, y1, x2, y2, row_lo, row_hi, TkfxStartRun{Starts(j), y0_, origin_, dir_ > 0, nearer});
}

void TkfxSweepSide::StartOnlyAt(int j, int x1, int y1, int x2, int y2, int height) {
  const int row_lo = std::max(y0_, 0), row_hi = std::min(y0_ + rows_, height) - 1;
  const int a = std::max(std::min(y1, y2), row_lo) - y0_, b = std::min(std::max(y1, y2), row_hi) - y0_;
  int* starts = Starts(j);
  // Only the rows the walk leaves alone, instead of every row first.
  if (a > b) {
    std::fill_n(starts, rows_, kEmpty);
  } else {
    std::fill_n(starts, a, kEmpty);
    std::fill(starts + b + 1, starts + rows_, kEmpty);
  }
  written_[static_cast<std::size_t>(j)] = {-1, -1};
  LineRows(x1, y1, x2, y2, row_lo, row_hi, TkfxStartRun{starts, y0_, origin_, dir_ > 0, false});
}

void TkfxSweepSide::EndAt(int x1, int y1, int x2, int y2, int height, bool farther) {
  int* ends = end_.data();
  const int y0 = y0_, origin = origin_;
  const bool outward = dir_ > 0;
  LineRows(x1, y1, x2, y2, std::max(y0_, 0), std::min(y0_ + rows_, height) - 1, [=](int y, int lo, int hi) {
    int& end = ends[y - y0];
    const int u = outward ? hi - origin : origin - lo;
    end = farther && end != kNoRun ? std::max(end, u) : u;
  });
}

int TkfxSweepSide::StretchAt(int y, int x) const {
  const int r = y - y0_;
  if (r < 0 || r >= rows_) return -1;
  const int end = end_[static_cast<std::size_t>(r)];
  const int u = dir_ * (x - origin_);
  const int stretches = static_cast<int>(levels_.size());
  if (end == kNoRun || stretches == 0 || u > end || u < Start(r, 0)) return -1;
  // The last stretch starting at or inside u (they start in order).
  int first = 1, len = stretches - 1;
  while (len > 0) {
    const int half = len >> 1;
    if (u < Start(r, first + half)) {
      len = half;
    } else {
      first += half + 1;
      len -= half + 1;
    }
  }
  return first - 1;
}

int TkfxSweepSide::FirstStretch(int r) const {
  // The last j >= 0 with Start(r, j) <= Start(r, 0), found as a binary
  // search over stretches 1 .. on would find it (they start in order).
  const int s0 = Start(r, 0);
  int first = 1, len = static_cast<int>(levels_.size()) - 1;
  while (len > 0) {
    const int half = len >> 1;
    if (s0 < Start(r, first + half)) {
      len = half;
    } else {
      first += half + 1;
      len -= half + 1;
    }
  }
  return first - 1;
}

// In u, the cells of the row inside the mask are u_min .. u_max and those
// the row's stretches cover together first .. min(end, u_max); each
// stretch's cells go in one store of 16 or 32 where they are fewer and the
// store stays inside that cover (later stretches, farther out, write the
// rest). Stretches start in order, so the first starting past the cover
// ends the row.
template <int kDir>
void TkfxSweepSide::FillRow(std::uint8_t* row, int w, int r, int j0, int end) const {
  // Locals throughout: the cell stores may alias any member.
  const int stretches = static_cast<int>(levels_.size());
  const int u_min = kDir > 0 ? -origin_ : origin_ - (w - 1);
  const int u_max = kDir > 0 ? w - 1 - origin_ : origin_;
  const int cover_end = std::min(end, u_max);
  std::uint8_t* const base = row + origin_;
  const std::uint8_t* const levels = levels_.data();
  const int* const start = starts_.data() + r;
  const std::size_t stride = stride_;
  // Cells u .. u + n - 1 (n of 16 or 32) set to all `cells`.
  auto store = [base](int u, int n, std::uint64_t cells) {
    std::uint8_t* at = kDir > 0 ? base + u : base - u - (n - 1);
    for (int k = 0; k < n; k += 8) std::memcpy(at + k, &cells, 8);
  };
  // Stretch j from `first` up to the next stretch's start; false once the
  // stretches have left the row.
  auto put = [=](int j, int first, int next) {
    const int last = std::min(next - 1, end);
    if (first > last) return true;
    if (first > u_max) return false;
    const int ua = std::max(first, u_min), ub = std::min(last, u_max);
    const std::uint8_t v = levels[j];
    if (ub - ua < 16 && ua + 15 <= cover_end) {
      store(ua, 16, 0x0101010101010101ull * v);
    } else if (ua <= ub) {
      FillRun(kDir > 0 ? base + ua : base - ub, ub - ua + 1, v);
    }
    return true;
  };
  int j = j0;
  int a = start[static_cast<std::size_t>(j0) * stride];
  // Stretches starting before the mask's edge.
  for (; j + 1 < stretches && a < u_min; ++j) {
    const int next = start[static_cast<std::size_t>(j + 1) * stride];
    if (!put(j, a, next)) return;
    a = next;
  }
  // The bulk of the row: every stretch starts inside it and has room for a
  // store of 32 before the cover ends, which is all a stretch of at most 32
  // cells needs (an empty one, starting where the next does, is written
  // over by that one); a longer one takes stores of 32 from its start and
  // one ending at its last cell.
  for (; j + 1 < stretches && a + 31 <= cover_end; ++j) {
    const int next = start[static_cast<std::size_t>(j + 1) * stride];
    const std::uint64_t v = 0x0101010101010101ull * levels[j];
    store(a, 32, v);
    if (next - a > 32) {
      const int last = std::min(next - 1, cover_end);
      for (int u = a + 32; u + 31 < last; u += 32) store(u, 32, v);
      store(last - 31, 32, v);
      if (next - 1 > cover_end) return;
    }
    a = next;
  }
  for (; j + 1 < stretches; ++j) {
    if (a > cover_end) return;
    const int next = start[static_cast<std::size_t>(j + 1) * stride];
    if (!put(j, a, next)) return;
    a = next;
  }
  if (a <= cover_end) put(stretches - 1, a, end + 1);
}

void TkfxSweepSide::Fill(TkfxMask& mask, TkfxSweepSide* under) {
  Settle();
  if (under != nullptr) under->Settle();
  const int w = mask.Width();
  const int stretches = static_cast<int>(levels_.size());
  if (stretches == 0) return;
  TkfxScratch<std::uint8_t> kept(under != nullptr ? static_cast<std::size_t>(std::max(w, 0)) : 0, 0);
  for (int r = 0; r < rows_; ++r) {
    const int y = y0_ + r;
    const int end = end_[static_cast<std::size_t>(r)];
    if (end == kNoRun || y < 0 || y >= mask.Height()) continue;
    std::uint8_t* row = mask.Cells() + static_cast<std::ptrdiff_t>(w) * y;
    // Columns `under` covers in this row, if any.
    int u0 = 1, u1 = 0;
    if (under != nullptr) {
      const int ur = y - under->y0_;
      if (ur >= 0 && ur < under->rows_ && under->end_[static_cast<std::size_t>(ur)] != kNoRun) {
        const int a = under->Start(ur, 0), b = under->end_[static_cast<std::size_t>(ur)];
        if (a <= b) {
          u0 = std::min(under->origin_ + under->dir_ * a, under->origin_ + under->dir_ * b);
          u1 = std::max(under->origin_ + under->dir_ * a, under->origin_ + under->dir_ * b);
        }
      }
    }
    // Stretches whose first element does not reach this row start where
    // the row does and hold nothing here: begin with the last of those.
    const int j0 = FirstStretch(r);
    // The columns this row's stretches cover together.
    const int first_u = Start(r, j0);
    const int lim_lo = std::max(dir_ > 0 ? origin_ + first_u : origin_ - end, 0);
    const int lim_hi = std::min(dir_ > 0 ? origin_ + end : origin_ - first_u, w - 1);
    // Cells `under` has written among them: the later stretch wins there,
    // so they are kept aside before this side's stretches go in.
    const int o0 = std::max(u0, lim_lo), o1 = std::min(u1, lim_hi);
    if (o0 <= o1) std::memcpy(kept.data(), row + o0, static_cast<std::size_t>(o1 - o0 + 1));
    if (dir_ > 0) {
      FillRow<1>(row, w, r, j0, end);
    } else {
      FillRow<-1>(row, w, r, j0, end);
    }
    for (int x = o0; x <= o1; ++x) {
      if (StretchAt(y, x) < under->StretchAt(y, x)) row[x] = kept[static_cast<std::size_t>(x - o0)];
    }
  }
}

}  // namespace pictova::transitions::detail
