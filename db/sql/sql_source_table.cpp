/*
 * Represents one table a query reads. It turns a written name into a database and a table name,
 * and opens a cursor on it, or takes an idle one. It also keeps filters built for conditions, so a
 * later run of the same statement can reuse them. Names can be set only before the cursor opens.
 * OpenCursor picks the directory once, and the destructor parks the cursor for reuse and closes
 * the directory. KeepFilter records a filter together with its folded condition and the table
 * contents; AdoptKeptFilter reuses it while these still match; ReleaseFilters and
 * DropUnadoptedFilters discard the rest.
 */
#include "db/sql/sql_source_table.h"

#include <algorithm>
#include <new>

#include "db/core/expressions/exp_tree.h"
#include "db/core/path_names.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_idle_cursors.h"
#include "db/sql/sql_query.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/data_table.h"
#include "db/storage/filter.h"

namespace pictova::db {

namespace {

std::string DirectoryPart(const std::string& name) {
  // Returns the folder before the last backslash or colon, keeping a colon. "C:\data\orders" gives
  // "C:\data", "C:orders" gives "C:", and a name with neither gives an empty string.
  const std::size_t at = name.find_last_of("\\:");
  if (at == std::string::npos) return {};
  return RemoveTrailingBackslashes(name.substr(0, name[at] == ':' ? at + 1 : at));
}

// A node whose value depends on nothing but the table's record and the
// tree itself: no function (it might answer differently on a later run),
// no sub-query, no column of another table. Its constants were folded
// with this run's values, which the kept tree compares.
bool DependsOnRecordOnly(const TExpToken* node, const TExpSource* table) {
  // An absent child is a leaf, so it does not disqualify the tree.
  if (node == nullptr) return true;
  switch (node->Kind) {
    case tkColumn:
      if (node->Source != table) return false;
      break;
    case tkConstant:
    case tkUnary:
    case tkBinary:
    case tkCompare: break;
    case tkPredicate:
      switch (node->Code) {
        case ecLike:
        case ecNotLike:
        case ecBetween:
        case ecNotBetween:
        case ecInList:
        case ecNotInList: break;
        default: return false;
      }
      break;
    default: return false;
  }
  // Children and arguments are checked recursively, so a single forbidden node anywhere rejects
  // the whole tree.
  if (!DependsOnRecordOnly(node->Left, table) || !DependsOnRecordOnly(node->Right, table)) return false;
  for (const TExpToken* argument : node->Arguments) {
    if (!DependsOnRecordOnly(argument, table)) return false;
  }
  return true;
}

}  // namespace

TSourceTable::TSourceTable(TDataQuery& query) : query_(query) {}

TSourceTable::~TSourceTable() {
  TKeptCapacity<decltype(record_)>::Give(record_);
  // The statement's own database is alive; Park refuses a cursor that is
  // not.
  if (ParkCursor && !Exclusive && cursor_ != nullptr && directory_ == &query_.GetDirectory()) {
    try {
      TIdleCursors::Of(*directory_, true)->Park(cursor_);
    } catch (const std::bad_alloc&) {
      // Closed below, as without parking.
    }
  }
  cursor_.reset();
  // By pointer only: the database may be gone already with its session's.
  if (directory_ != nullptr) query_.GetSession().CloseDirectory(directory_);
}

void TSourceTable::SetTableName(const std::string& name) {
  // Once the cursor is open, a new name is ignored.
  if (IsOpen()) return;
  TDataDirectory& own = query_.GetDirectory();
  // A plain name, as nearly every statement has, holds no delimiter to turn,
  // no folder and no extension: it is the table's name as it stands.
  const bool plain =
      std::none_of(name.begin(), name.end(), [](char c) { return c == '.' || c == '/' || c == '\\' || c == ':'; });
  if (plain) {
    if (name == nameSet_) return;
    nameSet_ = name;
    tableName_ = name;
  } else {
    std::string normalized = name;
    for (char& c : normalized) {
      // Forward slashes become backslashes, so nameSet_ compares alike and DirectoryPart finds the
      // separators.
      if (c == '/') c = '\\';
    }
    if (normalized == nameSet_) return;
    nameSet_ = std::move(normalized);
    tableName_ = ExtractFileBaseName(nameSet_, own.Engine().TableDataExtension);
  }
  // A name with a path takes its folder, or "Memory" for the memory database. When the statement's
  // own database is in memory, the table is there too. Otherwise ownFolder_ defers the folder to
  // DatabaseName.
  if (!plain && ContainsPathDelimiter(nameSet_)) {
    const std::string folder = DirectoryPart(nameSet_);
    databaseName_ = IsMemoryDatabaseName(folder) ? std::string("Memory") : folder;
    ownFolder_ = false;
  } else if (own.IsMemoryDatabase()) {
    databaseName_ = "Memory";
    ownFolder_ = false;
  } else {
    databaseName_.clear();
    ownFolder_ = true;
  }
  // An explicitly set correlation name is kept across renames.
  if (correlationName_.empty()) correlationName_ = tableName_;
}

const std::string& TSourceTable::DatabaseName() const {
  // With ownFolder_, the folder is read from the statement's directory at the time of the call.
  return ownFolder_ ? query_.GetDirectory().Directory() : databaseName_;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
  if (IsOpen() || name == correlationName_) return;
  correlationName_ = name;
}

void TSourceTable::OpenCursor(bool writable) {
  TDataDirectory& own = query_.GetDirectory();
  TDataSession& session = own.Session();
  // The directory is chosen only once; later opens reuse it.
  if (directory_ == nullptr) {
    const std::string& databaseName = DatabaseName();
    if (IsMemoryDatabaseName(databaseName)) {
      directory_ = session.OpenDirectory("Memory", "", own.OpenFlags, false);
    } else if (!own.IsMemoryDatabase() && (ownFolder_ || databaseName == own.Directory())) {
      // The statement's own folder: the session's search would find it.
      own.IncUse();
      directory_ = &own;
    } else {
      directory_ = session.OpenDirectory("", databaseName, own.OpenFlags, false);
    }
  }
  // Kept filters belonged to the previous cursor.
  kept_.clear();
  // An idle cursor is reused only for a writable, shared cursor on the statement's own database
  // inside a transaction. record_ is emptied either way, so AllocRecordBuffer must follow.
  if (ReuseIdleCursor && writable && !Exclusive && directory_ == &own && own.InTransaction()) {
    if (TIdleCursors* idle = TIdleCursors::Of(own, false)) {
      cursor_ = idle->Take(tableName_, AppendOnly);
      if (cursor_ != nullptr) {
        record_.clear();
        return;
      }
    }
  }
  cursor_ = std::make_unique<TSqlCursor>(*directory_, tableName_);
  TSqlOpenFlags flags;
  flags.ReadOnly = !writable;
  flags.Exclusive = Exclusive;
  flags.EngineCursor = true;
  flags.AppendOnly = AppendOnly && writable;
  cursor_->SetOpenFlags(flags);
  cursor_->Open();
  record_.clear();
}

void TSourceTable::AllocRecordBuffer() {
  TKeptCapacity<decltype(record_)>::Take(record_);
  // The buffer is sized to the open cursor's record and zero-filled.
  record_.assign(static_cast<std::size_t>(cursor_->RecordSize()), 0);
}

int TSourceTable::FindField(const std::string& name) const {
  // Returns 0 when no cursor is open.
  if (cursor_ == nullptr || !cursor_->IsOpen()) return 0;
  return cursor_->FieldNumberOf(name);
}

int TSourceTable::GetFirstField(std::string& name) const {
  const int count = cursor_->FieldCount();
  // Field numbers start at 1. If every field is hidden, the result is 0 with an empty name.
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = cursor_->TableField(n);
    if (TSqlCursor::IsHiddenField(field)) continue;
    name = field.Name();
    return n;
  }
  name.clear();
  return 0;
}

