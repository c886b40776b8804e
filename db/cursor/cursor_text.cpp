// The text index: its parameters (stop words, space and include
// characters) kept in a chain of parameter pages, the words of string and
// memo fields kept as keys of index 31 when records are written, and the
// TEXTSEARCH and TEXTOCCURS tests of the expression evaluator.
//
// Parameter pages hold, in order, the stop-word count, each stop word as a
// 4-byte length and its characters, then the space and the include set,
// each as a 4-byte length and 32 bytes. The items run on from the end of
// one page's data area into the next page of the chain.

#include <algorithm>

#include "db/core/index_keys.h"
#include "db/core/locale_text.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// One bit for each of the 256 character codes.
constexpr std::int32_t CharSetBytes = 32;

// Character c is bit c % 8 of byte c / 8: code 65 becomes bit 1 of byte 8.
void CharSetToBytes(const TCharSet& set, std::uint8_t* bytes) {
  std::memset(bytes, 0, CharSetBytes);
  for (int c = 0; c < 256; ++c) {
    if (set.test(static_cast<std::size_t>(c))) bytes[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
  }
}

// The inverse of CharSetToBytes, reading the same bit for each code.
TCharSet BytesToCharSet(const std::uint8_t* bytes) {
  TCharSet set;
  for (int c = 0; c < 256; ++c) {
    if ((bytes[c / 8] >> (c % 8)) & 1u) set.set(static_cast<std::size_t>(c));
  }
  return set;
}

}  // namespace

// Parameters.

void TDataCursor::LoadTextIndexParams() {
  // Everything is reset first; the loaded flag is set only once the whole chain has been read, so
  // a failure part-way leaves it unset for the next caller to retry.
  stopWords_.Clear();
  stopWords_.SetLocale(locale_);
  spaceChars_.reset();
  includeChars_.reset();
  const std::int32_t first = table_->GetIndexDataRootPage(TextIndex);
  // A text index without a parameter chain uses the engine defaults, which count as loaded and
  // unchanged.
  if (first == 0) {
    TDataEngine::GetDefaultTextIndexParams(stopWords_, includeChars_, spaceChars_);
    textParamsLoaded_ = true;
    textParamsChanged_ = false;
    return;
  }
  // The data areas of the whole chain, in order: items run on across the
  // end of a page.
  const std::int32_t dataSize = static_cast<std::int32_t>(table_->GetIndexPageSize()) - IndexPageHeaderSize;
  // The chain is walked from its root until a next link of 0.
  const std::int32_t pageCount = table_->GetIndexPageCount();
  std::vector<std::uint8_t> stream;
  std::int32_t visited = 0;
  for (std::int32_t number = first; number != 0;) {
    // A number out of range is refused, and counting visits caps the walk at pageCount pages, so a
    // chain that loops raises instead of running forever.
    if (number < 1 || number > pageCount || ++visited > pageCount || dataSize <= 0) Raise(errPageBuffersCorrupt);
    TPage* page = nullptr;
    // A page that cannot be fetched here throws TTableChanged rather than a corruption error.
    if (!table_->GetIndexPage(this, TextIndex, number, page)) throw TTableChanged{};
    TPinnedPage pinned(*this);
    pinned.Adopt(page);
    if (page->GetPageType() != ptTextParams) Raise(errPageBuffersCorrupt);
    // Only the used bytes are copied, but each page adds a full data area, since the writer cut
    // the stream into whole areas and an item can run on at the same offset in the next page.
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(dataSize), page->UsedSize());
    const std::size_t at = stream.size();
    stream.resize(at + static_cast<std::size_t>(dataSize), 0);
    std::memcpy(stream.data() + at, page->Data(), size);
    number = page->GetNextPage();
  }
  std::size_t offset = 0;
  const auto take = [&](std::size_t count) -> const std::uint8_t* {
    // Each take checks the bytes left, so a short or damaged stream raises a corruption error
    // instead of reading past its end.
    if (stream.size() - offset < count) Raise(errPageBuffersCorrupt);
    const std::uint8_t* bytes = stream.data() + offset;
    offset += count;
    return bytes;
  };
  // Two stop words of 1 and 2 characters take 4 + 5 + 6 bytes, then each set 4 + 32, for 87 bytes;
  // with a 50-byte data area they fill two pages.
  const std::int32_t count = LoadInt32(take(4));
  if (count < 0) Raise(errPageBuffersCorrupt);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t length = LoadInt32(take(4));
    if (length < 0) Raise(errPageBuffersCorrupt);
    const auto* word = reinterpret_cast<const char*>(take(static_cast<std::size_t>(length)));
    // A zero-length word is read past but not added.
    if (length > 0) stopWords_.Add(std::string(word, static_cast<std::size_t>(length)));
  }
  for (TCharSet* set : {&spaceChars_, &includeChars_}) {
    // Each set must be announced as exactly 32 bytes.
    if (LoadInt32(take(4)) != CharSetBytes) Raise(errPageBuffersCorrupt);
    *set = BytesToCharSet(take(CharSetBytes));
  }
  textParamsLoaded_ = true;
  textParamsChanged_ = false;
}

