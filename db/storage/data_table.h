#pragma once
// TDataTable: one physical table of an open database: the data, index and
// BLOB files of one table name in one directory, shared by every cursor of
// the database's session on it. It opens, creates, deletes, renames and
// empties the files, owns the table's slot in the lock file and the
// byte-range locks of its records, detects changes made by other processes
// through the data header's change counter, keeps changes in memory inside
// transactions and writes them at flush and commit.
//
// Ownership: the database (TDataDirectory) creates and frees tables and
// outlives them; the table owns its three files and their buffers. Buffers
// handed out by the Get...Buffer / Get...Page / Get...Block calls are pinned
// until released. Cursors call a table one operation at a time, bracketing
// each with BeginRead/EndRead or BeginWrite/EndWrite. Not thread-safe.
//
// Commits are crash-safe: before a commit changes any byte of the table's
// files, a rollback journal beside them (rollback_journal.h) keeps the old
// bytes and lengths and is made durable; the files are then written (BLOB,
// data, index) and flushed, and wiping the journal's header commits (the
// file stays for the next commit to write over). The first
// change after the journal is a data header with a new change counter, so
// every process that looks at the table next notices, finds the journal if
// the writer died, and rolls it back under the table's write lock before
// it reads. A commit that fails puts the files back the same way and drops
// the table's changes before the error passes on: nothing half-written stays
// looking committed. A change begun outside a transaction (a cut, or blocks
// written to make room) is committed by the next flush; the end of the
// write lock undoes it when no flush came.
//
// Failures raise EVellumEngineError through TDataEngine::RaiseError: 10241,
// 10242, 10258 (record and table locks), 10225 to 10230 (lock-file locks),
// 10498 (password), 11010 / 11013 (files), and the file errors of the data,
// index and BLOB files.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "db/core/os_system.h"
#include "db/core/records_bitmap.h"
#include "db/storage/blob_file.h"
#include "db/storage/buffered_file_owner.h"
#include "db/storage/data_file.h"
#include "db/storage/data_password.h"
#include "db/storage/index_file.h"
#include "db/storage/rollback_journal.h"
#include "db/storage/table_contents.h"
#include "db/storage/table_definition.h"

namespace pictova::db {

class TDataDirectory;
class TDataTableLocks;

// The header settings of a new table are the definition's table options.
using TTableInfo = TTableOptions;

inline constexpr int MaxSemaphore = 1024;

// A buffer pinned through a table (a record slot, an index page or a BLOB
// block), given back when the pin is released or goes out of scope. When
// the file dropped its buffers after the pin was taken (a change by another
// session, a rollback, a failed commit), the buffer no longer exists and
// is left alone, so a holder never needs to know what happened meanwhile.
template <class TBufferType>
class TTablePin {
 public:
  TTablePin() = default;
  ~TTablePin() { Release(); }
  TTablePin(const TTablePin&) = delete;
  TTablePin& operator=(const TTablePin&) = delete;

  // Takes over a buffer pinned by the caller (null: nothing).
  void Adopt(TBufferType* buffer) {
    Release();
    buffer_ = buffer;
    if (buffer_ != nullptr) generation_ = buffer_->Owner().BufferGeneration();
  }
  void Release() {
    if (buffer_ != nullptr && buffer_->Owner().BufferGeneration() == generation_) buffer_->Unpin();
    buffer_ = nullptr;
  }
  // Hands the pin to the caller.
  TBufferType* Detach() {
    TBufferType* buffer = buffer_;
    buffer_ = nullptr;
    return buffer;
  }
  TBufferType* get() const { return buffer_; }
  TBufferType* operator->() const { return buffer_; }
  TBufferType& operator*() const { return *buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  TBufferType* buffer_ = nullptr;
  std::uint64_t generation_ = 0;
};

using TRecordPin = TTablePin<TRecord>;
using TPagePin = TTablePin<TPage>;
using TBlockPin = TTablePin<TBlock>;

class TDataTable : public TBufferedFileOwner {
 public:
  TDataTable(TDataDirectory& database, std::string tableName);
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // Lifecycle.
  // Opens the files (unless open), counting a user unless `keepCount`;
  // `verify` checks the headers. An index file that is missing is made
  // anew, empty. A failed open closes the table before the error passes on.
  void Open(bool keepCount, bool verify);
  // Leaves the table open while it takes part in a transaction (of its own
  // or, unless forced or exclusive, of the database) or cursors still use it.
  void Close(bool force, bool keepCount);
  // Makes the three files; a failure deletes what was made. `indexes` holds
  // the primary descriptor and then `secondaryCount` secondary ones;
  // `textIndex` may be null.
  void CreateFiles(const TTableInfo& info, int fieldCount, const TFieldDescriptor* fields, int secondaryCount,
                   const TIndexDescriptor* indexes, const TIndexDescriptor* textIndex);
  void DeleteFiles();
  // Gives the files the new name in `target`'s folder, or the backup
  // extensions with `toBackup` (replacing older backups).
  void RenameFiles(TDataDirectory& target, const std::string& newName, bool toBackup);
  // Drops every record, page and block (change counters keep rising).
  void Empty();
  // Bytes of memory the table's files hold (in the in-memory database), and
  // giving back what they hold past their ends.
  std::int64_t HeldFileMemory() const;
  void ReleaseSpareFileMemory();
  void EmptyIndexFile();
  void BackupIndexFile(TDataDirectory& target);
  void RestoreIndexFile(TDataDirectory& source, bool keepCurrent, bool deleteBackup);

