/*
 * Hands out byte buffers whose memory comes from a per-thread slot for each room kind, so a room
 * built after another of its kind reuses that block. Allocate and Free pick operator new or a
 * huge-page mapping by the same size test, and each block is freed with the capacity it was
 * allocated with, so the two always agree.
 */
#include "zip/room.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/mapped_memory.h"

namespace pictova::zip {

namespace {

std::uint8_t* Allocate(std::size_t bytes) {
  // Large rooms are mapped as huge pages (platform/mapped_memory.h).
  if (bytes >= platform::kHugePageBytes) {
    void* block = platform::MapMemory(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(block);
  }
  return static_cast<std::uint8_t*>(::operator new(bytes));
}

void Free(std::uint8_t* data, std::size_t capacity) noexcept {
  if (data == nullptr) return;
  if (capacity >= platform::kHugePageBytes) {
    platform::UnmapMemory(data, capacity);
  } else {
    ::operator delete(data);
  }
}

struct TKeptRoom {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  ~TKeptRoom() { Free(data, capacity); }
};

// One slot per TZaRoomKind, indexed by its value; a slot's block is freed when the thread ends.
thread_local TKeptRoom kept[2];

}  // namespace

TZaRoom::TZaRoom(TZaRoomKind kind) : kind_(kind) {
  TKeptRoom& k = kept[static_cast<int>(kind)];
  data_ = std::exchange(k.data, nullptr);
  capacity_ = std::exchange(k.capacity, 0);
}

TZaRoom::~TZaRoom() {
  TKeptRoom& k = kept[static_cast<int>(kind_)];
  // A block is kept only if it is no larger than kKeptBytes and larger than the one already kept,
  // which is then freed.
  if (data_ != nullptr && capacity_ <= kKeptBytes && capacity_ > k.capacity) {
    Free(k.data, k.capacity);
    k.data = std::exchange(data_, nullptr);
    k.capacity = capacity_;
  }
  Release();
}

std::uint8_t* TZaRoom::Reserve(std::size_t bytes, std::size_t keep) {
  if (bytes <= capacity_ && data_ != nullptr) return data_;
  // Grown by half again at least, so that appending stays linear; large
  // rooms in whole huge pages.
  std::size_t capacity = std::max({bytes, capacity_ + capacity_ / 2, std::size_t{4096}});
  if (capacity >= platform::kHugePageBytes) {
    capacity = (capacity + platform::kHugePageBytes - 1) / platform::kHugePageBytes * platform::kHugePageBytes;
  }
  std::uint8_t* data = Allocate(capacity);
  if (keep > 0) std::memcpy(data, data_, std::min(keep, capacity_));
  Release();
  data_ = data;
  capacity_ = capacity;
  return data_;
}

void TZaRoom::Release() {
  Free(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace pictova::zip