// Empty stop words are neither counted nor written, so the count always matches the words that
// follow it.
void TDataCursor::WriteTextIndexParams() {
  const std::int32_t dataSize = static_cast<std::int32_t>(table_->GetIndexPageSize()) - IndexPageHeaderSize;
  // The stop-word count, each stop word and the two sets, each item as its
  // length and its bytes; cut into the data areas of the pages.
  std::vector<std::uint8_t> stream;
  const auto append = [&](const void* bytes, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    stream.insert(stream.end(), from, from + count);
  };
  const auto appendInt = [&](std::int32_t value) {
    std::uint8_t bytes[4];
    StoreInt32(bytes, value);
    append(bytes, sizeof bytes);
  };
  std::int32_t words = 0;
  for (int i = 0; i < stopWords_.Count(); ++i) {
    if (!stopWords_.Strings(i).empty()) ++words;
  }
  appendInt(words);
  for (int i = 0; i < stopWords_.Count(); ++i) {
    const std::string& word = stopWords_.Strings(i);
    if (word.empty()) continue;
    appendInt(static_cast<std::int32_t>(word.size()));
    append(word.data(), word.size());
  }
  for (const TCharSet* set : {&spaceChars_, &includeChars_}) {
    std::uint8_t bytes[CharSetBytes];
    CharSetToBytes(*set, bytes);
    appendInt(CharSetBytes);
    append(bytes, sizeof bytes);
  }
  const std::size_t area = static_cast<std::size_t>(dataSize);
  // The stream always holds the count and both sets, at least 76 bytes, so there is at least one
  // page and the root set below always exists.
  const std::size_t pageCount = (stream.size() + area - 1) / area;
  stream.resize(pageCount * area, 0);

  WriteLockTable();
  try {
    // The old chain's pages are used again first.
    std::vector<std::int32_t> old;
    // The old chain is followed until a link of 0, a number past the page count, as many pages as
    // the file holds, or a page not holding text parameters.
    for (std::int32_t number = table_->GetIndexDataRootPage(TextIndex);
         number != 0 && number <= table_->GetIndexPageCount() &&
         static_cast<std::int32_t>(old.size()) < table_->GetIndexPageCount();) {
      TPage* page = nullptr;
      if (!table_->GetIndexPage(this, TextIndex, number, page)) Raise(errPageBuffersCorrupt);
      TPinnedPage pinned(*this);
      pinned.Adopt(page);
      if (page->GetPageType() != ptTextParams) break;
      old.push_back(number);
      number = page->GetNextPage();
    }
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < pageCount; ++i) {
      TPage* page = nullptr;
      // Old pages are reused in chain order; only the pages beyond the old chain's length are new.
      if (i < old.size()) {
        if (!table_->GetIndexPage(this, TextIndex, old[i], page)) Raise(errPageBuffersCorrupt);
        numbers.push_back(old[i]);
      } else {
        numbers.push_back(NewParamPage(page));
      }
      TPinnedPage pinned(*this);
      pinned.Adopt(page);
      // Links are cleared here and set in a second pass, once every page number is known.
      page->SetPageType(ptTextParams);
      std::memcpy(page->Data(), stream.data() + i * area, area);
      page->SetPrevPage(0);
      page->SetNextPage(0);
      page->SetDirty(true);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
      TPinnedPage pinned(*this);
      TPage* page = nullptr;
      if (!table_->GetIndexPage(this, TextIndex, numbers[i], page)) Raise(errPageBuffersCorrupt);
      pinned.Adopt(page);
      page->SetNextPage(numbers[i + 1]);
    }
    // Old pages beyond what the new stream needs are freed.
    for (std::size_t i = pageCount; i < old.size(); ++i) {
      TPinnedPage pinned(*this);
      TPage* page = nullptr;
      if (!table_->GetIndexPage(this, TextIndex, old[i], page)) Raise(errPageBuffersCorrupt);
      pinned.Adopt(page);
      FreeIndexPage(*page);
    }
    table_->SetIndexDataRootPage(TextIndex, numbers.front());
    FlushTable(true, true, true, false);
  } catch (...) {
    // The lock is released on failure as well, before the exception goes on.
    UndoAfterFailure([&] { WriteUnlockTable(); });
    throw;
  }
  WriteUnlockTable();
  // Marked unchanged only once the chain is written and flushed.
  textParamsChanged_ = false;
}

