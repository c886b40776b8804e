// Building the disc image of a 20,000-file photo tree (Joliet and UDF
// bridge), against genisoimage -J -udf and xorriso -as mkisofs -J on the same
// tree, written to the same folder. Prints the time ratios at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "burner/image_builder.h"
#include "burner/image_file_sink.h"
#include "burner/image_stream.h"

// The process environment, passed to each spawned tool so it runs with the same variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pictova::burner;

// 200 folders of 100 files: 20,000 files, the count main prints.
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

struct TBenchTree {
  fs::path root;
  fs::path tree;
  TBenchTree() {
    char pattern[] = "/tmp/pictova-burner-bench-XXXXXX";
    // mkdtemp replaces the X's with a unique name, so separate runs get separate folders.
    root = ::mkdtemp(pattern);
    tree = root / "staging";
    // A fixed seed gives the same bytes and file sizes on every run, so all three tools see an
    // identical tree.
    std::mt19937 rng(12345);
    std::string data(8192, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    for (int d = 0; d < kFolders; ++d) {
      // Twenty collections per album: d = 45 goes to Album 2/Collection 45, giving 10 albums.
      const fs::path folder = tree / ("Album " + std::to_string(d / 20)) / ("Collection " + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::ofstream out(folder / ("Holiday photo number " + std::to_string(f) + ".jpg"), std::ios::binary);
        // Sizes run from 1,024 to 5,119 bytes, always within the 8,192-byte buffer.
        out.write(data.data(), static_cast<std::streamsize>(1024 + rng() % 4096));
      }
    }
  }
  ~TBenchTree() { fs::remove_all(root); }
};

TBenchTree& Tree() {
  static TBenchTree tree;
  return tree;
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // posix_spawn takes a mutable argv ending in null; the strings stay owned by args during the
  // call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Tool output goes to /dev/null so it does not mix with the benchmark table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a full path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Success only on a normal exit with status 0; a crash or a signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class Body>
void Timed(benchmark::State& state, const std::string& name, Body body) {
  const fs::path out = Tree().root / (name + ".iso");
  double total = 0;
  for (auto _ : state) {
    // The previous output is removed first, outside the span recorded in Seconds.
    fs::remove(out);
    const auto t0 = std::chrono::steady_clock::now();
    if (!body(out)) {
      state.SkipWithError((name + " failed").c_str());
      // On failure no time is recorded, so main prints no ratio for this tool.
      return;
    }
    const auto t1 = std::chrono::steady_clock::now();
    total += std::chrono::duration<double>(t1 - t0).count();
  }
  // Size of the last iteration's image, in megabytes of 10^6 bytes.
  state.counters["image_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
  Seconds()[name] = total / static_cast<double>(state.iterations());
  fs::remove(out);
}

void BM_PictovaImage(benchmark::State& state) {
  Timed(state, "pictova", [](const fs::path& out) {
    TImageBuilder builder;
    if (builder.AddDirectory("\\", Tree().tree.string(), false, true, "*.*") == nullptr) return false;
    if (builder.ComputeImageLayout() == 0 || !builder.WriteImageMetadata()) return false;
    TImageFileSink sink(out.string());
    // Success needs both the stream to finish and the file sink to commit.
    return StreamImage(builder, sink, nullptr) == TStreamStatus::ssDone && sink.Commit();
  });
}

void BM_GenisoimageJolietUdf(benchmark::State& state) {
  Timed(state, "genisoimage", [](const fs::path& out) {
    return RunTool({"/usr/bin/genisoimage", "-quiet", "-J", "-udf", "-o", out.string(), Tree().tree.string()});
  });
}

void BM_XorrisoJoliet(benchmark::State& state) {
  Timed(state, "xorriso", [](const fs::path& out) {
    return RunTool({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", out.string(), Tree().tree.string()});
  });
}

BENCHMARK(BM_PictovaImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GenisoimageJolietUdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_XorrisoJoliet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Tree();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& s = Seconds();
  auto ratio = [&](const char* anchor) {
    // A ratio is printed only when both sides ran and the anchor's time is positive; above 1 means
    // ours took longer.
    if (s.count("pictova") && s.count(anchor) && s.at(anchor) > 0) {
      std::printf("pictova / %s time ratio: %.2f\n", anchor, s.at("pictova") / s.at(anchor));
    }
  };
  std::printf("%d files in %d folders\n", kFolders * kFilesPerFolder, kFolders);
  ratio("genisoimage");
  ratio("xorriso");
  return 0;
}
