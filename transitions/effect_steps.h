#pragma once
// The four ways a tick composes a frame on the slot's work bitmap (which
// holds the old picture when the step starts), and the mask geometry they
// share. Internal to the scheduler; the geometry functions are pure.

#include <cstdint>

#include "transitions/animation_rec.h"
#include "transitions/effect_slot.h"

namespace pictova::transitions::detail {

// Copies the unrotated mask `b` (H x W for 90 and 270, W x H for 180) into
// the W x H mask `a` turned by `rotation`.
void RotateMask(const std::uint8_t* b, std::uint8_t* a, int w, int h, TkfxRotation rotation);

// Stretches the W x H mask onto every tile of (Resolution x W) x
// (Resolution x H) as the alpha bytes of `picture` (nearest cell, 16.16
// fixed point), leaving the colour bytes.
void MaskToAlpha(const std::uint8_t* mask, int w, int h, int resolution, int tile_count,
                 TkfxBitmap& picture);

void FadeStep(TkfxEffectSlot& slot, int percent);
void BitmapStep(TkfxEffectSlot& slot, int percent);
void SlideStep(TkfxEffectSlot& slot, int percent);
void ManualStep(TkfxEffectSlot& slot, int percent);

}  // namespace pictova::transitions::detail
