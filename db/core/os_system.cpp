/*
 * Thin wrappers over Linux calls: the kernel thread id from gettid, a coarse monotonic millisecond
 * count cut to 32 bits with a wrap-tolerant difference, the kernel release read as a decimal
 * number, and a braced random GUID. The functions share no state, so they can be called in any
 * order.
 */
#include "db/core/os_system.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include "db/core/number_texts.h"

namespace pictova::db {

std::uint32_t OSGetThreadID() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// The coarse clock reads in a fraction of the precise one's time, and a
// statement takes two readings on each of its runs, however short.
std::uint32_t OSGetTickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // Seconds and nanoseconds are folded into milliseconds: tv_sec 5 and tv_nsec 250000000 give 5000
  // + 250 = 5250.
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

// Unsigned subtraction wraps, so earlier 4294967290 and later 4 give 10.
std::uint32_t TickDifference(std::uint32_t earlier, std::uint32_t later) { return later - earlier; }

TCurrency OSGetVersionNumber() {
  utsname name{};
  if (::uname(&name) != 0) return 0;
  // "6.1.0-13-amd64": the major and minor numbers joined by the decimal point.
  const std::string_view release(name.release);
  std::string major, minor;
  std::size_t i = 0;
  while (i < release.size() && release[i] >= '0' && release[i] <= '9') major += release[i++];
  // Minor digits are read only when a dot directly follows the major digits, so a release such as
  // "6-rc" yields just 6.
  if (i < release.size() && release[i] == '.') {
    ++i;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9') minor += release[i++];
  }
  // A release that does not start with a digit gives 0, as a failed uname does.
  if (major.empty()) return 0;
  TCurrency value = 0;
  if (!TryTextToCurrency(minor.empty() ? major : major + "." + minor, value)) return 0;
  return value;
}

std::uint32_t OSGetPlatformId() { return 2; }

std::string CreateGuidString() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so the loop goes on from the count already filled;
  // an interrupted call is retried and any other failure throws.
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes available for a GUID");
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return std::string(text, 38);
}

}  // namespace pictova::db
