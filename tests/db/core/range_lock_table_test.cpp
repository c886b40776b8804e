/*
 * Checks TRangeLockTable, which keeps byte ranges per file, each tagged with an owner. Add
 * succeeds only when the range overlaps nothing held on that file by any owner, the same owner
 * included. Remove succeeds only for the exact file, owner, offset and length. RemoveOwner drops
 * one owner's ranges on one file, and CountOwnedWithin counts an owner's ranges that touch an
 * inclusive span. The last test compares random Add and Remove calls against a brute-force list.
 */
#include "db/core/range_lock_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace pictova::db {
namespace {

// kFile and kOtherFile differ only in their second field, and every test expects their ranges
// never to interfere.
constexpr TFileIdentity kFile{1, 10};
constexpr TFileIdentity kOtherFile{1, 11};
constexpr std::intptr_t kFirst = 3;
constexpr std::intptr_t kSecond = 4;

TEST(RangeLockTable, RefusesEveryOverlapWhoeverHoldsIt) {
  TRangeLockTable table;
  ASSERT_TRUE(table.Add(kFile, kFirst, 100, 10));  // bytes 100..109
  ASSERT_TRUE(table.Add(kFile, kFirst, 200, 1));
  // A case covers bytes offset..offset+length-1. For example, {90, 10} ends at 99 and is free,
  // while {90, 11} reaches 100 and is held. Likewise {110, 90} ends at 199, but {110, 91} reaches
  // 200.
  const struct {
    std::int64_t offset, length;
    bool free;
  } cases[] = {
      {90, 10, true},   {90, 11, false},  {100, 1, false}, {105, 1, false}, {109, 1, false},
      {110, 1, true},   {110, 90, true},  {110, 91, false}, {50, 200, false}, {199, 1, true},
      {201, 1000, true}, {0, 100, true},   {101, 8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.IsFree(kFile, c.offset, c.length), c.free) << c.offset << " + " << c.length;
    EXPECT_TRUE(table.IsFree(kOtherFile, c.offset, c.length));
    for (const std::intptr_t owner : {kFirst, kSecond}) {  // the holder itself is refused too
      // A successful Add proves the range was free; removing it again keeps the table at its two
      // ranges for the count check below.
      if (!table.Add(kFile, owner, c.offset, c.length)) continue;
      EXPECT_TRUE(c.free) << c.offset << " + " << c.length;
      EXPECT_TRUE(table.Remove(kFile, owner, c.offset, c.length));
    }
  }
  EXPECT_EQ(table.HeldCount(kFile), 2u);
}

TEST(RangeLockTable, ReleasesOnlyARangeExactlyAsItsOwnerTookIt) {
  TRangeLockTable table;
  ASSERT_TRUE(table.Add(kFile, kFirst, 100, 10));
  // A wrong owner, a shorter range, a shifted range and another file all fail to release.
  EXPECT_FALSE(table.Remove(kFile, kSecond, 100, 10));
  EXPECT_FALSE(table.Remove(kFile, kFirst, 100, 9));
  EXPECT_FALSE(table.Remove(kFile, kFirst, 101, 9));
  EXPECT_FALSE(table.Remove(kOtherFile, kFirst, 100, 10));
  EXPECT_TRUE(table.Holds(kFile, kFirst, 100, 10));
  EXPECT_TRUE(table.Remove(kFile, kFirst, 100, 10));
  // A range already released cannot be released a second time.
  EXPECT_FALSE(table.Remove(kFile, kFirst, 100, 10));
  EXPECT_TRUE(table.IsFree(kFile, 0, 1000));
  EXPECT_EQ(table.HeldCount(kFile), 0u);
}

TEST(RangeLockTable, ClosingAnOwnerReleasesOnlyItsRangesOnThatFile) {
  TRangeLockTable table;
  // Offsets 0..9 alternate owners: kFirst takes the even offsets and kSecond the odd ones.
  for (std::int64_t n = 0; n < 10; ++n) ASSERT_TRUE(table.Add(kFile, n % 2 == 0 ? kFirst : kSecond, n, 1));
  ASSERT_TRUE(table.Add(kOtherFile, kFirst, 0, 1));
  table.RemoveOwner(kFile, kFirst);
  EXPECT_EQ(table.HeldCount(kFile), 5u);
  // Once kFirst's ranges are gone, exactly the even offsets are free again.
  for (std::int64_t n = 0; n < 10; ++n) EXPECT_EQ(table.IsFree(kFile, n, 1), n % 2 == 0) << n;
  EXPECT_FALSE(table.IsFree(kOtherFile, 0, 1));
}

// A release of a whole span is safe only when the owner holds nothing in it
// but the ranges given back, including a range that starts before the span.
TEST(RangeLockTable, CountsEveryRangeOfTheOwnerThatTouchesASpan) {
  TRangeLockTable table;
  ASSERT_TRUE(table.Add(kFile, kFirst, 90, 15));  // 90..104, reaches into the span
  ASSERT_TRUE(table.Add(kFile, kFirst, 110, 1));
  ASSERT_TRUE(table.Add(kFile, kSecond, 120, 1));
  ASSERT_TRUE(table.Add(kFile, kFirst, 130, 1));
  ASSERT_TRUE(table.Add(kFile, kFirst, 200, 50));
  const struct {
    std::int64_t first, last;
    std::size_t mine, others;
  } cases[] = {
      {110, 130, 2, 1}, {100, 130, 3, 1}, {105, 130, 2, 1}, {104, 104, 1, 0},
      {131, 199, 0, 0}, {131, 200, 1, 0}, {240, 1000, 1, 0}, {0, 89, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.CountOwnedWithin(kFile, kFirst, c.first, c.last), c.mine) << c.first << ".." << c.last;
    EXPECT_EQ(table.CountOwnedWithin(kFile, kSecond, c.first, c.last), c.others) << c.first << ".." << c.last;
    EXPECT_EQ(table.CountOwnedWithin(kOtherFile, kFirst, c.first, c.last), 0u);
  }
}

// Random requests against a plain list of held ranges.
TEST(RangeLockTable, AgreesWithAScanOfEveryHeldRange) {
  struct THeld {
    std::intptr_t owner;
    std::int64_t offset, length;
  };
  std::vector<THeld> model;
  // Half-open ranges [a, a+l) and [b, b+m) overlap exactly when a < b+m and b < a+l.
  const auto modelFree = [&](std::int64_t offset, std::int64_t length) {
    return std::none_of(model.begin(), model.end(), [&](const THeld& held) {
      return held.offset < offset + length && offset < held.offset + held.length;
    });
  };
  TRangeLockTable table;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    // Offsets 0..1999, lengths 1..8 and owners 1..3 make overlaps frequent.
    const std::int64_t offset = static_cast<std::int64_t>(random() % 2000);
    const std::int64_t length = 1 + static_cast<std::int64_t>(random() % 8);
    const std::intptr_t owner = 1 + static_cast<std::intptr_t>(random() % 3);
    ASSERT_EQ(table.IsFree(kFile, offset, length), modelFree(offset, length)) << step;
    // About two steps in three try an Add; the rest release a held range.
    if (random() % 3 != 0) {
      const bool added = table.Add(kFile, owner, offset, length);
      ASSERT_EQ(added, modelFree(offset, length)) << step;
      if (added) model.push_back(THeld{owner, offset, length});
    } else if (!model.empty()) {
      const std::size_t pick = random() % model.size();
      const THeld held = model[pick];
      // held.owner % 3 + 1 maps 1→2, 2→3 and 3→1, so this is always another owner and must be
      // refused.
      ASSERT_FALSE(table.Remove(kFile, held.owner % 3 + 1, held.offset, held.length)) << step;
      ASSERT_TRUE(table.Remove(kFile, held.owner, held.offset, held.length)) << step;
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    ASSERT_EQ(table.HeldCount(kFile), model.size());
  }
}

}  // namespace
}  // namespace pictova::db
