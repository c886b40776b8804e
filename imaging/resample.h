#pragma once
// Two-pass separable resampling with one of six filters.
//
// The destination must already have its size and format. Sample positions
// map the first and last pixels of the source onto the first and last of the
// destination; edges are mirrored; each destination pixel's weights are
// scaled to add up to one, so a flat image stays flat; each pass clamps to
// 0..255 and rounds to the nearest integer (halves to even).
// Throws EZuzezeriError "Source graphic too small" (source below 1 x 1) and
// "Destination graphic too small" (destination below 2 x 2).

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TImageTransform;

using TFilterFunction = float (*)(float x);

struct TResampleFilter {
  const char* name;
  TFilterFunction function;
  float support;  // the filter is 0 at and beyond it
};

inline constexpr int kResampleFilterCount = 6;
// 0 Triangle, 1 Hermite, 2 Bell, 3 B-Spline, 4 Lanczos3, 5 Mitchell;
// EZuzezeriError "Invalid filter index" for any other index.
const TResampleFilter& ResampleFilter(int index);

// Progress goes through `transform` when given: roughly 0-20 % for the
// horizontal weights, 20-40 % the horizontal pass, 40-60 % the vertical
// weights and 60-100 % the vertical pass.
void ResampleImage(const TDibGraphic& source, TDibGraphic& destination, TFilterFunction filter,
                   float support, TImageTransform* transform);

}  // namespace pictova::imaging
