#include "db/cursor/lookup_memory.h"

#include <algorithm>
#include <cstring>

namespace pictova::db {

namespace {

// How many look-ups are remembered at most, and how many bytes their keys
// take at most; the slots start at a few and grow.
constexpr std::size_t kRememberedLookUps = 1024;
constexpr std::size_t kRememberedKeyBytes = std::size_t{64} << 10;
constexpr std::size_t kFirstSlots = 64;

// A join asks once per row, with a key of a few bytes. Keys are kept
// padded with zeros to whole eight-byte words, so hashing and comparing
// them reads words of a fixed size: each folded in by a multiply, and the
// high bits mixed down for the mask that picks the slot.
constexpr std::size_t kWord = 8;

std::size_t WholeWords(std::size_t length) { return (length + kWord - 1) / kWord * kWord; }

std::uint64_t Word(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, kWord);
  return word;
}

std::uint64_t KeyHash(const char* bytes, std::size_t padded, std::size_t length) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = length * kMultiplier;
  for (std::size_t at = 0; at < padded; at += kWord) {
    hash = (hash ^ Word(bytes + at)) * kMultiplier;
    hash ^= hash >> 29;
  }
  hash *= kMultiplier;
  return hash ^ (hash >> 32);
}

bool SameWords(const char* a, const char* b, std::size_t padded) {
  for (std::size_t at = 0; at < padded; at += kWord) {
    if (Word(a + at) != Word(b + at)) return false;
  }
  return true;
}

}  // namespace

inline bool TLookUpMemory::Holds(const TSlot& slot) const {
  return slot.Hash == hash_ && slot.KeyLength == keyLength_ &&
         SameWords(keys_.data() + slot.KeyAt, key_.get(), paddedLength_);
}

const std::int32_t* TLookUpMemory::Find(std::uint8_t index, const std::uint8_t* key, std::size_t length) {
  keyLength_ = length + 1;
  paddedLength_ = WholeWords(keyLength_);
  if (paddedLength_ > keyCapacity_) {
    keyCapacity_ = std::max<std::size_t>(paddedLength_, 64);
    key_ = std::make_unique_for_overwrite<char[]>(keyCapacity_);
  }
  char* stored = key_.get();
  // The last word's padding first: the key's bytes then cover the rest.
  std::memset(stored + paddedLength_ - kWord, 0, kWord);
  stored[0] = static_cast<char>(index);
  if (length < kWord) {
    // Most keys are a number or two: a few bytes, copied in pieces of a
    // fixed size rather than through a call.
    std::size_t at = 0;
    if ((length & 4) != 0) {
      std::memcpy(stored + 1, key, 4);
      at = 4;
    }
    if ((length & 2) != 0) {
      std::memcpy(stored + 1 + at, key + at, 2);
      at += 2;
    }
    if ((length & 1) != 0) stored[1 + at] = static_cast<char>(key[at]);
  } else {
    std::memcpy(stored + 1, key, length);
  }
  // Never 0, the mark of an empty slot. A key of one word (a number's,
  // mostly) is hashed and compared as that word, with no loop over words.
  const bool oneWord = paddedLength_ == kWord;
  hash_ = (oneWord ? KeyHash(stored, kWord, keyLength_) : KeyHash(stored, paddedLength_, keyLength_)) | 1;
  if (slots_.empty()) return nullptr;
  // The slot the hash points at mostly answers at once.
  const TSlot& first = slots_[static_cast<std::size_t>(hash_) & mask_];
  if (!first.Used) return nullptr;
  if (oneWord ? first.Hash == hash_ && first.KeyLength == keyLength_ && Word(keys_.data() + first.KeyAt) == Word(stored)
              : Holds(first)) {
    return &first.Number;
  }
  const TSlot& slot = SlotOf(hash_);
  return slot.Used ? &slot.Number : nullptr;
}

void TLookUpMemory::Remember(std::int32_t number) {
  if (count_ >= kRememberedLookUps || keys_.size() + paddedLength_ > kRememberedKeyBytes) return;
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  TSlot& slot = SlotOf(hash_);
  slot.Hash = hash_;
  slot.KeyAt = static_cast<std::uint32_t>(keys_.size());
  slot.KeyLength = static_cast<std::uint16_t>(keyLength_);
  slot.Used = true;
  slot.Number = number;
  keys_.append(key_.get(), paddedLength_);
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
  if (slots_.empty()) {
    slots_.resize(kFirstSlots);
    mask_ = kFirstSlots - 1;
  }
  const std::size_t mask = mask_;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    TSlot& slot = slots_[at];
    if (!slot.Used) return slot;
    if (Holds(slot)) return slot;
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
  mask_ = mask;
}

}  // namespace pictova::db
