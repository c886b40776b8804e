// Scheduler ticks of every effect in every rotation on a 1920 x 1080 frame
// at resolution 1 (copy the old picture, draw the effect's mask or cells,
// compose, paint onto a canvas), against the anchor: QPainter::drawImage of
// a frame of the same size with alpha onto a screen-sized image.
//
// The goal is a tick of at most 5 ms, a quarter of the 20 ms timer period.
// Each benchmark runs the whole effect (20 ticks, 5 % to 100 %) several
// times; per tick the median over the runs is taken, so a tick that another
// process interrupted does not count. "mean_ms" is the mean of those medians,
// "worst_ms" the largest, "ratio" the worst over the anchor. After the runs
// the ten slowest effects and every effect over the goal are listed.

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "transitions/animation_rec.h"
#include "transitions/effect_registry.h"
#include "transitions/effect_scheduler.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"

namespace {

using namespace pictova::transitions;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 9;
constexpr double kGoalMs = 5.0;
constexpr const char* kRotationNames[] = {"none", "rotate90", "rotate180", "rotate270"};

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Photo-like content: smooth gradients with a little texture, every byte
// varying, no transparent-key pixels.
TkfxBitmap Picture(unsigned seed) {
  TkfxBitmap b;
  b.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    TkfxPixel* row = b.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const unsigned r = (x / 8 + seed * 37 + ((x ^ y) & 7)) & 0xFF;
      const unsigned g = (y / 5 + seed * 11) & 0xFF;
      const unsigned bl = ((x + y) / 12 + seed) & 0xFF;
      row[x] = 0xFF000000u | (r << 16) | (g << 8) | (bl == 0x7F ? 0x80 : bl);
    }
  }
  return b;
}

struct Pictures {
  TkfxBitmap old_picture = Picture(0);
  TkfxBitmap new_picture = Picture(97);
  TkfxBitmap screen;
  Pictures() { screen.SetSize(kWidth, kHeight); }
};

Pictures& Shared() {
  static Pictures pictures;
  return pictures;
}

// Milliseconds of one QPainter::drawImage of a full frame with alpha: the
// median of 30 draws.
double AnchorMilliseconds() {
  static const double ms = [] {
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    frame.fill(qRgba(100, 60, 30, 128));
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    screen.fill(Qt::black);
    std::vector<double> runs;
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      QPainter painter(&screen);
      painter.drawImage(0, 0, frame);
      painter.end();
      runs.push_back(Ms(start));
    }
    return Median(runs);
  }();
  return ms;
}

void BM_Anchor(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(AnchorMilliseconds() / 1000.0);
  state.counters["anchor_ms"] = AnchorMilliseconds();
}

struct Result {
  std::string name;
  double mean_ms;
  double worst_ms;
  int worst_percent;
};

std::vector<Result>& Results() {
  static std::vector<Result> results;
  return results;
}

struct Case {
  std::string effect;
  TkfxRotation rotation;
  std::string name;
};

void BM_Tick(benchmark::State& state, const Case* c) {
  Pictures& p = Shared();
  TkfxBitmapCanvas canvas(p.screen);
  TkfxAnimationRec settings;
  settings.SetEffect(c->effect);
  settings.SetRotation(c->rotation);
  QImage ramp(64, 36, QImage::Format_RGB32);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) ramp.setPixel(x, y, qRgb(0, 0, (x * 3 + y * 2) & 0xFF));
  settings.SetBitmap(ramp);

  std::vector<std::vector<double>> per_tick;  // [tick][run]
  for (auto _ : state) {
    p.new_picture.SetAlpha(255);
    const int slot = StartEffect(&canvas, 0, 0, -1, settings, p.new_picture, p.old_picture);
    if (slot < 0 || !EffectSlot(slot).busy) {
      state.SkipWithError("the effect did not start");
      return;
    }
    double run_ms = 0;
    for (std::size_t tick = 0; EffectSlot(slot).busy; ++tick) {
      const auto start = Clock::now();
      TickEffect(slot);
      const double ms = Ms(start);
      run_ms += ms;
      if (per_tick.size() <= tick) per_tick.emplace_back();
      per_tick[tick].push_back(ms);
    }
    state.SetIterationTime(run_ms / 1000.0 / static_cast<double>(per_tick.size()));
  }
  double sum = 0, worst = 0;
  int worst_tick = 0;
  for (std::size_t t = 0; t < per_tick.size(); ++t) {
    const double m = Median(per_tick[t]);
    sum += m;
    if (m > worst) {
      worst = m;
      worst_tick = static_cast<int>(t);
    }
  }
  const double mean = sum / static_cast<double>(per_tick.size());
  // Percent of the worst tick: 20 ticks of 5 % each.
  const int worst_percent = (worst_tick + 1) * 100 / static_cast<int>(per_tick.size());
  state.counters["mean_ms"] = mean;
  state.counters["worst_ms"] = worst;
  state.counters["worst_at_%"] = worst_percent;
  state.counters["ratio"] = worst / AnchorMilliseconds();
  Results().push_back({c->name, mean, worst, worst_percent});
}

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

std::string ShortName(const std::string& full) {
  const auto dash = full.find(" - ");
  return dash == std::string::npos ? full : full.substr(dash + 3);
}

void PrintSummary() {
  std::vector<Result> results = Results();
  if (results.empty()) return;
  std::sort(results.begin(), results.end(),
            [](const Result& a, const Result& b) { return a.worst_ms > b.worst_ms; });
  const double anchor = AnchorMilliseconds();
  std::printf("\nAnchor: QPainter::drawImage of a %dx%d frame with alpha: %.3f ms\n", kWidth, kHeight,
              anchor);
  auto row = [&](const Result& r) {
    std::printf("  %-34s %8.2f %8.2f %6d %8.1f\n", r.name.c_str(), r.mean_ms, r.worst_ms,
                r.worst_percent, r.worst_ms / anchor);
  };
  auto header = [] {
    std::printf("  %-34s %8s %8s %6s %8s\n", "effect / rotation", "mean ms", "worst ms", "at %",
                "ratio");
  };
  std::printf("\nSlowest ten ticks (goal: at most %.1f ms; ratio = worst / anchor)\n", kGoalMs);
  header();
  for (std::size_t i = 0; i < results.size() && i < 10; ++i) row(results[i]);
  std::printf("\nEffects over %.1f ms (mean or worst tick):\n", kGoalMs);
  bool any = false;
  for (const Result& r : results) {
    if (r.worst_ms > kGoalMs || r.mean_ms > kGoalMs) {
      if (!any) header();
      row(r);
      any = true;
    }
  }
  if (!any) std::printf("  none\n");
  double fastest = results.back().mean_ms, slowest_mean = 0;
  for (const Result& r : results) {
    fastest = std::min(fastest, r.mean_ms);
    slowest_mean = std::max(slowest_mean, r.mean_ms);
  }
  std::printf("\n%zu effect runs; mean ticks from %.2f to %.2f ms, worst tick %.2f ms\n",
              results.size(), fastest, slowest_mean, results.front().worst_ms);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Anchor/DrawImage", BM_Anchor)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  std::vector<std::string> effects;
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) effects.push_back(registry.Item(i).FullName());
  effects.emplace_back(kBitmapEffectName);
  for (const std::string& effect : effects) {
    for (int r = 0; r < 4; ++r) {
      Cases().push_back({effect, static_cast<TkfxRotation>(r), ShortName(effect) + "/" + kRotationNames[r]});
    }
  }
  for (const Case& c : Cases()) {
    benchmark::RegisterBenchmark(("Tick/" + c.name).c_str(), BM_Tick, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(kRuns);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
