#pragma once
// The process's table of held byte ranges, one list per file identity.
//
// The kernel's open-file-description locks keep two handles of one file
// apart, but not two requests through the same handle, and unlocking part of
// a range would split it. This table refuses any overlap, whoever holds it,
// and releases only a range exactly as it was taken, so sessions of one
// process exclude each other as processes do. Held ranges never overlap, so
// each file's ranges are kept in one array ordered by their first byte,
// highest first, and a request is checked against one neighbour only.
// Records are locked from the lowest number up and released from the
// highest down (their bytes count down from the top), so those ranges come
// and go at the array's end; elsewhere an insertion or removal moves the
// ranges behind it, which costs no more than the kernel's own walk over the
// file's locks. The files are kept in an array ordered by identity, the one
// used last looked at first. A file's entry, and its array's memory, outlive
// its last range until RemoveOwner (a handle's close) finds it empty: a
// reader's lock taken and given back again and again allocates nothing.
// Not thread-safe: the POSIX layer calls it under its own mutex.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pictova::db {

struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const TFileIdentity&) const = default;
};

class TRangeLockTable {
 public:
  TRangeLockTable() = default;
  TRangeLockTable(const TRangeLockTable&) = delete;
  TRangeLockTable& operator=(const TRangeLockTable&) = delete;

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
    std::int64_t offset;
    std::int64_t length;
    std::intptr_t owner;
  };
  // Highest first byte first.
  using TRanges = std::vector<THeldRange>;
  struct TFileRanges {
    TFileIdentity file;
    TRanges ranges;
  };

  // The file's entry, or null; the one used last is tried first.
  const TFileRanges* Find(const TFileIdentity& file) const {
    if (lastEntry_ != nullptr && lastEntry_->file == file) [[likely]]
      return lastEntry_;
    return Search(file);
  }
  TFileRanges* Find(const TFileIdentity& file) { return const_cast<TFileRanges*>(std::as_const(*this).Find(file)); }
  const TFileRanges* Search(const TFileIdentity& file) const;
  // The first range starting at or below `last`: the only one that can
  // overlap a request ending there, and where a range starting after every
  // such one belongs.
  static std::size_t FirstAtOrBelow(const TRanges& ranges, std::int64_t last);
  // Whether the range FirstAtOrBelow found (`at`) reaches `offset`: the
  // overlap test of a request starting there.
  static bool ReachesInto(const TRanges& ranges, std::size_t at, std::int64_t offset);
  // The index of the owner's range exactly so, or the count when none is.
  static std::size_t IndexOf(const TRanges& ranges, std::intptr_t owner, std::int64_t offset, std::int64_t length);

  // Ordered by identity; an entry's place moves only when a file is added
  // or dropped, which forgets the one used last.
  std::vector<TFileRanges> files_;
  mutable const TFileRanges* lastEntry_ = nullptr;
};

}  // namespace pictova::db