// The parameters are loaded on first use; the three getters share this lazy load.
const TLocaleStringList& TDataCursor::GetStopWords() {
  if (!textParamsLoaded_) Operation([&] { LoadTextIndexParams(); });
  return stopWords_;
}

void TDataCursor::GetSpaceChars(TCharSet& chars) {
  if (!textParamsLoaded_) Operation([&] { LoadTextIndexParams(); });
  chars = spaceChars_;
}

void TDataCursor::GetIncludeChars(TCharSet& chars) {
  if (!textParamsLoaded_) Operation([&] { LoadTextIndexParams(); });
  chars = includeChars_;
}

// A null list leaves no stop words; the copy takes the cursor's locale. The parameters count as
// changed until WriteTextIndexParams or a reload clears the flag.
void TDataCursor::SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet& spaceChars,
                                     const TCharSet& includeChars) {
  stopWords_.Clear();
  stopWords_.SetLocale(locale_);
  if (stopWords != nullptr) {
    for (int i = 0; i < stopWords->Count(); ++i) stopWords_.Add(stopWords->Strings(i));
  }
  spaceChars_ = spaceChars;
  includeChars_ = includeChars;
  textParamsLoaded_ = true;
  textParamsChanged_ = true;
}

// Words.

bool TDataCursor::HasTextIndex() {
  // A text index exists only with a first key field that is not 0 and the text key size.
  const TIndexDescriptor& text = table_->GetIndexDef(TextIndex);
  return text.FieldCount() > 0 && text.FieldNumber(0) != 0 && text.KeySize() == TextKeySize;
}

// Without a table, or for field number 0, the answer is false.
bool TDataCursor::IsTextIndexedField(int fieldNumber) {
  if (table_ == nullptr) return false;
  const TIndexDescriptor& text = table_->GetIndexDef(TextIndex);
  for (int i = 0; i < MaxIndexKeyFields && i < text.FieldCount(); ++i) {
    if (text.FieldNumber(i) == fieldNumber && fieldNumber != 0) return true;
  }
  return false;
}

void TDataCursor::ExtractTextWords(const TFieldDescriptor& field, bool search, TLocaleStringList& words,
                                   std::size_t length, const char* text) {
  // The parameters are loaded first, since the split depends on the include and space sets.
  if (!textParamsLoaded_) LoadTextIndexParams();
  Engine().SplitTextIndexWords(tableName_, field.Name(), search, !search, includeChars_, spaceChars_, words, length,
                               text);
}

void TDataCursor::TextWords(const TFieldDescriptor& field, const std::string& text, TLocaleStringList& words) {
  // The engine's filter runs on the text before splitting; the words come back sorted in the
  // table's locale with duplicates dropped, so each word gives one key.
  const std::string filtered = Engine().DoTextIndexFilter(tableName_, field.Name(), text);
  words.SetLocale(locale_);
  words.SetSorted(true);
  words.SetDuplicates(dupIgnore);
  ExtractTextWords(field, false, words, filtered.size(), filtered.c_str());
}

