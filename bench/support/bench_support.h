#pragma once
// What the benchmarks share: a scratch folder for one run, a reporter that
// keeps each benchmark's time, the closing table of speed ratios, and
// running an anchor tool as a process.
//
// For a benchmark program's main and its benchmarks, on one thread. Failures
// to make the scratch folder or to run a tool abort the program: a benchmark
// must never time a failure.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pictova::bench {

// A fresh folder under the temporary folder, made on first use.
const std::filesystem::path& ScratchFolder();
// Makes a folder another process made the scratch folder (for a benchmark's
// child process working on its parent's files).
void UseScratchFolder(const std::filesystem::path& folder);
// Removes the scratch folder and everything in it, when one was made.
void RemoveScratchFolder();

// Prints the console table and keeps each run's real time per iteration by
// benchmark name; runs that did not run (skipped with an error) are left out.
class TTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  std::map<std::string, double> Seconds;
};

// The whole main of a benchmark program: runs the benchmarks the command
// line selects, prints the speed ratio (the anchor's time over ours, and
// ours over the anchor's) for each pair that ran, removes the scratch folder and answers
// main's exit code.
int RunWithSpeedRatios(int argc, char** argv, std::initializer_list<std::pair<const char*, const char*>> pairs);

// Marks the benchmark failed and stops the program: a benchmark must never
// time a failure.
[[noreturn]] inline void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
  std::abort();
}

// Runs a tool (args[0] its full path) and waits for it.
void RunTool(const std::vector<std::string>& args);
// Runs the sqlite3 shell (/usr/bin/sqlite3) on a database file with the
// commands as its standard input, its output discarded.
void RunSqliteShell(const std::string& database, const std::string& commands);

}  // namespace pictova::bench
