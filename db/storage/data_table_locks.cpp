// Locks of a table: records, the whole table and semaphores as byte ranges
// of the data file near the top of the offset range (R - n for record n,
// R - M for the whole table, (R - M) - n for semaphore n; R the record-lock
// top, M the engine's maximum record count), and the lock-file read and
// write locks around each cursor operation.

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "db/core/os_system.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_retry.h"
#include "db/storage/stack_list.h"

namespace pictova::db {

namespace {

// Grows by doubling: a long transaction locks record after record, and
// growing one record at a time would copy the bitmap again and again.
void SetBitGrowing(TRecordsBitmap& bitmap, std::int32_t record) {
  if (record > bitmap.RecordCount()) {
    const std::int64_t doubled = std::min<std::int64_t>(std::int64_t{bitmap.RecordCount()} * 2, INT32_MAX);
    bitmap.SetSize(std::max<std::int32_t>(record, static_cast<std::int32_t>(doubled)));
  }
  bitmap.SetBit(record);
}

// Releases the records of a bitmap from the highest down, that is from the
// lowest byte up, clearing each. The kernel keeps a descriptor's locks in
// offset order and looks for the one to release from the lowest, so in this
// order each release is found at once even when the records held are
// scattered (each its own kernel lock); the other order walks them all.
template <class Release>
void ReleaseFromHighest(TRecordsBitmap& bitmap, Release&& release) {
  std::int32_t record = bitmap.RecordCount();
  if (!bitmap.GetBit(record) && !bitmap.FindPrior(record, 1)) return;
  do {
    release(record);
    bitmap.ClearBit(record);
  } while (bitmap.FindPrior(record, 1));
}

}  // namespace

std::int64_t TDataTable::RecordLockOffset(std::int32_t record) const {
  return Engine().Limits().RecordLockTop - record;
}

std::int64_t TDataTable::TableLockOffset() const {
  return Engine().Limits().RecordLockTop - Engine().Limits().MaxRecordCount;
}

std::int64_t TDataTable::SemaphoreOffset(int number) const { return TableLockOffset() - number; }

bool TDataTable::TakeRange(std::int64_t offset, std::int64_t length) {
  const TDataSession& session = Session();
  return RetryLock(session.LockRetryCount(), session.LockWaitTime(),
                   [&] { return dataFile_.SetRegionLock(true, offset, length); });
}

bool TDataTable::LockRecord(std::int32_t record) { return LockRecordSlot(record, false); }

bool TDataTable::LockNewRecord(std::int32_t record) { return LockRecordSlot(record, true); }

bool TDataTable::LockRecordSlot(std::int32_t record, bool appended) {
  if (tableLocked_ || tableUnlockDeferred_ || Exclusive || noLocking_) return false;
  if (record <= 0 || lockedRecords_.GetBit(record)) RaiseTableError(errRecordLock);
  if (recordLocksWidened_) {
    // Held already under the transaction's lock over every record.
    SetBitGrowing(lockedRecords_, record);
    deferredUnlocks_.ClearBit(record);
    return false;
  }
  bool changed = false;
  bool tookRange = false;
  const bool newSlot = appended && inTransaction_ && firstNewSlot_ > 0 && record >= firstNewSlot_;
  if (newSlot && firstNewSlotLock_ != 0 && !deferredUnlocks_.GetBit(record)) {
    SetBitGrowing(notedLocks_, record);
    notedLocksMaybe_ = true;
  } else if (!deferredUnlocks_.GetBit(record)) {
    const TDataSession& session = Session();
    const bool detect = !session.StrictChangeDetection() && lockEntry_ != nullptr;
    const bool locked = RetryLock(session.LockRetryCount(), session.LockWaitTime(), [&] {
      const bool readLocked = detect && lockEntry_->ReadLock();
      if (readLocked) changed = CheckForChanges() || changed;
      const bool taken = dataFile_.SetRegionLock(true, RecordLockOffset(record), 1);
      if (readLocked) lockEntry_->ReadUnlock();
      return taken;
    });
    if (!locked) RaiseTableError(errRecordLock);
    if (newSlot) firstNewSlotLock_ = record;
    tookRange = true;
  }
  SetBitGrowing(lockedRecords_, record);
  deferredUnlocks_.ClearBit(record);
  if (tookRange && inTransaction_) NoteTransactionRecordLock(record);
  return changed;
}

bool TDataTable::HoldsRecordRange(std::int32_t record) const {
  return (lockedRecords_.GetBit(record) || deferredUnlocks_.GetBit(record)) && !notedLocks_.GetBit(record);
}

void TDataTable::NoteTransactionRecordLock(std::int32_t record) {
  // A lock next to a held one joins its run: only scattered records add up.
  transactionRecordRuns_ += 1 - (HoldsRecordRange(record - 1) ? 1 : 0) - (HoldsRecordRange(record + 1) ? 1 : 0);
  if (transactionRecordRuns_ >= widenAtRecordRuns_) WidenRecordLocks();
}

void TDataTable::WidenRecordLocks() {
  std::vector<std::int32_t> records;
  for (TRecordsBitmap* bitmap : {&lockedRecords_, &deferredUnlocks_}) {
    std::int32_t record = 0;
    while (bitmap->FindNext(record, 1)) {
      if (!notedLocks_.GetBit(record)) records.push_back(record);
    }
  }
  // Ascending offsets: the highest record first.
  std::sort(records.begin(), records.end(), std::greater<>());
  std::vector<TFileRange> held;
  held.reserve(records.size());
  for (const std::int32_t record : records) held.push_back(TFileRange{RecordLockOffset(record), 1});
  if (dataFile_.WidenRegionLock(held, TableLockOffset(), Engine().Limits().MaxRecordCount)) {
    recordLocksWidened_ = true;
  } else {
    // Somebody holds a record: tried again only after as many runs again,
    // so the tries cost no more than the locks themselves.
    widenAtRecordRuns_ = std::max(widenAtRecordRuns_, transactionRecordRuns_) * 2;
  }
}

void TDataTable::NarrowRecordLocks(bool keepLocked) {
  std::vector<TFileRange> kept;
  std::int32_t record = lockedRecords_.RecordCount() + 1;
  while (keepLocked && lockedRecords_.FindPrior(record, 1)) {
    kept.push_back(TFileRange{RecordLockOffset(record), 1});
    // A slot of this transaction's that is still locked now holds a range of
    // its own.
    notedLocks_.ClearBit(record);
  }
  dataFile_.NarrowRegionLock(TableLockOffset(), Engine().Limits().MaxRecordCount, kept);
  // The records unlocked inside the transaction were let go with the rest.
  deferredUnlocks_.ClearAll();
  deferredUnlocksMaybe_ = false;
  recordLocksWidened_ = false;
}

bool TDataTable::UnlockRecord(std::int32_t record) {
  if (tableLocked_ || tableUnlockDeferred_ || Exclusive || noLocking_) return false;
  if (record <= 0 || (!lockedRecords_.GetBit(record) && !deferredUnlocks_.GetBit(record))) {
    RaiseTableError(errTableUnlock);
  }
  if (inTransaction_) {
    // Others must not change the record before this transaction ends.
    lockedRecords_.ClearBit(record);
    SetBitGrowing(deferredUnlocks_, record);
    deferredUnlocksMaybe_ = true;
    return false;
  }
  if (!dataFile_.SetRegionLock(false, RecordLockOffset(record), 1)) RaiseTableError(errTableUnlock);
  lockedRecords_.ClearBit(record);
  deferredUnlocks_.ClearBit(record);
  return false;
}

bool TDataTable::IsRecordLocked(std::int32_t record) const { return lockedRecords_.GetBit(record); }

bool TDataTable::LockTable() {
  if (tableLocked_ || lockedRecords_.CountSetBits() > 0 || deferredUnlocks_.CountSetBits() > 0) {
    RaiseTableError(errTableLock);
  }
  bool changed = false;
  if (!tableUnlockDeferred_) {
    if (!Exclusive && !noLocking_ &&
        !TakeRange(TableLockOffset(), Engine().Limits().MaxRecordCount)) {
      RaiseTableError(errTableLock);
    }
    if (lockEntry_ == nullptr || lockEntry_->HeldLocks() == 0) changed = CheckForChanges();
  }
  tableUnlockDeferred_ = false;
  tableLocked_ = true;
  return changed;
}

bool TDataTable::UnlockTable() {
  if (!tableLocked_ && !tableUnlockDeferred_) RaiseTableError(errTableUnlock);
  if (inTransaction_) {
    tableUnlockDeferred_ = true;
    tableLocked_ = false;
    return false;
  }
  if (!Exclusive && !noLocking_ &&
      !dataFile_.SetRegionLock(false, TableLockOffset(), Engine().Limits().MaxRecordCount)) {
    RaiseTableError(errTableUnlock);
  }
  tableLocked_ = false;
  tableUnlockDeferred_ = false;
  return false;
}

bool TDataTable::LockSemaphore(int number) {
  if (number < 1 || number > MaxSemaphore) return false;
  if (!TakeRange(SemaphoreOffset(number), 1)) return false;
  semaphores_.SetBit(number);
  return true;
}

bool TDataTable::UnlockSemaphore(int number) {
  if (number < 1 || number > MaxSemaphore) return false;
  if (!dataFile_.SetRegionLock(false, SemaphoreOffset(number), 1)) return false;
  semaphores_.ClearBit(number);
  return true;
}

// At a commit or rollback the transaction's new slots are on disk (or
// gone): a noted lock that is still held becomes a real one, the others go.
void TDataTable::SettleNotedLocks() {
  // Out of the transaction, a noted lock given back meanwhile just goes
  // (a long transaction's every appended record): those are cleared by
  // whole words first.
  if (notedLocksMaybe_ && !inTransaction_) notedLocks_.ClearShared(deferredUnlocks_);
  std::int32_t record = 0;
  while (notedLocksMaybe_ && notedLocks_.FindNext(record, 1)) {
    notedLocks_.ClearBit(record);
    if (!inTransaction_ && deferredUnlocks_.GetBit(record)) {
      deferredUnlocks_.ClearBit(record);
    } else if ((lockedRecords_.GetBit(record) || deferredUnlocks_.GetBit(record)) && !Exclusive && !noLocking_ &&
               !recordLocksWidened_) {
      // Nobody could take it meanwhile: no other session saw the slot, and
      // a table lock was kept out.
      TakeRange(RecordLockOffset(record), 1);
    }
  }
  notedLocksMaybe_ = false;
  firstNewSlotLock_ = 0;
  firstNewSlot_ = inTransaction_ ? dataFile_.GetBlockCount() + 1 : 0;
}

void TDataTable::CarryOutDeferredUnlocks() {
  if (!inTransaction_) {
    if (recordLocksWidened_) NarrowRecordLocks(true);
    transactionRecordRuns_ = 0;
    widenAtRecordRuns_ = kWidenRecordRuns;
  }
  SettleNotedLocks();
  if (inTransaction_) return;
  if (deferredUnlocksMaybe_) {
    ReleaseFromHighest(deferredUnlocks_, [&](std::int32_t record) {
      if (!Exclusive && !noLocking_) dataFile_.SetRegionLock(false, RecordLockOffset(record), 1);
    });
    deferredUnlocksMaybe_ = false;
  }
  if (tableUnlockDeferred_) {
    if (!Exclusive && !noLocking_) dataFile_.SetRegionLock(false, TableLockOffset(), Engine().Limits().MaxRecordCount);
    tableUnlockDeferred_ = false;
  }
}

void TDataTable::ReleaseAllLocks(bool includingSemaphores) {
  const bool ranges = dataFile_.IsOpen() && !Exclusive && !noLocking_;
  if (recordLocksWidened_) {
    if (ranges) {
      NarrowRecordLocks(false);
    } else {
      recordLocksWidened_ = false;
    }
    lockedRecords_.ClearAll();
    deferredUnlocks_.ClearAll();
  }
  transactionRecordRuns_ = 0;
  widenAtRecordRuns_ = kWidenRecordRuns;
  const auto release = [&](std::int32_t record) {
    if (ranges && !notedLocks_.GetBit(record)) dataFile_.SetRegionLock(false, RecordLockOffset(record), 1);
  };
  ReleaseFromHighest(lockedRecords_, release);
  ReleaseFromHighest(deferredUnlocks_, release);
  notedLocks_.ClearAll();
  deferredUnlocksMaybe_ = false;
  notedLocksMaybe_ = false;
  firstNewSlotLock_ = 0;
  if (tableLocked_ || tableUnlockDeferred_) {
    if (ranges) dataFile_.SetRegionLock(false, TableLockOffset(), Engine().Limits().MaxRecordCount);
    tableLocked_ = false;
    tableUnlockDeferred_ = false;
  }
  if (includingSemaphores) {
    std::int32_t number = 0;
    while (semaphores_.FindNext(number, 1)) {
      if (dataFile_.IsOpen()) dataFile_.SetRegionLock(false, SemaphoreOffset(number), 1);
      semaphores_.ClearBit(number);
    }
  }
  if (lockEntry_ != nullptr) {
    lockEntry_->ReadUnlock();
    lockEntry_->WriteUnlock(false);
  }
}

bool TDataTable::BeginRead() {
  if (lockEntry_ == nullptr || tableLocked_) return false;
  return lockEntry_->ReadLock() && CheckForChanges();
}

void TDataTable::ReadUnlockEntry() { lockEntry_->ReadUnlock(); }

bool TDataTable::HoldReads() {
  if (lockEntry_ == nullptr || tableLocked_ || Exclusive || noLocking_) return false;
  if (readHolds_ == 0) {
    if (lockEntry_->Holds(tlRead)) return false;
    readHoldStart_ = OSGetTickCount();
    readHoldExpired_ = false;
  }
  ++readHolds_;
  return true;
}

TDataTableLocks* TDataTable::EndReadHold() {
  if (readHolds_ == 0 || --readHolds_ > 0) return nullptr;
  readHoldExpired_ = false;
  return lockEntry_ != nullptr && !tableLocked_ ? lockEntry_ : nullptr;
}

void TDataTable::ReleaseReadHold() {
  if (TDataTableLocks* ending = EndReadHold()) ending->ReadUnlock();
}

void TDataTable::ReleaseReadHolds(std::span<TDataTable* const> tables) {
  // A statement over one table has one hold to let go: nothing to gather.
  if (tables.size() == 1) {
    tables.front()->ReleaseReadHold();
    return;
  }
  // Last held, first let go, as one by one; the few locks of a statement
  // are gathered without the heap.
  TStackList<TDataTableLocks*, 8> room(tables.size());
  TDataTableLocks** const ending = room.data();
  std::size_t count = 0;
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    if (TDataTableLocks* entry = (*it)->EndReadHold()) ending[count++] = entry;
  }
  if (count > 0) TDataTableLocks::ReadUnlockAll(std::span<TDataTableLocks* const>(ending, count));
}