// Key layout: byte 0 is 1, the field number follows, then the word upper-cased in the table's
// locale, cut to TextKeyWordSize and zero-padded, then the record ID; words that agree up to that
// size share a key.
void TDataCursor::BuildTextKey(int fieldNumber, const std::string& word, std::int32_t recordID, std::uint8_t* key) {
  std::memset(key, 0, TextKeySize);
  key[0] = 1;
  EncodeWordKey(static_cast<std::uint16_t>(fieldNumber), key + 1);
  // The extra byte keeps a terminating zero after a word of full size.
  char upper[TextKeyWordSize + 1] = {};
  std::memcpy(upper, word.data(), std::min<std::size_t>(word.size(), TextKeyWordSize));
  UpperCaseLocale(locale_, upper, sizeof upper);
  std::memcpy(key + TextKeyWordOffset, upper, TextKeyWordSize);
  EncodeIntegerKey(recordID, key + TextKeyWordOffset + TextKeyWordSize);
}

// A string's first byte says whether a value is present, and the text stops at the first zero or
// the physical size; a BLOB slot's word is negative for an open BLOB, 0 for none, otherwise a
// stored value read through ReadBlobValue.
void TDataCursor::FieldText(const TFieldDescriptor& field, const std::uint8_t* record, bool saved, bool& present,
                            std::string& text) {
  present = false;
  text.clear();
  const std::uint8_t* slot = FieldSlot(field, record);
  if (field.DataType() == fldString) {
    if (slot[0] == 0) return;
    const char* value = reinterpret_cast<const char*>(slot + 1);
    text.assign(value, strnlen(value, field.PhysicalSize()));
    present = true;
    return;
  }
  const std::int32_t value = LoadInt32(slot + 1);
  if (value < 0) {
    TOpenBlob* blob = FindBlobOfSlot(value);
    if (blob == nullptr) return;
    const std::vector<std::uint8_t>* source = nullptr;
    std::vector<std::uint8_t> current;
    // With saved set, an open BLOB gives the contents it had before this edit; otherwise its
    // current buffer.
    if (saved) {
      source = &blob->Buffer->Original();
    } else {
      current.assign(blob->Buffer->Data(), blob->Buffer->Data() + blob->Buffer->Size());
      source = &current;
    }
    text.assign(source->begin(), source->end());
    present = true;
    return;
  }
  if (value == 0) return;
  std::vector<std::uint8_t> bytes;
  ReadBlobValue(field, record, bytes);
  text.assign(bytes.begin(), bytes.end());
  present = true;
}


// Looked up in the sorted stop-word list in the table's locale.
bool TDataCursor::IsStopWord(const std::string& word) const {
  int at = 0;
  return stopWords_.Find(word, at);
}

// In the restructure copy a field's keys carry its origin field number, so
// that they follow the field when the fields are numbered anew.
std::int16_t TDataCursor::TextKeyFieldNumber(std::int16_t fieldNumber) const {
  // Outside UpgradeMode the field number is used as it is; in it a calculated field, or an origin
  // of 0 or less, also keeps its own number.
  if (!UpgradeMode) return fieldNumber;
  for (const auto& field : fields_) {
    if (field->FieldNumber() != fieldNumber || field->Calculated()) continue;
    const std::int16_t origin = field->GetInt16(TFieldDescriptor::OriginFieldOffset);
    return origin > 0 ? origin : fieldNumber;
  }
  return fieldNumber;
}

// Word operations on one field's text; the text index is the active index.

void TDataCursor::AddTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordNumber,
                               std::int32_t recordID, std::size_t length, const char* text) {
  // One key per distinct word that is not a stop word, pointing at the record number.
  TLocaleStringList words;
  TextWords(field, std::string(text, length), words);
  TKeyBuffer key{};
  for (int w = 0; w < words.Count(); ++w) {
    if (IsStopWord(words.Strings(w))) continue;
    BuildTextKey(fieldNumber, words.Strings(w), recordID, key.data());
    InsertKey(key.data(), recordNumber);
  }
}

