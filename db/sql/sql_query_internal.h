#pragma once
// Pieces of TDataQuery shared by its implementation files: the column
// binders handed to the type checker, the column readers handed to the
// evaluator, the count an IN (SELECT ...) test reads, and small helpers.
// Not for use outside db/sql.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/field_types.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"

namespace pictova::db {

class TDataQuery::TBinder : public TExpColumnBinder {
 public:
  enum TMode {
    bmSource,             // source table columns
    bmCondition,          // WHERE: source columns and IN sub-query columns
    bmAggregateArgument,  // only the arguments of aggregates
    bmResult,             // result columns by name
    bmNone,               // no column may be named
  };
  TBinder(TDataQuery& query, TMode mode) : query_(query), mode_(mode) {}
  bool BindColumn(TExpToken& column) override;
  TExpStatement* BinderStatement() override { return &query_; }

 private:
  bool BindSource(TDataQuery& query, TExpToken& column);
  bool BindResult(TDataQuery& query, TExpToken& column, bool includeAggregates);

  TDataQuery& query_;
  TMode mode_;
};

// Two zero-filled row buffers of a cursor's record size.
struct TDataQuery::TRowBuffers {
  explicit TRowBuffers(std::int32_t size)
      : Row(static_cast<std::size_t>(size), 0), Other(static_cast<std::size_t>(size), 0) {}
  std::vector<std::uint8_t> Row;
  std::vector<std::uint8_t> Other;
};

// Progress of a row loop in whole percent: a row counts when the driving
// table stands on another record than before; a report goes out each time
// the session's step has been made.
class TDataQuery::TRowProgress {
 public:
  TRowProgress(TDataQuery& query, std::int32_t total)
      : query_(query), total_(total), step_(query.GetProgressStep()) {
    query_.lastReported_ = 0;
  }
  // False when the handler asked to stop.
  bool Row(std::int32_t record) {
    if (record == lastRecord_) return true;
    lastRecord_ = record;
    const int percent =
        total_ > 0 ? static_cast<int>(std::min<std::int64_t>(100, std::int64_t{counter_} * 100 / total_)) : 100;
    ++counter_;
    bool abort = false;
    if (percent >= step_ + query_.lastReported_) query_.ReportProgress(percent, abort);
    return !abort;
  }
  // 100 %, unless it was the last value reported.
  void Finish() {
    bool abort = false;
    if (query_.lastReported_ != 100) query_.ReportProgress(100, abort);
  }

 private:
  TDataQuery& query_;
  std::int32_t total_;
  int step_;
  std::int32_t counter_ = 1;
  std::int32_t lastRecord_ = -1;
};

// The statement's own transaction: begun unless the target's database is
// in a transaction already, restricted to the target table, committed every
// interval of rows and at the end, rolled back when the run fails or is
// aborted. A transaction of the database that leaves the target out leaves
// the target to a transaction of its own all the same. Inside a transaction
// that holds the target, a savepoint of the target table takes its place:
// a run that fails undoes its own changes (since the last commit of an
// interval) and leaves the transaction open.
class TDataQuery::TStatementTransaction {
 public:
  TStatementTransaction(TDataQuery& query, TSqlCursor& target, const std::string& tableName)
      : query_(query), target_(target), database_(target.Database()) {
    interval_ = query_.ComputeCommitInterval(target);
    if (!database_.InTransaction()) {
      database_.StartTransaction(std::vector<std::string>{tableName});
      mode_ = tmDatabase;
    } else if (target.TableInTransaction()) {
      table_ = target.Table();
      lastAutoInc_ = query_.GetSession().LastAutoIncValue;
      table_->BeginSavepoint();
      mode_ = tmSavepoint;
    } else if (database_.RestrictedTransaction() && target.Table() != nullptr) {
      // Its own transaction byte guards it, as in a transaction of listed
      // tables.
      table_ = target.Table();
      table_->StartTransaction();
      if (table_->IsInTransaction()) mode_ = tmTable;
    }
  }
  ~TStatementTransaction() {
    // The run failed.
    try {
      switch (mode_) {
        case tmDatabase: database_.Rollback(); break;
        case tmTable: table_->Rollback(); break;
        case tmSavepoint:
          // What it wrote goes, as does the number it drew.
          table_->RollbackToSavepoint();
          query_.GetSession().LastAutoIncValue = lastAutoInc_;
          break;
        default: break;
      }
    } catch (const std::exception&) {
      // The failure that ends the run is the one reported.
    }
  }
  TStatementTransaction(const TStatementTransaction&) = delete;
  TStatementTransaction& operator=(const TStatementTransaction&) = delete;

  void RowDone(std::int32_t done) {
    const bool own = mode_ == tmDatabase || mode_ == tmTable;
    if ((own || query_.commitIntervalGiven_) && done % interval_ == 0) CommitInterval();
    query_.rowsAffected_ = done;
  }
  void Finish(bool aborted, std::int32_t done) {
    // A commit or rollback that fails has ended the transaction itself.
    const TMode mode = std::exchange(mode_, tmNone);
    if (mode == tmSavepoint) {
      // An aborted run inside a transaction keeps its rows for the
      // transaction to decide on.
      table_->EndSavepoint();
      return;
    }
    if (mode != tmDatabase && mode != tmTable) return;
    if (aborted) {
      mode == tmDatabase ? database_.Rollback() : table_->Rollback();
      return;
    }
    mode == tmDatabase ? database_.Commit(query_.flush_, true) : table_->Commit(query_.flush_, true);
    query_.rowsAffected_ = done;
  }

