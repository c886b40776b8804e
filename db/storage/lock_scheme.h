#pragma once
// The lock scheme of one open database: the lock file ("vellum.lck" by
// default) with its list of table slots, and the byte ranges near the top of
// the 64-bit offset range through which databases, tables and their slot
// list are locked between processes and between sessions of one process.
//
// TDataDirectoryLocks belongs to one TDataDirectory (one session) and keeps
// its lock file open from Open until it is destroyed; TDataTableLocks is one
// slot with the locks this object holds on it. Slots are owned by their
// TDataDirectoryLocks and live as long as it does; a slot keeps its table
// for as long as the lock file exists.
//
// Every lock is exclusive and non-blocking at the platform level; waiting is
// a sleep-and-retry loop in the calling thread (retries + 1 attempts). A
// lock that cannot be had raises its engine error (10221 to 10230, 9480 for
// the 4097th table) through TDataEngine::RaiseError; the held flags stay as
// they were. When the lock file could not be created or opened for writing,
// LockingDisabled is set and every lock succeeds at once.
//
// A lock file that cannot be read as one (empty, cut short, a name block
// that does not fit it) is rebuilt as a new one is made, but only while no
// process and no other session has it open: the exclusive open that shows
// this keeps everyone out until it is whole again. While it is open
// elsewhere it is left alone and the open goes on as for any lock file it
// cannot read. When it stays damaged, or something other than a file holds
// its name, LockingDisabled and LockFileDamaged are set, and
// LockFileDamagedInUse too when it stayed so because it was open elsewhere.
// A session that had it open before meets the damage only when it must read
// the slot list again; that raises 10231 naming the lock file.
//
// A lock file deleted (and perhaps recreated) behind the engine's back is
// noticed before the next lock is taken while this object holds none: the
// object then reopens the file on disk (creating it when missing) and finds
// its tables' slots there again, so it never locks a file other processes no
// longer use. While the file found there cannot be read, no lock is had and
// the slots stay as they were; the lock's failure names the lock file
// (10231). Not thread-safe: one session uses it at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "db/storage/engine_file.h"
#include "db/storage/file_identity.h"

namespace pictova::db {

class TDataDirectoryLocks;

// Flags of the locks a slot holds.
inline constexpr std::uint8_t tlRead = 1;
inline constexpr std::uint8_t tlWrite = 2;
inline constexpr std::uint8_t tlTrans = 4;

class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks& owner, std::int32_t slot, std::string tableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  // True when it took the read lock; false, doing nothing, when the slot
  // holds a read, write or transaction lock already. 10225 on failure.
  bool ReadLock();
  // Only when the read lock is held; 10226 on failure.
  void ReadUnlock();
  // False, doing nothing, when the write lock is held. With
  // `withTransByte`, first takes the table's transaction byte unless held;
  // true when it took that byte. 10227 on failure (a byte it took is given
  // back).
  bool WriteLock(bool withTransByte);
  // One attempt at the write lock (without the transaction byte); false
  // when it is held, here or elsewhere.
  bool TryWriteLock();
  // Only when the write lock is held; with `withTransByte` also gives back
  // a held transaction byte (not the database transaction lock the flag may
  // stand for). 10228 on failure.
  void WriteUnlock(bool withTransByte);
  // False when the transaction byte is held; 10229 on failure.
  bool TransLock();
  // Only when the transaction byte is held; 10230 on failure.
  void TransUnlock();

  // The read locks of several slots of one owner, given back together:
  // in one platform call when that can be, else one by one as ReadUnlock.
  static void ReadUnlockAll(std::span<TDataTableLocks* const> slots);
  static void ReadUnlockAll(const std::vector<TDataTableLocks*>& slots) {
    ReadUnlockAll(std::span<TDataTableLocks* const>(slots));
  }

  std::string GetTableName() const { return tableName_; }
  std::string GetDatabaseName() const;
  std::int32_t Slot() const { return slot_; }
  std::uint8_t HeldLocks() const { return held_; }
  bool Holds(std::uint8_t flag) const { return (held_ & flag) != 0; }
  // The number of the hold, by a read or write lock held here, that keeps
  // every other writer out of the table now; 0 without one. A hold keeps
  // its number from its start to its end and no two holds of the process
  // share one: the same number at two moments means nobody else can have
  // written the table between them.
  std::uint64_t WritersKeptOutBy() const { return hold_; }
  // The database's own locks stand for the slot's (a transaction or commit
  // over all tables): only the flag changes.
  void MarkHeld(std::uint8_t flag, bool held);

