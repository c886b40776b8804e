// Searching the active index: page reads, descents to a key or an ordinal,
// stepping along the leaves, the core key search and the search operations
// built on it, and key ranges.

#include <algorithm>

#include "db/core/expressions/exp_tree.h"
#include "db/core/index_keys.h"
#include "db/core/locale_text.h"
#include "db/cursor/index_tree.h"
#include "db/storage/definitions_epoch.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"

namespace pictova::db {

// Page reads and descents.

TPage* TDataCursor::FetchPage(std::int32_t number) {
  if (number < 1 || number > table_->GetIndexPageCount()) Raise(errPageBuffersCorrupt);
  TPage* page = nullptr;
  if (!table_->GetIndexPage(this, active_.Number, number, page)) throw TTableChanged{};
  // A damaged file can link a page of another index into this one's tree;
  // its entries have another size, so comparing keys would read past them.
  if (!page->MatchesIndex(active_.Number)) {
    table_->ReleaseIndexPage(page);
    Raise(errPageBuffersCorrupt);
  }
  return page;
}

TPage& TDataCursor::Scratch() {
  if (scratch_ == nullptr) scratch_ = table_->NewPage(NaturalOrder);
  return *scratch_;
}

// The core search.

bool TDataCursor::InsideRange(const std::uint8_t* key) {
  if (!rangeActive_ || active_.Number == NaturalOrder) return true;
  return CompareKeys(key, rangeStart_.data(), active_.KeyLength) >= 0 &&
         CompareKeys(key, rangeEnd_.data(), active_.KeyLength) <= 0;
}

bool TDataCursor::EntryVisible(const TPage& leaf, std::int32_t entry) {
  if (entry < 1 || entry > leaf.GetKeyCount()) return false;
  if (!InsideRange(leaf.GetEntryKey(entry))) return false;
  if (!visible_.BitmapNavigation) return true;
  return visible_.Contains(leaf.GetEntryPointer(entry));
}

bool TDataCursor::EntryShowsBeyond(TPage& leaf, std::int32_t entry, std::int32_t ordinal, bool forward) {
  const std::uint8_t* bound = forward ? rangeEnd_.data() : rangeStart_.data();
  while (tree_->Step(leaf, entry, ordinal, forward)) {
    if (rangeActive_) {
      const int side = CompareKeys(leaf.GetEntryKey(entry), bound, active_.KeyLength);
      if (forward ? side > 0 : side < 0) return false;
    }
    if (EntryVisible(leaf, entry)) return true;
  }
  return false;
}

void TDataCursor::StorePosition(const TPage& leaf, std::int32_t entry, std::int32_t ordinal) {
  aheadAfterResettle_ = false;
  unplaced_ = false;
  if (&leaf != page_.get() && (leaf.ChangeStamp() != storedFrom_ || page_->ChangeStamp() != storedCopy_)) {
    page_->Assign(leaf);
    storedFrom_ = leaf.ChangeStamp();
    storedCopy_ = page_->ChangeStamp();
  }
  positionIndex_ = active_.Number;
  if (Exclusive) {
    // The leaf was taken from the pool within this operation: the copy
    // holds the pool's page as of the file's last stamp, which the next
    // step's reload may rely on as it does after a check of its own (no
    // pool stamp is known: a later check compares the keys).
    reloadedFrom_ = 0;
    NoteReloaded();
  }
  entry_ = entry;
  ordinal_ = ordinal;
  physical_ = leaf.GetEntryPointer(entry);
  atBeginning_ = false;
  atEnd_ = false;
}

void TDataCursor::SetEmptyPosition() {
  aheadAfterResettle_ = false;
  unplaced_ = false;
  ordinal_ = 0;
  rangeFirst_ = 0;
  rangeLast_ = 0;
  visible_.Count = 0;
  physical_ = 0;
  entry_ = 0;
  positionIndex_ = NaturalOrder;
  atBeginning_ = true;
  atEnd_ = true;
  // An empty position's page is read only through its header fields (a
  // natural-order page without entries): its area's old bytes may stay, so
  // the shape alone is reset, not the whole image zeroed. A page at the
  // stamp its last reset gave it needs none again.
  if (page_ != nullptr && page_->ChangeStamp() != clearedCopy_) {
    page_->ClearForLoad(NaturalOrder);
    clearedCopy_ = page_->ChangeStamp();
  }
}

bool TDataCursor::PositionOnKey(const std::uint8_t* key, bool nearest, bool settle) {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return false;
  }
  const bool wasBeginning = atBeginning_ && !atEnd_;
  const bool wasEnd = atEnd_ && !atBeginning_;
  return Operation([&] {
    // Without `nearest` a miss leaves the position as it was.
    if (UsingKeyList()) {
      bool past = false;
      const bool exact = KeyListPositionOnKey(key, nearest, past);
      if (!exact && !nearest) return false;
      if (past) atEnd_ = true;
      if (settle) {
        if (wasBeginning && visible_.KeyList.Position == 0) atBeginning_ = true;
        if (wasEnd && !past && visible_.KeyList.Position == visible_.KeyList.Size() - 1) atEnd_ = true;
      }
      return exact;
    }
    std::unique_ptr<TPositionSnapshot> saved;
    if (!nearest) saved = std::make_unique<TPositionSnapshot>(SavePosition());
    TPage* leaf = &Scratch();
    std::int32_t entry = 0;
    std::int32_t ordinal = 0;
    bool exact = false;
    bool found = false;
    if (rangeActive_ && CompareKeys(key, rangeStart_.data(), active_.KeyLength) < 0) {
      found = tree_->LowerBound(rangeStart_.data(), *leaf, entry, ordinal);
    } else if (rangeActive_ && CompareKeys(key, rangeEnd_.data(), active_.KeyLength) > 0) {
      found = tree_->UpperBound(rangeEnd_.data(), *leaf, entry, ordinal);
    } else {
      found = tree_->LowerBound(key, *leaf, entry, ordinal);
      exact = found && entry >= 1 && entry <= leaf->GetKeyCount() &&
              CompareKeys(leaf->GetEntryKey(entry), key, active_.KeyLength) == 0 && EntryVisible(*leaf, entry);
    }
    if (!found) {
      SetEmptyPosition();
      return false;
    }
    bool past = false;
    if (!exact) {
      // Forward to the first acceptable entry, else back to the last one.
      bool ok = entry >= 1 && entry <= leaf->GetKeyCount();
      while (ok && !EntryVisible(*leaf, entry)) {
        if (rangeActive_ && CompareKeys(leaf->GetEntryKey(entry), rangeEnd_.data(), active_.KeyLength) > 0) {
          ok = false;
          break;
        }
        ok = tree_->Step(*leaf, entry, ordinal, true);
      }
      if (!ok) {
        past = true;
        if (entry > leaf->GetKeyCount()) {
          entry = leaf->GetKeyCount();
          --ordinal;
        }
        bool back = entry >= 1;
        while (back && !EntryVisible(*leaf, entry)) back = tree_->Step(*leaf, entry, ordinal, false);
        if (!back) {
          SetEmptyPosition();
          return false;
        }
      }
    }
    if (!exact && saved != nullptr) {
      RestorePosition(*saved);
      return false;
    }
    StorePosition(*leaf, entry, ordinal);
    if (past) atEnd_ = true;
    if (settle) {
      // Under a filter the first (or last) entry that shows may lie deep
      // inside the range: the position keeps its end when no entry beyond
      // the one it settled on shows.
      if (wasBeginning && (ordinal_ <= std::max(rangeFirst_, 1) || !EntryShowsBeyond(*leaf, entry_, ordinal_, false))) {
        atBeginning_ = true;
      }
      if (wasEnd && !past && (ordinal_ >= rangeLast_ || !EntryShowsBeyond(*leaf, entry_, ordinal_, true))) {
        atEnd_ = true;
      }
    }
    return exact;
  });
}

