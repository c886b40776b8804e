#pragma once
// One of the scheduler's 201 animation slots: what a running effect needs
// between ticks. The pictures belong to the caller and must outlive the run;
// their pixels must not change while it lasts, since a masked tick redraws
// only what its mask changed (a new size or new memory is noticed and the
// frame composed whole). The work bitmap, the masks and the settings copy
// belong to the slot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "transitions/animation_rec.h"
#include "transitions/effect_registry.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"
#include "transitions/shown_frame.h"

namespace pictova::transitions {

struct TkfxEffectSlot {
  int mask_width = 0;   // W: old width div Resolution div TileCount + 1
  int mask_height = 0;  // H: the same for the height
  std::size_t mask_size = 0;
  std::vector<std::uint8_t> mask_a;       // the final mask (FADE, bitmap animation)
  std::vector<std::uint8_t> mask_b;       // unrotated mask / bitmap animation source
  std::vector<TkfxSlideCell> cells;       // SLIDE cell buffer (unused by the built-in slides)
  TkfxShownFrame shown;                   // the last masked frame shown
  bool busy = false;
  bool in_tick = false;
  float elapsed = 0;                      // milliseconds
  // Taken when the effect starts, so a change of the caller's settings
  // during a run cannot disagree with the memory sized for it.
  std::unique_ptr<TkfxAnimationRec> settings;
  TkfxBitmap* new_picture = nullptr;
  TkfxBitmap* old_picture = nullptr;
  std::unique_ptr<TkfxBitmap> work;
  const TkfxProcItem* effect = nullptr;   // nullptr for the bitmap animation
  bool bitmap_animation = false;
  TkfxCanvas* canvas = nullptr;
  // Set by a step that composed its frame (whole or the changed pixels)
  // straight into the canvas's FrameTarget: it is painted, and `work` does
  // not hold it.
  bool painted = false;
  bool work_behind = false;
  int x = 0;
  int y = 0;
};

}  // namespace pictova::transitions
