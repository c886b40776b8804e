#pragma once
// Common entry of the FADE procedures: rejects empty masks, clamps the
// percent and applies the "nothing at 0 %" rule. Internal.

#include <algorithm>
#include <cstdint>

#include "transitions/mask_drawing.h"

namespace pictova::transitions::detail {

enum class TkfxAtZero { kNothing, kDraw };

template <typename Shape>
void RunFade(std::uint8_t* cells, int width, int height, int percent, TkfxAtZero at_zero, Shape shape,
             TkfxTurn turn = TkfxTurn::kNone) {
  if (cells == nullptr || width <= 0 || height <= 0) return;
  percent = std::clamp(percent, 0, 100);
  if (percent == 0 && at_zero == TkfxAtZero::kNothing) return;
  TkfxMask mask(cells, width, height, turn);
  shape(mask, percent);
}

// An "In" procedure: the "Out" shape for 100 - p, then every cell rewritten.
template <typename OutShape>
void RunInFromOut(std::uint8_t* cells, int width, int height, int percent, TkfxFamily family, OutShape out_shape,
                  TkfxTurn turn = TkfxTurn::kNone) {
  RunFade(
      cells, width, height, percent, TkfxAtZero::kNothing,
      [&](TkfxMask& mask, int p) {
        if (p < 100) out_shape(mask, 100 - p);
        InFromOut(mask, family, p);
      },
      turn);
}

}  // namespace pictova::transitions::detail