 private:
  friend class TDataDirectoryLocks;

  // Every change of the flags goes through here, which numbers the holds.
  void SetHeld(std::uint8_t held);
  [[noreturn]] void RaiseLockError(std::uint16_t code) const;

  TDataDirectoryLocks& owner_;
  std::int32_t slot_;
  std::uint8_t held_ = 0;
  std::uint64_t hold_ = 0;
  std::string tableName_;
  std::uint16_t readSubSlot_ = 0;
};

class TDataDirectoryLocks {
 public:
  // `directory` ends in "/" (empty for the in-memory database opened
  // without a path); `displayName` names the database in error texts.
  TDataDirectoryLocks(TDataEngine& engine, std::string directory, bool inMemory, std::string displayName);
  // Releases whatever this object still holds, then closes the lock file.
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, creating it with a slot per data file of the
  // directory when there is none, and loads the slots. Never raises for a
  // file it cannot use: LockingDisabled is set instead.
  void Open();
  // The slot of a table (compared trimmed, with its case), appended to the
  // file when new; a table this object knows already is answered without
  // the file. 10223/10224 for the lock-file lock, 9480 when all 4096 slots
  // are taken.
  TDataTableLocks* GetTableLocks(const std::string& tableName);

  void ReadLockFile();
  void ReadUnlockFile();
  void WriteLockFile();
  void WriteUnlockFile();
  // The database transaction lock; every slot gets (loses) the transaction
  // flag. 10229 / 10230.
  void TransLockAll();
  void TransUnlockAll();
  // The all-tables write lock of a commit; every slot gets (loses) the write
  // flag. 10229 / 10230.
  void WriteLockAll();
  void WriteUnlockAll();
  // The write locks of several tables at once, for a commit that writes
  // them all: all are taken in one attempt or none is kept, and the
  // attempt is repeated with the table write retries and wait (holding
  // some while waiting for others could meet a reader holding those others
  // while it waits for these). Slots that hold their write lock already
  // are passed over; the ones taken are returned. 10227 on failure.
  std::vector<TDataTableLocks*> WriteLockTables(const std::vector<TDataTableLocks*>& slots);

  // Range primitives; true at once when locking is disabled.
  bool LockRange(std::uint16_t retries, std::uint16_t wait, std::int64_t offset, std::int64_t length);
  bool UnlockRange(std::int64_t offset, std::int64_t length);
  bool ReadLockRange(std::uint16_t retries, std::uint16_t wait, std::int64_t base, std::uint16_t& subSlot);
  bool ReadUnlockRange(std::uint16_t subSlot, std::int64_t base);
  // A slot's ranges: the offset (`offsetOf`, TableTransOffset or
  // TableRegionBase, of the slot's number) is worked out after the check of
  // the lock file, which may renumber the slot.
  bool LockSlotRange(std::uint16_t retries, std::uint16_t wait, const TDataTableLocks& slot,
                     std::int64_t (TDataDirectoryLocks::*offsetOf)(std::int32_t) const, std::int64_t length);
  bool ReadLockSlot(std::uint16_t retries, std::uint16_t wait, const TDataTableLocks& slot, std::uint16_t& subSlot);
  // The byte a read lock of sub-slot `subSlot` takes in the region at `base`.
  static TFileRange ReadLockByte(std::uint16_t subSlot, std::int64_t base) { return {base + subSlot - 1, 1}; }
  // Ranges this object holds, released together; false, releasing none of
  // them, when that cannot be done in one go.
  bool UnlockRangesTogether(std::span<const TFileRange> ranges);

