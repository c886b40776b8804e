// How often each integer occurs among the values of an IN (SELECT ...)
// sub-query, asked once for every row the test reads. Values gathered,
// then finished into a table indexed by value when they lie close
// together (ids, small codes: one load per question), or a hash map when
// they are spread out.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pictova::db {

class TIntegerCounts {
 public:
  // Starts a new gathering; the memory stays for it.
  void Clear();
  void Add(std::int64_t value) { gathered_.push_back(value); }
  // Before the first Count after Add.
  void Finish();
  std::int32_t Count(std::int64_t value) const {
    if (!dense_) {
      const auto found = spread_.find(value);
      return found == spread_.end() ? 0 : found->second;
    }
    // Below the lowest value the difference wraps round past the table.
    const std::uint64_t at = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(low_);
    return at < table_.size() ? table_[static_cast<std::size_t>(at)] : 0;
  }

 private:
  std::vector<std::int64_t> gathered_;
  bool dense_ = true;
  std::int64_t low_ = 0;
  std::vector<std::int32_t> table_;
  std::unordered_map<std::int64_t, std::int32_t> spread_;
};

}  // namespace pictova::db
