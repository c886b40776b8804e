// Record writing: appending, changing and deleting records under the
// table's write lock and the record locks of the session's protocol, with
// value and unique-key checks, auto-increment values and record IDs, the
// record hash, the free list of record slots, every index, the text index,
// BLOBs, triggers and error events.
//
// All checks run before the first slot, key or block is written. A write
// outside a transaction runs in a transaction of the table alone, and one
// inside a transaction under a savepoint of the table, so a failure after
// the first change (a hook, a full table, an I/O error, a damaged page)
// drops everything it did instead of leaving half a record behind for the
// commit.

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "db/core/index_keys.h"
#include "db/core/md5_lanes.h"
#include "db/cursor/bulk_table_builder.h"
#include "db/cursor/cursor_internal.h"
#include "db/cursor/index_tree.h"
#include "db/storage/bulk_block_reader.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

EAbort::EAbort() : std::runtime_error("Operation aborted") {}

namespace {

constexpr std::int32_t LargestCounter = 0x7FFFFFFF;

bool IsAutoInc(const TFieldDescriptor& field) {
  return field.DataType() == fldInteger && field.Subtype() == fldstAutoInc;
}

// Whether `length` bytes from `bytes` are all zero, a word at a time
// (every record of a bulk fill asks for the bytes its hash leaves out).
bool AllZero(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t set = 0;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    set |= word;
  }
  for (; at < length; ++at) set |= bytes[at];
  return set == 0;
}

}  // namespace

// Triggers and error events.

void TDataCursor::FireTrigger(int kind, const std::uint8_t* oldRecord, const std::uint8_t* newRecord,
                              std::int32_t recordNumber) {
  // Each write fires twice: without a trigger routine that ends here.
  if (NoTriggers || !Engine().Hooks().Trigger) return;
  Engine().FireTrigger(kind, GetSession(), oldRecord, newRecord, recordNumber, this, &directory_);
}

bool TDataCursor::FireErrorEvent(int kind, const std::exception& error, const std::uint8_t* record,
                                 std::int32_t recordNumber) {
  if (NoTriggers) return false;
  std::uint8_t action = 0;
  Engine().FireErrorEvent(kind, GetSession(), action, error, record, recordNumber, this, &directory_);
  if (action == 1) throw EAbort();
  return action == 2;
}

// Locks.

void TDataCursor::LockRecord(std::int32_t recordNumber) {
  if (recordNumber == 0) recordNumber = GetCurrentRecordNumber();
  if (Exclusive || noLocking_) return;
  const bool changed = table_->LockRecord(recordNumber);
  if (changed || CountersChanged()) Reinitialize();
}

void TDataCursor::LockNewRecord(std::int32_t recordNumber) {
  if (Exclusive || noLocking_) return;
  const bool changed = table_->LockNewRecord(recordNumber);
  if (changed || CountersChanged()) Reinitialize();
}

void TDataCursor::UnlockRecord(std::int32_t recordNumber) {
  if (Exclusive || noLocking_) return;
  table_->UnlockRecord(recordNumber);
}

bool TDataCursor::SameBlobStamps(const std::uint8_t* a, const std::uint8_t* b) {
  return ForEachBlobField([&](const TFieldDescriptor& field) {
    return std::memcmp(FieldSlot(field, a) + 5, FieldSlot(field, b) + 5, 4) == 0;
  });
}

namespace {

bool SameHash(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a + RecordHashWordOffset, b + RecordHashWordOffset, 16) == 0;
}

}  // namespace

void TDataCursor::BeginEdit(const std::uint8_t* callerRecord) {
  if (atBeginning_ || atEnd_) return;
  const std::int32_t number = GetCurrentRecordNumber();
  if (number == 0) return;
  // Another session's change of a BLOB shows in its stamp, not in the
  // record hash, which leaves BLOBs out.
  const auto changed = [&] {
    return callerRecord != nullptr &&
           (!SameHash(callerRecord, current_.data()) || !SameBlobStamps(callerRecord, current_.data()));
  };
  if (GetSession()->LockProtocol() == lpOptimistic) {
    ReadCurrentRecord(rdNone);
    editImage_ = current_;
    if (current_[0] == rsDeleted || changed()) RaiseError(errRecordChanged);
    return;
  }
  if (editLocked_ != number) {
    LockRecord(number);
    editLocked_ = number;
  }
  ReadCurrentRecord(rdNone);
  editImage_ = current_;
  if (!Exclusive && (current_[0] == rsDeleted || changed())) {
    editLocked_ = 0;
    UnlockRecord(number);
    RaiseError(errRecordChanged);
  }
}

void TDataCursor::CancelRecord() {
  if (editLocked_ != 0) {
    const std::int32_t number = editLocked_;
    editLocked_ = 0;
    if (GetSession()->LockProtocol() == lpPessimistic) UnlockRecord(number);
  }
  std::fill(editImage_.begin(), editImage_.end(), std::uint8_t{0});
}

// Counters.

