#include "app/delivery/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/file_utils.h"
#include "app/start_up_paths.h"
#include "platform/file_system.h"
#include "platform/full_io.h"
#include "platform/os_error.h"

namespace pictova::app {

namespace {

constexpr char kLockSuffix[] = ".lock";
// The kinds of staging folder this program makes.
constexpr const char* kKinds[] = {"Archive", "Mail", "Burn", "Export"};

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

// Removes the temporary files noted in the lock file `fd`: each name ends
// with a NUL, so one a kill cut short is no name. Only regular files under
// a temporary file's name are removed, never what a link leads to.
void RemoveNotedTempFiles(int fd) {
  std::string name;
  char block[65536];
  for (std::int64_t at = 0;;) {
    const platform::TTransfer read = platform::ReadFullAt(fd, block, sizeof block, at);
    for (std::size_t k = 0; k < read.done; ++k) {
      if (block[k] != '\0') {
        name.push_back(block[k]);
        continue;
      }
      struct stat file {};
      if (!name.empty() && name.front() == '/' && platform::IsTempFileName(name) &&
          ::lstat(name.c_str(), &file) == 0 && S_ISREG(file.st_mode))
        ::unlink(name.c_str());
      name.clear();
    }
    if (read.done < sizeof block) return;
    at += static_cast<std::int64_t>(read.done);
  }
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
    RemoveNotedTempFiles(lock_fd_);
    DeleteDirectory(folder_);
    ::unlink(lock_file_.c_str());
  } catch (...) {
    // The lock goes with the descriptor: the next start removes the rest.
  }
  ::close(lock_fd_);
}

void TStagingFolder::NoteTempFile(const std::string& temp) {
  if (temp.compare(0, folder_.size(), folder_) == 0) return;
  if (!platform::IsTempFileName(temp) || temp.find('\0') != std::string::npos)
    throw platform::EInOutError(EINVAL, "Not a temporary file's name", temp);
  // The next start may run in another folder.
  const std::string name = temp.front() == '/' ? temp : std::filesystem::absolute(temp).string();
  // One write a name: what survives a kill is whole names and at most the
  // start of one, which its missing NUL marks.
  const std::string note = name + '\0';
  const platform::TTransfer written = platform::WriteFullAt(lock_fd_, note.data(), note.size(), noted_end_);
  if (written.done != note.size()) throw platform::EInOutError(written.error != 0 ? written.error : ENOSPC, lock_file_);
  noted_end_ += static_cast<off_t>(note.size());
}

TNoteTempFiles::TNoteTempFiles(TStagingFolder& run)
    : watch_([&run](const std::string& temp) { run.NoteTempFile(temp); }) {}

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
        RemoveNotedTempFiles(fd);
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
