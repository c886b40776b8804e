#pragma once
// Full-length positional reads and writes on an open descriptor: pread and
// pwrite repeated, interrupted calls retried, until every byte has moved, the
// file ends (reads) or a call fails. Nothing here throws or keeps state; the
// caller reports a short transfer in its own terms.

#include <cstddef>
#include <cstdint>

namespace pictova::platform {

struct TTransfer {
  std::size_t done = 0;  // bytes moved, from the start of the buffer
  int error = 0;         // errno of the call that failed (errno still holds it); 0 when none failed
};

// Fewer than `size` bytes done with no error: the file ends there.
TTransfer ReadFullAt(int fd, void* data, std::size_t size, std::int64_t offset);
// Fewer than `size` bytes done with no error: the system took no more.
TTransfer WriteFullAt(int fd, const void* data, std::size_t size, std::int64_t offset);

}  // namespace pictova::platform
