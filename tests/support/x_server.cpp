#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace pictova::test {

namespace {

// The descriptor the server writes its display number to.
constexpr int kDisplayFd = 3;

}  // namespace

TXServer::TXServer(const std::string& screen, int wait_ms) {
  // /usr/bin first: a stand-in earlier on PATH never replaces the server.
  const std::string xvfb = ToolPath("Xvfb");
  if (xvfb.empty()) {
    error_ = "Xvfb is not installed";
    return;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copy open across exec; its output and errors go away.
  posix_spawn_file_actions_adddup2(&actions, out[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // -noreset: by default the server starts over whenever its last client
  // leaves (a probe of the window tree, say), and a client that connects
  // while it does may be turned away.
  std::vector<std::string> args = {xvfb,        "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen,
                                   "-nolisten", "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(out[0]);
    error_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
    return;
  }
  // The number comes as one line once the server accepts connections; an
  // end of file first means it gave up.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error_ = "Xvfb did not say its display within " + std::to_string(wait_ms) + " ms";
      break;
    }
    pollfd ready{out[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      error_ = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (polled == 0) continue;
    char c = 0;
    const ssize_t got = ::read(out[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = "Xvfb ended before it was ready";
      break;
    }
    if (c == '\n') {
      if (number.empty())
        error_ = "Xvfb wrote no display number";
      else
        display_ = ":" + number;
      break;
    }
    if (c < '0' || c > '9' || number.size() > 9) {
      error_ = "Xvfb wrote no display number";
      break;
    }
    number += c;
  }
  ::close(out[0]);
}

TXServer::~TXServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace pictova::test
