// Tables: opening, closing, creating, deleting, renaming and emptying the
// files, and the table password.

#include "db/storage/data_table.h"

#include <cstring>

#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

TDataTable::TDataTable(TDataDirectory& database, std::string tableName)
    : database_(database),
      tableName_(std::move(tableName)),
      dataFile_(database.Engine(), *this),
      indexFile_(database.Engine(), *this),
      blobFile_(database.Engine(), *this),
      password_(database.Engine(), &database.Session()) {
  // A set the database kept from a table object before is taken cleared.
  database.TakeLockBitmaps(FreshLockBitmaps());
  semaphores_.SetSize(MaxSemaphore);
}

TDataTable::~TDataTable() {
  if (open_) {
    // A change never flushed goes back while the locks still stand.
    RollBackJournal();
    try {
      ReleaseAllLocks(true);
    } catch (const std::exception&) {
      // Freed anyway: the locks go with the handles.
    }
    CloseFiles();
  }
  // Sized back to a new object's (the memory stays) and cleared for the
  // database to keep.
  database_.KeepLockBitmaps(FreshLockBitmaps());
}

std::array<TRecordsBitmap*, TDataTable::LockBitmapCount> TDataTable::FreshLockBitmaps() {
  std::array<TRecordsBitmap*, LockBitmapCount> bitmaps = {&lockedRecords_, &deferredUnlocks_, &notedLocks_};
  for (TRecordsBitmap* bitmap : bitmaps) bitmap->SetSize(8192);
  return bitmaps;
}

TDataSession& TDataTable::Session() const { return database_.Session(); }

TDataSession* TDataTable::GetSession() const { return &database_.Session(); }

TDataEngine& TDataTable::Engine() const { return database_.Engine(); }

void TDataTable::RaiseTableError(std::uint16_t code) const {
  TEngineErrorContext context;
  context.TableName = GetMessageName();
  context.DatabaseName = database_.GetDisplayName();
  Engine().RaiseError(code, std::move(context));
}

bool TDataTable::RestrictedTransaction() const { return database_.RestrictedTransaction(); }

std::string TDataTable::FolderOf(const TDataDirectory& database) const { return database.Directory(); }

