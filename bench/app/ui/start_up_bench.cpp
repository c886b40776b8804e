// Cold start to the first mapped window: the program (bin/pictova, its
// settings naming a data folder with a small catalogue) against a minimal
// Qt program that shows one empty window (this program with
// --minimal-window). Each run starts the process and waits on the X server
// for the map of its first top-level window; the process is then ended.
//
// The runs are interleaved (ours, the anchor, the anchor, ours, ...) so
// that a change of load on the machine weighs on both alike; the two
// benchmarks then report those runs. Besides the time to the map, each
// reports the CPU time of the started process (user + system, up to its
// end right after the map) as the counter cpu_ms, and the median time to
// the map as median_ms.
//
// Both are run twice over, interleaved: without a session bus (as in a
// bare X session or a build machine) and with one (as in a desktop
// session; a private dbus-daemon this program starts, when
// /usr/bin/dbus-daemon is there). The difference matters: Qt's
// accessibility bridge connects to the session bus at the first widget
// change it is told of, and without a bus that is a start of dbus-launch
// and its failure (about 10 ms here). The minimal window meets it only
// after its window is mapped; the program, whose widgets are made before,
// meets it before.
//
// Needs an X server: the one in DISPLAY, else an Xvfb this program starts
// (skipped without either). Printed at the end: ours / anchor, each way.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

// After Qt: Xlib's macros (Bool, Status) break Qt's headers.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string g_self, g_program;
pid_t g_xvfb = 0, g_bus = 0;

// Starts Xvfb on a free display when there is no X server.
bool EnsureDisplay() {
  if (std::getenv("DISPLAY") != nullptr) return true;
  if (!fs::exists("/usr/bin/Xvfb")) return false;
  for (int n = 91; n < 120; ++n) {
    if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      continue;
    const std::string display = ":" + std::to_string(n);
    std::vector<std::string> args = {"/usr/bin/Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&g_xvfb, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    ::setenv("DISPLAY", display.c_str(), 1);
    for (int i = 0; i < 100; ++i) {
      if (Display* d = XOpenDisplay(nullptr)) {
        XCloseDisplay(d);
        return true;
      }
      ::usleep(50000);
    }
    return false;
  }
  return false;
}

// The program's settings and a data folder under the scratch folder, and
// the environment that points it there.
std::vector<std::string> ProgramEnvironment() {
  const fs::path root = pictova::bench::ScratchFolder() / "start";
  const fs::path config = root / "config" / "Pictova!";
  fs::create_directories(config);
  fs::create_directories(root / "data");
  std::ofstream(config / "Pictova!.ini") << "[General]\nDataPath=" << (root / "data").string() << "\n";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "XDG_", 4) == 0 || std::strncmp(*e, "QT_QPA_PLATFORM=", 16) == 0 ||
        std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) == 0)
      continue;
    env.emplace_back(*e);
  }
  env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
  env.push_back("XDG_DATA_HOME=" + (root / "share").string());
  env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
  env.push_back("QT_QPA_PLATFORM=xcb");
  return env;
}

// Ends the X server and the session bus this program started.
void EndHelpers() {
  for (pid_t* helper : {&g_bus, &g_xvfb}) {
    if (*helper == 0) continue;
    ::kill(*helper, SIGTERM);
    ::waitpid(*helper, nullptr, 0);
    *helper = 0;
  }
}

