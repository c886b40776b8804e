// The Lab filters on a 12-megapixel (4000 x 3000) true-colour photo.
//
// The 7x7 convolutions are timed against ImageMagick's convert with
// -morphology Correlate and the same kernel, scale and bias, on one thread
// (MAGICK_THREAD_LIMIT=1), as a process reading and writing PPM files; its
// plain read and write is timed too, so that the ratio is also given against
// the filtering alone (goal: at most half of ImageMagick's time). Then every
// Lab operation of the dispatcher is timed on its own, with no anchor.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "imaging/convolution_filters.h"
#include "imaging/image_manager.h"

namespace {

using namespace pictova::imaging;
using pictova::bench::RunTool;

// The picture has 4000 × 3000 = 12,000,000 pixels, which is 36,000,000 bytes at three bytes each.
constexpr int kWidth = 4000, kHeight = 3000;

// This is the true-colour source for every Pictova filter and for all Lab entries except
// Despeckle.
TDibGraphic g_photo;
// This is the Despeckle source: it holds one palette index per pixel and is built in the same pass
// as g_photo.
TDibGraphic g_bilevel;
// This is the path of g_photo written as a binary PPM; it is the input of every convert run.
std::string g_input;

// Smooth light with fine texture, and a black-and-white version of it with
// specks for despeckle.
void MakePhoto() {
  g_photo.NewImage(kWidth, kHeight, ifColor24, nullptr, 96, 96);
  g_bilevel.NewImage(kWidth, kHeight, ifBilevel, nullptr, 96, 96);
  // A fixed seed means every run builds the same picture, so timings from different runs compare
  // like for like.
  std::uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = g_photo.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      // This is a linear congruential step, and its unsigned arithmetic wraps modulo 2^32.
      state = state * 1664525u + 1013904223u;
      // The top four bits give 0..15; minus 8 this is a texture of -8..7 per pixel.
      const int noise = static_cast<int>(state >> 28) - 8;
      const double u = x / double(kWidth), v = y / double(kHeight);
      // The sine spans -1..1, so b runs from 90-80-8 = 2 up to 90+80+7 = 177.
      const double b = 90 + 80 * std::sin(9 * u + 3 * v) + noise;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(120 + 60 * std::cos(7 * v) + noise, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(150 + 90 * u * v + noise, 0.0, 255.0));
      // A pixel is set where b > 90. It is flipped where (state >> 8) % 97 == 0, about one pixel
      // in 97, which gives the specks.
      g_bilevel.SetPaletteIndex(x, y, (b > 90) != ((state >> 8) % 97 == 0));
    }
  }
  // The first call to ScratchFolder makes the folder.
  g_input = (pictova::bench::ScratchFolder() / "photo.ppm").string();
  std::FILE* f = std::fopen(g_input.c_str(), "wb");
  // This is the P6 header: width, height and a maximum sample of 255, followed by raw bytes.
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  // One row buffer of 12,000 bytes is reused for all 3000 rows.
  std::vector<std::uint8_t> rgb(3 * kWidth);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = g_photo.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      // Each pixel's three bytes are written in reverse order, so scan-line byte 2 becomes the
      // first PPM sample.
      rgb[3 * x] = row[3 * x + 2];
      rgb[3 * x + 1] = row[3 * x + 1];
      rgb[3 * x + 2] = row[3 * x];
    }
    std::fwrite(rgb.data(), 1, rgb.size(), f);
  }
  std::fclose(f);
}

// %.17g prints enough digits for a double to read back exactly, so convert gets the same scale and
// bias as the filter. For example, 1.0 / 16 prints as 0.0625.
std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// The filter is created inside the timed loop, so creation counts along with ApplyOnDest. The
// output image is reused between iterations, and DoNotOptimize on its bits keeps the work from
// being dropped.
void BM_Filter(benchmark::State& state, const TConvolutionFilterClass* filter) {
  TDibGraphic out;
  for (auto _ : state) {
    filter->Create()->ApplyOnDest(g_photo, out);
    benchmark::DoNotOptimize(out.Bits());
  }
}

