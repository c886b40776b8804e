#pragma once
// The four ways a tick composes a frame on the slot's work bitmap: each step
// starts from the old picture and adds the new one by a mask (FADE, bitmap
// animation), by cells (SLIDE) or by the effect's own drawing (MANUAL).
// Internal to the scheduler; the geometry functions are pure.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transitions/animation_rec.h"
#include "transitions/effect_slot.h"

namespace pictova::transitions::detail {

// How a masked tick uses the frame the work bitmap shows: kNever composes
// every frame whole; kWhenFew (at start) composes only the changed chunks
// while they are at most half of the mask; kAlways does so whatever their
// share. Tests hold all three to the same frames.
enum class TkfxFrameReuse { kNever, kWhenFew, kAlways };
void SetFrameReuse(TkfxFrameReuse reuse);

// Frames composed whole whose bitmap holds at least this many bytes are
// written around the cache (TkfxBlendWrites::streamed): no part of them is read
// again before the next tick, and caching them would push out the pictures
// that are. Tests lower it to hold the streamed frames to the same pixels.
inline constexpr std::size_t kStreamedFrameBytes = std::size_t{4} << 20;
void SetStreamedFrameBytes(std::size_t bytes);

// A masked step may compose its frame straight into the canvas's
// FrameTarget (setting slot.painted and slot.work_behind) instead of into
// the work bitmap. This copies the frame back into work, where the canvas's
// bitmap still holds it as painted.
void TakeWorkBack(TkfxEffectSlot& slot);

// Copies the unrotated mask `b` (H x W for 90 and 270, W x H for 180) into
// the W x H mask `a` turned by `rotation`.
void RotateMask(const std::uint8_t* b, std::uint8_t* a, int w, int h, TkfxRotation rotation);

// A W x H mask stretched onto every tile of (Resolution x W) x
// (Resolution x H) pixels: nearest cell in 16.16 fixed point, tiles side by
// side from the top-left corner.
class TkfxMaskStretch {
 public:
  TkfxMaskStretch(int w, int h, int resolution, int tile_count, int picture_width);
  // Writes the alpha bytes of picture row `y` from the mask, leaving the
  // colour bytes and any pixel outside every tile.
  void Row(const std::uint8_t* mask, int y, TkfxPixel* row) const;
  // The mask row of picture row `y`, or -1 below every tile.
  int MaskRow(int y) const;
  // That row's cells, or nullptr below every tile.
  const std::uint8_t* CellRow(const std::uint8_t* mask, int y) const;
  // Columns from Bound() on lie outside every tile; those before it inside.
  int Bound() const { return bound_; }
  // The cell of every column before Bound() for mask row `row` (its cells
  // at `cells`), side by side: the row itself when one tile at resolution
  // 1 maps pixel x to cell x, else laid out in `scratch`, which is reused
  // while consecutive rows ask for the same mask row (`scratch_row`, -1 at
  // first).
  const std::uint8_t* RowCells(const std::uint8_t* cells, int row, std::vector<std::uint8_t>& scratch,
                               int& scratch_row) const;

 private:
  int w_;
  int rect_w_;
  int rect_h_;
  int tiles_;
  int bound_;
  std::int64_t step_y_;
  std::vector<int> column_cell_;  // -1: outside every tile
};

// Every row of `picture` through TkfxMaskStretch.
void MaskToAlpha(const std::uint8_t* mask, int w, int h, int resolution, int tile_count,
                 TkfxBitmap& picture);

void FadeStep(TkfxEffectSlot& slot, int percent);
void BitmapStep(TkfxEffectSlot& slot, int percent);
void SlideStep(TkfxEffectSlot& slot, int percent);
void ManualStep(TkfxEffectSlot& slot, int percent);

}  // namespace pictova::transitions::detail
