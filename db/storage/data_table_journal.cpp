// A table's rollback journal: keeping the old bytes before a change, the
// commit point, putting the files back after a failure, and recovering a
// journal that a writer which died left behind.

#include <algorithm>
#include <iterator>

#include "db/storage/data_directory.h"
#include "db/storage/data_table.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

std::string TDataTable::JournalFileName() const { return FolderOf(database_) + tableName_ + JournalExtension; }

bool TDataTable::KeepsJournal() const {
  return open_ && !readOnly_ && !Temporary && !creatingFiles_ && !database_.IsMemoryDatabase();
}

bool TDataTable::HasPendingWrites() {
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  for (TBufferedFile* file : files) {
    if (file->IsOpen() && file->HasPendingWrites()) return true;
  }
  return false;
}

TJournalFiles TDataTable::JournalFiles(bool forRecovery) {
  // An index file made anew at this open holds nothing a dead writer's
  // journal could put back.
  TEngineFile* index = forRecovery && indexRecreated_ ? nullptr : &indexFile_;
  return {&dataFile_, index, blobFile_.IsOpen() ? &blobFile_ : nullptr};
}

int TDataTable::JournalRole(const TBufferedFile& file) const {
  if (&file == &indexFile_) return jfIndex;
  if (&file == &blobFile_) return jfBlob;
  return jfData;
}

TDataTable::TWriteProtection TDataTable::TakeWriteProtection() {
  TWriteProtection taken;
  if (lockEntry_ == nullptr || lockEntry_->Holds(tlWrite)) return taken;
  // The table's own read byte lies inside its write range.
  if (lockEntry_->Holds(tlRead)) {
    lockEntry_->ReadUnlock();
    taken.GaveUpRead = true;
  }
  try {
    lockEntry_->WriteLock(false);
    taken.TookWrite = true;
  } catch (...) {
    if (taken.GaveUpRead) lockEntry_->ReadLock();
    throw;
  }
  return taken;
}

void TDataTable::GiveBackWriteProtection(TWriteProtection& taken) {
  const TWriteProtection held = taken;
  taken = TWriteProtection{};
  if (lockEntry_ == nullptr) return;
  if (held.TookWrite) lockEntry_->WriteUnlock(false);
  if (held.GaveUpRead) lockEntry_->ReadLock();
}

void TDataTable::BeforeFileChange(TBufferedFile& file, std::int64_t offset, std::int64_t count) {
  if (!KeepsJournal()) return;
  if (!journal_) BeginJournal();
  // A write of the data header raises its change counter by itself.
  if (&file == &dataFile_ && offset == 0 && count > 0) headerFirstPending_ = false;
  journal_->MarkChanged(JournalRole(file));
  journal_->Keep(JournalRole(file), offset, count);
  if (journal_->HasPending()) SyncJournal();
}

void TDataTable::BeginJournal() {
  journalProtection_ = TakeWriteProtection();
  try {
    // A journal left by a writer that died before it changed anything
    // (else the change check would have met it) goes first.
    // One that holds nothing to put back (an earlier commit's) is written
    // over.
    std::unique_ptr<TEngineFile> cold;
    RecoverJournal(Engine(), JournalFileName(), JournalFiles(true), GetMessageName(), false, &cold);
    auto journal = std::make_unique<TRollbackJournal>(Engine(), JournalFileName(), JournalFiles(false),
                                                      GetMessageName());
    journal->Begin(commitList_, std::move(cold));
    journal->Keep(jfData, 0, FileHeaderSize);
    journal_ = std::move(journal);
    headerFirstPending_ = true;
  } catch (...) {
    GiveBackWriteProtection(journalProtection_);
    throw;
  }
}

void TDataTable::SyncJournal() {
  journal_->Sync();
  if (!headerFirstPending_) return;
  // Before any other byte changes, the data header shows a new counter:
  // whoever looks at the table next sees a change and looks for the
  // journal.
  headerFirstPending_ = false;
  dataFile_.WriteHeader(true);
}