  bool LockingDisabled() const { return lockingDisabled_; }
  // The lock file was found damaged at Open and could not be rebuilt.
  bool LockFileDamaged() const { return lockFileDamaged_; }
  // ... because other sessions or processes had it open: they keep using
  // it, and may be writing their tables this moment.
  bool LockFileDamagedInUse() const { return lockFileDamaged_ && damagedInUse_; }
  // 10231 naming the lock file and the database.
  [[noreturn]] void RaiseLockFileDamaged() const;
  // `code` with the table's and the database's names (10231 instead when
  // FoundDamagedOnDisk).
  [[noreturn]] void RaiseTableError(std::uint16_t code, const std::string& tableName) const;
  // The lock file put in place of the one held, when last looked at, could
  // not be read: a lock not had for that raises 10231 rather than its own
  // code.
  bool FoundDamagedOnDisk() const { return foundDamaged_; }
  const std::string& GetDisplayName() const { return displayName_; }
  const std::string& LockFileName() const { return lockFileName_; }
  TDataEngine& Engine() const { return engine_; }
  const std::vector<std::unique_ptr<TDataTableLocks>>& Slots() const { return slots_; }
  std::int32_t CachedChangeCount() const { return cachedCount_; }
  bool HoldsAnyLock() const { return !heldRanges_.empty(); }
  // Whether this object itself holds exactly that range.
  bool HoldsRange(std::int64_t offset, std::int64_t length) const;
  // Whether this object holds the all-tables write lock of a commit.
  bool HoldsAllTablesWrite() const;
  // The lock file's offsets, from the engine's lock layout.
  std::int64_t LockFileBase() const;
  std::int64_t DatabaseTransBase() const;
  std::int64_t TableTransOffset(std::int32_t slot) const;
  std::int64_t TableRegionBase(std::int32_t slot) const;
  std::int64_t AllTablesWriteBase() const;

  // Fixed tries of the lock-file locks (not the engine settings).
  static constexpr std::uint16_t LockFileRetryCount = 32768;
  static constexpr std::uint16_t LockFileWaitTime = 3;
  // How old the lock file's status-change time must be before an unchanged
  // link state stands for its name: longer than the coarsest time stamps of
  // the file systems a database may live on.
  static constexpr int SettledLinkSeconds = 2;

 private:
  struct THeld {
    std::int64_t Offset;
    std::int64_t Length;
  };

  bool TryLockOnce(std::int64_t offset, std::int64_t length);
  // One attempt at a range, the file checked already.
  bool TakeRange(std::int64_t offset, std::int64_t length);
  bool TakeReadByte(std::int64_t base, std::uint16_t& subSlot);
  // Makes sure the open lock file is the one on disk now (see the contract);
  // false when it could not be had this time.
  bool EnsureCurrentFile();
  bool CreateLockFile();
  // The names a new lock file lists: the directory's data files.
  std::vector<std::string> DataFileNames();
  enum class TRebuild { rbRebuilt, rbInUse, rbImpossible };
  // Closes the lock file and, holding it exclusively, writes a damaged one
  // anew; rbRebuilt also when it was found whole again by then.
  TRebuild RebuildDamagedFile();
  // Whether something other than a file (a folder, a FIFO) has the lock
  // file's name.
  bool OtherThanAFileInPlace() const;
  bool OpenExistingFile();
  void NoteIdentity();
  void NoteLinkState(const TFileLinkState& links);
  void ReadSlots();
  void WriteSlots();
  std::int32_t FindSlot(const std::string& tableName) const;
  TDataTableLocks* AppendSlot(const std::string& tableName);
  void RemapSlots();
  void ReleaseAll();
  [[noreturn]] void RaiseDatabaseError(std::uint16_t code) const;

  TDataEngine& engine_;
  std::string directory_;
  bool inMemory_;
  std::string displayName_;
  std::string lockFileName_;
  std::unique_ptr<TEngineFile> file_;
  std::int32_t cachedCount_ = 0;
  // Draws the read-lock bytes: every read lock draws one, and the engine's
  // generator is shared between threads behind a lock. Seeded from it, so
  // the sessions of a process draw apart.
  std::minstd_rand readDraws_;
  std::uint16_t fileReadSubSlot_ = 0;
  bool fileReadLocked_ = false;
  bool fileWriteLocked_ = false;
  std::vector<std::unique_ptr<TDataTableLocks>> slots_;
  std::vector<THeld> heldRanges_;
  bool lockingDisabled_ = false;
  bool lockFileDamaged_ = false;
  bool damagedInUse_ = false;
  bool identityKnown_ = false;
  TFileIdentity identity_;
  // The open file's link state when its name was last found to lead to it,
  // and whether it is old enough to be relied on (NoteLinkState).
  TFileLinkState linkState_;
  bool linksSettled_ = false;
  // Wall-clock time (since the epoch) from which the state noted could be
  // relied on; until then the handle is not asked.
  std::chrono::nanoseconds settlesAt_{};
  bool stale_ = false;
  bool foundDamaged_ = false;
};

}  // namespace pictova::db
