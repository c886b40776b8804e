/*
 * Runs child programs through posix_spawn with an argument list, the program found first by
 * FindProgram. RunProgram wires the child's standard output and error to two pipes, closes its own
 * write ends, and reads both through Collect until they end or the deadline passes, killing the
 * child on timeout and always reaping it with waitpid. TStartedProgram sends all three standard
 * streams to /dev/null and is polled by Wait; its destructor hands a child still running to a
 * detached reaper thread.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/os_error.h"

extern char** environ;

namespace pictova::platform {

namespace {

// stat follows links, so a link to an executable counts; a directory with its execute bit set does
// not.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class TPipe {
 public:
  TPipe() {
    // Close-on-exec keeps these ends out of the child; the copies dup2 makes onto descriptors 1
    // and 2 do not carry the flag, so the child keeps only those.
    if (::pipe2(fds_, O_CLOEXEC) != 0) ThrowLastError("pipe");
  }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  // Setting -1 makes a second close do nothing, so the destructor may follow CloseWrite.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Reads both pipes until both end or the deadline passes; false on timeout.
// Each keeps its first kKeptOutputBytes; the rest is counted and dropped.
bool Collect(TPipe& out, TPipe& err, TProcessResult& result, std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{out.Read(), POLLIN, 0}, {err.Read(), POLLIN, 0}};
  std::string* sinks[2] = {&result.Output, &result.ErrorOutput};
  std::uint64_t* counts[2] = {&result.OutputBytes, &result.ErrorOutputBytes};
  // A stream ends on end of file or on a read error other than EINTR; its fd becomes -1 so poll
  // skips it.
  int open = 2;
  char buffer[16384];
  while (open > 0) {
    // Truncated to whole milliseconds, so less than 1 ms left already counts as a timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        const auto got = static_cast<std::size_t>(n);
        *counts[i] += got;
        // With 8000 bytes kept and 16384 read, room is 192: the count grows by 16384 and the kept
        // text stops at 8192.
        const std::size_t room = kKeptOutputBytes - std::min(kKeptOutputBytes, sinks[i]->size());
        sinks[i]->append(buffer, std::min(got, room));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` lets a trailing ":" give a last empty entry: "/bin:" tries /bin then "."; an empty PATH
  // tries "." alone.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry stands for the current folder.
    const std::string candidate = (end > start ? folders.substr(start, end - start) : std::string(".")) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

namespace {

// The pointers borrow argv's strings and hold only while argv lives unchanged; posix_spawn takes a
// null-ended array of char*.
std::vector<char*> ArgumentList(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

std::string ProgramOf(const std::vector<std::string>& argv) {
  if (argv.empty()) throw EInOutError(EINVAL, "no program given", "");
  const std::string program = FindProgram(argv[0]);
  // Not found along PATH, or not an executable file, is reported as ENOENT with the name as path.
  if (program.empty()) throw EInOutError(ENOENT, argv[0]);
  return program;
}

// A status that is neither leaves the defaults, ExitCode -1 and Signal 0; a child killed on
// timeout gets SIGKILL's number with ExitCode -1.
void FillEnd(int status, TProcessResult& result) {
  if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
}

}  // namespace

TProcessResult RunProgram(const std::vector<std::string>& argv, int timeout_ms, const std::string& input_file) {
  const std::string program = ProgramOf(argv);
  // Opened here, so that a missing input is our error, not the child's.
  int input = -1;
  if (!input_file.empty()) {
    input = ::open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) ThrowLastError(input_file);
  }
  // Closes the input on every way out, a throw from the pipes or the spawn included.
  struct TInput {
    int fd;
    ~TInput() {
      if (fd >= 0) ::close(fd);
    }
  } input_guard{input};

  TPipe out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.Write(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.Write(), 2);

  std::vector<char*> args = ArgumentList(argv);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw EInOutError(spawned, program);
  // Without closing our write ends the pipes would never reach end of file, and Collect would run
  // until the deadline.
  out.CloseWrite();
  err.CloseWrite();

  TProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!Collect(out, err, result, deadline)) {
    result.TimedOut = true;
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  // Retried on EINTR so the child is always reaped and leaves no zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowLastError(program);
  }
  FillEnd(status, result);
  return result;
}

TStartedProgram::TStartedProgram(const std::vector<std::string>& argv) {
  const std::string program = ProgramOf(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = ArgumentList(argv);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw EInOutError(spawned, program);
  pid_ = pid;
}

TStartedProgram::~TStartedProgram() {
  // Nothing to reap when Wait already saw the end or no child was started.
  if (ended_ || pid_ <= 0) return;
  // No zombie is left behind when the child ends after we stopped waiting.
  std::thread([pid = pid_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// waitpid has no timeout, so WNOHANG is polled every 10 ms; a timeout of 0 checks once.
bool TStartedProgram::Wait(int timeout_ms, TProcessResult& result) {
  if (ended_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      result = TProcessResult{};
      FillEnd(status, result);
      return true;
    }
    // A failure other than EINTR counts as the end with a default result, ExitCode -1; a return of
    // 0 means the child still runs.
    if (done < 0 && errno != EINTR) {
      ended_ = true;
      result = TProcessResult{};
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests for the process; EPERM means it exists but may not be signalled by us.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace pictova::platform
