#pragma once
// What a slot's last masked frame shows (in its work bitmap, or in the
// canvas's bitmap when work is behind): the W x H mask it was composed with
// and the pictures it came from. Between two ticks of a hard-edged sweep
// only a band of cells changes level, so the next tick compares its mask
// with this one in chunks of cells and may compose only the pixels of the
// chunks that changed; everything else in the frame and in the new
// picture's alpha is already what a full composition would write. (Smooth
// sweeps and fades change most cells at every tick.) Without the mask it
// still says where the frame lies as it was composed: a whole composition
// over it need write only the pixels whose alpha changes, since the new
// picture's alpha is the mask it was composed with. Belongs to the slot;
// the pictures are only compared by address and size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transitions/kfx_bitmap.h"

namespace pictova::transitions {

class TkfxShownFrame {
 public:
  // Cells compared and redrawn together.
  static constexpr int kChunk = 32;
  // Unchanged chunks between two changed ones that are composed along.
  static constexpr int kMergeGap = 4;

  // Forgets the frame: the next tick composes everything.
  void Clear();
  // Clear, with the memory for a w x h mask had now rather than at the
  // first tick, for a new run.
  void Reserve(int w, int h);
  // Clear, and no frame kept for the rest of the run: its ticks change too
  // much for composing in pieces to pay.
  void GiveUp() {
    Clear();
    given_up_ = true;
  }
  bool GivenUp() const { return given_up_; }
  // Clear, and the memory given back.
  void Release();
  // Whether the work bitmap holds a frame of a w x h mask composed from
  // these very pictures, so only changed cells need composing.
  bool Holds(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h) const;
  // Starts a frame of a w x h mask from these pictures; with `changes`
  // every row's changed chunks are kept (Take), else the whole mask is
  // taken as new.
  void Begin(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h, bool changes);
  // Starts a frame of these pictures whose mask is not kept: Holds stays
  // false until the next Begin.
  void Note(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h);
  // The frame begun last is composed, in `out`, and the new picture's alpha
  // holds the cells it was composed with.
  void Composed(const TkfxBitmap& out);
  // Whether `out` holds, as it was composed, the last frame of a w x h
  // mask from these pictures: then a pixel whose new alpha is the one the
  // new picture holds already shows what composing it would write.
  bool ComposedInto(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h,
                    const TkfxBitmap& out) const;
  // Mask row r of the new frame: its chunks that differ from the shown
  // frame are noted and copied.
  void Take(int r, const std::uint8_t* cells);
  const std::uint8_t* Row(int r) const { return mask_.data() + static_cast<std::size_t>(r) * w_; }
  bool RowChanged(int r) const { return changed_rows_[static_cast<std::size_t>(r)] != 0; }
  // Chunks of the mask, and those the rows taken since Begin changed.
  std::size_t Chunks() const { return static_cast<std::size_t>(chunks_) * static_cast<std::size_t>(h_); }
  std::size_t ChangedChunks() const { return changed_chunks_; }
  // Calls run(first, end) for stretches of cells [first, end) of row r,
  // left to right, that cover every changed cell. Changed chunks a few
  // unchanged ones apart go in one stretch: composing those again gives
  // what they hold, and costs less than another call for a scattered change.
  template <typename Run>
  void ForEachChange(int r, Run run) const {
    const std::uint64_t* bits = changed_.data() + static_cast<std::size_t>(r) * words_;
    int open = -1, last = -1;  // first and last changed chunk of the open stretch
    for (int c = 0; c < chunks_; ++c) {
      if (((bits[c / 64] >> (c % 64)) & 1u) == 0) continue;
      if (open >= 0 && c - last > kMergeGap) {
        run(open * kChunk, std::min((last + 1) * kChunk, w_));
        open = -1;
      }
      if (open < 0) open = c;
      last = c;
    }
    if (open >= 0) run(open * kChunk, std::min((last + 1) * kChunk, w_));
  }

 private:
  std::vector<std::uint8_t> mask_;
  std::vector<std::uint64_t> changed_;  // per row, one bit per chunk
  std::vector<std::uint8_t> changed_rows_;
  int w_ = 0, h_ = 0, chunks_ = 0, words_ = 0;
  std::size_t changed_chunks_ = 0;
  bool changes_ = false;
  bool given_up_ = false;
  bool mask_kept_ = false;  // mask_ is the shown frame's
  // Where the shown frame was composed; nullptr while it is not.
  const TkfxBitmap* out_ = nullptr;
  const TkfxPixel* out_bits_ = nullptr;
  int out_w_ = 0, out_h_ = 0;

  bool Same(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h) const;
  void SetPictures(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h);
  // The pictures of the shown frame; nullptr while none is shown.
  const TkfxBitmap* new_picture_ = nullptr;
  const TkfxBitmap* old_picture_ = nullptr;
  const TkfxPixel* new_bits_ = nullptr;
  const TkfxPixel* old_bits_ = nullptr;
  int new_w_ = 0, new_h_ = 0, old_w_ = 0, old_h_ = 0;
  int frame_w_ = 0, frame_h_ = 0;  // the shown frame's mask
};

}  // namespace pictova::transitions
