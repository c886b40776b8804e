// TEXTSEARCH and TEXTOCCURS: the record-by-record tests the expression
// evaluator calls, and the same search answered from the text index for the
// filter optimiser.
//
// Both roads apply one rule set, so that an index-served filter and a scan
// give the same records: the search words are split with the table's space
// and include characters (a trailing "*" kept); a search of no words at all
// matches nothing; a stop word matches every text; any other word matches a
// word of the text without regard to case; a word ending in "*" matches a
// word of the text that begins with the rest of it and is no stop word
// (stop words are never indexed, so a prefix can only ever find words that
// are).

#include <algorithm>

#include "db/core/index_keys.h"
#include "db/core/locale_text.h"
#include "db/cursor/index_tree.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

std::int32_t WordCount(const TLocaleStringList& words, int index) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(words.Objects(index)));
}

bool IsPrefixWord(const std::string& word) { return !word.empty() && word.back() == '*'; }

}  // namespace

// The shared start of both: the search text's words and the words of the
// value, with the table's text-index parameters loaded.
void TDataCursor::PrepareTextMatch(std::int16_t fieldNumber, std::string_view text, std::string_view searchText,
                                   TLocaleStringList& searchWords, TLocaleStringList& words) {
  const TFieldDescriptor& field = GetTableFieldDescriptor(fieldNumber);
  if (!textParamsLoaded_) Operation([&] { LoadTextIndexParams(); });
  SearchWords(field, searchText, searchWords);
  TextWords(field, std::string(text), words);
}

void TDataCursor::SearchWords(const TFieldDescriptor& field, std::string_view searchText,
                              TLocaleStringList& searchWords) {
  searchWords.SetLocale(locale_);
  searchWords.SetSorted(true);
  searchWords.SetDuplicates(dupIgnore);
  const std::string search(searchText);
  ExtractTextWords(field, true, searchWords, search.size(), search.c_str());
}

// Calls `visit(index)` for every word of the sorted list that begins with
// the prefix and is no stop word.
template <class Visit>
void TDataCursor::ForEachPrefixMatch(const TLocaleStringList& words, const std::string& prefix, Visit&& visit) {
  int at = 0;
  // A lone "*" begins every word.
  if (!prefix.empty() && !words.FindPrefix(prefix, at, static_cast<int>(prefix.size()))) return;
  // The list is sorted: the words with the prefix stand together around
  // the one found.
  const auto begins = [&](int index) {
    const std::string head = words.Strings(index).substr(0, prefix.size());
    return CompareTextLocale(locale_, head.c_str(), prefix.c_str(), true, 0) == 0;
  };
  while (at > 0 && begins(at - 1)) --at;
  for (; at < words.Count() && begins(at); ++at) {
    if (!IsStopWord(words.Strings(at))) visit(at);
  }
}

bool TDataCursor::TextSearch(std::int16_t fieldNumber, std::string_view /*columnName*/, std::string_view text,
                             std::string_view searchText) {
  TLocaleStringList searchWords;
  TLocaleStringList words;
  PrepareTextMatch(fieldNumber, text, searchText, searchWords, words);
  // A search text of no words (nothing the include characters keep) asks
  // for nothing and finds nothing.
  if (searchWords.Count() == 0) return false;
  for (int i = 0; i < searchWords.Count(); ++i) {
    const std::string& word = searchWords.Strings(i);
    if (IsPrefixWord(word)) {
      bool found = false;
      ForEachPrefixMatch(words, word.substr(0, word.size() - 1), [&](int) { found = true; });
      if (!found) return false;
      continue;
    }
    int at = 0;
    if (IsStopWord(word)) continue;
    if (!words.Find(word, at)) return false;
  }
  return true;
}

std::int32_t TDataCursor::TextOccurs(std::int16_t fieldNumber, std::string_view /*columnName*/, std::string_view text,
                                     std::string_view searchText) {
  TLocaleStringList searchWords;
  TLocaleStringList words;
  PrepareTextMatch(fieldNumber, text, searchText, searchWords, words);
  std::int32_t total = 0;
  for (int i = 0; i < searchWords.Count(); ++i) {
    const std::string& word = searchWords.Strings(i);
    if (IsPrefixWord(word)) {
      ForEachPrefixMatch(words, word.substr(0, word.size() - 1), [&](int at) { total += WordCount(words, at); });
      continue;
    }
    int at = 0;
    if (IsStopWord(word)) continue;
    if (words.Find(word, at)) total += WordCount(words, at);
  }
  return total;
}

// The index road.

