// Writing a table's changes: flushes, and the table's part of transactions.

#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

void TDataTable::MarkHeadersChanged(bool data, bool index, bool blob) {
  if (data && dataFile_.IsOpen()) dataFile_.SetHeaderChanged();
  if (index && indexFile_.IsOpen()) indexFile_.SetHeaderChanged();
  if (blob && blobFile_.IsOpen()) blobFile_.SetHeaderChanged();
}

void TDataTable::FlushBuffers(bool trim, bool forceDataHeader, bool flushToDisk, bool forceBlobHeader,
                              bool forceIndexHeader) {
  if (readOnly_) return;
  if (inTransaction_) {
    // Nothing is written inside a transaction; the headers asked for are
    // written at the commit. The files still get what a flush before it
    // would have written.
    MarkHeadersChanged(forceDataHeader, forceIndexHeader, forceBlobHeader);
    WriteHeldHeaders();
    return;
  }
  FlushFiles(trim, forceDataHeader, flushToDisk, forceBlobHeader, forceIndexHeader);
}

void TDataTable::FlushOne(TBufferedFile& file, bool forceHeader, bool flushToDisk, bool trim, bool& headerWritten) {
  // The gaps a flush fills go back as they are on disk: a journaled flush
  // holds the table's write lock, so no other writer changes them
  // meanwhile, and its journal keeps them (AddPendingRegions); the other
  // tables (temporary, in memory, being made) are this process's alone.
  const bool blocksWritten = file.FlushBuffers(false, true);
  headerWritten = file.WriteHeader(forceHeader || blocksWritten);
  bool definitionsWritten = false;
  if (&file == &dataFile_) definitionsWritten = dataFile_.WriteFieldDefs();
  if (&file == &indexFile_) definitionsWritten = indexFile_.WriteIndexDefs(false);
  // A journaled commit flushes every file it changed before its commit
  // point anyway.
  const bool forced = Session().ForceBufferFlush();
  if (!journal_ && (blocksWritten || headerWritten || definitionsWritten) && (flushToDisk || forced)) file.Flush();
  if (trim) file.TrimBuffers();
}

void TDataTable::FlushFiles(bool trim, bool forceDataHeader, bool flushToDisk, bool forceBlobHeader,
                            bool forceIndexHeader) {
  try {
    if (KeepsJournal()) PrepareJournal(forceDataHeader, forceIndexHeader, forceBlobHeader);
    // BLOB blocks reach the disk before the records that point at them, and
    // records before the index entries that point at them.
    bool blobHeaderWritten = false;
    bool dataHeaderWritten = false;
    bool indexHeaderWritten = false;
    if (blobFile_.IsOpen()) FlushOne(blobFile_, forceBlobHeader, flushToDisk, trim, blobHeaderWritten);
    if (dataFile_.IsOpen()) {
      // A written BLOB header raises the data header's counter too, so other
      // processes notice the change.
      FlushOne(dataFile_, forceDataHeader || blobHeaderWritten, flushToDisk, trim, dataHeaderWritten);
    }
    if (indexFile_.IsOpen()) FlushOne(indexFile_, forceIndexHeader, flushToDisk, trim, indexHeaderWritten);
    if (indexHeaderWritten && !dataHeaderWritten && dataFile_.IsOpen()) {
      dataFile_.WriteHeader(true);
      if (!journal_ && (flushToDisk || Session().ForceBufferFlush())) dataFile_.Flush();
    }
    if (journal_) CompleteJournal();
    // What was written is the files' now: a failure after it has nothing
    // of the write to put back in memory.
    ForgetSavepoint();
  } catch (...) {
    // The files go back to the last commit and the changes are dropped; in
    // a commit over several tables the database does that for all of them.
    if (commitList_.empty()) DropChanges();
    throw;
  }
}

void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDefs, bool keepSpares) {
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  for (TBufferedFile* file : files) {
    if (!file->IsOpen()) continue;
    file->FreeAllBuffers(keepSpares, trim);
    if (rereadHeaders) file->ReadHeader();
    if (file == &indexFile_ && rereadIndexDefs) indexFile_.ReadIndexDefs();
  }
}

void TDataTable::FlushOSBuffers() {
  // With forced flushes every write was made durable already.
  if (readOnly_ || Session().ForceBufferFlush()) return;
  TBufferedFile* files[] = {&blobFile_, &dataFile_, &indexFile_};
  for (TBufferedFile* file : files) {
    if (file->IsOpen()) file->Flush();
  }
}

