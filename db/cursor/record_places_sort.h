#pragma once
// Sorting a scattered walk's records into file order (KeepRecordsAhead).
// Each record comes with its place in the walk; the pairs arrive in walk
// order, so a stable sort by record alone orders them as sorting the pairs
// would, and a radix sort does that in a few linear passes over the bytes
// the record numbers use, where a comparison sort pays a branch it
// mispredicts at every step.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace pictova::db {

using TRecordPlace = std::pair<std::int32_t, std::uint32_t>;

// Sorts `pairs` (records not negative, places rising) by record, then
// place; `spare` is scratch room the caller keeps between calls.
inline void SortRecordPlaces(std::vector<TRecordPlace>& pairs, std::vector<TRecordPlace>& spare) {
  // An index walk over equal keys meets its records in file order already.
  if (std::is_sorted(pairs.begin(), pairs.end())) return;
  // Below this a comparison sort is as quick as the counting.
  constexpr std::size_t kRadixFrom = 64;
  if (pairs.size() < kRadixFrom) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  // The counts of every byte in one pass over the records.
  std::array<std::array<std::uint32_t, 256>, 4> starts{};
  for (const TRecordPlace& pair : pairs) {
    const auto record = static_cast<std::uint32_t>(pair.first);
    ++starts[0][record & 0xFF];
    ++starts[1][(record >> 8) & 0xFF];
    ++starts[2][(record >> 16) & 0xFF];
    ++starts[3][record >> 24];
  }
  spare.resize(pairs.size());
  const auto first = static_cast<std::uint32_t>(pairs.front().first);
  for (unsigned byte = 0; byte < 4; ++byte) {
    const unsigned shift = 8 * byte;
    // A byte all records share leaves their order as it is.
    if (starts[byte][(first >> shift) & 0xFF] == pairs.size()) continue;
    std::uint32_t next = 0;
    for (std::uint32_t& start : starts[byte]) next += std::exchange(start, next);
    for (const TRecordPlace& pair : pairs) {
      spare[starts[byte][(static_cast<std::uint32_t>(pair.first) >> shift) & 0xFF]++] = pair;
    }
    pairs.swap(spare);
  }
}

}  // namespace pictova::db
