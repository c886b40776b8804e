/*
 * Keeps three numeric settings within their ranges as they are set, and copies a whole set of
 * settings from another record.
 */
#include "transitions/animation_rec.h"

namespace pictova::transitions {

void TkfxAnimationRec::SetTime(int milliseconds) {
  // The equality test comes before clamping, so SetTime(20) returns early when time_ is already
  // 50, while SetTime(20) from 400 stores 50.
  if (milliseconds == time_) return;
  time_ = milliseconds;
  if (time_ <= 50) time_ = 50;
  if (time_ > 9000) time_ = 9000;
}

void TkfxAnimationRec::SetResolution(int resolution) {
  if (resolution == resolution_) return;
  resolution_ = resolution;
  if (resolution_ <= 0) resolution_ = 1;
  if (resolution_ > 10) resolution_ = 10;
}

void TkfxAnimationRec::SetTileCount(int tile_count) {
  if (tile_count == tile_count_) return;
  tile_count_ = tile_count;
  if (tile_count_ <= 0) tile_count_ = 1;
  if (tile_count_ > 20) tile_count_ = 20;
}

void TkfxAnimationRec::Assign(const TkfxAnimationRec& source) {
  if (&source == this) return;
  bitmap_ = source.bitmap_;
  enabled_ = source.enabled_;
  time_ = source.time_;
  resolution_ = source.resolution_;
  tile_count_ = source.tile_count_;
  effect_ = source.effect_;
  rotation_ = source.rotation_;
}

}  // namespace pictova::transitions
