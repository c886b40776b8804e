#pragma once
// Running another program: always by an argument list (posix_spawn), never
// through a shell, so no text handed over can change what runs. The child
// inherits the environment; its standard input is /dev/null and its output
// and error are read as they come, both at once: the first
// kKeptOutputBytes of each are kept, the rest read and dropped, so a
// talkative child never waits on a full pipe nor fills our memory.
//
// Nothing here throws for the child's own failure: the result says how it
// ended. A program that cannot be started at all (not found, not
// executable) is reported as EInOutError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictova::platform {

inline constexpr std::size_t kKeptOutputBytes = 8192;

struct TProcessResult {
  int ExitCode = -1;  // -1 when the child was ended by a signal
  int Signal = 0;
  bool TimedOut = false;  // the child was killed after the time limit
  std::string Output;     // its first kKeptOutputBytes
  std::string ErrorOutput;  // the same
  // How much the child wrote to each, kept or not.
  std::uint64_t OutputBytes = 0;
  std::uint64_t ErrorOutputBytes = 0;
  bool Succeeded() const { return ExitCode == 0 && !TimedOut; }
};

// The full path of `name` as execvp would find it along PATH; `name` itself
// when it holds a "/" and is executable; "" when there is none.
std::string FindProgram(const std::string& name);

// Runs argv[0] (looked up along PATH) with the given arguments and waits
// for it, at most `timeout_ms` milliseconds (then it is killed). EInOutError
// when it cannot be started. With `input_file`, the child reads its
// standard input from that file instead of /dev/null.
TProcessResult RunProgram(const std::vector<std::string>& argv, int timeout_ms = 30000,
                          const std::string& input_file = {});

// A program started without waiting for it (a desktop tool that may hand
// over to a long-lived application). Its standard input, output and error
// are /dev/null. Destroying the object without a wait that saw the end
// leaves the child running; a background reaper collects it when it ends.
class TStartedProgram {
 public:
  // EInOutError when it cannot be started.
  explicit TStartedProgram(const std::vector<std::string>& argv);
  ~TStartedProgram();
  TStartedProgram(const TStartedProgram&) = delete;
  TStartedProgram& operator=(const TStartedProgram&) = delete;

  // Waits up to `timeout_ms` for the end: true with the result filled when
  // the child ended, false when it still runs.
  bool Wait(int timeout_ms, TProcessResult& result);
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool ended_ = false;
};

// True while a process of that id exists (ours or another's).
bool ProcessAlive(int pid);

}  // namespace pictova::platform
