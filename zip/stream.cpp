#include "zip/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/exceptions.h"

namespace pictova::zip {

namespace {

// Moves `count` bytes at `pos` with pread or pwrite, retrying interrupted
// calls, until all moved, the end of the file or a failure (whose errno goes
// to `last_error`). Advances `pos`; returns the bytes moved.
template <typename Byte, typename Call>
std::int64_t Transfer(Call call, int fd, Byte* p, std::int64_t count, std::int64_t& pos, int& last_error) {
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = call(fd, p + done, static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30)), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error = errno;
      break;
    }
    if (n == 0) break;
    done += n;
    pos += n;
  }
  return done;
}

}  // namespace

std::int64_t TStream::Size() {
  std::int64_t pos = Seek(0, soFromCurrent);
  std::int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

std::int64_t TStream::MovePosition(std::int64_t& position, std::int64_t offset, int origin) {
  switch (origin) {
    case soFromBeginning: position = offset; break;
    case soFromCurrent: position += offset; break;
    default: position = Size() + offset; break;
  }
  if (position < 0) position = 0;
  return position;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    auto* file = dynamic_cast<TFileStream*>(this);
    if (file != nullptr && file->LastError() != 0) {
      throw EWriteError(ZaOsErrorText("Stream write error on", file->FileName(), file->LastError()));
    }
    throw EWriteError("Stream write error");
  }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)) + 1);
  std::int64_t done = 0;
  while (done < count) {
    std::int64_t n = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

TFileStream::TFileStream(const std::string& file_name, std::uint16_t mode) : name_(file_name) {
  if (mode == fmCreate) {
    fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(ZaOsErrorText("Cannot create file", file_name, errno));
    return;
  }
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  fd_ = ::open(file_name.c_str(), flags);
  if (fd_ < 0) throw EFOpenError(ZaOsErrorText("Cannot open file", file_name, errno));
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(ZaOsErrorText("Cannot open file", file_name, EISDIR));
  }
}

TFileStream::TFileStream(int fd, const std::string& file_name) : fd_(fd), name_(file_name) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  return Transfer(::pread, fd_, static_cast<std::uint8_t*>(buffer), count, pos_, last_error_);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  return Transfer(::pwrite, fd_, static_cast<const std::uint8_t*>(buffer), count, pos_, last_error_);
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) { return MovePosition(pos_, offset, origin); }

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EInOutError(ZaOsErrorText("Cannot resize file", name_, errno), errno);
}

std::int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EInOutError(ZaOsErrorText("Cannot read size of", name_, errno), errno);
  return st.st_size;
}

void TFileStream::Flush() {
  if (::fsync(fd_) != 0) throw EInOutError(ZaOsErrorText("Cannot flush file", name_, errno), errno);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  std::int64_t size = Size();
  std::int64_t n = std::max<std::int64_t>(0, std::min(count, size - pos_));
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  if (pos_ == Size()) {
    // Appending (the usual case) copies once, without clearing new room first.
    data_.insert(data_.end(), p, p + count);
  } else {
    if (pos_ + count > Size()) data_.resize(static_cast<std::size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, p, static_cast<std::size_t>(count));
  }
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) { return MovePosition(pos_, offset, origin); }

void TMemoryStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<std::size_t>(size));
  if (pos_ > size) pos_ = size;
}

}  // namespace pictova::zip