void TDataCursor::AssignAutoIncValues(std::uint8_t* record, bool afterWrite) {
  const int count = table_->GetFieldCount();
  if (!afterWrite) {
    bool assigned = false;
    std::int32_t value = 0;
    for (int n = 1; n <= count; ++n) {
      const TFieldDescriptor& field = GetTableFieldDescriptor(n);
      if (!IsAutoInc(field) || !FieldIsNull(field, record)) continue;
      if (!assigned) {
        const std::int32_t last = table_->GetLastAutoIncValue();
        // An exhausted counter would hand out values already in use.
        if (last == LargestCounter) RaiseError(errTableFull);
        value = last + 1;
        assigned = true;
      }
      WriteFieldValue(field, record, &value, false);
    }
    return;
  }
  GetSession()->LastAutoIncValue = RaiseAutoIncCounter(record);
}

std::int32_t TDataCursor::RaiseAutoIncCounter(const std::uint8_t* record) {
  std::int32_t last = table_->GetLastAutoIncValue();
  for (int n = 1; n <= table_->GetFieldCount(); ++n) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(n);
    if (!IsAutoInc(field) || FieldIsNull(field, record)) continue;
    last = std::max(last, LoadInt32(FieldSlot(field, record) + 1));
  }
  table_->SetLastAutoIncValue(last);
  return last;
}

bool TDataCursor::HighestFromIndex(std::int16_t fieldNumber, std::int32_t& highest) {
  for (int index = 0; index <= table_->GetIndexCount(); ++index) {
    const TIndexDescriptor& definition = table_->GetIndexDef(index);
    if (definition.FieldCount() < 1 || definition.FieldNumber(0) != fieldNumber) continue;
    SetActiveIndex(static_cast<std::uint8_t>(index));
    // NULLs sort at the low end either way: the high end holds the highest
    // value unless every value is NULL.
    TPage& leaf = Scratch();
    std::int32_t entry = 0;
    const bool found =
        KeyFieldDescending(definition, 0) ? tree_->ToOrdinal(1, leaf, entry) : tree_->ToLast(leaf, entry);
    if (!found) {
      // An empty index: no live record, unless the index is damaged (the
      // records then answer).
      if (table_->GetRecordSlotCount() != 0) continue;
      highest = 0;
      return true;
    }
    if (entry < 1 || entry > leaf.GetKeyCount()) continue;
    const std::int32_t number = leaf.GetEntryPointer(entry);
    if (number < 1 || number > table_->GetRecordSlotCount()) continue;
    std::vector<std::uint8_t>& record = spare_;
    if (!FetchRecord(number, rdNone, record.data())) RaiseError(errRecordBuffersCorrupt);
    if (record[0] == rsDeleted) continue;
    if (fieldNumber == RecordIDFieldNumber) {
      highest = GetRecordID(record.data());
    } else {
      const TFieldDescriptor& field = GetTableFieldDescriptor(fieldNumber);
      highest = FieldIsNull(field, record.data()) ? 0 : LoadInt32(FieldSlot(field, record.data()) + 1);
    }
    return true;
  }
  return false;
}

void TDataCursor::CheckCountersAgainstRecords() {
  if (table_->CountersNeedCheck()) {
    // The highest values from the indexes where they lead, else from every
    // record once: repeated only when the header falls back below what this
    // check leaves.
    std::int32_t highestID = 0;
    const bool idKnown = HighestFromIndex(RecordIDFieldNumber, highestID);
    std::vector<int> autoIncFields;
    for (int n = 1; n <= table_->GetFieldCount(); ++n) {
      if (IsAutoInc(GetTableFieldDescriptor(n))) autoIncFields.push_back(n);
    }
    std::int32_t highestAutoInc = 0;
    std::vector<int> unindexed;
    for (const int n : autoIncFields) {
      std::int32_t value = 0;
      if (HighestFromIndex(static_cast<std::int16_t>(n), value)) {
        highestAutoInc = std::max(highestAutoInc, value);
      } else {
        unindexed.push_back(n);
      }
    }
    if (!idKnown || !unindexed.empty()) {
      // Large windows past the pool: nobody else writes while the write
      // lock is held, and the pool's own records are taken from it.
      TDataFile& file = table_->DataFile();
      TBulkBlockReader reader(file);
      TRecord block(file);
      const std::uint8_t* record = block.Data();
      const std::int32_t slots = table_->GetRecordSlotCount();
      for (std::int32_t slot = 1; slot <= slots; ++slot) {
        reader.Read(slot, block);
        if (record[0] == rsDeleted) continue;
        if (!idKnown) highestID = std::max(highestID, GetRecordID(record));
        for (const int n : unindexed) {
          const TFieldDescriptor& field = GetTableFieldDescriptor(n);
          if (!FieldIsNull(field, record))
            highestAutoInc = std::max(highestAutoInc, LoadInt32(FieldSlot(field, record) + 1));
        }
      }
    }
    // A counter at the largest has no next value but 1: it starts after the
    // highest instead, as a repair sets it.
    const std::int32_t lastID = table_->GetNextRecordID();
    if (lastID < highestID || lastID == LargestCounter) table_->SetNextRecordID(highestID);
    if (!autoIncFields.empty() && table_->GetLastAutoIncValue() < highestAutoInc) {
      table_->SetLastAutoIncValue(highestAutoInc);
    }
    table_->NoteCountersChecked();
  }
  // Only 1 would follow, which a live record may hold.
  if (!KeepRecordIDs && table_->GetNextRecordID() == LargestCounter) RaiseError(errTableFull);
}

void TDataCursor::AssignRecordID(std::uint8_t* record, bool afterWrite) {
  std::int32_t last = table_->GetNextRecordID();
  AssignRecordIDFrom(last, record, afterWrite);
  if (afterWrite) table_->SetNextRecordID(last);
}

