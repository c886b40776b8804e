/*
 * Builds size, read-all and copy on top of the virtual Read, Write and Seek, and implements a
 * memory stream as a byte vector plus a separate position that may lie outside it.
 */
#include "db/components/stream.h"

#include <algorithm>
#include <cstring>

namespace pictova::db {

// Seeks to the end and back, so the caller's position is kept.
std::int64_t TStream::Size() {
  const std::int64_t position = Position();
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

std::vector<std::uint8_t> TStream::ReadAll() {
  // Reads from the start until a short or empty read and trims the vector to what arrived; the
  // position ends after the last byte read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(Size(), 0)));
  SetPosition(0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::int64_t got = Read(bytes.data() + done, static_cast<std::int64_t>(bytes.size() - done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// Count 0 rewinds the source and copies all of it; any other count copies from the source's
// current position in 64 KiB chunks, stopping early at a short read and answering the bytes
// copied.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::int64_t copied = 0;
  while (copied < count) {
    const std::int64_t wanted = std::min<std::int64_t>(count - copied, static_cast<std::int64_t>(chunk.size()));
    const std::int64_t got = source.Read(chunk.data(), wanted);
    if (got <= 0) break;
    Write(chunk.data(), got);
    copied += got;
  }
  return copied;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  // A position before 0, or at or past the end, reads nothing.
  if (count <= 0 || position_ >= size || position_ < 0) return 0;
  const std::int64_t got = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(got));
  position_ += got;
  return got;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const std::int64_t end = position_ + count;
  // Writing past the end grows the vector with zeros: at position 10 of a 4-byte stream, writing 2
  // bytes gives 12 bytes with bytes 4 to 9 zero.
  if (end > Size()) bytes_.resize(static_cast<std::size_t>(end));
  std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TStream::SeekTarget(std::int64_t position, std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: return offset;
    case soCurrent: return position + offset;
    case soEnd: return Size() + offset;
  }
  return position;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // No bounds are applied, so the position may become negative or pass the end; Read and Write
  // handle both.
  position_ = SeekTarget(position_, offset, origin);
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  // Shrinking pulls the position back to the new end; a negative size empties the stream.
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

}  // namespace pictova::db
