#include "db/core/os_errors.h"

#include <cerrno>

namespace pictova::db {

namespace {
thread_local int tPendingOSError = 0;
}

int OSGetLastError() { return tPendingOSError; }

void OSSetLastError(int osError) { tPendingOSError = osError; }

std::uint16_t OSErrorToEngineError(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    // A directory opened as a file, a held share lock (EWOULDBLOCK) and a
    // read-only medium are the forms "access denied" and "sharing
    // violation" take here.
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
    case EAGAIN:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case ENODEV:
    case ENXIO:
      return 11023;
    case EXDEV:
      return 11025;
    default:
      return 11047;
  }
}

std::uint16_t OSErrorToEngineError() { return OSErrorToEngineError(tPendingOSError); }

}  // namespace pictova::db
