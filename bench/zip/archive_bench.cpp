// Zipping photos: our zipper as "Archive Photos" drives it (best method,
// normal deflation, one AddMatchingFiles per photo, a new archive) against
// Info-ZIP's zip -6 -r on the same tree, in one run. Ours makes the archive
// durable (flushed, then renamed into place, the folder flushed); zip does
// not, so its runs end with sync on the archive and its folder, which
// gives it the same durability. Two photo sets: large
// photos (12 megapixels, about 5 MB each) and small ones (640 x 480, about
// 100 KB each); PICTOVA_BENCH_PHOTOS scales both (1 = 8 large and 250
// small photos, the default), PICTOVA_BENCH_ROUNDS sets the rounds (7).
//
// Each round times both, one after the other, on wall clock and on CPU
// (user and system; ours from this process, zip from the child's
// accounting); the closing note gives the medians of the per-round ratios
// (ours / zip -6, lower is better) and of the times, and both archives'
// sizes (zip's also holds entries for the folders).
// With /usr/bin/strace, one more archive of each is written under
// strace -f -c, and the note gives the calls and bytes of the reads and
// writes (also per byte of the photos read and of the archive written),
// the link checks, and strace -c's system time for both.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "zip/zipper.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A positive count from the environment variable `name`, else `fallback`.
int PositiveSetting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

int Scale() { return PositiveSetting("PICTOVA_BENCH_PHOTOS", 1); }

// Rounds per set: PICTOVA_BENCH_ROUNDS, 7 by default.
int Rounds() { return PositiveSetting("PICTOVA_BENCH_ROUNDS", 7); }

struct TPhotoSet {
  std::string name;
  fs::path tree;
  std::vector<std::string> relative;  // "Trip N/Day M/photo K.jpg"
  std::uint64_t bytes = 0;
};