  // State.
  TDataDirectory& Database() const { return database_; }
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name) { tableName_ = name; }
  void SetMessageName(const std::string& name) { messageName_ = name; }
  bool IsOpen() const { return open_; }
  bool Exclusive = false;
  bool Temporary = false;
  // The record-lock bitmaps (TDataDirectory::KeepLockBitmaps).
  static constexpr std::size_t LockBitmapCount = 3;
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool IsNoLocking() const { return noLocking_; }
  bool IndexRecreated() const { return indexRecreated_; }
  bool IsInTransaction() const { return inTransaction_; }
  // Whether a commit may leave the table's changes in its buffers: only
  // this table object ever reads its files.
  bool BuffersServeCommits() const;
  std::uint16_t UseCount() const { return useCount_; }
  std::uint16_t OpenCount() const { return holdCount_; }
  void IncOpenCount() { ++holdCount_; }
  void DecOpenCount() {
    if (holdCount_ > 0) --holdCount_;
  }
  TDataTableLocks* LockEntry() const { return lockEntry_; }
  TDataFile& DataFile() { return dataFile_; }
  TIndexFile& IndexFile() { return indexFile_; }
  TBlobFile& BlobFile() { return blobFile_; }
  std::string DataFileName() const;
  std::string IndexFileName() const;
  std::string BlobFileName() const;

  // TBufferedFileOwner.
  std::string GetMessageName() const override { return messageName_.empty() ? tableName_ : messageName_; }
  bool IsExclusive() const override { return Exclusive; }
  bool InTransaction() const override { return inTransaction_; }
  bool HasWritten() const override { return written_; }
  void SetWritten() override { written_ = true; }
  TDataSession* GetSession() const override;
  bool IsEncrypted() const final { return dataFile_.IsTableEncrypted(); }
  void EncryptBuffer(void* buffer, std::uint32_t length) override;
  void DecryptBuffer(void* buffer, std::uint32_t length) override;
  void BeforeFileChange(TBufferedFile& file, std::int64_t offset, std::int64_t count) override;
  std::string GetPasswordText() const;
  // Finds the session password of an encrypted table, asking the session's
  // handler while none matches (10498 when it declines).
  void FindTablePassword(const std::uint8_t* encryptedDigest);