std::string TDataTable::DataFileName() const {
  const TDataEngine& engine = Engine();
  return FolderOf(database_) + tableName_ + (Temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
}

std::string TDataTable::IndexFileName() const {
  const TDataEngine& engine = Engine();
  return FolderOf(database_) + tableName_ + (Temporary ? engine.TableIndexTempExtension : engine.TableIndexExtension);
}

std::string TDataTable::BlobFileName() const {
  const TDataEngine& engine = Engine();
  return FolderOf(database_) + tableName_ + (Temporary ? engine.TableBlobTempExtension : engine.TableBlobExtension);
}

void TDataTable::SetFileNames(bool forCreate) {
  const bool inMemory = database_.IsMemoryDatabase();
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  dataFile_.SetFileName(DataFileName());
  indexFile_.SetFileName(IndexFileName());
  blobFile_.SetFileName(BlobFileName());
  for (TBufferedFile* file : files) {
    file->Exclusive = Exclusive;
    file->ReadOnly = readOnly_;
    file->InMemory = inMemory;
    file->Temporary = Temporary && !forCreate;
    // A temporary table goes with its session and is never needed after a
    // crash: nothing of it is flushed.
    file->Durable = !Temporary;
  }
}

// Encryption.

void TDataTable::EncryptBuffer(void* buffer, std::uint32_t length) {
  if (!hasPassword_) RaiseTableError(errPasswordRequired);
  Engine().EncryptBuffer(password_.Context(), buffer, length);
}

void TDataTable::DecryptBuffer(void* buffer, std::uint32_t length) {
  if (!hasPassword_) RaiseTableError(errPasswordRequired);
  Engine().DecryptBuffer(password_.Context(), buffer, length);
}

std::string TDataTable::GetPasswordText() const { return hasPassword_ ? password_.Text() : std::string(); }

void TDataTable::FindTablePassword(const std::uint8_t* encryptedDigest) {
  TDataSession& session = Session();
  TDataPassword* found = session.FindPasswordByDigest(encryptedDigest);
  while (found == nullptr) {
    if (!session.DoPassword()) RaiseTableError(errPasswordRequired);
    found = session.FindPasswordByDigest(encryptedDigest);
  }
  password_.Assign(*found);
  hasPassword_ = true;
}

// Opening and closing.

void TDataTable::Open(bool keepCount, bool verify) {
  if (!keepCount) ++useCount_;
  if (open_) return;
  try {
    indexRecreated_ = false;
    countersChecked_ = false;
    open_ = true;
    SetFileNames(false);
    OpenFiles(verify);
  } catch (...) {
    CloseFiles();
    open_ = false;
    if (!keepCount && useCount_ > 0) --useCount_;
    throw;
  }
}

void TDataTable::OpenFiles(bool verify) {
  // A whole-table rewrite a dead process left half done goes first: it
  // decides which files are the table's.
  if (!Temporary) RecoverTableRewrite(database_, tableName_);
  RecoverJournalOnDisk(true);
  // An open for verification or repair (no header checks) reaches past a
  // damaged version, signature or index count of the files the table can
  // rebuild or mend from their blocks, for the repair to mend.
  indexFile_.KeepHeaderFaults = !verify;
  blobFile_.KeepHeaderFaults = !verify;
  dataFile_.Open();
  try {
    indexFile_.Open();
  } catch (const EVellumEngineError& error) {
    // Only a missing index file is made anew: one that cannot be read
    // holds the table's indexes and is reported, never replaced.
    if (error.ErrorCode() != errFileNotFound) throw;
    indexRecreated_ = true;
    indexFile_.Close();
    // A new file: nothing of it needs keeping.
    creatingFiles_ = true;
    try {
      indexFile_.CreateNew();
      indexFile_.WriteHeader(true);
      indexFile_.WriteIndexDefs(true);
    } catch (...) {
      creatingFiles_ = false;
      throw;
    }
    creatingFiles_ = false;
    indexFile_.Close();
    indexFile_.Open();
  }
  // A BLOB file a damaged header asks for in vain is the header check's to
  // report.
  if (HasBlobFile() && (verify || blobFile_.Exists())) blobFile_.Open();

  readOnly_ = readOnly_ || dataFile_.ReadOnly || indexFile_.ReadOnly || (blobFile_.IsOpen() && blobFile_.ReadOnly);
  noLocking_ = dataFile_.ReadOnlyAttribute || indexFile_.ReadOnlyAttribute ||
               (blobFile_.IsOpen() && blobFile_.ReadOnlyAttribute);
  if (noLocking_) readOnly_ = true;

  lockEntry_ = (Exclusive || noLocking_) ? nullptr : database_.Locks()->GetTableLocks(tableName_);
  const bool readLocked = lockEntry_ != nullptr && lockEntry_->ReadLock();
  try {
    // A commit a dead writer left half done is rolled back first.
    journalCheckPending_ = true;
    RecoverLeftJournal();
    dataFile_.ReadHeader();
    indexFile_.ReadHeader();
    if (blobFile_.IsOpen()) blobFile_.ReadHeader();
    if (!verify) {
      TakeBorneOutSizes();
      // A wrong version or signature is a damaged byte only of a file whose
      // blocks are this table's BLOBs; any other file is refused.
      if (blobFile_.IsOpen() && blobFile_.HeaderFault() != 0 &&
          (blobBlockSize_.Unfit || !blobFile_.LinksBearOut([&] { return dataFile_.SampleBlobReferences(); }))) {
        blobFile_.RaiseHeaderFault();
      }
    }
    if (verify) {
      dataFile_.VerifyHeader();
      if (!indexRecreated_) indexFile_.VerifyHeader();
      if (blobFile_.IsOpen()) blobFile_.VerifyHeader();
    }
  } catch (...) {
    if (readLocked) lockEntry_->ReadUnlock();
    throw;
  }
  if (readLocked) lockEntry_->ReadUnlock();
}

void TDataTable::TakeBorneOutSizes() {
  indexPageSize_ = {};
  blobBlockSize_ = {};
  if (!indexRecreated_) {
    TakeBorneOutSize(indexPageSize_, datahdr::IndexPageSize, indexFile_.BorneOutIndexPageSize(GetIndexPageSize()));
  }
  if (blobFile_.IsOpen()) {
    TakeBorneOutBlobBlockSize();
  }
}

void TDataTable::TakeBorneOutBlobBlockSize() {
  // Records whose BLOBs start where a size puts them bear it out too.
  TakeBorneOutSize(blobBlockSize_, datahdr::BlobBlockSize, blobFile_.BorneOutBlobBlockSize(GetBlobBlockSize(), [&] {
    return dataFile_.SampleBlobReferences();
  }));
}

void TDataTable::TakeBorneOutSize(TTakenSize& taken, std::size_t item, std::uint32_t borneOut) {
  taken = {};
  const auto stored = static_cast<std::uint32_t>(dataFile_.GetInt32Item(item));
  if (borneOut == stored) return;
  taken.Stored = stored;
  if (borneOut == 0) {
    taken.Unfit = true;
    return;
  }
  taken.Taken = true;
  // Not a pending change: only a repair writes it.
  SetHeaderInt32(dataFile_.Header(), item, static_cast<std::int32_t>(borneOut));
}

void TDataTable::CloseFiles() {
  if (indexFile_.IsOpen()) indexFile_.Close();
  if (blobFile_.IsOpen()) blobFile_.Close();
  if (dataFile_.IsOpen()) dataFile_.Close();
  lockEntry_ = nullptr;
}

void TDataTable::Close(bool force, bool keepCount) {
  if (!open_) return;
  if (!keepCount && useCount_ > 0) --useCount_;
  if (inTransaction_ || (database_.InTransaction() && !force && !Exclusive) || useCount_ > 0) return;
  try {
    Rollback();
  } catch (const std::exception&) {
    // The table closes all the same; the changes are lost either way.
  }
  std::exception_ptr failure;
  if (Exclusive && !readOnly_) {
    try {
      if (force && Temporary) {
        DiscardBuffers(true, false, false);
      } else {
        FlushBuffers(true, false, false, false, false);
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // A change begun and never flushed goes back.
  RollBackJournal();
  if (journalRetired_ && !database_.Closing()) {
    journalRetired_ = false;
    database_.KeepRetiredJournal(tableName_);
  }
  RemoveRetiredJournal();
  try {
    ReleaseAllLocks(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  CloseFiles();
  indexRecreated_ = false;
  written_ = false;
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

// Creating and deleting.

void TDataTable::CreateFiles(const TTableInfo& info, int fieldCount, const TFieldDescriptor* fields, int secondaryCount,
                             const TIndexDescriptor* indexes, const TIndexDescriptor* textIndex) {
  ++useCount_;
  open_ = true;
  readOnly_ = false;
  SetFileNames(true);
  creatingFiles_ = true;
  try {
    dataFile_.CreateNew();
    // The table is made anew: a journal of a table of that name before it
    // would put back bytes of files that are gone.
    if (!Temporary && !database_.IsMemoryDatabase()) DeleteStaleJournal();
    std::array<std::uint8_t, 16> digest{};
    if (info.Encrypted) {
      TDataSession& session = Session();
      session.AddPassword(info.Password);
      TDataPassword* found = session.FindPassword(info.Password);
      while (found == nullptr) {
        if (!session.DoPassword()) RaiseTableError(errPasswordRequired);
        found = session.FindPassword(info.Password);
      }
      password_.Assign(*found);
      hasPassword_ = true;
      digest = password_.MakeEncryptedDigest();
    }
    SetTableInfo(info, digest.data());
    dataFile_.SetFieldDefs(fieldCount, fields);
    dataFile_.WriteHeader(true);
    dataFile_.WriteFieldDefs();
    dataFile_.ResetBufferStats();

    indexFile_.CreateNew();
    AddPrimaryIndexDef(indexes != nullptr ? indexes[0] : DefaultPrimaryIndexDescriptor());
    for (int i = 1; i <= secondaryCount && indexes != nullptr; ++i) AddSecondaryIndexDef(indexes[i]);
    TIndexDescriptor text;
    if (textIndex != nullptr) {
      text = *textIndex;
    } else {
      text.SetName(TextIndexName);
      text.SetKeySize(68);
      text.SetCompression(icFull);
      text.SetNoKeyStats(true);
    }
    SetIndexDef(TextIndexSlot, text);
    indexFile_.WriteHeader(true);
    indexFile_.WriteIndexDefs(true);
    indexFile_.ResetBufferStats();

    if (HasBlobFile()) {
      blobFile_.CreateNew();
      blobFile_.WriteHeader(true);
      blobFile_.ResetBufferStats();
    }
    // A new table is on disk before anyone is told it exists.
    dataFile_.Flush();
    indexFile_.Flush();
    if (blobFile_.IsOpen()) blobFile_.Flush();
  } catch (...) {
    creatingFiles_ = false;
    CloseAndDeleteCreated();
    open_ = false;
    if (useCount_ > 0) --useCount_;
    throw;
  }
  creatingFiles_ = false;
}

void TDataTable::DeleteStaleJournal() {
  const std::string name = JournalFileName();
  if (!Engine().FileExists(name, false)) return;
  const std::int32_t result = Engine().DeleteFile(name, false);
  if (result < 0) Engine().RaiseError(static_cast<std::uint16_t>(-result), name);
}

void TDataTable::CloseAndDeleteCreated() {
  TBufferedFile* files[] = {&blobFile_, &indexFile_, &dataFile_};
  for (TBufferedFile* file : files) {
    if (!file->IsOpen()) continue;
    file->Close();
    try {
      file->Delete();
    } catch (const std::exception&) {
      // The first error is the one reported.
    }
  }
  lockEntry_ = nullptr;
}

void TDataTable::DeleteFiles() {
  // A half-done commit is put back first: the files may yet be held open
  // elsewhere, in which case they stay, whole.
  RecoverJournalOfClosedTable();
  SetFileNames(true);
  // The data file goes last: until then the table still exists, and a
  // missing index file would only be made anew.
  if (indexFile_.Exists()) indexFile_.Delete();
  if (blobFile_.Exists()) blobFile_.Delete();
  dataFile_.Delete();
}

void TDataTable::RenameFiles(TDataDirectory& target, const std::string& newName, bool toBackup) {
  // The journal goes by the table's name: a half-done commit is put back
  // before the files take another.
  RecoverJournalOfClosedTable();
  SetFileNames(true);
  const TDataEngine& engine = Engine();
  const std::string base = FolderOf(target) + (newName.empty() ? tableName_ : newName);
  struct TMove {
    TBufferedFile* File;
    std::string From;
    std::string To;
  };
  std::vector<TMove> moves = {
      {&indexFile_, indexFile_.FileName(),
       base + (toBackup ? engine.TableIndexBackupExtension
                        : (Temporary ? engine.TableIndexTempExtension : engine.TableIndexExtension))},
      {&blobFile_, blobFile_.FileName(),
       base + (toBackup ? engine.TableBlobBackupExtension
                        : (Temporary ? engine.TableBlobTempExtension : engine.TableBlobExtension))},
      {&dataFile_, dataFile_.FileName(),
       base + (toBackup ? engine.TableDataBackupExtension
                        : (Temporary ? engine.TableDataTempExtension : engine.TableDataExtension))},
  };
  std::vector<TMove*> done;
  try {
    for (TMove& move : moves) {
      if (!move.File->Exists()) continue;
      if (toBackup && Engine().FileExists(move.To, move.File->InMemory)) {
        const std::int32_t result = Engine().DeleteFile(move.To, move.File->InMemory);
        if (result < 0) Engine().RaiseError(static_cast<std::uint16_t>(-result), move.To);
      }
      move.File->Rename(move.To);
      done.push_back(&move);
    }
  } catch (...) {
    // All three move or none: the ones already moved go back.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        (*it)->File->Rename((*it)->From);
      } catch (const std::exception&) {
        // The first error is the one reported.
      }
    }
    throw;
  }
  if (!newName.empty() && !toBackup && &target == &database_) tableName_ = newName;
}

void TDataTable::Empty() {
  // The journal keeps what the cuts drop; the next flush commits them with
  // the new headers.
  try {
    if (dataFile_.IsOpen()) dataFile_.EmptyFile();
    if (indexFile_.IsOpen()) indexFile_.EmptyFile();
    if (blobFile_.IsOpen()) blobFile_.EmptyFile();
  } catch (...) {
    DropChanges();
    throw;
  }
  // The emptied files are mostly filled again (a result table each run):
  // a few buffers stay aside for that.
  DiscardBuffers(true, false, false, true);
}

std::int64_t TDataTable::HeldFileMemory() const {
  std::int64_t bytes = 0;
  const TBufferedFile* const files[] = {&dataFile_, &indexFile_, &blobFile_};
  for (const TBufferedFile* file : files) {
    if (file->IsOpen() && file->UnderlyingFile() != nullptr) bytes += file->UnderlyingFile()->HeldMemory();
  }
  return bytes;
}

void TDataTable::ReleaseSpareFileMemory() {
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  for (TBufferedFile* file : files) {
    if (file->IsOpen() && file->UnderlyingFile() != nullptr) file->UnderlyingFile()->ReleaseSpareMemory();
  }
}

void TDataTable::EmptyIndexFile() {
  if (!indexFile_.IsOpen()) return;
  try {
    indexFile_.EmptyFile();
  } catch (...) {
    DropChanges();
    throw;
  }
  indexFile_.FreeAllBuffers();
  indexFile_.TrimBuffers();
}

void TDataTable::BackupIndexFile(TDataDirectory& target) {
  FlushBuffers(false, false, false, false, false);
  const std::string copy = FolderOf(target) + tableName_ + Engine().TableIndexBackupExtension;
  indexFile_.CopyToNewFile(copy, 0, database_.GetProgressPercentStep(), nullptr, nullptr);
}

void TDataTable::RestoreIndexFile(TDataDirectory& source, bool keepCurrent, bool deleteBackup) {
  const bool inMemory = database_.IsMemoryDatabase();
  const std::string copy = FolderOf(source) + tableName_ + Engine().TableIndexBackupExtension;
  if (!keepCurrent) {
    try {
      // The copy replaces the whole file: the journal keeps all of it.
      indexFile_.WriteHeldHeader();
      BeforeFileChange(indexFile_, 0, -1);
      indexFile_.CopyFromFile(copy, database_.GetProgressPercentStep(), nullptr, nullptr);
      indexFile_.FreeAllBuffers();
      indexFile_.ReadHeader();
      indexFile_.ReadIndexDefs();
      if (journal_ && commitList_.empty() && !inTransaction_) CompleteJournal();
    } catch (...) {
      DropChanges();
      throw;
    }
  }
  if (deleteBackup) {
    if (Engine().FileExists(copy, inMemory)) {
      const std::int32_t result = Engine().DeleteFile(copy, inMemory);
      if (result < 0) Engine().RaiseError(static_cast<std::uint16_t>(-result), copy);
    }
  } else if (&source != &database_) {
    const std::string own = FolderOf(database_) + tableName_ + Engine().TableIndexBackupExtension;
    const std::int32_t result = Engine().RenameFile(copy, inMemory, own);
    if (result < 0) Engine().RaiseError(static_cast<std::uint16_t>(-result), copy);
  }
}

}  // namespace pictova::db
