// Decoding of a 2000 x 1500 true-colour picture in each format, by our
// classes and by ImageMagick's convert (as a process, as a user would run
// it), in one run; the ratios are printed at the end (goal: not slower).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "imaging/formats/bitmap_graphic.h"
#include "imaging/formats/pcx_graphic.h"
#include "imaging/formats/png_graphic.h"
#include "imaging/formats/ppm_graphic.h"
#include "imaging/formats/tga_graphic.h"
#include "imaging/formats/tiff_graphic.h"

namespace {

using namespace pictova::imaging;
using pictova::bench::RunTool;

// MakeFiles fills this in, and File builds every path from it.
std::string g_folder;

// The extension serves as both the file suffix and the benchmark name part. make returns a fresh,
// empty object of the format's class.
struct Format {
  const char* extension;
  std::function<std::unique_ptr<TDibGraphic>()> make;
};

// Benchmarks keep pointers to these elements, and the array's static storage keeps those pointers
// valid.
const Format kFormats[] = {
    {"bmp", [] { return std::make_unique<TBitmapGraphic>(); }},
    {"pcx", [] { return std::make_unique<TPcxGraphic>(); }},
    {"tga", [] { return std::make_unique<TTgaGraphic>(); }},
    {"png", [] { return std::make_unique<TPngGraphic>(); }},
    {"tif", [] { return std::make_unique<TTiffGraphic>(); }},
    {"ppm", [] { return std::make_unique<TPpmGraphic>(); }},
};

// For example, File("png") gives g_folder + "/picture.png"; the result is meaningful only after
// MakeFiles has run.
std::string File(const char* extension) { return g_folder + "/picture." + extension; }

// Smooth light with fine texture, written once in every format (PNG not
// interlaced, TIFF with LZW, PPM binary).
void MakeFiles() {
  g_folder = pictova::bench::ScratchFolder().string();
  TDibGraphic picture;
  picture.NewImage(2000, 1500, ifColor24, nullptr, 96, 96);
  std::uint32_t state = 12345;
  for (int y = 0; y < 1500; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < 2000; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top three bits give 0..7; minus 4 this is a texture of -4..3.
      const int noise = static_cast<int>(state >> 29) - 4;
      const double u = x / 2000.0, v = y / 1500.0;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(90 + 80 * std::sin(9 * u + 3 * v) + noise, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(120 + 60 * std::cos(7 * v) + noise, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(150 + 90 * u * v + noise, 0.0, 255.0));
    }
  }
  // The same picture is copied into each format's object and saved once, so every decoder reads
  // identical content.
  for (const Format& f : kFormats) {
    auto image = f.make();
    image->Assign(&picture);
    // Each dynamic_cast matches at most one class, so each of these options applies only to its
    // own format.
    if (auto* png = dynamic_cast<TPngGraphic*>(image.get())) png->Interlaced = false;
    if (auto* tiff = dynamic_cast<TTiffGraphic*>(image.get())) tiff->SetCompression(tcLzw);
    if (auto* ppm = dynamic_cast<TPpmGraphic*>(image.get())) ppm->BinaryFormat = true;
    image->SaveToFile(File(f.extension));
  }
}

// The object is constructed inside the timed loop, so construction, file reading and decoding are
// all timed together.
void BM_Pictova(benchmark::State& state, const Format* format) {
  for (auto _ : state) {
    auto image = format->make();
    image->LoadFromFile(File(format->extension));
    benchmark::DoNotOptimize(image->Bits());
  }
}

void BM_Convert(benchmark::State& state, const Format* format) {
  // convert decodes the file and writes a PPM to /dev/null, so process start-up and that PPM write
  // are part of its time.
  for (auto _ : state) RunTool({"/usr/bin/convert", "-quiet", File(format->extension), "ppm:/dev/null"});
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The files must exist before any benchmark runs.
  MakeFiles();
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string("Decode_Pictova/") + f.extension).c_str(), BM_Pictova, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Decode_Convert/") + f.extension).c_str(), BM_Convert, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  pictova::bench::TTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Format& f : kFormats) {
    // The keys carry the "/real_time" suffix that UseRealTime adds.
    const auto ours = reporter.Seconds.find(std::string("Decode_Pictova/") + f.extension + "/real_time");
    const auto anchor = reporter.Seconds.find(std::string("Decode_Convert/") + f.extension + "/real_time");
    // A format is skipped when the command line filtered out either side of its pair.
    if (ours == reporter.Seconds.end() || anchor == reporter.Seconds.end()) continue;
    // For example, 40 ms for Pictova against 50 ms for convert prints 0.80.
    std::printf("%-4s Pictova / convert = %.2f  (goal: at most 1.00)\n", f.extension, ours->second / anchor->second);
  }
  pictova::bench::RemoveScratchFolder();
  return 0;
}
