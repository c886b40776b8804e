#pragma once
// The SLIDE procedures: per cell of a cleared width x height buffer, the
// opacity and the cell of the new picture it shows at `percent` (0..100,
// clamped). Pure functions; nothing at 0 % and nothing for an empty buffer.

#include "transitions/effect_registry.h"

namespace pictova::transitions::effects {

// Even rows enter from the left, odd rows from the right.
void Interlace(TkfxSlideCell* cells, int width, int height, int percent);
// The new picture slides in from the top-left corner.
void Corner(TkfxSlideCell* cells, int width, int height, int percent);

}  // namespace pictova::transitions::effects