// Search operations.

bool TDataCursor::FindRecordByKey(const std::uint8_t* record, std::uint8_t* out) {
  // Natural order has no key to search (nor a tree to search it in).
  if (active_.Number == NaturalOrder) return false;
  return Operation([&] {
    TKeyBuffer key;
    BuildKey(record, key.data());
    const std::int32_t length = active_.FieldsLength();
    // Among equal keys of a non-unique index the first one is found.
    if (!active_.Unique) PadKeyLow(key.data(), length);
    if (!rangeActive_ && !visible_.BitmapNavigation) {
      // Nothing hides keys: the lower bound either is the key or not.
      if (!tree_->FindExact(key.data(), length, [&](const TPage& leaf, std::int32_t entry, std::int32_t ordinal) {
            StorePosition(leaf, entry, ordinal);
          })) {
        return false;
      }
      ReadCurrentRecord(rdNone);
      CopyCurrentRecordOut(out);
      return true;
    }
    TPositionSnapshot saved = SavePosition();
    PositionOnKey(key.data(), true, false);
    const std::uint8_t* found = GetCurrentKey();
    if (atEnd_ || found == nullptr || CompareKeys(found, key.data(), length) != 0) {
      RestorePosition(saved);
      return false;
    }
    ReadCurrentRecord(rdNone);
    CopyCurrentRecordOut(out);
    return true;
  });
}

