#include "db/storage/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "db/core/os_layer.h"

namespace pictova::db {

bool EnsurePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string UserPrivateFolder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    const std::string candidate = OSGetTempPath() + "pictova-" + std::to_string(::geteuid());
    if (EnsurePrivateFolder(candidate)) folder = candidate + "/";
  });
  return folder;
}

}  // namespace pictova::db
