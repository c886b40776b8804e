#include "zip/room.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pictova::zip {

namespace {

struct TKeptRoom {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t capacity = 0;
};

thread_local TKeptRoom kept[2];

}  // namespace

TZaRoom::TZaRoom(TZaRoomKind kind) : kind_(kind) {
  TKeptRoom& k = kept[static_cast<int>(kind)];
  data_ = std::move(k.data);
  capacity_ = std::exchange(k.capacity, 0);
}

TZaRoom::~TZaRoom() {
  if (!data_ || capacity_ > kKeptBytes) return;
  TKeptRoom& k = kept[static_cast<int>(kind_)];
  if (capacity_ > k.capacity) {
    k.data = std::move(data_);
    k.capacity = capacity_;
  }
}

std::uint8_t* TZaRoom::Reserve(std::size_t bytes, std::size_t keep) {
  if (bytes <= capacity_ && data_) return data_.get();
  // Grown by half again at least, so that appending stays linear.
  const std::size_t capacity = std::max({bytes, capacity_ + capacity_ / 2, std::size_t{4096}});
  auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (keep > 0) std::memcpy(data.get(), data_.get(), std::min(keep, capacity_));
  data_ = std::move(data);
  capacity_ = capacity;
  return data_.get();
}

void TZaRoom::Release() {
  data_.reset();
  capacity_ = 0;
}

}  // namespace pictova::zip
