// Taking photos out: archiving a set of 12-megapixel JPEG photos in a
// collection tree (the archive command's zip writer settings: best method,
// normal deflation) against Info-ZIP's zip -6, and writing the same tree
// as a disc image against xorriso -as mkisofs -J. PICTOVA_BENCH_PHOTOS sets
// the number of photos (200 by default).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "burner/image_builder.h"
#include "burner/image_file_sink.h"
#include "burner/image_stream.h"
#include "zip/zipper.h"

namespace {

namespace fs = std::filesystem;

int PhotoCount() {
  const char* text = std::getenv("PICTOVA_BENCH_PHOTOS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

struct TPhotoTree {
  fs::path tree;
  std::vector<std::string> relative;  // "Trip N/Day M/photo K.jpg"
  TPhotoTree() {
    tree = pictova::bench::ScratchFolder() / "staging";
    fs::create_directories(tree);
    const fs::path sample = pictova::bench::ScratchFolder() / "sample.jpg";
    // A noisy photo compresses about as little as a real one.
    pictova::bench::RunTool({"/usr/bin/convert", "-size", "4000x3000", "gradient:navy-orange", "-attenuate", "0.4",
                             "+noise", "Gaussian", "-quality", "90", sample.string()});
    std::ifstream in(sample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int k = 0; k < PhotoCount(); ++k) {
      const std::string rel =
          "Trip " + std::to_string(k / 50) + "/Day " + std::to_string(k / 10) + "/photo " + std::to_string(k) + ".jpg";
      fs::create_directories((tree / rel).parent_path());
      std::ofstream out(tree / rel, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out << k;  // after the end marker: every file differs
      relative.push_back(rel);
    }
  }
};

TPhotoTree& Tree() {
  static TPhotoTree tree;
  return tree;
}

fs::path Output(const char* name) { return pictova::bench::ScratchFolder() / name; }

void BM_PictovaArchive(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(Output("ours.zip"));
    pictova::zip::TZaZipper zipper;
    zipper.SetBaseDirectory(Tree().tree.string() + "/");
    zipper.SetFileName(Output("ours.zip").string());
    zipper.SetCompressionMethodToUse(2);
    zipper.SetDeflationOption(1);
    for (const std::string& rel : Tree().relative) zipper.AddMatchingFiles(rel, 0);
    zipper.SaveArchive();
  }
}

void BM_InfoZip6(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(Output("anchor.zip"));
    pictova::bench::RunTool({"/usr/bin/zip", "-6", "-r", "-q", Output("anchor.zip").string(), Tree().tree.string()});
  }
}

void BM_PictovaDiscImage(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(Output("ours.iso"));
    pictova::burner::TImageBuilder builder;
    builder.AddDirectory("\\", Tree().tree.string(), false, true, "*.*");
    builder.ComputeImageLayout();
    builder.WriteImageMetadata();
    pictova::burner::TImageFileSink sink(Output("ours.iso").string());
    if (pictova::burner::StreamImage(builder, sink, nullptr) != pictova::burner::TStreamStatus::ssDone ||
        !sink.Commit())
      state.SkipWithError("image not written");
  }
}

void BM_XorrisoJoliet(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(Output("anchor.iso"));
    pictova::bench::RunTool({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", Output("anchor.iso").string(),
                             Tree().tree.string()});
  }
}

BENCHMARK(BM_PictovaArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_InfoZip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PictovaDiscImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_XorrisoJoliet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  Tree();
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_PictovaArchive/iterations:2/real_time", "BM_InfoZip6/iterations:2/real_time"},
       {"BM_PictovaDiscImage/iterations:2/real_time", "BM_XorrisoJoliet/iterations:2/real_time"}});
}
