/*
 * Checks TRecordsBitmap, a set of 1-based record numbers up to a count fixed by SetSize, with bits
 * above the count always clear. Per these tests, besides 32-bit words it has compact forms: a list
 * of a few records, or every record. Compact() reports these forms, and Bits() turns them into
 * words. Lookups (FindNext and FindPrior with a skip count), whole-bitmap operations, ranges and
 * word marks from MarkWords are compared with std::vector<bool> models driven by seeded random
 * operations. Record numbers outside 1..count are ignored throughout.
 */
#include "db/core/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace pictova::db {
namespace {

// Forty records with 1, 33 and 40 set. Record 33 is the first bit of the second word, and 40 is
// the last record.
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
  // FindNext(record, skip) moves to the skip-th set record after record. When there is none, as
  // below, record is left unchanged.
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
  // Counting back from 40, the first set record is 33 and the second is 1.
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
  // Record 40 is dropped, leaving 2. Growing back to 40 must bring it back clear, not set.
  bitmap_.SetSize(35);
  EXPECT_EQ(bitmap_.CountSetBits(), 2);
  const std::int64_t allocated = bitmap_.AllocatedBytes();
  bitmap_.SetSize(40);
  EXPECT_FALSE(bitmap_.GetBit(40));
  EXPECT_EQ(bitmap_.CountSetBits(), 2);
  EXPECT_EQ(bitmap_.AllocatedBytes(), allocated);  // the block never shrank
  // Going through size 0 clears every record before the regrowth.
  bitmap_.SetSize(0);
  bitmap_.SetSize(40);
  EXPECT_EQ(bitmap_.CountSetBits(), 0);
}

TEST_F(RecordsBitmap, WholeBitmapOperationsStayWithinTheRecordCount) {
  TRecordsBitmap empty;
  empty.SetSize(40);
  // Inverting selects only the 40 records, not all 64 bits of the two words.
  empty.InvertAll();
  EXPECT_EQ(empty.CountSetBits(), 40);
  empty.ClearAll();
  EXPECT_EQ(empty.CountSetBits(), 0);
  empty.SetAll();
  EXPECT_EQ(empty.CountSetBits(), 40);
  // Records 33..40 are bits 0..7 of word 1, hence 0xFF.
  EXPECT_EQ(empty.Bits()[1], 0xFFu);  // nothing above record 40
  EXPECT_EQ(empty.WordCount(), 2);
  // RoundedCount is 2 words × 32 = 64, and the last word holds 40 − 32 = 8 records.
  EXPECT_EQ(empty.RoundedCount(), 64);
  EXPECT_EQ(empty.BitsInLastWord(), 8);

  TRecordsBitmap odd;
  odd.SetSize(40);
  for (int record = 1; record <= 40; record += 2) odd.SetBit(record);
  TRecordsBitmap both;
  both.Assign(bitmap_);
  // The odd records of {1, 33, 40} are 1 and 33. The OR gives the 20 odd records plus 40, so 21.
  // Inverting that leaves 40 − 21 = 19.
  both.AndWith(odd);
  EXPECT_EQ(both.CountSetBits(), 2);  // 1 and 33
  both.Assign(bitmap_);
  both.OrWith(odd);
  EXPECT_EQ(both.CountSetBits(), 21);
  both.InvertAll();
  EXPECT_EQ(both.CountSetBits(), 19);
}

TEST_F(RecordsBitmap, RecordNumbersOutsideTheBitmapAreIgnored) {
  // Records 0, 41 and −7 lie outside 1..40, so these calls change nothing and the count stays 3.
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
  // −5..3 clips to 1..3, 120..999 to 120..130, and 0..kSize to 1..130. 40..39 is empty, and
  // 131..200 lies wholly past the end.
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
      // SetBit ignores out-of-range records, so this loop clips the reference the same way.
      for (std::int32_t r = first; r <= last; ++r) expected.SetBit(r);
      ASSERT_EQ(bitmap.CountSetBits(), expected.CountSetBits());
      std::int32_t at = 0;
      std::int32_t want = 0;
      // Walks both bitmaps in step with skip 1, and then checks that the bitmap has nothing past
      // the last expected record.
      while (expected.FindNext(want, 1)) {
        ASSERT_TRUE(bitmap.FindNext(at, 1));
        ASSERT_EQ(at, want);
      }
      ASSERT_FALSE(bitmap.FindNext(at, 1));
    }
  }
}