void TDataCursor::AssignRecordIDFrom(std::int32_t& last, std::uint8_t* record, bool afterWrite) const {
  if (!afterWrite) {
    if (!KeepRecordIDs) SetRecordID(record, IncrementWrapped(last));
    return;
  }
  last = std::max(last, GetRecordID(record));
}

// Record slots.

TRecord* TDataCursor::NewRecordSlot() {
  const std::int32_t slots = table_->GetRecordSlotCount();
  const std::int32_t head = table_->GetFreeRecord();
  if (head < 1 || head > slots + 1) RaiseError(errRecordBuffersCorrupt);
  TRecord* slot = nullptr;
  if (!table_->GetRecordBuffer(this, head, rdNone, false, slot)) RaiseError(errRecordBuffersCorrupt);
  if (head <= slots) {
    // Only a deleted record may be taken from the free list.
    const std::int32_t next = slot->GetNextFreeRecord();
    if (slot->GetStatus() != rsDeleted || next < 0 || next > slots || next == head) {
      table_->ReleaseRecordBuffer(slot);
      RaiseError(errRecordBuffersCorrupt);
    }
    table_->SetFreeRecord(next);
  } else {
    table_->SetFreeRecord(0);
  }
  slot->SetNextFreeRecord(head);
  return slot;
}

void TDataCursor::FreeRecordSlot(TRecord& slot) {
  slot.SetStatus(rsDeleted);
  if (KeepFreeList) return;
  const std::int32_t head = table_->GetFreeRecord();
  const bool empty = head == table_->GetRecordSlotCount() + 1;
  slot.SetNextFreeRecord(empty ? 0 : head);
  table_->SetFreeRecord(slot.BlockNumber());
}

// Checks.

bool TDataCursor::CheckUniqueKeys(const std::uint8_t* record, const std::uint8_t* previous, bool freshID,
                                  std::uint8_t* primaryKey, std::uint8_t* previousKey) {
  // BuildKey fills the key's length; the rest of a buffer is never read.
  TKeyBuffer key;
  TKeyBuffer before;
  bool primaryBuilt = false;
  // An exclusive table without records holds no key (a result's first row).
  const bool none = Exclusive && previous == nullptr && table_->GetRecordCount() == 0;
  for (int index = 0; index <= table_->GetIndexCount(); ++index) {
    const TIndexDescriptor& definition = table_->GetIndexDef(index);
    if (!(index == 0 || definition.Unique())) continue;
    if (previous != nullptr && SameKeyFields(index, record, previous)) continue;
    // A key that ends in a fresh record ID is new.
    if (freshID && definition.FieldCount() > 0 &&
        definition.FieldNumber(definition.FieldCount() - 1) == RecordIDFieldNumber) {
      continue;
    }
    SetActiveIndex(static_cast<std::uint8_t>(index));
    std::uint8_t* built = key.data();
    std::uint8_t* earlier = before.data();
    if (index == 0 && primaryKey != nullptr && (previous == nullptr || previousKey != nullptr)) {
      built = primaryKey;
      if (previous != nullptr) earlier = previousKey;
      primaryBuilt = true;
    }
    BuildKey(record, built);
    if (previous != nullptr) {
      BuildKey(previous, earlier);
      if (CompareKeys(built, earlier, active_.KeyLength) == 0) continue;
    }
    // The count may be damaged: an index with a root holds keys whatever
    // it says.
    if (!(none && table_->GetIndexRootPage(index) == 0) && Retrying([&] { return KeyExists(built); })) {
      RaiseDuplicateKey();
    }
  }
  return primaryBuilt;
}

bool TDataCursor::SameKeyFields(int index, const std::uint8_t* record, const std::uint8_t* other) {
  if (UpgradeMode || index < 0 || index >= TextIndex) return false;
  const TIndexDescriptor& definition = table_->GetIndexDef(index);
  const int count = std::min<int>(definition.FieldCount(), MaxIndexKeyFields);
  if (count == 0 || definition.FieldNumber(0) == 0) return false;
  for (int i = 0; i < count; ++i) {
    const std::int16_t number = definition.FieldNumber(i);
    // The layout's fields end at the first empty slot.
    if (number == 0) break;
    if (number == RecordIDFieldNumber) {
      if (GetRecordID(record) != GetRecordID(other)) return false;
      continue;
    }
    // The record hash changes with every write.
    if (number < 0) return false;
    const TFieldDescriptor* field = table_->GetFieldDef(number);
    if (field == nullptr) return false;
    const std::size_t at = field->NullOffset();
    if (std::memcmp(record + at, other + at, field->PhysicalSize() + std::size_t{1}) != 0) return false;
  }
  return true;
}

void TDataCursor::CheckBlobSlots(const std::uint8_t* record) {
  if (table_->GetBlobFieldCount() == 0) return;
  if (!UpgradeMode) {
    for (const std::uint32_t offset : RecordLayout().BlobSlots) {
      const std::int32_t value = LoadInt32(record + offset + 1);
      if (value < 0) CheckBlobHandle(value);
    }
    return;
  }
  ForEachBlobField([&](const TFieldDescriptor& field) {
    const std::int32_t value = LoadInt32(FieldSlot(field, record) + 1);
    // A handle of a BLOB no longer open must never reach the table.
    if (value < 0) CheckBlobHandle(value);
    return true;
  });
}

