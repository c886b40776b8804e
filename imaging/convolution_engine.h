#pragma once
// The pixel work shared by the convolution filters: a square kernel of up to
// 7 x 7 integer weights run over the inner pixels of an image, with exact
// integer sums per channel.
//
// The result does not depend on how the sums are formed: kernels that are
// the product of a column and a row of whole numbers (the blurs) are run as
// two one-dimensional passes, and zero weights are skipped; both give the
// same sums as the plain 7 x 7 loop. The sums of a kernel of 16-bit weights
// over 8-bit channels fit 32 bits (at most 49 x 32768 x 255).

#include <cstdint>
#include <functional>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

struct TConvolutionKernel {
  int Radius = 1;  // 1, 2 or 3: a 3 x 3, 5 x 5 or 7 x 7 window
  // Weight (r, c) applies to the pixel (x + c - 3, y + r - 3); only the
  // centre (2 Radius + 1) x (2 Radius + 1) cells are used.
  std::int32_t Weights[7][7] = {};
};

// How a channel's sum becomes a byte.
struct TConvolutionFinish {
  // false: value = sum / Divisor + Bias, computed as a real; below 0 gives 0,
  // above 255 gives 255, otherwise it is truncated.
  // true: a negative sum gives 0; otherwise min(sum div Divisor, 255), and a
  // negative quotient (a negative divisor) gives 0.
  bool NegativeSumIsZero = false;
  std::int32_t Divisor = 1;  // not 0
  std::int32_t Bias = 0;
};

// Fills the inner pixels of `destination` (a true-colour image of the
// source's size, made by the caller), 2 Radius + 1 <= width and height:
// every pixel at least Radius from each edge. Source pixels are read by
// colour whatever the source's format. The border pixels are copied from the
// source by colour. `row_done` is called after each inner row with its y.
void ConvolveImage(const TDibGraphic& source, TDibGraphic& destination,
                   const TConvolutionKernel& kernel, const TConvolutionFinish& finish,
                   const std::function<void(int y)>& row_done);

}  // namespace pictova::imaging
