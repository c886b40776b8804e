// The text index against a small model of its rules written here: words are
// runs of characters that are no space characters (bytes 1-32 and the
// operator characters), keeping only include characters (letters, digits,
// "_", bytes 128-254), at most 60 of them; stop words are never indexed and
// match every text; "*" at a word's end searches a prefix. A table of
// phrases is searched through the text index and record by record, before
// and after records change, and both must give the model's answer.

#include <algorithm>
#include <map>
#include <set>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/records_bitmap.h"

namespace pictova::db::cursor_test {
namespace {

// The model.

const std::set<std::string> kStopWords{"A",    "AN",   "AND", "BE",  "FOR", "HOW",  "IN",   "IS",
                                       "IT",   "OF",   "ON",  "OR",  "THAT", "THE", "THIS", "TO",
                                       "WAS",  "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

std::string Upper(std::string word) {
  for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return word;
}

bool IsSpace(unsigned char c) {
  return (c >= 1 && c <= 32) || std::string_view("*+,-./:;<=>\\`").find(static_cast<char>(c)) != std::string::npos;
}

bool IsInclude(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 128 && c <= 254);
}

// Upper-cased words with their counts.
std::map<std::string, int> ModelWords(const std::string& text, bool search) {
  std::map<std::string, int> words;
  std::string word;
  const auto finish = [&] {
    if (!word.empty()) ++words[Upper(word)];
    word.clear();
  };
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool star = search && c == '*';
    if (IsSpace(c) && !star) {
      finish();
    } else if ((IsInclude(c) || star) && word.size() < 60) {
      word += ch;
    }
  }
  finish();
  return words;
}

// TEXTOCCURS; TEXTSEARCH is whether every search word is found.
std::vector<int> ModelMatches(const std::string& text, const std::string& search) {
  const std::map<std::string, int> words = ModelWords(text, false);
  std::vector<int> matches;
  for (const auto& [word, unused] : ModelWords(search, true)) {
    int count = 0;
    if (word.back() == '*') {
      const std::string prefix = word.substr(0, word.size() - 1);
      for (const auto& [candidate, n] : words) {
        if (candidate.compare(0, prefix.size(), prefix) == 0 && kStopWords.count(candidate) == 0) count += n;
      }
      matches.push_back(count);
      continue;
    }
    if (kStopWords.count(word) != 0) {
      matches.push_back(-1);  // matches every text, counts nothing
      continue;
    }
    const auto found = words.find(word);
    matches.push_back(found == words.end() ? 0 : found->second);
  }
  return matches;
}

// A search of no words at all matches nothing.
bool ModelSearch(const std::string& text, const std::string& search) {
  const std::vector<int> matches = ModelMatches(text, search);
  return !matches.empty() && std::all_of(matches.begin(), matches.end(), [](int n) { return n != 0; });
}

int ModelOccurs(const std::string& text, const std::string& search) {
  int total = 0;
  for (int n : ModelMatches(text, search)) total += std::max(n, 0);
  return total;
}

const std::vector<std::string> kPhrases{
    "The cat and the dog",
    "A catalogue of CATS, cat-like creatures",
    "Wal-Mart: e-mail me@example.com; x+y=z",
    "O'Brien's photo_album #1 (2019)",
    "the and of to is",
    "caterpillar\tcatapult\ncatacomb",
    "naïve café résumé",
    std::string(70, 'w') + " long",
    "3.14159 is pi, 2*3 = 6",
    "Underscore_words and dots.in.names",
    "THE END",
    "",
    "what when which why will",
    "Tom's tom-tom TOM",
    "themes theory thesis",
};

const std::vector<std::string> kSearches{
    "cat",   "CAT dog", "ca*",  "cat*",   "the",      "th*",        "the cat", "*",         "mart",
    "wal*",  "e",       "com",  "obrien", "photo_al*", "2019",       "na*",     "café",      "caf*",
    "w*",    "long",    "pi",   "14159",  "2*3",      "underscore*", "in",      "names",     "end the",
    "tom",   "tom*",    "zzz",  "the*",   "wh*",      "x y z",       "which*",  "them*",     "",
};

class TextIndexTest : public TCursorFixture {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    TIndexDescriptor text;
    text.SetFieldCount(2);
    text.SetFieldNumber(0, 2);
    text.SetFieldNumber(1, 3);
    CreateTable("Phrases",
                {Field("Id", fldInteger), Field("Title", fldString, 0, 120), Field("Notes", fldBlob, fldstMemo)},
                {Index("", {{1}}, true)}, {}, nullptr, &text);
    cursor_ = &NewCursor("Phrases");
    cursor_->Open();
  }

