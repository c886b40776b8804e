#pragma once
// The MANUAL procedures: draw the new picture straight onto the work bitmap
// (which holds the old picture) at `percent`, in the direction chosen by the
// settings' Rotation: none from the left, 90 from the bottom, 180 from the
// right, 270 from the top. They set the new picture's alpha flag.

#include "transitions/animation_rec.h"
#include "transitions/kfx_bitmap.h"

namespace pictova::transitions::effects {

// The new picture slides in over the old one.
void Slide(TkfxBitmap& work, TkfxBitmap& new_picture, const TkfxAnimationRec& settings,
           int percent);
// The new picture pushes the old one out.
void Push(TkfxBitmap& work, TkfxBitmap& new_picture, const TkfxAnimationRec& settings,
          int percent);

}  // namespace pictova::transitions::effects
