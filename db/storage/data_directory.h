#pragma once
// TDataDirectory: one session's open database: a folder on disk (or the
// in-memory database "Memory"), the tables open in it (one shared TDataTable
// per table), the cursors and statements registered on it, its lock file
// with the table slots, and the state of its transaction. It creates, opens,
// closes, renames and deletes tables, runs transactions over all tables or
// over listed tables, and writes and reads backup files of sets of tables.
//
// Ownership: a session makes one per folder it opens and frees it at the
// last close; the database owns its open tables and its lock scheme, and at
// destruction frees the statements and cursors still registered (through
// their virtual destructors; each may unregister itself). Not thread-safe:
// it belongs to one session.
//
// Transactions serialise between sessions and processes through the lock
// file: a transaction over all tables holds the database transaction lock
// from start to end, a restricted one the transaction byte of each listed
// table, and a commit over all tables the all-tables write lock while the
// tables write. A commit that writes several tables commits them all or
// none (a commit list, commit_list.h): a restricted one takes their write
// locks all at once and keeps them to its commit point. A failed start or
// commit leaves no transaction and no transaction locks behind, and no
// table changed.
//
// Failures raise EVellumEngineError: 11013 (read-only database, table in use
// or held exclusively), 10231 (a damaged lock file made it read-only, or
// keeps its tables shut), 11010 (closing a table that is not open), 10229 /
// 10230 (transaction locks) and the table and file errors. Backup and
// restore never raise: they report through the log handler and answer
// false.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/core/safe_object.h"
#include "db/storage/data_table.h"
#include "db/storage/lock_scheme.h"
#include "db/storage/statement_services.h"

namespace pictova::db {

class TCursorServices;
class TDataSession;
struct TRestoredTable;

// Progress of a backup or restore: the table and file part (" (data)",
// " (indexes)", " (BLOBs)") and the percentage.
using TDirectoryProgressEvent = void (*)(void* owner, const std::string& text, int percent);
using TDirectoryLogEvent = void (*)(void* owner, const std::string& text);

class TDataDirectory : public TSafeObject {
 public:
  // `directory` is the folder path; a trailing "/" is added. The name is
  // kept to its first 60 characters. Opens the lock file (a database whose
  // lock file cannot be written is read-only).
  TDataDirectory(TDataSession& session, const std::string& directory, const std::string& databaseName);
  // Rolls back an open transaction, frees statements, cursors and tables.
  ~TDataDirectory() override;

  TDataSession& Session() const { return session_; }
  TDataEngine& Engine() const;
  const std::string& DatabaseName() const { return databaseName_; }
  // Ends in "/" (empty for the in-memory database opened without a path).
  const std::string& Directory() const { return directory_; }
  bool ReadOnly = false;
  bool KeepTablesOpen = false;
  // Passed on to the session for databases a statement opens.
  std::uint8_t OpenFlags = 0;
  // The database component wrapping this database, kept for the layers
  // above.
  void* ComponentRef = nullptr;
  TDataDirectoryLocks* Locks() const { return locks_.get(); }

  void AddCursor(TCursorServices* cursor);
  void RemoveCursor(TCursorServices* cursor);
  void AddStatement(TStatementServices* statement);
  void RemoveStatement(TStatementServices* statement);
  // The registered statement that keeps cursors open between statements
  // (null: none). The database has it close them before a commit or
  // rollback and before a table of theirs is opened, created, renamed,
  // deleted or released here, so that no one meets a table held open that
  // a statement of its own would have closed.
  void SetIdleCursorHolder(TStatementServices* holder) { idleCursors_ = holder; }
  TStatementServices* IdleCursorHolder() const { return idleCursors_; }
  std::size_t CursorCount() const { return cursors_.size(); }
  void IncUse() { ++useCount_; }
  void DecUse() {
    if (useCount_ > 0) --useCount_;
  }
  std::int32_t UseCount() const { return useCount_; }

