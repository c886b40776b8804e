/*
 * Runs outside checker tools and helper copies of this test executable, reads and writes files,
 * sets and formats local times, reads kernel state from /proc, and makes scratch folders. Run
 * resolves a tool with ToolPath, spawns it with pipes on its three standard descriptors and a
 * C.UTF-8 environment, polls its stdin and both outputs together until all are closed, then reaps
 * it. SpawnSelf starts this executable on one named test, and WaitFor reaps that child afterwards.
 * ProcLocksOn rereads /proc/locks until two reads agree, and PeakMemoryGrowth resets the kernel's
 * high-water mark before measuring.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

// The process environment, copied entry by entry by CheckerEnvironment and SpawnSelf.
extern char** environ;

namespace pictova::test {

std::string ToolPath(const std::string& name) {
  // A name holding a slash is returned as it is, without checking that it exists or can run.
  if (name.find('/') != std::string::npos) return name;
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  const char* path = ::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // An empty PATH entry would join to the bare name, relative to the current folder, so it is
    // skipped.
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

namespace {

// This process's environment with the locale set to C.UTF-8: checkers read
// and print UTF-8 names, and their messages stay the English ones the
// tests look for, whatever locale the machine runs in (a fresh system's
// root has none: names beyond ASCII fail to convert).
std::vector<std::string> CheckerEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // All LC_ variables, LANG and LANGUAGE are dropped, so only the LC_ALL appended below decides
    // the locale.
    if (variable.starts_with("LC_") || variable.starts_with("LANG=") || variable.starts_with("LANGUAGE=")) continue;
    variables.emplace_back(variable);
  }
  variables.emplace_back("LC_ALL=C.UTF-8");
  return variables;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv_in, const std::string& input) {
  RunResult r;
  // Empty argv throws, whereas a missing tool returns normally with err set and exit_code still
  // -1.
  if (argv_in.empty()) throw std::invalid_argument("Run: empty argv");
  std::vector<std::string> args = argv_in;
  std::string exe = ToolPath(args[0]);
  if (exe.empty()) {
    r.err = "not installed: " + args[0];
    return r;
  }
  // O_CLOEXEC keeps these ends out of the child; the dup2 copies onto 0, 1 and 2 do not carry the
  // flag, so only those reach it.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("Run: pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> variables = CheckerEnvironment();
  std::vector<char*> cenv;
  for (auto& v : variables) cenv.push_back(v.data());
  cenv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's copies of the child's ends were closed just above; were out_pipe[1] or
  // err_pipe[1] still open here, the reads below would never see end of file.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    r.err = std::string("spawn failed: ") + std::strerror(rc);
    return r;
  }
  // Feed stdin and drain both outputs together so no pipe fills up.
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, stdin closes at once and the child reads end of file; otherwise the write end
  // is made non-blocking, so a full pipe gives EAGAIN instead of stalling the loop while the
  // outputs wait to be read.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char buf[65536];
  // With SIGPIPE ignored, a child that exits without reading all its input makes write fail with
  // EPIPE instead of ending this process; the old handler is restored after the loop.
  void (*old_pipe)(int) = ::signal(SIGPIPE, SIG_IGN);
  // Each descriptor is set to -1 once closed, and the loop ends when all three are.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        ssize_t w = ::write(fd, input.data() + written, input.size() - written);
        if (w > 0) written += size_t(w);
        // A hard write error such as EPIPE counts the input as fully written, so stdin closes and
        // the loop goes on draining the outputs.
        if (w < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
        if (written >= input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      } else {
        // A read of 0 bytes (end of file) or a hard error closes that output; EINTR and EAGAIN
        // leave it to be polled again.
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
          (fd == out_fd ? r.out : r.err).append(buf, size_t(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          ::close(fd);
          (fd == out_fd ? out_fd : err_fd) = -1;
        }
      }
    }
  }
  ::signal(SIGPIPE, old_pipe);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // exit_code stays -1 after a signal death, and signal stays 0 after a normal exit.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

pid_t SpawnSelf(const std::string& testName, const std::map<std::string, std::string>& environment, int outputFd) {
  // /proc/self/exe is this same executable; a disabled test runs only with
  // --gtest_also_run_disabled_tests, even when the filter names it.
  std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + testName,
                                        "--gtest_also_run_disabled_tests"};
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // A sharded parent's shard would filter the child's one test away.
    const std::string_view variable(*entry);
    if (variable.starts_with("GTEST_SHARD_INDEX=") || variable.starts_with("GTEST_TOTAL_SHARDS=")) continue;
    variables.emplace_back(variable);
  }
  // A name that is already inherited is not replaced: the given entry is added after the inherited
  // one.
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child sees outputFd as its descriptor 3; the dup2 copy is not close-on-exec even if
  // outputFd is.
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 3);
  // The child's own test output goes nowhere: only what it reports counts.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // EXPECT rather than ASSERT, so the caller carries on and must handle the -1.
  EXPECT_EQ(result, 0) << "cannot start a helper process";
  return result == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // -1000 lies outside the exit codes 0 to 255 and the negated signals (SIGKILL gives -9), so
    // callers can tell a failed wait apart.
    if (errno != EINTR) return -1000;
  }
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

RunResult Python(const std::string& script, const std::vector<std::string>& args,
                 const std::string& input) {
  // With -c, Python sets sys.argv[0] to "-c", so args become sys.argv[1:].
  std::vector<std::string> argv{"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, input);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::string s = ReadFile(path);
  return {s.begin(), s.end()};
}

bool JournalHeaderWiped(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  // read yields false when the file is missing or shorter than 8 bytes, so the result is then
  // false.
  return in.read(signature, sizeof signature) &&
         std::all_of(std::begin(signature), std::end(signature), [](char c) { return c == 0; });
}

// The extension is checked first, so only .jnl files are opened.
bool IsWipedJournal(const fs::path& path) { return path.extension() == ".jnl" && JournalHeaderWiped(path); }

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(data.data(), std::streamsize(data.size()));
  if (!out) throw std::runtime_error("short write " + path.string());
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& data) {
  WriteFile(path, std::string(data.begin(), data.end()));
}

std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0; mktime rolls fields that are out of range
  // into the next unit, so day 32 lands in the following month.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide from the zone's rules whether daylight saving applies.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetModifiedTime(const fs::path& path, std::int64_t seconds) {
  // Both the access and the modification time are set; with flag 0 a symlink is followed to its
  // target.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path.string());
}

std::string LocalTimeText(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  // 32 bytes hold the 19 characters plus the terminator for any four-digit year.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::vector<std::string> ProcLocksOn(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + file.string());
  // As the kernel prints it: major and minor in hex, then the inode.
  char id_text[64];
  // The device numbers are printed in two-digit hex and the inode in decimal: device 8,1 with
  // inode 42 gives "08:01:42".
  std::snprintf(id_text, sizeof id_text, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  const std::string file_id = id_text;
  const auto read_once = [&] {
    std::vector<std::string> entries;
    std::istringstream lines(ReadFile("/proc/locks"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::vector<std::string> tokens;
      for (std::string token; fields >> token;) tokens.push_back(token);
      // "N:" then, for a waiting lock, "->"; the file is the third from last.
      if (tokens.size() < 8 || tokens[1] == "->") continue;
      // For "1: POSIX ADVISORY WRITE 123 08:01:42 0 EOF" there are 8 tokens, and tokens[5] is the
      // file id compared here.
      if (tokens[tokens.size() - 3] != file_id) continue;
      std::string entry;
      // Token 0, the "N:" position, is dropped and the rest are joined with single spaces.
      for (size_t i = 1; i < tokens.size(); ++i) entry += (i > 1 ? " " : "") + tokens[i];
      entries.push_back(entry);
    }
    // Sorting keeps a mere change of order between two reads from counting as a difference.
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  std::vector<std::string> last = read_once();
  // At most 51 reads in all before giving up.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<std::string> now = read_once();
    if (now == last) return now;
    last = std::move(now);
  }
  throw std::runtime_error("/proc/locks did not settle for " + file.string());
}

fs::path TestOutputDir() {
  const char* env = ::getenv("PICTOVA_TEST_OUTPUT");
  // An empty PICTOVA_TEST_OUTPUT counts as unset.
  fs::path p = env && *env ? fs::path(env) : fs::temp_directory_path() / "pictova-test-output";
  fs::create_directories(p);
  return p;
}

ScratchDir::ScratchDir() {
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
  std::string tmpl = (fs::temp_directory_path() / "pictova-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Owner rights are added to each real folder before the iterator descends into it, so its
    // contents can be listed and removed; symlinked folders are left alone, and every error goes
    // into ec, so the destructor never throws.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes; -1 if absent.
long long StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind(key, 0) == 0 is a prefix test; stoll skips the spaces and stops at " kB", so "VmRSS:
    // 2048 kB" gives 2048 * 1024 = 2097152.
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  }
  return -1;
}

}  // namespace

long long PeakMemoryGrowth(const std::function<void()>& work) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under a sanitizer the work still runs, once, and -1 is returned.
  work();
  return -1;
#else
  // Memory freed earlier but still resident would be taken again unseen.
  malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets the high-water mark to what is resident now
    // If clear_refs cannot be written, the work still runs and -1 is returned.
    if (!clear.flush()) {
      work();
      return -1;
    }
  }
  const long long before = StatusBytes("VmRSS:");
  work();
  const long long peak = StatusBytes("VmHWM:");
  // A resident size of 100 MB before and a mark of 150 MB after give 50 MB; either value missing
  // gives -1.
  return before < 0 || peak < 0 ? -1 : peak - before;
#endif
}

}  // namespace pictova::test
