#include "db/sql/sql_integer_counts.h"

#include <algorithm>

namespace pictova::db {

namespace {

// A table of at most this many counts, and of at most this many per value
// gathered (plus a small start), stands for the values.
constexpr std::uint64_t kMostSlots = std::uint64_t{1} << 22;
constexpr std::uint64_t kSlotsPerValue = 4;
constexpr std::uint64_t kFreeSlots = 1024;
// Values whose gathering memory serves the next gathering; a larger one's
// goes.
constexpr std::size_t kKeptValues = 65536;

}  // namespace

void TIntegerCounts::Clear() {
  gathered_.clear();
  dense_ = true;
  low_ = 0;
  table_.clear();
  spread_.clear();
}

void TIntegerCounts::Finish() {
  table_.clear();
  spread_.clear();
  low_ = 0;
  dense_ = true;
  if (gathered_.empty()) return;
  const auto [lowest, highest] = std::minmax_element(gathered_.begin(), gathered_.end());
  // The span as an unsigned difference: exact for any two 64-bit values.
  const std::uint64_t span = static_cast<std::uint64_t>(*highest) - static_cast<std::uint64_t>(*lowest);
  const std::uint64_t limit = std::min(kMostSlots, kFreeSlots + kSlotsPerValue * gathered_.size());
  dense_ = span < limit;
  if (dense_) {
    low_ = *lowest;
    table_.assign(static_cast<std::size_t>(span) + 1, 0);
    for (const std::int64_t value : gathered_) {
      ++table_[static_cast<std::size_t>(static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(low_))];
    }
  } else {
    for (const std::int64_t value : gathered_) ++spread_[value];
  }
  if (gathered_.capacity() > kKeptValues) {
    std::vector<std::int64_t>().swap(gathered_);
  } else {
    gathered_.clear();
  }
}

}  // namespace pictova::db
