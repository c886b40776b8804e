// The store of unique-index look-ups: a key is found again only as it was
// remembered (its index number, its bytes and its length, however long),
// and a full store keeps what it has.

#include "db/cursor/lookup_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// A key of up to seven bytes given as one word (the index number in its
// lowest byte, the key's bytes above it) is the key Find takes as bytes:
// each finds what the other remembered.
TEST(LookUpMemoryTest, AWordKeyIsTheSameKeyAsItsBytes) {
  std::vector<TKey> keys;
  for (std::size_t length : {0, 1, 4, 5, 6, 7}) {
    for (const char fill : {'\0', '\x01', '\x80', '\xff'}) {
      keys.push_back({1, std::string(length, fill)});
      keys.push_back({7, std::string(length, fill)});
    }
  }
  const auto word = [](const TKey& key) {
    unsigned char bytes[8] = {key.Index};
    std::memcpy(bytes + 1, key.Bytes.data(), key.Bytes.size());
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  };
  for (const bool byWord : {false, true}) {
    SCOPED_TRACE(byWord);
    TLookUpMemory memory;
    for (std::size_t at = 0; at < keys.size(); ++at) {
      const TKey& key = keys[at];
      const std::int32_t* known = byWord ? memory.FindWord(word(key), key.Bytes.size()) : FindKey(memory, key);
      if (known != nullptr) continue;
      memory.Remember(static_cast<std::int32_t>(at) + 1);
    }
    for (std::size_t at = 0; at < keys.size(); ++at) {
      const TKey& key = keys[at];
      const std::int32_t* known = byWord ? FindKey(memory, key) : memory.FindWord(word(key), key.Bytes.size());
      ASSERT_NE(known, nullptr) << at;
      const TKey& remembered = keys[static_cast<std::size_t>(*known) - 1];
      EXPECT_EQ(remembered.Index, key.Index) << at;
      EXPECT_EQ(remembered.Bytes, key.Bytes) << at;
    }
  }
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

// A kept record answers only for the look-up it was kept with, found
// again, and only under the stamp, pool generation and size it was kept
// with; a newer read takes its place and forgetting drops it. Nothing is
// kept for a key not found.
TEST(LookUpMemoryTest, AKeptRecordAnswersOnlyUnderWhatItWasKeptWith) {
  TLookUpMemory memory;
  const auto key = [](std::int32_t number) {
    return TKey{1, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
  };
  const std::vector<std::uint8_t> first{1, 2, 3, 4, 5, 6};
  const std::vector<std::uint8_t> second{9, 8, 7, 6, 5, 4};
  for (const std::int32_t number : {1, 2}) {
    ASSERT_EQ(FindKey(memory, key(number)), nullptr);
    memory.KeepRecord(first.data(), first.size(), {7, 2});
    EXPECT_EQ(memory.KeptRecord({7, 2}, first.size()), nullptr);
    memory.Remember(10 + number);
    memory.KeepRecord(first.data(), first.size(), {7, 2});
    EXPECT_EQ(memory.KeptRecord({7, 2}, first.size()), nullptr);
  }
  ASSERT_NE(FindKey(memory, key(1)), nullptr);
  EXPECT_EQ(memory.KeptRecord({7, 2}, first.size()), nullptr);
  memory.KeepRecord(first.data(), first.size(), {7, 2});
  ASSERT_NE(FindKey(memory, key(2)), nullptr);
  EXPECT_EQ(memory.KeptRecord({7, 2}, first.size()), nullptr);

  ASSERT_NE(FindKey(memory, key(1)), nullptr);
  const std::uint8_t* kept = memory.KeptRecord({7, 2}, first.size());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(kept, kept + first.size()), first);
  struct TCase {
    std::uint64_t Stamp;
    std::uint64_t Generation;
    std::size_t Size;
  };
  for (const TCase& other : {TCase{8, 2, 6}, TCase{6, 2, 6}, TCase{7, 3, 6}, TCase{7, 2, 5}, TCase{7, 2, 0}}) {
    EXPECT_EQ(memory.KeptRecord({other.Stamp, other.Generation}, other.Size), nullptr)
        << other.Stamp << " " << other.Generation << " " << other.Size;
  }
  memory.KeepRecord(second.data(), second.size(), {9, 2});
  EXPECT_EQ(memory.KeptRecord({7, 2}, first.size()), nullptr);
  kept = memory.KeptRecord({9, 2}, second.size());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(kept, kept + second.size()), second);
  ASSERT_NE(FindKey(memory, key(2)), nullptr);
  EXPECT_EQ(memory.KeptRecord({9, 2}, second.size()), nullptr);
  // A key not remembered answers with no record, whatever was found before.
  ASSERT_EQ(FindKey(memory, key(3)), nullptr);
  EXPECT_EQ(memory.KeptRecord({9, 2}, second.size()), nullptr);

  memory.Forget();
  ASSERT_EQ(FindKey(memory, key(1)), nullptr);
  EXPECT_EQ(memory.KeptRecord({9, 2}, second.size()), nullptr);
  memory.Remember(11);
  ASSERT_NE(FindKey(memory, key(1)), nullptr);
  EXPECT_EQ(memory.KeptRecord({9, 2}, second.size()), nullptr);
}

}  // namespace
}  // namespace pictova::db