// Kept filters.

void TSourceTable::ReleaseFilters(bool keep) {
  if (cursor_ == nullptr) return;
  // With keep false, held stays empty, so the cursor is left with no kept filter.
  if (!keep) kept_.clear();
  std::vector<TSqlFilter*>& held = heldFilters_;
  held.clear();
  TDataTable* table = cursor_->Cursor() != nullptr ? cursor_->Cursor()->Table() : nullptr;
  // The loop walks backward, so an erase does not skip the next entry.
  for (std::size_t at = kept_.size(); at-- > 0;) {
    TKeptFilter& kept = kept_[at];
    // A change this session made is known already: the filter goes now
    // instead of being evaluated again when the next read takes the change
    // in, only to be replaced.
    if (table != nullptr && cursor_->HoldsFilter(kept.Filter) && kept.Filter->Active() &&
        table->Contents() == kept.Contents) {
      // Adopted is reset, so a filter that the next run does not adopt is removed by
      // DropUnadoptedFilters.
      kept.Adopted = false;
      held.push_back(kept.Filter);
    } else {
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  if (held.empty()) {
    cursor_->DropFilter(nullptr);
  } else {
    cursor_->DropFiltersExcept(held);
  }
}

TSqlFilter* TSourceTable::AdoptKeptFilter(const TExpToken& condition, const TExpToken* folded, bool costs) {
  for (std::size_t at = 0; at < kept_.size(); ++at) {
    TKeptFilter& kept = kept_[at];
    if (kept.Condition != &condition) continue;
    TTableContents now;
    // The filter is reused only if the cursor still holds it active, no range is set, the folded
    // tree is the same, and the table contents are unchanged. It is reused at most once per run.
    if (folded != nullptr && !kept.Adopted && kept.Costs == costs && !cursor_->RangeActive() &&
        cursor_->HoldsFilter(kept.Filter) && kept.Filter->Active() &&
        (kept.Folded.get() == folded || SameTokenTrees(kept.Folded.get(), folded)) &&
        cursor_->Cursor()->ContentsForKeeping(now) && now == kept.Contents) {
      kept.Adopted = true;
      return kept.Filter;
    }
    // A stale entry for this condition goes at once, and the caller builds a new filter.
    DropKeptFilter(at);
    return nullptr;
  }
  return nullptr;
}

bool TSourceTable::CanKeepFilter(const TExpToken& folded) const {
  if (cursor_ == nullptr || cursor_->RangeActive()) return false;
  for (int n = 1; n <= cursor_->FieldCount(); ++n) {
    // A table with any calculated field never keeps filters.
    if (cursor_->TableField(n).Calculated()) return false;
  }
  return DependsOnRecordOnly(&folded, this);
}

const TExpToken* TSourceTable::KeptFolded(const TExpToken& condition) const {
  for (const TKeptFilter& kept : kept_) {
    if (kept.Condition == &condition) return kept.Folded.get();
  }
  return nullptr;
}

bool TSourceTable::FoldsAlike(const TExpToken& condition) const { return DependsOnRecordOnly(&condition, this); }

void TSourceTable::KeepFilter(const TExpToken& condition, TTokenTree folded, TSqlFilter* filter,
                              const TTableContents& contents, bool costs) {
  // One entry per condition: an older filter for the same condition is dropped first.
  for (std::size_t at = 0; at < kept_.size(); ++at) {
    if (kept_[at].Condition == &condition) {
      DropKeptFilter(at);
      break;
    }
  }
  TKeptFilter kept;
  kept.Condition = &condition;
  kept.Folded = std::move(folded);
  kept.Filter = filter;
  kept.Contents = contents;
  kept.Costs = costs;
  // The new filter is already in use this run.
  kept.Adopted = true;
  kept_.push_back(std::move(kept));
}

void TSourceTable::DropUnadoptedFilters() {
  for (std::size_t at = kept_.size(); at-- > 0;) {
    if (!kept_[at].Adopted) DropKeptFilter(at);
  }
}

void TSourceTable::DropKeptFilter(std::size_t at) {
  TSqlFilter* filter = kept_[at].Filter;
  kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(at));
  // The filter is dropped only if the cursor still holds it.
  if (cursor_ != nullptr && cursor_->HoldsFilter(filter)) cursor_->DropFilter(filter);
}

TExpCursor* TSourceTable::SourceCursor() { return cursor_ != nullptr ? cursor_->AsExpCursor() : nullptr; }

}  // namespace pictova::db
