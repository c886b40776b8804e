// The byte-range locks of the lock scheme: the range primitives with their
// retry loops, the database-wide locks and the locks of one table slot. The
// lock file itself and its slot list are in lock_file.cpp.

#include "db/storage/lock_scheme.h"

#include <algorithm>
#include <atomic>

#include "db/storage/error_codes.h"
#include "db/storage/lock_retry.h"
#include "db/storage/stack_list.h"

namespace pictova::db {

// Offsets. A = T - 65535 is both the start of the lock file's own region and
// the top of the transaction bytes; B = A - 4096 is the top of the table
// regions.

std::int64_t TDataDirectoryLocks::LockFileBase() const { return engine_.Limits().TransactionBase; }

// The database transaction lock covers the TableSlotCount bytes just below TransactionBase. A
// slot's own transaction byte is TransactionBase - slot (slot 3 gives TransactionBase - 3), so for
// slots 1 to TableSlotCount that byte lies inside the range and the two locks exclude each other.
std::int64_t TDataDirectoryLocks::DatabaseTransBase() const {
  return engine_.Limits().TransactionBase - TEngineLimits::TableSlotCount;
}

std::int64_t TDataDirectoryLocks::TableTransOffset(std::int32_t slot) const {
  return engine_.Limits().TransactionBase - slot;
}

// Regions are stacked downward from TableBase, each TableRegionLength long: slot 1 covers
// [TableBase - L, TableBase) and slot 2 the L bytes below it. The cast keeps slot * length from
// being computed in 32 bits.
std::int64_t TDataDirectoryLocks::TableRegionBase(std::int32_t slot) const {
  return engine_.Limits().TableBase - static_cast<std::int64_t>(slot) * TEngineLimits::TableRegionLength;
}

// The all-tables write range is the AllTablesWriteLength bytes just below TableBase, so it
// overlaps every slot region that lies within those bytes.
std::int64_t TDataDirectoryLocks::AllTablesWriteBase() const {
  return engine_.Limits().TableBase - TEngineLimits::AllTablesWriteLength;
}

// A damaged lock file found on disk takes precedence: RaiseLockFileDamaged raises 10231 before the
// requested code is reached.
void TDataDirectoryLocks::RaiseDatabaseError(std::uint16_t code) const {
  if (foundDamaged_) RaiseLockFileDamaged();
  TEngineErrorContext context;
  context.DatabaseName = displayName_;
  engine_.RaiseError(code, std::move(context));
}

// Short-circuit: no range is tried on a lock file that EnsureCurrentFile could not make current.
bool TDataDirectoryLocks::TryLockOnce(std::int64_t offset, std::int64_t length) {
  return EnsureCurrentFile() && TakeRange(offset, length);
}

// A range enters heldRanges_ only once the platform has granted it. UnlockRange, HoldsRange and
// ReleaseAll all rely on that list matching the platform's locks.
bool TDataDirectoryLocks::TakeRange(std::int64_t offset, std::int64_t length) {
  if (!file_->SetRegionLock(true, offset, length)) return false;
  heldRanges_.push_back({offset, length});
  return true;
}

// offsetOf is called through the member pointer inside each attempt, so every retry uses the slot
// number as it stands after that attempt's file check.
bool TDataDirectoryLocks::LockSlotRange(std::uint16_t retries, std::uint16_t wait, const TDataTableLocks& slot,
                                        std::int64_t (TDataDirectoryLocks::*offsetOf)(std::int32_t) const,
                                        std::int64_t length) {
  // With locking disabled, success is reported without recording any range, so HoldsRange stays
  // false for it.
  if (lockingDisabled_) return true;
  // The offset only after the check: it may move to a lock file made anew,
  // where the table has another slot (RemapSlots renumbers the object).
  return RetryLock(retries, wait,
                   [&] { return EnsureCurrentFile() && TakeRange((this->*offsetOf)(slot.Slot()), length); });
}

bool TDataDirectoryLocks::LockRange(std::uint16_t retries, std::uint16_t wait, std::int64_t offset,
                                    std::int64_t length) {
  if (lockingDisabled_) return true;
  return RetryLock(retries, wait, [&] { return TryLockOnce(offset, length); });
}

// Only a range recorded with the same offset and length can be released; an unknown or partial
// range returns false without a platform call. The record is dropped only after the platform
// unlock succeeds, so a failed unlock leaves it listed.
bool TDataDirectoryLocks::UnlockRange(std::int64_t offset, std::int64_t length) {
  if (lockingDisabled_) return true;
  const auto held = std::find_if(heldRanges_.begin(), heldRanges_.end(),
                                 [&](const THeld& range) { return range.Offset == offset && range.Length == length; });
  if (held == heldRanges_.end() || !file_->SetRegionLock(false, offset, length)) return false;
  heldRanges_.erase(held);
  return true;
}

// Every range is checked as held before the single platform call, so one unknown range means none
// is released. Afterwards every record matching any of the given ranges is erased.
bool TDataDirectoryLocks::UnlockRangesTogether(std::span<const TFileRange> ranges) {
  if (lockingDisabled_) return true;
  for (const TFileRange& range : ranges) {
    if (!HoldsRange(range.offset, range.length)) return false;
  }
  if (!file_->UnlockRegionsTogether(ranges)) return false;
  std::erase_if(heldRanges_, [&](const THeld& held) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const TFileRange& range) {
      return held.Offset == range.offset && held.Length == range.length;
    });
  });
  return true;
}

