// Scheduler ticks of every effect in every rotation on a 1920 x 1080 frame
// at resolution 1 (copy the old picture, draw the effect's mask or cells,
// compose, paint onto a canvas), against the anchor: QPainter::drawImage of
// a frame of the same size with alpha onto a screen-sized image.
//
// The goals: a tick of at most 5 ms, a quarter of the 20 ms timer period,
// and no effect's worst tick above 4x the anchor. Each benchmark runs the
// whole effect (20 ticks, 5 % to 100 %) several times; per tick the median
// over the runs is taken, so a tick that another process interrupted does
// not count. "mean_ms" is the mean of those medians, "worst_ms" the
// largest, "ratio" the worst over the anchor. After the runs the ten
// slowest effects and every effect over the goal are listed.
//
// The anchor is drawn once after every tick and its median taken over the
// benchmark's draws, so both sides of each ratio are measured under the
// same load of the machine. Every tick and every anchor draw is timed on
// the wall clock and on the thread's CPU clock: on a machine loaded by
// other work the wall clock also counts the time the thread waited for a
// processor; the CPU figures ("cpu_" counters and columns) do not.

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

// Milliseconds of processor time this thread has used.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A stopwatch on both clocks.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = ThreadCpuMs();
  double WallMs() const { return Ms(wall); }
  double CpuMs() const { return ThreadCpuMs() - cpu; }
};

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

// One QPainter::drawImage of a full frame with alpha onto a screen-sized
// image, in milliseconds on both clocks.
struct Anchor {
  double wall_ms;
  double cpu_ms;
};

