#pragma once
// Helpers every test suite shares: scratch folders, files, and running the
// independent command-line checkers (unzip, identify, isoinfo, python3 ...).
//
// Tools are looked up in /usr/bin first, so a stand-in earlier on PATH never
// replaces the real checker. A missing tool fails the test: the setup script
// installs every checker the tests use.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pictova::test {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;  // -1 when the process was killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
  bool ok() const { return exit_code == 0; }
};

// Absolute path of a tool, or "" when it is not installed.
std::string ToolPath(const std::string& name);

// Runs argv[0] (looked up with ToolPath unless it contains '/') with the
// given standard input, under the locale C.UTF-8 whatever this process's
// is; collects stdout and stderr.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = {});

// Runs python3 with an inline script and arguments (sys.argv[1:]).
RunResult Python(const std::string& script, const std::vector<std::string>& args = {},
                 const std::string& input = {});

// Runs this test program again as a helper process: the named test (a
// disabled one, written as the child's side) with this process's
// environment plus the variables given. `outputFd`, when not -1, becomes the
// child's descriptor 3; its standard output goes to /dev/null. Returns the
// pid, or -1 (and a test failure) when it cannot start.
pid_t SpawnSelf(const std::string& testName, const std::map<std::string, std::string>& environment = {},
                int outputFd = -1);
// Waits for the process: its exit code, or minus the signal that ended it.
int WaitFor(pid_t pid);

std::string ReadFile(const fs::path& path);
std::vector<std::uint8_t> ReadBytes(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& data);
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& data);
// Seconds since 1970 of a local date and time (the zone's own rule for
// that day), and a file's last-modified time set to such a moment.
std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);
void SetModifiedTime(const fs::path& path, std::int64_t seconds);
// "YYYY-MM-DD hh:mm:ss" of a moment in local time, as the checkers print it.
std::string LocalTimeText(std::int64_t seconds);
// A rollback journal whose commit went through: the file opens and its
// first 8 bytes (the signature) are zero.
bool JournalHeaderWiped(const fs::path& path);
// Such a journal by its name (".jnl"): a database keeps it beside its table
// while it stays open, for the table's next commit to write over.
bool IsWipedJournal(const fs::path& path);

// The /proc/locks entries on one file (matched by device and inode), each as its fields
// without the leading position column ("OFDLCK ADVISORY WRITE -1 08:01:42 5 5").
// The kernel hands /proc/locks out a page at a time, so locks that other
// processes take or drop meanwhile can show an entry twice or hide it; the
// file is read until two reads in a row agree on this file's entries.
std::vector<std::string> ProcLocksOn(const fs::path& file);

// How far the process's resident memory rose above what it held before
// `work` ran, at its highest, in bytes (the kernel's high-water mark, reset
// first); -1 where that mark cannot be reset or read, or under a
// sanitizer, whose own bookkeeping would be counted too.
long long PeakMemoryGrowth(const std::function<void()>& work);

// Folder for artefacts that people look at (screenshots, frame dumps);
// build/test-output/<suite executable>/ when run through CTest.
fs::path TestOutputDir();

// A fresh private folder under $TMPDIR, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Fixture giving each test its own scratch folder.
class ScratchTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  fs::path Path(const fs::path& rel) const { return dir_ / rel; }
};

}  // namespace pictova::test

// Fails the current test (and returns from it) when a checker tool is missing.
#define PICTOVA_REQUIRE_TOOL(name)                                                   \
  do {                                                                               \
    if (::pictova::test::ToolPath(name).empty()) {                                   \
      FAIL() << "checker tool '" << (name) << "' is not installed (run scripts/setup)"; \
    }                                                                                \
  } while (0)
