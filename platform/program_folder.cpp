/*
 * Reads the /proc/self/exe link into a buffer doubled until the target fits, and keeps it up to
 * its last slash.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace pictova::platform {

std::string ExecutableFolder() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw std::system_error(errno, std::generic_category(), "readlink /proc/self/exe");
    // readlink cuts silently at the buffer size, so only a shorter result is known to be complete.
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  auto slash = buf.rfind('/');
  return buf.substr(0, slash + 1);
}

}  // namespace pictova::platform