void TDataCursor::RepositionAfterWrite(std::int32_t recordNumber, const std::uint8_t* record,
                                       const std::uint8_t* oldRecord, bool reposition) {
  // Only the written record changed: the filters test it alone.
  RecheckRecordFilters(recordNumber, record);
  UpdateFilterKeyList(recordNumber, record, oldRecord);
  // Inside a transaction the written table stays locked to this session up
  // to the commit: nobody can have changed it since the write, so the range
  // needs no change check of its own unless the cursor settles anew.
  if (!reposition && table_->IsInTransaction() && !GetSession()->StrictChangeDetection()) {
    Retrying([&] { CalcRangePositions(); });
    return;
  }
  Operation([&] {
    CalcRangePositions();
    if (reposition) Resettle();
  });
}

// Writes the BLOBs a record's slot holds open and stores their handles;
// true when any was written.
bool TDataCursor::WriteRecordBlobs(TRecord& slot) {
  // Only an open BLOB can be written or have its handle stored.
  if (table_->GetBlobFieldCount() == 0 || blobs_.empty()) return false;
  std::uint8_t* data = slot.Data();
  AssignBlobOwners(data, true);
  const bool written = WriteModifiedBlobs(data);
  StoreBlobHandles(data, true);
  FreeAllBlobs(false);
  slot.SetDirty(true);
  return written;
}

// The savepoint of a write that runs without a transaction of its own (one
// was open already, or a work table's): unless ended, it puts the table
// back as it began and notes that it did.
class TDataCursor::TWriteSavepoint {
 public:
  TWriteSavepoint(TDataTable& table, bool& putBack) : table_(table), putBack_(putBack) {
    table_.BeginSavepoint();
    open_ = true;
  }
  ~TWriteSavepoint() {
    if (open_ && table_.RollbackToSavepoint()) putBack_ = true;
  }
  TWriteSavepoint(const TWriteSavepoint&) = delete;
  TWriteSavepoint& operator=(const TWriteSavepoint&) = delete;
  void End() {
    open_ = false;
    table_.EndSavepoint();
  }

 private:
  TDataTable& table_;
  bool& putBack_;
  bool open_ = false;
};

// What a write changes besides the table, for a write whose table went
// back: the open BLOBs' chains, stamps and modified flags, the keys a
// result defers, the session's last auto-increment value and the current
// record. Restored, a write done again starts from the same place.
class TDataCursor::TWriteUndo {
 public:
  explicit TWriteUndo(TDataCursor& cursor) : cursor_(cursor), physical_(cursor.physical_) {
    cursor_.undoImage_.assign(cursor_.current_.begin(), cursor_.current_.end());
    lastAutoInc_ = cursor_.GetSession()->LastAutoIncValue;
    for (const auto& blob : cursor_.blobs_) {
      const TBlobBuffer& buffer = *blob->Buffer;
      blobs_.push_back({blob->Handle, buffer.BlobID, buffer.FirstBlock, blob->LoadedStamp, buffer.Modified});
    }
    if (cursor_.deferringKeys_) {
      for (const TDeferredKeys& keys : cursor_.deferredKeys_) deferred_.push_back(keys.Entries.size());
    }
  }
  TWriteUndo(const TWriteUndo&) = delete;
  TWriteUndo& operator=(const TWriteUndo&) = delete;

  void Restore() noexcept {
    cursor_.current_.assign(cursor_.undoImage_.begin(), cursor_.undoImage_.end());
    cursor_.physical_ = physical_;
    cursor_.GetSession()->LastAutoIncValue = lastAutoInc_;
    for (const TBlobState& state : blobs_) {
      for (const auto& blob : cursor_.blobs_) {
        if (blob->Handle != state.Handle) continue;
        blob->Buffer->BlobID = state.BlobID;
        blob->Buffer->FirstBlock = state.FirstBlock;
        blob->Buffer->Modified = state.Modified;
        blob->LoadedStamp = state.LoadedStamp;
      }
    }
    if (cursor_.deferringKeys_ && deferred_.size() == cursor_.deferredKeys_.size()) {
      for (std::size_t index = 0; index < deferred_.size(); ++index) {
        auto& entries = cursor_.deferredKeys_[index].Entries;
        if (entries.size() > deferred_[index]) entries.resize(deferred_[index]);
      }
    }
  }

 private:
  struct TBlobState {
    std::int32_t Handle;
    std::int32_t BlobID;
    std::int32_t FirstBlock;
    std::int32_t LoadedStamp;
    bool Modified;
  };
  TDataCursor& cursor_;
  std::int32_t physical_;
  std::int32_t lastAutoInc_ = 0;
  std::vector<TBlobState> blobs_;
  std::vector<std::size_t> deferred_;
};

