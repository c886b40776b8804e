#include "db/core/range_lock_table.h"

#include <iterator>

namespace pictova::db {

bool TRangeLockTable::Overlaps(const TFileRanges& ranges, std::int64_t offset, std::int64_t length) {
  const std::int64_t last = offset + (length - 1);
  // Held ranges are disjoint: only the last one starting at or before the
  // offset can reach into the request, and only the first one starting
  // after it can begin inside it.
  const auto after = ranges.upper_bound(offset);
  if (after != ranges.end() && after->first <= last) return true;
  if (after == ranges.begin()) return false;
  const auto before = std::prev(after);
  return before->first + (before->second.length - 1) >= offset;
}

bool TRangeLockTable::IsFree(const TFileIdentity& file, std::int64_t offset, std::int64_t length) const {
  const auto it = held_.find(file);
  return it == held_.end() || !Overlaps(it->second, offset, length);
}

bool TRangeLockTable::Add(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                          std::int64_t length) {
  TFileRanges& ranges = held_[file];
  if (Overlaps(ranges, offset, length)) {
    if (ranges.empty()) held_.erase(file);
    return false;
  }
  if (spare_.empty()) {
    ranges.emplace(offset, THeldRange{length, owner});
  } else {
    spare_.key() = offset;
    spare_.mapped() = THeldRange{length, owner};
    ranges.insert(std::move(spare_));
  }
  return true;
}

bool TRangeLockTable::Holds(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                            std::int64_t length) const {
  const auto it = held_.find(file);
  if (it == held_.end()) return false;
  const auto found = it->second.find(offset);
  return found != it->second.end() && found->second.owner == owner && found->second.length == length;
}

bool TRangeLockTable::Remove(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                             std::int64_t length) {
  const auto it = held_.find(file);
  if (it == held_.end()) return false;
  const auto found = it->second.find(offset);
  if (found == it->second.end() || found->second.owner != owner || found->second.length != length) return false;
  // The file's entry stays while empty, and the range's node is kept for
  // the next Add: a lock taken and given back again and again (a reader's)
  // reuses both. RemoveOwner drops the entry when the handle closes.
  spare_ = it->second.extract(found);
  return true;
}

void TRangeLockTable::RemoveOwner(const TFileIdentity& file, std::intptr_t owner) {
  const auto it = held_.find(file);
  if (it == held_.end()) return;
  std::erase_if(it->second, [owner](const auto& entry) { return entry.second.owner == owner; });
  if (it->second.empty()) held_.erase(it);
}

std::size_t TRangeLockTable::CountOwnedWithin(const TFileIdentity& file, std::intptr_t owner, std::int64_t first,
                                              std::int64_t last) const {
  const auto it = held_.find(file);
  if (it == held_.end()) return 0;
  std::size_t count = 0;
  auto range = it->second.lower_bound(first);
  // Held ranges are disjoint, so only the one just before can reach in; a
  // release of the span would cut it.
  if (range != it->second.begin()) {
    const auto before = std::prev(range);
    if (before->second.owner == owner && before->first + (before->second.length - 1) >= first) ++count;
  }
  for (; range != it->second.end() && range->first <= last; ++range) {
    if (range->second.owner == owner) ++count;
  }
  return count;
}

std::size_t TRangeLockTable::HeldCount(const TFileIdentity& file) const {
  const auto it = held_.find(file);
  return it == held_.end() ? 0 : it->second.size();
}

}  // namespace pictova::db