void TDataTable::PrepareJournal(bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader) {
  struct TPart {
    TBufferedFile* File;
    bool ForceHeader;
  };
  const TPart parts[] = {{&dataFile_, forceDataHeader}, {&indexFile_, forceIndexHeader}, {&blobFile_, forceBlobHeader}};
  std::vector<std::pair<int, TFileRegion>> regions;
  for (const TPart& part : parts) {
    if (!part.File->IsOpen()) continue;
    std::vector<TFileRegion> own;
    part.File->AddPendingRegions(own);
    if (part.ForceHeader) own.push_back({0, static_cast<std::int64_t>(FileHeaderSize)});
    for (const TFileRegion& region : own) regions.emplace_back(JournalRole(*part.File), region);
  }
  if (regions.empty()) return;
  if (!journal_) BeginJournal();
  // Headers the flush may write besides (forced by the others).
  for (const TPart& part : parts) {
    if (part.File->IsOpen()) journal_->Keep(JournalRole(*part.File), 0, FileHeaderSize);
  }
  for (const auto& [role, region] : regions) journal_->Keep(role, region.Offset, region.Length);
  if (journal_->HasPending()) SyncJournal();
}

void TDataTable::CompleteJournal() {
  TBufferedFile* files[] = {&blobFile_, &dataFile_, &indexFile_};
  const auto changed = [&](TBufferedFile* file) { return file->IsOpen() && journal_->Changed(JournalRole(*file)); };
  // Each flush waits for its file's writes: started together, they run at
  // once on the device instead of one after the other.
  if (std::count_if(std::begin(files), std::end(files), changed) > 1) {
    for (TBufferedFile* file : files) {
      if (changed(file)) file->StartFlush();
    }
  }
  for (TBufferedFile* file : files) {
    if (changed(file)) file->Flush();
  }
  if (commitList_.empty()) EndJournal();
}

void TDataTable::EndJournal() {
  // A listed commit went through with its list's removal.
  if (journal_->Listed()) {
    journal_->Remove();
  } else {
    journal_->Retire();
    journalRetired_ = true;
  }
  journal_.reset();
  headerFirstPending_ = false;
  GiveBackWriteProtection(journalProtection_);
  if (writeUnlockDeferred_) {
    writeUnlockDeferred_ = false;
    if (lockEntry_ != nullptr) lockEntry_->WriteUnlock(false);
  }
}

void TDataTable::RollBackJournal() {
  if (!journal_) return;
  try {
    journal_->RollBack();
  } catch (const std::exception&) {
    // The journal stays on disk; the next lock of the table rolls it back.
    journalCheckPending_ = true;
  }
  journal_.reset();
  headerFirstPending_ = false;
  try {
    GiveBackWriteProtection(journalProtection_);
    if (writeUnlockDeferred_) {
      writeUnlockDeferred_ = false;
      if (lockEntry_ != nullptr) lockEntry_->WriteUnlock(false);
    }
  } catch (const std::exception&) {
    // Released with the handles at the latest.
  }
}

void TDataTable::DropChanges() {
  ForgetSavepoint();
  ++undoCount_;
  RollBackJournal();
  try {
    DiscardBuffers(true, true, true);
  } catch (const std::exception&) {
    // The headers are read again at the next change check.
    journalCheckPending_ = true;
  }
}

bool TDataTable::RecoverLeftJournal() {
  if (journal_) return false;
  journalCheckPending_ = false;
  if (Temporary || database_.IsMemoryDatabase() || !open_) return false;
  const std::string name = JournalFileName();
  // An earlier commit's journal, kept to be written over, needs no lock.
  if (!Engine().FileExists(name, false) || IsRetiredJournal(Engine(), name)) return false;
  if (readOnly_) {
    RecoverJournal(Engine(), name, JournalFiles(true), GetMessageName(), true);
    return false;
  }
  TWriteProtection taken = TakeWriteProtection();
  TJournalOutcome outcome = joNone;
  try {
    outcome = RecoverJournal(Engine(), name, JournalFiles(true), GetMessageName(), false);
  } catch (...) {
    journalCheckPending_ = true;
    try {
      GiveBackWriteProtection(taken);
    } catch (const std::exception&) {
      // The recovery's own error is the one reported.
    }
    throw;
  }
  GiveBackWriteProtection(taken);
  return outcome != joNone;
}

void TDataTable::RecoverPending() {
  if (!HasPendingRecovery()) return;
  // A transaction still open committed before (the journal left is one its
  // commit had done with): its changes stay.
  if (RecoverLeftJournal() && !inTransaction_) DiscardBuffers(true, true, true);
}