namespace {

// The record offset of a unique index's one 32-bit integer field, whose
// key fits in a word with the index number; -1 for any other layout.
std::int32_t WordKeySlot(const TActiveIndex& index) {
  if (!index.Unique || index.Text || index.Parts.size() != 1 || index.FieldsLength() != 5) return -1;
  const TKeyPart& part = index.Parts.front();
  if (!part.IsInt32 || part.Offset != 0 || part.FieldNumber <= 0 || part.Field == nullptr) return -1;
  return part.Field->NullOffset();
}

}  // namespace

// Asked once per look-up: inline in it.
inline bool TDataCursor::LookUpsUsable(bool checked) {
  // Another writer could change the table between two look-ups unless this
  // process holds its lock (taken with a look at the header) or has it to
  // itself; a transaction's changes wait in memory with the counters
  // unmoved.
  // Right after the operation's own check found the table unchanged, its
  // counters are the cursor's and no other session wrote: neither is asked
  // of the table again.
  if (table_ == nullptr) return false;
  TDataTableLocks* locks = table_->LockEntry();
  if (table_->IsInTransaction() || (locks != nullptr && !table_->IsTableLocked() && !locks->Holds(tlRead | tlWrite)) ||
      (!checked && table_->WrittenByAnotherSession())) {
    ForgetLookUps();
    return false;
  }
  TLookUpStamp now;
  if (checked) {
    now.Contents = {
        table_, dataCounter_, indexCounter_, blobCounter_, table_->GetRecordCount(), table_->GetRecordSlotCount()};
  } else {
    now.Contents = table_->Contents();
  }
  now.IndexPool = table_->IndexFile().BufferGeneration();
  now.IndexPages = table_->GetIndexPageCount();
  if (!(now == lookUpStamp_)) {
    ForgetLookUps();
    lookUpStamp_ = now;
  }
  return true;
}

