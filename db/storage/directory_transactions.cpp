// Transactions of a database: over all tables (the database transaction lock
// from start to end, the all-tables write lock around each commit) or over
// listed tables (each table's transaction byte, taken in ascending slot
// order; at a commit that writes several of them, their write locks, in the
// same order, until the commit point).

#include <algorithm>
#include <optional>
#include <span>

#include "db/core/path_names.h"
#include "db/storage/commit_list.h"
#include "db/storage/data_directory.h"
#include "db/storage/file_table.h"

namespace pictova::db {

std::vector<TDataTable*> TDataDirectory::OpenTablePointers() const {
  std::vector<TDataTable*> pointers;
  pointers.reserve(tables_.size());
  for (const auto& table : tables_) pointers.push_back(table.get());
  return pointers;
}

void TDataDirectory::RollbackTables(const std::vector<TDataTable*>& tables, std::exception_ptr& failure) {
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    try {
      (*it)->Rollback();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
}

void TDataDirectory::StartTransaction(const std::vector<std::string>* tables) {
  if (ReadOnly || inTransaction_) return;
  if (tables != nullptr && !tables->empty()) {
    restricted_ = true;
    std::vector<TDataTable*> joined;
    try {
      std::vector<std::string> names;
      for (const std::string& listed : *tables) {
        names.push_back(ShortTableName(listed));
        OpenTable(names.back(), "", true, true, false, false, false, false);
      }
      std::vector<TDataTable*> members;
      for (const auto& table : tables_) {
        const bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
          return SameFileName(name, table->TableName());
        });
        if (listed) members.push_back(table.get());
      }
      // One order for every session: tables without a slot first, then by
      // slot, so two transactions never wait for each other in a circle.
      std::stable_sort(members.begin(), members.end(), [](const TDataTable* a, const TDataTable* b) {
        const std::int32_t slotA = a->LockEntry() != nullptr ? a->LockEntry()->Slot() : 0;
        const std::int32_t slotB = b->LockEntry() != nullptr ? b->LockEntry()->Slot() : 0;
        return slotA < slotB;
      });
      for (TDataTable* table : members) {
        table->StartTransaction();
        joined.push_back(table);
      }
      transactionTables_ = members;
    } catch (...) {
      std::exception_ptr ignored;
      RollbackTables(joined, ignored);
      transactionTables_.clear();
      throw;
    }
  } else {
    restricted_ = false;
    locks_->TransLockAll();
    std::vector<TDataTable*> joined;
    try {
      for (const auto& table : tables_) {
        if (!table->IsOpen()) continue;
        table->StartTransaction();
        joined.push_back(table.get());
      }
    } catch (...) {
      std::exception_ptr ignored;
      RollbackTables(joined, ignored);
      try {
        locks_->TransUnlockAll();
      } catch (const std::exception&) {
        // The start's own error is the one reported.
      }
      throw;
    }
  }
  inTransaction_ = true;
}

void TDataDirectory::StartTableTransaction(TDataTable& table) {
  if (ReadOnly || inTransaction_) return;
  const bool listed = std::any_of(tables_.begin(), tables_.end(),
                                  [&](const std::unique_ptr<TDataTable>& held) { return held.get() == &table; });
  if (!listed || !table.IsOpen()) {
    const std::vector<std::string> tables{table.TableName()};
    StartTransaction(&tables);
    return;
  }
  restricted_ = true;
  try {
    table.StartTransaction();
  } catch (...) {
    transactionTables_.clear();
    throw;
  }
  transactionTables_.assign(1, &table);
  inTransaction_ = true;
}