// Exact match only: a range inside a larger held one does not count. WriteUnlock relies on this to
// tell its own transaction byte from the database-wide range.
bool TDataDirectoryLocks::HoldsRange(std::int64_t offset, std::int64_t length) const {
  return std::any_of(heldRanges_.begin(), heldRanges_.end(),
                     [&](const THeld& range) { return range.Offset == offset && range.Length == length; });
}

bool TDataDirectoryLocks::HoldsAllTablesWrite() const {
  return HoldsRange(AllTablesWriteBase(), TEngineLimits::AllTablesWriteLength);
}

bool TDataDirectoryLocks::ReadLockRange(std::uint16_t retries, std::uint16_t wait, std::int64_t base,
                                        std::uint16_t& subSlot) {
  if (lockingDisabled_) return true;
  return RetryLock(retries, wait, [&] { return EnsureCurrentFile() && TakeReadByte(base, subSlot); });
}

bool TDataDirectoryLocks::ReadLockSlot(std::uint16_t retries, std::uint16_t wait, const TDataTableLocks& slot,
                                       std::uint16_t& subSlot) {
  if (lockingDisabled_) return true;
  // As LockSlotRange: the region only after the check.
  return RetryLock(retries, wait,
                   [&] { return EnsureCurrentFile() && TakeReadByte(TableRegionBase(slot.Slot()), subSlot); });
}

// Each call draws a fresh byte, so RetryLock's next attempt after a collision picks another one.
// An exclusive range over the whole region conflicts with every such byte.
bool TDataDirectoryLocks::TakeReadByte(std::int64_t base, std::uint16_t& subSlot) {
  // Readers spread over 65534 bytes; two that draw the same byte draw again.
  const auto drawn = static_cast<std::uint16_t>(std::max<std::uint32_t>(1, readDraws_() % 65535));
  // The remainder is 0 to 65534 and 0 becomes 1, so the sub-slot is 1 to 65534 and the byte lies
  // from base to base + 65533. For example, a draw of 131070 leaves 0 and lands on sub-slot 1,
  // which is byte base.
  const TFileRange byte = ReadLockByte(drawn, base);
  if (!TakeRange(byte.offset, byte.length)) return false;
  // subSlot is written only on success, so a failed attempt leaves the caller's value untouched.
  subSlot = drawn;
  return true;
}

bool TDataDirectoryLocks::ReadUnlockRange(std::uint16_t subSlot, std::int64_t base) {
  const TFileRange byte = ReadLockByte(subSlot, base);
  return UnlockRange(byte.offset, byte.length);
}

// Platform unlock results are ignored and the list is cleared regardless, so afterwards the object
// believes it holds nothing. Without an open file the records are simply forgotten. Setting every
// slot's flags to 0 also ends their hold numbers.
void TDataDirectoryLocks::ReleaseAll() {
  if (file_ != nullptr && file_->IsOpen()) {
    for (const THeld& range : heldRanges_) file_->SetRegionLock(false, range.Offset, range.Length);
  }
  heldRanges_.clear();
  fileReadLocked_ = false;
  fileWriteLocked_ = false;
  for (const auto& slot : slots_) slot->SetHeld(0);
}