// The write bracket of one append, change or delete: the table's write
// lock, a transaction of the table alone unless one is open, the record
// lock that `lock` takes inside it (answering the record it locked, or 0),
// then `work`, which writes and flushes; the record lock is given back and
// the transaction committed. Inside a transaction already open (or in a
// work table) `work` runs under a savepoint of the table instead. A failure
// gives back the record lock, drops what the write did (the transaction of
// its own, or back to the savepoint, and what the write changed in the
// cursor), gives back the write lock, runs `afterFailure` and passes on.
template <class Lock, class Work, class AfterFailure>
void TDataCursor::WriteBracket(Lock&& lock, Work&& work, AfterFailure&& afterFailure) {
  // A record write changes no index definition.
  TActiveIndexKeeper keeper(*this, true);
  WriteLockTable();
  bool putBack = false;
  std::optional<TWriteUndo> undo;
  try {
    undo.emplace(*this);
    TImplicitTransaction transaction(*this);
    // From here a failure rolls the transaction back.
    putBack = transaction.Started();
    std::int32_t locked = lock();
    try {
      // A statement's own result is filled afresh at every run: what a
      // failed write leaves there goes with it.
      if (transaction.Started() || table_->IsReadOnly() || (ResultTable && TemporaryFiles)) {
        work();
      } else {
        TWriteSavepoint savepoint(*table_, putBack);
        work();
        savepoint.End();
      }
      if (locked != 0) {
        const std::int32_t record = locked;
        locked = 0;
        UnlockRecord(record);
      }
      transaction.Commit();
    } catch (...) {
      if (locked != 0) UndoAfterFailure([&] { UnlockRecord(locked); });
      throw;
    }
  } catch (...) {
    if (putBack && undo) undo->Restore();
    UndoAfterFailure([&] { WriteUnlockTable(); });
    afterFailure();
    throw;
  }
  StoreFileCounters();
  WriteUnlockTable();
}

// Append.

// The shown index's key count while no page changed since it was last
// counted, or 0 while the index holds no page; -1 otherwise.
std::int32_t TDataCursor::KnownKeyCount() const {
  const std::uint8_t index = active_.Number;
  if (index == TextIndex || index > table_->GetIndexCount()) return -1;
  const std::int32_t root = table_->GetIndexRootPage(index);
  if (root == 0) return 0;
  const TKnownKeyCount& known = knownKeyCount_;
  if (!known.Known || known.Index != index || known.Root != root || !(known.Mark == table_->IndexFile().Mark())) {
    return -1;
  }
  return known.Count;
}

void TDataCursor::AppendRecord(std::uint8_t* record, bool reposition, bool computeHash, bool skipUniqueChecks,
                               bool keepAutoInc, bool keepNumberWord) {
  CheckWritable();
  for (;;) {
    try {
      AppendOnce(record, reposition, computeHash, skipUniqueChecks, keepAutoInc, keepNumberWord);
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      if (!FireErrorEvent(0, error, record, -1)) throw;
    }
  }
}

void TDataCursor::AppendOnce(std::uint8_t* record, bool reposition, bool computeHash, bool skipUniqueChecks,
                             bool keepAutoInc, bool keepNumberWord) {
  std::fill(editImage_.begin(), editImage_.end(), std::uint8_t{0});
  FireTrigger(0, editImage_.data(), record, -1);
  std::int32_t written = 0;
  std::int32_t slotNumber = 0;
  // The shown index's key count, known before the write, is one more after
  // it (-1: not known).
  std::int32_t keysBefore = -1;
  WriteBracket(
      [&] {
        if (Exclusive && !deferringKeys_) keysBefore = KnownKeyCount();
        slotNumber = table_->GetFreeRecord();
        SetRecordNumberWord(editImage_.data(), slotNumber);
        LockNewRecord(slotNumber);
        return slotNumber;
      },
      [&] {
        // A result's counters are the engine's alone, from its first row.
        if (!ResultTable) CheckCountersAgainstRecords();
        std::memcpy(newImage_.data(), record, recordSize_);
        if (!keepNumberWord) SetRecordNumberWord(newImage_.data(), 0);
        if (!keepAutoInc && hasAutoInc_) AssignAutoIncValues(newImage_.data(), false);
        if (hasConstraints_) ValidateRecordConstraints(newImage_.data());
        // A result table's IDs all come from its counter (or, kept, raise
        // it): below the counter's end a new one is above them all.
        const bool freshID =
            ResultTable && !KeepRecordIDs && table_->GetNextRecordID() != std::numeric_limits<std::int32_t>::max();
        AssignRecordID(newImage_.data(), false);
        if (deferringKeys_ && !freshID) InsertDeferredKeys();
        if (computeHash) {
          TMD5Digest hash;
          CalcRecordHash(newImage_.data(), hash);
          SetRecordHash(newImage_.data(), hash);
        }
        // The slot's copy differs from the image only in its status and
        // record number, which no key reads: the check's primary key is
        // the one to insert.
        TKeyBuffer primaryKey;
        const bool primaryBuilt =
            !skipUniqueChecks && CheckUniqueKeys(newImage_.data(), nullptr, freshID, primaryKey.data());
        CheckBlobSlots(newImage_.data());

        TPinnedRecord slot(*this);
        slot.Adopt(NewRecordSlot());
        const std::int32_t number = slot->BlockNumber();
        std::uint8_t* data = slot->Data();
        std::memcpy(data, newImage_.data(), tableRecordSize_);
        data[0] = KeepFreeList ? rsKeptActive : rsActive;
        SetRecordNumberWord(data, number);
        slot->SetDirty(true);
        table_->IncRecordCount(table_->GetRecordSlotCount());
        if (hasAutoInc_) AssignAutoIncValues(data, true);
        AssignRecordID(data, true);
        TKeyBuffer key;
        for (int index = 0; index <= table_->GetIndexCount(); ++index) {
          SetActiveIndex(static_cast<std::uint8_t>(index));
          const std::uint8_t* built = key.data();
          if (index == 0 && primaryBuilt) {
            built = primaryKey.data();
          } else {
            BuildKey(data, key.data());
          }
          if (deferringKeys_) {
            DeferKey(static_cast<std::size_t>(index), built, number);
          } else {
            InsertKey(built, number);
          }
        }
        if (HasTextIndex()) AddRecordWords(data);
        const bool blobsWritten = WriteRecordBlobs(*slot);
        std::memcpy(current_.data(), data, tableRecordSize_);
        std::memset(current_.data() + tableRecordSize_, 0, recordSize_ - tableRecordSize_);
        physical_ = number;
        SetRecordNumberWord(record, number);
        slot.Release();
        // The bracket takes the file counters once the write is through.
        if (Exclusive) {
          table_->MarkHeadersChanged(true, true, blobsWritten);
        } else {
          FlushTable(false, true, true, blobsWritten);
        }
        written = number;
      },
      [&] {
        if (!reposition) return;
        UndoAfterFailure([&] {
          Operation([&] {
            ApplyRangeAndFilters();
            Resettle();
          });
        });
      });
  if (Exclusive && !hasComputed_) {
    // The current record is the slot as written: the read that goes back
    // to it (a result read from its start) need not copy it again.
    knownRecord_ = {written, table_->DataFile().Mark()};
  }
  if (keysBefore >= 0) {
    // Each index took one key: the range that follows needs no count.
    const std::uint8_t index = active_.Number;
    knownKeyCount_ = {true, index, table_->GetIndexRootPage(index), keysBefore + 1, table_->IndexFile().Mark()};
  }
  ComputeFields(current_.data());
  FireTrigger(1, editImage_.data(), current_.data(), written);
  std::fill(editImage_.begin(), editImage_.end(), std::uint8_t{0});
  RepositionAfterWrite(written, current_.data(), nullptr, reposition);
}