void TDataDirectory::Commit(bool forceFlush, bool end) {
  if (ReadOnly || !inTransaction_) return;
  ReleaseIdleCursors(nullptr);
  if (restricted_ && end && transactionTables_.size() == 1) {
    CommitSingleTable(forceFlush);
    return;
  }
  // The members are copied: a table closed on the way leaves the list. A
  // transaction of one table (a statement's result each run) copies it
  // without a heap block.
  TDataTable* single[1] = {nullptr};
  std::vector<TDataTable*> copied;
  std::span<TDataTable* const> members;
  if (restricted_ && transactionTables_.size() == 1) {
    single[0] = transactionTables_.front();
    members = single;
  } else {
    copied = restricted_ ? transactionTables_ : OpenTablePointers();
    members = copied;
  }
  std::exception_ptr failure;
  std::size_t written = 0;
  std::vector<TDataTableLocks*> writeLocked;
  // Made only for a commit over several tables: most write one.
  std::optional<TCommitList> list;
  std::vector<TDataTable*> listed;
  if (!restricted_) locks_->WriteLockAll();
  try {
    // Two tables or more to write commit all or none: each one's journal
    // names a commit list, and removing the list is the commit point. Until
    // then every one of them stays write-locked.
    for (TDataTable* table : members) {
      if (table->KeepsJournal() && table->HasPendingWrites()) listed.push_back(table);
    }
    if (listed.size() > 1) {
      std::vector<TDataTableLocks*> entries;
      std::vector<std::string> journals;
      for (TDataTable* table : listed) {
        if (table->LockEntry() != nullptr) entries.push_back(table->LockEntry());
        journals.push_back(table->TableName() + JournalExtension);
      }
      if (!entries.empty()) writeLocked = locks_->WriteLockTables(entries);
      list.emplace(Engine(), directory_);
      list->Create(journals);
      for (TDataTable* table : listed) table->JoinCommitList(list->Name());
    } else {
      listed.clear();
    }
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      (*it)->WriteCommit(forceFlush, end);
      ++written;
    }
    if (list && list->Exists()) list->Remove();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The tables written so far go back to the last commit (the one that
    // failed has already); the list goes once none of them needs it.
    for (std::size_t i = 0; i < written; ++i) {
      TDataTable* table = members[members.size() - 1 - i];
      if (std::find(listed.begin(), listed.end(), table) != listed.end()) continue;
      try {
        if (table->IsInTransaction()) {
          table->Rollback();
        } else {
          table->FinishCommit(end);
        }
      } catch (const std::exception&) {
        // The commit's own error is the one reported.
      }
    }
    for (TDataTable* table : listed) table->AbandonListedCommit();
    if (list && list->Exists()) {
      bool pending = false;
      // A journal that could not be rolled back still needs the list: it
      // is rolled back at the next lock of its table.
      for (TDataTable* table : listed) pending = pending || table->HasActiveJournal() || table->HasPendingRecovery();
      try {
        if (!pending) list->Remove();
      } catch (const std::exception&) {
        // Whoever meets one of its journals next removes it.
      }
    }
  } else {
    for (TDataTable* table : listed) table->EndListedCommit();
  }
  for (auto it = writeLocked.rbegin(); it != writeLocked.rend(); ++it) {
    try {
      (*it)->WriteUnlock(false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (!failure) {
    try {
      for (auto it = members.rbegin(); it != members.rend(); ++it) (*it)->FinishCommit(end);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!restricted_) {
    try {
      locks_->WriteUnlockAll();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) {
    // A table that failed has dropped its changes; the tables not reached
    // yet drop theirs too, and the transaction ends.
    std::vector<TDataTable*> rest(members.begin(), members.end() - static_cast<std::ptrdiff_t>(written));
    std::exception_ptr ignored;
    RollbackTables(rest, ignored);
    if (!restricted_) {
      try {
        locks_->TransUnlockAll();
      } catch (const std::exception&) {
        // The commit's own error is the one reported.
      }
    }
    EndFailedCommit(failure);
  }
  if (end) {
    if (!restricted_) locks_->TransUnlockAll();
    inTransaction_ = false;
    transactionTables_.clear();
    CloseUnusedTables();
  }
}

// A transaction of one table (a statement's result each run) ends: no
// commit list to write (that takes two tables), no lock of the database's
// to take or give back (the table's own transaction holds its locks), and
// on a failure only this table to roll back, as the general course does.
void TDataDirectory::CommitSingleTable(bool forceFlush) {
  TDataTable* table = transactionTables_.front();
  std::exception_ptr failure;
  bool written = false;
  try {
    table->WriteCommit(forceFlush, true);
    written = true;
    table->FinishCommit(true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A table that failed its write has dropped its changes; one written
    // whose locks failed to go stays committed.
    if (!written) {
      std::exception_ptr ignored;
      RollbackTables({table}, ignored);
    }
    EndFailedCommit(failure);
  }
  inTransaction_ = false;
  transactionTables_.clear();
  CloseUnusedTables();
}

// A commit that failed ends the transaction all the same and reports its
// own error.
void TDataDirectory::EndFailedCommit(const std::exception_ptr& failure) {
  inTransaction_ = false;
  transactionTables_.clear();
  try {
    CloseUnusedTables();
  } catch (const std::exception&) {
    // The commit's own error is the one reported.
  }
  std::rethrow_exception(failure);
}

void TDataDirectory::Rollback() {
  if (ReadOnly || !inTransaction_) return;
  ReleaseIdleCursors(nullptr);
  std::exception_ptr failure;
  RollbackTables(restricted_ ? transactionTables_ : OpenTablePointers(), failure);
  if (!restricted_) {
    try {
      locks_->TransUnlockAll();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  inTransaction_ = false;
  transactionTables_.clear();
  CloseUnusedTables();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CommitPending() {
  if (inTransaction_) Commit(true, true);
}

void TDataDirectory::CloseUnusedTables() {
  for (std::size_t i = tables_.size(); i > 0; --i) {
    if (i > tables_.size()) continue;
    TDataTable* table = tables_[i - 1].get();
    if (table->UseCount() == 0) CloseTable(table, true, false, false, false);
  }
}

}  // namespace pictova::db
