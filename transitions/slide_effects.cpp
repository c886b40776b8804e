/*
 * Fills per-cell slide buffers for two effects. Each written cell is fully opaque and names the
 * new-picture coordinate it shows; Skip rejects empty buffers, and 0 % after clamping percent in
 * place.
 */
#include "transitions/slide_effects.h"

#include <algorithm>

#include "transitions/kfx_math.h"

namespace pictova::transitions::effects {

namespace {

bool Skip(const TkfxSlideCell* cells, int width, int height, int& percent) {
  if (cells == nullptr || width <= 0 || height <= 0) return true;
  percent = std::clamp(percent, 0, 100);
  return percent == 0;
}

TkfxSlideCell Cell(int x, int y) {
  return {255, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

}  // namespace

void Interlace(TkfxSlideCell* cells, int width, int height, int percent) {
  if (Skip(cells, width, height, percent)) return;
  // At 25 % with width 200, shift is MulDiv(75, 200, 100) = 150, so even rows read x + 150 and odd
  // rows x - 150, even past the picture's edge.
  const int shift = MulDiv(100 - percent, width, 100);
  for (int y = 0; y < height; ++y) {
    const int offset = (y % 2 == 0) ? shift : -shift;
    for (int x = 0; x < width; ++x) cells[x + width * y] = Cell(x + offset, y);
  }
}

void Corner(TkfxSlideCell* cells, int width, int height, int percent) {
  if (Skip(cells, width, height, percent)) return;
  // a and b are the last column and row written; at 100 % they are width - 1 and height - 1, and
  // every cell maps to itself.
  const int a = MulDiv(width - 1, percent, 100);
  const int b = MulDiv(height - 1, percent, 100);
  // Cells beyond column a or row b are not written and keep what the caller cleared them to.
  for (int j = 0; j <= b && j < height; ++j) {
    for (int i = 0; i <= a && i < width; ++i) {
      cells[i + width * j] = Cell(width - a - 1 + i, height - b - 1 + j);
    }
  }
}

}  // namespace pictova::transitions::effects
