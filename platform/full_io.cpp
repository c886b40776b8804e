/*
 * ReadFullAt and WriteFullAt share one loop, Transfer, which is given pread or pwrite as the call.
 * Each round asks for the bytes still missing at offset plus bytes done, so a partial transfer
 * resumes where it stopped. EINTR retries the call; any other error records errno and stops; a
 * zero return stops with no error.
 */
#include "platform/full_io.h"

#include <unistd.h>

#include <cerrno>

namespace pictova::platform {

namespace {

template <typename Byte, typename Call>
TTransfer Transfer(Call call, int fd, Byte* p, std::size_t size, std::int64_t offset) {
  TTransfer t;
  while (t.done < size) {
    const ssize_t n = call(fd, p + t.done, size - t.done, static_cast<off_t>(offset + std::int64_t(t.done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      t.error = errno;
      break;
    }
    if (n == 0) break;
    t.done += std::size_t(n);
  }
  return t;
}

}  // namespace

TTransfer ReadFullAt(int fd, void* data, std::size_t size, std::int64_t offset) {
  return Transfer(::pread, fd, static_cast<std::uint8_t*>(data), size, offset);
}

TTransfer WriteFullAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return Transfer(::pwrite, fd, static_cast<const std::uint8_t*>(data), size, offset);
}

}  // namespace pictova::platform