void TDataTable::JoinCommitList(const std::string& listName) { commitList_ = listName; }

void TDataTable::EndListedCommit() {
  if (commitList_.empty()) return;
  commitList_.clear();
  if (!journal_) return;
  try {
    EndJournal();
  } catch (const std::exception&) {
    // Past the commit point a journal left behind names a list that is
    // gone: whoever meets it only removes it.
    journal_.reset();
    journalCheckPending_ = true;
    try {
      GiveBackWriteProtection(journalProtection_);
    } catch (const std::exception&) {
      // Released with the handles at the latest.
    }
  }
}

void TDataTable::AbandonListedCommit() {
  commitList_.clear();
  inTransaction_ = false;
  DropChanges();
  try {
    if (RestrictedTransaction() && lockEntry_ != nullptr) lockEntry_->TransUnlock();
    CarryOutDeferredUnlocks();
  } catch (const std::exception&) {
    // The commit's own error is the one reported.
  }
}

void TDataTable::RemoveRetiredJournal() {
  if (!journalRetired_) return;
  journalRetired_ = false;
  try {
    // Without the table's write lock another session may be about to
    // write over the journal: it stays for that one.
    if (lockEntry_ != nullptr && !lockEntry_->Holds(tlWrite)) {
      if (lockEntry_->Holds(tlRead)) lockEntry_->ReadUnlock();
      if (!lockEntry_->TryWriteLock()) return;
    }
    const std::string name = JournalFileName();
    if (IsRetiredJournal(Engine(), name)) Engine().DeleteFile(name, false);
  } catch (const std::exception&) {
    // The journal stays: it holds nothing, and the next commit writes over
    // it.
  }
}

void TDataTable::RecoverJournalOfClosedTable() {
  SetFileNames(true);
  if (!Temporary) RecoverTableRewrite(database_, tableName_);
  RecoverJournalOnDisk(false);
}

TDataTableLocks* TDataTable::WriteLockClosedTable(bool wait, bool& refused) {
  refused = false;
  TDataDirectoryLocks* locks = database_.Locks();
  if (Exclusive || locks == nullptr || locks->LockingDisabled() || locks->HoldsAllTablesWrite()) return nullptr;
  TDataTableLocks* slot = locks->GetTableLocks(tableName_);
  if (slot->Holds(tlWrite)) return nullptr;
  if (wait) {
    slot->WriteLock(false);
  } else if (!slot->TryWriteLock()) {
    refused = true;
    return nullptr;
  }
  return slot;
}

void TDataTable::RecoverJournalOnDisk(bool keepRetired) {
  if (Temporary || database_.IsMemoryDatabase()) return;
  const std::string name = JournalFileName();
  if (!Engine().FileExists(name, false)) return;
  if (keepRetired && IsRetiredJournal(Engine(), name)) {
    // One that a writer which died left longer than any kept one goes,
    // unless someone writes to the table this moment.
    if (readOnly_) return;
    bool refused = false;
    TDataTableLocks* slot = WriteLockClosedTable(false, refused);
    if (refused) return;
    RemoveDeadWritersJournal(Engine(), name);
    if (slot != nullptr) slot->WriteUnlock(false);
    return;
  }
  bool refused = false;
  TDataTableLocks* slot = WriteLockClosedTable(true, refused);
  const bool locked = slot != nullptr;
  // The files are opened as they are, without their header checks: a
  // header the dead writer left half written is what the journal mends.
  TBufferedFile* files[] = {&dataFile_, &indexFile_, &blobFile_};
  const auto closeAll = [&] {
    for (TBufferedFile* file : files) {
      if (file->IsOpen()) file->TEngineFile::Close();
    }
  };
  try {
    bool readOnly = readOnly_;
    for (TBufferedFile* file : files) {
      if (!file->Exists()) continue;
      file->TEngineFile::Open();
      readOnly = readOnly || file->ReadOnly;
    }
    RecoverJournal(Engine(), name, {&dataFile_, &indexFile_, &blobFile_}, GetMessageName(), readOnly);
  } catch (...) {
    closeAll();
    if (locked) slot->WriteUnlock(false);
    throw;
  }
  closeAll();
  if (locked) slot->WriteUnlock(false);
}

}  // namespace pictova::db
