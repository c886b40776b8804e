#pragma once
// Helpers of the transition tests: one QApplication for the process, solid
// and patterned pictures, a canvas that records every frame, and a guard
// that drives the scheduler by hand for the length of a test.

#include <QtGui/QImage>
#include <functional>
#include <string>
#include <vector>

#include "transitions/animation_rec.h"
#include "transitions/effect_scheduler.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"

namespace pictova::transitions::test {

// Creates the application object on first use (offscreen under CTest).
void EnsureQtApp();

TkfxBitmap Solid(int width, int height, TkfxPixel pixel);
// A picture whose every pixel differs from its neighbours and from the key.
TkfxBitmap Pattern(int width, int height, unsigned seed);
bool SamePixels(const TkfxBitmap& a, const TkfxBitmap& b);
// Sets up a run of `effect`, with a small blue ramp as the bitmap
// animation's picture.
void SetRun(TkfxAnimationRec& settings, const std::string& effect, int rotation, int time);

// Draws each frame onto its own bitmap and keeps a copy of every result.
class RecordingCanvas : public TkfxCanvas {
 public:
  RecordingCanvas(int width, int height, TkfxPixel background);
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override;
  const TkfxBitmap& Target() const { return target_; }
  const std::vector<QImage>& Frames() const { return frames_; }

 private:
  TkfxBitmap target_;
  std::vector<QImage> frames_;
};

// While alive, RunEffect calls EffectSchedulerTimer instead of waiting for
// the QTimer; `extra` runs before every tick.
class ManualTicks {
 public:
  explicit ManualTicks(std::function<void()> extra = {});
  ~ManualTicks();
  int Count() const { return *count_; }

 private:
  std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

}  // namespace pictova::transitions::test