// The anchor for one 7x7 filter is the whole convert process: start-up, reading the PPM,
// correlating, and writing the PPM.
void BM_Correlate(benchmark::State& state, const TConvolutionFilterClass* filter) {
  const auto f = filter->Create();
  std::string kernel = "7x7:";
  // This builds "7x7:w0,w1,...,w48" from the 49 weights in stored order; only the first weight has
  // no comma before it.
  for (int i = 0; i < 49; ++i) kernel += (i ? "," : "") + std::to_string(f->KernelWeights[i]);
  // Every iteration overwrites the same output file.
  const std::string out = (pictova::bench::ScratchFolder() / "out.ppm").string();
  for (auto _ : state) {
    // The scale is 1 / KernelDivisor. The bias is given as a percent of 255: for example,
    // KernelBias 128 becomes 128 / 2.55 ≈ 50.196%. "-limit thread 1" and MAGICK_THREAD_LIMIT both
    // hold convert to one thread.
    RunTool({"/usr/bin/convert", "-limit", "thread", "1", g_input, "-define",
             "convolve:scale=" + Number(1.0 / f->KernelDivisor), "-define",
             "convolve:bias=" + Number(f->KernelBias / 2.55) + "%", "-morphology", "Correlate", kernel, out});
  }
}

// This runs the same command without the filter, so only the read and write are timed; main
// subtracts it from each Correlate time.
void BM_CopyOnly(benchmark::State& state) {
  const std::string out = (pictova::bench::ScratchFolder() / "out.ppm").string();
  for (auto _ : state) RunTool({"/usr/bin/convert", "-limit", "thread", "1", g_input, out});
}

// Each entry becomes one "Lab/<name>" benchmark. The method is a TImageManager member that the
// manager turns into a callable, params are passed through unchanged, and bilevel selects
// g_bilevel as the source.
struct LabEntry {
  const char* name;
  TImageManager::TOperationMethod method;
  std::vector<TVariant> params;
  bool bilevel = false;
};

// One manager and one output image serve all iterations, so only the operation itself is timed.
void BM_Lab(benchmark::State& state, const LabEntry* entry) {
  TImageManager manager;
  TDibGraphic out;
  const TDibGraphic& source = entry->bilevel ? g_bilevel : g_photo;
  for (auto _ : state) {
    manager.Operation(entry->method)(source, out, entry->params);
    benchmark::DoNotOptimize(out.Bits());
  }
}

