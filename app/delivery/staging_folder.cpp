#include "app/delivery/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "app/file_utils.h"
#include "app/start_up_paths.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace pictova::app {

namespace {

constexpr char kLockSuffix[] = ".lock";
// The kinds of staging folder this program makes.
constexpr const char* kKinds[] = {"Archive", "Mail"};

// Takes the write lock on the whole lock file without waiting: false when
// another open description holds it.
bool TryLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// "<kind>-<pid>-<RandomSuffix>": a name this program gave a staging folder.
bool IsStagingName(const std::string& name) {
  for (const char* kind : kKinds) {
    const std::string prefix = std::string(kind) + "-";
    if (name.rfind(prefix, 0) != 0) continue;
    const std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash + 1 == name.size()) return false;
    for (std::size_t k = prefix.size(); k < dash; ++k)
      if (name[k] < '0' || name[k] > '9') return false;
    for (std::size_t k = dash + 1; k < name.size(); ++k)
      if (!((name[k] >= '0' && name[k] <= '9') || (name[k] >= 'a' && name[k] <= 'z'))) return false;
    return true;
  }
  return false;
}

}  // namespace

TStagingFolder::TStagingFolder(const std::string& root, const std::string& kind) {
  platform::MakePrivateFolder(root);
  for (;;) {
    const std::string base = root + kind + "-" + std::to_string(::getpid()) + "-" + platform::RandomSuffix();
    const std::string lock_file = base + kLockSuffix;
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      platform::ThrowLastError(lock_file);
    }
    // A start-up clearing stale folders may have taken the new file for a
    // stale one between its creation and this lock: then it is no longer
    // the file under this name, and another name is tried.
    struct stat held {}, named {};
    if (!TryLock(fd) || ::fstat(fd, &held) != 0 || ::lstat(lock_file.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    lock_fd_ = fd;
    lock_file_ = lock_file;
    folder_ = base + "/";
    break;
  }
  try {
    platform::MakePrivateFolder(folder_);
  } catch (...) {
    ::unlink(lock_file_.c_str());
    ::close(lock_fd_);
    throw;
  }
}

TStagingFolder::~TStagingFolder() {
  try {
    DeleteDirectory(folder_);
    ::unlink(lock_file_.c_str());
  } catch (...) {
    // The lock goes with the descriptor: the next start removes the rest.
  }
  ::close(lock_fd_);
}

void RemoveStaleStaging() {
  const std::string root = TempPath();
  if (root.empty()) return;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    try {
      const std::size_t suffix = sizeof kLockSuffix - 1;
      const bool lock = name.size() > suffix && name.compare(name.size() - suffix, suffix, kLockSuffix) == 0;
      const std::string base = lock ? name.substr(0, name.size() - suffix) : name;
      if (!IsStagingName(base)) {
        // Shared by every run of earlier versions, which emptied them at each use.
        if (name == "Archive" || name == "Mail") DeleteDirectory(root + name + "/");
        continue;
      }
      if (!lock) {
        // A folder without its lock file lost it while it was being removed.
        struct stat st {};
        if (::lstat((root + base + kLockSuffix).c_str(), &st) != 0 && errno == ENOENT)
          DeleteDirectory(root + base + "/");
        continue;
      }
      const int fd = ::open((root + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (TryLock(fd)) {
        DeleteDirectory(root + base + "/");
        ::unlink((root + name).c_str());
      }
      ::close(fd);
    } catch (...) {
      // Left for the next start.
    }
  }
}

}  // namespace pictova::app