// Starts a private session bus; answers its address, "" without one.
std::string StartSessionBus() {
  const char* daemon = "/usr/bin/dbus-daemon";
  if (!fs::exists(daemon)) return {};
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {daemon, "--session", "--nofork", "--nopidfile", "--print-address"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&g_bus, daemon, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string address;
  char c = 0;
  while (error == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(out[0]);
  if (error != 0) g_bus = 0;
  return address;
}

// Starts `args`, waits for its first top-level window to be mapped, ends
// it; answers the seconds from the start to the map.
// One connection for the whole run, watching the root window's children.
Display* Watcher() {
  static Display* display = [] {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
      std::fprintf(stderr, "start_up_bench: cannot open the display\n");
      std::abort();
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    return d;
  }();
  return display;
}

struct TRun {
  double seconds = 0;      // from the start to the map
  double cpu_seconds = 0;  // user + system time of the process
};

constexpr int kMapTimeoutMs = 30000;

TRun TimeToMappedWindow(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Display* display = Watcher();
  const Window root = DefaultRootWindow(display);
  // Events of the runs before are not this run's.
  XSync(display, True);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data())) {
    std::fprintf(stderr, "start_up_bench: cannot start %s: %s\n", argv[0], std::strerror(error));
    std::abort();
  }
  double seconds = -1;
  while (seconds < 0) {
    // A start that never maps its window ends the run rather than hanging it.
    if (XPending(display) == 0) {
      pollfd ready{ConnectionNumber(display), POLLIN, 0};
      if (::poll(&ready, 1, kMapTimeoutMs) == 0) {
        std::fprintf(stderr, "start_up_bench: %s mapped no window within %d s\n", argv[0], kMapTimeoutMs / 1000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EndHelpers();
        std::exit(1);
      }
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && !event.xmap.override_redirect && event.xmap.event == root) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

constexpr int kRuns = 15;
// Without a session bus, then with one.
std::vector<TRun> g_ours[2], g_anchor[2];

// kRuns of each, interleaved, the order swapped every round; with a bus
// only when `bus_address` names one.
void RunInterleaved(const std::string& bus_address) {
  std::vector<std::string> env[2];
  env[0] = env[1] = ProgramEnvironment();
  env[1].push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  const int ways = bus_address.empty() ? 1 : 2;
  for (int round = 0; round < kRuns; ++round) {
    const bool ours_first = round % 2 == 0;
    for (int way = 0; way < ways; ++way) {
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == ours_first)
          g_ours[way].push_back(TimeToMappedWindow({g_program}, env[way]));
        else
          g_anchor[way].push_back(TimeToMappedWindow({g_self, "--minimal-window"}, env[way]));
      }
    }
  }
}

void Report(benchmark::State& state, const std::vector<TRun>& runs) {
  if (runs.empty()) {
    state.SkipWithError("no session bus (/usr/bin/dbus-daemon)");
    for (auto _ : state) {
    }
    return;
  }
  std::size_t next = 0;
  double cpu = 0;
  for (auto _ : state) {
    const TRun& run = runs[next++ % runs.size()];
    state.SetIterationTime(run.seconds);
    cpu += run.cpu_seconds;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(next));
  // The time is the mean; on a loaded machine a few slow starts weigh on it,
  // the median much less.
  std::vector<double> seconds;
  for (const TRun& run : runs) seconds.push_back(run.seconds);
  std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2), seconds.end());
  state.counters["median_ms"] = benchmark::Counter(seconds[seconds.size() / 2] * 1e3);
}

void BM_PictovaStartUp(benchmark::State& state) { Report(state, g_ours[0]); }
void BM_MinimalQtWindow(benchmark::State& state) { Report(state, g_anchor[0]); }
void BM_PictovaStartUpSessionBus(benchmark::State& state) { Report(state, g_ours[1]); }
void BM_MinimalQtWindowSessionBus(benchmark::State& state) { Report(state, g_anchor[1]); }

BENCHMARK(BM_PictovaStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_MinimalQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_PictovaStartUpSessionBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_MinimalQtWindowSessionBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--minimal-window") == 0) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(800, 600);
    window.show();
    return application.exec();
  }
  g_self = fs::canonical("/proc/self/exe").string();
  g_program = (fs::path(g_self).parent_path() / "pictova").string();
  if (!fs::exists(g_program) || !EnsureDisplay()) {
    std::fprintf(stderr, "start_up_bench: needs bin/pictova and an X server or /usr/bin/Xvfb\n");
    return 0;
  }
  RunInterleaved(StartSessionBus());
  EndHelpers();
  const int code = pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_PictovaStartUp/iterations:15/manual_time", "BM_MinimalQtWindow/iterations:15/manual_time"},
       {"BM_PictovaStartUpSessionBus/iterations:15/manual_time",
        "BM_MinimalQtWindowSessionBus/iterations:15/manual_time"}});
  return code;
}