// A noisy photo compresses about as little as a real one.
std::string SamplePhoto(const std::string& size, const fs::path& file) {
  pictova::bench::RunTool({"/usr/bin/convert", "-size", size, "gradient:navy-orange", "-attenuate", "0.4", "+noise",
                           "Gaussian", "-quality", "90", file.string()});
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TPhotoSet MakeSet(const std::string& name, const std::string& size, int count) {
  TPhotoSet set;
  set.name = name;
  set.tree = pictova::bench::ScratchFolder() / name;
  const std::string bytes = SamplePhoto(size, pictova::bench::ScratchFolder() / (name + ".jpg"));
  for (int k = 0; k < count; ++k) {
    const std::string rel =
        "Trip " + std::to_string(k / 50) + "/Day " + std::to_string(k / 10) + "/photo " + std::to_string(k) + ".jpg";
    fs::create_directories((set.tree / rel).parent_path());
    std::ofstream out(set.tree / rel, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out << k;  // after the end marker: every file differs
    set.relative.push_back(rel);
    set.bytes += bytes.size() + std::to_string(k).size();
  }
  return set;
}

std::vector<TPhotoSet>& Sets() {
  static std::vector<TPhotoSet> sets = [] {
    std::vector<TPhotoSet> s;
    s.push_back(MakeSet("large", "4000x3000", 8 * Scale()));
    s.push_back(MakeSet("small", "640x480", 250 * Scale()));
    return s;
  }();
  return sets;
}

void ArchiveOurs(const TPhotoSet& set, const fs::path& archive) {
  fs::remove(archive);
  pictova::zip::TZaZipper zipper;
  zipper.SetBaseDirectory(set.tree.string() + "/");
  zipper.SetFileName(archive.string());
  zipper.SetCompressionMethodToUse(2);
  zipper.SetDeflationOption(1);
  for (const std::string& rel : set.relative) zipper.AddMatchingFiles(rel, 0);
  zipper.SaveArchive();
}

// Runs a tool in `folder` and waits; answers its CPU seconds (user, system).
std::pair<double, double> RunIn(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

struct TRound {
  double wall, user, system;
};

// Each round zips a set with ours, then with zip -6; ratios are taken per
// round, so a load that comes and goes touches both sides alike.
struct TTimes {
  std::vector<TRound> ours, zip;
  std::uintmax_t ours_bytes = 0, zip_bytes = 0;  // archive sizes of the last round
};

std::map<std::string, TTimes>& Times() {
  static std::map<std::string, TTimes> times;
  return times;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

TRound TimeOurs(const TPhotoSet& set, const fs::path& archive) {
  struct rusage before {};
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  ArchiveOurs(set, archive);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  return {wall, Seconds(after.ru_utime) - Seconds(before.ru_utime), Seconds(after.ru_stime) - Seconds(before.ru_stime)};
}

TRound TimeZip6(const TPhotoSet& set, const fs::path& archive) {
  fs::remove(archive);
  const auto start = Clock::now();
  const auto [user, system] = RunIn(set.tree, {"/usr/bin/zip", "-6", "-r", "-q", archive.string(), "."});
  const auto [sync_user, sync_system] =
      RunIn(set.tree, {"/usr/bin/sync", archive.string(), archive.parent_path().string()});
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return {wall, user + sync_user, system + sync_system};
}

void BM_Rounds(benchmark::State& state, std::size_t set_index) {
  const TPhotoSet& set = Sets()[set_index];
  const fs::path ours = pictova::bench::ScratchFolder() / ("ours-" + set.name + ".zip");
  const fs::path zip6 = pictova::bench::ScratchFolder() / ("zip6-" + set.name + ".zip");
  TTimes& times = Times()[set.name];
  for (auto _ : state) {
    times.ours.push_back(TimeOurs(set, ours));
    times.zip.push_back(TimeZip6(set, zip6));
    state.SetIterationTime(times.ours.back().wall);
  }
  times.ours_bytes = fs::file_size(ours);
  times.zip_bytes = fs::file_size(zip6);
  std::vector<double> wall, cpu;
  for (std::size_t i = 0; i < times.ours.size(); ++i) {
    wall.push_back(times.ours[i].wall / times.zip[i].wall);
    cpu.push_back((times.ours[i].user + times.ours[i].system) / (times.zip[i].user + times.zip[i].system));
  }
  state.counters["MB"] = static_cast<double>(set.bytes) / 1e6;
  state.counters["time_ratio"] = Median(wall);
  state.counters["cpu_ratio"] = Median(cpu);
  state.counters["size_ratio"] = static_cast<double>(times.ours_bytes) / static_cast<double>(times.zip_bytes);
}

// ---- System calls, through strace.

struct TCalls {
  long reads = 0, writes = 0, links = 0;
  double read_bytes = 0, write_bytes = 0;
  double system_seconds = 0;
};

// Reads a `strace -f -o` log: reads and writes with their byte counts, and
// the calls that look at a link (readlink, lstat and the like).
void CountTrace(const fs::path& log, TCalls& calls) {
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t call = line.find_first_not_of("0123456789 ");
    if (call == std::string::npos) continue;
    const std::string name = line.substr(call, line.find('(', call) - call);
    const std::size_t eq = line.rfind("= ");
    const long result = eq == std::string::npos ? -1 : std::atol(line.c_str() + eq + 2);
    if (name == "read" || name == "pread64" || name == "readv" || name == "preadv") {
      ++calls.reads;
      calls.read_bytes += static_cast<double>(std::max(0L, result));
    } else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev") {
      ++calls.writes;
      calls.write_bytes += static_cast<double>(std::max(0L, result));
    } else if (name == "readlink" || name == "readlinkat" || name == "lstat" ||
               (name == "newfstatat" && line.find("AT_SYMLINK_NOFOLLOW") != std::string::npos)) {
      ++calls.links;
    }
  }
}

// The "total" row of a `strace -c` summary: its system seconds.
double SummarySeconds(const fs::path& summary) {
  std::ifstream in(summary);
  std::string line;
  double seconds = 0;
  while (std::getline(in, line)) {
    if (line.find("total") == std::string::npos) continue;
    // "% time  seconds  usecs/call  calls  errors  total"
    std::istringstream fields(line);
    double percent = 0;
    fields >> percent >> seconds;
  }
  return seconds;
}

TCalls Trace(const std::vector<std::string>& command, const fs::path& folder, const std::string& tag) {
  const fs::path log = pictova::bench::ScratchFolder() / (tag + ".trace");
  const fs::path summary = pictova::bench::ScratchFolder() / (tag + ".summary");
  const std::vector<std::string> traced = {"/usr/bin/strace",  "-f", "-qq", "-o", log.string(), "-e",
                                           "trace=%file,%desc"};
  std::vector<std::string> args = traced;
  args.insert(args.end(), command.begin(), command.end());
  RunIn(folder, args);
  std::vector<std::string> counted = {"/usr/bin/strace", "-f", "-qq", "-c", "-o", summary.string()};
  counted.insert(counted.end(), command.begin(), command.end());
  RunIn(folder, counted);
  TCalls calls;
  CountTrace(log, calls);
  calls.system_seconds = SummarySeconds(summary);
  return calls;
}

void PrintNote() {
  std::printf("\nZipping photos: ours / zip -6, medians over interleaved rounds (lower is better)\n");
  std::printf("  %-6s %7s %8s %8s %8s %8s %8s %8s %9s %12s %12s %6s\n", "set", "MB", "ours s", "zip s", "time", "cpu",
              "user", "system", "sys s", "ours bytes", "zip bytes", "size");
  for (const TPhotoSet& set : Sets()) {
    const TTimes& t = Times()[set.name];
    if (t.ours.empty() || t.zip.empty()) continue;
    std::vector<double> ow, zw, wall, cpu, user, system, os, zs;
    for (std::size_t i = 0; i < t.ours.size(); ++i) {
      const TRound& o = t.ours[i];
      const TRound& z = t.zip[i];
      ow.push_back(o.wall);
      zw.push_back(z.wall);
      wall.push_back(o.wall / z.wall);
      cpu.push_back((o.user + o.system) / (z.user + z.system));
      user.push_back(o.user / z.user);
      if (z.system > 0) system.push_back(o.system / z.system);
      os.push_back(o.system);
      zs.push_back(z.system);
    }
    std::printf("  %-6s %7.1f %8.3f %8.3f %8.2f %8.2f %8.2f %8.2f %4.2f/%4.2f %12ju %12ju %6.4f\n", set.name.c_str(),
                static_cast<double>(set.bytes) / 1e6, Median(ow), Median(zw), Median(wall), Median(cpu), Median(user),
                Median(system), Median(os), Median(zs), t.ours_bytes, t.zip_bytes,
                static_cast<double>(t.ours_bytes) / static_cast<double>(t.zip_bytes));
  }
}

void PrintCalls(const std::string& self) {
  if (::access("/usr/bin/strace", X_OK) != 0) {
    std::printf("\n(no /usr/bin/strace: no system call counts)\n");
    return;
  }
  std::printf(
      "\nSystem calls of one archive (strace -f; system time from strace -c); read x: bytes read per byte\n"
      "of the photos, written x: bytes written per byte of the archive\n");
  std::printf("  %-12s %8s %10s %8s %8s %10s %9s %8s %9s\n", "set / tool", "reads", "KB/read", "read x", "writes",
              "KB/write", "written x", "links", "system s");
  for (std::size_t i = 0; i < Sets().size(); ++i) {
    const TPhotoSet& set = Sets()[i];
    const fs::path ours_zip = pictova::bench::ScratchFolder() / ("traced-ours-" + set.name + ".zip");
    const fs::path zip6_zip = pictova::bench::ScratchFolder() / ("traced-zip6-" + set.name + ".zip");
    fs::remove(ours_zip);
    fs::remove(zip6_zip);
    const TCalls ours = Trace({self, "--archive-once", ours_zip.string()}, set.tree, "ours-" + set.name);
    const TCalls zip6 = Trace({"/usr/bin/zip", "-6", "-r", "-q", zip6_zip.string(), "."}, set.tree, "zip6-" + set.name);
    auto row = [&](const std::string& tag, const TCalls& c, const fs::path& archive) {
      std::printf("  %-12s %8ld %10.1f %8.2f %8ld %10.1f %9.2f %8ld %9.3f\n", tag.c_str(), c.reads,
                  c.reads > 0 ? c.read_bytes / 1024.0 / static_cast<double>(c.reads) : 0.0,
                  c.read_bytes / static_cast<double>(set.bytes), c.writes,
                  c.writes > 0 ? c.write_bytes / 1024.0 / static_cast<double>(c.writes) : 0.0,
                  c.write_bytes / static_cast<double>(fs::file_size(archive)), c.links, c.system_seconds);
    };
    row(set.name + " ours", ours, ours_zip);
    row(set.name + " zip", zip6, zip6_zip);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The traced child: one archive of the tree in the current folder.
  if (argc == 3 && std::strcmp(argv[1], "--archive-once") == 0) {
    TPhotoSet set;
    set.tree = fs::current_path();
    const std::string prefix = set.tree.string() + "/";
    for (const auto& entry : fs::recursive_directory_iterator(set.tree)) {
      if (entry.is_regular_file()) set.relative.push_back(entry.path().string().substr(prefix.size()));
    }
    std::sort(set.relative.begin(), set.relative.end());
    ArchiveOurs(set, argv[2]);
    return 0;
  }
  for (std::size_t i = 0; i < Sets().size(); ++i) {
    benchmark::RegisterBenchmark(("Rounds/" + Sets()[i].name).c_str(), BM_Rounds, i)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(Rounds());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintNote();
  PrintCalls(fs::read_symlink("/proc/self/exe").string());
  benchmark::Shutdown();
  pictova::bench::RemoveScratchFolder();
  return 0;
}
