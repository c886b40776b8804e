#pragma once

// Where look-ups by key on a unique index led: the record number for an
// index and a key (0 for none). The cursor decides when the memory may
// answer and forgets it when the table changes; this is only the store.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/storage/pool_mark.h"

namespace pictova::db {

class TLookUpMemory {
 public:
  // The remembered record number of `index` and `key`, or null. The key
  // stays the one a following Remember stores.
  const std::int32_t* Find(std::uint8_t index, const std::uint8_t* key, std::size_t length);
  // Find for a key of at most seven bytes, given as the word Find would
  // hold: the index number in its lowest byte, the key's bytes above it
  // and zeros after them.
  const std::int32_t* FindWord(std::uint64_t word, std::size_t length);
  // Stores `number` for the key of the last Find while there is room: once
  // full it keeps what it has, so a run of many keys neither churns it nor
  // pays for its clearing.
  void Remember(std::int32_t number);
  void Forget();

  // The record of the look-up the last Find answered, as KeepRecord kept
  // it: null unless kept with the same `mark` and `size`. The cursor passes
  // the data file's mark, so that a copy stands only while the pool would
  // give the same bytes.
  const std::uint8_t* KeptRecord(const TPoolMark& mark, std::size_t size) const {
    if (last_ == kNoSlot) return nullptr;
    const std::uint32_t kept = slots_[last_].Kept;
    if (kept == 0) return nullptr;
    const TKept& record = kept_[kept - 1];
    if (record.Length != size || !(record.Mark == mark)) return nullptr;
    return records_.data() + record.At;
  }
  // Keeps `size` bytes of `record` for that look-up, while there is room.
  void KeepRecord(const std::uint8_t* record, std::size_t size, const TPoolMark& mark);

 private:
  // Open addressing over one array (a power of two, at most half full): a
  // key's slot is reached without following nodes through the heap. A
  // slot's key (the index number and the key bytes) is kept in keys_ from
  // KeyAt, KeyLength bytes long and padded with zeros to whole words.
  struct TSlot {
    std::uint64_t Hash = 0;
    std::uint32_t KeyAt = 0;
    std::uint16_t KeyLength = 0;
    bool Used = false;
    std::int32_t Number = 0;
    // 1 + the index of its kept record in kept_, 0 for none.
    std::uint32_t Kept = 0;
  };
  // A kept record: Length bytes of records_ from At, good under Mark.
  struct TKept {
    std::uint32_t At = 0;
    std::uint32_t Length = 0;
    TPoolMark Mark;
  };
  // True when the slot holds key_ (hash_ its hash).
  bool Holds(const TSlot& slot) const;
  // The slot of key_: its own, or the empty one it would take.
  TSlot& SlotOf(std::uint64_t hash);
  void Grow();
  // Find's probe of the slots for the key held in key_.
  const std::int32_t* Probe(bool oneWord, std::uint64_t word);

  std::vector<TSlot> slots_;
  // slots_.size() - 1 while there are slots.
  std::size_t mask_ = 0;
  std::string keys_;
  std::size_t count_ = 0;
  // The key of the last Find (index number first), in memory of its own
  // that grows and is never given back.
  std::unique_ptr<char[]> key_;
  std::size_t keyCapacity_ = 0;
  std::size_t keyLength_ = 0;
  std::size_t paddedLength_ = 0;
  std::uint64_t hash_ = 0;
  // The slot of the last Find's answer, kNoSlot for none.
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  std::size_t last_ = kNoSlot;
  std::vector<TKept> kept_;
  std::vector<std::uint8_t> records_;
};

}  // namespace pictova::db
