#pragma once
// TSourceTable: one table a statement reads or writes (a FROM item, the
// target of INSERT, UPDATE or DELETE, or a table named by LASTAUTOINC or
// IDENT_CURRENT). It names the table and its database, opens a cursor on it
// during validation and holds the record buffer the current row is read
// into; column tokens refer to it as their Source.
//
// Ownership: the query's source list owns it; it owns its cursor and record
// buffer and releases the database it opened through the session when it is
// freed. Setting the table name opens nothing and raises nothing; opening
// raises the table layer's errors.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/recycled_objects.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/storage/table_contents.h"

namespace pictova::db {

class TDataDirectory;
class TDataQuery;

class TSourceTable : public TExpSource, public TRecycled<TSourceTable> {
 public:
  explicit TSourceTable(TDataQuery& query);
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  TDataQuery& Query() const { return query_; }

  // Slashes become backslashes; the database comes from a folder part (the
  // in-memory database for "Memory\"), else from the statement's database;
  // the table name is the file base name without the data extension. Does
  // nothing while the cursor is open or when the name is the one set.
  void SetTableName(const std::string& name);
  const std::string& TableName() const { return tableName_; }
  const std::string& DatabaseName() const;
  // Stored while the cursor is not open.
  void SetCorrelationName(const std::string& name);
  const std::string& CorrelationName() const { return correlationName_; }

  std::int16_t Number = 0;
  std::int16_t JoinDepth = 0;
  bool Exclusive = false;
  std::int32_t Line = 0;
  std::int32_t Column = 0;

  // Opens the database and a cursor on the table (read-only unless
  // writable).
  void OpenCursor(bool writable);
  // The target of INSERT ... VALUES, or of an UPDATE or DELETE of this one
  // table: a writable, shared cursor of the same kind parked on the table
  // inside the database's transaction (sql_idle_cursors.h) serves instead of
  // a new one, and the cursor is parked when this goes while `ParkCursor`
  // holds (the statement's last run, if any, succeeded). An INSERT's cursor
  // only appends (`AppendOnly`), so it is opened on the primary index; the
  // others walk natural order.
  bool ReuseIdleCursor = false;
  bool AppendOnly = false;
  bool ParkCursor = false;
  bool IsOpen() const { return cursor_ != nullptr && cursor_->IsOpen(); }
  // The open cursor; null before OpenCursor.
  TSqlCursor* Cursor() const { return cursor_.get(); }
  // A zero-filled buffer of the cursor's record size.
  void AllocRecordBuffer();
  std::uint8_t* RecordBuffer() { return record_.data(); }
  bool HasRecordBuffer() const { return !record_.empty(); }
  // Field number of a column name (any case), 0 when none; the system
  // columns RecordID and RecordHash are not found here.
  int FindField(const std::string& name) const;
  // The first visible field's number and name (COUNT(*)).
  int GetFirstField(std::string& name) const;

  // Set when a read ran past the last (first) record.
  bool EndOfData = false;
  bool BeginningOfData = false;
  // The table stands on the NULL row of an outer join: no record, every
  // column NULL.
  bool NullRow = false;

  // The join tree (sql_join_structure.cpp): the joins to tables that this
  // one drives, and a condition every record this table delivers while
  // rows are joined must meet.
  std::vector<std::unique_ptr<TJoin>> Joins;
  TTokenTree RowCondition;
  // The join that hands this table its candidates by look-up or hash
  // (null: the cursor's filtered records).
  TJoin* Probe = nullptr;
  // Joins of `type` (or a CARTESIAN join) to the target take the condition
  // (with AND) and the type; otherwise a new join is added.
  void AddJoin(std::uint8_t type, TTokenTree condition, TSourceTable& target);
  bool HasJoinTo(std::uint8_t type, const TSourceTable& target) const;
  void AddRowCondition(TTokenTree condition);
  // The tables below this one in its join tree get depths below it.
  void SetChildDepths();

  // Walking joined rows (sql_join_exec.cpp): each answers true when a
  // joined row is current, its tables' record buffers holding it.
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // On from the current position after its record was deleted.
  bool Resume();
  // The same table alone: records that pass the row condition.
  void FirstMatching();
  void LastMatching();
  void NextMatching();
  void PriorMatching();
  bool RowConditionTrue();
  // Stands this table and the tables its conditional joins reach on the
  // NULL row of an outer join.
  void SetNullRow();

  // WHERE filters a SELECT keeps on the cursor from one run to the next: a
  // filter serves again for the same condition with the same folded values
  // while the table's contents are as they were when it marked its
  // records (see TDataCursor::ContentsForKeeping).
  // At the start of a run: every filter goes but (when `keep`) the kept
  // ones that may still serve, which wait unadopted.
  void ReleaseFilters(bool keep);
  // The kept filter of `condition` when it serves this run with `folded`
  // (adopted); otherwise (or with no `folded`), when `condition` has one, it
  // goes. Null: none.
  TSqlFilter* AdoptKeptFilter(const TExpToken& condition, const TExpToken* folded, bool costs);
  // Whether a filter of `folded` may be kept: it reads only this table's
  // stored columns, through operators alone.
  bool CanKeepFilter(const TExpToken& folded) const;
  // The folded condition kept with `condition`'s filter; null: none.
  const TExpToken* KeptFolded(const TExpToken& condition) const;
  // Whether `condition` reads only this table's columns and constants,
  // through operators alone: without parameters it folds alike in every run.
  bool FoldsAlike(const TExpToken& condition) const;
  void KeepFilter(const TExpToken& condition, TTokenTree folded, TSqlFilter* filter, const TTableContents& contents,
                  bool costs);
  // Kept filters no condition adopted this run go (all of them before the
  // conditions are applied).
  void DropUnadoptedFilters();
  bool HasKeptFilters() const { return !kept_.empty(); }

  // TExpSource
  bool IsSourceTable() const override { return true; }
  TExpCursor* SourceCursor() override;
  std::string SourceTableName() override { return tableName_; }

 private:
  TDataQuery& query_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TSqlCursor> cursor_;
  std::string databaseName_;
  // The table lies in the statement's own folder: DatabaseName is that
  // folder, which is not copied for every statement.
  bool ownFolder_ = false;
  std::string tableName_;
  std::string correlationName_;
  std::string nameSet_;
  std::vector<std::uint8_t> record_;
  struct TKeptFilter {
    const TExpToken* Condition = nullptr;
    // The folded condition the filter was made from.
    TTokenTree Folded;
    TSqlFilter* Filter = nullptr;
    TTableContents Contents;
    bool Costs = false;
    bool Adopted = false;
  };
  std::vector<TKeptFilter> kept_;
  // The kept filters a run starts with; its memory serves every run.
  std::vector<TSqlFilter*> heldFilters_;
  void DropKeptFilter(std::size_t at);

  bool AdvanceJoin(int position);
  // Runs TJoin::First on every join in order; false at the first that has
  // no row.
  bool FirstOfJoins();
};

}  // namespace pictova::db
