// Transactions of a database: over all tables (the database transaction lock
// from start to end, the all-tables write lock around each commit) or over
// listed tables (each table's transaction byte, taken in ascending slot
// order).

#include <algorithm>

#include "db/core/path_names.h"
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
          return CompareShortText(TrimBlanks(name), TrimBlanks(table->TableName())) == 0;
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

void TDataDirectory::Commit(bool forceFlush, bool end) {
  if (ReadOnly || !inTransaction_) return;
  const std::vector<TDataTable*> members = restricted_ ? transactionTables_ : OpenTablePointers();
  std::exception_ptr failure;
  std::size_t committed = 0;
  if (!restricted_) locks_->WriteLockAll();
  try {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      (*it)->Commit(forceFlush, end);
      ++committed;
    }
  } catch (...) {
    failure = std::current_exception();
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
    std::vector<TDataTable*> rest(members.begin(), members.end() - static_cast<std::ptrdiff_t>(committed));
    std::exception_ptr ignored;
    RollbackTables(rest, ignored);
    if (!restricted_) {
      try {
        locks_->TransUnlockAll();
      } catch (const std::exception&) {
        // The commit's own error is the one reported.
      }
    }
    inTransaction_ = false;
    transactionTables_.clear();
    try {
      CloseUnusedTables();
    } catch (const std::exception&) {
      // Likewise.
    }
    std::rethrow_exception(failure);
  }
  if (end) {
    if (!restricted_) locks_->TransUnlockAll();
    inTransaction_ = false;
    transactionTables_.clear();
    CloseUnusedTables();
  }
}

void TDataDirectory::Rollback() {
  if (ReadOnly || !inTransaction_) return;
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
