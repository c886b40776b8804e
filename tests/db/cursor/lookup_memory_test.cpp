// The store of unique-index look-ups: a key is found again only as it was
// remembered (its index number, its bytes and its length, however long),
// and a full store keeps what it has.

#include "db/cursor/lookup_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictova::db {
namespace {

struct TKey {
  std::uint8_t Index;
  std::string Bytes;
};

const std::int32_t* FindKey(TLookUpMemory& memory, const TKey& key) {
  return memory.Find(key.Index, reinterpret_cast<const std::uint8_t*>(key.Bytes.data()), key.Bytes.size());
}

TEST(LookUpMemoryTest, AKeyIsFoundOnlyWithItsIndexBytesAndLength) {
  // Lengths around the word size, and keys that differ only by trailing
  // zero bytes, by one byte at either end, or by their index.
  std::vector<TKey> keys;
  for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 40}) {
    std::string bytes(length, '\0');
    for (std::size_t at = 0; at < length; ++at) bytes[at] = static_cast<char>(at * 37 + 1);
    keys.push_back({1, bytes});
    keys.push_back({2, bytes});
    keys.push_back({1, bytes + std::string(1, '\0')});
    if (length > 0) {
      std::string first = bytes;
      first.front() = static_cast<char>(first.front() + 1);
      keys.push_back({1, first});
      std::string last = bytes;
      last.back() = '\0';
      keys.push_back({1, last});
    }
  }
  TLookUpMemory memory;
  for (std::size_t at = 0; at < keys.size(); ++at) {
    SCOPED_TRACE(at);
    const std::int32_t* known = FindKey(memory, keys[at]);
    // A key equal to an earlier one (a last byte already zero) is that one.
    std::size_t same = at;
    for (std::size_t earlier = 0; earlier < at; ++earlier) {
      if (keys[earlier].Index == keys[at].Index && keys[earlier].Bytes == keys[at].Bytes) same = earlier;
    }
    if (same != at) {
      ASSERT_NE(known, nullptr);
      EXPECT_EQ(*known, static_cast<std::int32_t>(same) + 100);
      continue;
    }
    EXPECT_EQ(known, nullptr);
    memory.Remember(static_cast<std::int32_t>(at) + 100);
  }
  for (std::size_t at = 0; at < keys.size(); ++at) {
    const std::int32_t* known = FindKey(memory, keys[at]);
    ASSERT_NE(known, nullptr) << at;
    std::size_t first = at;
    for (std::size_t earlier = 0; earlier < at; ++earlier) {
      if (keys[earlier].Index == keys[at].Index && keys[earlier].Bytes == keys[at].Bytes) {
        first = earlier;
        break;
      }
    }
    EXPECT_EQ(*known, static_cast<std::int32_t>(first) + 100) << at;
  }
  memory.Forget();
  for (const TKey& key : keys) EXPECT_EQ(FindKey(memory, key), nullptr);
}

TEST(LookUpMemoryTest, AFullStoreKeepsWhatItHas) {
  TLookUpMemory memory;
  const auto key = [](std::int32_t number) {
    return TKey{3, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
  };
  for (std::int32_t number = 0; number < 5000; ++number) {
    if (FindKey(memory, key(number)) == nullptr) memory.Remember(number);
  }
  std::int32_t kept = 0;
  for (std::int32_t number = 0; number < 5000; ++number) {
    if (const std::int32_t* known = FindKey(memory, key(number))) {
      EXPECT_EQ(*known, number);
      ++kept;
    }
  }
  // The first ones, up to the store's limit, and none after it.
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 5000);
  EXPECT_NE(FindKey(memory, key(0)), nullptr);
  EXPECT_EQ(FindKey(memory, key(4999)), nullptr);
}

}  // namespace
}  // namespace pictova::db
