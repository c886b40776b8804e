// Splitting texts into the words of a full-text index, the default
// text-index parameters, and the two text-index filter hooks.

#include <algorithm>
#include <cstdint>

#include "db/core/char_classes.h"
#include "db/storage/data_engine.h"

namespace pictova::db {

namespace {

// Characters past the 60th of a word are dropped, but the word goes on until a space character: a
// run of 70 included characters yields its first 60.
constexpr std::size_t kMaxWordLength = 60;
// Count mode stops counting at 65535, so a word met 70000 times is stored as 65535.
constexpr std::intptr_t kMaxWordCount = 65535;

const char* const kDefaultStopWords[] = {"A",  "AN", "AND", "BE",   "FOR", "HOW",  "IN",   "IS",    "IT",  "OF",  "ON",
                                         "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

}  // namespace

std::string TDataEngine::DoTextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                           const std::string& text) {
  // With no filter hooked, the text is indexed as given. Otherwise the hook gets a copy it may
  // change in place.
  if (!hooks_.TextIndexFilter) return text;
  try {
    std::string filtered = text;
    hooks_.TextIndexFilter.Routine(hooks_.TextIndexFilter.Owner, tableName, fieldName, filtered);
    return filtered;
  } catch (...) {
    // A failing filter leaves the text to be indexed as it is.
    return text;
  }
}

bool TDataEngine::DoTextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                                         const std::string& word) {
  // A word is kept when no token filter is hooked or when the filter throws.
  if (!hooks_.TextIndexTokenFilter) return true;
  try {
    bool accept = true;
    hooks_.TextIndexTokenFilter.Routine(hooks_.TextIndexTokenFilter.Owner, tableName, fieldName, word, accept);
    return accept;
  } catch (...) {
    return true;
  }
}

void TDataEngine::SplitTextIndexWords(const std::string& tableName, const std::string& fieldName, bool wildcards,
                                      bool countMode, const TCharSet& includeChars, const TCharSet& spaceChars,
                                      TLocaleStringList& words, std::size_t length, const char* text) {
  words.Clear();
  std::string word;
  // Offset of the current word's first kept character in text, or -1 between words.
  std::intptr_t start = -1;

  const auto finishWord = [&] {
    if (word.empty()) return;
    if (DoTextIndexTokenFilter(tableName, fieldName, word)) {
      if (countMode) {
        const int index = words.IndexOf(word);
        if (index >= 0) {
          // The count is kept in the item's object pointer. For example, a third "THE" turns 2
          // into min(65535, 3) = 3.
          const auto count = reinterpret_cast<std::intptr_t>(words.Objects(index));
          words.SetObject(index, reinterpret_cast<void*>(std::min(kMaxWordCount, count + 1)));
        } else {
          words.AddObject(word, reinterpret_cast<void*>(std::intptr_t{1}));
        }
      } else {
        // Outside count mode, each occurrence is added with its start offset rather than a count.
        words.AddObject(word, reinterpret_cast<void*>(start));
      }
    }
    word.clear();
    start = -1;
  };

  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool star = wildcards && c == '*';
    // A character in neither set is dropped without ending the word. With wildcards on, '*' counts
    // as a word character even when it is a space character.
    if (!spaceChars.test(c) || star) {
      if ((includeChars.test(c) || star) && word.size() < kMaxWordLength) {
        if (start < 0) start = static_cast<std::intptr_t>(i);
        word += static_cast<char>(c);
      }
    } else {
      finishWord();
    }
  }
  // Flushes a word that runs to the end of the text, since no space character follows it.
  finishWord();
}

void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& includeChars,
                                            TCharSet& spaceChars) {
  stopWords.Clear();
  for (const char* word : kDefaultStopWords) stopWords.Add(word);
  includeChars.reset();
  spaceChars.reset();
  // Starts at 1, so character 0 is in neither set. Control characters, the blank and operator
  // characters separate words. Identifier characters from 33 up are kept, and a space character
  // still ends a word even when it is also included.
  for (int c = 1; c <= 255; ++c) {
    const char ch = static_cast<char>(c);
    if (c <= 32 || IsOperatorChar(ch)) spaceChars.set(static_cast<std::size_t>(c));
    if (c >= 33 && IsIdentChar(ch)) includeChars.set(static_cast<std::size_t>(c));
  }
}

}  // namespace pictova::db
