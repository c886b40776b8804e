// JPEG decoding and thumbnails against their anchors, in one run:
//   decode of a 12-megapixel photo     vs  djpeg            (goal: within 1.15x)
//   decode + fit into 103 x 70         vs  convert -thumbnail (goal: not slower)
// The anchors run as processes, as a user would run them; the ratios are
// printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "imaging/file_stream.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/resize_transform.h"

namespace {

using namespace pictova::imaging;
using pictova::bench::RunTool;

std::string g_photo;

// A photo-like 4000 x 3000 picture: smooth light with fine texture, so that
// the entropy coder has real work, written once at quality 90.
void MakePhoto() {
  g_photo = (pictova::bench::ScratchFolder() / "photo.jpg").string();
  TJpegGraphic photo;
  photo.NewImage(4000, 3000, ifColor24, nullptr, 300, 300);
  std::uint32_t state = 12345;
  for (int y = 0; y < 3000; ++y) {
    std::uint8_t* row = photo.ScanLine(y);
    for (int x = 0; x < 4000; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      const double u = x / 4000.0, v = y / 3000.0;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(90 + 80 * std::sin(9 * u + 3 * v) + noise, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(120 + 60 * std::cos(7 * v) + noise, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(150 + 90 * u * v + noise, 0.0, 255.0));
    }
  }
  photo.Quality = 90;
  photo.SaveToFile(g_photo);
}

void BM_Decode_Pictova(benchmark::State& state) {
  for (auto _ : state) {
    TJpegGraphic image;
    image.LoadFromFile(g_photo);
    benchmark::DoNotOptimize(image.Bits());
  }
}

void BM_Decode_Djpeg(benchmark::State& state) {
  for (auto _ : state) RunTool({"/usr/bin/djpeg", "-ppm", "-outfile", "/dev/null", g_photo});
}

void BM_Thumbnail_Pictova(benchmark::State& state) {
  for (auto _ : state) {
    TJpegGraphic image;
    image.LoadFromFile(g_photo);
    TJpegGraphic thumbnail;
    TResizeTransform resize;
    resize.NewWidth = 103;
    resize.NewHeight = 70;
    resize.ApplyOnDest(image, thumbnail);
    benchmark::DoNotOptimize(thumbnail.Bits());
  }
}

void BM_Thumbnail_Convert(benchmark::State& state) {
  for (auto _ : state) RunTool({"/usr/bin/convert", g_photo, "-thumbnail", "103x70", "ppm:/dev/null"});
}

BENCHMARK(BM_Decode_Pictova)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Decode_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Thumbnail_Pictova)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Thumbnail_Convert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void PrintRatio(const pictova::bench::TTimesReporter& r, const char* ours, const char* anchor, const char* goal) {
  const auto a = r.Seconds.find(ours), b = r.Seconds.find(anchor);
  if (a == r.Seconds.end() || b == r.Seconds.end()) return;
  std::printf("%-22s / %-22s = %.2f  (%s)\n", ours, anchor, a->second / b->second, goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakePhoto();
  pictova::bench::TTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_Decode_Pictova/min_time:2.000/real_time", "BM_Decode_Djpeg/min_time:2.000/real_time",
             "goal: at most 1.15");
  PrintRatio(reporter, "BM_Thumbnail_Pictova/min_time:2.000/real_time",
             "BM_Thumbnail_Convert/min_time:2.000/real_time", "goal: at most 1.00");
  pictova::bench::RemoveScratchFolder();
  return 0;
}
