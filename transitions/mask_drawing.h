#pragma once
// Drawing primitives of the FADE procedures: a mask of w x h opacity cells,
// lines, circles, the three level rules and the rule that turns an "Out"
// shape into an "In" shape. Internal to the effect procedures.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace pictova::transitions::detail {

// Scratch memory for one drawing call, taken from a per-thread pool and
// handed back when it goes: the procedures' per-row tables run to megabytes
// at full screen, and fresh pages for them at every tick would cost more
// than the drawing. Starts with n copies of `fill`, or as it was.
template <typename T>
class TkfxScratch {
 public:
  TkfxScratch(std::size_t n, T fill) {
    Take(n);
    v_.assign(n, fill);
  }
  // n cells left as the pool had them, for a table written before it is read.
  explicit TkfxScratch(std::size_t n) {
    Take(n);
    v_.resize(n);
  }
  TkfxScratch(const TkfxScratch&) = delete;
  TkfxScratch& operator=(const TkfxScratch&) = delete;
  ~TkfxScratch() { Pool().push_back(std::move(v_)); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::size_t size() const { return v_.size(); }
  T& operator[](std::size_t i) { return v_[i]; }
  const T& operator[](std::size_t i) const { return v_[i]; }
  typename std::vector<T>::iterator begin() { return v_.begin(); }
  typename std::vector<T>::iterator end() { return v_.end(); }

 private:
  void Take(std::size_t n) {
    // The smallest block that holds n, else the largest (which grows).
    auto& pool = Pool();
    std::size_t pick = pool.size();
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const std::size_t c = pool[i].capacity();
      if (pick == pool.size()) {
        pick = i;
        continue;
      }
      const std::size_t best = pool[pick].capacity();
      if ((c >= n && (best < n || c < best)) || (best < n && c > best)) pick = i;
    }
    if (pick < pool.size()) {
      v_ = std::move(pool[pick]);
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
    }
  }
  static std::vector<std::vector<T>>& Pool() {
    thread_local std::vector<std::vector<T>> pool;
    return pool;
  }
  std::vector<T> v_;
};

// Cells [0, n) of a row set to v (n >= 1); runs up to 64 cells by a few
// overlapping stores instead of a library call.
inline void FillRun(std::uint8_t* p, std::int64_t n, std::uint8_t v) {
  const std::uint64_t w = 0x0101010101010101ull * v;
  if (n > 64) {
    std::memset(p, v, static_cast<std::size_t>(n));
  } else if (n >= 16) {
    // The first and last 16, and the middle ones where more lie between.
    auto put16 = [w](std::uint8_t* at) {
      std::memcpy(at, &w, 8);
      std::memcpy(at + 8, &w, 8);
    };
    put16(p);
    put16(p + n - 16);
    if (n > 32) {
      put16(p + 16);
      put16(p + n - 32);
    }
  } else if (n >= 8) {
    std::memcpy(p, &w, 8);
    std::memcpy(p + n - 8, &w, 8);
  } else if (n >= 4) {
    const auto w4 = static_cast<std::uint32_t>(w);
    std::memcpy(p, &w4, 4);
    std::memcpy(p + n - 4, &w4, 4);
  } else {
    p[0] = v;
    p[n / 2] = v;
    p[n - 1] = v;
  }
}

// dst[k] := src[n - 1 - k] for k < n (src and dst apart).
void ReverseRun(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

// How a mask's cells lie in its buffer: as drawn, turned a quarter (the
// buffer is then height x width: cell (x, y) at row width - 1 - x, column y
// for kQuarter; at row x, column height - 1 - y for kThreeQuarters) or
// turned half round (at row height - 1 - y, column width - 1 - x).
enum class TkfxTurn { kNone, kQuarter, kHalf, kThreeQuarters };

// A borrowed w x h mask, row-major; setting a cell outside does nothing.
// A turned mask is drawn with Set, Circle and Circles, or through Buffer()
// and Centre() by shapes that look the same turned.
class TkfxMask {
 public:
  TkfxMask(std::uint8_t* cells, int width, int height, TkfxTurn turn = TkfxTurn::kNone)
      : cells_(cells), width_(width), height_(height), turn_(turn) {}
  // The plain mask of the buffer as it lies (height x width when turned).
  TkfxMask Buffer() const {
    if (turn_ == TkfxTurn::kNone || turn_ == TkfxTurn::kHalf) return TkfxMask(cells_, width_, height_);
    return TkfxMask(cells_, height_, width_);
  }
  // Where cell (x, y) lies in Buffer().
  std::pair<int, int> Place(int x, int y) const {
    switch (turn_) {
      case TkfxTurn::kQuarter: return {y, width_ - 1 - x};
      case TkfxTurn::kHalf: return {width_ - 1 - x, height_ - 1 - y};
      case TkfxTurn::kThreeQuarters: return {height_ - 1 - y, x};
      case TkfxTurn::kNone: break;
    }
    return {x, y};
  }
  // Where the centre cell (width / 2, height / 2) lies in Buffer().
  std::pair<int, int> Centre() const { return Place(width_ / 2, height_ / 2); }
  TkfxTurn Turn() const { return turn_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t* Cells() { return cells_; }
  int Size() const { return width_ * height_; }
  void Set(int x, int y, std::uint8_t v) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) cells_[Index(x, y)] = v;
  }
  void Line(std::uint8_t v, int x1, int y1, int x2, int y2);
  void Circle(std::uint8_t v, int radius, int xc, int yc);
  // The circles of radius r0 .. r1 around (xc, yc), smallest first, circle r
  // with levels[r - r0]: the cells of drawing each with Circle, written row
  // by row once each.
  void Circles(const std::uint8_t* levels, int r0, int r1, int xc, int yc);
  void Row(std::uint8_t v, int y) { Line(v, 0, y, width_ - 1, y); }
  // Every cell of the rectangle x0 .. x1, y0 .. y1 (both ends included)
  // that lies inside the mask.
  void FillRect(std::uint8_t v, int x0, int y0, int x1, int y1);

 private:
  std::ptrdiff_t Index(int x, int y) const {
    const auto [bx, by] = Place(x, y);
    const bool quarter = turn_ == TkfxTurn::kQuarter || turn_ == TkfxTurn::kThreeQuarters;
    return bx + static_cast<std::ptrdiff_t>(quarter ? height_ : width_) * by;
  }
  // Circles' cells written into a turned buffer from their quarter columns:
  // stretch j of radii starts at radius starts[j], the last circle is r1.
  // False (nothing written) where the runs do not move as that needs.
  bool TurnedCircles(const std::vector<int>& starts, const std::vector<std::uint8_t>& stretch_levels, int r1, int vmax,
                     int umax, int xc, int yc);

  std::uint8_t* cells_;
  int width_;
  int height_;
  TkfxTurn turn_;
};

// Fade level: MulDiv(p, 255, 100).
std::uint8_t FadeLevel(int percent);
// Smooth level of element k of 0..n.
std::uint8_t SmoothLevel(int percent, int k, int n);
// round(sqrt(w^2 + h^2)).
int Diagonal(int width, int height);

enum class TkfxFamily { kSlide, kFade, kSmooth };

// Rewrites an "Out" mask drawn for 100 - p into the matching "In" mask for p.
void InFromOut(TkfxMask& mask, TkfxFamily family, int percent);

}  // namespace pictova::transitions::detail