// Sets the records whose keys of the field carry the word (or, with
// `prefix`, a word that begins with it) and that are no stop words.
void TDataCursor::MarkTextWordRecords(int keyField, const std::string& word, bool prefix, TRecordsBitmap& bitmap) {
  TKeyBuffer low{};
  BuildTextKey(keyField, word, 0, low.data());
  // The smallest record ID of the key encoding.
  std::memset(low.data() + TextKeyWordOffset + TextKeyWordSize, 0, 4);
  std::string upper = word.substr(0, std::min<std::size_t>(word.size(), TextKeyWordSize));
  upper.resize(TextKeyWordSize + 1, '\0');
  UpperCaseLocale(locale_, upper.data(), upper.size());
  const std::size_t length = strnlen(upper.data(), TextKeyWordSize);
  const auto matches = [&](const std::uint8_t* key) {
    if (std::memcmp(key, low.data(), TextKeyWordOffset) != 0) return false;
    if (!prefix) return CompareKeys(key, low.data(), TextKeyWordOffset + TextKeyWordSize) == 0;
    char head[TextKeyWordSize + 1] = {};
    std::memcpy(head, key + TextKeyWordOffset, std::min<std::size_t>(length, TextKeyWordSize));
    return CompareTextLocale(locale_, head, upper.c_str(), true, 0) == 0;
  };
  std::unique_ptr<TPage> leaf = table_->NewPage(NaturalOrder);
  std::int32_t entry = 0;
  std::int32_t ordinal = 0;
  if (!tree_->LowerBound(low.data(), *leaf, entry, ordinal)) return;
  for (;;) {
    if (entry > leaf->GetKeyCount()) {
      if (!tree_->LoadSibling(*leaf, true)) return;
      entry = 1;
      continue;
    }
    const std::uint8_t* key = leaf->GetEntryKey(entry);
    if (!matches(key)) return;
    char stored[TextKeyWordSize + 1] = {};
    std::memcpy(stored, key + TextKeyWordOffset, TextKeyWordSize);
    if (!IsStopWord(stored)) {
      const std::int32_t record = leaf->GetEntryPointer(entry);
      if (record < 1 || record > bitmap.RecordCount()) Raise(errPageBuffersCorrupt);
      bitmap.SetBit(record);
    }
    ++entry;
  }
}

bool TDataCursor::MarkTextSearchFromIndex(std::int16_t fieldNumber, std::string_view searchText,
                                          TRecordsBitmap& bitmap) {
  if (!open_ || !HasTextIndex() || !IsTextIndexedField(fieldNumber)) return false;
  const TFieldDescriptor& field = GetTableFieldDescriptor(fieldNumber);
  const int keyField = TextKeyFieldNumber(fieldNumber);
  Operation([&] {
    if (!textParamsLoaded_) LoadTextIndexParams();
    TLocaleStringList searchWords;
    SearchWords(field, searchText, searchWords);
    TActiveIndexKeeper keeper(*this);
    const std::int32_t slots = table_->GetRecordSlotCount();
    bitmap.SetSize(slots);
    bitmap.ClearAll();
    bool first = true;
    TRecordsBitmap found;
    for (int i = 0; i < searchWords.Count(); ++i) {
      const std::string& word = searchWords.Strings(i);
      const bool prefix = IsPrefixWord(word);
      if (!prefix && IsStopWord(word)) continue;
      ForceActiveIndex(TextIndex);
      found.SetSize(slots);
      found.ClearAll();
      MarkTextWordRecords(keyField, prefix ? word.substr(0, word.size() - 1) : word, prefix, found);
      if (first) {
        bitmap.Assign(found);
        first = false;
      } else {
        bitmap.AndWith(found);
      }
    }
    if (!first || searchWords.Count() == 0) return;
    // Only stop words: every record matches, as every text does.
    ForceActiveIndex(PrimaryIndex);
    TKeyBuffer lowest{};
    PadKeyLow(lowest.data(), 0);
    std::unique_ptr<TPage> leaf = table_->NewPage(NaturalOrder);
    std::int32_t entry = 0;
    std::int32_t ordinal = 0;
    if (!tree_->LowerBound(lowest.data(), *leaf, entry, ordinal)) return;
    for (;;) {
      if (entry > leaf->GetKeyCount()) {
        if (!tree_->LoadSibling(*leaf, true)) return;
        entry = 1;
        continue;
      }
      const std::int32_t record = leaf->GetEntryPointer(entry);
      if (record < 1 || record > slots) Raise(errPageBuffersCorrupt);
      bitmap.SetBit(record);
      ++entry;
    }
  });
  return true;
}

}  // namespace pictova::db
