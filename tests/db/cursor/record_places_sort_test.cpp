#include "db/cursor/record_places_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace pictova::db {
namespace {

// Records with their places in walk order, sorted as sorting the pairs
// would: by record, equal records by place.
TEST(RecordPlacesSort, OrdersAsSortingThePairsWould) {
  struct TCase {
    const char* name;
    std::size_t count;
    std::int32_t highest;  // records drawn from 0 to this
  };
  const TCase cases[] = {
      {"empty", 0, 10},
      {"a few", 5, 1000},
      {"below the radix size", 63, 1 << 20},
      {"at the radix size", 64, 1 << 20},
      {"many repeats", 1024, 7},
      {"one byte", 1024, 255},
      {"two bytes", 1025, 60000},
      {"a million rows", 1024, 1000000},
      {"the whole range", 1024, INT32_MAX},
      {"one record only", 300, 0},
  };
  std::mt19937 random(11);
  std::vector<TRecordPlace> spare;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<std::int32_t> draw(0, c.highest);
    std::vector<TRecordPlace> pairs;
    for (std::size_t at = 0; at < c.count; ++at) pairs.emplace_back(draw(random), static_cast<std::uint32_t>(at));
    std::vector<TRecordPlace> expected = pairs;
    std::sort(expected.begin(), expected.end());
    SortRecordPlaces(pairs, spare);
    EXPECT_EQ(pairs, expected);
  }
  // Already in order, and the reverse, across a byte boundary.
  for (const bool rising : {true, false}) {
    std::vector<TRecordPlace> pairs;
    for (std::uint32_t at = 0; at < 700; ++at) {
      pairs.emplace_back(rising ? 200 + 3 * at : 2300 - 3 * at, at);
    }
    std::vector<TRecordPlace> expected = pairs;
    std::sort(expected.begin(), expected.end());
    SortRecordPlaces(pairs, spare);
    EXPECT_EQ(pairs, expected) << rising;
  }
}

}  // namespace
}  // namespace pictova::db
