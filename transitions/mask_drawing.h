#pragma once
// Drawing primitives of the FADE procedures: a mask of w x h opacity cells,
// lines, circles, the three level rules and the rule that turns an "Out"
// shape into an "In" shape. Internal to the effect procedures.

#include <cstdint>

namespace pictova::transitions::detail {

// A borrowed w x h mask, row-major; setting a cell outside does nothing.
class TkfxMask {
 public:
  TkfxMask(std::uint8_t* cells, int width, int height)
      : cells_(cells), width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t* Cells() { return cells_; }
  int Size() const { return width_ * height_; }
  void Set(int x, int y, std::uint8_t v) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) cells_[x + width_ * y] = v;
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
  void RectOutline(std::uint8_t v, int cx, int cy, int half_w, int half_h);
  void DiamondOutline(std::uint8_t v, int cx, int cy, int half_w, int half_h);

 private:
  std::uint8_t* cells_;
  int width_;
  int height_;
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
