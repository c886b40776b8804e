// One scheduler tick on a 1920 x 1080 frame at resolution 1 (copy the old
// picture, draw the effect's mask or cells, compose, paint onto a canvas),
// against the anchor: QPainter::drawImage of a frame of the same size with
// alpha onto a screen-sized image. The goal is a tick well inside the 20 ms
// timer period; "ratio" is our tick over the anchor's draw. The effects are
// the cheapest, the costliest masks, and the slides, also turned (turned
// slides read their cell buffer across its rows).

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <chrono>
#include <vector>

#include "transitions/animation_rec.h"
#include "transitions/effect_scheduler.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"

namespace {

using namespace pictova::transitions;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

TkfxBitmap Picture(unsigned seed) {
  TkfxBitmap b;
  b.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    TkfxPixel* row = b.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      row[x] = 0xFF000000u | (((x + seed) & 0xFF) << 16) | (((y * 3 + seed) & 0xFF) << 8) | 0x40;
    }
  }
  return b;
}

// Milliseconds of one QPainter::drawImage of a full frame with alpha.
double AnchorMilliseconds() {
  static const double ms = [] {
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    frame.fill(qRgba(100, 60, 30, 128));
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    screen.fill(Qt::black);
    std::vector<double> runs;
    for (int i = 0; i < 30; ++i) {
      const auto start = std::chrono::steady_clock::now();
      QPainter painter(&screen);
      painter.drawImage(0, 0, frame);
      painter.end();
      runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }();
  return ms;
}

void Tick(benchmark::State& state, const char* effect, TkfxRotation rotation = krNone) {
  TkfxBitmap old_picture = Picture(0);
  TkfxBitmap new_picture = Picture(97);
  TkfxBitmap screen;
  screen.SetSize(kWidth, kHeight);
  TkfxBitmapCanvas canvas(screen);
  TkfxAnimationRec settings;
  settings.SetEffect(effect);
  settings.SetRotation(rotation);
  QImage ramp(64, 36, QImage::Format_RGB32);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) ramp.setPixel(x, y, qRgb(0, 0, (x * 3 + y * 2) & 0xFF));
  settings.SetBitmap(ramp);

  int slot = -1;
  double total_ms = 0;
  for (auto _ : state) {
    if (slot < 0 || !EffectSlot(slot).busy) {
      state.PauseTiming();
      new_picture.SetAlpha(255);
      slot = StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
      state.ResumeTiming();
    }
    // A whole run is 20 ticks from 5 % to 100 %: the mean covers them all.
    const auto start = std::chrono::steady_clock::now();
    TickEffect(slot);
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (slot >= 0) FinishEffect(slot, false);
  const double tick_ms = total_ms / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["tick_ms"] = tick_ms;
  state.counters["anchor_ms"] = AnchorMilliseconds();
  state.counters["ratio"] = tick_ms / AnchorMilliseconds();
}

}  // namespace

BENCHMARK_CAPTURE(Tick, Fade, "[ FADE ] - Fade")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, SmoothDiagonal, "[ FADE ] - SmoothDiagonal")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, CircleSmoothOut, "[ FADE ] - CircleSmoothOut")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, CircleSmooth, "[ FADE ] - CircleSmooth")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Pixel, "[ FADE ] - Pixel")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, PixelLine, "[ FADE ] - Pixel line")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Plasma, "[ FADE ] - Plasma")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Interlace, "[ SLIDE ] - Interlace")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Interlace_Rotate90, "[ SLIDE ] - Interlace", krRotate90)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Corner, "[ SLIDE ] - Corner")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Corner_Rotate270, "[ SLIDE ] - Corner", krRotate270)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, Push, "[ MANUAL ] - Push")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tick, BitmapAnimation, "[ BITMAP ] - Bitmap Animation")->Unit(benchmark::kMillisecond);
