/*
 * Shared helpers for the transition tests. EnsureQtApp makes one QApplication for the process,
 * Solid and Pattern build test bitmaps, SetRun fills an animation record, and SamePixels compares
 * two bitmaps pixel by pixel. RecordingCanvas paints every frame onto one target bitmap and keeps
 * a snapshot after each paint. ManualTicks installs a tick hook for as long as it lives.
 */
#include "transition_test_util.h"

#include <QtWidgets/QApplication>

#include <memory>

#include "transitions/effect_scheduler.h"

namespace pictova::transitions::test {

void EnsureQtApp() {
  if (QCoreApplication::instance() != nullptr) return;
  // These are static because QApplication keeps using argc and argv for its whole life; the
  // application object itself is never deleted.
  static int argc = 1;
  static char name[] = "transitions_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  (void)app;
}

TkfxBitmap Solid(int width, int height, TkfxPixel pixel) {
  TkfxBitmap b;
  b.SetSize(width, height);
  b.Fill(pixel);
  return b;
}

TkfxBitmap Pattern(int width, int height, unsigned seed) {
  TkfxBitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned r = (x * 5 + seed * 40) & 0xFF;
      const unsigned g = (y * 7 + seed * 90) & 0xFF;
      const unsigned bl = ((x + y) * 3 + 200 + seed) & 0xFF;
      // Blue values 0x7F and 0xFF are lowered by one, so no pixel ever carries either of them.
      b.SetPixel(x, y, 0xFF000000u | (r << 16) | (g << 8) | ((bl == 0x7F || bl == 0xFF) ? bl - 1 : bl));
    }
  }
  return b;
}

void SetRun(TkfxAnimationRec& settings, const std::string& effect, int rotation, int time) {
  QImage ramp(16, 12, QImage::Format_RGB32);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) ramp.setPixel(x, y, qRgb(0, 0, (x * 13 + y * 7) % 256));
  settings.SetEffect(effect);
  settings.SetRotation(rotation);
  settings.SetTime(time);
  settings.SetBitmap(ramp);
}

bool SamePixels(const TkfxBitmap& a, const TkfxBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    }
  }
  return true;
}

RecordingCanvas::RecordingCanvas(int width, int height, TkfxPixel background) {
  target_.SetSize(width, height);
  target_.Fill(background);
}

void RecordingCanvas::PaintBitmap(const TkfxBitmap& frame, int x, int y) {
  // Frames are drawn onto the same target, so each snapshot also shows what earlier frames left
  // behind.
  frame.Draw(target_, x, y);
  frames_.push_back(target_.ToImage());
}

ManualTicks::ManualTicks(std::function<void()> extra) {
  // The lambda holds its own copy of the shared counter, so Count still reads the ticks the hook
  // has made.
  auto count = count_;
  SetManualEffectTicks([count, extra] {
    if (extra) extra();
    ++*count;
    EffectSchedulerTimer();
  });
}

// An empty function clears the hook when the guard leaves scope.
ManualTicks::~ManualTicks() { SetManualEffectTicks({}); }

}  // namespace pictova::transitions::test