using M = TImageManager;
// The vector has static storage, so the &e pointers that main hands to RegisterBenchmark stay
// valid for the whole run.
const std::vector<LabEntry>& LabEntries() {
  static const std::vector<LabEntry> entries = {
      {"BrightnessDecrease", &M::ApplyBrightness, {TVariant{std::int64_t{-3}}}},
      {"BrightnessIncrease", &M::ApplyBrightness, {TVariant{std::int64_t{3}}}},
      {"ContrastDecrease", &M::ApplyContrast, {TVariant{std::int64_t{5}}, TVariant{false}}},
      {"ContrastIncrease", &M::ApplyContrast, {TVariant{std::int64_t{5}}, TVariant{true}}},
      {"ConvertToGray", &M::ApplyConvertToGray, {}},
      {"Gamma", &M::ApplyGamma, {TVariant{2.2}}},
      {"Negative", &M::ApplyNegative, {}},
      {"BlurAverage", &M::ApplyBlurAverage, {}},
      {"BlurBartlett", &M::ApplyBlurBartlett, {}},
      {"BlurBlur", &M::ApplyBlur, {}},
      {"BlurGaussian", &M::ApplyBlurGaussian, {}},
      {"BlurMore", &M::ApplyBlurMore, {}},
      {"BlurSmooth", &M::ApplySmooth, {}},
      {"BlurSoftly", &M::ApplyBlurSoftly, {}},
      {"EdgeDetection", &M::ApplyEdgeDetection, {}},
      {"EdgeDetectionStrong", &M::ApplyEdgesStrong, {}},
      {"EdgeDetectionWeak", &M::ApplyEdgesWeak, {}},
      {"LaplacianHV", &M::ApplyLaplacianHV, {}},
      {"LaplacianOmni", &M::ApplyLaplacianOmni, {}},
      {"ManHildreth", &M::ApplyManHildreth, {}},
      {"Prewitt", &M::ApplyPrewitt, {}},
      {"SobelPass", &M::ApplySobelPass, {}},
      {"EdgeEnhance", &M::ApplyEdgeEnhance, {}},
      {"GlowingEdge", &M::ApplyGlowingEdge, {}},
      {"Etch", &M::ApplyEtch, {}},
      {"TraceContour", &M::ApplyTraceContour, {}},
      {"EmbossColor", &M::ApplyEmbossColor, {}},
      {"EmbossDark", &M::ApplyEmbossDark, {}},
      {"EmbossEmboss", &M::ApplyEmboss, {}},
      {"EmbossLight", &M::ApplyEmbossLight, {}},
      {"EmbossMedium", &M::ApplyEmbossMedium, {}},
      {"SharpenDirectional", &M::ApplySharpenDirectional, {}},
      {"SharpenLess", &M::ApplySharpenLess, {}},
      {"SharpenMore", &M::ApplySharpenMore, {}},
      {"SharpenNormal", &M::ApplyNormalSharpen, {}},
      {"SharpenSharpen", &M::ApplySharpen, {}},
      {"SharpenUnsharpMask", &M::ApplyUnsharpMask, {}},
      {"Despeckle", &M::ApplyDespeckle, {}, true},
      {"Glow", &M::ApplyGlow, {}},
      {"Jittery", &M::ApplyJittery, {}},
      {"Pattern", &M::ApplyPattern, {}},
      {"Sandy", &M::ApplySandy, {}},
      {"Waggle", &M::ApplyWaggle, {}},
  };
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("MAGICK_THREAD_LIMIT", "1", 1);
  // Initialize takes the benchmark flags out of argv before anything is registered.
  benchmark::Initialize(&argc, argv);
  // The picture and its PPM file are built once, before registration, even if a filter on the
  // command line selects none of the benchmarks.
  MakePhoto();
  // The 7x7 filters: Gaussian (49 weights), Bartlett (a product of two
  // rows), Sandy (sparse) and Glow.
  std::vector<std::string> seven;
  for (const auto& f : ConvolutionFilterClasses()) {
    // Only filters whose KernelSize is 2 are kept, and BM_Correlate reads 49 weights from each of
    // them.
    if (f.Create()->KernelSize != 2) continue;
    // The names are kept so that the ratio loop can look up both timings after the run.
    seven.push_back(f.ClassName);
    benchmark::RegisterBenchmark(("Seven/Pictova/" + seven.back()).c_str(), BM_Filter, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Seven/Correlate/" + seven.back()).c_str(), BM_Correlate, &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Seven/ConvertCopyOnly", BM_CopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const LabEntry& e : LabEntries()) {
    benchmark::RegisterBenchmark((std::string("Lab/") + e.name).c_str(), BM_Lab, &e)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  pictova::bench::TTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // UseRealTime adds "/real_time" to each name, so this key looks like
  // "Seven/ConvertCopyOnly/real_time".
  const auto copy = reporter.Seconds.find("Seven/ConvertCopyOnly/real_time");
  std::printf("\n7x7 filter time ratio, Pictova / ImageMagick one thread (goal: at most 0.50)\n");
  for (const std::string& name : seven) {
    const auto ours = reporter.Seconds.find("Seven/Pictova/" + name + "/real_time");
    const auto anchor = reporter.Seconds.find("Seven/Correlate/" + name + "/real_time");
    // A pair is skipped when the command line filtered out either side.
    if (ours == reporter.Seconds.end() || anchor == reporter.Seconds.end()) continue;
    // For example, 0.30 s for Pictova against 0.80 s for convert prints 0.38.
    std::printf("  %-24s %.2f", name.c_str(), ours->second / anchor->second);
    // The subtraction is done only when it stays positive. For example, ours 0.12, anchor 0.80 and
    // copy 0.50 give 0.12 / 0.30 = 0.40.
    if (copy != reporter.Seconds.end() && anchor->second > copy->second) {
      std::printf("   (against its filtering alone, file reading and writing taken off: %.2f)",
                  ours->second / (anchor->second - copy->second));
    }
    std::printf("\n");
  }
  // This deletes the PPM files and their folder.
  pictova::bench::RemoveScratchFolder();
  benchmark::Shutdown();
  return 0;
}
