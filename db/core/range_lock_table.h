#pragma once
// The process's table of held byte ranges, one ordered set per file identity.
//
// The kernel's open-file-description locks keep two handles of one file
// apart, but not two requests through the same handle, and unlocking part of
// a range would split it. This table refuses any overlap, whoever holds it,
// and releases only a range exactly as it was taken, so sessions of one
// process exclude each other as processes do. Held ranges never overlap, so
// each file's ranges are kept ordered by their first byte and a request is
// checked against its two neighbours only: IsFree, Add and Remove take
// logarithmic time in the number of ranges held on the file, RemoveOwner
// linear time. A file's entry outlives its last range until RemoveOwner
// (a handle's close) finds it empty. Not thread-safe: the POSIX layer calls
// it under its own mutex.

#include <cstddef>
#include <cstdint>
#include <map>

namespace pictova::db {

struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const TFileIdentity&) const = default;
};

class TRangeLockTable {
 public:
  // Ranges are [offset, offset + length) with length > 0 and no overflow.
  bool IsFree(const TFileIdentity& file, std::int64_t offset, std::int64_t length) const;
  // Takes the range for the owner; false, changing nothing, when any of it
  // is held already.
  bool Add(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset, std::int64_t length);
  // True when the owner holds exactly that range.
  bool Holds(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset, std::int64_t length) const;
  // True when the owner held exactly that range, which is then removed.
  bool Remove(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset, std::int64_t length);
  void RemoveOwner(const TFileIdentity& file, std::intptr_t owner);
  // Ranges of the owner that touch [first, last].
  std::size_t CountOwnedWithin(const TFileIdentity& file, std::intptr_t owner, std::int64_t first,
                               std::int64_t last) const;
  // Ranges held on the file, by every owner.
  std::size_t HeldCount(const TFileIdentity& file) const;

 private:
  struct THeldRange {
    std::int64_t length;
    std::intptr_t owner;
  };
  // First byte -> range.
  using TFileRanges = std::map<std::int64_t, THeldRange>;

  static bool Overlaps(const TFileRanges& ranges, std::int64_t offset, std::int64_t length);

  std::map<TFileIdentity, TFileRanges> held_;
  // The node of the range removed last, for the next one added.
  TFileRanges::node_type spare_;
};

}  // namespace pictova::db
