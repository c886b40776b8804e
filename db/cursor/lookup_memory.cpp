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
// How many bytes the kept records take at most.
constexpr std::size_t kRememberedRecordBytes = std::size_t{256} << 10;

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

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t FoldWord(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

std::uint64_t FinishHash(std::uint64_t hash) {
  hash *= kMultiplier;
  return hash ^ (hash >> 32);
}

std::uint64_t KeyHash(const char* bytes, std::size_t padded, std::size_t length) {
  std::uint64_t hash = length * kMultiplier;
  for (std::size_t at = 0; at < padded; at += kWord) hash = FoldWord(hash, Word(bytes + at));
  return FinishHash(hash);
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

// `word`: the key's one word, when it has no more.
inline const std::int32_t* TLookUpMemory::Probe(bool oneWord, std::uint64_t word) {
  // Never 0, the mark of an empty slot. A key of one word (a number's,
  // mostly) is hashed and compared as that word, with no loop over words.
  hash_ = (oneWord ? FinishHash(FoldWord(keyLength_ * kMultiplier, word))
                   : KeyHash(key_.get(), paddedLength_, keyLength_)) |
          1;
  last_ = kNoSlot;
  if (slots_.empty()) return nullptr;
  // The slot the hash points at mostly answers at once.
  const std::size_t at = static_cast<std::size_t>(hash_) & mask_;
  const TSlot& first = slots_[at];
  if (!first.Used) return nullptr;
  if (oneWord ? first.Hash == hash_ && first.KeyLength == keyLength_ && Word(keys_.data() + first.KeyAt) == word
              : Holds(first)) {
    last_ = at;
    return &first.Number;
  }
  TSlot& slot = SlotOf(hash_);
  if (!slot.Used) return nullptr;
  last_ = static_cast<std::size_t>(&slot - slots_.data());
  return &slot.Number;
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
  const bool oneWord = paddedLength_ == kWord;
  return Probe(oneWord, oneWord ? Word(stored) : 0);
}

const std::int32_t* TLookUpMemory::FindWord(std::uint64_t word, std::size_t length) {
  keyLength_ = length + 1;
  paddedLength_ = kWord;
  if (keyCapacity_ < kWord) {
    keyCapacity_ = 64;
    key_ = std::make_unique_for_overwrite<char[]>(keyCapacity_);
  }
  std::memcpy(key_.get(), &word, kWord);
  return Probe(true, word);
}

void TLookUpMemory::KeepRecord(const std::uint8_t* record, std::size_t size, const TPoolMark& mark) {
  if (last_ == kNoSlot || size == 0) return;
  TSlot& slot = slots_[last_];
  // A record read again under a newer stamp takes the place it had.
  if (slot.Kept == 0 || kept_[slot.Kept - 1].Length != size) {
    if (records_.size() + size > kRememberedRecordBytes) return;
    kept_.push_back({static_cast<std::uint32_t>(records_.size()), static_cast<std::uint32_t>(size), {}});
    slot.Kept = static_cast<std::uint32_t>(kept_.size());
    records_.resize(records_.size() + size);
  }
  TKept& kept = kept_[slot.Kept - 1];
  std::memcpy(records_.data() + kept.At, record, size);
  kept.Mark = mark;
}

void TLookUpMemory::Remember(std::int32_t number) {
  last_ = kNoSlot;
  if (count_ >= kRememberedLookUps || keys_.size() + paddedLength_ > kRememberedKeyBytes) return;
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  TSlot& slot = SlotOf(hash_);
  slot.Hash = hash_;
  slot.Kept = 0;
  slot.KeyAt = static_cast<std::uint32_t>(keys_.size());
  slot.KeyLength = static_cast<std::uint16_t>(keyLength_);
  slot.Used = true;
  slot.Number = number;
  keys_.append(key_.get(), paddedLength_);
  ++count_;
}

void TLookUpMemory::Forget() {
  last_ = kNoSlot;
  // Emptying walks every slot: an empty memory is left as it is.
  if (count_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), TSlot{});
  keys_.clear();
  kept_.clear();
  records_.clear();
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