bool TDataCursor::UpdateTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordNumber,
                                  std::int32_t oldRecordID, std::int32_t newRecordID, std::size_t oldLength,
                                  const char* oldText, std::size_t newLength, const char* newText) {
  TLocaleStringList oldWords;
  TLocaleStringList newWords;
  TextWords(field, std::string(oldText, oldLength), oldWords);
  TextWords(field, std::string(newText, newLength), newWords);
  // With the same record ID, words found in both texts are dropped from both lists, so only the
  // differences touch the index: old "red car" and new "red bus" delete CAR and insert BUS. The
  // lists are walked backwards so each Delete leaves the unvisited entries in place.
  if (oldRecordID == newRecordID) {
    for (int w = oldWords.Count() - 1; w >= 0; --w) {
      int at = 0;
      if (newWords.Find(oldWords.Strings(w), at)) {
        newWords.Delete(at);
        oldWords.Delete(w);
      }
    }
  }
  bool changed = false;
  TKeyBuffer key{};
  // The old keys carry the old record ID: with the new one they would be
  // missed and stay behind, answering searches for words the record no
  // longer holds.
  for (int w = 0; w < oldWords.Count(); ++w) {
    if (IsStopWord(oldWords.Strings(w))) continue;
    BuildTextKey(fieldNumber, oldWords.Strings(w), oldRecordID, key.data());
    // A missing old key is passed over without counting as a change.
    if (KeyExists(key.data())) {
      DeleteKey(key.data());
      changed = true;
    }
  }
  for (int w = 0; w < newWords.Count(); ++w) {
    if (IsStopWord(newWords.Strings(w))) continue;
    BuildTextKey(fieldNumber, newWords.Strings(w), newRecordID, key.data());
    InsertKey(key.data(), recordNumber);
    changed = true;
  }
  // True when any key was deleted or inserted.
  return changed;
}

// Stop words are not skipped here, but each key is deleted only if it exists, so words never
// indexed do no harm.
void TDataCursor::DeleteTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordID,
                                  std::size_t length, const char* text) {
  TLocaleStringList words;
  TextWords(field, std::string(text, length), words);
  TKeyBuffer key{};
  for (int w = 0; w < words.Count(); ++w) {
    BuildTextKey(fieldNumber, words.Strings(w), recordID, key.data());
    if (KeyExists(key.data())) DeleteKey(key.data());
  }
}

// Every word that is not a stop word must have a key pointing at this record; the first that does
// not fails the check.
bool TDataCursor::CheckTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordNumber,
                                 std::int32_t recordID, std::size_t length, const char* text) {
  TLocaleStringList words;
  TextWords(field, std::string(text, length), words);
  TKeyBuffer key{};
  for (int w = 0; w < words.Count(); ++w) {
    if (IsStopWord(words.Strings(w))) continue;
    BuildTextKey(fieldNumber, words.Strings(w), recordID, key.data());
    if (!KeyPointsToRecord(key.data(), recordNumber)) return false;
  }
  return true;
}

// Record hooks: each makes the text index active and works on every
// text-indexed field of the record, in the order of the index's field list.

template <class Visit>
bool TDataCursor::ForEachTextField(Visit&& visit) {
  // The definition is copied once; the walk stops at the first key field number of 0, passes over
  // numbers that name no field, and ends with false as soon as a visit returns false.
  const TIndexDescriptor text = table_->GetIndexDef(TextIndex);
  for (int i = 0; i < MaxIndexKeyFields && i < text.FieldCount(); ++i) {
    const std::int16_t fieldNumber = text.FieldNumber(i);
    if (fieldNumber == 0) break;
    const TFieldDescriptor* field = TableField(fieldNumber);
    if (field == nullptr) continue;
    if (!visit(TextKeyFieldNumber(fieldNumber), *field)) return false;
  }
  return true;
}

// A memo's words change only through an open BLOB of the record that was
// written to.
bool TDataCursor::HasModifiedMemo(const TFieldDescriptor& field, const std::uint8_t* record) {
  // A non-BLOB field always counts as modified; a BLOB only when it is open for this record and
  // its buffer has been written to.
  if (field.DataType() != fldBlob) return true;
  const TOpenBlob* blob = FindBlobOfSlot(LoadInt32(FieldSlot(field, record) + 1));
  return blob != nullptr && blob->Buffer->Modified;
}

// A memo is indexed here only when written through an open BLOB; a string field always is.
void TDataCursor::AddRecordWords(const std::uint8_t* record) {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(TextIndex);
  const std::int32_t number = GetRecordNumberWord(record);
  ForEachTextField([&](int keyField, const TFieldDescriptor& field) {
    if (!HasModifiedMemo(field, record)) return true;
    bool present = false;
    std::string content;
    FieldText(field, record, false, present, content);
    if (present) AddTextWords(keyField, field, number, GetRecordID(record), content.size(), content.data());
    return true;
  });
}

