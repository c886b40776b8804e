#include "db/cursor/lookup_memory.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace pictova::db {

namespace {

// How many look-ups are remembered at most, and how many bytes their keys
// take at most; the slots start at a few and grow.
constexpr std::size_t kRememberedLookUps = 1024;
constexpr std::size_t kRememberedKeyBytes = std::size_t{64} << 10;
constexpr std::size_t kFirstSlots = 64;

}  // namespace

const std::int32_t* TLookUpMemory::Find(std::uint8_t index, const std::uint8_t* key, std::size_t length) {
  key_.assign(1, static_cast<char>(index));
  key_.append(reinterpret_cast<const char*>(key), length);
  // Never 0, the mark of an empty slot.
  hash_ = std::hash<std::string_view>{}(key_) | 1;
  const TSlot& slot = SlotOf(hash_);
  return slot.Used ? &slot.Number : nullptr;
}

void TLookUpMemory::Remember(std::int32_t number) {
  if (count_ >= kRememberedLookUps || keys_.size() + key_.size() > kRememberedKeyBytes) return;
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  TSlot& slot = SlotOf(hash_);
  slot.Hash = hash_;
  slot.KeyAt = static_cast<std::uint32_t>(keys_.size());
  slot.KeyLength = static_cast<std::uint16_t>(key_.size());
  slot.Used = true;
  slot.Number = number;
  keys_.append(key_);
  ++count_;
}

void TLookUpMemory::Forget() {
  // Emptying walks every slot: an empty memory is left as it is.
  if (count_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), TSlot{});
  keys_.clear();
  count_ = 0;
}

TLookUpMemory::TSlot& TLookUpMemory::SlotOf(std::uint64_t hash) {
  if (slots_.empty()) slots_.resize(kFirstSlots);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    TSlot& slot = slots_[at];
    if (!slot.Used) return slot;
    if (slot.Hash == hash && slot.KeyLength == key_.size() && keys_.compare(slot.KeyAt, slot.KeyLength, key_) == 0) {
      return slot;
    }
  }
}

void TLookUpMemory::Grow() {
  std::vector<TSlot> slots(std::max(kFirstSlots, slots_.size() * 2));
  const std::size_t mask = slots.size() - 1;
  for (const TSlot& slot : slots_) {
    if (!slot.Used) continue;
    std::size_t at = static_cast<std::size_t>(slot.Hash) & mask;
    while (slots[at].Used) at = (at + 1) & mask;
    slots[at] = slot;
  }
  slots_.swap(slots);
}

}  // namespace pictova::db
