// Decoding of a 2000 x 1500 true-colour picture in each format, by our
// classes and by ImageMagick's convert (as a process, as a user would run
// it), in one run; the ratios are printed at the end (goal: not slower).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/bitmap_graphic.h"
#include "imaging/formats/pcx_graphic.h"
#include "imaging/formats/png_graphic.h"
#include "imaging/formats/ppm_graphic.h"
#include "imaging/formats/tga_graphic.h"
#include "imaging/formats/tiff_graphic.h"

extern char** environ;

namespace {

using namespace pictova::imaging;

std::string g_folder;

struct Format {
  const char* extension;
  std::function<std::unique_ptr<TDibGraphic>()> make;
};

const Format kFormats[] = {
    {"bmp", [] { return std::make_unique<TBitmapGraphic>(); }},
    {"pcx", [] { return std::make_unique<TPcxGraphic>(); }},
    {"tga", [] { return std::make_unique<TTgaGraphic>(); }},
    {"png", [] { return std::make_unique<TPngGraphic>(); }},
    {"tif", [] { return std::make_unique<TTiffGraphic>(); }},
    {"ppm", [] { return std::make_unique<TPpmGraphic>(); }},
};

std::string File(const char* extension) { return g_folder + "/picture." + extension; }

// Smooth light with fine texture, written once in every format (PNG not
// interlaced, TIFF with LZW, PPM binary).
void MakeFiles() {
  char folder[] = "/tmp/pictova-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  g_folder = folder;
  TDibGraphic picture;
  picture.NewImage(2000, 1500, ifColor24, nullptr, 96, 96);
  std::uint32_t state = 12345;
  for (int y = 0; y < 1500; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < 2000; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 29) - 4;
      const double u = x / 2000.0, v = y / 1500.0;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(90 + 80 * std::sin(9 * u + 3 * v) + noise, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(120 + 60 * std::cos(7 * v) + noise, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(150 + 90 * u * v + noise, 0.0, 255.0));
    }
  }
  for (const Format& f : kFormats) {
    auto image = f.make();
    image->Assign(&picture);
    if (auto* png = dynamic_cast<TPngGraphic*>(image.get())) png->Interlaced = false;
    if (auto* tiff = dynamic_cast<TTiffGraphic*>(image.get())) tiff->SetCompression(tcLzw);
    if (auto* ppm = dynamic_cast<TPpmGraphic*>(image.get())) ppm->BinaryFormat = true;
    image->SaveToFile(File(f.extension));
  }
}

void RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_Pictova(benchmark::State& state, const Format* format) {
  for (auto _ : state) {
    auto image = format->make();
    image->LoadFromFile(File(format->extension));
    benchmark::DoNotOptimize(image->Bits());
  }
}

void BM_Convert(benchmark::State& state, const Format* format) {
  for (auto _ : state) RunTool({"/usr/bin/convert", "-quiet", File(format->extension), "ppm:/dev/null"});
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeFiles();
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string("Decode_Pictova/") + f.extension).c_str(), BM_Pictova, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Decode_Convert/") + f.extension).c_str(), BM_Convert, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Format& f : kFormats) {
    const auto ours = reporter.times.find(std::string("Decode_Pictova/") + f.extension + "/real_time");
    const auto anchor = reporter.times.find(std::string("Decode_Convert/") + f.extension + "/real_time");
    if (ours == reporter.times.end() || anchor == reporter.times.end()) continue;
    std::printf("%-4s Pictova / convert = %.2f  (goal: at most 1.00)\n", f.extension, ours->second / anchor->second);
  }
  std::filesystem::remove_all(g_folder);
  return 0;
}
