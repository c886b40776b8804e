/*
 * Implements the declared file services over POSIX calls, turning each failure into an EInOutError
 * through ThrowLastError. Rewrites share one path: FollowFileLinks picks the real file, and
 * CreateFileBeside announces a temporary name to the thread's TTempFileWatch chain and then
 * creates it exclusively. ReplaceThroughTemp fills, fsyncs and renames that file, and SyncFolder
 * makes the rename durable. FileDescriptor closes each descriptor on every exit path, so the code
 * can throw at any step. The only shared state is a per-thread random generator and a per-thread
 * pointer to the innermost watch.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/os_error.h"

namespace pictova::platform {

namespace {

// Owns one descriptor and closes it on destruction when it is non-negative, so a failed open (-1)
// can be held and checked afterwards. Copying is deleted so that no descriptor is closed twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close is reported.
  void Close(const std::string& path) {
    // fd_ is cleared before close so the destructor never closes it again, even when close fails
    // and this throws.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowLastError(path);
  }

 private:
  int fd_;
};

// Loops because write may take fewer bytes than asked. An interrupted call is retried and any
// other error throws naming `path`; it returns only when all `size` bytes are written.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError(path);
    }
    data += n;
    size -= std::size_t(n);
  }
}

// Copies everything readable from `in` to `out`.
void CopyAll(int in, const std::string& source, int out, const std::string& destination) {
  // A 64 KiB stack buffer. Each read is written out in full before the next read, and a read of 0
  // bytes ends the copy.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError(source);
    }
    if (n == 0) break;
    WriteAll(out, buf, std::size_t(n), destination);
  }
}

// An fsync on the folder makes a rename, link or unlink in it durable. Without it a crash could
// bring back the old directory entry even though the file's own data was synced.
void SyncFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) ThrowLastError(folder);
  if (::fsync(fd.get()) != 0) ThrowLastError(folder);
}

// Writes the new content into a file beside `path` with `fill`, flushes it and
// renames it over `path`: a reader sees the old or the new file, never a
// mixture. `before_rename` runs once the new content is durable. The temporary
// file goes on any failure.
void ReplaceThroughTemp(const std::string& path, const std::function<void(int, const std::string&)>& fill,
                        const std::function<void()>& before_rename = {}) {
  std::string temp;
  // The temporary is created before the try, so a failed create leaves nothing to unlink; from
  // here on any exception removes it.
  FileDescriptor fd(CreateFileBeside(path, temp));
  try {
    fill(fd.get(), temp);
    // The data is synced and the descriptor closed, with a close error counting, before the
    // rename, so the name never points at content that is not yet on disk.
    if (::fsync(fd.get()) != 0) ThrowLastError(temp);
    fd.Close(temp);
    // before_rename sees the new content durable while `path` still names the old file.
    if (before_rename) before_rename();
    if (::rename(temp.c_str(), path.c_str()) != 0) ThrowLastError(path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace

// One generator per thread, seeded once from random_device, so threads need no lock. Each of the 8
// characters is gen() % 36 taken from the digits and lowercase letters, the same set
// IsTempFileName accepts.
std::string RandomSuffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(8, '0');
  for (char& c : s) c = kDigits[gen() % 36];
  return s;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::size_t max_bytes) {
  // Cleared first, so every return, false included, leaves no earlier content in `out`.
  out.clear();
  // Anything but a regular file is refused before it is opened: opening a
  // FIFO for reading waits for a writer, or releases one waiting there.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    ThrowLastError(path);
  }
  if (!S_ISREG(st.st_mode)) throw EInOutError(EINVAL, "Not a regular file", path);
  // The name may lead elsewhere by now: the open waits for nothing either.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    ThrowLastError(path);
  }
  // The checks are repeated on the opened descriptor because the name may have been replaced
  // between stat and open; this is the file actually read.
  if (::fstat(fd.get(), &st) != 0) ThrowLastError(path);
  if (!S_ISREG(st.st_mode)) throw EInOutError(EINVAL, "Not a regular file", path);
  // st_size is only a first bound: the file may grow while it is read, so the running total is
  // checked again in the loop.
  if (std::uint64_t(st.st_size) > max_bytes) throw EInOutError(EFBIG, path);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError(path);
    }
    if (n == 0) break;
    // Checked before appending, so `out` never holds more than max_bytes. With max_bytes 10000 and
    // 9000 bytes already read, a read of 2000 more throws EFBIG.
    if (out.size() + std::size_t(n) > max_bytes) throw EInOutError(EFBIG, path);
    out.append(buf, std::size_t(n));
  }
  return true;
}

void WriteFileSafely(const std::string& name, std::string_view bytes) {
  // Links are followed first so the rename replaces the file the link leads to, not the link
  // itself.
  const std::string path = FollowFileLinks(name);
  mode_t mode = 0;
  bool keep_mode = false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    // Only the permission, setuid, setgid and sticky bits are kept. A file that did not exist
    // keeps the umask-reduced 0666 of CreateFileBeside.
    mode = st.st_mode & 07777;
    keep_mode = true;
  } else if (errno != ENOENT) {
    ThrowLastError(path);
  }
  ReplaceThroughTemp(path, [&](int fd, const std::string& temp) {
    // fchmod runs on the temporary before any data is written and before the rename, so the
    // replacement never appears with other bits.
    if (keep_mode && ::fchmod(fd, mode) != 0) ThrowLastError(temp);
    WriteAll(fd, bytes.data(), bytes.size(), temp);
  });
  SyncFolder(FolderOf(path));
}

void RenameNoReplace(const std::string& old_path, const std::string& new_path) {
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL is taken to mean the flag is unsupported here and leads to the link-and-unlink path.
    // Any other error throws, naming new_path for EEXIST and old_path otherwise.
    if (errno != EINVAL) ThrowLastError(errno == EEXIST ? new_path : old_path);
    // A hard link refuses an existing target just the same.
    if (::link(old_path.c_str(), new_path.c_str()) != 0) ThrowLastError(errno == EEXIST ? new_path : old_path);
    // After link both names refer to the file. If the old name cannot be removed, the new link is
    // undone so both stay as they were; errno is saved first because the second unlink may
    // overwrite it.
    if (::unlink(old_path.c_str()) != 0) {
      const int error = errno;
      ::unlink(new_path.c_str());
      throw EInOutError(error, old_path);
    }
  }
  const std::string old_folder = FolderOf(old_path);
  const std::string new_folder = FolderOf(new_path);
  // Both folders changed. The old folder is synced only when it differs, so one folder is never
  // synced twice.
  SyncFolder(new_folder);
  if (old_folder != new_folder) SyncFolder(old_folder);
}

std::string FollowFileLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    // A failing lstat (a missing name or a dangling link's target) or a non-link ends the walk
    // with the name reached so far.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // The check comes only when another link is seen, so 40 links are followed and a 41st throws
    // ELOOP naming the original path.
    if (hops == 40) throw EInOutError(ELOOP, path);
    // st_size is the target's length, and one spare byte lets a result that fills the buffer
    // signal truncation. A reported size of 0 starts at 256 bytes.
    std::string target(std::size_t(st.st_size > 0 ? st.st_size + 1 : 256), '\0');
    for (;;) {
      ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
      if (n < 0) ThrowLastError(current);
      // readlink does not terminate its result and may cut it short. A result shorter than the
      // buffer is complete; otherwise the buffer doubles and the link is read again.
      if (std::size_t(n) < target.size()) {
        target.resize(std::size_t(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) throw EInOutError(ENOENT, current);
    // A relative target resolves against the link's folder: link "a/b" pointing to "c" gives
    // "a/c". An absolute target replaces the path.
    current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
  }
}

namespace {

// Head of this thread's chain of live watches, linked outward through outer_.
thread_local TTempFileWatch* g_innermost_watch = nullptr;

}  // namespace

// Pushes this scope onto the thread's chain; the destructor pops it.
TTempFileWatch::TTempFileWatch(std::function<void(const std::string&)> note)
    : note_(std::move(note)), outer_(g_innermost_watch) {
  g_innermost_watch = this;
}

// Restores the outer scope. The chain stays right only when scopes end in reverse order on their
// own thread.
TTempFileWatch::~TTempFileWatch() { g_innermost_watch = outer_; }

// Calls every note from innermost outward. A note that throws stops the walk, so outer scopes are
// not told, and the exception leaves CreateFileBeside before open.
void TTempFileWatch::Announce(const std::string& temp) {
  for (TTempFileWatch* watch = g_innermost_watch; watch != nullptr; watch = watch->outer_)
    if (watch->note_) watch->note_(temp);
}

// The last component needs at least one character before ".tmp" plus the 8 suffix characters, 13
// in all: "x.tmpabcd1234" passes, while ".tmpabcd1234" alone does not.
bool IsTempFileName(const std::string& path) {
  constexpr std::size_t kSuffix = 8;
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (path.size() - start < 4 + kSuffix + 1) return false;
  const std::size_t mark = path.size() - kSuffix - 4;
  if (path.compare(mark, 4, ".tmp") != 0) return false;
  for (std::size_t k = mark + 4; k < path.size(); ++k) {
    const char c = path[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

int CreateFileBeside(const std::string& path, std::string& temp) {
  for (int attempt = 0;; ++attempt) {
    temp = path + ".tmp" + RandomSuffix();
    // Announced before open, so a watcher has the name recorded even if the process dies just
    // after the file appears.
    TTempFileWatch::Announce(temp);
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // A name collision draws a new suffix, for up to 18 attempts in all; an EEXIST on the last
    // attempt, or any other error, throws naming the temporary.
    if (errno != EEXIST || attempt > 16) ThrowLastError(temp);
  }
}

void CopyFileContents(const std::string& source, const std::string& destination) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) ThrowLastError(source);
  // Emptied only once it is known not to be the source itself (the same
  // name, another spelling of it, or a hard link), which would lose it.
  FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out.get() < 0) ThrowLastError(destination);
  struct stat in_st, out_st;
  if (::fstat(in.get(), &in_st) != 0) ThrowLastError(source);
  if (::fstat(out.get(), &out_st) != 0) ThrowLastError(destination);
  // Same device and same inode means the same file under any name, including a hard link.
  if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
    throw EInOutError(EINVAL, "Cannot copy a file onto itself", destination);
  // Truncation happens only after the identity check, so refusing a copy onto itself leaves the
  // file intact.
  if (::ftruncate(out.get(), 0) != 0) ThrowLastError(destination);
  CopyAll(in.get(), source, out.get(), destination);
  // Closed explicitly so that a failing close is reported rather than ignored by the destructor.
  out.Close(destination);
}

void CopyFileSafely(const std::string& source, const std::string& name) {
  const std::string destination = FollowFileLinks(name);
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) ThrowLastError(source);
  struct stat in_st, out_st;
  if (::fstat(in.get(), &in_st) != 0) ThrowLastError(source);
  // A missing destination skips the check. The same file under another name is refused before any
  // temporary is created.
  if (::stat(destination.c_str(), &out_st) == 0 && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
    throw EInOutError(EINVAL, "Cannot copy a file onto itself", destination);
  // The source descriptor stays open across the copy. The temporary keeps the umask-reduced 0666,
  // not the old destination's mode.
  ReplaceThroughTemp(destination, [&](int fd, const std::string& temp) { CopyAll(in.get(), source, fd, temp); });
  SyncFolder(FolderOf(destination));
}

void ReplaceFileThen(const std::string& name, std::string_view bytes, const std::function<void()>& then) {
  const std::string path = FollowFileLinks(name);
  struct stat st;
  // The path must exist: its mode is copied onto the new file, and a failure here throws before
  // anything is written.
  if (::stat(path.c_str(), &st) != 0) ThrowLastError(path);
  // The old file stays reachable under a second name until `then` is done.
  std::string keep = path + ".old" + RandomSuffix();
  try {
    ReplaceThroughTemp(
        path,
        [&](int fd, const std::string& temp) {
          if (::fchmod(fd, st.st_mode & 07777) != 0) ThrowLastError(temp);
          WriteAll(fd, bytes.data(), bytes.size(), temp);
        },
        [&] {
          // The hard link is made once the new content is durable and before the rename, so the
          // old inode stays reachable as `keep` after the rename takes the name.
          if (::link(path.c_str(), keep.c_str()) == 0) return;
          // A file system without hard links: keep a copy instead.
          keep.clear();
          std::string copy;
          // The copy gets an exclusive name built from path + ".old" plus ".tmp" and a suffix. It
          // is closed at once and then filled from `path`, which still holds the old content
          // because the rename has not happened yet.
          FileDescriptor copy_fd(CreateFileBeside(path + ".old", copy));
          copy_fd.Close(copy);
          keep = copy;
          CopyFileContents(path, keep);
          FileDescriptor sync_fd(::open(keep.c_str(), O_RDONLY | O_CLOEXEC));
          // The copy is synced so the old content survives a crash before the rename.
          if (sync_fd.get() < 0 || ::fsync(sync_fd.get()) != 0) ThrowLastError(keep);
        });
    SyncFolder(FolderOf(path));
  } catch (...) {
    // Any failure up to the folder sync removes the kept name; the rename either happened or not,
    // and `path` is whole either way.
    if (!keep.empty()) ::unlink(keep.c_str());
    throw;
  }
  try {
    then();
  } catch (...) {
    // Put the old file back over the new one.
    if (::rename(keep.c_str(), path.c_str()) == 0) {
      try {
        SyncFolder(FolderOf(path));
      } catch (...) {
      }
    }
    throw;
  }
  ::unlink(keep.c_str());
  // On success the kept old file is removed and the folder synced so the removal is durable.
  SyncFolder(FolderOf(path));
}

// "a/b/c" gives "a/b", "c" gives ".", and "/c" gives "/". A trailing slash is cut away, so "a/b/"
// gives "a/b".
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t FileSizeInBytes(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowLastError(path);
  // A folder has no content to measure; it cannot be opened as a file either.
  if (S_ISDIR(st.st_mode)) throw EInOutError(EISDIR, path);
  return std::uint64_t(st.st_size);
}

timespec FileModifiedTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowLastError(path);
  return st.st_mtim;
}

void SetFileModifiedTime(const std::string& path, const timespec& time) {
  // Both entries of the pair, access and modification time, get the same value; flags 0 follows
  // links.
  const timespec times[2] = {time, time};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ThrowLastError(path);
}

void MakePrivateFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) throw EInOutError(EINVAL, "Empty folder name", folder);
  // Parents first, each created 0700 when missing; existing parents are left as they are.
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string parent = path.substr(0, pos);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) ThrowLastError(parent);
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) ThrowLastError(path);
  // O_NOFOLLOW refuses a symbolic link in the folder's place. Ownership and mode are then checked
  // on the opened descriptor, the very folder that was opened.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) ThrowLastError(path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) ThrowLastError(path);
  if (st.st_uid != ::geteuid()) throw EInOutError(EACCES, "Folder belongs to another user", path);
  // fchmod runs only when the mode differs from 0700; an existing folder of this user is tightened
  // to 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) ThrowLastError(path);
}

bool IsOnOpticalDisc(const std::string& path) {
  constexpr long kIso9660Magic = 0x9660;
  constexpr long kUdfMagic = 0x15013346;
  struct statfs fs;
  // Any statfs failure counts as not on a disc.
  if (::statfs(path.c_str(), &fs) != 0) return false;
  return long(fs.f_type) == kIso9660Magic || long(fs.f_type) == kUdfMagic;
}

}  // namespace pictova::platform