  // Data header.
  std::int32_t GetRecordCount() const { return dataFile_.GetInt32Item(datahdr::RecordCount); }
  void SetRecordCount(std::int32_t count);
  void IncRecordCount(std::int32_t most = std::numeric_limits<std::int32_t>::max());
  void DecRecordCount();
  std::int32_t GetFreeRecord() const;
  void SetFreeRecord(std::int32_t record);
  std::int32_t GetNextRecordID() const;
  void SetNextRecordID(std::int32_t id);
  std::int32_t TakeNextRecordID();
  std::int32_t GetLastAutoIncValue() const;
  void SetLastAutoIncValue(std::int32_t value);
  std::int32_t TakeNextBlobID();
  // Whether the last record ID or last auto-increment value may lie below
  // a value a live record holds: not yet compared with the records since
  // the open, or fallen below what the last comparison left (a header read
  // back, or set anew). An append compares them before it hands one out.
  bool CountersNeedCheck() const {
    const std::int32_t lastID = dataFile_.GetInt32Item(datahdr::LastRecordID);
    return !countersChecked_ || lastID < checkedLastID_ || lastID == 0x7FFFFFFF ||
           dataFile_.GetInt32Item(datahdr::LastAutoIncValue) < checkedLastAutoInc_;
  }
  // The counters as they stand are at or above every live value.
  void NoteCountersChecked() {
    countersChecked_ = true;
    checkedLastID_ = GetNextRecordID();
    checkedLastAutoInc_ = GetLastAutoIncValue();
  }
  // The same counter under the name the cursor layer uses for BLOB owner
  // stamps.
  std::int32_t TakeNextAutoIncValue() { return TakeNextBlobID(); }
  int GetFieldCount() const;
  int GetBlobFieldCount() const;
  std::int32_t GetPhysicalRecordSize() const;
  std::uint32_t GetBlobBlockSize() const;
  std::uint32_t GetIndexPageSize() const {
    return static_cast<std::uint32_t>(dataFile_.GetInt32Item(datahdr::IndexPageSize));
  }
  TLocaleID GetLocaleID() const;
  std::uint16_t GetUserMajorVersion() const;
  std::uint16_t GetUserMinorVersion() const;
  std::string GetDescription() const;
  double GetLastUpdated() const;
  // The header's table options. `encryptedDigest` (16 bytes) goes with the
  // encryption flag of a table being made; null keeps both as they are:
  // the table's data is encrypted, or not, under its password already.
  void SetTableInfo(const TTableInfo& info, const std::uint8_t* encryptedDigest);
  // Asked around every operation of every cursor: kept inline.
  std::int32_t GetDataChangeCount() { return dataFile_.GetChangeCount(); }
  std::int32_t GetIndexChangeCount() { return indexFile_.GetChangeCount(); }
  std::int32_t GetBlobChangeCount() { return HasBlobFile() ? blobFile_.GetChangeCount() : 0; }
  // Rises whenever changes held in memory are thrown away (a rollback, a
  // failed write's undo). A cursor that has the table to itself never
  // looks at the change counters; this tells it that its position may
  // name a record that is gone.
  std::uint32_t GetUndoCount() const { return undoCount_; }
  std::int32_t GetRecordSlotCount() { return dataFile_.GetBlockCount(); }
  TTableContents Contents();
  std::int32_t GetIndexPageCount() { return indexFile_.GetBlockCount(); }
  std::int32_t GetBlobBlockCount();
  std::int64_t GetDataFileSize();
  std::int64_t GetIndexFileSize();
  std::int64_t GetBlobFileSize();
  void GetDataHeader(std::uint8_t* header) const;
  void GetIndexHeader(std::uint8_t* header) const;
  void GetBlobHeader(std::uint8_t* header) const;

  // Field descriptors.
  const TFieldDescriptor* GetFieldDef(int position) const { return dataFile_.FieldDef(position); }
  const TFieldDescriptor* FindFieldDefByNumber(int number);
  const TFieldDescriptor* FindFieldDefByName(const std::string& name);
  int GetFieldNumber(const std::string& name);
  // Copies number, name, subtype, description, required flag and the three
  // value texts into the descriptor at `position`.
  void SetFieldDef(int position, const TFieldDescriptor& source);

  // Index header and descriptors.
  std::int32_t GetFreeIndexPage() const;
  void SetFreeIndexPage(std::int32_t page);
  std::int32_t GetIndexRootPage(int slot) const;
  void SetIndexRootPage(int slot, std::int32_t page);
  std::int32_t GetIndexDataRootPage(int slot) const;
  void SetIndexDataRootPage(int slot, std::int32_t page);
  int GetIndexCount() const;
  void SetIndexCount(int count);
  const TIndexDescriptor& GetIndexDef(int slot) const;
  bool HasNoPrimaryIndex() const;
  bool IndexNameExists(const std::string& name) const;
  // 9993, 9487, 12292.
  void AddPrimaryIndexDef(const TIndexDescriptor& definition);
  // 9487, 10010, 10022, 10027, 12292.
  void AddSecondaryIndexDef(const TIndexDescriptor& definition);
  void SetIndexDef(int slot, const TIndexDescriptor& definition);
  void UpdateIndexDefText(int slot, const TIndexDescriptor& definition);
  void DeleteIndexDef(int slot, bool remove);

