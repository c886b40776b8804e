/*
 * Keeps a file's bytes in a vector of fixed-size heap blocks and serves the base file's calls from
 * them, each public override under the access lock. The overrides look up the handle and let
 * TBaseFile keep positions and size, while CopyOut, CopyIn and ZeroRange move bytes across block
 * edges through At. Write and SeekAndWrite both end in WriteHeld. ResizeBlocks only adds blocks
 * for a positive size, so blocks past a cut stay until ReleaseSpareMemory drops them.
 */
#include "db/storage/memory_file.h"

#include <algorithm>
#include <cstring>

namespace pictova::db {

TMemoryFile::TMemoryFile(TDataEngine& engine, const std::string& name) : TBaseFile(engine) { name_ = name; }

void TMemoryFile::ResizeBlocks(std::int64_t size) {
  // Zero or less drops every block; a positive size never removes one.
  if (size <= 0) {
    blocks_.clear();
    allocated_ = 0;
    return;
  }
  // Rounds up to whole blocks: a size of 70000 gives (70000 + 65527) / 65528 = 2 blocks, 131056
  // bytes.
  const std::int64_t wanted = (size + BlockSize - 1) / BlockSize * BlockSize;
  while (allocated_ < wanted) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(BlockSize)));
    allocated_ += BlockSize;
  }
}

void TMemoryFile::CopyOut(std::int64_t position, std::uint8_t* buffer, std::int64_t count) const {
  while (count > 0) {
    // Each piece stops at the end of the current block: position 65520 with count 20 copies 8
    // bytes, then 12 from the start of the next block. The blocks must already cover the whole
    // range.
    const std::int64_t piece = std::min(count, BlockSize - position % BlockSize);
    std::memcpy(buffer, At(position), static_cast<std::size_t>(piece));
    buffer += piece;
    position += piece;
    count -= piece;
  }
}

void TMemoryFile::CopyIn(std::int64_t position, const std::uint8_t* buffer, std::int64_t count) {
  while (count > 0) {
    const std::int64_t piece = std::min(count, BlockSize - position % BlockSize);
    std::memcpy(At(position), buffer, static_cast<std::size_t>(piece));
    buffer += piece;
    position += piece;
    count -= piece;
  }
}

void TMemoryFile::ZeroRange(std::int64_t from, std::int64_t to) {
  // Clamped to the allocated bytes so At never indexes past the last block.
  to = std::min(to, allocated_);
  while (from < to) {
    const std::int64_t piece = std::min(to - from, BlockSize - from % BlockSize);
    std::memset(At(from), 0, static_cast<std::size_t>(piece));
    from += piece;
  }
}

std::int64_t TMemoryFile::HeldMemory() {
  TCriticalSectionGuard guard(accessLock_);
  return allocated_;
}

void TMemoryFile::ReleaseSpareMemory() {
  TCriticalSectionGuard guard(accessLock_);
  // Blocks that the current size needs, rounded up; a size of 0 needs none.
  const std::size_t needed = static_cast<std::size_t>((size_ + BlockSize - 1) / BlockSize);
  if (needed >= blocks_.size()) return;
  blocks_.resize(needed);
  // Also asks the vector to give back its spare capacity.
  blocks_.shrink_to_fit();
  allocated_ = static_cast<std::int64_t>(needed) * BlockSize;
}

std::span<const std::uint8_t> TMemoryFile::HeldBytes(std::int64_t offset, std::int64_t length) {
  TCriticalSectionGuard guard(accessLock_);
  if (offset < 0 || offset >= size_ || length <= 0) return {};
  // The span ends at the file's end and at the block's end, so a caller wanting more calls again
  // from offset plus the span's length: offset 65000 with length 1000 gets 528 bytes.
  const std::int64_t piece = std::min({length, size_ - offset, BlockSize - offset % BlockSize});
  return {At(offset), static_cast<std::size_t>(piece)};
}

std::span<std::uint8_t> TMemoryFile::RoomPastEnd(std::int64_t offset) {
  TCriticalSectionGuard guard(accessLock_);
  // Another handle could write past the end meanwhile.
  if (!Exclusive || OpenHandleCount() != 1 || offset < size_) return {};
  // Makes the block holding `offset` exist so At is valid there; the size stays as it is, and the
  // bytes hold whatever the block held until a write from At(offset) takes them in.
  ResizeBlocks(offset + 1);
  return {At(offset), static_cast<std::size_t>(BlockSize - offset % BlockSize)};
}

std::int32_t TMemoryFile::CreateNew() {
  TCriticalSectionGuard guard(accessLock_);
  // Drops every block before the base file starts the file afresh.
  ResizeBlocks(0);
  return TBaseFile::CreateNew();
}

std::int64_t TMemoryFile::Read(std::int32_t handle, void* buffer, std::int64_t count) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  if (index < 0) return 0;
  // Taken before the base call, which does the bookkeeping; the bytes are then copied from this
  // start for the count it reports.
  const std::int64_t start = HandlePosition(index);
  const std::int64_t done = TBaseFile::Read(handle, buffer, count);
  if (done > 0) CopyOut(start, static_cast<std::uint8_t*>(buffer), done);
  return done;
}

std::int64_t TMemoryFile::WriteHeld(int index, const void* buffer, std::int64_t count) {
  std::int64_t& position = HandlePosition(index);
  // As the base file counts a write: nothing before the start of a file or
  // for a negative count; a count of 0 truncates at the position.
  if (count < 0 || position < 0) return 0;
  const std::int64_t start = position;
  const std::int64_t oldSize = size_;
  // A zero count sets the size to the position, cutting or growing: size 100 at position 150
  // becomes 150 with bytes 100 to 149 zeroed.
  if (count == 0) {
    size_ = start;
    ResizeBlocks(size_);
    if (size_ > oldSize) ZeroRange(oldSize, size_);
    return 0;
  }
  // Writing 50 bytes at 200 into a file of 100 makes the size 250, moves the position to 250 and
  // zeroes 100 to 199 before copying.
  size_ = std::max(size_, start + count);
  position = start + count;
  ResizeBlocks(size_);
  if (start > oldSize) ZeroRange(oldSize, start);
  // Bytes made where they lie (RoomPastEnd) are written from there.
  if (buffer != At(start)) {
    CopyIn(start, static_cast<const std::uint8_t*>(buffer), count);
  }
  return count;
}

std::int64_t TMemoryFile::Write(std::int32_t handle, const void* buffer, std::int64_t count) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  if (index < 0) return 0;
  return WriteHeld(index, buffer, count);
}

std::int64_t TMemoryFile::SeekAndWrite(std::int32_t handle, std::int64_t offset, const void* buffer, std::int64_t count,
                                       std::int64_t& position) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  // An unknown handle seeks to 0 and writes nothing, as the two calls do.
  if (index < 0) {
    position = 0;
    return 0;
  }
  // The position is set and reported even for a negative offset, which then writes nothing.
  HandlePosition(index) = offset;
  position = offset;
  if (offset < 0) return 0;
  return WriteHeld(index, buffer, count);
}

}  // namespace pictova::db