// Lock-file locks: fixed tries, not the engine settings.

void TDataDirectoryLocks::ReadLockFile() {
  // 32768 retries with 3 ms waits means 32769 attempts and at least 98304 ms of sleeping before
  // the error is raised.
  if (!ReadLockRange(LockFileRetryCount, LockFileWaitTime, LockFileBase(), fileReadSubSlot_)) {
    RaiseDatabaseError(errLockFileReadLock);
  }
  fileReadLocked_ = true;
}

void TDataDirectoryLocks::ReadUnlockFile() {
  if (!fileReadLocked_) return;
  if (!ReadUnlockRange(fileReadSubSlot_, LockFileBase())) RaiseDatabaseError(errLockFileReadUnlock);
  fileReadLocked_ = false;
}

void TDataDirectoryLocks::WriteLockFile() {
  // This takes the whole lock-file region. It overlaps every byte a reader drew there, so a writer
  // waits for all readers and keeps new ones out.
  if (!LockRange(LockFileRetryCount, LockFileWaitTime, LockFileBase(), TEngineLimits::LockFileRegionLength)) {
    RaiseDatabaseError(errLockFileWriteLock);
  }
  fileWriteLocked_ = true;
}

void TDataDirectoryLocks::WriteUnlockFile() {
  if (!fileWriteLocked_) return;
  if (!UnlockRange(LockFileBase(), TEngineLimits::LockFileRegionLength)) RaiseDatabaseError(errLockFileWriteUnlock);
  fileWriteLocked_ = false;
}

// On failure the raise leaves every slot's flags as they were.
void TDataDirectoryLocks::TransLockAll() {
  if (!LockRange(engine_.TableTransLockRetryCount, engine_.TableTransLockWaitTime, DatabaseTransBase(),
                 TEngineLimits::TableSlotCount)) {
    RaiseDatabaseError(errTransactionLock);
  }
  // Only the slots this object has loaded get the flag, and it stands for the database range, not
  // for their own bytes.
  for (const auto& slot : slots_) slot->MarkHeld(tlTrans, true);
}

void TDataDirectoryLocks::TransUnlockAll() {
  if (!UnlockRange(DatabaseTransBase(), TEngineLimits::TableSlotCount)) RaiseDatabaseError(errTransactionUnlock);
  for (const auto& slot : slots_) slot->MarkHeld(tlTrans, false);
}

void TDataDirectoryLocks::WriteLockAll() {
  if (!LockRange(engine_.TableWriteLockRetryCount, engine_.TableWriteLockWaitTime, AllTablesWriteBase(),
                 TEngineLimits::AllTablesWriteLength)) {
    RaiseDatabaseError(errTransactionLock);
  }
  for (const auto& slot : slots_) slot->MarkHeld(tlWrite, true);
}

void TDataDirectoryLocks::WriteUnlockAll() {
  if (!UnlockRange(AllTablesWriteBase(), TEngineLimits::AllTablesWriteLength)) {
    RaiseDatabaseError(errTransactionUnlock);
  }
  for (const auto& slot : slots_) slot->MarkHeld(tlWrite, false);
}

// Each attempt walks the list with one try per slot. When one slot is busy, those taken in this
// attempt are released (without their transaction bytes) before RetryLock waits. Example: A is
// taken and B is busy, so A is given back and the next attempt starts again from A.
std::vector<TDataTableLocks*> TDataDirectoryLocks::WriteLockTables(const std::vector<TDataTableLocks*>& slots) {
  std::vector<TDataTableLocks*> taken;
  // All or none: a try that misses one slot gives back what it took.
  const bool all = RetryLock(engine_.TableWriteLockRetryCount, engine_.TableWriteLockWaitTime, [&] {
    for (TDataTableLocks* slot : slots) {
      // A slot already write-locked is skipped and not returned, so the caller releases only what
      // this call took.
      if (slot->Holds(tlWrite)) continue;
      if (!slot->TryWriteLock()) {
        for (TDataTableLocks* held : taken) held->WriteUnlock(false);
        taken.clear();
        return false;
      }
      taken.push_back(slot);
    }
    return true;
  });
  // An empty list succeeds at once, so front() is reached only when there are slots. The error
  // names the first table, not necessarily the busy one.
  if (!all) RaiseTableError(errTableWriteLock, slots.front()->GetTableName());
  return taken;
}

