/*
 * Implements the low-level file object that keeps a size, a position for each handle and the byte
 * ranges locked on it, but stores no bytes. Every method takes the recursive access lock. Seek
 * sets a handle's position, Read and Write move it forward, and Write also grows or cuts the size.
 * SeekAndRead and SeekAndWrite run the seek and the transfer inside one hold of that lock.
 */
#include "db/storage/base_file.h"

#include <algorithm>
#include <iterator>

namespace pictova::db {

TBaseFile::TBaseFile(TDataEngine& engine) : engine_(engine) {
  handles_.reserve(64);
  accessLock_ = OSAllocCriticalSection();
  OSInitCriticalSection(accessLock_);
}

TBaseFile::~TBaseFile() {
  OSDeleteCriticalSection(accessLock_);
  // The section is deleted before its memory is freed, the reverse of the constructor's steps.
  OSFreeCriticalSection(accessLock_);
}

std::int64_t TBaseFile::GetSize() {
  TCriticalSectionGuard guard(accessLock_);
  return size_;
}

std::int32_t TBaseFile::AddHandle() {
  // Handle numbers rise from 1 and are never reused, so a released number cannot match a later
  // handle. Callers hold the access lock.
  handles_.push_back(TFileHandleEntry{++lastHandleNumber_, 0});
  ++openHandleCount_;
  return lastHandleNumber_;
}

std::int32_t TBaseFile::CreateNew() {
  TCriticalSectionGuard guard(accessLock_);
  const std::int32_t handle = AddHandle();
  size_ = 0;
  return handle;
}

std::int32_t TBaseFile::OpenHandle() {
  TCriticalSectionGuard guard(accessLock_);
  return AddHandle();
}

void TBaseFile::ReleaseHandle(std::int32_t handle) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  if (index < 0) return;
  handles_.erase(handles_.begin() + index);
  --openHandleCount_;
}

std::int32_t TBaseFile::Rename(const std::string& newName) {
  TCriticalSectionGuard guard(accessLock_);
  name_ = newName;
  return 0;
}

std::int32_t TBaseFile::Delete() { return 0; }

std::int64_t TBaseFile::Read(std::int32_t handle, void* /*buffer*/, std::int64_t count) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  if (index < 0 || count <= 0) return 0;
  std::int64_t& position = HandlePosition(index);
  if (position < 0 || position >= size_) return 0;
  // Reads stop at the end: with size 10, position 8 and count 5, the read gives 2 and leaves the
  // position at 10.
  const std::int64_t available = std::min(count, size_ - position);
  position += available;
  return available;
}

std::int64_t TBaseFile::Write(std::int32_t handle, const void* /*buffer*/, std::int64_t count) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  if (index < 0 || count < 0) return 0;
  std::int64_t& position = HandlePosition(index);
  // Nothing can be written before the start of a file.
  if (position < 0) return 0;
  if (count == 0) {
    // A zero-byte write sets the size to the position, cutting the file there or, past the end,
    // lengthening it.
    size_ = position;
    return 0;
  }
  // With size 10, position 8 and count 5, both the size and the position become 13.
  size_ = std::max(size_, position + count);
  position += count;
  return count;
}

std::int64_t TBaseFile::SeekAndWrite(std::int32_t handle, std::int64_t offset, const void* buffer, std::int64_t count,
                                     std::int64_t& position) {
  TCriticalSectionGuard guard(accessLock_);
  // Because the lock is recursive, Seek and Write can take it again inside this hold, so no other
  // thread moves the handle between the two steps.
  position = Seek(handle, 0, offset);
  if (position < 0) return 0;
  return Write(handle, buffer, count);
}

std::int64_t TBaseFile::SeekAndRead(std::int32_t handle, std::int64_t offset, void* buffer, std::int64_t count,
                                    std::int64_t& position) {
  TCriticalSectionGuard guard(accessLock_);
  position = Seek(handle, 0, offset);
  if (position < 0) return 0;
  return Read(handle, buffer, count);
}

bool TBaseFile::Flush() { return true; }

std::int64_t TBaseFile::Seek(std::int32_t handle, int origin, std::int64_t offset) {
  TCriticalSectionGuard guard(accessLock_);
  const int index = FindHandle(handle);
  if (index < 0) return 0;
  std::int64_t& position = HandlePosition(index);
  switch (origin) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = size_ + offset; break;
    default: break;
  }
  return position;
}

bool TBaseFile::LockRange(std::int64_t offset, std::int64_t length) {
  TCriticalSectionGuard guard(accessLock_);
  // End is inclusive: offset 10 with length 10 covers bytes 10 to 19.
  const std::int64_t end = offset + length - 1;
  // Held ranges are disjoint: only the neighbours of the offset can meet
  // the new range.
  const auto after = heldRanges_.lower_bound(offset);
  // The first range starting at or after the offset clashes if it starts by the new end, and the
  // range before it clashes if it reaches the offset. With 10–19 held, a lock at 15 of length 10
  // fails on the range before.
  if (after != heldRanges_.end() && after->second.Start <= end) return false;
  if (after != heldRanges_.begin() && std::prev(after)->second.End >= offset) return false;
  heldRanges_.emplace_hint(after, offset, THeldRange{offset, end, length});
  return true;
}

bool TBaseFile::UnlockRange(std::int64_t offset, std::int64_t /*length*/) {
  TCriticalSectionGuard guard(accessLock_);
  // The range is found by its offset alone; the length is not compared.
  return heldRanges_.erase(offset) == 1;
}

int TBaseFile::FindHandle(std::int32_t handle) const {
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i].Number == handle) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace pictova::db
