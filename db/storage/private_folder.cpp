/*
 * Builds the per-user folder path once per process from the temporary path and effective user id,
 * and returns that same result on every later call.
 */
#include "db/storage/private_folder.h"

#include <unistd.h>

#include <mutex>

#include "db/core/os_layer.h"

namespace pictova::db {

bool EnsurePrivateFolder(const std::string& path) { return OSMakePrivateFolder(path); }

std::string UserPrivateFolder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    const std::string candidate = OSGetTempPath() + "pictova-" + std::to_string(::geteuid());
    // When the check fails, the folder stays empty, and the call is never retried, so later calls
    // also return "".
    if (EnsurePrivateFolder(candidate)) folder = candidate + "/";
  });
  return folder;
}

}  // namespace pictova::db