void TDataCursor::PutDeferredKeys() {
  if (!deferringKeys_) return;
  WriteBracket([] { return 0; },
               [&] {
                 InsertDeferredKeys();
                 FlushTable(false, true, true, false);
               },
               [] {});
  Operation([&] { CalcRangePositions(); });
}

// Bulk fill of a result.

bool TDataCursor::StartBulkFill() {
  if (bulkFill_) return true;
  if (!ResultTable || !TemporaryFiles || !Exclusive || ReadOnly || !IsOpen() || deferringKeys_) return false;
  if (FilterCount() > 0 || RangeActive() || HasTextIndex() || hasAutoInc_ || hasConstraints_) return false;
  if (!NoTriggers && (Engine().Hooks().Trigger || Engine().Hooks().ErrorEvent)) return false;
  // Fresh blocks only: no record, no index page and nothing free to reuse
  // (the index file may hold the text-index parameters' page).
  if (table_->GetBlobFieldCount() > 0 || table_->GetRecordCount() != 0 || table_->GetFreeRecord() != 1 ||
      table_->DataFile().GetBlockCount() != 0 ||
      table_->GetFreeIndexPage() != table_->IndexFile().GetBlockCount() + 1) {
    return false;
  }
  for (int index = 0; index <= table_->GetIndexCount(); ++index) {
    if (table_->GetIndexRootPage(index) != 0) return false;
  }
  if (!bulkMemory_) bulkMemory_ = std::make_unique<TBulkMemory>();
  UnhashedRanges(bulkMemory_->Unhashed);
  // Sized once here: each record's append only reads them.
  bulkMemory_->Batch.resize(MD5Lanes * static_cast<std::size_t>(recordSize_));
  bulkMemory_->CopyHashed.resize(MD5Lanes);
  bulkFill_ = &bulkMemory_->Builder.emplace(*this, *bulkMemory_);
  return true;
}

std::uint8_t* TDataCursor::BulkRoom() {
  TBulkMemory& memory = *bulkMemory_;
  return memory.Batch.data() + memory.Waiting * static_cast<std::size_t>(recordSize_);
}

void TDataCursor::BulkAppend(const std::uint8_t* record, bool computeHash) {
  if (computeHash) {
    std::memcpy(BulkRoom(), record, static_cast<std::size_t>(recordSize_));
    BulkAppendRoom();
    return;
  }
  // A record that keeps the hash it carries goes after those waiting.
  PutBulkBatch();
  std::uint8_t* image = newImage_.data();
  std::memcpy(image, record, static_cast<std::size_t>(recordSize_));
  AssignRecordID(image, false);
  bulkFill_->AddInPlace(image);
}

std::uint8_t* TDataCursor::BulkAppendRoom() {
  TBulkMemory& memory = *bulkMemory_;
  const auto size = static_cast<std::size_t>(recordSize_);
  const std::uint8_t* record = memory.Batch.data() + memory.Waiting * size;
  // What the hash covers: the record with the bytes it leaves out cleared
  // (a copy only when some of those bytes are set).
  bool clear = true;
  for (const auto& [offset, length] : memory.Unhashed) {
    if (!AllZero(record + offset, length)) {
      clear = false;
      break;
    }
  }
  memory.CopyHashed[memory.Waiting] = clear ? 0 : 1;
  if (!clear) {
    if (memory.Hashed.size() < MD5Lanes * size) memory.Hashed.resize(MD5Lanes * size);
    std::uint8_t* hashed = memory.Hashed.data() + memory.Waiting * size;
    std::memcpy(hashed, record, size);
    for (const auto& [offset, length] : memory.Unhashed) std::memset(hashed + offset, 0, length);
  }
  if (++memory.Waiting == MD5Lanes) PutBulkBatch();
  return memory.Batch.data() + memory.Waiting * size;
}