  // BLOB header.
  std::int32_t GetFreeBlobBlock() const;
  void SetFreeBlobBlock(std::int32_t block);

  // Buffers: true with a pinned buffer, or false with none when the table
  // had changed (the caller starts its operation again).
  // Inline, as PinRecord: a scan asks for every record it reads.
  bool GetRecordBuffer(TCursorServices* cursor, std::int32_t record, int direction, bool readAheadAllowed,
                       TRecord*& buffer) {
    // A pooled record is GetBuffer's hit, taken here without its call.
    TBuffer* found = dataFile_.PinPooled(record, dataFile_.GetBlockCount());
    if (found != nullptr) {
      buffer = static_cast<TRecord*>(found);
      return true;
    }
    const bool ok = dataFile_.GetBuffer(cursor, 0, found, direction, readAheadAllowed, record);
    buffer = static_cast<TRecord*>(found);
    return ok;
  }
  // A pooled record's buffer for a copy taken at once (TouchPooled), or
  // null when the pool does not hold it.
  const TRecord* TouchPooledRecord(std::int32_t record) {
    return static_cast<const TRecord*>(dataFile_.TouchPooled(record, dataFile_.GetBlockCount()));
  }
  void ReleaseRecordBuffer(TRecord* buffer);
  std::unique_ptr<TRecord> NewRecordBuffer();
  void FreeRecordBuffer(std::unique_ptr<TRecord>& buffer) { buffer.reset(); }
  bool GetIndexPage(TCursorServices* cursor, std::uint8_t indexNumber, std::int32_t page, TPage*& buffer);
  void ReleaseIndexPage(TPage* page);
  std::unique_ptr<TPage> NewPage(std::uint8_t indexNumber);
  // A cursor's copy of the pages it stands on, read only within the
  // entries copied into it: its area is not zeroed (TPage's TUnzeroedArea).
  std::unique_ptr<TPage> NewCursorPage(std::uint8_t indexNumber);
  void FreePage(std::unique_ptr<TPage>& page) { page.reset(); }
  bool GetBlobBlock(TCursorServices* cursor, std::int32_t block, bool readAheadAllowed, TBlock*& buffer);
  void ReleaseBlobBlock(TBlock* block);
  // The same into a pin that gives the buffer back on its own.
  bool PinRecord(TCursorServices* cursor, std::int32_t record, int direction, bool readAheadAllowed, TRecordPin& pin) {
    pin.Release();
    TRecord* buffer = nullptr;
    if (!GetRecordBuffer(cursor, record, direction, readAheadAllowed, buffer)) return false;
    pin.Adopt(buffer);
    return true;
  }
  bool PinIndexPage(TCursorServices* cursor, std::uint8_t indexNumber, std::int32_t page, TPagePin& pin);
  bool PinBlobBlock(TCursorServices* cursor, std::int32_t block, bool readAheadAllowed, TBlockPin& pin);

  // Locks. Each returns true when the headers had changed and were re-read.
  bool LockRecord(std::int32_t record);
  // The lock of a slot an append is about to fill. Inside a transaction the
  // slots it made are seen by nobody else before the commit, so after the
  // first (a real lock, which keeps a table lock out) their locks are only
  // noted, and made real when one outlives the transaction.
  bool LockNewRecord(std::int32_t record);
  // Unlocks never re-read the headers: they answer false.
  bool UnlockRecord(std::int32_t record);
  bool IsRecordLocked(std::int32_t record) const;
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int number);
  bool UnlockSemaphore(int number);
  bool IsTableLocked() const { return tableLocked_; }
  bool BeginRead();
  // Ends every cursor operation: inline up to the read hold's tick check,
  // which most ends stop at.
  void EndRead() {
    if (lockEntry_ == nullptr || tableLocked_) return;
    if (readHolds_ > 0 && !readHoldExpired_) {
      // The wrap-safe difference, without a call for it.
      if (OSGetTickCount() - readHoldStart_ < kReadHoldMilliseconds) return;
      readHoldExpired_ = true;
    }
    ReadUnlockEntry();
  }
  // A statement run keeps the read lock its first read takes up to its end
  // (HoldReads .. ReleaseReadHold, nested by count): its look-ups then lock
  // and check the headers once, not at every block missed. A hold longer
  // than a short while lets the lock go again at the next EndRead, so a
  // writer never waits for a long run. Answers false (and holds nothing)
  // when the lock is already held by a read bracket outside the run.
  bool HoldReads();
  void ReleaseReadHold();
  // ReleaseReadHold for each table, last first; the read locks that end
  // go back together (TDataTableLocks::ReadUnlockAll).
  static void ReleaseReadHolds(std::span<TDataTable* const> tables);
  bool BeginWrite();
  void EndWrite();
  // Re-reads the data header; when its counter moved, drops every buffer of
  // the three files, re-reads the other headers and answers true.
  bool CheckForChanges();
  // Whether a table of another session in this process wrote one of the
  // files since this table last wrote or ran CheckForChanges: its headers
  // and buffers may then be stale although no block read missed.
  bool WrittenByAnotherSession() const {
    return dataFile_.ChangedElsewhere() || indexFile_.ChangedElsewhere() || blobFile_.ChangedElsewhere();
  }

