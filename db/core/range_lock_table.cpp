/*
 * Tracks byte ranges that owners lock on files. A vector of per-file entries is kept sorted by
 * file identity, and each entry holds a vector of disjoint ranges sorted by descending start
 * offset, so the lowest range sits at the back. Search remembers the matched entry in lastEntry_.
 * Where a file entry is inserted or erased, that pointer is reset, because those calls move the
 * vector's elements. Add refuses a request that overlaps a held range; Remove and Holds match a
 * range by owner and exact offset and length, and RemoveOwner by owner alone.
 */
#include "db/core/range_lock_table.h"

#include <algorithm>

namespace pictova::db {

namespace {

// Binary search for the first entry whose file is not less than the key, which is the slot where
// the file is or would be inserted to keep files_ ordered.
template <class TFiles>
auto FileSlot(TFiles& files, const TFileIdentity& file) {
  return std::lower_bound(files.begin(), files.end(), file,
                          [](const auto& entry, const TFileIdentity& key) { return entry.file < key; });
}

}  // namespace

const TRangeLockTable::TFileRanges* TRangeLockTable::Search(const TFileIdentity& file) const {
  const auto it = FileSlot(files_, file);
  if (it == files_.end() || !(it->file == file)) return nullptr;
  // The hit is cached from a const method, so lastEntry_ must be mutable for this to compile.
  lastEntry_ = &*it;
  return lastEntry_;
}

std::size_t TRangeLockTable::FirstAtOrBelow(const TRanges& ranges, std::int64_t last) {
  // Usually every range held starts above: the request belongs at the end.
  if (ranges.empty() || ranges.back().offset > last) return ranges.size();
  // With offsets sorted descending, the predicate holds for a prefix; for example, offsets [100,
  // 50, 10] with last 64 give index 1.
  const auto it = std::partition_point(ranges.begin(), ranges.end(),
                                       [last](const THeldRange& range) { return range.offset > last; });
  return static_cast<std::size_t>(it - ranges.begin());
}

// Continuing the example, range 50 of length 20 ends at byte 69, so it reaches offset 60 but not
// offset 70.
bool TRangeLockTable::ReachesInto(const TRanges& ranges, std::size_t at, std::int64_t offset) {
  // Held ranges are disjoint: of those starting at or before a request's
  // last byte, only the highest (at) can reach into it.
  return at < ranges.size() && ranges[at].offset + (ranges[at].length - 1) >= offset;
}

std::size_t TRangeLockTable::IndexOf(const TRanges& ranges, std::intptr_t owner, std::int64_t offset,
                                     std::int64_t length) {
  // Usually the range given back is the one taken last.
  std::size_t at = ranges.size();
  if (at > 0 && ranges[at - 1].offset == offset) {
    --at;
  } else {
    at = FirstAtOrBelow(ranges, offset);
    // No held range starts exactly at offset, so size() is returned to mean not found.
    if (at == ranges.size() || ranges[at].offset != offset) return ranges.size();
  }
  const THeldRange& range = ranges[at];
  // Owner and length must also match, or size() is returned to mean not found.
  return range.owner == owner && range.length == length ? at : ranges.size();
}

bool TRangeLockTable::IsFree(const TFileIdentity& file, std::int64_t offset, std::int64_t length) const {
  const TFileRanges* entry = Find(file);
  if (entry == nullptr) return true;
  const TRanges& ranges = entry->ranges;
  // offset + (length - 1) is the request's inclusive last byte.
  return !ReachesInto(ranges, FirstAtOrBelow(ranges, offset + (length - 1)), offset);
}

bool TRangeLockTable::Add(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                          std::int64_t length) {
  TFileRanges* entry = Find(file);
  if (entry == nullptr) {
    // Inserting at the sorted slot keeps files_ ordered but can move other entries, so lastEntry_
    // is repointed at the new one.
    const auto added = files_.insert(FileSlot(files_, file), TFileRanges{file, {}});
    lastEntry_ = &*added;
    added->ranges.push_back(THeldRange{offset, length, owner});
    return true;
  }
  TRanges& ranges = entry->ranges;
  // The new range goes in before the one that could overlap it.
  const std::size_t at = FirstAtOrBelow(ranges, offset + (length - 1));
  if (ReachesInto(ranges, at, offset)) return false;
  // Inserting at at keeps the descending order; offset 70 with length 20 against [100, 50, 10]
  // lands at index 1, giving [100, 70, 50, 10].
  ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(at), THeldRange{offset, length, owner});
  return true;
}

bool TRangeLockTable::Holds(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                            std::int64_t length) const {
  const TFileRanges* entry = Find(file);
  return entry != nullptr && IndexOf(entry->ranges, owner, offset, length) != entry->ranges.size();
}

bool TRangeLockTable::Remove(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                             std::int64_t length) {
  TFileRanges* entry = Find(file);
  if (entry == nullptr) return false;
  TRanges& ranges = entry->ranges;
  const std::size_t at = IndexOf(ranges, owner, offset, length);
  // A range that doesn't match leaves the table unchanged, and the file entry stays even after its
  // last range is erased.
  if (at == ranges.size()) return false;
  ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

void TRangeLockTable::RemoveOwner(const TFileIdentity& file, std::intptr_t owner) {
  TFileRanges* entry = Find(file);
  if (entry == nullptr) return;
  std::erase_if(entry->ranges, [owner](const THeldRange& range) { return range.owner == owner; });
  if (entry->ranges.empty()) {
    // entry points into files_, so its distance from data() is its index; the erase shifts later
    // entries, so the cached pointer is cleared.
    files_.erase(files_.begin() + (entry - files_.data()));
    lastEntry_ = nullptr;
  }
}

std::size_t TRangeLockTable::CountOwnedWithin(const TFileIdentity& file, std::intptr_t owner, std::int64_t first,
                                              std::int64_t last) const {
  const TFileRanges* entry = Find(file);
  if (entry == nullptr) return 0;
  const TRanges& ranges = entry->ranges;
  std::size_t count = 0;
  // Walks from the highest range that starts at or before last toward lower offsets, counting the
  // owner's ranges that start within first..last.
  for (std::size_t at = FirstAtOrBelow(ranges, last); at < ranges.size(); ++at) {
    const THeldRange& range = ranges[at];
    if (range.offset < first) {
      // Held ranges are disjoint, so only this one can still reach in; a
      // release of the span would cut it.
      if (range.owner == owner && ReachesInto(ranges, at, first)) ++count;
      break;
    }
    if (range.owner == owner) ++count;
  }
  return count;
}

// Counts the ranges of every owner on the file, or returns zero when the file has no entry.
std::size_t TRangeLockTable::HeldCount(const TFileIdentity& file) const {
  const TFileRanges* entry = Find(file);
  return entry == nullptr ? 0 : entry->ranges.size();
}

}  // namespace pictova::db
