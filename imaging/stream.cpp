/*
 * Gives TStream its shared helpers, all built only on the virtual Read, Write and Seek. Gives
 * TMemoryStream a vector-backed store whose position may be anywhere from zero upward, including
 * past the end.
 */
#include "imaging/stream.h"

#include <algorithm>
#include <cstring>

namespace pictova::imaging {

std::int64_t TStream::Size() {
  // The size is the position of the end, found by seeking there and back, so the caller's position
  // is kept.
  const std::int64_t here = Seek(0, soCurrent);
  const std::int64_t end = Seek(0, soEnd);
  Seek(here, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A zero count succeeds without calling Read.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // A count of zero or less copies everything from the source's position to its end, and never
  // less than 0 bytes.
  if (count <= 0) {
    const std::int64_t here = source.Position();
    count = std::max<std::int64_t>(0, source.Size() - here);
  }
  // Copies through a buffer of at most 64 KiB. A short source makes ReadBuffer throw partway
  // through, after the earlier blocks have already been written.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
  std::int64_t left = count;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
    source.ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  return count;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  // Reading at or past the end gives 0, since Seek may move beyond it.
  if (position_ >= size || count == 0) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - position_, count));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const std::int64_t end = position_ + static_cast<std::int64_t>(count);
  // Writing past the end grows the buffer, and any gap left by an earlier seek fills with zero
  // bytes.
  if (end > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(end));
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t target = base + offset;
  if (target < 0) throw EStreamError("Invalid stream position");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  bytes_.resize(static_cast<std::size_t>(size));
  // Shrinking pulls the position back to the new end.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

}  // namespace pictova::imaging
