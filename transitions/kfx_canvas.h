#pragma once
// Where the scheduler shows its frames. A canvas receives each composed frame
// with the position of its top-left corner; it must stay alive while an
// effect that paints on it runs (RunEffect waits for that). Painting must not
// re-enter the scheduler.

#include "transitions/kfx_bitmap.h"

namespace pictova::transitions {

class TkfxCanvas {
 public:
  virtual ~TkfxCanvas() = default;
  // Draws `frame` at (x, y) in the frame's own mode (copy, alpha, key).
  virtual void PaintBitmap(const TkfxBitmap& frame, int x, int y) = 0;
  // The bitmap PaintBitmap draws onto, for a canvas whose PaintBitmap is
  // frame.Draw(*FrameTarget(), x, y) followed by FramePainted(); nullptr
  // for any other. A tick may then compose its frame straight into that
  // bitmap, or only the pixels that changed over the frame its run left
  // there, and call FramePainted in place of PaintBitmap; so nothing but
  // the runs painting on this canvas may draw there while they run: a run
  // takes its latest frame back from it when it needs it.
  virtual TkfxBitmap* FrameTarget() { return nullptr; }
  virtual void FramePainted() {}
};

// A canvas that draws onto a TkfxBitmap it does not own.
class TkfxBitmapCanvas : public TkfxCanvas {
 public:
  explicit TkfxBitmapCanvas(TkfxBitmap& target) : target_(target) {}
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override { frame.Draw(target_, x, y); }
  TkfxBitmap* FrameTarget() override { return &target_; }
  TkfxBitmap& Target() { return target_; }

 private:
  TkfxBitmap& target_;
};

}  // namespace pictova::transitions