  // Buffers and transactions.
  void FlushBuffers(bool trim, bool forceDataHeader, bool flushToDisk, bool forceBlobHeader, bool forceIndexHeader);
  void MarkHeadersChanged(bool data, bool index, bool blob);
  // keepSpares: a few buffers stay aside for the blocks appended next.
  void DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDefs, bool keepSpares = false);
  void FlushOSBuffers();
  void StartTransaction();
  void Commit(bool flushToDisk, bool end);
  // Commit in two steps, for a commit over several tables: the files are
  // written and flushed (the journal stays when the table joined a commit
  // list), then the transaction's locks are given up. A failed first step
  // has dropped the table's changes and ended its transaction.
  void WriteCommit(bool flushToDisk, bool end);
  void FinishCommit(bool end);
  void Rollback();

  // The savepoint of one record write that runs inside a transaction (or
  // in a work table, outside one): RollbackToSavepoint puts the buffers and
  // headers of the three files back as BeginSavepoint found them, so that a
  // write failing part way (a hook, a full table, a damaged page, a failed
  // read) leaves nothing of itself and the transaction goes on as before
  // it. What a flush writes, and a rollback or dropped change, ends the
  // savepoint. A savepoint begun inside another is the outer one's.
  void BeginSavepoint();
  void EndSavepoint();
  // True when it put the table back; never raises.
  bool RollbackToSavepoint();
  bool InSavepoint() const { return savepointOpen_; }

  // Rollback journal.
  std::string JournalFileName() const;
  // Whether changes of the table are journaled: a writable table on disk
  // that is not temporary.
  bool KeepsJournal() const;
  bool HasActiveJournal() const { return journal_ != nullptr; }
  // Whether a flush would write anything now.
  bool HasPendingWrites();
  // A commit over several tables: the table's journal names the list, and
  // the database ends it: EndListedCommit once the list is removed (the
  // commit point), or AbandonListedCommit when the commit failed, which
  // puts the files back, drops the changes and ends the transaction.
  void JoinCommitList(const std::string& listName);
  void EndListedCommit();
  void AbandonListedCommit();
  // Whether a journal this table could not roll back after a failed commit
  // waits on disk: RecoverPending (which raises when it still cannot) must
  // run before anything of the table is read.
  bool HasPendingRecovery() const { return journalCheckPending_ && !journal_; }
  // Rolls back such a journal, then (outside a transaction) drops every
  // buffer and reads the headers again.
  void RecoverPending();
  // A journal beside a table about to be deleted, renamed or replaced is
  // dealt with first, under the table's write lock (the table is closed).
  void RecoverJournalOfClosedTable();
  // Data, index and BLOB header checks (true for sound headers; BLOB true
  // without a BLOB file).
  void CheckFileHeaders(TCursorServices* cursor, bool verifyOnly, bool& blobResult, bool& indexResult,
                        bool& dataResult);

  std::int64_t RecordLockOffset(std::int32_t record) const;
  std::int64_t TableLockOffset() const;
  std::int64_t SemaphoreOffset(int number) const;

 private:
  void SetFileNames(bool forCreate);
  void OpenFiles(bool verify);
  // For an open that checks nothing (a verification, repair or upgrade):
  // the index page size and BLOB block size the index and BLOB files bear
  // out replace, in memory, data header sizes they contradict, so that no
  // page or block is read by a wrong size; the check of the headers then
  // reports them, and a repair writes them.
  void TakeBorneOutSizes();
  struct TTakenSize;
  // Takes `borneOut` for the data header's size `item` when it differs from
  // the stored one, noting that in `taken`.
  void TakeBorneOutSize(TTakenSize& taken, std::size_t item, std::uint32_t borneOut);
  void TakeBorneOutBlobBlockSize();
  // The finding for a size so taken: logged, and in a repair kept; a BLOB
  // block size nothing bears out cannot be fixed. True when sound.
  bool CheckTakenSizes(TCursorServices* cursor, bool verifyOnly);
  // For a repair of a table whose BLOB file is missing: an empty one, open.
  void CreateEmptyBlobFile();
  void CloseFiles();
  void CloseAndDeleteCreated();
  void DeleteStaleJournal();
  // Journaling (data_table_journal.cpp).
  struct TWriteProtection {
    bool TookWrite = false;
    bool GaveUpRead = false;
  };
  TWriteProtection TakeWriteProtection();
  void GiveBackWriteProtection(TWriteProtection& taken);
  TJournalFiles JournalFiles(bool forRecovery);
  int JournalRole(const TBufferedFile& file) const;
  void BeginJournal();
  void SyncJournal();
  // Keeps every region the coming flush writes, in one flushed batch.
  void PrepareJournal(bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader);
  // Flushes the changed files, then retires the journal (unless a commit
  // list holds it).
  void CompleteJournal();
  void EndJournal();
  // Puts the files back; a journal that cannot be rolled back now stays
  // on disk for the next lock of the table. Never raises.
  void RollBackJournal();
  // RollBackJournal, then the changes in memory go (headers read again).
  // Never raises.
  void DropChanges();
  // A journal a dead writer left: rolled back (or removed) under the
  // table's write lock; true when one was found.
  bool RecoverLeftJournal();
  // The same before the files are opened (their headers may be what the
  // journal mends): the files are opened and closed around it. With
  // `keepRetired` an earlier commit's wiped journal stays (and no lock is
  // taken for it).
  void RecoverJournalOnDisk(bool keepRetired);
  // The table's write lock for work on its files before they are open:
  // the slot locked, or null when none was needed (an exclusive table, no
  // locking, or the lock held already) or, unless `wait`, when another holds
  // it (`refused`).
  TDataTableLocks* WriteLockClosedTable(bool wait, bool& refused);
  // At the close: deletes the journal the table's commits kept, unless
  // another session may be about to write over it. Never raises.
  void RemoveRetiredJournal();
  void ReleaseAllLocks(bool includingSemaphores);
  void CarryOutDeferredUnlocks();
  void SettleNotedLocks();
  bool LockRecordSlot(std::int32_t record, bool appended);
  // A record's own range locked inside the transaction: counts the runs and
  // widens them into one lock when they become too many.
  void NoteTransactionRecordLock(std::int32_t record);
  bool HoldsRecordRange(std::int32_t record) const;
  // One lock over the whole record range in place of the record ranges held;
  // nothing changes when another session or process holds any record.
  void WidenRecordLocks();
  // Back to the records' own ranges: those still locked keep theirs (when
  // `keepLocked`), every other record is let go.
  void NarrowRecordLocks(bool keepLocked);
  bool TakeRange(std::int64_t offset, std::int64_t length);
  void FlushFiles(bool trim, bool forceDataHeader, bool flushToDisk, bool forceBlobHeader, bool forceIndexHeader);
  void FlushOne(TBufferedFile& file, bool forceHeader, bool flushToDisk, bool trim, bool& headerWritten);
  // A transaction's start for a table whose commits stay in its buffers:
  // false when it has more than headers to flush.
  bool HoldStartingHeaders();
  void WriteHeldHeaders();
  bool HasBlobFile() const { return dataFile_.GetUInt16Item(datahdr::BlobFieldCount) > 0; }
  [[noreturn]] void RaiseTableError(std::uint16_t code) const;
  [[noreturn]] void RaiseIndexDefError(std::uint16_t code, const std::string& field, const std::string& index) const;
  TDataSession& Session() const;
  TDataEngine& Engine() const;
  std::string FolderOf(const TDataDirectory& database) const;
  bool RestrictedTransaction() const;

  TDataDirectory& database_;
  std::uint16_t useCount_ = 0;
  std::uint16_t holdCount_ = 0;
  std::string tableName_;
  std::string messageName_;
  bool open_ = false;
  bool readOnly_ = false;
  bool noLocking_ = false;
  TDataTableLocks* lockEntry_ = nullptr;
  TRecordsBitmap lockedRecords_;
  TRecordsBitmap deferredUnlocks_;
  // Locks of slots made in the current transaction that are noted here
  // only: nobody else sees such a slot before the commit, and the real lock
  // on the first of them (firstNewSlotLock_) keeps a table lock out. They
  // become real or go at the commit or rollback (SettleNotedLocks).
  TRecordsBitmap notedLocks_;
  // The three lock bitmaps above, sized as a new object's: the set a table
  // object takes from its database and gives back (KeepLockBitmaps).
  std::array<TRecordsBitmap*, LockBitmapCount> FreshLockBitmaps();
  // Cleared only when the bitmap above them is known empty: a commit of a
  // table nobody locked records in skips the walks over both.
  bool deferredUnlocksMaybe_ = false;
  bool notedLocksMaybe_ = false;
  std::int32_t firstNewSlot_ = 0;
  std::int32_t firstNewSlotLock_ = 0;
  // The kernel keeps each run of adjacent locked bytes as one lock and walks
  // a file's locks at every request, so a transaction locking scattered
  // records one by one would cost the square of their number. Past a number
  // of runs the transaction holds the whole record range instead (other
  // processes and sessions then cannot lock any record of the table until
  // it ends; they could not write it meanwhile anyway). Kept low: at 512
  // runs the walks alone took longer than committing a few thousand edits.
  static constexpr std::int32_t kWidenRecordRuns = 64;
  bool recordLocksWidened_ = false;
  std::int32_t transactionRecordRuns_ = 0;
  std::int32_t widenAtRecordRuns_ = kWidenRecordRuns;
  bool tableLocked_ = false;
  bool tableUnlockDeferred_ = false;
  int readHolds_ = 0;
  bool readHoldExpired_ = false;
  void ReadUnlockEntry();
  // Ends one level of read hold; the lock entry to read-unlock when that
  // was the last, else null.
  TDataTableLocks* EndReadHold();
  // How long a statement run may keep the read lock between its reads, on
  // the coarse tick: every end of a read asks it, and the precise clock
  // costs many times more to read than this bound needs.
  static constexpr std::uint32_t kReadHoldMilliseconds = 20;
  std::uint32_t readHoldStart_ = 0;
  TRecordsBitmap semaphores_;
  TDataFile dataFile_;
  TIndexFile indexFile_;
  TBlobFile blobFile_;
  bool indexRecreated_ = false;
  // A data header size TakeBorneOutSizes replaced: the value stored.
  struct TTakenSize {
    bool Taken = false;
    // No size is borne out: the stored one stays, unusable.
    bool Unfit = false;
    std::uint32_t Stored = 0;
  };
  TTakenSize indexPageSize_;
  TTakenSize blobBlockSize_;
  bool inTransaction_ = false;
  bool written_ = false;
  bool countersChecked_ = false;
  std::int32_t checkedLastID_ = 0;
  std::int32_t checkedLastAutoInc_ = 0;
  // Set once a header of the table was kept back from its file.
  bool headersHeld_ = false;
  TDataPassword password_;
  bool hasPassword_ = false;
  // The journal of the change under way, and the write lock it took.
  std::unique_ptr<TRollbackJournal> journal_;
  TWriteProtection journalProtection_;
  // The operation's write lock is given up when the journal ends.
  bool writeUnlockDeferred_ = false;
  std::string commitList_;
  bool headerFirstPending_ = false;
  // A journal may wait on disk: looked for at the next change check.
  bool journalCheckPending_ = false;
  // A commit of this open retired its journal: the file goes at the close.
  bool journalRetired_ = false;
  std::uint32_t undoCount_ = 0;
  int savepointDepth_ = 0;
  bool savepointOpen_ = false;
  // The files' savepoints end: what they kept is no longer needed.
  void ForgetSavepoint();
  // Files being made: nothing of them needs keeping.
  bool creatingFiles_ = false;
};

}  // namespace pictova::db
