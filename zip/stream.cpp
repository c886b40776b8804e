/*
 * Implements the byte streams: TStream's shared helpers (size by seeking, full-count reads and
 * writes, chunked copies), a POSIX file stream with a read-ahead buffer, a window onto another
 * stream, and a vector-backed memory stream. TFileStream keeps its own position in pos_ and reads
 * and writes at it through ReadFullAt and WriteFullAt. Read fills the read-ahead buffer, the known
 * end of file and the sequential-read marker, and Write and SetSize drop the first two.
 * WriteBuffer turns a short write into an exception that carries the file's last errno when it has
 * one.
 */
#include "zip/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/full_io.h"
#include "zip/exceptions.h"

namespace pictova::zip {

namespace {

// Takes what a transfer moved into the stream's position and keeps the
// errno of its failure; returns the bytes moved.
std::int64_t Moved(const platform::TTransfer& t, std::int64_t& pos, int& last_error) {
  // The position advances by what did move even on failure, so a partial transfer leaves it after
  // the last good byte.
  pos += static_cast<std::int64_t>(t.done);
  if (t.error != 0) last_error = t.error;
  return static_cast<std::int64_t>(t.done);
}

// Negative counts become 0 so the size_t conversion cannot wrap to a huge length.
std::size_t Length(std::int64_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

}  // namespace

// Finds the size by seeking to the end and back to the remembered position; streams with a cheaper
// size override this.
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
    // soFromEnd and any unknown origin count from Size(): offset -10 on a 100-byte stream gives
    // 90.
    default: position = Size() + offset; break;
  }
  // Seeking before the start clamps to 0 instead of failing; positions past the end are kept.
  if (position < 0) position = 0;
  return position;
}

std::int64_t TStream::ReadBytes(const std::uint8_t* data, std::int64_t size, std::int64_t& position, void* buffer,
                                std::int64_t count) {
  // n is clamped to [0, size - position]: size 10, position 8, count 5 reads 2, and a position at
  // or past the end reads 0.
  const std::int64_t n = std::max<std::int64_t>(0, std::min(count, size - position));
  if (n > 0) std::memcpy(buffer, data + position, static_cast<std::size_t>(n));
  position += n;
  return n;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A zero count never calls Read; any short read, the end of the stream included, raises.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    // Only a file stream can report the OS reason; any other stream gets the plain message.
    auto* file = dynamic_cast<TFileStream*>(this);
    if (file != nullptr && file->LastError() != 0) {
      throw EWriteError(ZaOsErrorText("Stream write error on", file->FileName(), file->LastError()));
    }
    throw EWriteError("Stream write error");
  }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Count 0 rewinds the source and takes its full size, so the source's earlier position is lost.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is capped near 64 KB so a large copy does not allocate its whole size.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)) + 1);
  std::int64_t done = 0;
  while (done < count) {
    std::int64_t n = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buffer.size()));
    // ReadBuffer and WriteBuffer raise on any short transfer, so the loop either moves the full
    // count or throws.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

TFileStream::TFileStream(const std::string& file_name, std::uint16_t mode) : name_(file_name) {
  if (mode == fmCreate) {
    // An existing file is emptied; the 0666 permissions are further reduced by the process umask.
    fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(ZaOsErrorText("Cannot create file", file_name, errno));
    return;
  }
  int flags = O_CLOEXEC;
  // Only the low two bits choose the access, so sharing bits have no effect, and the value 3 falls
  // to read-only.
  switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  fd_ = ::open(file_name.c_str(), flags);
  if (fd_ < 0) throw EFOpenError(ZaOsErrorText("Cannot open file", file_name, errno));
  struct stat st {};
  // Opening a directory read-only can succeed, so it is rejected here; the descriptor is closed
  // first because a throwing constructor runs no destructor.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(ZaOsErrorText("Cannot open file", file_name, EISDIR));
  }
}

// The stream takes ownership: the destructor closes this descriptor.
TFileStream::TFileStream(int fd, const std::string& file_name) : fd_(fd), name_(file_name) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  // A read that does not go on from the last one (a look at a header or a
  // record) takes what it asks for: the bytes after it may never be wanted.
  const bool sequential = pos_ == next_sequential_ || (pos_ >= ahead_at_ && pos_ < ahead_at_ + ahead_length_);
  const std::int64_t done = ReadFrom(static_cast<std::uint8_t*>(buffer), count, sequential);
  next_sequential_ = pos_;
  return done;
}