TEST(RecordsBitmapModel, AgreesWithAPlainSetOnRandomOperations) {
  // The three maximum sizes give bitmaps of a few words up to thousands of words. Each restarts
  // from the same seed.
  for (const int maxSize : {300, 5000, 70000}) {
    SCOPED_TRACE(maxSize);
    std::mt19937 random(3105);
    TRecordsBitmap bitmap;
    std::vector<bool> model;
    TRecordsBitmap other;
    std::vector<bool> otherModel;
    for (int step = 0; step < 3000; ++step) {
      // Operations 1..4 set a bit and 5..6 clear one; 9 builds a new partner; 16 sets a range.
      const int operation = random() % 17;
      // Taken before the operation for the mark check after it.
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
        // Records past the partner's size become clear under AND and stay as they are under OR.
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
        // ClearShared also changes the partner, so its count is checked too.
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
        // first runs from −20 to size+19. last may fall one or two before first, which makes the
        // range empty.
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
      // start runs from 0 to size+1, so searches also begin past the last record.
      const std::int32_t start = static_cast<std::int32_t>(random() % (model.size() + 2));
      const std::int32_t skip = static_cast<std::int32_t>(1 + random() % 5);
      std::int32_t expectedNext = -1, expectedPrior = -1;
      // Counts set records forward from start+1 until the skip-th one.
      for (std::int32_t r = start + 1, seen = 0; r <= count; ++r) {
        if (model[static_cast<std::size_t>(r - 1)] && ++seen == skip) {
          expectedNext = r;
          break;
        }
      }
      // Starting at min(start − 1, count) keeps a start of size+1 within the model.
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

// The list and run forms against a plain set: every operation, with sets
// growing past the list's room and cleared back, sizes on and beside word
// edges growing and shrinking, partners of every form, skip counts, and
// the words read out in between.
class RecordsBitmapForms : public ::testing::Test {
 protected:
  using TModel = std::vector<bool>;

  // The number of selected records in a model.
  static std::int32_t Count(const TModel& model) {
    return static_cast<std::int32_t>(std::count(model.begin(), model.end(), true));
  }

  // Fills a bitmap and its model with `count` random records, or a run
  // from record 1, or every record.
  void Fill(TRecordsBitmap& bitmap, TModel& model, std::int32_t size) {
    bitmap.SetSize(size);
    model.assign(static_cast<std::size_t>(size), false);
    bitmap.ClearAll();
    // The shape is drawn even for size 0, so every Fill takes its draws from random_ in the same
    // order.
    const int shape = static_cast<int>(random_() % 4);
    if (size == 0) return;
    if (shape == 0) {
      const auto last = static_cast<std::int32_t>(random_() % (size + 1));
      bitmap.SetRange(1, last);
      for (std::int32_t r = 1; r <= last; ++r) model[static_cast<std::size_t>(r - 1)] = true;
    } else if (shape == 1) {
      bitmap.SetAll();
      model.assign(model.size(), true);
    } else {
      // Shape 2 sets at most 11 records. Shape 3 sets up to ListLimit() + 39, which can pass the
      // list's room.
      const auto records = static_cast<std::int32_t>(random_() % (shape == 2 ? 12 : bitmap.ListLimit() + 40));
      for (std::int32_t n = 0; n < records; ++n) {
        const auto record = static_cast<std::int32_t>(1 + random_() % size);
        bitmap.SetBit(record);
        model[static_cast<std::size_t>(record - 1)] = true;
      }
    }
  }

  // Checks size, count, GetBit, RunAfter and FindNext/FindPrior from probe starts. When whole is
  // set, it also walks every selected record.
  void Check(const TRecordsBitmap& bitmap, const TModel& model, bool whole) {
    const auto size = static_cast<std::int32_t>(model.size());
    ASSERT_EQ(bitmap.RecordCount(), size);
    ASSERT_EQ(bitmap.CountSetBits(), Count(model));
    if (!bitmap.Compact()) {
      // In word form, at least 4 bytes are allocated per word.
      ASSERT_GE(bitmap.AllocatedBytes(), static_cast<std::int64_t>(bitmap.WordCount()) * 4);
    }
    std::vector<std::int32_t> selected;
    for (std::int32_t r = 1; r <= size; ++r) {
      if (model[static_cast<std::size_t>(r - 1)]) selected.push_back(r);
    }
    // Word edges at both ends, and anywhere.
    std::vector<std::int32_t> probes;
    // Probes sit beside both ends. For size 33 they include 34, 33, 32, 31, 1, 0 and −30..−32.
    for (const std::int32_t offset : {-1, 0, 1, 2, 31, 32, 33, 63, 64, 65}) {
      probes.push_back(offset);
      probes.push_back(size - offset);
    }
    for (int n = 0; n < 8; ++n) probes.push_back(static_cast<std::int32_t>(random_() % (size + 2)));
    for (const std::int32_t start : probes) {
      SCOPED_TRACE(testing::Message() << "from " << start);
      ASSERT_EQ(bitmap.GetBit(start), start >= 1 && start <= size && model[static_cast<std::size_t>(start - 1)]);
      std::int32_t run = 0;
      if (start >= 0) {
        // RunAfter counts set records from start+1 up to the end of that record's word. For start
        // 30, room is 2, so records 31 and 32 are counted. A negative start counts 0.
        const std::int32_t room = 32 - start % 32;
        while (run < room && start + run < size && model[static_cast<std::size_t>(start + run)]) ++run;
      }
      ASSERT_EQ(bitmap.RunAfter(start), run);
      for (const std::int32_t skip : {1, 2, 3, 31, 33, static_cast<std::int32_t>(1 + random_() % 300)}) {
        // The skip-th selected record after start, and before it.
        const auto after = std::upper_bound(selected.begin(), selected.end(), start) - selected.begin();
        const auto before = std::lower_bound(selected.begin(), selected.end(), start) - selected.begin();
        const std::int32_t next =
            after + skip <= static_cast<std::ptrdiff_t>(selected.size()) ? selected[after + skip - 1] : -1;
        const std::int32_t prior = before >= skip ? selected[before - skip] : -1;
        std::int32_t at = start;
        ASSERT_EQ(bitmap.FindNext(at, skip), next != -1) << skip;
        // A failed search leaves the start unchanged.
        ASSERT_EQ(at, next != -1 ? next : start) << skip;
        at = start;
        ASSERT_EQ(bitmap.FindPrior(at, skip), prior != -1) << skip;
        ASSERT_EQ(at, prior != -1 ? prior : start) << skip;
      }
    }
    if (!whole) return;
    std::int32_t at = 0;
    for (std::int32_t r = 1; r <= size; ++r) {
      if (!model[static_cast<std::size_t>(r - 1)]) continue;
      ASSERT_TRUE(bitmap.FindNext(at, 1));
      ASSERT_EQ(at, r);
    }
    ASSERT_FALSE(bitmap.FindNext(at, 1));
  }

  // The words as Bits() gives them, every bit above the count clear.
  static void CheckWords(const TRecordsBitmap& bitmap, const TModel& model) {
    // Bit b of word w is record w*32 + b + 1. Calling Bits() leaves the bitmap in word form, hence
    // the Compact() check below.
    const std::uint32_t* words = bitmap.Bits();
    ASSERT_FALSE(bitmap.Compact());
    for (std::int32_t w = 0; w < bitmap.WordCount(); ++w) {
      std::uint32_t expected = 0;
      for (int b = 0; b < 32; ++b) {
        const std::size_t at = static_cast<std::size_t>(w) * 32 + static_cast<std::size_t>(b);
        if (at < model.size() && model[at]) expected |= std::uint32_t{1} << b;
      }
      ASSERT_EQ(words[w], expected) << "word " << w;
    }
  }

  // A fixed seed makes every failure repeat.
  std::mt19937 random_{6301};
};

TEST_F(RecordsBitmapForms, AgreeWithAPlainSetAcrossEveryForm) {
  // List room 0 (words only), 8, 31 and the full 256.
  const std::int32_t sizes[] = {31, 32, 33, 95, 2079, 2080, 2081, 7999, 8000, 8001, 70000, 140033};
  std::int32_t lists = 0;
  std::int32_t runs = 0;
  for (const std::int32_t baseSize : sizes) {
    SCOPED_TRACE(baseSize);
    TRecordsBitmap bitmap;
    TModel model;
    TRecordsBitmap other;
    TModel otherModel;
    Fill(bitmap, model, baseSize);
    Fill(other, otherModel, baseSize);
    for (int step = 0; step < 900; ++step) {
      // Operations 17..19 change nothing, but Check still runs after them.
      const int operation = static_cast<int>(random_() % 20);
      SCOPED_TRACE(testing::Message() << "step " << step << " operation " << operation);
      const auto size = static_cast<std::int32_t>(model.size());
      switch (operation) {
        case 0: {
          // On and beside word edges, around the base size.
          const std::int32_t edge = baseSize / 32 * 32;
          const auto any = static_cast<std::int32_t>(random_() % (baseSize + 70));
          const std::int32_t sizesNear[] = {baseSize, baseSize - 1, baseSize + 1, baseSize / 2, edge, edge + 1, 0, any};
          const std::int32_t newSize = std::max(0, sizesNear[random_() % std::size(sizesNear)]);
          bitmap.SetSize(newSize);
          model.resize(static_cast<std::size_t>(newSize), false);
          break;
        }
        case 1:
        case 2:
        case 3: {
          // A burst of records: some stay within the list's room, some pass it.
          const auto records = static_cast<std::int32_t>(random_() % (bitmap.ListLimit() + 8) + 1);
          for (std::int32_t n = 0; n < records && size > 0; ++n) {
            const auto record = static_cast<std::int32_t>(1 + random_() % size);
            bitmap.SetBit(record);
            model[static_cast<std::size_t>(record - 1)] = true;
          }
          break;
        }
        case 4: {
          const auto records = static_cast<std::int32_t>(random_() % 40 + 1);
          for (std::int32_t n = 0; n < records && size > 0; ++n) {
            // Mostly selected records, or the edges of a run.
            std::int32_t record = static_cast<std::int32_t>(1 + random_() % size);
            // On even n, FindNext moves to the next selected record, so mostly set records are
            // cleared. With none left, the random record stays.
            if (n % 2 == 0) bitmap.FindNext(record, 1);
            bitmap.ClearBit(record);
            if (record >= 1 && record <= size) model[static_cast<std::size_t>(record - 1)] = false;
          }
          break;
        }
        case 5:
          bitmap.ClearAll();
          model.assign(model.size(), false);
          break;
        case 6:
          bitmap.SetAll();
          model.assign(model.size(), true);
          break;
        case 7:
          bitmap.InvertAll();
          model.flip();
          break;
        case 8: {
          // Short spans anywhere, runs from record 1, runs that extend one.
          const int shape = static_cast<int>(random_() % 3);
          std::int32_t first = static_cast<std::int32_t>(random_() % (size + 40)) - 20;
          if (shape == 1) first = 1 - static_cast<std::int32_t>(random_() % 3);
          // With shape 2, the range starts at, or just after, the end of a run of CountSetBits()
          // records from record 1.
          if (shape == 2) first = bitmap.CountSetBits() + static_cast<std::int32_t>(random_() % 3);
          // Shape 0 spans up to 11 records; the others up to size + 1. last may be first − 1,
          // which gives an empty range.
          const std::int32_t last = first + static_cast<std::int32_t>(random_() % (shape == 0 ? 12 : size + 2)) - 1;
          bitmap.SetRange(first, last);
          for (std::int32_t r = std::max(first, 1); r <= std::min(last, size); ++r) {
            model[static_cast<std::size_t>(r - 1)] = true;
          }
          break;
        }
        case 9:
          // Mostly the same size; now and then another.
          Fill(other, otherModel, random_() % 4 == 0 ? static_cast<std::int32_t>(random_() % (baseSize + 70)) : size);
          break;
        case 10:
          bitmap.AndWith(other);
          for (std::size_t i = 0; i < model.size(); ++i) model[i] = model[i] && i < otherModel.size() && otherModel[i];
          break;
        case 11:
          bitmap.OrWith(other);
          for (std::size_t i = 0; i < model.size() && i < otherModel.size(); ++i) {
            model[i] = model[i] || otherModel[i];
          }
          break;
        case 12:
          bitmap.ClearShared(other);
          for (std::size_t i = 0; i < model.size() && i < otherModel.size(); ++i) {
            if (model[i] && otherModel[i]) model[i] = otherModel[i] = false;
          }
          // ClearShared also clears records in other, so its form is checked as well.
          ASSERT_NO_FATAL_FAILURE(Check(other, otherModel, false));
          break;
        case 13:
          bitmap.Assign(other);
          model = otherModel;
          break;
        case 14:
          // Swap exchanges whole contents, form included, just as the models are swapped.
          bitmap.Swap(other);
          std::swap(model, otherModel);
          break;
        case 15: bitmap.MarkWords(); break;
        case 16: ASSERT_NO_FATAL_FAILURE(CheckWords(bitmap, model)); break;
        default: break;
      }
      // lists counts steps with a compact bitmap that is neither empty nor full, and runs counts
      // steps with a compact full bitmap of over 64 records.
      lists += bitmap.Compact() && bitmap.CountSetBits() > 0 && bitmap.CountSetBits() < bitmap.RecordCount();
      runs += bitmap.Compact() && bitmap.CountSetBits() == bitmap.RecordCount() && bitmap.RecordCount() > 64;
      // Every 25th step also walks the whole bitmap, the costliest check.
      ASSERT_NO_FATAL_FAILURE(Check(bitmap, model, step % 25 == 0));
    }
    // Reads out the final words after the last operation on each size.
    ASSERT_NO_FATAL_FAILURE(CheckWords(bitmap, model));
  }
  // Both compact forms were met with something in them.
  EXPECT_GT(lists, 500);
  EXPECT_GT(runs, 100);
}

// The whole-table and the few-record forms need no words until asked.
TEST(RecordsBitmapCompact, FewRecordsAndEveryRecordTakeNoWords) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(1000000);
  bitmap.SetAll();
  bitmap.ClearAll();
  // Record 5 comes twice, so three distinct records are selected.
  for (const std::int32_t record : {999999, 5, 77777, 5}) bitmap.SetBit(record);
  EXPECT_TRUE(bitmap.Compact());
  EXPECT_EQ(bitmap.CountSetBits(), 3);
  bitmap.MarkWords();
  // Growing to 2,000,000 records stays compact and under 4096 bytes. Words would need 2,000,000 /
  // 8 = 250,000 bytes.
  bitmap.SetSize(2000000);
  EXPECT_TRUE(bitmap.Compact());
  EXPECT_LT(bitmap.AllocatedBytes(), 4096);
  TRecordsBitmap all;
  all.SetSize(2000000);
  all.SetAll();
  // ANDing every record with a three-record list leaves those 3 records, still compact.
  all.AndWith(bitmap);
  EXPECT_TRUE(all.Compact());
  EXPECT_EQ(all.CountSetBits(), 3);
  EXPECT_LT(all.AllocatedBytes(), 4096);
  // Words once asked for, marks and all.
  EXPECT_EQ(bitmap.Bits()[0], 0x10u);
  EXPECT_FALSE(bitmap.Compact());
  EXPECT_TRUE(bitmap.WordsMarked());
  std::int32_t record = 5;
  // From record 5, the next selected record is 77777.
  EXPECT_TRUE(bitmap.FindNext(record, 1));
  EXPECT_EQ(record, 77777);
}

}  // namespace
}  // namespace pictova::db
