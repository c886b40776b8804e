/*
 * Tests how TDataEngine splits text into text-index words and how it applies its token and text
 * filters. Each test fills words_ through Split using the engine's default stop-word, include and
 * space sets. In count mode each word's object holds how often the word occurred; in position mode
 * it holds where the word starts.
 */
#include <gtest/gtest.h>

#include "db/core/locale_string_list.h"
#include "db/storage/data_engine.h"

namespace pictova::db {
namespace {

class TextIndexWords : public ::testing::Test {
 protected:
  void SetUp() override {
    TDataEngine::GetDefaultTextIndexParams(stopWords_, include_, space_);
    // words_ is sorted so IndexOf can find words; the position-mode test turns this off.
    words_.SetSorted(true);
  }
  void Split(const std::string& text, bool wildcards = false, bool countMode = true) {
    engine_.SplitTextIndexWords("Photos1", "Caption", wildcards, countMode, include_, space_, words_, text.size(),
                                text.data());
  }
  std::intptr_t Number(const std::string& word) {
    // The object slot carries an integer rather than a pointer, and -1 means the word was not
    // produced.
    const int index = words_.IndexOf(word);
    return index < 0 ? -1 : reinterpret_cast<std::intptr_t>(words_.Objects(index));
  }

  TDataEngine engine_;
  TLocaleStringList stopWords_;
  TLocaleStringList words_;
  TCharSet include_;
  TCharSet space_;
};

TEST_F(TextIndexWords, DefaultParameters) {
  ASSERT_EQ(stopWords_.Count(), 22);
  EXPECT_EQ(stopWords_[0], "A");
  EXPECT_EQ(stopWords_[21], "WILL");
  for (int c = 1; c <= 32; ++c) EXPECT_TRUE(space_.test(static_cast<std::size_t>(c)));
  for (const char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(space_.test(static_cast<unsigned char>(c))) << c;
  EXPECT_FALSE(space_.test('a'));
  EXPECT_FALSE(space_.test(0));
  for (const char c : std::string("azAZ09_")) EXPECT_TRUE(include_.test(static_cast<unsigned char>(c)));
  EXPECT_TRUE(include_.test(128));
  EXPECT_TRUE(include_.test(254));
  EXPECT_FALSE(include_.test(255));
  EXPECT_FALSE(include_.test('!'));
  EXPECT_FALSE(include_.test(' '));
}

TEST_F(TextIndexWords, WordsAreCountedInCountMode) {
  Split("sunset over lake");
  EXPECT_EQ(words_.Count(), 3);
  EXPECT_EQ(Number("sunset"), 1);
  EXPECT_EQ(Number("lake"), 1);
  Split("beach,beach");
  EXPECT_EQ(words_.Count(), 1);
  EXPECT_EQ(Number("beach"), 2);
}

TEST_F(TextIndexWords, PositionModeKeepsEachWordsStart) {
  words_.SetSorted(false);
  words_.SetDuplicates(dupAccept);
  // Positions count from 0: red starts after two spaces at 2, and fox starts at 6.
  Split("  red fox", false, false);
  ASSERT_EQ(words_.Count(), 2);
  EXPECT_EQ(words_[0], "red");
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(words_.Objects(0)), 2);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(words_.Objects(1)), 6);
}

TEST_F(TextIndexWords, WildcardsStayInTheWordOnlyWhenAllowed) {
  // '*' is in the space set, so it stays in a word only when wildcards are allowed; otherwise it
  // separates holi from day.
  Split("holi* day", true);
  EXPECT_EQ(Number("holi*"), 1);
  Split("holi*day", false);
  EXPECT_EQ(Number("holi"), 1);
  EXPECT_EQ(Number("day"), 1);
}

TEST_F(TextIndexWords, LongWordsKeepTheirFirstSixtyLettersAndOddBytesAreDropped) {
  Split(std::string(70, 'w'));
  ASSERT_EQ(words_.Count(), 1);
  EXPECT_EQ(words_[0], std::string(60, 'w'));
  // The apostrophe is neither a space nor an include character, so it is dropped without splitting
  // the word.
  Split("can't");
  EXPECT_EQ(Number("cant"), 1);
}

TEST_F(TextIndexWords, TheTokenFilterDecidesAndFailuresAccept) {
  engine_.SetTextIndexTokenFilterEvent(nullptr, [](void*, const std::string& table, const std::string& field,
                                                    const std::string& word, bool& accept) {
    EXPECT_EQ(table, "Photos1");
    EXPECT_EQ(field, "Caption");
    // A filter that throws counts as accepting, so boom is kept while skip is rejected.
    if (word == "boom") throw std::runtime_error("filter failed");
    accept = word != "skip";
  });
  Split("keep skip boom");
  EXPECT_EQ(words_.Count(), 2);
  EXPECT_EQ(Number("skip"), -1);
  EXPECT_EQ(Number("boom"), 1);
}

TEST_F(TextIndexWords, TheTextFilterMayReplaceTheText) {
  EXPECT_EQ(engine_.DoTextIndexFilter("Photos1", "Note", "<b>bold</b>"), "<b>bold</b>");
  engine_.SetTextIndexFilterEvent(nullptr, [](void*, const std::string&, const std::string&, std::string& text) {
    // When the filter throws, the original text comes back unchanged.
    if (text == "fail") throw std::runtime_error("no");
    text = "bold";
  });
  EXPECT_EQ(engine_.DoTextIndexFilter("Photos1", "Note", "<b>bold</b>"), "bold");
  EXPECT_EQ(engine_.DoTextIndexFilter("Photos1", "Note", "fail"), "fail");
}

}  // namespace
}  // namespace pictova::db