Anchor DrawAnchor() {
  static QImage frame = [] {
    QImage f(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    f.fill(qRgba(100, 60, 30, 128));
    return f;
  }();
  static QImage screen = [] {
    QImage s(kWidth, kHeight, QImage::Format_RGB32);
    s.fill(Qt::black);
    return s;
  }();
  const Stopwatch watch;
  QPainter painter(&screen);
  painter.drawImage(0, 0, frame);
  painter.end();
  return {watch.WallMs(), watch.CpuMs()};
}

// The medians of the anchor draws made during the tick benchmarks.
std::vector<double>& AnchorWall() {
  static std::vector<double> v;
  return v;
}
std::vector<double>& AnchorCpu() {
  static std::vector<double> v;
  return v;
}

void BM_Anchor(benchmark::State& state) {
  std::vector<double> wall, cpu;
  for (auto _ : state) {
    const Anchor a = DrawAnchor();
    wall.push_back(a.wall_ms);
    cpu.push_back(a.cpu_ms);
    state.SetIterationTime(a.wall_ms / 1000.0);
  }
  state.counters["anchor_ms"] = Median(wall);
  state.counters["anchor_cpu_ms"] = Median(cpu);
}

struct Result {
  std::string name;
  double mean_ms;
  double worst_ms;
  int worst_percent;
  double cpu_mean_ms;
  double cpu_worst_ms;
  double anchor_ms;  // median of the anchor draws between its ticks
  double anchor_cpu_ms;
  double Ratio() const { return worst_ms / anchor_ms; }
  double CpuRatio() const { return cpu_worst_ms / anchor_cpu_ms; }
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

  std::vector<std::vector<double>> per_tick, per_tick_cpu;  // [tick][run]
  std::vector<double> anchor_wall, anchor_cpu;
  for (auto _ : state) {
    p.new_picture.SetAlpha(255);
    const int slot = StartEffect(&canvas, 0, 0, -1, settings, p.new_picture, p.old_picture);
    if (slot < 0 || !EffectSlot(slot).busy) {
      state.SkipWithError("the effect did not start");
      return;
    }
    double run_ms = 0;
    for (std::size_t tick = 0; EffectSlot(slot).busy; ++tick) {
      const Stopwatch watch;
      TickEffect(slot);
      const double ms = watch.WallMs();
      const double cpu_ms = watch.CpuMs();
      run_ms += ms;
      if (per_tick.size() <= tick) {
        per_tick.emplace_back();
        per_tick_cpu.emplace_back();
      }
      per_tick[tick].push_back(ms);
      per_tick_cpu[tick].push_back(cpu_ms);
      const Anchor a = DrawAnchor();
      anchor_wall.push_back(a.wall_ms);
      anchor_cpu.push_back(a.cpu_ms);
    }
    state.SetIterationTime(run_ms / 1000.0 / static_cast<double>(per_tick.size()));
  }
  // Mean and worst over the ticks of the per-tick medians, and the tick of
  // the worst.
  auto summarise = [](const std::vector<std::vector<double>>& ticks, double& mean, double& worst) {
    double sum = 0;
    int worst_tick = 0;
    worst = 0;
    for (std::size_t t = 0; t < ticks.size(); ++t) {
      const double m = Median(ticks[t]);
      sum += m;
      if (m > worst) {
        worst = m;
        worst_tick = static_cast<int>(t);
      }
    }
    mean = sum / static_cast<double>(ticks.size());
    return worst_tick;
  };
  double mean = 0, worst = 0, cpu_mean = 0, cpu_worst = 0;
  const int worst_tick = summarise(per_tick, mean, worst);
  summarise(per_tick_cpu, cpu_mean, cpu_worst);
  // Percent of the worst tick: 20 ticks of 5 % each.
  const int worst_percent = (worst_tick + 1) * 100 / static_cast<int>(per_tick.size());
  const Result r{c->name, mean, worst, worst_percent, cpu_mean, cpu_worst, Median(anchor_wall), Median(anchor_cpu)};
  AnchorWall().push_back(r.anchor_ms);
  AnchorCpu().push_back(r.anchor_cpu_ms);
  state.counters["mean_ms"] = mean;
  state.counters["worst_ms"] = worst;
  state.counters["worst_at_%"] = worst_percent;
  state.counters["anchor_ms"] = r.anchor_ms;
  state.counters["ratio"] = r.Ratio();
  state.counters["cpu_worst_ms"] = cpu_worst;
  state.counters["cpu_ratio"] = r.CpuRatio();
  Results().push_back(r);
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
  std::printf(
      "\nAnchor: QPainter::drawImage of a %dx%d frame with alpha, drawn after every tick: "
      "%.3f ms wall, %.3f ms CPU (medians over the effects)\n",
      kWidth, kHeight, Median(AnchorWall()), Median(AnchorCpu()));
  auto header = [] {
    std::printf("  %-34s %8s %8s %6s %7s %8s %8s %7s\n", "effect / rotation", "mean ms", "worst ms", "at %", "ratio",
                "cpu mean", "cpu wst", "cpu rat");
  };
  auto row = [](const Result& r) {
    std::printf("  %-34s %8.2f %8.2f %6d %7.1f %8.2f %8.2f %7.1f\n", r.name.c_str(), r.mean_ms, r.worst_ms,
                r.worst_percent, r.Ratio(), r.cpu_mean_ms, r.cpu_worst_ms, r.CpuRatio());
  };
  auto table = [&](const char* title, auto ratio) {
    std::sort(results.begin(), results.end(), [&](const Result& a, const Result& b) { return ratio(a) > ratio(b); });
    std::printf("\nHighest ten ratios by %s (goal: at most 4x the anchor)\n", title);
    header();
    for (std::size_t i = 0; i < results.size() && i < 10; ++i) row(results[i]);
    int over = 0;
    for (const Result& r : results) over += ratio(r) > 4.0 ? 1 : 0;
    std::printf("  %d of %zu effect runs above 4x the anchor by %s\n", over, results.size(), title);
  };
  table("wall clock", [](const Result& r) { return r.Ratio(); });
  table("CPU time", [](const Result& r) { return r.CpuRatio(); });
  std::printf("\nEffects over %.1f ms (mean or worst tick, wall clock):\n", kGoalMs);
  bool any = false;
  for (const Result& r : results) {
    if (r.worst_ms > kGoalMs || r.mean_ms > kGoalMs) {
      if (!any) header();
      row(r);
      any = true;
    }
  }
  if (!any) std::printf("  none\n");
  double fastest = results.front().mean_ms, slowest_mean = 0, worst = 0;
  for (const Result& r : results) {
    fastest = std::min(fastest, r.mean_ms);
    slowest_mean = std::max(slowest_mean, r.mean_ms);
    worst = std::max(worst, r.worst_ms);
  }
  std::printf("\n%zu effect runs; mean ticks from %.2f to %.2f ms, worst tick %.2f ms\n", results.size(), fastest,
              slowest_mean, worst);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Anchor/DrawImage", BM_Anchor)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(30);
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
