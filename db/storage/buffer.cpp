#include "db/storage/buffer.h"

#include <algorithm>
#include <cstring>

#include "db/storage/buffered_file.h"

namespace pictova::db {

TBuffer::TBuffer(TBufferedFile& owner) : owner_(owner), changeStamp_(++owner.lastStamp_) {
  SetDataSize(owner.GetBlockDataSize());
}

void TBuffer::SetDirty(bool dirty) {
  const bool was = Reusable();
  dirty_ = dirty;
  changeStamp_ = ++owner_.lastStamp_;
  NoteReusable(was);
}

void TBuffer::CountReusable(bool reusable) {
  if (reusable) {
    ++owner_.reusableCount_;
  } else {
    --owner_.reusableCount_;
  }
}

void TBuffer::SetDataSize(std::uint32_t size) {
  if (size == 0) {
    data_.clear();
  } else if (size > data_.size()) {
    data_.resize(size, 0);
  }
  usedSize_ = size;
}

void TBuffer::Assign(const TBuffer& other) {
  SetDirty(other.dirty_);
  blockNumber_ = other.blockNumber_;
  const std::uint32_t count = std::min(usedSize_, other.usedSize_);
  if (count > 0) std::memmove(data_.data(), other.data_.data(), count);
}

void TBuffer::SetData(const void* bytes) {
  if (usedSize_ > 0) std::memmove(data_.data(), bytes, usedSize_);
  SetDirty(true);
}

void TBuffer::GetData(void* bytes) const {
  if (usedSize_ > 0) std::memmove(bytes, data_.data(), usedSize_);
}

void TBuffer::Clear(std::uint8_t /*indexNumber*/) {
  std::fill(data_.begin(), data_.end(), std::uint8_t{0});
  SetDirty(false);
}

void TBuffer::LoadFromBuffer(const std::uint8_t* image) {
  const std::uint32_t size = owner_.GetBlockDataSize();
  if (size > data_.size()) data_.resize(size, 0);
  std::memcpy(data_.data(), image, size);
  SetDirty(false);
}

void TBuffer::SaveToBuffer(std::uint8_t* image) {
  const std::uint32_t blockDataSize = owner_.GetBlockDataSize();
  const std::uint32_t size = std::min<std::uint32_t>(blockDataSize, AllocatedSize());
  std::memcpy(image, data_.data(), size);
  // A data area smaller than the block (freed) saves as zeros.
  std::memset(image + size, 0, blockDataSize - size);
  SetDirty(false);
}

bool TBuffer::SameAs(const TBuffer& other) const {
  return usedSize_ == other.usedSize_ && (usedSize_ == 0 || std::memcmp(data_.data(), other.data_.data(), usedSize_) == 0);
}

bool TBuffer::SameData(const void* bytes) const {
  return usedSize_ == 0 || std::memcmp(data_.data(), bytes, usedSize_) == 0;
}

}  // namespace pictova::db
