#pragma once
// Room for a statement's few items (its tables, their locks) on the stack,
// on the heap only when there are more.

#include <array>
#include <cstddef>
#include <vector>

namespace pictova::db {

template <class T, std::size_t Few>
class TStackList {
 public:
  explicit TStackList(std::size_t count) {
    if (count > Few) many_.resize(count);
  }
  TStackList(const TStackList&) = delete;
  TStackList& operator=(const TStackList&) = delete;

  T* data() { return many_.empty() ? few_.data() : many_.data(); }

 private:
  std::array<T, Few> few_{};
  std::vector<T> many_;
};

}  // namespace pictova::db
