// JPEG decoding and thumbnails against their anchors, in one run:
//   decode of a 12-megapixel photo          vs  djpeg          (goal: within 1.15x)
//     in this process, and in a process of its own (this program with
//     --decode FILE: loading the libraries, mapping the image, decoding)
//   thumbnails fitting 103 x 70 of 8 photos vs  vipsthumbnail  (goal: at most 1.0x)
// The anchors run as processes, as a user would run them: vipsthumbnail once
// over all the photos, on one thread (VIPS_CONCURRENCY=1), like our loop.
// The ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "imaging/file_stream.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/thumbnail.h"

namespace {

using namespace pictova::imaging;
using pictova::bench::RunTool;

constexpr int kPhotos = 8;
std::vector<std::string> g_photos;

// Photo-like 4000 x 3000 pictures: smooth light with fine texture, so that
// the entropy coder has real work, each written once at quality 90.
void MakePhotos() {
  for (int n = 0; n < kPhotos; ++n) {
    const std::string path = (pictova::bench::ScratchFolder() / ("photo" + std::to_string(n) + ".jpg")).string();
    TJpegGraphic photo;
    photo.NewImage(4000, 3000, ifColor24, nullptr, 300, 300);
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(n);
    const double phase = n * 0.7;
    for (int y = 0; y < 3000; ++y) {
      std::uint8_t* row = photo.ScanLine(y);
      for (int x = 0; x < 4000; ++x) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 28) - 8;
        const double u = x / 4000.0, v = y / 3000.0;
        row[3 * x] = static_cast<std::uint8_t>(std::clamp(90 + 80 * std::sin(9 * u + 3 * v + phase) + noise, 0.0, 255.0));
        row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(120 + 60 * std::cos(7 * v + phase) + noise, 0.0, 255.0));
        row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(150 + 90 * u * v + noise, 0.0, 255.0));
      }
    }
    photo.Quality = 90;
    photo.SaveToFile(path);
    g_photos.push_back(path);
  }
}

void BM_Decode_Pictova(benchmark::State& state) {
  for (auto _ : state) {
    TJpegGraphic image;
    image.LoadFromFile(g_photos[0]);
    benchmark::DoNotOptimize(image.Bits());
  }
}

void BM_DecodeProcess_Pictova(benchmark::State& state) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  for (auto _ : state) RunTool({self, "--decode", g_photos[0]});
}

void BM_Decode_Djpeg(benchmark::State& state) {
  for (auto _ : state) RunTool({"/usr/bin/djpeg", "-ppm", "-outfile", "/dev/null", g_photos[0]});
}

void BM_Thumbnails_Pictova(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& photo : g_photos) {
      const TThumbnail thumbnail = LoadThumbnail(photo, 103, 70);
      benchmark::DoNotOptimize(thumbnail.image->Bits());
    }
  }
}

void BM_Thumbnails_Vipsthumbnail(benchmark::State& state) {
  std::vector<std::string> args = {"/usr/bin/vipsthumbnail", "-s", "103x70", "-o",
                                   (pictova::bench::ScratchFolder() / "%s_thumb.ppm").string()};
  args.insert(args.end(), g_photos.begin(), g_photos.end());
  for (auto _ : state) RunTool(args);
}

BENCHMARK(BM_Decode_Pictova)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeProcess_Pictova)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Decode_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Thumbnails_Pictova)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Thumbnails_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void PrintRatio(const pictova::bench::TTimesReporter& r, const char* ours, const char* anchor, const char* goal) {
  const auto a = r.Seconds.find(ours), b = r.Seconds.find(anchor);
  if (a == r.Seconds.end() || b == r.Seconds.end()) return;
  std::printf("%-30s / %-36s = %.2f  (%s)\n", ours, anchor, a->second / b->second, goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) {
    TJpegGraphic image;
    image.LoadFromFile(argv[2]);
    return image.GetWidth() > 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  // The anchor works on one thread, as our loop does.
  ::setenv("VIPS_CONCURRENCY", "1", 1);
  RegisterImageFormats();
  MakePhotos();
  pictova::bench::TTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_Decode_Pictova/min_time:2.000/real_time", "BM_Decode_Djpeg/min_time:2.000/real_time",
             "goal: at most 1.15");
  PrintRatio(reporter, "BM_DecodeProcess_Pictova/min_time:2.000/real_time", "BM_Decode_Djpeg/min_time:2.000/real_time",
             "goal: at most 1.15");
  PrintRatio(reporter, "BM_Thumbnails_Pictova/min_time:2.000/real_time",
             "BM_Thumbnails_Vipsthumbnail/min_time:2.000/real_time", "goal: at most 1.00");
  pictova::bench::RemoveScratchFolder();
  return 0;
}
