// A burn of a photo tree onto the simulated DVD+R (layout, image stream,
// buffer ring, both burn threads and the command layer), against the image
// builder writing the same image to a file, and against xorriso. All three
// end with the image in a file in the same folder, flushed to the disk.
// Each reports its CPU time too, which a busy machine disturbs far less.
// The tree holds PICTOVA_BURN_BENCH_MB megabytes (2048 unless set) of 4 MB
// files; the ratios close the run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "burner/burner_component.h"
#include "burner/image_builder.h"
#include "burner/image_file_sink.h"
#include "burner/image_stream.h"
#include "burner/sim_drive.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::burner;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = 4ull << 20;

std::uint64_t TreeBytes() {
  const char* mb = std::getenv("PICTOVA_BURN_BENCH_MB");
  const std::uint64_t n = mb ? std::strtoull(mb, nullptr, 10) : 2048;
  return (n > 0 ? n : 2048) << 20;
}

struct TBenchTree {
  fs::path root;
  fs::path tree;
  TBenchTree() {
    char pattern[] = "/tmp/pictova-burn-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    tree = root / "tree";
    std::vector<std::uint64_t> block(kFileBytes / 8);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    const std::uint64_t files = TreeBytes() / kFileBytes;
    for (std::uint64_t f = 0; f < files; ++f) {
      const fs::path folder = tree / ("Album " + std::to_string(f / 64));
      fs::create_directories(folder);
      for (auto& w : block) {  // xorshift: photo-like, incompressible bytes
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = x;
      }
      std::ofstream out(folder / ("IMG_" + std::to_string(f) + ".JPG"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(kFileBytes));
    }
    // The tree's write-back must not fall into the first side's time.
    ::sync();
  }
  ~TBenchTree() { fs::remove_all(root); }
};

TBenchTree& Tree() {
  static TBenchTree tree;
  return tree;
}

struct TSpent {
  double seconds = 0;      // wall clock
  double cpu_seconds = 0;  // every thread of this process and its children
};

std::map<std::string, TSpent>& Spent() {
  static std::map<std::string, TSpent> spent;
  return spent;
}

double CpuSeconds() {
  auto seconds = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self) + seconds(children);
}

// Times `body(out)` per iteration (the old output removed first, untimed),
// on the clock and in CPU time: on a busy machine the clock varies with the
// load, the CPU time tells what each side costs.
template <class Body>
void Timed(benchmark::State& state, const std::string& name, Body body) {
  const fs::path out = Tree().root / (name + ".img");
  TSpent total;
  for (auto _ : state) {
    fs::remove(out);
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    if (!body(out)) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    const double spent = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(spent);
    total.seconds += spent;
    total.cpu_seconds += CpuSeconds() - cpu0;
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TreeBytes()));
  state.counters["cpu_ms"] = total.cpu_seconds / n * 1000;
  Spent()[name] = {total.seconds / n, total.cpu_seconds / n};
  fs::remove(out);
}

bool FlushFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

void BM_BurnToSimulatedDvdPlusR(benchmark::State& state) {
  Timed(state, "burn", [](const fs::path& out) {
    auto drive = std::make_shared<TSimDrive>(TSimMedium::kDvdPlusR, out.string());
    auto bus = std::make_shared<TSimScsiBus>();
    pictova::platform::ScsiDriveInfo info;
    info.path = "/dev/sr0";
    info.address_known = true;
    bus->Add(drive, info);
    TDAZEvuvezUdi burner(nullptr, bus);
    TBurnTimings t;
    t.poll_interval_ms = 1;
    burner.SetTimings(t);
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, failed = true;
    burner.OnWriteDone = [&](const void*, bool write_failed) {
      std::lock_guard lock(mu);
      done = true;
      failed = write_failed;
      cv.notify_all();
    };
    if (!burner.ScanDevices("") || !burner.SelectDevice(0)) return false;
    burner.ClearFiles();
    if (!burner.AddDirectory("\\", Tree().tree.string(), 0, 1, "*.*")) return false;
    if (burner.BuildImageLayout() == 0 || !burner.StartBurn()) return false;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return done; });
    }
    // On the disc once the session is closed, as the builder's file is
    // once committed.
    return !failed && FlushFile(out);
  });
}

void BM_BuilderImageToFile(benchmark::State& state) {
  Timed(state, "builder", [](const fs::path& out) {
    TImageBuilder builder;
    if (builder.AddDirectory("\\", Tree().tree.string(), false, true, "*.*") == nullptr) {
      return false;
    }
    if (builder.ComputeImageLayout() == 0 || !builder.WriteImageMetadata()) return false;
    TImageFileSink sink(out.string());
    return StreamImage(builder, sink, nullptr) == TStreamStatus::ssDone && sink.Commit();
  });
}

void BM_XorrisoImageToFile(benchmark::State& state) {
  Timed(state, "xorriso", [](const fs::path& out) {
    const std::string cmd = "/usr/bin/xorriso -as mkisofs -quiet -J -o '" + out.string() + "' '" +
                            Tree().tree.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && FlushFile(out);
  });
}

BENCHMARK(BM_BurnToSimulatedDvdPlusR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_BuilderImageToFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_XorrisoImageToFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Tree();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& s = Spent();
  std::printf("tree: %llu MB in %llu files\n",
              static_cast<unsigned long long>(TreeBytes() >> 20),
              static_cast<unsigned long long>(TreeBytes() / kFileBytes));
  auto ratio = [&](const char* anchor) {
    if (s.count("burn") && s.count(anchor) && s.at(anchor).seconds > 0) {
      std::printf("burn / %s time ratio: %.2f, CPU time ratio: %.2f\n", anchor,
                  s.at("burn").seconds / s.at(anchor).seconds,
                  s.at("burn").cpu_seconds / s.at(anchor).cpu_seconds);
    }
  };
  ratio("builder");
  ratio("xorriso");
  return 0;
}