// For a memo, old and new text both come from the new record's open BLOB, saved against current;
// for a string, from the two records, skipped when neither has a value. Old keys use the old
// record's ID.
bool TDataCursor::UpdateRecordWords(const std::uint8_t* newRecord, const std::uint8_t* oldRecord) {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(TextIndex);
  const std::int32_t number = GetRecordNumberWord(newRecord);
  bool changed = false;
  ForEachTextField([&](int keyField, const TFieldDescriptor& field) {
    bool oldPresent = false;
    bool newPresent = false;
    std::string oldText;
    std::string newText;
    if (field.DataType() == fldBlob) {
      if (!HasModifiedMemo(field, newRecord)) return true;
      FieldText(field, newRecord, true, oldPresent, oldText);
      FieldText(field, newRecord, false, newPresent, newText);
    } else {
      FieldText(field, oldRecord, false, oldPresent, oldText);
      FieldText(field, newRecord, false, newPresent, newText);
      if (!oldPresent && !newPresent) return true;
    }
    if (UpdateTextWords(keyField, field, number, GetRecordID(oldRecord), GetRecordID(newRecord), oldText.size(),
                        oldText.data(), newText.size(), newText.data())) {
      changed = true;
    }
    return true;
  });
  return changed;
}

// Saved text is used, so an edited memo's words are removed as they were stored, not as edited.
void TDataCursor::DeleteRecordWords(const std::uint8_t* record) {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(TextIndex);
  ForEachTextField([&](int keyField, const TFieldDescriptor& field) {
    bool present = false;
    std::string content;
    FieldText(field, record, true, present, content);
    if (present) DeleteTextWords(keyField, field, GetRecordID(record), content.size(), content.data());
    return true;
  });
}

// Checks every text field and stops at the first whose words do not all point at the record.
bool TDataCursor::CheckRecordWords(const std::uint8_t* record) {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(TextIndex);
  const std::int32_t number = GetRecordNumberWord(record);
  return ForEachTextField([&](int keyField, const TFieldDescriptor& field) {
    bool present = false;
    std::string content;
    FieldText(field, record, false, present, content);
    return !present || CheckTextWords(keyField, field, number, GetRecordID(record), content.size(), content.data());
  });
}

// Up to 64 records not deleted are read; the first word that is not a stop word answers true.
// Parameters that do not load answer false, and a slot that cannot be fetched throws
// TTableChanged.
bool TDataCursor::FirstRecordsHoldWords() {
  // Asked at every open of a table whose text index has no root: a few
  // records tell a lost index apart from one that has nothing to hold.
  constexpr int RecordsLooked = 64;
  try {
    if (!textParamsLoaded_) LoadTextIndexParams();
  } catch (const EVellumEngineError&) {
    return false;
  }
  std::vector<std::uint8_t> record(recordSize_, 0);
  const std::int32_t slots = table_->GetRecordSlotCount();
  int looked = 0;
  for (std::int32_t slot = 1; slot <= slots && looked < RecordsLooked; ++slot) {
    if (!FetchRecord(slot, rdForward, record.data())) throw TTableChanged{};
    if (record[0] == rsDeleted) continue;
    ++looked;
    bool holds = false;
    try {
      ForEachTextField([&](int, const TFieldDescriptor& field) {
        bool present = false;
        std::string content;
        FieldText(field, record.data(), false, present, content);
        if (!present) return true;
        TLocaleStringList words;
        TextWords(field, content, words);
        for (int w = 0; w < words.Count() && !holds; ++w) holds = !IsStopWord(words.Strings(w));
        // Returning false ends the walk over fields once a word is found.
        return !holds;
      });
    } catch (const EVellumEngineError&) {
      // A value that does not read is verification's to report.
    }
    if (holds) return true;
  }
  return false;
}

// Unlike AddRecordWords, indexes every present field, written through an open BLOB or not.
void TDataCursor::IndexRecordWords(const std::uint8_t* record) {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(TextIndex);
  const std::int32_t number = GetRecordNumberWord(record);
  ForEachTextField([&](int keyField, const TFieldDescriptor& field) {
    bool present = false;
    std::string content;
    FieldText(field, record, false, present, content);
    if (present) AddTextWords(keyField, field, number, GetRecordID(record), content.size(), content.data());
    return true;
  });
}

}  // namespace pictova::db