bool TDataCursor::LookUpRecordByKey(std::uint8_t indexNumber, const std::uint8_t* record, std::uint8_t* out) {
  lookedUp_.Number = 0;
  // Under a filter, or a range on that very index, only visible records
  // count: the search that positions the cursor decides.
  if (visible_.AnyFilterActive() || (rangeActive_ && indexNumber == active_.Number)) {
    return FindKeyInIndex(indexNumber, record, out, 0, false, 0);
  }
  // The operation's bracket as Operation makes it, its check's outcome
  // passed to the first try.
  bool checked = BeginCheckedOperation();
  return FinishOperation([&] {
    const bool remember = LookUpsUsable(std::exchange(checked, false));
    TKeyBuffer key;
    // A look-up answered from the memory keeps the record it read (one
    // asked once costs nothing more): while the data file's last stamp and
    // pool generation stand, no byte of its pool changed or was loaded
    // since, so a fetch would copy the same bytes again.
    const auto fetch = [&](std::int32_t number, bool kept) {
      if (number == 0) return false;
      const TDataFile& file = table_->DataFile();
      if (kept) {
        if (const std::uint8_t* record = lookUps_.KeptRecord(file.Mark(), recordSize_)) {
          std::memcpy(out, record, recordSize_);
          lookedUp_ = {number, file.Mark()};
          ComputeFields(out);
          return true;
        }
      }
      FetchLookedUp(number, out);
      lookedUp_ = {number, file.Mark()};
      if (kept) lookUps_.KeepRecord(out, recordSize_, file.Mark());
      ComputeFields(out);
      return true;
    };
    const auto descend = [&] {
      std::int32_t number = 0;
      tree_->FindExact(
          key.data(), active_.FieldsLength(),
          [&](const TPage& leaf, std::int32_t entry, std::int32_t) { number = leaf.GetEntryPointer(entry); }, false);
      return number;
    };
    // A remembered key needs neither the index switched to nor its tree.
    const bool asked = remember && lookUpLayoutKept_ && lookUpLayout_.Number == indexNumber;
    if (asked) {
      const auto length = static_cast<std::size_t>(lookUpLayout_.FieldsLength());
      if (lookUpWordSlot_ >= 0) {
        // BuildKeyFor's bytes for the one integer (a set null byte, then
        // the value with its sign bit flipped, most significant byte first)
        // behind the index number, as the memory holds a key.
        const std::uint8_t* slot = record + lookUpWordSlot_;
        std::uint64_t word = indexNumber;
        if (slot[0] != 0) {
          std::int32_t value;
          std::memcpy(&value, slot + 1, sizeof value);
          std::uint8_t bytes[8] = {indexNumber, 1};
          EncodeIntegerKey(value, bytes + 2);
          std::memcpy(&word, bytes, sizeof word);
        }
        if (const std::int32_t* known = lookUps_.FindWord(word, length)) return fetch(*known, true);
        BuildKeyFor(lookUpLayout_, record, key.data());
      } else {
        BuildKeyFor(lookUpLayout_, record, key.data());
        if (const std::int32_t* known = lookUps_.Find(indexNumber, key.data(), length)) return fetch(*known, true);
      }
      // Not remembered: the kept layout is the index's own, loaded under
      // the same stamp, and the key is built. It stands in for the active
      // index while the tree is searched and is given back after, rather
      // than both layouts being loaded anew from the table.
      TKeptLayoutSwap swap(*this);
      const std::int32_t number = descend();
      lookUps_.Remember(number);
      return fetch(number, false);
    }
    if (!remember) {
      // Inside a transaction the remembered keys go with each look-up, but
      // the index's layout stands while the descriptors do: kept aside, it
      // stands in for the active index while the tree is searched.
      if (lookUpLayout_.Number != indexNumber || !(lookUpLayoutStamp_ == LayoutStampNow())) {
        lookUpLayoutStamp_ = {};
        const TLayoutStamp stamp = LayoutStampNow();
        if (!TakeKeptLayout(indexNumber, lookUpLayout_)) BuildLayout(lookUpLayout_, indexNumber);
        lookUpLayoutStamp_ = stamp;
      }
      if (!lookUpLayout_.Unique) {
        Raise(errInvalidIndexName, {},
              indexNumber < IndexSlotCount ? table_->GetIndexDef(indexNumber).Name() : std::string());
      }
      BuildKeyFor(lookUpLayout_, record, key.data());
      TKeptLayoutSwap swap(*this);
      return fetch(descend(), false);
    }
    TActiveIndexKeeper keeper(*this);
    SetActiveIndex(indexNumber);
    if (!active_.Unique) Raise(errInvalidIndexName, {}, std::string(ActiveIndexName()));
    BuildKey(record, key.data());
    if (!asked) {
      lookUpLayoutStamp_ = {};
      lookUpLayout_ = active_;
      lookUpLayoutKept_ = true;
      lookUpWordSlot_ = WordKeySlot(active_);
      const auto length = static_cast<std::size_t>(active_.FieldsLength());
      if (const std::int32_t* known = lookUps_.Find(indexNumber, key.data(), length)) return fetch(*known, true);
    }
    const std::int32_t number = descend();
    lookUps_.Remember(number);
    return fetch(number, false);
  });
}