 private:
  enum TMode { tmNone, tmDatabase, tmTable, tmSavepoint };

  // The rows so far are kept: a later failure undoes only the rows after.
  void CommitInterval() {
    const TMode mode = std::exchange(mode_, tmNone);
    if (mode == tmTable) {
      table_->Commit(query_.flush_, false);
    } else {
      if (mode == tmSavepoint) table_->EndSavepoint();
      database_.Commit(query_.flush_, false);
    }
    target_.StoreFileCounters();
    if (mode == tmSavepoint) {
      lastAutoInc_ = query_.GetSession().LastAutoIncValue;
      table_->BeginSavepoint();
    }
    mode_ = mode;
  }

  TDataQuery& query_;
  TSqlCursor& target_;
  TDataDirectory& database_;
  TMode mode_ = tmNone;
  std::int32_t interval_ = 1;
  // The target table of a transaction or savepoint of its own, and the
  // session's last auto-increment value when the savepoint began.
  TDataTable* table_ = nullptr;
  std::int32_t lastAutoInc_ = 0;
};

// Closes a cursor a step opened, and disconnects its handlers, when the
// step ends, also when it fails.
class TCursorUse {
 public:
  explicit TCursorUse(TSqlCursor& cursor) : cursor_(cursor) {}
  ~TCursorUse() {
    try {
      cursor_.SetProgressHandler(nullptr, nullptr);
      cursor_.SetDataLostHandler(nullptr, nullptr);
      cursor_.Close();
    } catch (const std::exception&) {
      // The step's own failure is the one reported.
    }
  }
  TCursorUse(const TCursorUse&) = delete;
  TCursorUse& operator=(const TCursorUse&) = delete;

 private:
  TSqlCursor& cursor_;
};

// The token of a tree that stands first in the text (error positions).
inline const TExpToken* EarliestToken(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  const TExpToken* best = tree;
  const auto consider = [&](const TExpToken* child) {
    const TExpToken* found = EarliestToken(child);
    if (found == nullptr) return;
    if (found->Line < best->Line || (found->Line == best->Line && found->Column < best->Column)) best = found;
  };
  consider(tree->Left);
  consider(tree->Right);
  for (const TExpToken* argument : tree->Arguments) consider(argument);
  return best;
}

// A column token bound to a field of a source table.
void BindToField(TExpToken& token, TSourceTable& table, int fieldNumber, const TFieldDescriptor& field);
// A token made a reference to a result column (an aggregate node of HAVING
// or of a post-aggregate expression): it loses its arguments.
void MakeResultReference(TExpToken& token, const TResultField& column);
// The descriptor of a computed or aggregate result column.
TFieldDescriptor ComputedFieldDescriptor(const TResultField& column);

// Types whose equal values are equal bytes of one fixed size: integers,
// dates and times.
inline bool IsIntegralType(std::uint8_t type) {
  switch (type) {
    case fldDate:
    case fldSmallInt:
    case fldInteger:
    case fldTime:
    case fldWord:
    case fldLargeInt: return true;
    default: return false;
  }
}

// An integral value's bytes (at most 8) as one number, for hashing: equal
// values give equal numbers.
inline std::uint64_t IntegralBytesKey(const void* data, std::size_t size) {
  std::uint64_t key = 0;
  std::memcpy(&key, data, std::min(sizeof key, size));
  return key;
}

// The length a text of at most `fromSize` bytes keeps in a result field of
// `toSize` bytes: cut to the field, trailing blanks dropped unless kept (a
// fixed field). A length of 0 stores NULL.
inline std::size_t StoredTextLength(const char* text, std::size_t fromSize, std::size_t toSize, bool keepBlanks) {
  std::size_t length = strnlen(text, std::min(fromSize, toSize - 1));
  if (!keepBlanks) {
    while (length > 0 && text[length - 1] == ' ') --length;
  }
  return length;
}

// The rows kept so far, for UNION and DISTINCT, by the bytes of their
// stored columns but BLOBs and hidden columns (TDataQuery::RowKey): the
// equality the result table's row digest stands for, without its cost.
class TRowKeySet {
 public:
  // False when an equal row was kept before.
  bool Insert(const std::string& key) { return keys_.insert(key).second; }
  void Clear() { std::unordered_set<std::string>().swap(keys_); }

 private:
  std::unordered_set<std::string> keys_;
};

// The system fields' numbers in index definitions.
inline constexpr std::int16_t kRecordIDField = -1;
inline constexpr std::int16_t kRecordHashField = -2;

// The value size a column token of the field gets.
std::int32_t FieldTokenSize(const TFieldDescriptor& field);
std::string UpperAscii(std::string text);
// Blanks and control characters cut from both ends.
std::string TrimSpaces(std::string_view text);
// `text` with every quoted string written after ENCRYPTED WITH masked, up to
// its closing quote or the end of the text: for errors that echo raw text.
std::string HideWrittenPasswords(const std::string& text);

}  // namespace pictova::db
