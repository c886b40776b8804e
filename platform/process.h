#pragma once
// Running another program: always by an argument list (posix_spawn), never
// through a shell, so no text handed over can change what runs. The child
// inherits the environment; its standard input is /dev/null and its output
// and error are collected.
//
// Nothing here throws for the child's own failure: the result says how it
// ended. A program that cannot be started at all (not found, not
// executable) is reported as EInOutError.

#include <string>
#include <vector>

namespace pictova::platform {

struct TProcessResult {
  int ExitCode = -1;  // -1 when the child was ended by a signal
  int Signal = 0;
  bool TimedOut = false;  // the child was killed after the time limit
  std::string Output;
  std::string ErrorOutput;
  bool Succeeded() const { return ExitCode == 0 && !TimedOut; }
};

// The full path of `name` as execvp would find it along PATH; `name` itself
// when it holds a "/" and is executable; "" when there is none.
std::string FindProgram(const std::string& name);

// Runs argv[0] (looked up along PATH) with the given arguments and waits
// for it, at most `timeout_ms` milliseconds (then it is killed). EInOutError
// when it cannot be started.
TProcessResult RunProgram(const std::vector<std::string>& argv, int timeout_ms = 30000);

}  // namespace pictova::platform