bool TDataCursor::LookUpRecordsByKey(const std::uint8_t* record, int fieldCount, std::int32_t most,
                                     std::vector<std::uint8_t>& out) {
  out.clear();
  if (active_.Number == NaturalOrder || active_.Text || visible_.AnyFilterActive() || rangeActive_) return false;
  if (fieldCount < 1 || fieldCount > active_.FieldCount()) return false;
  return Operation([&] {
    // A restarted attempt starts again from nothing.
    out.clear();
    TKeyBuffer key{};
    BuildKey(record, key.data());
    const std::int32_t length = PartialKeyLength(fieldCount, 0);
    PadKeyLow(key.data(), length);
    // The record numbers first: the leaves stay unpinned while the records
    // are read.
    std::vector<std::int32_t>& numbers = keyRecordNumbers_;
    numbers.clear();
    bool fits = true;
    if (tree_->Root() != 0) {
      tree_->WalkLeaves(key.data(), [&](const TPage& leaf, std::int32_t entry) {
        for (const std::int32_t count = leaf.GetKeyCount(); entry <= count; ++entry) {
          if (CompareKeys(leaf.GetEntryKey(entry), key.data(), length) != 0) return false;
          if (static_cast<std::int32_t>(numbers.size()) >= most) {
            fits = false;
            return false;
          }
          numbers.push_back(leaf.GetEntryPointer(entry));
        }
        return true;
      });
    }
    if (!fits) return false;
    out.resize(numbers.size() * recordSize_);
    FetchKeyRecords(numbers, out.data());
    std::uint8_t* at = out.data();
    for (std::size_t n = 0; n < numbers.size(); ++n, at += recordSize_) ComputeFields(at);
    return true;
  });
}

void TDataCursor::FetchLookedUp(std::int32_t number, std::uint8_t* destination) {
  if (!FetchRecord(number, rdNone, destination) && !FetchRecord(number, rdNone, destination)) throw TTableChanged{};
}

void TDataCursor::FetchKeyRecords(const std::vector<std::int32_t>& numbers, std::uint8_t* out) {
  TDataFile& file = table_->DataFile();
  // While the pool has room the records join it, so that asking again
  // finds them there.
  if (file.Room() > 0 || !file.LoadCopiesData() || tableRecordSize_ != file.GetBlockDataSize()) {
    for (const std::int32_t number : numbers) {
      FetchLookedUp(number, out);
      out += recordSize_;
    }
    return;
  }
  const std::int32_t slots = table_->GetRecordSlotCount();
  std::vector<TBlockCopy>& copies = keyRecordCopies_;
  copies.clear();
  std::uint8_t* at = out;
  for (const std::int32_t number : numbers) {
    if (number < 1 || number > slots) Raise(errRecordBuffersCorrupt);
    copies.push_back({number, at});
    at += recordSize_;
  }
  if (!file.CopyBlocksData(this, copies) && !file.CopyBlocksData(this, copies)) throw TTableChanged{};
  for (const TBlockCopy& copy : copies) {
    std::uint8_t* record = copy.Destination;
    if (recordSize_ > tableRecordSize_) std::memset(record + tableRecordSize_, 0, recordSize_ - tableRecordSize_);
    if (record[0] != rsDeleted) SetRecordNumberWord(record, copy.Number);
  }
}

void TDataCursor::ForgetLookUps() {
  lookUps_.Forget();
  lookUpStamp_ = TLookUpStamp{};
  lookUpLayoutKept_ = false;
}

