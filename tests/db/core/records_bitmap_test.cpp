#include "db/core/records_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace pictova::db {
namespace {

class RecordsBitmap : public ::testing::Test {
 protected:
  void SetUp() override {
    bitmap_.SetSize(40);
    for (const int record : {1, 33, 40}) bitmap_.SetBit(record);
  }
  TRecordsBitmap bitmap_;
};

TEST_F(RecordsBitmap, FindsSelectedRecordsForwardsAndBackwards) {
  std::int32_t record = 0;
  EXPECT_TRUE(bitmap_.FindNext(record, 1));
  EXPECT_EQ(record, 1);
  record = 0;
  EXPECT_TRUE(bitmap_.FindNext(record, 2));
  EXPECT_EQ(record, 33);
  record = 0;
  EXPECT_TRUE(bitmap_.FindNext(record, 3));
  EXPECT_EQ(record, 40);
  record = 0;
  EXPECT_FALSE(bitmap_.FindNext(record, 4));
  EXPECT_EQ(record, 0);
  record = 40;
  EXPECT_TRUE(bitmap_.FindPrior(record, 2));
  EXPECT_EQ(record, 1);
  record = 40;
  EXPECT_TRUE(bitmap_.FindPrior(record, 1));
  EXPECT_EQ(record, 33);
  record = 1;
  EXPECT_FALSE(bitmap_.FindPrior(record, 1));
  record = 40;
  EXPECT_FALSE(bitmap_.FindNext(record, 1));
  EXPECT_EQ(bitmap_.CountSetBits(), 3);
}

TEST_F(RecordsBitmap, ShrinkingClearsRecordsThatGrowingBringsBackClear) {
  bitmap_.SetSize(35);
  EXPECT_EQ(bitmap_.CountSetBits(), 2);
  const std::int64_t allocated = bitmap_.AllocatedBytes();
  bitmap_.SetSize(40);
  EXPECT_FALSE(bitmap_.GetBit(40));
  EXPECT_EQ(bitmap_.CountSetBits(), 2);
  EXPECT_EQ(bitmap_.AllocatedBytes(), allocated);  // the block never shrank
  bitmap_.SetSize(0);
  bitmap_.SetSize(40);
  EXPECT_EQ(bitmap_.CountSetBits(), 0);
}

TEST_F(RecordsBitmap, WholeBitmapOperationsStayWithinTheRecordCount) {
  TRecordsBitmap empty;
  empty.SetSize(40);
  empty.InvertAll();
  EXPECT_EQ(empty.CountSetBits(), 40);
  empty.ClearAll();
  EXPECT_EQ(empty.CountSetBits(), 0);
  empty.SetAll();
  EXPECT_EQ(empty.CountSetBits(), 40);
  EXPECT_EQ(empty.Bits()[1], 0xFFu);  // nothing above record 40
  EXPECT_EQ(empty.WordCount(), 2);
  EXPECT_EQ(empty.RoundedCount(), 64);
  EXPECT_EQ(empty.BitsInLastWord(), 8);

  TRecordsBitmap odd;
  odd.SetSize(40);
  for (int record = 1; record <= 40; record += 2) odd.SetBit(record);
  TRecordsBitmap both;
  both.Assign(bitmap_);
  both.AndWith(odd);
  EXPECT_EQ(both.CountSetBits(), 2);  // 1 and 33
  both.Assign(bitmap_);
  both.OrWith(odd);
  EXPECT_EQ(both.CountSetBits(), 21);
  both.InvertAll();
  EXPECT_EQ(both.CountSetBits(), 19);
}

TEST_F(RecordsBitmap, RecordNumbersOutsideTheBitmapAreIgnored) {
  bitmap_.SetBit(0);
  bitmap_.SetBit(41);
  bitmap_.SetBit(-7);
  bitmap_.ClearBit(1000);
  EXPECT_FALSE(bitmap_.GetBit(41));
  EXPECT_FALSE(bitmap_.GetBit(0));
  EXPECT_EQ(bitmap_.CountSetBits(), 3);
}

// Small bitmaps, and large sparse ones whose searches pass long clear
// stretches, with word marks taken at random moments; whole-bitmap
// operations against a second bitmap of another size, and clearing what
// both select.
// Ranges starting and ending on and beside word edges, over a bitmap with
// and without word marks, against the same records set one at a time.
TEST(RecordsBitmapModel, RangesSetTheRecordsOneByOneWould) {
  constexpr std::int32_t kSize = 130;
  const std::pair<std::int32_t, std::int32_t> ranges[] = {
      {1, 1},   {1, 32}, {32, 33},   {31, 32},   {33, 64}, {2, 95},    {64, 65},   {65, 128},
      {97, 97}, {-5, 3}, {120, 999}, {0, kSize}, {40, 39}, {129, 130}, {130, 130}, {131, 200}};
  for (const bool marked : {false, true}) {
    for (const auto& [first, last] : ranges) {
      SCOPED_TRACE(testing::Message() << first << ".." << last << (marked ? " marked" : ""));
      TRecordsBitmap bitmap;
      TRecordsBitmap expected;
      bitmap.SetSize(kSize);
      expected.SetSize(kSize);
      // Far apart, so marks matter to the walk.
      bitmap.SetBit(3);
      expected.SetBit(3);
      if (marked) bitmap.MarkWords();
      bitmap.SetRange(first, last);
      for (std::int32_t r = first; r <= last; ++r) expected.SetBit(r);
      ASSERT_EQ(bitmap.CountSetBits(), expected.CountSetBits());
      std::int32_t at = 0;
      std::int32_t want = 0;
      while (expected.FindNext(want, 1)) {
        ASSERT_TRUE(bitmap.FindNext(at, 1));
        ASSERT_EQ(at, want);
      }
      ASSERT_FALSE(bitmap.FindNext(at, 1));
    }
  }
}

TEST(RecordsBitmapModel, AgreesWithAPlainSetOnRandomOperations) {
  for (const int maxSize : {300, 5000, 70000}) {
    SCOPED_TRACE(maxSize);
    std::mt19937 random(3105);
    TRecordsBitmap bitmap;
    std::vector<bool> model;
    TRecordsBitmap other;
    std::vector<bool> otherModel;
    for (int step = 0; step < 3000; ++step) {
      const int operation = random() % 17;
      const bool wasMarked = bitmap.WordsMarked();
      if (operation == 0) {
        const auto size = static_cast<std::int32_t>(random() % maxSize);
        bitmap.SetSize(size);
        model.resize(static_cast<std::size_t>(size), false);
      } else if (operation < 5 && !model.empty()) {
        const auto record = static_cast<std::int32_t>(1 + random() % model.size());
        bitmap.SetBit(record);
        model[static_cast<std::size_t>(record - 1)] = true;
      } else if (operation < 7 && !model.empty()) {
        const auto record = static_cast<std::int32_t>(1 + random() % model.size());
        bitmap.ClearBit(record);
        model[static_cast<std::size_t>(record - 1)] = false;
      } else if (operation == 7) {
        bitmap.InvertAll();
        model.flip();
      } else if (operation == 8) {
        bitmap.SetAll();
        model.assign(model.size(), true);
      } else if (operation == 9) {
        // A sparse partner: a few records of a size of its own.
        const auto size = static_cast<std::int32_t>(random() % maxSize);
        other.SetSize(size);
        other.ClearAll();
        otherModel.assign(static_cast<std::size_t>(size), false);
        for (int n = 0; n < 4 && size > 0; ++n) {
          const auto record = static_cast<std::int32_t>(1 + random() % size);
          other.SetBit(record);
          otherModel[static_cast<std::size_t>(record - 1)] = true;
        }
      } else if (operation == 10) {
        bitmap.AndWith(other);
        for (std::size_t i = 0; i < model.size(); ++i) model[i] = model[i] && i < otherModel.size() && otherModel[i];
      } else if (operation == 11) {
        bitmap.OrWith(other);
        for (std::size_t i = 0; i < model.size() && i < otherModel.size(); ++i) model[i] = model[i] || otherModel[i];
      } else if (operation == 12) {
        bitmap.MarkWords();
        ASSERT_TRUE(bitmap.WordsMarked());
      } else if (operation == 13) {
        bitmap.ClearAll();
        model.assign(model.size(), false);
      } else if (operation == 14) {
        bitmap.Assign(other);
        model = otherModel;
      } else if (operation == 15) {
        bitmap.ClearShared(other);
        for (std::size_t i = 0; i < model.size() && i < otherModel.size(); ++i) {
          if (model[i] && otherModel[i]) model[i] = otherModel[i] = false;
        }
        ASSERT_EQ(other.CountSetBits(),
                  static_cast<std::int32_t>(std::count(otherModel.begin(), otherModel.end(), true)));
      } else if (operation == 16) {
        // Ranges reaching past either end are clipped; an empty one sets nothing.
        const auto span = static_cast<std::int32_t>(model.size()) + 40;
        const auto first = static_cast<std::int32_t>(random() % span) - 20;
        const auto last = first + static_cast<std::int32_t>(random() % 200) - 2;
        bitmap.SetRange(first, last);
        for (std::int32_t r = std::max(first, 1); r <= last && r <= static_cast<std::int32_t>(model.size()); ++r) {
          model[static_cast<std::size_t>(r - 1)] = true;
        }
      }
      // Single bits, ranges, sizes, narrowing and clearing keep the marks.
      if (wasMarked && (operation < 7 || operation == 10 || operation == 13 || operation >= 15)) {
        ASSERT_TRUE(bitmap.WordsMarked()) << operation;
      }
      const auto count = static_cast<std::int32_t>(model.size());
      const std::int32_t start = static_cast<std::int32_t>(random() % (model.size() + 2));
      const std::int32_t skip = static_cast<std::int32_t>(1 + random() % 5);
      std::int32_t expectedNext = -1, expectedPrior = -1;
      for (std::int32_t r = start + 1, seen = 0; r <= count; ++r) {
        if (model[static_cast<std::size_t>(r - 1)] && ++seen == skip) {
          expectedNext = r;
          break;
        }
      }
      for (std::int32_t r = std::min(start - 1, count), seen = 0; r >= 1; --r) {
        if (model[static_cast<std::size_t>(r - 1)] && ++seen == skip) {
          expectedPrior = r;
          break;
        }
      }
      std::int32_t next = start, prior = start;
      ASSERT_EQ(bitmap.FindNext(next, skip), expectedNext != -1);
      if (expectedNext != -1) {
        ASSERT_EQ(next, expectedNext);
      }
      ASSERT_EQ(bitmap.FindPrior(prior, skip), expectedPrior != -1);
      if (expectedPrior != -1) {
        ASSERT_EQ(prior, expectedPrior);
      }
      ASSERT_EQ(bitmap.CountSetBits(), static_cast<std::int32_t>(std::count(model.begin(), model.end(), true)));
    }
  }
}

}  // namespace
}  // namespace pictova::db
