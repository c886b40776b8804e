#include "db/core/range_lock_table.h"

#include <algorithm>

namespace pictova::db {

bool TRangeLockTable::IsFree(const TFileIdentity& file, std::int64_t offset, std::int64_t length) const {
  const auto it = held_.find(file);
  if (it == held_.end()) return true;
  const std::int64_t last = offset + (length - 1);
  for (const THeldRange& range : it->second) {
    const std::int64_t rangeLast = range.offset + (range.length - 1);
    if (range.offset <= last && offset <= rangeLast) return false;
  }
  return true;
}

void TRangeLockTable::Add(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                          std::int64_t length) {
  held_[file].push_back(THeldRange{owner, offset, length});
}

bool TRangeLockTable::Remove(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset,
                             std::int64_t length) {
  const auto it = held_.find(file);
  if (it == held_.end()) return false;
  auto& ranges = it->second;
  const auto found = std::find_if(ranges.begin(), ranges.end(), [&](const THeldRange& range) {
    return range.owner == owner && range.offset == offset && range.length == length;
  });
  if (found == ranges.end()) return false;
  ranges.erase(found);
  if (ranges.empty()) held_.erase(it);
  return true;
}

void TRangeLockTable::RemoveOwner(const TFileIdentity& file, std::intptr_t owner) {
  const auto it = held_.find(file);
  if (it == held_.end()) return;
  std::erase_if(it->second, [owner](const THeldRange& range) { return range.owner == owner; });
  if (it->second.empty()) held_.erase(it);
}

}  // namespace pictova::db