std::int64_t TFileStream::ReadFrom(std::uint8_t* out, std::int64_t count, bool read_ahead) {
  std::int64_t done = 0;
  for (;;) {
    const std::int64_t ahead_end = ahead_at_ + ahead_length_;
    if (pos_ >= ahead_at_ && pos_ < ahead_end) {
      const std::int64_t n = std::min(count - done, ahead_end - pos_);
      std::memcpy(out + done, ahead_.get() + (pos_ - ahead_at_), static_cast<std::size_t>(n));
      done += n;
      pos_ += n;
    }
    // Stops once the count is met or pos_ has reached a known end of file, so reading up to the
    // end costs no extra call.
    if (done >= count || (end_seen_ >= 0 && pos_ >= end_seen_)) return done;
    // Remainders of 256 KB or more, and reads that are not sequential, go straight into the
    // caller's buffer; only smaller sequential remainders refill the read-ahead.
    if (count - done >= kReadAhead || !read_ahead) {
      const std::int64_t at = pos_;
      const platform::TTransfer t = platform::ReadFullAt(fd_, out + done, Length(count - done), pos_);
      // Only a short read without an error marks the end; a failed read does not.
      if (t.error == 0 && static_cast<std::int64_t>(t.done) < count - done)
        end_seen_ = at + static_cast<std::int64_t>(t.done);
      return done + Moved(t, pos_, last_error_);
    }
    // Allocated once on first use and left uninitialised; only its first ahead_length_ bytes are
    // valid.
    if (!ahead_) ahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(kReadAhead));
    const platform::TTransfer t = platform::ReadFullAt(fd_, ahead_.get(), static_cast<std::size_t>(kReadAhead), pos_);
    ahead_length_ = static_cast<std::int64_t>(t.done);
    ahead_at_ = pos_;
    if (t.error != 0) last_error_ = t.error;
    if (t.error == 0 && ahead_length_ < kReadAhead) end_seen_ = pos_ + ahead_length_;
    // An empty refill, at the end or on failure, returns what was copied so far; otherwise the
    // loop copies from the new buffer.
    if (t.done == 0) return done;
  }
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  // A write may change buffered bytes or extend the file, so both the buffer and the known end are
  // dropped.
  ahead_length_ = 0;
  end_seen_ = -1;
  return Moved(platform::WriteFullAt(fd_, buffer, Length(count), pos_), pos_, last_error_);
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) { return MovePosition(pos_, offset, origin); }

void TFileStream::SetSize(std::int64_t size) {
  ahead_length_ = 0;
  end_seen_ = -1;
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

std::int64_t TStreamWindow::Read(void* buffer, std::int64_t count) {
  // The base position is set before every transfer because other users of the base stream may have
  // moved it.
  base_.SetPosition(start_ + pos_);
  const std::int64_t n = base_.Read(buffer, count);
  pos_ += n;
  return n;
}

std::int64_t TStreamWindow::Write(const void* buffer, std::int64_t count) {
  base_.SetPosition(start_ + pos_);
  const std::int64_t n = base_.Write(buffer, count);
  pos_ += n;
  return n;
}

void TStreamWindow::SetSize(std::int64_t size) {
  // Sizes count from start_: SetSize(0) cuts the base stream at start_.
  base_.SetSize(start_ + size);
  pos_ = std::min(pos_, size);
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  return ReadBytes(data_.data(), Size(), pos_, buffer, count);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  if (pos_ == Size()) {
    // Appending (the usual case) copies once, without clearing new room first.
    data_.insert(data_.end(), p, p + count);
  } else {
    // After a Seek past the end, resize fills the gap with zeros before the copy.
    if (pos_ + count > Size()) data_.resize(static_cast<std::size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, p, static_cast<std::size_t>(count));
  }
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) { return MovePosition(pos_, offset, origin); }

void TMemoryStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<std::size_t>(size));
  // The position never stays beyond the new end.
  if (pos_ > size) pos_ = size;
}

}  // namespace pictova::zip
