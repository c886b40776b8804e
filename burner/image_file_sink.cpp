/*
 * Writes an image to a temporary file created beside the target and moves it into place only on
 * Commit. PutBuffer writes each non-zero buffer at offset length_ and merely advances length_ past
 * all-zero ones, leaving holes. Commit sets the file to length_, flushes it, renames it without
 * replacing an existing file, then flushes the folder. The destructor unlinks the temporary file
 * unless the rename succeeded.
 */
#include "burner/image_file_sink.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/full_io.h"
#include "platform/os_error.h"

namespace pictova::burner {

namespace {

bool AllZero(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

}  // namespace

TImageFileSink::TImageFileSink(std::string path) : path_(std::move(path)) {
  try {
    fd_ = platform::CreateFileBeside(path_, temp_);
  } catch (const platform::EInOutError& e) {
    temp_.clear();
    // Puts the caught error's code into errno so that Fail's strerror text describes it.
    errno = e.ErrorCode();
    Fail("cannot create a temporary file beside \"" + path_ + "\"");
  }
}

TImageFileSink::~TImageFileSink() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool TImageFileSink::Fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool TImageFileSink::PutBuffer(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0) return false;
  if (!AllZero(data, size)) {
    if (platform::WriteFullAt(fd_, data, size, static_cast<std::int64_t>(length_)).done != size) {
      return Fail("cannot write \"" + temp_ + "\"");
    }
  }
  length_ += size;
  return true;
}

bool TImageFileSink::Commit() {
  if (fd_ < 0) return false;
  // Needed because trailing zero buffers were never written, so the file would otherwise end
  // early.
  if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) return Fail("cannot size \"" + temp_ + "\"");
  if (::fsync(fd_) != 0) return Fail("cannot flush \"" + temp_ + "\"");
  if (::close(fd_) != 0) {
    fd_ = -1;
    return Fail("cannot close \"" + temp_ + "\"");
  }
  fd_ = -1;
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
    return Fail("cannot move the image to \"" + path_ + "\"");
  }
  // Cleared once renamed, so the destructor does not unlink the new name.
  temp_.clear();
  const int dir = ::open(platform::FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail("cannot open the folder of \"" + path_ + "\"");
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  if (!synced) return Fail("cannot flush the folder of \"" + path_ + "\"");
  return true;
}

}  // namespace pictova::burner