  // The folder without its trailing "/": the database's name in every
  // error text of the storage layer.
  std::string GetDisplayName() const;
  bool IsMemoryDatabase() const { return memory_; }
  // Names (without extension) of the data files of the folder.
  void GetTableNames(std::vector<std::string>& names) const;
  bool TableExists(const std::string& name, bool openOnly, bool temporary) const;
  std::string MakeTempTableName() const;
  // 11013 with the table's name when the database is read-only; 10231
  // naming the lock file when a damaged lock file made it so.
  void CheckWritable(const std::string& tableName) const;
  // 10231 when the lock file was found damaged and could not be rebuilt.
  void RaiseIfLockFileDamaged() const;

  // Tables.
  TDataTable* CreateTable(const std::string& name, const std::string& messageName, bool temporary,
                          const TTableInfo& info, int fieldCount, const TFieldDescriptor* fields, int secondaryCount,
                          const TIndexDescriptor* indexes, const TIndexDescriptor* textIndex);
  // `verifyHeaders` checks the headers on the first open; `internal` opens
  // without counting a cursor user; the two cursor flags (engine cursor,
  // result table) decide whether the database's hold count rises. A table
  // newly opened during a transaction over all tables joins it, unless it
  // is temporary or opened for a result table. 10231 while the lock file
  // was found damaged and in use elsewhere (LockFileDamagedInUse).
  TDataTable* OpenTable(const std::string& name, const std::string& messageName, bool verifyHeaders, bool internal,
                        bool engineCursor, bool resultTable, bool temporary, bool exclusive);
  void CloseTable(TDataTable* table, bool discard, bool force, bool engineCursor, bool resultTable);
  // Both raise 11013 while a cursor or a transaction holds the table: closing
  // it would leave a transaction's changes in the files and out of its
  // rollback.
  void RenameTable(const std::string& name, TDataDirectory& target, bool toBackup, const std::string& newName);
  void DeleteTable(const std::string& name);
  // Closes and forgets the table object of a table no cursor uses, with its
  // journal put back, so its files may be replaced whole; 11013 when a
  // cursor or a transaction still uses it.
  void ReleaseTable(const std::string& name);
  TDataTable* FindOpenTable(const std::string& name) const;
  const std::vector<std::unique_ptr<TDataTable>>& OpenTables() const { return tables_; }

  // Transactions: `tables` null or empty for all tables.
  void StartTransaction(const std::vector<std::string>* tables = nullptr);
  void StartTransaction(const std::vector<std::string>& tables) { StartTransaction(&tables); }
  // A transaction of one open table of this database, as StartTransaction
  // with its name would start, without looking the name up.
  void StartTableTransaction(TDataTable& table);
  void Commit(bool forceFlush, bool end);
  void Rollback();
  // The forms the layers above call, with the flag a remote session's
  // forwarded call would carry (no session here is remote: it is ignored).
  void StartTransaction(bool /*forwarded*/, const std::vector<std::string>* tables) { StartTransaction(tables); }
  void Commit(bool forceFlush, bool end, bool /*forwarded*/) { Commit(forceFlush, end); }
  void Rollback(bool /*forwarded*/) { Rollback(); }
  void CommitPending();
  void CloseUnusedTables();
  // A table closing with its journal wiped (its last commit went through)
  // leaves the journal on disk while the database stays open: the table's
  // next commit writes over it instead of making and flushing a new file
  // and folder entry, and deleting it again. Such journals go when the
  // database closes.
  void KeepRetiredJournal(const std::string& tableName);
  // The record-lock bitmaps of a table object that goes, cleared, kept for
  // the next one made (the larger set stays). A transaction's locks size
  // them to the records it locked, which for appends lie at the table's
  // end: made and freed with the object at every transaction, their memory
  // was faulted in and given back to the system each time. Take swaps a
  // kept set in; false when none is kept.
  void KeepLockBitmaps(std::span<TRecordsBitmap* const> bitmaps);
  bool TakeLockBitmaps(std::span<TRecordsBitmap* const> bitmaps);
  bool Closing() const { return closing_; }
  bool InTransaction() const { return inTransaction_; }
  bool RestrictedTransaction() const { return restricted_; }
  const std::vector<TDataTable*>& TransactionTables() const { return transactionTables_; }