// The records waiting, hashed side by side, then added in order.
void TDataCursor::PutBulkBatch() {
  TBulkMemory& memory = *bulkMemory_;
  const std::size_t count = memory.Waiting;
  if (count == 0) return;
  memory.Waiting = 0;
  const auto size = static_cast<std::size_t>(recordSize_);
  const std::uint8_t* hashed[MD5Lanes];
  for (std::size_t at = 0; at < count; ++at) {
    const std::uint8_t* covered = memory.CopyHashed[at] != 0 ? memory.Hashed.data() : memory.Batch.data();
    hashed[at] = covered + at * size + RecordHeaderSize;
  }
  TMD5Digest hashes[MD5Lanes];
  const std::size_t length = tableRecordSize_ > RecordHeaderSize ? tableRecordSize_ - RecordHeaderSize : 0;
  MD5DigestSameLength(hashed, count, length, hashes);
  // The header's counters are read and written once for the batch.
  TDataTable& table = *table_;
  TBulkTableBuilder::TTally tally{table.GetRecordCount(), table.GetNextRecordID()};
  const auto writeTally = [&] {
    table.SetRecordCount(tally.Records);
    table.SetNextRecordID(tally.LastID);
  };
  try {
    for (std::size_t at = 0; at < count; ++at) {
      std::uint8_t* image = memory.Batch.data() + at * size;
      AssignRecordIDFrom(tally.LastID, image, false);
      SetRecordHash(image, hashes[at]);
      bulkFill_->AddInPlace(image, &tally);
    }
  } catch (...) {
    // The records placed before the failure stay counted.
    writeTally();
    throw;
  }
  writeTally();
}

void TDataCursor::FinishBulkFill() {
  if (!bulkFill_) return;
  try {
    PutBulkBatch();
  } catch (...) {
    DropBulkFill();
    throw;
  }
  // The builder goes once the build ends, whether or not it fails.
  TBulkTableBuilder* fill = std::exchange(bulkFill_, nullptr);
  try {
    fill->Finish();
  } catch (...) {
    bulkMemory_->Builder.reset();
    throw;
  }
  bulkMemory_->Builder.reset();
  Operation([&] { CalcRangePositions(); });
}

void TDataCursor::DropBulkFill() {
  bulkFill_ = nullptr;
  if (!bulkMemory_) return;
  bulkMemory_->Builder.reset();
  bulkMemory_->Waiting = 0;
}

// Modify.

void TDataCursor::ModifyRecord(std::uint8_t* record, bool unlockAfter, bool reposition, bool skipUniqueChecks) {
  CheckWritable();
  for (;;) {
    try {
      ModifyOnce(record, unlockAfter, reposition, skipUniqueChecks);
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      if (!FireErrorEvent(1, error, record, GetCurrentRecordNumber())) throw;
    }
  }
}

void TDataCursor::ModifyOnce(std::uint8_t* record, bool unlockAfter, bool reposition, bool skipUniqueChecks) {
  const std::int32_t number = GetCurrentRecordNumber();
  if (number == 0) RaiseError(errRecordChanged);
  FireTrigger(2, editImage_.data(), record, number);
  WriteBracket(
      [&] {
        if (!FetchRecord(number, rdNone, current_.data())) RaiseError(errRecordChanged);
        if (GetSession()->LockProtocol() == lpOptimistic && !Exclusive) {
          if (current_[0] == rsDeleted || !SameHash(editImage_.data(), current_.data()) ||
              !SameBlobStamps(editImage_.data(), current_.data())) {
            RaiseError(errRecordChanged);
          }
          LockRecord(number);
          return number;
        }
        if (current_[0] == rsDeleted) RaiseError(errRecordChanged);
        return 0;
      },
      [&] {
        std::memcpy(spare_.data(), current_.data(), recordSize_);
        std::memcpy(newImage_.data(), record, recordSize_);
        SetRecordNumberWord(newImage_.data(), number);
        if (hasConstraints_) ValidateRecordConstraints(newImage_.data());
        if (!KeepRecordIDs) SetRecordID(newImage_.data(), GetRecordID(current_.data()));
        if (!KeepFreeList) {
          TMD5Digest hash;
          CalcRecordHash(newImage_.data(), hash);
          SetRecordHash(newImage_.data(), hash);
        }
        // The slot's copy differs from the image only in its status, which
        // no key reads: the check's primary keys are the ones to compare.
        TKeyBuffer oldKey;
        TKeyBuffer newKey;
        const bool primaryBuilt = !skipUniqueChecks && CheckUniqueKeys(newImage_.data(), current_.data(), false,
                                                                       newKey.data(), oldKey.data());
        CheckBlobSlots(newImage_.data());

        PoolKeptRecord(number);
        TPinnedRecord slot(*this);
        if (!slot.Fetch(number, rdNone, false)) RaiseError(errRecordChanged);
        std::uint8_t* data = slot->Data();
        std::memcpy(data, newImage_.data(), tableRecordSize_);
        data[0] = KeepFreeList ? rsKeptActive : rsActive;
        SetRecordNumberWord(data, number);
        slot->SetDirty(true);
        AssignRecordID(data, true);
        // A value the change gives past the counter must not be handed out.
        if (hasAutoInc_) RaiseAutoIncCounter(data);
        bool indexChanged = false;
        for (int index = 0; index <= table_->GetIndexCount(); ++index) {
          if (SameKeyFields(index, data, current_.data())) continue;
          SetActiveIndex(static_cast<std::uint8_t>(index));
          if (index > 0 || !primaryBuilt) {
            BuildKey(current_.data(), oldKey.data());
            BuildKey(data, newKey.data());
          }
          if (std::memcmp(oldKey.data(), newKey.data(), static_cast<std::size_t>(active_.KeyLength)) == 0) continue;
          UpdateKey(oldKey.data(), newKey.data(), number);
          indexChanged = true;
        }
        if (HasTextIndex() && UpdateRecordWords(data, current_.data())) indexChanged = true;
        const bool blobsWritten = WriteRecordBlobs(*slot);
        std::memcpy(current_.data(), data, tableRecordSize_);
        std::memset(current_.data() + tableRecordSize_, 0, recordSize_ - tableRecordSize_);
        slot.Release();
        FlushTable(false, true, indexChanged, blobsWritten);
        if (unlockAfter && editLocked_ == number && GetSession()->LockProtocol() == lpPessimistic) {
          editLocked_ = 0;
          UnlockRecord(number);
        }
      },
      [] {});
  // The caller's buffer now holds what was written; with the stored hash it
  // can begin the next edit without looking changed by someone else.
  std::memmove(record + RecordHashWordOffset, current_.data() + RecordHashWordOffset, sizeof(TMD5Digest));
  ComputeFields(current_.data());
  FireTrigger(3, editImage_.data(), current_.data(), number);
  FreeRecordBlobs(editImage_.data());
  std::fill(editImage_.begin(), editImage_.end(), std::uint8_t{0});
  physical_ = number;
  RepositionAfterWrite(number, current_.data(), spare_.data(), reposition);
}