// A statement's own result starts a transaction each run, right after it
// was emptied: only its headers are pending then, and the flush that makes
// them the rollback point keeps them in memory, where only this table
// reads them back (a rollback, a dropped change), instead of in the file.
bool TDataTable::HoldStartingHeaders() {
  if (!BuffersServeCommits() || KeepsJournal()) return false;
  if (dataFile_.FieldDefsChanged() || indexFile_.IndexDefsChanged()) return false;
  TBufferedFile* files[] = {&blobFile_, &dataFile_, &indexFile_};
  for (TBufferedFile* file : files) {
    if (file->IsOpen() && file->HasDirtyBlocks()) return false;
  }
  // The headers FlushFiles would write, in its order.
  const bool blob = blobFile_.IsOpen() && blobFile_.HoldHeader(false);
  const bool data = dataFile_.IsOpen() && dataFile_.HoldHeader(blob);
  const bool index = indexFile_.IsOpen() && indexFile_.HoldHeader(false);
  if (index && !data && dataFile_.IsOpen()) dataFile_.HoldHeader(true);
  headersHeld_ = headersHeld_ || blob || data || index;
  return true;
}

void TDataTable::WriteHeldHeaders() {
  // Asked by every flush in a transaction: most tables never held any.
  if (!headersHeld_) return;
  TBufferedFile* files[] = {&blobFile_, &dataFile_, &indexFile_};
  for (TBufferedFile* file : files) {
    if (file->IsOpen()) file->WriteHeldHeader();
  }
}

void TDataTable::StartTransaction() {
  if (readOnly_ || inTransaction_) return;
  if (Exclusive && !HoldStartingHeaders()) FlushBuffers(false, false, false, false, false);
  if (RestrictedTransaction()) {
    if (lockEntry_ != nullptr && lockEntry_->TransLock()) CheckForChanges();
  } else {
    // The database holds the real lock over every table's byte.
    if (lockEntry_ != nullptr) lockEntry_->MarkHeld(tlTrans, true);
    CheckForChanges();
  }
  firstNewSlot_ = dataFile_.GetBlockCount() + 1;
  inTransaction_ = true;
}

void TDataTable::Commit(bool flushToDisk, bool end) {
  if (readOnly_ || !inTransaction_) return;
  WriteCommit(flushToDisk, end);
  FinishCommit(end);
}

// A temporary table of the in-memory database held exclusively (a
// statement's own result) has no reader but this object, no journal and
// nothing to make durable: what its commit would copy into the memory files
// stays in the buffers, as an exclusive table's changes between flushes
// do. A later transaction flushes them before it starts, so a rollback
// still finds its starting point in the files.
bool TDataTable::BuffersServeCommits() const {
  return Exclusive && Temporary && database_.IsMemoryDatabase() && journal_ == nullptr && commitList_.empty();
}

void TDataTable::WriteCommit(bool flushToDisk, bool end) {
  if (readOnly_ || !inTransaction_) return;
  // A commit that goes on into the transaction is the point its rollback
  // returns to: that one is written.
  if (end && BuffersServeCommits()) {
    inTransaction_ = false;
    try {
      // Outside a transaction the pools keep to their limits again.
      TBufferedFile* files[] = {&blobFile_, &dataFile_, &indexFile_};
      for (TBufferedFile* file : files) {
        if (file->IsOpen()) file->TrimBuffers();
      }
    } catch (...) {
      DropChanges();
      throw;
    }
    return;
  }
  inTransaction_ = false;
  const bool restricted = RestrictedTransaction() && lockEntry_ != nullptr;
  bool writeLocked = false;
  try {
    if (restricted && !lockEntry_->Holds(tlWrite)) {
      lockEntry_->WriteLock(false);
      writeLocked = true;
    }
    FlushFiles(end, false, flushToDisk, false, false);
    if (writeLocked) {
      writeLocked = false;
      lockEntry_->WriteUnlock(false);
    }
    if (!end) inTransaction_ = true;
  } catch (...) {
    // The files are as the last commit left them (or their journal waits
    // for the next opener): the changes still in memory are dropped and
    // the headers read again, so nothing of this commit stays looking
    // committed. The transaction is over.
    inTransaction_ = false;
    DropChanges();
    try {
      if (writeLocked) lockEntry_->WriteUnlock(false);
      if (restricted) lockEntry_->TransUnlock();
      CarryOutDeferredUnlocks();
    } catch (const std::exception&) {
      // The commit's own error is the one reported.
    }
    throw;
  }
}

void TDataTable::FinishCommit(bool end) {
  if (end && RestrictedTransaction() && lockEntry_ != nullptr) lockEntry_->TransUnlock();
  CarryOutDeferredUnlocks();
}

// Savepoints.

void TDataTable::BeginSavepoint() {
  if (savepointDepth_++ > 0) return;
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  try {
    for (TBufferedFile* file : files) {
      if (!file->IsOpen()) continue;
      if (!inTransaction_) file->MakeRoomBeforeSavepoint();
      file->BeginSavepoint();
    }
  } catch (...) {
    --savepointDepth_;
    for (TBufferedFile* file : files) file->EndSavepoint();
    throw;
  }
  savepointOpen_ = true;
}

