/*
 * Helpers for the benchmark programs. A single function-local path is shared by ScratchFolder,
 * UseScratchFolder and RemoveScratchFolder; it stays empty until mkdtemp creates a folder, and it
 * is cleared again on removal. RunTool spawns a child by full path and aborts on any spawn failure
 * or unsuccessful exit, and RunSqliteShell builds on both by writing its commands into the scratch
 * folder. TTimesReporter records each run's time per benchmark name, and RunWithSpeedRatios reads
 * those times to print ratios.
 */
#include "bench/support/bench_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The child gets this process's current environment, so variables set earlier with setenv, such as
// MAGICK_THREAD_LIMIT, reach the tool.
extern char** environ;

namespace pictova::bench {

namespace {

// An empty path means no scratch folder currently exists.
std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
  std::filesystem::path& folder = Folder();
  if (folder.empty()) {
    // mkdtemp replaces XXXXXX in place, so afterwards pattern holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "pictova-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  return folder;
}

// No folder is created here; later ScratchFolder calls return this path, and RemoveScratchFolder
// deletes it.
void UseScratchFolder(const std::filesystem::path& folder) { Folder() = folder; }

void RemoveScratchFolder() {
  std::filesystem::path& folder = Folder();
  if (folder.empty()) return;
  std::filesystem::remove_all(folder);
  // Clearing the path lets the next ScratchFolder call make a new folder.
  folder.clear();
}

void TTimesReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Runs with zero iterations, such as those skipped with an error, are left out of the record.
    if (run.iterations > 0) Seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
}

int RunWithSpeedRatios(int argc, char** argv, std::initializer_list<std::pair<const char*, const char*>> pairs) {
  benchmark::Initialize(&argc, argv);
  TTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int width = 24;
  // The column is at least 24 wide and grows to the longest name plus 2.
  for (const auto& [ours, anchor] : pairs) width = std::max(width, static_cast<int>(std::strlen(ours)) + 2);
  std::printf("\nspeed ratio (anchor time / ours; above 1 means faster)\n");
  for (const auto& [ours, anchor] : pairs) {
    const auto a = reporter.Seconds.find(ours), b = reporter.Seconds.find(anchor);
    // A time of zero for ours would make the division undefined, so those pairs are skipped.
    if (a == reporter.Seconds.end() || b == reporter.Seconds.end() || a->second <= 0) continue;
    // The anchor is named: one run may be set against several.
    std::printf("  %-*s %.2f  (ours / anchor %.2fx, against %s)\n", width, ours, b->second / a->second,
                a->second / b->second, anchor);
  }
  RemoveScratchFolder();
  benchmark::Shutdown();
  return 0;
}

// argv points into the strings held by args, which outlive the spawn. The trailing nullptr ends
// the list.
void RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a full path.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The program aborts if the child was killed by a signal or exited with a nonzero status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void RunSqliteShell(const std::string& database, const std::string& commands) {
  const std::filesystem::path script = ScratchFolder() / "sqlite-commands.sql";
  FILE* out = std::fopen(script.string().c_str(), "w");
  if (out == nullptr) std::abort();
  std::fputs(commands.c_str(), out);
  std::fclose(out);
  // The database and script paths are wrapped in single quotes for the shell, and the script
  // becomes sqlite3's standard input.
  RunTool({"/bin/sh", "-c", "exec /usr/bin/sqlite3 '" + database + "' < '" + script.string() + "' > /dev/null"});
}

}  // namespace pictova::bench