  // Phrase i goes into the title and, reversed in order, into the notes.
  void Append(int id, const std::string& title, const std::string& notes) {
    std::vector<std::uint8_t> record = NewRecord(*cursor_);
    SetInt(*cursor_, record, 1, id);
    if (!title.empty()) SetText(*cursor_, record, 2, title);
    if (!notes.empty()) PutBlob(*cursor_, record, 3, std::vector<std::uint8_t>(notes.begin(), notes.end()));
    cursor_->AppendRecord(record.data(), false, true, false, false, false);
    titles_[id] = title;
    notes_[id] = notes;
  }

  // Ids whose field matches the search, by the index and by reading each
  // record; both must be the model's.
  void CheckSearches() {
    std::map<std::int32_t, std::int32_t> idOfRecord;
    for (const auto& record : ReadAll(*cursor_)) {
      idOfRecord[TDataCursor::GetRecordNumberWord(record.data())] = GetInt(*cursor_, record, 1);
    }
    for (const int field : {2, 3}) {
      const std::map<int, std::string>& texts = field == 2 ? titles_ : notes_;
      for (const std::string& search : kSearches) {
        std::set<int> expected;
        std::set<int> scanned;
        for (const auto& [id, text] : texts) {
          if (ModelSearch(text, search)) expected.insert(id);
          if (cursor_->TextSearch(static_cast<std::int16_t>(field), "", text, search)) scanned.insert(id);
          EXPECT_EQ(cursor_->TextOccurs(static_cast<std::int16_t>(field), "", text, search), ModelOccurs(text, search))
              << "TEXTOCCURS of '" << search << "' in '" << text << "'";
        }
        TRecordsBitmap bitmap;
        ASSERT_TRUE(cursor_->MarkTextSearchRecords(static_cast<std::int16_t>(field), search, bitmap));
        std::set<int> indexed;
        for (std::int32_t number = 1; number <= bitmap.RecordCount(); ++number) {
          if (!bitmap.GetBit(number)) continue;
          ASSERT_EQ(idOfRecord.count(number), 1u) << "the index names record " << number << " for '" << search << "'";
          indexed.insert(idOfRecord[number]);
        }
        EXPECT_EQ(scanned, expected) << "field " << field << ", search '" << search << "' record by record";
        EXPECT_EQ(indexed, expected) << "field " << field << ", search '" << search << "' through the index";
      }
    }
  }

  TDataCursor* cursor_ = nullptr;
  std::map<int, std::string> titles_;
  std::map<int, std::string> notes_;
};

TEST_F(TextIndexTest, IndexAndRecordByRecordSearchesAgreeWithTheModel) {
  for (std::size_t i = 0; i < kPhrases.size(); ++i) {
    Append(static_cast<int>(i) + 1, kPhrases[i], kPhrases[kPhrases.size() - 1 - i]);
  }
  CheckSearches();

  // Changed titles and notes, and deleted records, leave no stale words.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor_->RecordBufferSize()));
  cursor_->SetToBegin();
  while (cursor_->GetNextRecord(record.data()) == crOK) {
    const int id = GetInt(*cursor_, record, 1);
    if (id % 3 == 0) {
      ASSERT_EQ(cursor_->GetCurRecord(record.data(), true), crOK);
      cursor_->DeleteRecord(record.data(), false);
      titles_.erase(id);
      notes_.erase(id);
    } else if (id % 3 == 1) {
      ASSERT_EQ(cursor_->GetCurRecord(record.data(), true), crOK);
      const std::string title = "red car " + titles_[id];
      SetText(*cursor_, record, 2, title.substr(0, 119));
      titles_[id] = title.substr(0, 119);
      const std::string notes = id % 2 == 0 ? std::string() : "blue cart and catalogue";
      PutBlob(*cursor_, record, 3, std::vector<std::uint8_t>(notes.begin(), notes.end()));
      notes_[id] = notes;
      cursor_->ModifyRecord(record.data(), true, false, false);
    }
  }
  Append(100, "the cat sat on the mat", "");
  CheckSearches();
}

TEST_F(TextIndexTest, FieldsOutsideTheTextIndexAreNotAnsweredFromIt) {
  TRecordsBitmap bitmap;
  EXPECT_FALSE(cursor_->MarkTextSearchRecords(1, "cat", bitmap));
  EXPECT_EQ(bitmap.RecordCount(), 0);
}

}  // namespace
}  // namespace pictova::db::cursor_test