void TDataTable::ForgetSavepoint() {
  if (!savepointOpen_) return;
  savepointOpen_ = false;
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  for (TBufferedFile* file : files) file->EndSavepoint();
}

void TDataTable::EndSavepoint() {
  if (savepointDepth_ == 0 || --savepointDepth_ > 0) return;
  ForgetSavepoint();
}

bool TDataTable::RollbackToSavepoint() {
  if (savepointDepth_ == 0 || --savepointDepth_ > 0) return false;
  if (!savepointOpen_) return false;
  savepointOpen_ = false;
  ++undoCount_;
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  bool restored = true;
  try {
    for (TBufferedFile* file : files) {
      if (file->IsOpen() && !file->RollbackToSavepoint()) restored = false;
    }
  } catch (const std::exception&) {
    restored = false;
  }
  for (TBufferedFile* file : files) file->EndSavepoint();
  if (!restored) {
    // A pool that could not be put back goes whole: the table is then as
    // its files hold it.
    try {
      DiscardBuffers(true, true, true);
    } catch (const std::exception&) {
      journalCheckPending_ = true;
    }
  }
  // New change counters: every cursor of the table settles anew, as after
  // a rollback.
  MarkHeadersChanged(true, true, true);
  return true;
}

void TDataTable::Rollback() {
  if (readOnly_ || !inTransaction_) return;
  ForgetSavepoint();
  inTransaction_ = false;
  ++undoCount_;
  // A change the transaction began on disk (a cut) goes back too.
  RollBackJournal();
  DiscardBuffers(true, true, true);
  CarryOutDeferredUnlocks();
  if (RestrictedTransaction() && lockEntry_ != nullptr) lockEntry_->TransUnlock();
}

void TDataTable::CheckFileHeaders(TCursorServices* cursor, bool verifyOnly, bool& blobResult, bool& indexResult,
                                  bool& dataResult) {
  try {
    dataResult = dataFile_.RepairHeader(cursor, verifyOnly);
    // A BLOB file the damaged header kept closed is the table's again.
    if (!verifyOnly && HasBlobFile() && !blobFile_.IsOpen() && blobFile_.Exists()) {
      blobFile_.Open();
      TakeBorneOutBlobBlockSize();
    }
    // Without its BLOB file the table cannot be opened: a repair makes an
    // empty one (the records' references to it are then cleared).
    bool blobFileMissing = false;
    if (HasBlobFile() && !blobFile_.IsOpen() && !blobFile_.Exists()) {
      blobFileMissing = true;
      if (cursor != nullptr) cursor->DoLog(verifyOnly ? "Missing BLOB file" : "Missing BLOB file, error fixed");
      if (!verifyOnly) CreateEmptyBlobFile();
    }
    dataResult = CheckTakenSizes(cursor, verifyOnly) && dataResult;
    indexResult = indexFile_.RepairHeader(cursor, verifyOnly);
    // Blocks of a size nothing bears out cannot be judged.
    blobResult = HasBlobFile() && blobFile_.IsOpen() && !blobBlockSize_.Unfit
                     ? blobFile_.RepairHeader(cursor, verifyOnly)
                     : true;
    if (blobFileMissing) blobResult = false;
    // What a repair cut off the files is committed at once; the fixed
    // header items wait for the next flush as before.
    if (journal_ && commitList_.empty() && !inTransaction_) CompleteJournal();
  } catch (...) {
    if (journal_ && commitList_.empty()) RollBackJournal();
    throw;
  }
}

void TDataTable::CreateEmptyBlobFile() {
  // A new file: nothing of it needs keeping.
  creatingFiles_ = true;
  try {
    blobFile_.CreateNew();
    blobFile_.WriteHeader(true);
    blobFile_.Close();
  } catch (...) {
    creatingFiles_ = false;
    throw;
  }
  creatingFiles_ = false;
  blobFile_.Open();
  TakeBorneOutBlobBlockSize();
}

bool TDataTable::CheckTakenSizes(TCursorServices* cursor, bool verifyOnly) {
  bool sound = true;
  const auto check = [&](TTakenSize& taken, const std::string& what) {
    if (!taken.Taken && !taken.Unfit) return;
    sound = false;
    const std::string text = "Invalid " + what + " in table header";
    const char* suffix = taken.Unfit ? ", error cannot be fixed" : ", error fixed";
    if (cursor != nullptr) cursor->DoLog(verifyOnly ? text : text + suffix);
    if (verifyOnly) return;
    // Nothing bears a size out: the blocks cannot be read, and the repair
    // stops before it changes anything.
    if (taken.Unfit) RaiseTableError(errHeaderCorrupt);
    taken = {};
    dataFile_.SetPendingChange();
  };
  check(indexPageSize_, "index page size");
  check(blobBlockSize_, "BLOB block size");
  return sound;
}

}  // namespace pictova::db
