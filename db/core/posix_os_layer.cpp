// The default OS layer: POSIX files with open-file-description byte-range
// locks behind an in-process table of held ranges, and share modes kept as an
// open-file-description lock on one byte (ShareModeLockOffset).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/core/file_view.h"
#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/core/range_lock_table.h"

namespace pictova::db {

namespace {

struct THandleState {
  std::int64_t position = 0;
  TFileIdentity identity;
  bool readOnly = false;  // the handle refuses writes and truncation
  bool writable = false;  // the descriptor is open for writing
  TFileView view;
};

template <class T>
T Failed(int osError, T value) {
  OSSetLastError(osError);
  return value;
}

std::string ParentFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// Makes a create, rename or delete durable. Folders whose file system cannot
// flush them (EINVAL) are taken as flushed.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(errno, false);
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  return ok ? true : Failed(error, false);
}

// An open-file-description lock request (F_RDLCK, F_WRLCK or F_UNLCK) for a
// byte range.
struct flock LockRequest(short type, std::int64_t offset, std::int64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  return request;
}

// The share mode of a handle: a lock on one byte that no range of the lock
// scheme and no data ever reaches, so it works alike on local and network
// file systems. Each open is its own open file description, so two handles
// of this process exclude each other just as two processes do.
bool TakeShareLock(int fd, bool writeLock) {
  struct flock request = LockRequest(writeLock ? F_WRLCK : F_RDLCK, ShareModeLockOffset, 1);
  if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
  if (errno == EACCES) errno = EAGAIN;
  return false;
}

// Reads `count` bytes at `offset`, fewer at the end of the file: the bytes
// read, or -1 when nothing could be (the error is then the pending one; a
// later failure is left pending beside a short count).
std::int64_t ReadAll(int fd, void* buffer, std::int64_t count, std::int64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, bytes + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return Failed<std::int64_t>(errno, -1);
      OSSetLastError(errno);
      break;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool HasWriteBits(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// True when no handle of any process holds the file (so Windows would let it
// be deleted or moved). Files that cannot be opened or tested pass it.
bool IsNotOpenElsewhere(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;
  struct stat info {};
  bool free = true;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    struct flock request = LockRequest(F_WRLCK, ShareModeLockOffset, 1);
    free = ::fcntl(fd, F_OFD_GETLK, &request) != 0 || request.l_type == F_UNLCK;
  }
  ::close(fd);
  return free;
}

TFileIdentity IdentityOf(const struct stat& info) {
  return TFileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool IsDosRange(int year) { return year >= 1980 && year <= 2107; }

class TPosixOSLayer final : public TOSLayer {
 public:
  std::string GetCurrentDir() override {
    std::string buffer(PATH_MAX, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return Failed(errno, std::string());
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
  }

  std::string GetTempPath() override {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string path = fromEnvironment != nullptr && fromEnvironment[0] == '/' ? fromEnvironment : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
  }

  std::uint8_t IsFileReadOnly(const std::string& name) override {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return Failed<std::uint8_t>(ENOENT, 255);
    if (!HasWriteBits(info)) return 1;
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : 1;
  }

  std::int32_t GetFileDateTime(const std::string& name) override {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return Failed<std::int32_t>(errno, -1);
    if (S_ISDIR(info.st_mode)) return Failed<std::int32_t>(ENOENT, -1);
    std::tm local{};
    const std::time_t modified = info.st_mtim.tv_sec;
    if (::localtime_r(&modified, &local) == nullptr) return Failed<std::int32_t>(EOVERFLOW, -1);
    const int year = local.tm_year + 1900;
    if (!IsDosRange(year)) return Failed<std::int32_t>(EOVERFLOW, -1);
    const std::uint32_t dos = (static_cast<std::uint32_t>(year - 1980) << 25) |
                              (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
                              (static_cast<std::uint32_t>(local.tm_mday) << 16) |
                              (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                              (static_cast<std::uint32_t>(local.tm_min) << 5) |
                              static_cast<std::uint32_t>(local.tm_sec / 2);
    return static_cast<std::int32_t>(dos);
  }

  bool FileExists(const std::string& name) override {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return Failed(errno, false);
    return !S_ISDIR(info.st_mode);
  }

  bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return Failed(errno, false);
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool isFile = entry->d_type == DT_REG;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat info {};
        isFile = ::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
      }
      if (isFile) names.push_back(name);
    }
    ::closedir(dir);
    return true;
  }

  bool GetFileIdentity(const std::string& name, TFileIdentity& identity) override {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return Failed(errno, false);
    if (!S_ISREG(info.st_mode)) return Failed(EISDIR, false);
    identity = IdentityOf(info);
    return true;
  }

  bool GetHandleIdentity(TFileHandle handle, TFileIdentity& identity) override {
    if (Find(handle) == nullptr) return false;
    struct stat info {};
    if (::fstat(static_cast<int>(handle), &info) != 0) return Failed(errno, false);
    if (!S_ISREG(info.st_mode)) return Failed(EISDIR, false);
    identity = IdentityOf(info);
    return true;
  }

  bool GetHandleLinkState(TFileHandle handle, TFileLinkState& state) override {
    if (Find(handle) == nullptr) return false;
    struct stat info {};
    if (::fstat(static_cast<int>(handle), &info) != 0) return Failed(errno, false);
    state.links = static_cast<std::uint64_t>(info.st_nlink);
    state.changeSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    state.changeNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return true;
  }

  bool MakePrivateFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Failed(errno, false);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Failed(errno, false);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
      return Failed(EACCES, false);
    }
    return true;
  }

  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                       bool hidden) override {
    // Temporary and hidden are attributes without an equivalent here. A
    // FIFO in a file's place would hold the open (and every read after it)
    // until a writer came: it is opened without waiting and refused, as a
    // folder is. The flag changes nothing for regular files.
    int fd = ::open(name.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failed(errno, InvalidFileHandle);
    struct stat info {};
    int error = 0;
    bool writable = !readOnly;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (!S_ISREG(info.st_mode)) {
      error = EISDIR;
    } else if (!readOnly && !HasWriteBits(info)) {
      error = EACCES;  // the read-only attribute holds for every user
    } else {
      if (readOnly && exclusive && HasWriteBits(info)) writable = ReopenForWriting(name, info, fd);
      // An exclusive open that cannot write holds only the shared lock.
      if (!TakeShareLock(fd, exclusive && writable)) error = errno;
    }
    if (error != 0) {
      ::close(fd);
      return Failed(error, InvalidFileHandle);
    }
    return Register(fd, info, readOnly, writable, static_cast<std::int64_t>(info.st_size));
  }

  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    bool created = true;
    // Table and temporary files hold the user's catalogue: only the user
    // may read them. A new name is never a symbolic link.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST && !temporary) {
      created = false;
      fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) return Failed(errno, InvalidFileHandle);
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (!created && !HasWriteBits(info)) {
      error = EACCES;
    } else if (!TakeShareLock(fd, true)) {
      error = errno;
    } else if (!created && ::ftruncate(fd, 0) != 0) {
      error = errno;
    } else if (created && !temporary && !SyncFolder(ParentFolder(name))) {
      error = OSGetLastError();
    }
    if (error != 0) {
      ::close(fd);
      return Failed(error, InvalidFileHandle);
    }
    return Register(fd, info, false, true, 0);
  }

  bool CloseFile(TFileHandle handle) override {
    // Views let go of go after the mutex: an unmapping is a system call.
    std::vector<TFileView> dropped;
    {
      std::lock_guard guard(mutex_);
      THandleState* state = FindLocked(handle);
      if (state == nullptr) return false;
      locks_.RemoveOwner(state->identity, handle);
      if (handle < kDirectHandles) direct_[static_cast<std::size_t>(handle)].store(nullptr, std::memory_order_relaxed);
      KeepView(state->identity, state->view, dropped);
      handles_.erase(static_cast<int>(handle));
    }
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return Failed(errno, false);
    return true;
  }

  bool DeleteFile(const std::string& name, bool temporary) override {
    if (!IsNotOpenElsewhere(name)) return Failed(EWOULDBLOCK, false);
    // A kept mapping would hold the file's blocks after its last name went.
    DropKeptView(name);
    if (::unlink(name.c_str()) != 0) return Failed(errno, false);
    return temporary || SyncFolder(ParentFolder(name));
  }

  bool RenameFile(const std::string& oldName, const std::string& newName) override {
    if (!IsNotOpenElsewhere(oldName)) return Failed(EWOULDBLOCK, false);
    if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL) return Failed(errno, false);
      // File systems without RENAME_NOREPLACE: a hard link refuses an
      // existing target just the same.
      if (::link(oldName.c_str(), newName.c_str()) != 0) return Failed(errno, false);
      if (::unlink(oldName.c_str()) != 0) {
        const int error = errno;
        ::unlink(newName.c_str());
        return Failed(error, false);
      }
    }
    const std::string oldFolder = ParentFolder(oldName);
    const std::string newFolder = ParentFolder(newName);
    if (!SyncFolder(newFolder)) return false;
    return oldFolder == newFolder || SyncFolder(oldFolder);
  }

  bool ReplaceFile(const std::string& oldName, const std::string& newName) override {
    if (!IsNotOpenElsewhere(oldName)) return Failed(EWOULDBLOCK, false);
    return RenameOver(oldName, newName);
  }

  bool ReplaceHeldFile(TFileHandle handle, const std::string& oldName, const std::string& newName) override {
    TFileIdentity held;
    {
      std::lock_guard guard(mutex_);
      const THandleState* state = FindLocked(handle);
      if (state == nullptr) return false;
      held = state->identity;
    }
    // Only the handle's own file: any other holder of the old name would
    // be passed over.
    struct stat info {};
    if (::lstat(oldName.c_str(), &info) != 0) return Failed(errno, false);
    if (IdentityOf(info) != held) return Failed(EINVAL, false);
    return RenameOver(oldName, newName);
  }

  TFileHandle CreateUnnamedFile(const std::string& folder) override {
    // Naming goes through the descriptor's entry under /proc, which only
    // a capable process can do without.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (!canName) return Failed(EOPNOTSUPP, InvalidFileHandle);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return Failed(errno, InvalidFileHandle);
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
      error = errno;
    } else if (!TakeShareLock(fd, true)) {
      error = errno;
    }
    if (error != 0) {
      ::close(fd);
      return Failed(error, InvalidFileHandle);
    }
    return Register(fd, info, false, true, 0);
  }

  bool LinkUnnamedFile(TFileHandle handle, const std::string& name) override {
    if (Find(handle) == nullptr) return false;
    const std::string path = "/proc/self/fd/" + std::to_string(handle);
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return Failed(errno, false);
    return SyncFolder(ParentFolder(name));
  }

  bool TruncateFile(TFileHandle handle) override {
    THandleState* state = Find(handle);
    if (state == nullptr) return false;
    if (state->readOnly) return Failed(EBADF, false);
    if (::ftruncate(static_cast<int>(handle), state->position) != 0) return Failed(errno, false);
    state->view.AfterTruncate(state->position);
    return true;
  }

  bool FlushFile(TFileHandle handle) override {
    if (Find(handle) == nullptr) return false;
    // The data and the file's length are what a flush must keep; times and
    // other attributes are not worth a journal commit of the file system.
    if (::fdatasync(static_cast<int>(handle)) != 0) return Failed(errno, false);
    return true;
  }

  void StartFlush(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    if (Find(handle) == nullptr || offset < 0 || length < 0) return;
    // Writeback begins now for the range; whatever it answers, the flush
    // that follows is what counts.
    ::sync_file_range(static_cast<int>(handle), offset, length, SYNC_FILE_RANGE_WRITE);
  }

  bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    if (!IsValidRange(offset, length)) return Failed(EINVAL, false);
    std::lock_guard guard(mutex_);
    THandleState* state = FindLocked(handle);
    if (state == nullptr) return false;
    // Entered before the kernel is asked and taken out again when it
    // refuses: nobody sees the table in between, under the mutex.
    if (!locks_.Add(state->identity, handle, offset, length)) return Failed(EAGAIN, false);
    // A descriptor open only for reading can hold only a shared kernel lock;
    // it still excludes every writer of another process.
    struct flock request = LockRequest(state->writable ? F_WRLCK : F_RDLCK, offset, length);
    if (::fcntl(static_cast<int>(handle), F_OFD_SETLK, &request) != 0) [[unlikely]] {
      const int error = errno == EACCES ? EAGAIN : errno;
      locks_.Remove(state->identity, handle, offset, length);
      return Failed(error, false);
    }
    return true;
  }

  bool UnlockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    if (!IsValidRange(offset, length)) return Failed(EINVAL, false);
    std::lock_guard guard(mutex_);
    THandleState* state = FindLocked(handle);
    if (state == nullptr) return false;
    // Taken out before the kernel is asked, as in LockFileRange; the array
    // keeps its room, so putting it back allocates nothing.
    if (!locks_.Remove(state->identity, handle, offset, length)) return Failed(ENOLCK, false);
    // The kernel keeps adjacent ranges of one descriptor as one lock and
    // splits it again here, so only this range's bytes are given back. A
    // failed unlock (the split found no memory) leaves the range held in
    // the kernel, and so in the table.
    struct flock request = LockRequest(F_UNLCK, offset, length);
    if (::fcntl(static_cast<int>(handle), F_OFD_SETLK, &request) != 0) [[unlikely]] {
      const int error = errno;
      locks_.Add(state->identity, handle, offset, length);
      return Failed(error, false);
    }
    return true;
  }

  bool UnlockFileRangesTogether(TFileHandle handle, std::span<const TFileRange> ranges) override {
    if (ranges.empty()) return true;
    std::lock_guard guard(mutex_);
    THandleState* state = FindLocked(handle);
    if (state == nullptr) return false;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = 0;
    for (const TFileRange& range : ranges) {
      if (!IsValidRange(range.offset, range.length) ||
          !locks_.Holds(state->identity, handle, range.offset, range.length)) {
        return Failed(ENOLCK, false);
      }
      first = std::min(first, range.offset);
      last = std::max(last, range.offset + (range.length - 1));
    }
    // One request gives back the whole span when this handle holds nothing
    // else inside it: the kernel's locks are the descriptor's, so the bytes
    // between the ranges are then none of its own. The kernel changes
    // nothing when such a request fails.
    if (locks_.CountOwnedWithin(state->identity, handle, first, last) != ranges.size()) {
      return Failed(EAGAIN, false);
    }
    struct flock request = LockRequest(F_UNLCK, first, last - first + 1);
    if (::fcntl(static_cast<int>(handle), F_OFD_SETLK, &request) != 0) return Failed(errno, false);
    for (const TFileRange& range : ranges) locks_.Remove(state->identity, handle, range.offset, range.length);
    return true;
  }

  bool WidenFileRangeLock(TFileHandle handle, std::span<const TFileRange> held, std::int64_t offset,
                          std::int64_t length) override {
    if (!IsValidRange(offset, length)) return Failed(EINVAL, false);
    std::lock_guard guard(mutex_);
    THandleState* state = FindLocked(handle);
    if (state == nullptr) return false;
    for (const TFileRange& range : held) {
      if (!IsValidRange(range.offset, range.length) || range.offset < offset ||
          range.offset + range.length > offset + length ||
          !locks_.Holds(state->identity, handle, range.offset, range.length)) {
        return Failed(ENOLCK, false);
      }
    }
    // The table changes under the mutex only, so nobody in this process sees
    // it in between; the kernel joins the held ranges into the new one, so
    // no other process ever finds one of them free.
    // `held` ascends; the table keeps the highest first byte first, so
    // lowest first out and highest first back in each work at its end.
    const auto putBack = [&] {
      for (auto it = held.rbegin(); it != held.rend(); ++it) {
        locks_.Add(state->identity, handle, it->offset, it->length);
      }
    };
    for (const TFileRange& range : held) locks_.Remove(state->identity, handle, range.offset, range.length);
    if (!locks_.Add(state->identity, handle, offset, length)) {
      putBack();
      return Failed(EAGAIN, false);
    }
    struct flock request = LockRequest(state->writable ? F_WRLCK : F_RDLCK, offset, length);
    if (::fcntl(static_cast<int>(handle), F_OFD_SETLK, &request) != 0) {
      const int error = errno == EACCES ? EAGAIN : errno;
      locks_.Remove(state->identity, handle, offset, length);
      putBack();
      return Failed(error, false);
    }
    return true;
  }

  bool NarrowFileRangeLock(TFileHandle handle, std::int64_t offset, std::int64_t length,
                           std::span<const TFileRange> kept) override {
    if (!IsValidRange(offset, length)) return Failed(EINVAL, false);
    std::lock_guard guard(mutex_);
    THandleState* state = FindLocked(handle);
    if (state == nullptr) return false;
    if (!locks_.Holds(state->identity, handle, offset, length)) return Failed(ENOLCK, false);
    std::int64_t next = offset;
    for (const TFileRange& range : kept) {
      if (!IsValidRange(range.offset, range.length) || range.offset < next ||
          range.offset + range.length > offset + length) {
        return Failed(EINVAL, false);
      }
      next = range.offset + range.length;
    }
    // Only the bytes between the kept ranges go back to the kernel: the kept
    // ones stay locked throughout. Highest first byte first, as the table
    // keeps them, so each lands at its array's end.
    locks_.Remove(state->identity, handle, offset, length);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      locks_.Add(state->identity, handle, it->offset, it->length);
    }
    const auto release = [&](std::int64_t from, std::int64_t to) {
      if (to <= from) return true;
      struct flock request = LockRequest(F_UNLCK, from, to - from);
      return ::fcntl(static_cast<int>(handle), F_OFD_SETLK, &request) == 0;
    };
    bool released = true;
    next = offset;
    for (const TFileRange& range : kept) {
      released = release(next, range.offset) && released;
      next = range.offset + range.length;
    }
    released = release(next, offset + length) && released;
    return released ? true : Failed(errno, false);
  }

  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override {
    THandleState* state = Find(handle);
    if (state == nullptr) return -1;
    std::int64_t base = 0;
    if (method == osSeekFromCurrent) {
      base = state->position;
    } else if (method == osSeekFromEnd) {
      struct stat info {};
      if (::fstat(static_cast<int>(handle), &info) != 0) return Failed<std::int64_t>(errno, -1);
      base = info.st_size;
    } else if (method != osSeekFromStart) {
      return Failed<std::int64_t>(EINVAL, -1);
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, distance, &target) || target < 0) return Failed<std::int64_t>(EINVAL, -1);
    state->position = target;
    return target;
  }

  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    THandleState* state = Find(handle);
    if (state == nullptr) return -1;
    if (count < 0) return Failed<std::int64_t>(EINVAL, -1);
    const std::int64_t done = ReadAt(handle, *state, buffer, count, state->position);
    if (done > 0) state->position += done;
    return done;
  }

  // One handle look-up for the seek and the read; each step's checks and
  // errors as in SeekFile and ReadFile.
  std::int64_t SeekAndReadFile(TFileHandle handle, std::int64_t offset, void* buffer, std::int64_t count,
                               std::int64_t& position) override {
    THandleState* state = Find(handle);
    if (state == nullptr) {
      position = -1;
      return -1;
    }
    if (offset < 0) {
      position = -1;
      return Failed<std::int64_t>(EINVAL, -1);
    }
    state->position = offset;
    position = offset;
    if (count < 0) return Failed<std::int64_t>(EINVAL, -1);
    const std::int64_t done = ReadAt(handle, *state, buffer, count, offset);
    if (done > 0) state->position += done;
    return done;
  }

  // Served from the mapping alone: a range it does not hold, or a fault,
  // leaves the reads to the caller, which finds the file as it is now.
  bool ReadFileRanges(TFileHandle handle, std::span<const TReadRange> ranges) override {
    if (ranges.empty()) return false;
    THandleState* state = Find(handle);
    if (state == nullptr || !state->view.ReadRanges(ranges)) return false;
    state->position = ranges.back().offset + ranges.back().count;
    return true;
  }

  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    THandleState* state = Find(handle);
    if (state == nullptr) return -1;
    if (count < 0) return Failed<std::int64_t>(EINVAL, -1);
    if (state->readOnly) return Failed<std::int64_t>(EBADF, -1);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::pwrite(static_cast<int>(handle), bytes + done, static_cast<std::size_t>(count - done),
                                 state->position + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (done == 0) return Failed<std::int64_t>(errno, -1);
        OSSetLastError(errno);
        break;
      }
      done += n;
    }
    state->view.AfterWrite(state->position, done);
    state->position += done;
    return done;
  }

  std::int64_t PeekFile(const std::string& name, void* buffer, std::int64_t count) override {
    if (count < 0) return Failed<std::int64_t>(EINVAL, -1);
    // Neither a handle of the table nor a share-mode lock: OFD locks stay
    // with their own descriptors, so closing this one releases nothing.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failed<std::int64_t>(errno, -1);
    struct stat info {};
    std::int64_t done = -1;
    if (::fstat(fd, &info) != 0) {
      OSSetLastError(errno);
    } else if (!S_ISREG(info.st_mode)) {
      OSSetLastError(EISDIR);
    } else {
      done = ReadAll(fd, buffer, count, 0);
    }
    ::close(fd);
    return done;
  }

 private:
  static std::int64_t ReadAt(TFileHandle handle, THandleState& state, void* buffer, std::int64_t count,
                             std::int64_t offset) {
    if (state.view.Read(buffer, count, offset)) return count;
    const int fd = static_cast<int>(handle);
    const std::int64_t done = ReadAll(fd, buffer, count, offset);
    state.view.AfterRead(fd, offset, count, done);
    return done;
  }

  // A range may not take in the share-mode byte: locking or unlocking it
  // through the same descriptor would change the handle's share mode.
  static bool IsValidRange(std::int64_t offset, std::int64_t length) {
    if (offset < 0 || length <= 0 || length - 1 > std::numeric_limits<std::int64_t>::max() - offset) return false;
    return offset > ShareModeLockOffset || ShareModeLockOffset - offset >= length;
  }

  // An exclusive lock needs a descriptor open for writing. For an exclusive
  // read-only open of a file this process may write, the descriptor is
  // replaced by one open for reading and writing (the handle still refuses
  // writes); true when that worked.
  static bool ReopenForWriting(const std::string& name, const struct stat& info, int& fd) {
    const int writable = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (writable < 0) return false;
    struct stat again {};
    if (::fstat(writable, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
      ::close(writable);  // the name now leads to another file
      return false;
    }
    ::close(fd);
    fd = writable;
    return true;
  }

  // `length`: what the file holds now (a created file was emptied after
  // `info` was taken).
  TFileHandle Register(int fd, const struct stat& info, bool readOnly, bool writable, std::int64_t length) {
    std::lock_guard guard(mutex_);
    // Nothing of a file that once had the number (its mapping least of
    // all) stays with the new one.
    handles_.erase(fd);
    THandleState& stored = handles_[fd];
    stored.identity = IdentityOf(info);
    stored.readOnly = readOnly;
    stored.writable = writable;
    // The view a closed handle of the same file left. A kept mapping holds
    // its file, so no other file can have taken the identity meanwhile; a
    // view without one carries only its count of read calls.
    if (TakeKeptView(stored.identity, stored.view)) {
      stored.view.AfterReopen(length);
    } else {
      stored.view.AfterOpen(length);
    }
    if (fd < kDirectHandles) direct_[static_cast<std::size_t>(fd)].store(&stored, std::memory_order_release);
    return fd;
  }

  // Handle states live in map nodes, so a pointer stays valid until the
  // handle is closed. Every seek, read and write looks its handle up: the
  // usual small descriptor numbers find theirs without the mutex.
  THandleState* Find(TFileHandle handle) {
    if (handle >= 0 && handle < kDirectHandles) {
      THandleState* state = direct_[static_cast<std::size_t>(handle)].load(std::memory_order_acquire);
      return state != nullptr ? state : Failed<THandleState*>(EBADF, nullptr);
    }
    std::lock_guard guard(mutex_);
    return FindLocked(handle);
  }

  // Under the mutex: the direct slots change only with the map.
  THandleState* FindLocked(TFileHandle handle) {
    if (handle >= 0 && handle < kDirectHandles) {
      THandleState* state = direct_[static_cast<std::size_t>(handle)].load(std::memory_order_relaxed);
      return state != nullptr ? state : Failed<THandleState*>(EBADF, nullptr);
    }
    const auto it = handle < 0 || handle > INT_MAX ? handles_.end() : handles_.find(static_cast<int>(handle));
    if (it == handles_.end()) return Failed<THandleState*>(EBADF, nullptr);
    return &it->second;
  }

  // A table whose last cursor closed is opened again at once by the next
  // statement or transaction: the views of a few closed files wait for it,
  // so that its reads come from a mapping already made and already touched
  // instead of read calls on a fresh handle. Bounded in count and in the
  // length of the files they show, as their touched pages stay resident.
  struct TKeptView {
    TFileIdentity identity;
    TFileView view;
  };
  static constexpr std::size_t kMostKeptViews = 16;
  static constexpr std::int64_t kMostKeptBytes = std::int64_t{64} << 20;

  // Under the mutex: the kept view of `identity` leaves the kept ones into
  // `out`; false when there is none.
  bool TakeKeptView(const TFileIdentity& identity, TFileView& out) {
    const auto kept =
        std::find_if(kept_.begin(), kept_.end(), [&](const TKeptView& view) { return view.identity == identity; });
    if (kept == kept_.end()) return false;
    keptBytes_ -= kept->view.Extent();
    out = std::move(kept->view);
    kept_.erase(kept);
    return true;
  }

  // Under the mutex: `view` of a closing handle joins the kept ones in place
  // of any older one of the file; those the bounds push out go to `dropped`.
  void KeepView(const TFileIdentity& identity, TFileView& view, std::vector<TFileView>& dropped) {
    TFileView older;
    if (TakeKeptView(identity, older)) dropped.push_back(std::move(older));
    if (!view.WorthKeeping() || view.Extent() > kMostKeptBytes) return;
    keptBytes_ += view.Extent();
    kept_.push_back({identity, std::move(view)});
    while (kept_.size() > kMostKeptViews || keptBytes_ > kMostKeptBytes) {
      keptBytes_ -= kept_.front().view.Extent();
      dropped.push_back(std::move(kept_.front().view));
      kept_.erase(kept_.begin());
    }
  }

  // ReplaceFile once the old name is known free: the new name must be too.
  bool RenameOver(const std::string& oldName, const std::string& newName) {
    if (!IsNotOpenElsewhere(newName)) return Failed(EWOULDBLOCK, false);
    DropKeptView(newName);
    if (::renameat(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str()) != 0) return Failed(errno, false);
    const std::string oldFolder = ParentFolder(oldName);
    const std::string newFolder = ParentFolder(newName);
    if (!SyncFolder(newFolder)) return false;
    return oldFolder == newFolder || SyncFolder(oldFolder);
  }

  // Lets go of the kept view of the file `name` leads to, if any.
  void DropKeptView(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    // Unmapped after the mutex is released.
    TFileView dropped;
    std::lock_guard guard(mutex_);
    TakeKeptView(IdentityOf(info), dropped);
  }

  std::mutex mutex_;
  std::unordered_map<int, THandleState> handles_;
  std::vector<TKeptView> kept_;
  std::int64_t keptBytes_ = 0;
  // The map's states of descriptors below kDirectHandles, set and cleared
  // under the mutex with the map.
  static constexpr TFileHandle kDirectHandles = 1024;
  std::array<std::atomic<THandleState*>, static_cast<std::size_t>(kDirectHandles)> direct_{};
  TRangeLockTable locks_;
};

}  // namespace

TOSLayer& DefaultOSLayer() {
  static TPosixOSLayer* const layer = new TPosixOSLayer();  // lives until the process ends
  return *layer;
}

}  // namespace pictova::db