bool TDataCursor::SeekKey(const std::uint8_t* record, int fieldCount) {
  if (active_.Number == NaturalOrder) return false;
  return Operation([&] {
    TKeyBuffer key{};
    BuildKey(record, key.data());
    bool result = false;
    if (fieldCount > 0 && fieldCount < active_.FieldCount()) {
      const std::int32_t length = PartialKeyLength(fieldCount, 0);
      PadKeyLow(key.data(), length);
      PositionOnKey(key.data(), true, false);
      const std::uint8_t* found = GetCurrentKey();
      result = GetRecordCount() > 0 && !atEnd_ && found != nullptr && CompareKeys(found, key.data(), length) <= 0;
    } else {
      if (!active_.Unique) PadKeyLow(key.data(), active_.FieldsLength());
      result = PositionOnKey(key.data(), true, false);
    }
    // Past the last record the cursor stays on the last one.
    if (atEnd_ && !atBeginning_) atEnd_ = false;
    ReadCurrentRecord(rdNone);
    return result;
  });
}

bool TDataCursor::FindKeyInIndex(std::uint8_t indexNumber, const std::uint8_t* values, std::uint8_t* out,
                                 std::int32_t partialLength, bool nearest, int fieldCount) {
  return Operation([&] {
    const bool otherIndex = indexNumber != active_.Number;
    TPositionSnapshot saved = SavePosition();
    // A range belongs to its own index: it does not limit a search on
    // another one.
    const bool savedRangeActive = rangeActive_;
    const std::int32_t savedFirst = rangeFirst_;
    const std::int32_t savedLast = rangeLast_;
    const auto restoreRange = [&] {
      rangeActive_ = savedRangeActive;
      rangeFirst_ = savedFirst;
      rangeLast_ = savedLast;
    };
    TKeyBuffer key{};
    std::int32_t compared = 0;
    bool result = false;
    std::int32_t found = 0;
    {
      TActiveIndexKeeper keeper(*this);
      try {
        SetActiveIndex(indexNumber);
        if (otherIndex) {
          rangeActive_ = false;
          CalcRangePositions();
        }
        BuildKey(values, key.data());
        int fields = fieldCount;
        if (!active_.Unique && fields == 0 && partialLength == 0) fields = active_.FieldCount();
        const bool partial =
            (fields > 0 && fields < active_.FieldCount()) || !active_.Unique || (fields == 0 && partialLength > 0);
        if (partial) {
          compared = PartialKeyLength(fields, partialLength);
          PadKeyLow(key.data(), compared);
          PositionOnKey(key.data(), true, false);
          const std::uint8_t* found = GetCurrentKey();
          result = GetRecordCount() > 0 && !atEnd_ && found != nullptr && CompareKeys(found, key.data(), compared) == 0;
        } else {
          compared = active_.KeyLength;
          result = PositionOnKey(key.data(), nearest, false);
        }
        if (atEnd_ && !atBeginning_) atEnd_ = false;
        ReadCurrentRecord(rdNone);
        found = atBeginning_ && atEnd_ ? 0 : physical_;
        restoreRange();
      } catch (...) {
        restoreRange();
        throw;
      }
    }
    if (!result && !nearest) {
      RestorePosition(saved);
      return false;
    }
    if (otherIndex && active_.Number == NaturalOrder) {
      // No key to find the record by again: natural order stands on its slot.
      if (found == 0) {
        SetEmptyPosition();
      } else {
        physical_ = found;
        unplaced_ = false;
        atBeginning_ = false;
        atEnd_ = false;
      }
      ReadCurrentRecord(rdNone);
    } else if (otherIndex) {
      TKeyBuffer own{};
      BuildKey(current_.data(), own.data());
      const bool exact = PositionOnKey(own.data(), true, false);
      if (result) result = exact;
      if (atEnd_ && !atBeginning_) atEnd_ = false;
      ReadCurrentRecord(rdNone);
    } else if (result) {
      TKeyBuffer own{};
      BuildKey(current_.data(), own.data());
      result = CompareKeys(own.data(), key.data(), compared) == 0;
    }
    CopyCurrentRecordOut(out);
    return result;
  });
}