void TDataDirectoryLocks::RaiseTableError(std::uint16_t code, const std::string& tableName) const {
  if (foundDamaged_) RaiseLockFileDamaged();
  TEngineErrorContext context;
  context.TableName = tableName;
  context.DatabaseName = displayName_;
  engine_.RaiseError(code, std::move(context));
}

// One table slot.

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, std::int32_t slot, std::string tableName)
    : owner_(owner), slot_(slot), tableName_(std::move(tableName)) {}

std::string TDataTableLocks::GetDatabaseName() const { return owner_.GetDisplayName(); }

// Hold numbers count read and write only; a transaction flag alone keeps none. A new number starts
// when read or write is gained from neither, adding one to the other keeps it, and losing both
// resets it to 0. Example: flags going from 4 to 6 draw a number, and going from 6 back to 4 drops
// it.
void TDataTableLocks::SetHeld(std::uint8_t held) {
  constexpr std::uint8_t keepsOut = tlRead | tlWrite;
  // Numbered across the process: a slot made anew (a lock file replaced)
  // never repeats another's number.
  static std::atomic<std::uint64_t> lastHold{0};
  if ((held & keepsOut) == 0) {
    hold_ = 0;
  } else if ((held_ & keepsOut) == 0) {
    // The +1 keeps every number from being 0, which means no hold. Relaxed ordering is enough
    // because only uniqueness of the count matters.
    hold_ = lastHold.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  held_ = held;
}

void TDataTableLocks::MarkHeld(std::uint8_t flag, bool held) {
  if (held) {
    SetHeld(static_cast<std::uint8_t>(held_ | flag));
  } else {
    SetHeld(static_cast<std::uint8_t>(held_ & ~flag));
  }
}

void TDataTableLocks::RaiseLockError(std::uint16_t code) const { owner_.RaiseTableError(code, tableName_); }

// Refused, without raising, whenever any flag is set, including a transaction flag alone.
bool TDataTableLocks::ReadLock() {
  if ((held_ & (tlRead | tlWrite | tlTrans)) != 0) return false;
  TDataEngine& engine = owner_.Engine();
  if (!owner_.ReadLockSlot(engine.TableReadLockRetryCount, engine.TableReadLockWaitTime, *this, readSubSlot_)) {
    RaiseLockError(errTableReadLock);
  }
  MarkHeld(tlRead, true);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if ((held_ & tlRead) == 0) return;
  if (!owner_.ReadUnlockRange(readSubSlot_, owner_.TableRegionBase(slot_))) {
    RaiseLockError(errTableReadUnlock);
  }
  MarkHeld(tlRead, false);
}

// Duplicates and slots without a read lock are dropped, so an empty or repeated list is harmless.
// A single platform call needs at least two slots of one owner, since each owner has its own lock
// file.
void TDataTableLocks::ReadUnlockAll(std::span<TDataTableLocks* const> slots) {
  // A statement over one table has one lock to give back: no list of them.
  if (slots.size() == 1) {
    slots.front()->ReadUnlock();
    return;
  }
  // The few slots of a statement are gathered without the heap.
  TStackList<TDataTableLocks*, 8> room(slots.size());
  TDataTableLocks** const gathered = room.data();
  std::size_t count = 0;
  bool oneOwner = true;
  for (TDataTableLocks* slot : slots) {
    if (!slot->Holds(tlRead) || std::find(gathered, gathered + count, slot) != gathered + count) continue;
    oneOwner = oneOwner && (count == 0 || &gathered[0]->owner_ == &slot->owner_);
    gathered[count++] = slot;
  }
  const std::span<TDataTableLocks* const> reading(gathered, count);
  if (reading.size() > 1 && oneOwner) {
    TDataDirectoryLocks& owner = reading.front()->owner_;
    TStackList<TFileRange, 8> rangeRoom(reading.size());
    TFileRange* const ranges = rangeRoom.data();
    for (std::size_t i = 0; i < reading.size(); ++i) {
      const TDataTableLocks* slot = reading[i];
      ranges[i] = TDataDirectoryLocks::ReadLockByte(slot->readSubSlot_, owner.TableRegionBase(slot->slot_));
    }
    // When the batched call fails, nothing is raised and none of the ranges was released, so the
    // loop below gives each one back separately.
    if (owner.UnlockRangesTogether(std::span<const TFileRange>(ranges, reading.size()))) {
      for (TDataTableLocks* slot : reading) slot->MarkHeld(tlRead, false);
      return;
    }
  }
  // One by one, ReadUnlock raises on a failure, and the slots after it keep their locks.
  for (TDataTableLocks* slot : reading) slot->ReadUnlock();
}

// The transaction byte is taken before the table region, so a byte taken here can be given back if
// the region cannot be had. The result tells the caller whether this call took the byte.
bool TDataTableLocks::WriteLock(bool withTransByte) {
  if ((held_ & tlWrite) != 0) return false;
  TDataEngine& engine = owner_.Engine();
  bool tookTransByte = false;
  // A transaction flag already set, whether by TransLock or TransLockAll, means no byte is taken.
  if (withTransByte && (held_ & tlTrans) == 0) {
    if (!owner_.LockSlotRange(engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime, *this,
                              &TDataDirectoryLocks::TableTransOffset, 1)) {
      RaiseLockError(errTableWriteLock);
    }
    MarkHeld(tlTrans, true);
    tookTransByte = true;
  }
  if (!owner_.LockSlotRange(engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime, *this,
                            &TDataDirectoryLocks::TableRegionBase, TEngineLimits::TableRegionLength)) {
    if (tookTransByte) {
      // The unlock result is not checked, because the write-lock error is raised next either way.
      owner_.UnlockRange(owner_.TableTransOffset(slot_), 1);
      MarkHeld(tlTrans, false);
    }
    RaiseLockError(errTableWriteLock);
  }
  MarkHeld(tlWrite, true);
  return tookTransByte;
}

// Retries of 0 and a wait of 0 make RetryLock try exactly once: the first failure finds failures
// (0) >= retries (0) and returns false without waiting.
bool TDataTableLocks::TryWriteLock() {
  if ((held_ & tlWrite) != 0) return false;
  if (!owner_.LockSlotRange(0, 0, *this, &TDataDirectoryLocks::TableRegionBase, TEngineLimits::TableRegionLength)) {
    return false;
  }
  MarkHeld(tlWrite, true);
  return true;
}

void TDataTableLocks::WriteUnlock(bool withTransByte) {
  if ((held_ & tlWrite) == 0) return;
  if (!owner_.UnlockRange(owner_.TableRegionBase(slot_), TEngineLimits::TableRegionLength)) {
    RaiseLockError(errTableWriteUnlock);
  }
  MarkHeld(tlWrite, false);
  // Under a transaction over all tables the flag stands for the database's
  // lock, which only that transaction's end gives back.
  const bool ownByte = owner_.LockingDisabled() || owner_.HoldsRange(owner_.TableTransOffset(slot_), 1);
  // After TransLockAll the recorded range is the database-wide one, not this 1-byte range, so
  // ownByte is false and the flag stays set. With locking disabled nothing is recorded, so the
  // flag is cleared.
  if (withTransByte && (held_ & tlTrans) != 0 && ownByte) {
    if (!owner_.UnlockRange(owner_.TableTransOffset(slot_), 1)) {
      RaiseLockError(errTableWriteUnlock);
    }
    MarkHeld(tlTrans, false);
  }
}

// Refused, without raising, when the flag is set, including when it came from TransLockAll.
bool TDataTableLocks::TransLock() {
  if ((held_ & tlTrans) != 0) return false;
  TDataEngine& engine = owner_.Engine();
  if (!owner_.LockSlotRange(engine.TableTransLockRetryCount, engine.TableTransLockWaitTime, *this,
                            &TDataDirectoryLocks::TableTransOffset, 1)) {
    RaiseLockError(errTransactionLock);
  }
  MarkHeld(tlTrans, true);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if ((held_ & tlTrans) == 0) return;
  // Releases exactly the recorded byte at TableTransOffset; on failure the error is raised and the
  // flag stays set.
  if (!owner_.UnlockRange(owner_.TableTransOffset(slot_), 1)) {
    RaiseLockError(errTransactionUnlock);
  }
  MarkHeld(tlTrans, false);
}

}  // namespace pictova::db
