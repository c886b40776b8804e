/*
 * Implements TFileStream over a POSIX descriptor, together with the safe replacement of a file.
 * WriteFileSafely resolves a link and remembers the permission bits. It creates a temporary beside
 * the target and lets the callback write into a TFileStream over it. It then sets the mode,
 * fsyncs, renames over the target and fsyncs the folder, so the rename itself reaches the disk.
 * Any throw before the rename unlinks the temporary.
 */
#include "imaging/file_stream.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace pictova::imaging {

namespace {

std::string Reason(int err) { return std::strerror(err); }

void SyncFolder(const std::string& folder) {
  // O_DIRECTORY makes the open fail unless the path is a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EWriteError("Cannot flush folder \"" + folder + "\". " + Reason(errno));
  const int rc = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EWriteError("Cannot flush folder \"" + folder + "\". " + Reason(err));
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TMode mode) : path_(path) {
  const int flags = (mode == fmOpenRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + Reason(errno));
}

TFileStream::TFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // Short reads are continued and reads interrupted by a signal are retried.
    const ssize_t n = ::read(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Cannot read file \"" + path_ + "\". " + Reason(errno));
    }
    // End of file stops the loop early, so the result can be below `count`. Example: asking for
    // 100 bytes with 40 left returns 40.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError("Cannot write file \"" + path_ + "\". " + Reason(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  // lseek returns -1 on failure, for example when the resulting position would be negative.
  const off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) throw EStreamError("Invalid stream position");
  return pos;
}

void TFileStream::Flush() {
  if (::fsync(fd_) != 0) {
    throw EWriteError("Cannot write file \"" + path_ + "\". " + Reason(errno));
  }
}

void WriteFileSafely(const std::string& path, const std::function<void(TStream&)>& write) {
  std::string target = path;
  std::error_code ec;
  // canonical gives the final file, so the rename replaces that file rather than the link. If
  // resolving fails, the link path itself is used.
  if (std::filesystem::is_symlink(path, ec)) {
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved.string();
  }
  mode_t mode = 0;
  bool keep_mode = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // Keeps permission, setuid, setgid and sticky bits. With no existing file, the temporary keeps
    // the mode it was created with.
    mode = st.st_mode & 07777;
    keep_mode = true;
  }
  const std::string folder = platform::FolderOf(target);
  std::string temp;
  int fd = -1;
  try {
    // Readable too: multi-page writers read back what they wrote to append.
    fd = platform::CreateFileBeside(target, temp);
  } catch (const platform::EInOutError& e) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + Reason(e.ErrorCode()));
  }

  try {
    TFileStream stream(fd, temp);
    write(stream);
    if (keep_mode && ::fchmod(fd, mode) != 0) {
      throw EWriteError("Cannot write file \"" + path + "\". " + Reason(errno));
    }
    stream.Flush();
    // Within one folder, rename replaces the target in one step. This is why the temporary is made
    // beside the target.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      throw EWriteError("Cannot write file \"" + path + "\". " + Reason(errno));
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // Runs after the try block, so a failing folder flush throws while the new content is already in
  // place and the temporary is gone.
  SyncFolder(folder);
}

}  // namespace pictova::imaging
