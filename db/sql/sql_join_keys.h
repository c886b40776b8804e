#pragma once
// The chains of a join's hash side by an integral key's value (see
// sql_join_hash.h): each key's first and last position. The keys lie in
// one flat open-addressed table, and once they are all in, keys that lie
// close together (ids counted up from 1) go to an array indexed by the key
// instead. Every row of the other side looks its key up, in that side's
// order: a table of nodes costs a cache miss or two per look-up where the
// keys come at random, a flat table one, an array of chains (half the
// bytes) less.
// Not for use outside db/sql.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pictova::db {

class TKeyChains {
 public:
  using TChain = std::pair<std::int32_t, std::int32_t>;
  static constexpr std::int32_t kNone = -1;

  // Room for `keys` keys made at once.
  void Reserve(std::size_t keys) {
    Unsettle();
    if (keys * 2 > slots_.size()) Rehash(std::bit_ceil(std::max<std::size_t>(keys * 2, kFewestSlots)));
  }

  void Clear() {
    slots_.clear();
    direct_.clear();
    count_ = 0;
    low_ = 0;
    high_ = 0;
  }

  // The key's chain, made empty when new.
  TChain& ChainOf(std::uint64_t key) {
    Unsettle();
    if ((count_ + 1) * 2 > slots_.size()) Rehash(std::max(slots_.size() * 2, kFewestSlots));
    for (std::size_t at = Home(key);; at = (at + 1) & (slots_.size() - 1)) {
      TSlot& slot = slots_[at];
      if (slot.chain.first == kEmpty) {
        slot.key = key;
        slot.chain = {kNone, kNone};
        low_ = count_ == 0 ? key : std::min(low_, key);
        high_ = count_ == 0 ? key : std::max(high_, key);
        ++count_;
        return slot.chain;
      }
      if (slot.key == key) return slot.chain;
    }
  }

  // The key's chain; {kNone, kNone} for a key with none.
  TChain Find(std::uint64_t key) const {
    if (!direct_.empty()) {
      const std::uint64_t index = key - low_;
      return index < direct_.size() ? direct_[index] : TChain{kNone, kNone};
    }
    if (count_ == 0) return {kNone, kNone};
    for (std::size_t at = Home(key);; at = (at + 1) & (slots_.size() - 1)) {
      const TSlot& slot = slots_[at];
      if (slot.chain.first == kEmpty) return {kNone, kNone};
      if (slot.key == key) return slot.chain;
    }
  }

  // The keys went to the array.
  bool Settled() const { return !direct_.empty(); }
  // Every key's chain, in the keys' order once settled.
  template <class Visit>
  void ForEachChain(Visit visit) const {
    for (const TChain& chain : direct_) {
      if (chain.first != kNone) visit(chain);
    }
    for (const TSlot& slot : slots_) {
      if (slot.chain.first >= 0) visit(slot.chain);
    }
  }

  // All keys are in: where they lie close enough together, the array
  // indexed by the key takes no more memory than the table and serves the
  // look-ups from then on.
  void Settle() {
    if (!direct_.empty() || count_ == 0 || high_ - low_ >= std::uint64_t{count_} * 2 + kFewestSlots) return;
    direct_.assign(static_cast<std::size_t>(high_ - low_ + 1), TChain{kNone, kNone});
    for (const TSlot& slot : slots_) {
      if (slot.chain.first != kEmpty) direct_[static_cast<std::size_t>(slot.key - low_)] = slot.chain;
    }
    slots_ = {};
  }

 private:
  struct TSlot {
    std::uint64_t key = 0;
    TChain chain{kEmpty, kEmpty};
  };
  static constexpr std::int32_t kEmpty = -2;
  static constexpr std::size_t kFewestSlots = 64;

  // Fibonacci hashing: ids that count up spread over the whole table.
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(slots_.size())));
  }

  void Rehash(std::size_t size) {
    std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(size));
    for (const TSlot& slot : old) {
      if (slot.chain.first != kEmpty) Place(slot);
    }
  }

  void Place(const TSlot& slot) {
    std::size_t at = Home(slot.key);
    while (slots_[at].chain.first != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = slot;
  }

  // Back to the table before a key is added or a chain changed: the array
  // keeps no reference a caller could write through. (A key whose chain is
  // still empty finds none either way, and is left out.)
  void Unsettle() {
    if (direct_.empty()) return;
    slots_.assign(std::bit_ceil(std::max<std::size_t>(count_ * 2, kFewestSlots)), TSlot{});
    count_ = 0;
    for (std::size_t index = 0; index < direct_.size(); ++index) {
      if (direct_[index].first == kNone) continue;
      Place(TSlot{low_ + index, direct_[index]});
      ++count_;
    }
    direct_.clear();
  }

  std::vector<TSlot> slots_;
  // The settled chains, the key minus low_ their index; entries of keys
  // that have none are {kNone, kNone}.
  std::vector<TChain> direct_;
  std::size_t count_ = 0;
  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
};

}  // namespace pictova::db
