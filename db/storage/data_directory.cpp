// Databases: life, registration of cursors and statements, table names, and
// creating, opening, closing, renaming and deleting tables.

#include "db/storage/data_directory.h"

#include <algorithm>

#include "db/core/os_system.h"
#include "db/core/path_names.h"
#include "db/core/staged_names.h"
#include "db/storage/backup_notes.h"
#include "db/storage/commit_list.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_table.h"
#include "db/storage/rollback_journal.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

namespace {

// The constructor keeps only the first 60 characters of a longer database name.
constexpr std::size_t MaxDatabaseNameLength = 60;
// CheckTableName compares this limit with the untrimmed name, so surrounding blanks count toward
// the 255.
constexpr std::size_t MaxTableNameLength = 255;

}  // namespace

// The folder is normalized and given a trailing backslash; an empty folder stays empty. The memory
// flag is taken from the clipped name, so a name counts as a memory database only through its
// first 60 characters. The lock object is opened before anything else. Leftovers of dead processes
// are cleared only when locking is on, the database is not in memory and it has a folder.
TDataDirectory::TDataDirectory(TDataSession& session, const std::string& directory, const std::string& databaseName)
    : session_(session),
      databaseName_(databaseName.substr(0, std::min(databaseName.size(), MaxDatabaseNameLength))),
      directory_(directory.empty() ? std::string() : AppendPathBackslash(NormalizePathDelimiters(directory))),
      memory_(IsMemoryDatabaseName(databaseName_)) {
  locks_ = std::make_unique<TDataDirectoryLocks>(Engine(), directory_, IsMemoryDatabase(), GetDisplayName());
  locks_->Open();
  // The database is read-only exactly when its lock object has locking disabled.
  ReadOnly = locks_->LockingDisabled();
  if (!ReadOnly && !IsMemoryDatabase() && !directory_.empty()) {
    TCommitList::RemoveStray(Engine(), directory_, *locks_);
    RecoverBackupNotes(Engine(), directory_, *locks_, false);
    // An export into the folder that a dead process left half done.
    RemoveStagedLeftovers(directory_);
  }
}

// Teardown order: roll back while the tables still exist, then delete statements and cursors,
// newest first. Tables close next, newest of the sorted list first, and a failed close still frees
// the table. Retired journals are removed after every table is closed, and the lock object is
// released last.
TDataDirectory::~TDataDirectory() {
  try {
    Rollback();
  } catch (const std::exception&) {
    // Whatever was not written is lost with the database.
  }
  while (!statements_.empty()) {
    TStatementServices* statement = statements_.back();
    statements_.pop_back();
    delete statement;
  }
  while (!cursors_.empty()) {
    TCursorServices* cursor = cursors_.back();
    cursors_.pop_back();
    delete cursor;
  }
  transactionTables_.clear();
  closing_ = true;
  while (!tables_.empty()) {
    std::unique_ptr<TDataTable> table = std::move(tables_.back());
    tables_.pop_back();
    try {
      if (table->IsOpen()) table->Close(true, true);
    } catch (const std::exception&) {
      // Freed all the same.
    }
  }
  // Runs after all tables of this database have closed and before locks_ is reset, because it
  // takes each table's write lock through locks_.
  RemoveRetiredJournals();
  locks_.reset();
}

TDataEngine& TDataDirectory::Engine() const { return session_.Engine(); }

// Queues a table whose journal RemoveRetiredJournals should delete later. Names are compared with
// SameFileName, so each table is queued only once.
void TDataDirectory::KeepRetiredJournal(const std::string& tableName) {
  const bool known = std::any_of(retiredJournals_.begin(), retiredJournals_.end(),
                                 [&](const std::string& name) { return SameFileName(name, tableName); });
  if (!known) retiredJournals_.push_back(tableName);
}