bool TDataTable::BeginWrite() {
  if (lockEntry_ == nullptr || tableLocked_) return false;
  // Inside a transaction the table's transaction byte keeps every other
  // writer out, nothing reaches the files before the commit and the commit
  // takes the write lock itself: readers have nothing to be kept from.
  if (inTransaction_ && lockEntry_->Holds(tlTrans) && !lockEntry_->Holds(tlWrite)) return false;
  const bool newlyTaken = lockEntry_->HeldLocks() == 0;
  lockEntry_->WriteLock(!inTransaction_);
  return newlyTaken && CheckForChanges();
}

void TDataTable::EndWrite() {
  if (lockEntry_ == nullptr || tableLocked_) return;
  if (journal_ && commitList_.empty()) {
    if (inTransaction_) {
      // The journal of a change inside the transaction keeps the write
      // lock until the commit or rollback ends it: nobody may read the
      // changed files before.
      writeUnlockDeferred_ = !journalProtection_.TookWrite;
      return;
    }
    // A change the operation began and never flushed goes back.
    DropChanges();
  }
  lockEntry_->WriteUnlock(!inTransaction_);
}

bool TDataTable::CheckForChanges() {
  if (!dataFile_.IsOpen()) return false;
  // Taken before the header is read: a write in between shows again.
  const std::uint64_t dataGeneration = dataFile_.GetWriteGeneration();
  const std::uint64_t indexGeneration = indexFile_.GetWriteGeneration();
  const std::uint64_t blobGeneration = blobFile_.GetWriteGeneration();
  bool changed = dataFile_.RefreshHeader();
  // A new counter may come from a writer that died in the middle of its
  // commit: its journal is rolled back before anything is read.
  if ((changed || journalCheckPending_) && RecoverLeftJournal()) {
    dataFile_.ReadHeader();
    changed = true;
  }
  if (changed) {
    // Only the data header's counter is compared: every flush that writes
    // the index or BLOB header writes the data header too.
    dataFile_.FreeAllBuffers();
    if (indexFile_.IsOpen()) {
      indexFile_.ReadHeader();
      indexFile_.FreeAllBuffers();
    }
    if (blobFile_.IsOpen()) {
      blobFile_.ReadHeader();
      blobFile_.FreeAllBuffers();
    }
  }
  dataFile_.NoteSeenGeneration(dataGeneration);
  indexFile_.NoteSeenGeneration(indexGeneration);
  blobFile_.NoteSeenGeneration(blobGeneration);
  return changed;
}

}  // namespace pictova::db