namespace {

// A column of the cursor's table as an expression token.
TTokenTree ColumnToken(const TFieldDescriptor& field, TExpSource* source) {
  TTokenTree column = NewTokenTree();
  column->Kind = tkColumn;
  column->Name = field.Name();
  column->ColumnName = field.Name();
  column->FieldNumber = field.FieldNumber();
  column->DataType = field.DataType();
  column->SubType = field.Subtype();
  column->DataSize = field.PhysicalSize();
  column->Scale = field.StoredScale();
  column->Source = source;
  return column;
}

}  // namespace

// Field = value for each field, joined with AND: the condition Locate
// filters with when no index serves it. A string field compared without
// case, or (the last field) over a prefix, is an optimised compare.
TTokenTree TDataCursor::LocateCondition(int count, const std::int16_t* fieldNumbers, std::int32_t partialLength,
                                        bool caseInsensitive, const std::uint8_t* values) {
  TTokenTree condition;
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(fieldNumbers[i]);
    TTokenTree value = NewTokenTree();
    value->Kind = tkConstant;
    value->DataType = field.DataType();
    value->SubType = field.Subtype();
    value->Scale = field.StoredScale();
    ReadColumn(field, values, *value);
    const bool text = field.DataType() == fldString;
    const bool prefix = text && i == count - 1 && partialLength > 0;
    TTokenTree compare = NewTokenTree();
    compare->Name = "=";
    compare->Kind = text && (caseInsensitive || prefix) ? tkCompare : tkBinary;
    compare->Code = ecEqual;
    compare->DataType = fldBoolean;
    compare->CaseInsensitive = text && caseInsensitive;
    compare->CompareLength = prefix ? static_cast<std::uint32_t>(partialLength) : 0;
    if (prefix && !value->IsNull) {
      const std::string whole = value->Text();
      value->SetText(whole.data(), std::min<std::size_t>(whole.size(), static_cast<std::size_t>(partialLength)));
    }
    compare->Left = ColumnToken(field, this).release();
    compare->Right = value.release();
    LinkChildren(*compare);
    AppendAndCondition(condition, std::move(compare));
  }
  return condition;
}

bool TDataCursor::Locate(int count, const std::int16_t* fieldNumbers, std::uint8_t* out, std::int32_t partialLength,
                         bool caseInsensitive, const std::uint8_t* values) {
  if (count < 1) return false;
  std::uint8_t index = 0;
  if (FindIndexForFields(count, fieldNumbers, index, false, caseInsensitive) &&
      (!rangeActive_ || index == active_.Number)) {
    return Operation([&] {
      // A miss leaves the cursor where it was.
      TPositionSnapshot saved = SavePosition();
      const bool found = partialLength > 0 ? FindKeyInIndex(index, values, out, partialLength, true, count - 1)
                                           : FindKeyInIndex(index, values, out, 0, false, count);
      if (!found) RestorePosition(saved);
      return found;
    });
  }
  // No index serves: a filter of the values finds the records, through
  // whatever indexes its conditions have.
  TTokenTree condition = LocateCondition(count, fieldNumbers, partialLength, caseInsensitive, values);
  TPositionSnapshot saved = Operation([&] { return SavePosition(); });
  TFilter* filter = nullptr;
  AddFilter(nullptr, nullptr, filter, false, false, true, false, nullptr, true, condition.release());
  bool found = false;
  try {
    ActivateFilter(filter);
    if (GetRecordCount() > 0) {
      SetToBegin();
      found = GetNextRecord(out) == crOK;
    }
  } catch (...) {
    UndoAfterFailure([&] { DropFilter(filter); });
    throw;
  }
  DropFilter(filter);
  if (!found) {
    RestorePosition(saved);
    return false;
  }
  return true;
}