// Keeps one set of cleared bitmaps for TakeLockBitmaps to reuse. A set whose size differs from
// spareLockBitmaps_ is ignored. When a set is already held, the offer replaces it only if it has
// more allocated bytes in total. For example, holding 4096 bytes against an offer of 8192 swaps;
// holding 8192 against 4096 keeps the held set.
void TDataDirectory::KeepLockBitmaps(std::span<TRecordsBitmap* const> bitmaps) {
  if (bitmaps.size() != spareLockBitmaps_.size()) return;
  std::int64_t offered = 0;
  std::int64_t held = 0;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    offered += bitmaps[i]->AllocatedBytes();
    held += spareLockBitmaps_[i].AllocatedBytes();
  }
  if (spareLockBitmapsHeld_ && held >= offered) return;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    // Cleared before the swap, so the held set never carries bits. The caller's bitmaps get back
    // the previous spares.
    bitmaps[i]->ClearAll();
    spareLockBitmaps_[i].Swap(*bitmaps[i]);
  }
  spareLockBitmapsHeld_ = true;
}

// Hands the held set to the caller by swapping, and only once. It returns false, leaving the
// caller's bitmaps untouched, when nothing is held or the sizes differ.
bool TDataDirectory::TakeLockBitmaps(std::span<TRecordsBitmap* const> bitmaps) {
  if (!spareLockBitmapsHeld_ || bitmaps.size() != spareLockBitmaps_.size()) return false;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) spareLockBitmaps_[i].Swap(*bitmaps[i]);
  spareLockBitmapsHeld_ = false;
  return true;
}

// Each queued journal gets one attempt. The queue is emptied at the end whatever happened, so a
// journal left in place is not tried again by this object.
void TDataDirectory::RemoveRetiredJournals() {
  for (const std::string& tableName : retiredJournals_) {
    // The journal goes only while nobody else may write the table: its
    // data file open shared here keeps exclusive writers out (and fails
    // when one holds it), its write lock the shared ones. Otherwise it
    // stays for them; it holds nothing.
    const std::string name = directory_ + tableName + JournalExtension;
    TEngineFile data(Engine());
    TDataTableLocks* slot = nullptr;
    try {
      // Already gone (the table deleted, its folder emptied): nothing to open.
      if (!Engine().FileExists(name, false)) continue;
      // Opened for writing, as a table opens it: the engine's other opens
      // of the file meanwhile share this one's mode.
      data.SetFileName(DataFileOf(tableName, false));
      data.Open();
      // With no lock object, or with locking disabled, slot stays null and the journal is never
      // deleted.
      if (locks_ != nullptr && !locks_->LockingDisabled()) {
        slot = locks_->GetTableLocks(tableName);
        // A write lock this process already holds belongs to someone else here. Setting slot to
        // null leaves that journal in place and skips the unlock below.
        if (slot->Holds(tlWrite) || !slot->TryWriteLock()) slot = nullptr;
      }
      // IsRetiredJournal checks the file again under the lock, and only a journal that still
      // qualifies is deleted.
      if (slot != nullptr && IsRetiredJournal(Engine(), name)) Engine().DeleteFile(name, false);
    } catch (const std::exception&) {
      // The journal stays: it holds nothing, and the next commit writes
      // over it.
    }
    // The unlock and the close each have their own try block. A failure in one still lets the
    // other run, and the loop moves on to the next name.
    try {
      if (slot != nullptr) slot->WriteUnlock(false);
    } catch (const std::exception&) {
      // Released with the lock file's handle.
    }
    try {
      if (data.IsOpen()) data.Close();
    } catch (const std::exception&) {
      // Nothing was written through it.
    }
  }
  retiredJournals_.clear();
}

// Duplicates are ignored. The destructor deletes every cursor still registered, so a cursor freed
// anywhere else must be removed first.
void TDataDirectory::AddCursor(TCursorServices* cursor) {
  if (std::find(cursors_.begin(), cursors_.end(), cursor) == cursors_.end()) cursors_.push_back(cursor);
}

void TDataDirectory::RemoveCursor(TCursorServices* cursor) {
  const auto it = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (it != cursors_.end()) cursors_.erase(it);
}

// Same rules as for cursors: duplicates are ignored, and the destructor deletes every statement
// still registered.
void TDataDirectory::AddStatement(TStatementServices* statement) {
  if (std::find(statements_.begin(), statements_.end(), statement) == statements_.end()) {
    statements_.push_back(statement);
  }
}

