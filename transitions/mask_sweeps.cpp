#include "transitions/mask_sweeps.h"

#include <algorithm>
#include <cstring>

namespace pictova::transitions::detail {

void TkfxSweepSide::StartAt(int j, int x1, int y1, int x2, int y2, int height, bool nearer) {
  LineRows(x1, y1, x2, y2, height, [&](int y, int lo, int hi) {
    const int r = y - y0_;
    if (r < 0 || r >= rows_) return;
    int& start = starts_[static_cast<std::size_t>(r) * room_ + j];
    const int u = dir_ > 0 ? lo - origin_ : origin_ - hi;
    start = nearer ? std::min(start, u) : u;
  });
}

void TkfxSweepSide::EndAt(int x1, int y1, int x2, int y2, int height, bool farther) {
  LineRows(x1, y1, x2, y2, height, [&](int y, int lo, int hi) {
    const int r = y - y0_;
    if (r < 0 || r >= rows_) return;
    int& end = end_[static_cast<std::size_t>(r)];
    const int u = dir_ > 0 ? hi - origin_ : origin_ - lo;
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
  int j = stretches - 1;
  while (j > 0 && Start(r, j) > u) --j;
  return j;
}

void TkfxSweepSide::Fill(TkfxMask& mask, const TkfxSweepSide* under) const {
  const int w = mask.Width();
  const int stretches = static_cast<int>(levels_.size());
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
    int j0 = 0;
    {
      const int* row_starts = starts_.data() + static_cast<std::size_t>(r) * room_;
      j0 = static_cast<int>(std::upper_bound(row_starts + 1, row_starts + stretches, row_starts[0]) - row_starts) - 1;
    }
    // The columns this row's stretches cover together. Where `under` has
    // none of them, a short stretch is written as 16 cells at once: the
    // cells past it belong to the stretches written after it, farther out.
    const int first_u = Start(r, j0);
    const int lim_lo = std::max(dir_ > 0 ? origin_ + first_u : origin_ - end, 0);
    const int lim_hi = std::min(dir_ > 0 ? origin_ + end : origin_ - first_u, w - 1);
    const bool whole = u0 > u1 || u1 < lim_lo || u0 > lim_hi;
    for (int j = j0; j < stretches; ++j) {
      const int a = Start(r, j);
      const int b = std::min(j + 1 < stretches ? Start(r, j + 1) - 1 : end, end);
      if (a > b) continue;
      // Later stretches start farther out still.
      if (dir_ > 0 ? origin_ + a > w - 1 : origin_ - a < 0) break;
      int x0 = dir_ > 0 ? origin_ + a : origin_ - b;
      int x1 = dir_ > 0 ? origin_ + b : origin_ - a;
      x0 = std::max(x0, 0);
      x1 = std::min(x1, w - 1);
      const std::uint8_t v = levels_[static_cast<std::size_t>(j)];
      if (whole && x1 - x0 < 16) {
        const std::uint64_t cells = 0x0101010101010101ull * v;
        std::uint8_t* at = nullptr;
        if (dir_ > 0 && x0 + 15 <= lim_hi) at = row + x0;
        if (dir_ < 0 && x1 - 15 >= lim_lo) at = row + x1 - 15;
        if (at != nullptr) {
          std::memcpy(at, &cells, 8);
          std::memcpy(at + 8, &cells, 8);
          continue;
        }
      }
      // Outside `under`'s columns in one go, inside cell by cell.
      const int s0 = std::max(x0, u0), s1 = std::min(x1, u1);
      if (s0 > s1) {
        if (x0 <= x1) FillRun(row + x0, x1 - x0 + 1, v);
        continue;
      }
      if (x0 < s0) FillRun(row + x0, s0 - x0, v);
      if (s1 < x1) FillRun(row + s1 + 1, x1 - s1, v);
      for (int x = s0; x <= s1; ++x) {
        if (j >= under->StretchAt(y, x)) row[x] = v;
      }
    }
  }
}

}  // namespace pictova::transitions::detail