// Delete.

void TDataCursor::DeleteRecord(std::uint8_t* record, bool reposition) {
  CheckWritable();
  for (;;) {
    try {
      DeleteOnce(record, reposition);
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      if (!FireErrorEvent(3, error, record, GetCurrentRecordNumber())) throw;
    }
  }
}

void TDataCursor::DeleteOnce(std::uint8_t* record, bool reposition) {
  const std::int32_t number = GetCurrentRecordNumber();
  if (number == 0) RaiseError(errRecordChanged);
  editImage_ = current_;
  FireTrigger(4, editImage_.data(), current_.data(), number);
  bool ownLock = false;
  WriteBracket(
      [&] {
        if (!FetchRecord(number, rdNone, current_.data())) RaiseError(errRecordChanged);
        if (!Exclusive &&
            (current_[0] == rsDeleted ||
             (record != nullptr && (!SameHash(record, current_.data()) || !SameBlobStamps(record, current_.data()))))) {
          RaiseError(errRecordChanged);
        }
        ownLock = editLocked_ == number;
        if (ownLock) return 0;
        LockRecord(number);
        return number;
      },
      [&] {
        PoolKeptRecord(number);
        TPinnedRecord slot(*this);
        if (!slot.Fetch(number, rdNone, false)) RaiseError(errRecordChanged);
        std::uint8_t* data = slot->Data();
        TKeyBuffer key;
        for (int index = 0; index <= table_->GetIndexCount(); ++index) {
          SetActiveIndex(static_cast<std::uint8_t>(index));
          BuildKey(data, key.data());
          DeleteKey(key.data());
        }
        DecTableRecordCount();
        bool blobsWritten = false;
        ReleaseRecordWordsAndBlobs(data, number);
        if (table_->GetBlobFieldCount() > 0) {
          blobsWritten = true;
          slot->SetDirty(true);
        }
        FreeRecordSlot(*slot);
        std::memcpy(current_.data(), data, tableRecordSize_);
        slot.Release();
        FlushTable(false, true, true, blobsWritten);
        if (ownLock) {
          editLocked_ = 0;
          UnlockRecord(number);
        }
      },
      [] {});
  std::fill(spare_.begin(), spare_.end(), std::uint8_t{0});
  SetRecordNumberWord(spare_.data(), number);
  FireTrigger(5, editImage_.data(), spare_.data(), number);
  ClearRecordFromFilters(number);
  RemoveFromFilterKeyList(editImage_.data());
  std::fill(editImage_.begin(), editImage_.end(), std::uint8_t{0});
  Operation([&] {
    CalcRangePositions();
    // In natural order the position stays on the emptied slot: the next
    // move goes on from there, the next read settles on a record.
    if (reposition && active_.Number != NaturalOrder) Resettle();
  });
}

void TDataCursor::ReleaseRecordWordsAndBlobs(std::uint8_t* record, std::int32_t /*recordNumber*/) {
  if (HasTextIndex()) {
    TActiveIndexKeeper keeper(*this);
    DeleteRecordWords(record);
  }
  ForEachBlobField([&](const TFieldDescriptor& field) {
    std::uint8_t* slot = FieldSlot(field, record);
    const std::int32_t first = LoadInt32(slot + 1);
    if (first > 0) FreeBlobChain(first, LoadInt32(slot + 5));
    std::memset(slot, 0, 9);
    return true;
  });
}

}  // namespace pictova::db
