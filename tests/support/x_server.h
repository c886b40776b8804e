#pragma once
// A private X server (Xvfb) for a test or a benchmark that needs a real
// display. The server chooses its display number itself (-displayfd: it
// takes the first free one atomically and writes it out once it accepts
// connections), so it never races other servers of the machine for a
// guessed number, and it is ready when the constructor returns. The
// server ends with the object.
//
// Not thread-safe; the process must not reap children it did not start
// with waitpid(-1).

#include <sys/types.h>

#include <string>

namespace pictova::test {

class TXServer {
 public:
  // Starts Xvfb with one screen of `screen` (width x height x depth) and
  // waits at most `wait_ms` for it to be ready.
  explicit TXServer(const std::string& screen = "1280x1024x24", int wait_ms = 30000);
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  bool Started() const { return !display_.empty(); }
  // ":N", for DISPLAY; "" when the server did not start.
  const std::string& Display() const { return display_; }
  // Why it did not start.
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace pictova::test