void TDataDirectory::RemoveStatement(TStatementServices* statement) {
  const auto it = std::find(statements_.begin(), statements_.end(), statement);
  if (it != statements_.end()) statements_.erase(it);
  // idleCursors_ is cleared when its statement leaves, so it never points at a removed statement.
  if (statement == idleCursors_) idleCursors_ = nullptr;
}

std::string TDataDirectory::GetDisplayName() const { return RemoveTrailingBackslash(directory_); }

// Lists the files matching "*" plus the data extension in the folder, from the memory store when
// this is a memory database.
void TDataDirectory::GetTableNames(std::vector<std::string>& names) const {
  Engine().ListFiles(IsMemoryDatabase(), directory_ + "*" + Engine().TableDataExtension, names, false);
}

// Builds the path of a table's data file in the folder. The temporary data extension is chosen
// when temporary is set.
std::string TDataDirectory::DataFileOf(const std::string& name, bool temporary) const {
  const TDataEngine& engine = Engine();
  return directory_ + ApplyFileExtension(name, engine.TableDataExtension,
                                         temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
}

// Open tables are checked first. openOnly stops the search there, before any file is looked at.
bool TDataDirectory::TableExists(const std::string& name, bool openOnly, bool temporary) const {
  if (FindOpenTable(name) != nullptr) return true;
  if (openOnly) return false;
  if (Engine().FileExists(DataFileOf(name, temporary), IsMemoryDatabase())) return true;
  // A rewrite cut short between its renames: the table is there all the
  // same, and its next open puts its files right.
  return !temporary && !IsMemoryDatabase() &&
         Engine().FileExists(directory_ + ExtractFileBaseName(TrimBlanks(name), Engine().TableDataExtension) +
                                 SwapNoteExtension,
                             false);
}

// A name is the first five characters of the thread id, then a counter, then the data extension.
// For example, thread id 123456 gives "12345" followed by "0", "1" and so on. The first candidate
// with no temporary data file and no open table wins. The loop ends only when a free name is
// found.
std::string TDataDirectory::MakeTempTableName() const {
  const std::string thread = std::to_string(OSGetThreadID()).substr(0, 5);
  for (std::uint64_t counter = 0;; ++counter) {
    std::string name = thread + std::to_string(counter) + Engine().TableDataExtension;
    if (!TableExists(name, false, true)) return name;
  }
}

void TDataDirectory::RaiseTableError(std::uint16_t code, const std::string& tableName) const {
  TEngineErrorContext context;
  context.TableName = tableName;
  context.DatabaseName = GetDisplayName();
  Engine().RaiseError(code, std::move(context));
}

// For a read-only database, a damaged lock file is reported before the plain access-denied error.
void TDataDirectory::CheckWritable(const std::string& tableName) const {
  if (!ReadOnly) return;
  RaiseIfLockFileDamaged();
  RaiseTableError(errAccessDenied, tableName);
}

void TDataDirectory::RaiseIfLockFileDamaged() const {
  if (locks_ != nullptr && locks_->LockFileDamaged()) locks_->RaiseLockFileDamaged();
}

// Rejects blank names, "." and "..", names over 255 bytes and names containing a slash, a
// backslash or NUL. The length-3 string constructor is what puts NUL into the character set; a
// plain literal would stop at it.
void TDataDirectory::CheckTableName(const std::string& name) const {
  const std::string trimmed = TrimBlanks(name);
  if (trimmed.empty() || trimmed == "." || trimmed == ".." || name.size() > MaxTableNameLength ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    RaiseTableError(errAccessDenied, name);
  }
}

// Returns the trimmed name without the data extension, cut to 60 characters. For example, a base
// 70 characters long yields its first 60.
std::string TDataDirectory::ShortTableName(const std::string& name) const {
  const std::string base = ExtractFileBaseName(TrimBlanks(name), Engine().TableDataExtension);
  return base.substr(0, std::min<std::size_t>(base.size(), 60));
}

// A linear search with SameFileName, the same comparison that KeepRetiredJournal uses.
TDataTable* TDataDirectory::FindOpenTable(const std::string& name) const {
  for (const auto& table : tables_) {
    if (SameFileName(table->TableName(), name)) return table.get();
  }
  return nullptr;
}

// Keeps tables_ sorted by CompareFileNames. A table goes in before the first one whose name
// compares greater, so adding B to A, C gives A, B, C, and an equal name goes after the existing
// one.
void TDataDirectory::InsertTable(std::unique_ptr<TDataTable> table) {
  const auto at = std::find_if(tables_.begin(), tables_.end(), [&](const std::unique_ptr<TDataTable>& other) {
    return CompareFileNames(other->TableName(), table->TableName()) > 0;
  });
  tables_.insert(at, std::move(table));
}

// Removes the table from tables_ and from transactionTables_ and hands ownership to the caller.
// Returns null when the table is not listed. A caller that drops the result destroys the table.
std::unique_ptr<TDataTable> TDataDirectory::TakeTable(TDataTable* table) {
  const auto it = std::find_if(tables_.begin(), tables_.end(),
                               [&](const std::unique_ptr<TDataTable>& held) { return held.get() == table; });
  if (it == tables_.end()) return nullptr;
  std::unique_ptr<TDataTable> taken = std::move(*it);
  tables_.erase(it);
  transactionTables_.erase(std::remove(transactionTables_.begin(), transactionTables_.end(), table),
                           transactionTables_.end());
  return taken;
}

bool TDataDirectory::JoinsTransactionOnOpen(const TDataTable& table, bool resultTable) const {
  // Every table a transaction over all tables meets takes part in it, the
  // tables the SQL engine reads and writes included, so that a rollback
  // undoes what statements changed. A result table stays out: it is the
  // statement's own output, and a temporary one keeps no journal and goes
  // with its statement.
  return inTransaction_ && !restricted_ && !resultTable && !table.Temporary;
}

// A used table is one that any cursor holds or that takes part in a transaction. Create, rename,
// delete and release refuse such a table.
bool TDataDirectory::IsTableUsed(const TDataTable& table) const {
  return table.UseCount() > 0 || table.IsInTransaction();
}

// An unused open object of the same name is closed and its files created again, and it stays
// listed even if CreateFiles fails. A new object is listed only after CreateFiles succeeds; on
// failure the unique_ptr frees it. Either way the table ends up exclusive.
TDataTable* TDataDirectory::CreateTable(const std::string& name, const std::string& messageName, bool temporary,
                                        const TTableInfo& info, int fieldCount, const TFieldDescriptor* fields,
                                        int secondaryCount, const TIndexDescriptor* indexes,
                                        const TIndexDescriptor* textIndex) {
  CheckWritable(name);
  CheckTableName(name);
  ReleaseIdleCursors(&name);
  TDataTable* existing = FindOpenTable(name);
  if (existing != nullptr) {
    if (IsTableUsed(*existing)) RaiseTableError(errAccessDenied, name);
    if (existing->IsOpen()) existing->Close(true, true);
    existing->Exclusive = true;
    existing->Temporary = temporary;
    existing->SetMessageName(messageName);
    existing->CreateFiles(info, fieldCount, fields, secondaryCount, indexes, textIndex);
    return existing;
  }
  auto table = std::make_unique<TDataTable>(*this, name);
  table->Exclusive = true;
  table->Temporary = temporary;
  table->SetMessageName(messageName);
  table->CreateFiles(info, fieldCount, fields, secondaryCount, indexes, textIndex);
  TDataTable* created = table.get();
  InsertTable(std::move(table));
  return created;
}

// There are three paths. An internal open only reopens an existing object's files. An object in
// use, or kept by KeepTablesOpen, is opened again. An idle object takes this open's exclusive and
// temporary settings.
TDataTable* TDataDirectory::OpenTable(const std::string& name, const std::string& messageName, bool verifyHeaders,
                                      bool internal, bool engineCursor, bool resultTable, bool temporary,
                                      bool exclusive) {
  // Nothing keeps a table's writers and this open apart while the lock file
  // others use is damaged: a header or journal read now may be one a
  // commit is half way through.
  if (locks_ != nullptr && locks_->LockFileDamagedInUse()) locks_->RaiseLockFileDamaged();
  CheckTableName(name);
  ReleaseIdleCursors(&name);
  TDataTable* existing = FindOpenTable(name);
  if (existing != nullptr) {
    // A table object kept after its last cursor left may have closed its
    // files; it opens them again, and joins a transaction over all tables
    // as a newly opened table would.
    const bool wasOpen = existing->IsOpen();
    if (internal) {
      if (!wasOpen) existing->Open(true, verifyHeaders);
      return existing;
    }
    const bool inUse = existing->UseCount() > 0 || existing->IsInTransaction() || KeepTablesOpen;
    if (inUse) {
      // A table held only by the transaction, with no cursor, may still be opened exclusively,
      // even if it is marked Exclusive.
      const bool onlyInTransaction = existing->IsInTransaction() && existing->UseCount() == 0;
      if ((existing->Exclusive || exclusive) && !onlyInTransaction) RaiseTableError(errAccessDenied, name);
      existing->Open(false, verifyHeaders);
      // The open count rises only when engineCursor equals resultTable. CloseTable's DecOpenCount
      // uses the same test, so the two stay balanced.
      if (engineCursor == resultTable) existing->IncOpenCount();
      // Only a table whose files had closed joins the transaction; one still open joined when it
      // was first opened.
      if (!wasOpen && JoinsTransactionOnOpen(*existing, resultTable)) existing->StartTransaction();
    } else {
      existing->Exclusive = exclusive;
      existing->Temporary = temporary;
      existing->Open(false, verifyHeaders);
      if (engineCursor == resultTable) existing->IncOpenCount();
      if (JoinsTransactionOnOpen(*existing, resultTable)) existing->StartTransaction();
    }
    return existing;
  }
  auto table = std::make_unique<TDataTable>(*this, name);
  table->SetMessageName(messageName);
  table->Exclusive = exclusive;
  table->Temporary = temporary;
  // Only a new object is given the database's read-only state here.
  table->SetReadOnly(ReadOnly);
  table->Open(internal, verifyHeaders);
  // Internal opens never raise the open count.
  if (!internal && engineCursor == resultTable) table->IncOpenCount();
  if (JoinsTransactionOnOpen(*table, resultTable)) table->StartTransaction();
  TDataTable* opened = table.get();
  InsertTable(std::move(table));
  return opened;
}

// Raises errFileNotFound for a table that is not listed, null included, and then the name is
// empty. Without discard the object stays listed with its files closed, so OpenTable can reuse it.
// With discard it is taken out and destroyed.
void TDataDirectory::CloseTable(TDataTable* table, bool discard, bool force, bool engineCursor, bool resultTable) {
  const bool listed = std::any_of(tables_.begin(), tables_.end(),
                                  [&](const std::unique_ptr<TDataTable>& held) { return held.get() == table; });
  if (!listed) {
    RaiseTableError(errFileNotFound, table != nullptr ? table->TableName() : std::string());
  }
  // A forced close goes through Close even while cursors hold the table. The object stays if they
  // still do.
  if (force) {
    table->Close(true, false);
    if (table->UseCount() > 0) return;
  } else {
    if (table->UseCount() > 0) table->Close(false, false);
    // The table stays open while it is used, in a transaction, or kept by KeepTablesOpen when not
    // exclusive. Only then does the open count drop, using OpenTable's test.
    if (table->UseCount() > 0 || table->IsInTransaction() || (KeepTablesOpen && !table->Exclusive)) {
      if (engineCursor == resultTable) table->DecOpenCount();
      return;
    }
  }
  if (!discard) {
    if (table->IsOpen()) table->Close(true, true);
    return;
  }
  std::unique_ptr<TDataTable> taken = TakeTable(table);
  if (taken->IsOpen()) taken->Close(true, true);
}

// Both databases must be writable and both names valid. With no open object, a scratch object
// renames the files. An open object must be unused; it is taken out of the list before the rename
// and put back if the rename fails.
void TDataDirectory::RenameTable(const std::string& name, TDataDirectory& target, bool toBackup,
                                 const std::string& newName) {
  CheckWritable(name);
  target.CheckWritable(newName.empty() ? name : newName);
  CheckTableName(name);
  if (!newName.empty()) CheckTableName(newName);
  ReleaseIdleCursors(&name);
  target.ReleaseIdleCursors(newName.empty() ? &name : &newName);
  TDataTable* existing = FindOpenTable(name);
  if (existing == nullptr) {
    TDataTable scratch(*this, name);
    scratch.RenameFiles(target, newName, toBackup);
    return;
  }
  if (IsTableUsed(*existing)) RaiseTableError(errAccessDenied, name);
  if (existing->IsOpen()) {
    // Close runs with KeepTablesOpen cleared, and the setting is restored on every path, including
    // when Close throws.
    const bool keep = KeepTablesOpen;
    KeepTablesOpen = false;
    try {
      existing->Close(true, true);
    } catch (...) {
      KeepTablesOpen = keep;
      throw;
    }
    KeepTablesOpen = keep;
  }
  std::unique_ptr<TDataTable> taken = TakeTable(existing);
  try {
    taken->RenameFiles(target, newName, toBackup);
  } catch (...) {
    InsertTable(std::move(taken));
    throw;
  }
  // A table renamed within this database keeps its object under the new
  // name; one moved away or to its backup names is no longer open here.
  if (&target == this && !toBackup) InsertTable(std::move(taken));
}

// With no open object, a scratch object deletes the files. Otherwise the unused table is closed
// and its files deleted before it is unlisted.
void TDataDirectory::DeleteTable(const std::string& name) {
  CheckWritable(name);
  CheckTableName(name);
  ReleaseIdleCursors(&name);
  TDataTable* existing = FindOpenTable(name);
  if (existing == nullptr) {
    TDataTable scratch(*this, name);
    scratch.DeleteFiles();
    return;
  }
  if (IsTableUsed(*existing)) RaiseTableError(errAccessDenied, name);
  if (existing->IsOpen()) existing->Close(true, true);
  existing->DeleteFiles();
  // The returned unique_ptr is dropped, which destroys the table object.
  TakeTable(existing);
}

// Drops an unused open object. A scratch object then recovers the journal of the closed table,
// whether or not an object was open.
void TDataDirectory::ReleaseTable(const std::string& name) {
  CheckWritable(name);
  CheckTableName(name);
  ReleaseIdleCursors(&name);
  TDataTable* existing = FindOpenTable(name);
  if (existing != nullptr) {
    if (existing->UseCount() > 0 || existing->IsInTransaction()) RaiseTableError(errAccessDenied, name);
    if (existing->IsOpen()) existing->Close(true, true);
    TakeTable(existing);
  }
  TDataTable scratch(*this, name);
  scratch.RecoverJournalOfClosedTable();
}

// The owner pointer is passed back to the routine on every call; a null routine turns progress
// reports off.
void TDataDirectory::SetProgressHandler(void* owner, TDirectoryProgressEvent routine) {
  progressOwner_ = owner;
  progress_ = routine;
}

// The owner pointer is passed back to the routine on every call; a null routine makes Log do
// nothing.
void TDataDirectory::SetLogHandler(void* owner, TDirectoryLogEvent routine) {
  logOwner_ = owner;
  log_ = routine;
}

int TDataDirectory::GetProgressPercentStep() const { return session_.GetProgressPercentStep(); }

void TDataDirectory::Log(const std::string& text) const {
  if (log_ != nullptr) log_(logOwner_, text);
}

// The file name is ignored. Each call reports progressText_ with the percent to the handler, if
// one is set.
void TDataDirectory::ReportCopyProgress(const std::string& /*fileName*/, int percent) {
  if (progress_ != nullptr) progress_(progressOwner_, progressText_, percent);
}

}  // namespace pictova::db
