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
};

// A canvas that draws onto a TkfxBitmap it does not own.
class TkfxBitmapCanvas : public TkfxCanvas {
 public:
  explicit TkfxBitmapCanvas(TkfxBitmap& target) : target_(target) {}
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override { frame.Draw(target_, x, y); }
  TkfxBitmap& Target() { return target_; }

 private:
  TkfxBitmap& target_;
};

}  // namespace pictova::transitions