// Ranges.

void TDataCursor::SetRange(bool keyIsBuffer, const std::uint8_t* start, int startFieldCount, const std::uint8_t* end,
                           int endFieldCount) {
  if (active_.Number == NaturalOrder) return;
  const auto makeKey = [&](const std::uint8_t* source, int fieldCount, bool high, TKeyBuffer& target) {
    target.fill(0);
    if (source == nullptr) {
      PadKey(target.data(), 0, high);
      return;
    }
    if (keyIsBuffer) {
      std::memcpy(target.data(), source, static_cast<std::size_t>(active_.KeyLength));
    } else {
      BuildKey(source, target.data());
    }
    const int fields = fieldCount == 0 ? active_.FieldCount() : fieldCount;
    if ((fieldCount > 0 && fieldCount < active_.FieldCount()) || !active_.Unique) {
      PadKey(target.data(), PartialKeyLength(fields, 0), high);
    }
  };
  makeKey(start, startFieldCount, false, rangeStart_);
  makeKey(end, endFieldCount, true, rangeEnd_);
  rangeActive_ = true;
  Operation([&] {
    ApplyRangeAndFilters();
    SetToBegin();
  });
}

void TDataCursor::ResetRange() {
  ClearRange();
  Operation([&] {
    ApplyRangeAndFilters();
    Resettle();
  });
}

void TDataCursor::ClearRange() {
  rangeFirst_ = 1;
  rangeLast_ = table_ != nullptr ? table_->GetRecordCount() : 0;
  rangeActive_ = false;
}

std::int32_t TDataCursor::ActiveKeyCount() {
  const TPoolMark mark = table_->IndexFile().Mark();
  const std::int32_t root = table_->GetIndexRootPage(active_.Number);
  const TKnownKeyCount& known = knownKeyCount_;
  if (known.Known && Exclusive && known.Index == active_.Number && known.Root == root && known.Mark == mark) {
    return known.Count;
  }
  const auto count = static_cast<std::int32_t>(tree_->KeyCount());
  if (Exclusive) knownKeyCount_ = {true, active_.Number, root, count, mark};
  return count;
}

void TDataCursor::CalcRangePositions() {
  if (active_.Number == NaturalOrder || active_.Number == OpeningIndex || !rangeActive_ || visible_.BitmapNavigation) {
    rangeFirst_ = 1;
    rangeLast_ = table_->GetRecordCount();
    if (active_.Number != NaturalOrder && active_.Number != OpeningIndex) {
      // The index's own key count is what its ordinals run over.
      rangeLast_ = ActiveKeyCount();
    }
    if (rangeLast_ < 1) {
      rangeFirst_ = 0;
      rangeLast_ = 0;
    }
    if (!visible_.BitmapNavigation) visible_.Count = rangeLast_ > 0 ? rangeLast_ - rangeFirst_ + 1 : 0;
    return;
  }
  rangeFirst_ = 0;
  rangeLast_ = 0;
  if (CompareKeys(rangeStart_.data(), rangeEnd_.data(), active_.KeyLength) <= 0) {
    std::unique_ptr<TPage> leaf = table_->NewPage(NaturalOrder);
    std::int32_t entry = 0;
    std::int32_t ordinal = 0;
    if (tree_->LowerBound(rangeStart_.data(), *leaf, entry, ordinal) && entry >= 1 && entry <= leaf->GetKeyCount()) {
      rangeFirst_ = ordinal;
    }
    if (tree_->UpperBound(rangeEnd_.data(), *leaf, entry, ordinal) && entry >= 1 && entry <= leaf->GetKeyCount()) {
      rangeLast_ = ordinal;
    }
    if (rangeFirst_ == 0 || rangeLast_ == 0 || rangeFirst_ > rangeLast_) {
      rangeFirst_ = 0;
      rangeLast_ = 0;
    }
  }
  visible_.Count = rangeLast_ > 0 ? rangeLast_ - rangeFirst_ + 1 : 0;
}

}  // namespace pictova::db
