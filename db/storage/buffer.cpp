/*
 * TBuffer's out-of-line members: constructors that size the data area to the owner's block data
 * size, growth and release of that area in block memory, and copies between buffers and disk
 * images. Each whole change first calls BeforeWholeChange, so an open savepoint logs the old
 * bytes, and ends with SetDirty. Counting reusable buffers and undo logging are handed to the
 * owning TBufferedFile.
 */
#include "db/storage/buffer.h"

#include <algorithm>
#include <cstring>

#include "db/storage/buffered_file.h"

namespace pictova::db {

// Every byte of the object counts against a pool's memory budget.
static_assert(sizeof(void*) != 8 || sizeof(TBuffer) <= 64, "a buffer object outgrew one cache line");

// Each constructor takes the next stamp of the owner's sequence, so buffers of one file start with
// distinct stamps.
TBuffer::TBuffer(TBufferedFile& owner) : owner_(owner), changeStamp_(++owner.lastStamp_) {
  SetDataSize(owner.GetBlockDataSize());
}

// The area is taken without zeroing; with a block data size of 0 no area is taken, yet the used
// size still follows it.
TBuffer::TBuffer(TBufferedFile& owner, TUnzeroedArea) : owner_(owner), changeStamp_(++owner.lastStamp_) {
  const std::uint32_t size = owner.GetBlockDataSize();
  if (size > 0) {
    data_ = static_cast<std::uint8_t*>(AllocateBlockMemory(size));
    allocatedSize_ = size;
  }
  usedSize_ = size;
}

// inlineData_ marks the area as part of the object's piece, so FreeData and Dispose never free it
// on its own.
TBuffer::TBuffer(TBufferedFile& owner, std::uint8_t* area, std::uint32_t size)
    : owner_(owner), data_(area), allocatedSize_(size), inlineData_(1), changeStamp_(++owner.lastStamp_) {
  std::memset(area, 0, size);
  SetDataSize(owner.GetBlockDataSize());
}

TBuffer::~TBuffer() { FreeData(); }

void TBuffer::FreeData() {
  if (data_ != nullptr && !inlineData_) FreeBlockMemory(data_, allocatedSize_);
  data_ = nullptr;
  allocatedSize_ = 0;
  inlineData_ = 0;
}

// Puts one or two pieces: the data area when it fits a piece and is not inline, then always the
// object itself.
std::size_t TBuffer::Dispose(TBuffer* buffer, void** pieces) {
  std::size_t count = 0;
  if (buffer->data_ != nullptr && !buffer->inlineData_) {
    if (buffer->allocatedSize_ > kLargestBlockPiece) {
      FreeBlockMemory(buffer->data_, buffer->allocatedSize_);
    } else {
      pieces[count++] = buffer->data_;
    }
  }
  // Fields are reset before the destructor runs, so its FreeData frees nothing a second time.
  buffer->data_ = nullptr;
  buffer->allocatedSize_ = 0;
  buffer->inlineData_ = 0;
  // Every kind of buffer object is far smaller than the largest piece, as
  // its operator new took it.
  buffer->~TBuffer();
  pieces[count++] = buffer;
  return count;
}

void TBuffer::CountReusable(bool reusable) {
  if (reusable) {
    ++owner_.reusableCount_;
    // A buffer that becomes reusable inside the passed-over run ends the run at it, so the next
    // FindReusable search reaches it again.
    if (passedOver_) owner_.EndPassedOverAt(this);
  } else {
    --owner_.reusableCount_;
  }
}

void TBuffer::LogOldBytes(std::uint32_t from, std::uint32_t to) { owner_.LogUndo(*this, from, to); }

void TBuffer::LogShift(std::uint32_t from, std::uint32_t length, std::uint32_t tail, bool inserted) {
  owner_.LogUndoShift(*this, from, length, tail, inserted);
}

void TBuffer::SetDataSize(std::uint32_t size) {
  if (size == 0) {
    BeforeWholeChange();
    // The storage serves the buffer's next block; it reads as zeros, as a
    // fresh area would.
    if (allocatedSize_ > 0) std::memset(data_, 0, allocatedSize_);
  } else {
    GrowData(size);
  }
  usedSize_ = size;
}

void TBuffer::GrowData(std::uint32_t size) {
  // The area never shrinks; a smaller size leaves it as it is.
  if (size <= allocatedSize_) return;
  // The new area is taken before the old one goes: a failure leaves the
  // buffer as it was. Bytes beyond the old area read as zeros.
  auto* grown = static_cast<std::uint8_t*>(AllocateBlockMemory(size));
  const std::uint32_t old = allocatedSize_;
  if (old > 0) std::memcpy(grown, data_, old);
  std::memset(grown + old, 0, size - old);
  FreeData();
  data_ = grown;
  allocatedSize_ = size;
}

void TBuffer::Assign(const TBuffer& other) {
  BeforeWholeChange();
  SetDirty(other.dirty_);
  blockNumber_ = other.blockNumber_;
  // Copies the smaller used size without changing this buffer's own: with 100 used here and 200 in
  // other, 100 bytes are copied.
  const std::uint32_t count = std::min(usedSize_, other.usedSize_);
  if (count > 0) std::memmove(data_, other.data_, count);
}

void TBuffer::AssignShape(const TBuffer& other) {
  GrowData(other.usedSize_);
  usedSize_ = other.usedSize_;
  SetDirty(other.dirty_);
  blockNumber_ = other.blockNumber_;
}

void TBuffer::SetData(const void* bytes) {
  BeforeWholeChange();
  if (usedSize_ > 0) std::memmove(data_, bytes, usedSize_);
  SetDirty(true);
}

void TBuffer::GetData(void* bytes) const {
  if (usedSize_ > 0) std::memmove(bytes, data_, usedSize_);
}

// The index number shapes nothing here; only subclasses use it.
void TBuffer::Clear(std::uint8_t /*indexNumber*/) {
  BeforeWholeChange();
  if (allocatedSize_ > 0) std::memset(data_, 0, allocatedSize_);
  SetDirty(false);
}

void TBuffer::LoadFromBuffer(const std::uint8_t* image) { LoadBytes(image, owner_.GetBlockDataSize()); }

void TBuffer::LoadBytes(const std::uint8_t* image, std::uint32_t size) {
  BeforeWholeChange();
  GrowData(size);
  if (size > 0) std::memcpy(data_, image, size);
  SetDirty(false);
}

void TBuffer::SaveToBuffer(std::uint8_t* image) {
  const std::uint32_t blockDataSize = owner_.GetBlockDataSize();
  // With an area of 256 bytes and a block data size of 512, 256 bytes are copied and the other 256
  // are saved as zeros.
  const std::uint32_t size = std::min<std::uint32_t>(blockDataSize, AllocatedSize());
  if (size > 0) std::memcpy(image, data_, size);
  // A data area smaller than the block (freed) saves as zeros.
  std::memset(image + size, 0, blockDataSize - size);
  SetDirty(false);
}

bool TBuffer::SameAs(const TBuffer& other) const {
  // Buffers whose used sizes differ are never the same, even when their shared bytes match.
  return usedSize_ == other.usedSize_ && (usedSize_ == 0 || std::memcmp(data_, other.data_, usedSize_) == 0);
}

bool TBuffer::SameData(const void* bytes) const {
  return usedSize_ == 0 || std::memcmp(data_, bytes, usedSize_) == 0;
}

}  // namespace pictova::db
