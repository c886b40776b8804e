// A burn of a folder onto the simulated drive (layout, image stream, buffer
// ring, write thread and the command layer), against xorriso writing an
// image of the same folder to a file. Both end with the image in a file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <condition_variable>
#include <random>

#include "burner/burner_component.h"
#include "burner/sim_drive.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::burner;

constexpr std::uint64_t kFileBytes = 64ull << 20;

// Mean seconds per iteration of each side, for the closing ratio.
double g_ours = 0, g_anchor = 0;

double Mean(const std::chrono::steady_clock::time_point& start, benchmark::State& state) {
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(state.iterations());
}

fs::path Work() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("pictova-burn-bench-" + std::to_string(::getpid()));
    fs::create_directories(d / "tree");
    std::ofstream out(d / "tree" / "photos.bin", std::ios::binary);
    std::mt19937 rng(5);
    std::vector<char> block(1 << 20);
    for (std::uint64_t i = 0; i < kFileBytes; i += block.size()) {
      for (auto& b : block) b = static_cast<char>(rng());
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return d;
  }();
  return dir;
}

void BM_BurnToSimulatedDrive(benchmark::State& state) {
  const fs::path work = Work();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto drive = std::make_shared<TSimDrive>(TSimMedium::kDvdR, (work / "disc.img").string());
    auto bus = std::make_shared<TSimScsiBus>();
    pictova::platform::ScsiDriveInfo info;
    info.path = "/dev/sr0";
    info.address_known = true;
    bus->Add(drive, info);
    TDAZEvuvezUdi burner(nullptr, bus);
    TBurnTimings t;
    t.poll_interval_ms = 1;
    burner.SetTimings(t);
    burner.SetCacheSize(16);
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    burner.OnWriteDone = [&](const void*, bool) {
      std::lock_guard lock(mu);
      done = true;
      cv.notify_all();
    };
    burner.ScanDevices("");
    burner.SelectDevice(0);
    burner.ClearFiles();
    burner.AddDirectory("\\", (work / "tree").string(), 0, 1, "*.*");
    burner.BuildImageLayout();
    if (!burner.StartBurn()) state.SkipWithError("burn did not start");
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
  g_ours = Mean(start, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_XorrisoImageToFile(benchmark::State& state) {
  const fs::path work = Work();
  const std::string cmd = "xorriso -as mkisofs -quiet -o '" + (work / "anchor.iso").string() +
                          "' '" + (work / "tree").string() + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    fs::remove(work / "anchor.iso");
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("xorriso failed");
  }
  g_anchor = Mean(start, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// Ours over the anchor: below 1 is faster than xorriso.
void BM_RatioToXorriso(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_ours);
  state.counters["ratio"] = g_anchor > 0 ? g_ours / g_anchor : 0;
}

BENCHMARK(BM_BurnToSimulatedDrive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XorrisoImageToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RatioToXorriso)->Iterations(1);

}  // namespace