  // Backup and restore.
  bool Backup(const std::string& fileName, const std::string& description, int compressionLevel,
              const std::vector<std::string>& tables);
  bool GetBackupInfo(const std::string& fileName, std::string& description, double& backupTime,
                     std::vector<std::string>& tables);
  bool Restore(const std::string& fileName, const std::vector<std::string>& tables);
  void SetProgressHandler(void* owner, TDirectoryProgressEvent routine);
  void SetLogHandler(void* owner, TDirectoryLogEvent routine);
  int GetProgressPercentStep() const;

  // Called back by the file copies of backup and restore.
  void ReportCopyProgress(const std::string& fileName, int percent);

 private:
  // Raises `code` with the table's name and this database's display name.
  [[noreturn]] void RaiseTableError(std::uint16_t code, const std::string& tableName) const;
  // Table names become file names in the folder: 11013 for a name that
  // would reach outside it.
  void CheckTableName(const std::string& name) const;
  void InsertTable(std::unique_ptr<TDataTable> table);
  std::unique_ptr<TDataTable> TakeTable(TDataTable* table);
  bool IsTableUsed(const TDataTable& table) const;
  void ReleaseIdleCursors(const std::string* tableName) const {
    if (idleCursors_ != nullptr) idleCursors_->ReleaseIdleCursors(tableName);
  }
  bool JoinsTransactionOnOpen(const TDataTable& table, bool resultTable) const;
  // Commit's whole course for an ending transaction of one table.
  void CommitSingleTable(bool forceFlush);
  // Ends the transaction after a failed commit and rethrows `failure`.
  [[noreturn]] void EndFailedCommit(const std::exception_ptr& failure);
  // Rolls back each table, last first, keeping the first error.
  void RollbackTables(const std::vector<TDataTable*>& tables, std::exception_ptr& failure);
  std::vector<TDataTable*> OpenTablePointers() const;
  // Deletes the kept wiped journals whose table's write lock can be had.
  void RemoveRetiredJournals();
  void Log(const std::string& text) const;
  std::string NowText() const;
  // Puts the restored tables' files in place (directory_restore.cpp).
  void PlaceRestored(const std::vector<TRestoredTable>& restored, bool noted);
  std::string ShortTableName(const std::string& name) const;
  std::string DataFileOf(const std::string& name, bool temporary) const;

  TDataSession& session_;
  std::string databaseName_;
  std::string directory_;
  // Asked on every commit of a result: the name is fixed for life.
  bool memory_ = false;
  std::unique_ptr<TDataDirectoryLocks> locks_;
  // Before the tables: they hand theirs over as they go.
  std::array<TRecordsBitmap, TDataTable::LockBitmapCount> spareLockBitmaps_;
  bool spareLockBitmapsHeld_ = false;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<TDataTable*> transactionTables_;
  std::vector<TCursorServices*> cursors_;
  std::vector<TStatementServices*> statements_;
  TStatementServices* idleCursors_ = nullptr;
  std::int32_t useCount_ = 0;
  bool inTransaction_ = false;
  bool restricted_ = false;
  bool closing_ = false;
  // Tables whose wiped journal was left on disk (KeepRetiredJournal).
  std::vector<std::string> retiredJournals_;
  void* progressOwner_ = nullptr;
  TDirectoryProgressEvent progress_ = nullptr;
  void* logOwner_ = nullptr;
  TDirectoryLogEvent log_ = nullptr;
  // What the file copy under way reports as its progress text.
  std::string progressText_;
};

}  // namespace pictova::db
