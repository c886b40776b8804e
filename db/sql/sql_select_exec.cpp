// Running a statement: the common frame of Execute, the SELECT path (live
// and canned results), the walk over candidate rows, building result rows,
// DISTINCT, TOP, row limits, and the IN (SELECT ...) test.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/core/os_system.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_sorted_runs.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

// Rows a plain fill holds back to store in the result's order: at most
// this many bytes of them with their keys at a time (more go to sorted runs
// on disk), and the memory of at most this many (with their keys and order)
// is kept for the next run: memory taken afresh costs a page fault every
// 4 KB, more than the rows' sorting.
constexpr std::size_t kMaxHeldRowBytes = std::size_t{16} << 20;
constexpr std::size_t kKeptHeldRowBytes = std::size_t{32} << 20;

bool IsIntegerType(std::uint8_t type) {
  return type == fldSmallInt || type == fldInteger || type == fldWord || type == fldLargeInt;
}

// An integer field value of one of those types.
std::int64_t IntegerValue(std::uint8_t type, const std::uint8_t* data) {
  if (type != fldLargeInt) return IntegerFromFieldBuffer(type, data);
  std::int64_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// The first `count` rows in the result's order (its primary index), held in
// memory while the rows arrive: a row beyond them comes in only when its
// key sorts before the last held row's, which then goes. Rows of equal
// keys keep their arrival order, so of rows tied at the boundary the first
// to arrive stay.
class TTopRows {
 public:
  TTopRows(TSqlCursor& result, std::size_t count, std::size_t rowSize)
      : result_(result),
        count_(count),
        rowSize_(rowSize),
        keySize_(static_cast<std::size_t>(std::max(result.KeyLength(), 1))),
        plain_(result.PlainKeys()),
        key_(keySize_) {}

  // Whether holding `count` rows of the result stays within `limit` bytes;
  // BLOBs a row opened live with its record buffer and cannot be held.
  static bool Fits(const TSqlCursor& result, std::size_t count, std::size_t rowSize, std::size_t limit) {
    for (int n = 1; n <= result.FieldCount(); ++n) {
      if (result.TableField(n).DataType() == fldBlob) return false;
    }
    const auto keySize = static_cast<std::size_t>(std::max(result.KeyLength(), 1));
    return count <= limit / (rowSize + keySize + sizeof(std::uint64_t));
  }

  void Offer(std::uint8_t* row) {
    if (count_ == 0) return;
    // The ID the store gives comes later: no key carries one yet.
    TSqlCursor::SetRecordID(row, 0);
    result_.BuildKey(row, key_.data());
    std::uint32_t slot = 0;
    if (heap_.size() < count_) {
      slot = static_cast<std::uint32_t>(heap_.size());
      rows_.resize(rows_.size() + rowSize_);
      keys_.resize(keys_.size() + keySize_);
      arrival_.push_back(0);
      heap_.push_back(slot);
    } else {
      if (Compare(key_.data(), Key(heap_.front())) >= 0) return;
      std::pop_heap(heap_.begin(), heap_.end(), Before());
      slot = heap_.back();
    }
    std::memcpy(rows_.data() + slot * rowSize_, row, rowSize_);
    std::memcpy(keys_.data() + slot * keySize_, key_.data(), keySize_);
    arrival_[slot] = next_++;
    std::push_heap(heap_.begin(), heap_.end(), Before());
  }

  // The first key field is an integer copied from a source record: `slot`
  // is the value in that record (null byte first), `offset` the field's in
  // a result row.
  void LeadFromSource(const std::uint8_t* slot, std::size_t offset, std::uint8_t type, bool descending) {
    leadSlot_ = slot;
    leadOffset_ = offset;
    leadType_ = type;
    leadDescending_ = descending;
  }

  // The current source row's value sorts after the last held row's in the
  // first key field, with every place taken: its row would not come in, so
  // it need not be made. NULLs are left to the whole key.
  bool Beyond() const {
    if (leadSlot_ == nullptr || count_ == 0 || heap_.size() < count_ || leadSlot_[0] == 0) return false;
    const std::uint8_t* bound = rows_.data() + heap_.front() * rowSize_ + leadOffset_;
    if (bound[0] == 0) return false;
    const std::int64_t value = IntegerValue(leadType_, leadSlot_ + 1);
    const std::int64_t last = IntegerValue(leadType_, bound + 1);
    return leadDescending_ ? value < last : value > last;
  }

  // Appends the held rows in the result's order.
  void Store() {
    std::sort(heap_.begin(), heap_.end(), Before());
    for (const std::uint32_t slot : heap_) result_.Append(rows_.data() + slot * rowSize_);
  }

 private:
  const std::uint8_t* Key(std::uint32_t slot) const { return keys_.data() + slot * keySize_; }
  int Compare(const std::uint8_t* left, const std::uint8_t* right) const {
    return plain_ ? std::memcmp(left, right, keySize_) : result_.CompareKeys(left, right);
  }
  // Orders held slots as the result will: by key, then by arrival.
  struct TBefore {
    const TTopRows* Rows;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      const int order = Rows->Compare(Rows->Key(a), Rows->Key(b));
      return order != 0 ? order < 0 : Rows->arrival_[a] < Rows->arrival_[b];
    }
  };
  TBefore Before() const { return TBefore{this}; }

  TSqlCursor& result_;
  const std::size_t count_;
  const std::size_t rowSize_;
  const std::size_t keySize_;
  const bool plain_;
  std::vector<std::uint8_t> key_;
  std::vector<std::uint8_t> rows_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint64_t> arrival_;
  std::vector<std::uint32_t> heap_;
  std::uint64_t next_ = 0;
  const std::uint8_t* leadSlot_ = nullptr;
  std::size_t leadOffset_ = 0;
  std::uint8_t leadType_ = 0;
  bool leadDescending_ = false;
};

// The value's bytes as a BLOB holds them: texts without their zero.
std::int32_t BlobByteCount(const TExpToken& value) {
  const bool text = value.DataType == fldString || (value.DataType == fldBlob && value.SubType == fldstMemo);
  return std::max(0, value.DataSize - (text ? 1 : 0));
}

}  // namespace

TSqlCursor* TDataQuery::Execute() {
  const std::uint32_t start = OSGetTickCount();
  if (PlanWanted()) WritePlanHead();
  for (auto& query : subQueries_) query->Execute();
  for (auto& query : setOperands_) query->Execute();
  TSqlCursor* cursor = nullptr;
  switch (kind_) {
    case skSelect:
      ExecuteSelectSpilling();
      cursor = result_;
      break;
    case skInsert: ExecuteInsert(); break;
    case skUpdate: ExecuteUpdate(); break;
    case skDelete: ExecuteDelete(); break;
    default: ExecuteTableStatement(); break;
  }
  const std::uint32_t end = OSGetTickCount();
  executionTime_ = end > start ? TickDifference(start, end) / 1000.0 : 0;
  if (PlanWanted()) WritePlanFoot();
  return cursor;
}

// The prologue of every SELECT, UPDATE and DELETE run: filters and deferred
// conditions of the last run dropped, the conditions checked again with the
// parameters' values, and the source tables brought up to date.
void TDataQuery::StartRun() {
  costTotal_ = 0;
  filterApplied_ = false;
  ResetFilters();
  deferred_.clear();
  rowsAffected_ = 0;
  if (owner_.ParamCount() > 0 && !ConditionsStillVerified()) {
    verifiedConditions_.clear();
    VerifyConditions();
    // A statement run once gains nothing from keeping its check: kept from
    // the second check on.
    if (conditionChecks_ < 2) ++conditionChecks_;
    if (conditionChecks_ >= 2) KeepVerifiedConditions();
  }
  RefreshSourceTables();
  RefreshFunctionTables();
}

void TDataQuery::ResetFilters() {
  // The result's filters go with the run: the IN test makes its own again.
  uncostedFilters_.clear();
  subQueryFilter_ = nullptr;
  subQueryValuesMade_ = false;
  integerInQuery_ = nullptr;
  for (auto& source : sources_) {
    for (auto& join : source->Joins) join->DropFilter();
  }
  for (auto& source : sources_) {
    source->ReleaseFilters(KeepsTableFilters());
    source->EndOfData = false;
    source->BeginningOfData = false;
    source->NullRow = false;
  }
}

void TDataQuery::RefreshSourceTables() {
  for (auto& source : sources_) source->Cursor()->Refresh();
  if (PlanWanted()) WriteTablesInvolved();
}

void TDataQuery::RefreshFunctionTables() {
  for (auto& table : functionTables_) {
    if (table->Cursor() == nullptr) RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor()->Refresh();
  }
}

// The conditions that an index answers first, then the join order (chosen
// by the tables' counts through those filters), then the rest.
void TDataQuery::ApplyConditions(bool orderJoins) {
  if (where_ != nullptr) {
    WriteWhereHeading();
    ApplyWhereConditions(1);
  }
  if (orderJoins && sources_.size() > 1) OrderJoins();
  if (where_ != nullptr) ApplyWhereConditions(0);
}

bool TDataQuery::First() {
  for (auto& source : sources_) {
    source->EndOfData = false;
    source->NullRow = false;
  }
  if (sources_.size() > 2) MarkJoinsReadingEarlierJoins();
  if (ConstantConditionsFalse()) return false;
  if (sourceHashJoin_ != nullptr) return sourceHashJoin_->FirstBySourceHash();
  return sources_.front()->First();
}

bool TDataQuery::Next() {
  if (sourceHashJoin_ != nullptr) return sourceHashJoin_->NextBySourceHash();
  return sources_.front()->Next();
}

bool TDataQuery::MayHashSource() const {
  if (kind_ != skSelect || sources_.size() != 2 || grouped_ || orderByIndex_ || topCount_ >= 0 || maxRowCount_ >= 0 ||
      blobColumnsPresent_) {
    return false;
  }
  const TSourceTable& driver = *sources_.front();
  return driver.Joins.size() == 1 && driver.Probe == nullptr && driver.HasRecordBuffer();
}

// After the driver's current record was deleted: on from where it stood.
bool TDataQuery::Resume() { return sources_.front()->Resume(); }

void TDataQuery::ReportProgress(int percent, bool& abort) {
  bool flag = false;
  owner_.DoQueryProgress(percent, &flag);
  abort = flag;
  lastReported_ = percent;
}

template <typename TStore>
bool TDataQuery::WalkCandidates(TStore& store) {
  if (keyLookupField_ != 0) return LookUpCandidate(store);
  PrepareIntegerInTest();
  // The table whose records the walk reads in turn: the driver, or the
  // target of a join that hashed the driver.
  TSourceTable* walked = sources_.front().get();
  sourceHashJoin_ = nullptr;
  if (MayHashSource() && !ConstantConditionsFalse()) {
    TJoin& join = *walked->Joins.front();
    if (join.StartSourceHash()) {
      sourceHashJoin_ = &join;
      walked = join.Target;
    }
  }
  // Only this walk reads the join so: UPDATE and DELETE walk the driver.
  struct TEndWalk {
    TJoin*& Join;
    ~TEndWalk() { Join = nullptr; }
  } endWalk{sourceHashJoin_};
  TSqlCursor& cursor = *walked->Cursor();
  const std::int32_t records = cursor.RecordCount();
  TRowProgress progress(*this, records);
  {
    // The walked table's records are read under one table read per step.
    TSqlScanSteps steps(cursor, records);
    steps.Next();
    for (bool row = First(); row; row = Next()) {
      if (!progress.Row(cursor.CurrentRecordNumber())) {
        // Stopped on request, not by a failure: the step ends as any other.
        steps.End();
        return false;
      }
      // Most walks have no condition left to test on the joined row.
      const bool tested = scanExpression_ != nullptr || !deferred_.empty();
      if ((!tested || ScanConditionsTrue()) && !store()) break;
      steps.Next();
    }
    steps.End();
  }
  progress.Finish();
  return true;
}

bool TDataQuery::ForEachCandidate(const std::function<bool()>& store) { return WalkCandidates(store); }

std::int16_t TDataQuery::PrimaryKeyLookup(TTokenTree& folded) {
  if (where_ == nullptr || PlanWanted() || sources_.size() != 1 || scanExpression_ != nullptr || !subQueries_.empty() ||
      !setOperands_.empty() || subQueryKind_ != sqTopLevel) {
    return 0;
  }
  const TExpToken& where = *where_;
  if (where.Kind != tkBinary || where.Code != ecEqual || where.Left == nullptr || where.Right == nullptr) return 0;
  TSourceTable& source = *sources_.front();
  TSqlCursor& cursor = *source.Cursor();
  if (cursor.HasDefaultPrimaryIndex()) return 0;
  const TIndexDescriptor& primary = cursor.IndexDefinition(PrimaryIndex);
  if (primary.FieldCount() != 1 || !primary.Unique() || primary.CaseInsensitive()) return 0;
  const std::int16_t field = primary.FieldNumber(0);
  if (field < 1) return 0;
  const std::uint8_t type = cursor.TableField(field).DataType();
  if (type != fldInteger && type != fldSmallInt) return 0;
  const auto isKey = [&](const TExpToken* token) {
    return token->Kind == tkColumn && token->Source == &source && token->FieldNumber == field;
  };
  if (!isKey(where.Left) && !isKey(where.Right)) return 0;
  // A value that is a constant (a parameter) of the key's type already is
  // what folding would make of it: no copy of the condition is made.
  const TExpToken* given = isKey(where.Left) ? where.Right : where.Left;
  if (given->Kind == tkConstant && (given->IsNull || given->DataType == type)) {
    keyLookupValue_ = given;
    return field;
  }
  folded = FoldCondition(*where_);
  const TExpToken* value = isKey(folded->Left) ? folded->Right : folded->Left;
  if (folded->Kind != tkBinary || folded->Code != ecEqual || value == nullptr || value->Kind != tkConstant ||
      (!value->IsNull && value->DataType != type)) {
    folded.reset();
    return 0;
  }
  keyLookupValue_ = value;
  return field;
}

// The one record whose primary key equals the value, looked up in the
// primary index; progress as a walk over the rows that match.
bool TDataQuery::LookUpCandidate(const std::function<bool()>& store) {
  TSourceTable& driver = *sources_.front();
  TSqlCursor& cursor = *driver.Cursor();
  const TExpToken* value = keyLookupValue_;
  bool found = false;
  if (!value->IsNull) {
    std::vector<std::uint8_t>& key = SelectRun().lookupKey_;
    // InitRecord clears all of it: the old bytes need no clearing first.
    key.resize(static_cast<std::size_t>(cursor.RecordSize()));
    cursor.InitRecord(key.data());
    cursor.WriteField(keyLookupField_, key.data(), value->Data);
    // Nothing reads the driver's position after the look-up: the record is
    // fetched without the cursor leaving its order or copying the leaf.
    found = cursor.LookUpByKey(PrimaryIndex, key.data(), driver.RecordBuffer());
  }
  TRowProgress progress(*this, found ? 1 : 0);
  if (found) {
    if (!progress.Row(0)) return false;
    store();
  }
  progress.Finish();
  return true;
}

// Result rows.

void TDataQuery::WriteResultValue(const TResultField& column, std::uint8_t* row, TExpToken& value) {
  const int field = column.ResultFieldNumber;
  if (column.AggregateKind == akCount) {
    if (!column.CountStar && value.IsNull) {
      result_->WriteField(field, row, nullptr);
    } else {
      const std::int32_t one = 1;
      result_->WriteField(field, row, &one);
    }
    return;
  }
  if (value.IsNull) {
    result_->WriteField(field, row, nullptr);
    return;
  }
  if (column.ResultType == fldBlob) {
    result_->WriteBlob(field, row, value.Data, BlobByteCount(value), false);
    return;
  }
  if (column.AggregateKind == akStdDev) {
    const double number =
        value.DataType == fldFloat ? value.Get<double>() : FloatFromFieldBuffer(value.DataType, value.Data);
    const double square = number * number;
    result_->WriteField(column.SumColumn, row, &number);
    result_->WriteField(field, row, &square);
    const std::int32_t one = 1;
    result_->WriteField(column.CountColumn, row, &one);
    return;
  }
  PrepareAggregateValue(column, value);
  if (column.AggregateKind == akAvg) {
    const std::int32_t one = 1;
    result_->WriteField(column.CountColumn, row, &one);
  }
  if (value.DataType == column.ResultType) {
    result_->WriteField(field, row, value.Data);
    return;
  }
  std::array<std::uint8_t, 1040> converted{};
  const auto size = static_cast<std::size_t>(std::clamp(value.DataSize, 0, 1024));
  std::memcpy(converted.data(), value.Data, size);
  const std::int32_t target = std::max(TypeValueSize(column.ResultType), column.ResultSize);
  switch (ConvertFieldValueChecked(value.DataType, size, column.ResultType,
                                   static_cast<std::size_t>(std::min(target, 1024)), column.ResultScale,
                                   converted.data())) {
    case cvConverted: break;
    case cvOutOfRange: RaiseConversionOverflow(column.ResultType);
    case cvNotConverted: result_->WriteField(field, row, nullptr); return;
  }
  result_->WriteField(field, row, converted.data());
}

// A plain column whose field type and size the result keeps is copied from
// its record as WriteResultValue would write it: numbers byte for byte,
// texts cut to the field and (unless fixed) without trailing blanks.
void TDataQuery::MakeColumnCopies() {
  TSelectRun& run = SelectRun();
  columnCopiesMade_ = true;
  run.columnCopies_.assign(selectList_.size(), TColumnCopy{});
  run.rowCopies_.clear();
  onlyCopies_ = false;
  zeroedRows_ = false;
  bool defaults = false;
  const int resultFields = result_->FieldCount();
  for (int n = 1; n <= resultFields; ++n) {
    const TFieldDescriptor& field = result_->TableField(n);
    if (field.Calculated()) return;
    if (!field.DefaultValueView().empty()) defaults = true;
  }
  for (std::size_t i = 0; i < selectList_.size(); ++i) {
    const TResultField& column = *selectList_[i];
    if (column.Computed || column.CountStar || column.AggregateKind != akNone || column.SourceTable == nullptr ||
        column.SourceFieldNumber < 1 || column.ResultFieldNumber < 1) {
      continue;
    }
    const TSqlCursor* cursor = column.SourceTable->Cursor();
    if (cursor == nullptr || !column.SourceTable->HasRecordBuffer() || column.ResultFieldNumber > resultFields ||
        column.SourceFieldNumber > cursor->FieldCount()) {
      continue;
    }
    const TFieldDescriptor& from = cursor->TableField(column.SourceFieldNumber);
    const TFieldDescriptor& to = result_->TableField(column.ResultFieldNumber);
    const std::uint8_t type = from.DataType();
    if (from.Calculated() || type != column.ArgumentType || type != column.ResultType || type != to.DataType()) {
      continue;
    }
    TColumnCopy copy;
    if (type == fldString) {
      if (from.Subtype() == fldstWide || to.Subtype() == fldstWide || to.CharCase() != 0 || to.PhysicalSize() < 1) {
        continue;
      }
      copy.Text = true;
      copy.KeepBlanks = to.Subtype() == fldstFixed;
    } else if (IsIntegralType(type) || type == fldFloat || type == fldTimestamp || type == fldBcd) {
      if (from.PhysicalSize() != to.PhysicalSize()) continue;
    } else {
      continue;
    }
    copy.Table = column.SourceTable;
    copy.From = from.NullOffset();
    copy.FromSize = from.PhysicalSize();
    copy.To = to.NullOffset();
    copy.Size = to.PhysicalSize();
    run.columnCopies_[i] = copy;
  }
  onlyCopies_ = true;
  for (std::size_t i = 0; i < selectList_.size(); ++i) {
    if (selectList_[i]->Computed) continue;
    if (run.columnCopies_[i].Size == 0) {
      onlyCopies_ = false;
      run.rowCopies_.clear();
      return;
    }
    run.rowCopies_.push_back(run.columnCopies_[i]);
  }
  zeroedRows_ = !defaults;
  resultRecordSize_ = static_cast<std::size_t>(result_->RecordSize());
}

// One column's value into a result row. Into a row not cleared every byte
// of the field is written once, the value then zeros; into a row cleared to
// zeros a NULL or empty text leaves its bytes as they are.
template <bool Cleared>
inline void TDataQuery::CopyColumn(const TColumnCopy& copy, std::uint8_t* row) {
  const std::uint8_t* from = copy.Table->RecordBuffer() + copy.From;
  std::uint8_t* to = row + copy.To;
  if (from[0] == 0) {
    if constexpr (!Cleared) std::memset(to, 0, copy.Size + 1);
    return;
  }
  if (!copy.Text) {
    // The common sizes as fixed copies, without a call.
    if (copy.Size == 4) {
      std::memcpy(to + 1, from + 1, 4);
    } else if (copy.Size == 8) {
      std::memcpy(to + 1, from + 1, 8);
    } else {
      std::memcpy(to + 1, from + 1, copy.Size);
    }
    to[0] = 1;
    return;
  }
  const std::size_t length =
      StoredTextLength(reinterpret_cast<const char*>(from + 1), copy.FromSize, copy.Size, copy.KeepBlanks);
  std::memcpy(to + 1, from + 1, length);
  if constexpr (!Cleared) std::memset(to + 1 + length, 0, copy.Size - length);
  if (!Cleared || length > 0) to[0] = length > 0 ? 1 : 0;
}

void TDataQuery::LoadResultRow(std::uint8_t* row) {
  TSelectRun& run = SelectRun();
  if (!columnCopiesMade_) MakeColumnCopies();
  if (onlyCopies_ && zeroedRows_) {
    // What InitRecord would do without defaults, without its calls.
    std::memset(row, 0, resultRecordSize_);
    for (const TColumnCopy& copy : run.rowCopies_) CopyColumn<true>(copy, row);
    if (computedPresent_) ComputeColumns(row);
    return;
  }
  result_->InitRecord(row);
  if (run.scratch_ == nullptr) run.scratch_ = NewTokenTree();
  if (onlyCopies_) {
    for (const TColumnCopy& copy : run.rowCopies_) CopyColumn<false>(copy, row);
    if (computedPresent_) ComputeColumns(row);
    return;
  }
  for (std::size_t i = 0; i < selectList_.size(); ++i) {
    const auto& column = selectList_[i];
    if (column->Computed) continue;
    if (const TColumnCopy& copy = run.columnCopies_[i]; copy.Size != 0) {
      CopyColumn<false>(copy, row);
      continue;
    }
    TSourceTable& source = *column->SourceTable;
    TExpToken& value = *run.scratch_;
    if (column->CountStar) {
      value.IsNull = false;
    } else {
      source.Cursor()->ReadColumn(source.RecordBuffer(), value, column->SourceFieldNumber);
      value.DataType = column->ArgumentType;
      value.SubType = column->ArgumentSubType;
      value.Scale = column->ArgumentScale;
    }
    WriteResultValue(*column, row, value);
  }
  if (computedPresent_) ComputeColumns(row);
}

void TDataQuery::ComputeColumns(std::uint8_t* row, bool constantsOnly) {
  TSelectRun& run = SelectRun();
  if (run.scratch_ == nullptr) run.scratch_ = NewTokenTree();
  for (const auto& column : selectList_) {
    if (!column->Computed || column->PostAggregate) continue;
    if (constantsOnly && (column->AggregateKind != akNone || ReferencesColumn(column->Expression.get()))) continue;
    TExpToken* tree = column->Expression.get();
    if (column->AggregateKind != akNone) tree = tree->GetArgument(0);
    if (tree == nullptr) continue;
    EvaluateExpression(*tree, nullptr, locale_, &sourceReader_);
    // The value travels on in a token of its own: the tree keeps its types.
    run.scratch_->AssignValue(*tree);
    WriteResultValue(*column, row, *run.scratch_);
  }
}

void TDataQuery::ComputePostAggregateColumns(std::uint8_t* row) {
  TSelectRun& run = SelectRun();
  if (run.scratch_ == nullptr) run.scratch_ = NewTokenTree();
  TExpColumnReader& reader = ResultRowReader(row);
  for (const auto& column : selectList_) {
    if (!column->PostAggregate) continue;
    EvaluateExpression(*column->Expression, row, locale_, &reader);
    run.scratch_->AssignValue(*column->Expression);
    WriteResultValue(*column, row, *run.scratch_);
  }
}

// The row limit ends the reading only where the rows stored so far are
// the first result rows (no sorting, grouping or merging still to come);
// elsewhere the finished result is cut to it. A DISTINCT fill counts the
// distinct rows it stored.
bool TDataQuery::RowLimitReached(std::int32_t stored) const {
  const bool final = setOperands_.empty() && !havingPresent_ && !grouped_ && (orderBy_.empty() || orderByIndex_);
  if (final && maxRowCount_ >= 0 && stored >= maxRowCount_) return true;
  return topCount_ >= 0 && final && stored >= topCount_;
}

// SELECT.

void TDataQuery::ExecuteSelect() {
  TSelectRun& run = SelectRun();
  if (!identityQuery_) StartRun();
  if (PlanWanted() && !identityQuery_) WriteResultSetGeneration();
  if (liveResult_) {
    if (where_ != nullptr) {
      WriteWhereHeading();
      ApplyWhereConditions(0);
    }
    result_->SetToBegin();
    rowsAffected_ = result_->RecordCount();
    resultProduced_ = true;
    return;
  }
  result_->DropFilter(nullptr);
  // The last run's rows of a result of this statement's own (not an INTO
  // table) go at once; the result is then filled in one transaction: nobody
  // else sees it before it is complete.
  if (intoTable_.empty() && result_->TableRecordCount() > 0) result_->EmptyExclusive();
  const bool batch = intoTable_.empty() && result_->StartBatch();
  // The look-up belongs to this run only.
  const auto endKeyLookup = [this, &run] {
    keyLookupField_ = 0;
    run.keyLookup_.reset();
    keyLookupValue_ = nullptr;
  };
  // The first query's distinct rows, made as they are stored when a UNION
  // follows.
  TRowKeySet unionRows;
  bool unionFirst = false;
  try {
    // An own result was emptied at once above.
    if (!intoTable_.empty()) result_->EmptyTable();
    if (grouped_) {
      result_->SetIndexName(singleGroup_ ? std::string() : std::string("GroupBy"));
    } else if (distinct_) {
      result_->SetIndexName("Distinct");
    } else if ((subQueryKind_ == sqInSubQuery && topCount_ < 0) || setOperation_ != 0) {
      // Stored as they come; a sub-query with TOP keeps its ORDER BY index
      // active below, as the cut goes by that order.
      result_->SwitchIndex(NaturalOrder);
    } else {
      result_->SetIndexName("");
    }
    const bool plainRows = !singleGroup_ && !grouped_ && !distinct_ && !identityQuery_;
    keyLookupField_ = plainRows ? PrimaryKeyLookup(run.keyLookup_) : 0;
    // The look-up reads the driver unfiltered.
    if (keyLookupField_ != 0) DropUnadoptedFilters();
    // An index end read the last run may have left the driver on an index;
    // every other road walks the natural order.
    const bool indexEnd = singleGroup_ && aggregateShortcut_ && !PlanWanted();
    if (keyLookupField_ == 0 && !indexEnd && !sources_.empty()) sources_.front()->Cursor()->SwitchIndex(NaturalOrder);
    if (!identityQuery_ && keyLookupField_ == 0) {
      ApplyConditions(!orderByIndex_);
      WriteScanExpressionSection();
      WriteJoinExecutionSection();
    }
    if (singleGroup_) {
      FillSingleGroupedRow();
    } else if (grouped_) {
      FillGroupedRows(batch);
    } else if (distinct_) {
      FillDistinctRows(batch);
    } else if (identityQuery_) {
      FillIdentityRow();
    } else {
      unionFirst = FirstMergeIsUnion();
      FillPlainRows(batch, unionFirst ? &unionRows : nullptr);
    }
    endKeyLookup();
    if (batch) result_->CommitBatch();
  } catch (...) {
    endKeyLookup();
    if (batch) {
      try {
        result_->RollbackBatch();
      } catch (const std::exception&) {
        // The failure that ended the fill is the one reported.
      }
    }
    throw;
  }
  MergeSetOperations(unionRows, unionFirst);
  if (maxRowCount_ >= 0) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(result_->RecordSize()), 0);
    TrimTo(maxRowCount_, row.data());
  }
  if (result_->ActiveIndex() == 0) {
    // Already on the primary index: naming it again changes nothing.
    result_->ReinitializeAtBegin();
  } else {
    result_->Reinitialize();
    result_->SetIndexName("");
    result_->SetToBegin();
  }
  rowsAffected_ = result_->RecordCount();
  resultProduced_ = true;
}

void TDataQuery::FillPlainRows(bool inBatch, TRowKeySet* distinctRows) {
  TSelectRun& run = SelectRun();
  TSourceTable& driver = *sources_.front();
  std::vector<std::uint8_t>& plainRow = run.plainRow_;
  // Each row is cleared as it is loaded: the last run's bytes may stay.
  plainRow.resize(static_cast<std::size_t>(result_->RecordSize()));
  const bool keepIDs = result_->HasDefaultPrimaryIndex() && sources_.size() == 1;
  const bool topRows = topCount_ >= 0 && setOperands_.empty() && !orderByIndex_;
  if (keepIDs) result_->SetKeepRecordIDs(true);
  if (orderByIndex_) driver.Cursor()->SwitchIndex(orderIndex_);
  // Rows that are only appended go straight into the result's blocks, or
  // at least into its indexes at once.
  // A look-up by the unique primary key stores one row at most: the bulk
  // machinery (batch, sort, index build) costs more than one append.
  const bool bulk = inBatch && !topRows && keyLookupField_ == 0 && result_->StartBulkFill();
  const bool deferred = inBatch && !topRows && keyLookupField_ == 0 && !bulk && result_->DeferKeys();
  // Rows of an order the scan does not follow are held and stored in the
  // result's order, so that reading the result walks its records in
  // sequence rather than jumping about its blocks. Record IDs are given as
  // the rows are stored: rows of equal keys keep their arrival order.
  bool hold = bulk && !orderBy_.empty() && !orderByIndex_ && !keepIDs && result_->ActiveIndex() == PrimaryIndex;
  // Held rows take at most half the memory a result may take.
  const std::size_t heldLimit =
      std::min(kMaxHeldRowBytes,
               static_cast<std::size_t>(std::max<std::int64_t>(ResultMemoryLimit() / 2, std::int64_t{1} << 16)));
  const std::size_t rowSize = plainRow.size();
  // What each held row takes: itself, its key and its place in the order.
  const std::size_t heldBytes =
      hold ? rowSize + static_cast<std::size_t>(std::max(result_->KeyLength(), 1)) + sizeof(run.heldOrder_[0]) : 0;
  std::size_t held = 0;
  std::int32_t stored = 0;
  // Without TOP or a row limit no row count ends the walk.
  const bool limited = maxRowCount_ >= 0 || topCount_ >= 0;
  // TOP over an order no index serves: the first rows are picked in
  // memory, and only they are stored.
  std::optional<TTopRows> top;
  // Sorted runs of held rows that outgrew memory.
  std::optional<TSortedRuns> runs;
  if (topRows && !orderBy_.empty() && !keepIDs && result_->ActiveIndex() == PrimaryIndex &&
      TTopRows::Fits(*result_, static_cast<std::size_t>(topCount_), rowSize, kMaxHeldRowBytes)) {
    top.emplace(*result_, static_cast<std::size_t>(topCount_), rowSize);
    // Rows whose first key field already sorts after the last held row are
    // turned away before they are made.
    if (const TKeyLead lead = CopiedKeyLead(); lead.Slot != nullptr) {
      top->LeadFromSource(lead.Slot, lead.Offset, lead.Type, lead.Descending);
    }
  }
  // Where the next row of a bulk fill is made, as the last append gave it.
  std::uint8_t* room = nullptr;
  const auto store = [&] {
    // Counted as a row offered and turned away.
    if (top && top->Beyond()) {
      ++stored;
      return true;
    }
    if (hold && (held + 1) * heldBytes > heldLimit) {
      // Too many to hold: the held rows go to the scratch file as one
      // sorted run, merged with the others at the end.
      if (!runs) {
        runs.emplace([this](const std::string& text) { RaiseExecutionError(text); });
        if (!runs->Open(GetSession().PrivateDir())) runs.reset();
      }
      if (runs) {
        SortHeldRows(held, rowSize);
        runs->WriteRun(run.heldRows_.data(), rowSize, run.heldOrder_);
        held = 0;
      } else {
        // No scratch file: all go in their arrival order.
        for (std::size_t at = 0; at < held; ++at) result_->BulkAppend(run.heldRows_.data() + at * rowSize);
        hold = false;
        room = nullptr;
        ReleaseHeldRows();
      }
    }
    // A held row is made in its place among the others.
    if (hold && run.heldRows_.size() < (held + 1) * rowSize) {
      run.heldRows_.resize(std::max((held + 1) * rowSize, std::min(2 * run.heldRows_.size(), heldLimit)));
    }
    // A row only appended is made where the fill takes it from.
    if (bulk && !hold && room == nullptr) room = result_->BulkRoom();
    std::uint8_t* row = hold ? run.heldRows_.data() + held * rowSize : bulk ? room : plainRow.data();
    LoadResultRow(row);
    if (limited && RowLimitReached(stored)) return false;
    if (distinctRows != nullptr) {
      RowKey(row, run.rowKey_);
      if (!distinctRows->Insert(run.rowKey_)) return true;
    }
    if (keepIDs) TSqlCursor::SetRecordID(row, TSqlCursor::RecordID(driver.RecordBuffer()));
    if (hold) {
      ++held;
    } else if (bulk) {
      room = result_->BulkAppendRoom();
    } else if (top) {
      top->Offer(row);
    } else if (topRows) {
      InsertTopRow(row);
    } else {
      result_->Append(row);
    }
    ++stored;
    return true;
  };
  try {
    WalkCandidates(store);
    if (top) top->Store();
    if (hold && runs) {
      SortHeldRows(held, rowSize);
      runs->WriteRun(run.heldRows_.data(), rowSize, run.heldOrder_);
      TrimHeldRows();
      runs->Merge(*result_, rowSize, heldLimit);
      runs.reset();
    } else if (hold) {
      PutHeldRows(held, rowSize);
    }
    if (bulk) result_->FinishBulkFill();
    if (deferred) result_->PutDeferredKeys();
  } catch (...) {
    ReleaseHeldRows();
    if (bulk) result_->DropBulkFill();
    if (deferred) result_->DropDeferredKeys();
    if (keepIDs) result_->SetKeepRecordIDs(false);
    if (orderByIndex_) driver.Cursor()->SwitchIndex(NaturalOrder);
    throw;
  }
  if (keepIDs) result_->SetKeepRecordIDs(false);
  if (orderByIndex_) driver.Cursor()->SwitchIndex(NaturalOrder);
}

TDataQuery::TKeyLead TDataQuery::CopiedKeyLead() {
  if (!columnCopiesMade_) MakeColumnCopies();
  const TIndexDescriptor& index = result_->IndexDefinition(PrimaryIndex);
  if (index.FieldCount() < 1) return {};
  const TFieldDescriptor& field = result_->TableField(index.FieldNumber(0));
  if (!IsIntegerType(field.DataType())) return {};
  for (const TColumnCopy& copy : SelectRun().columnCopies_) {
    if (copy.Size == 0 || copy.Text || copy.To != field.NullOffset() || copy.Size != field.PhysicalSize()) continue;
    return {copy.Table->RecordBuffer() + copy.From, copy.To, field.DataType(),
            result_->KeyFieldDescending(PrimaryIndex, 0)};
  }
  return {};
}

void TDataQuery::PutHeldRows(std::size_t count, std::size_t rowSize) {
  TSelectRun& run = SelectRun();
  SortHeldRows(count, rowSize);
  for (const auto& [head, at] : run.heldOrder_) result_->BulkAppend(run.heldRows_.data() + at * rowSize);
  TrimHeldRows();
}

void TDataQuery::TrimHeldRows() {
  // The memory serves the next run, unless it is far more than any run
  // holds.
  TSelectRun& run = SelectRun();
  if (run.heldRows_.capacity() + run.heldKeys_.capacity() + run.heldOrder_.capacity() * sizeof(run.heldOrder_[0]) >
      kKeptHeldRowBytes) {
    ReleaseHeldRows();
  }
}

void TDataQuery::SortHeldRows(std::size_t count, std::size_t rowSize) {
  TSelectRun& run = SelectRun();
  const auto keySize = static_cast<std::size_t>(std::max(result_->KeyLength(), 1));
  const bool plain = result_->PlainKeys();
  run.heldKeys_.resize(count * keySize);
  run.heldOrder_.resize(count);
  for (std::size_t at = 0; at < count; ++at) {
    std::uint8_t* row = run.heldRows_.data() + at * rowSize;
    std::uint8_t* key = run.heldKeys_.data() + at * keySize;
    // The ID the fill gives comes later: no key carries one yet.
    TSqlCursor::SetRecordID(row, 0);
    result_->BuildKey(row, key);
    // Plain keys mostly part on their first bytes, compared as one number.
    std::uint64_t head = 0;
    if (plain) {
      for (std::size_t b = 0; b < 8; ++b) head = head << 8 | (b < keySize ? key[b] : 0u);
    }
    run.heldOrder_[at] = {head, static_cast<std::uint32_t>(at)};
  }
  const std::uint8_t* keys = run.heldKeys_.data();
  const auto below = [&](const std::pair<std::uint64_t, std::uint32_t>& a,
                         const std::pair<std::uint64_t, std::uint32_t>& b) {
    if (!plain) return result_->CompareKeys(keys + a.second * keySize, keys + b.second * keySize) < 0;
    if (a.first != b.first) return a.first < b.first;
    return keySize > 8 && std::memcmp(keys + a.second * keySize + 8, keys + b.second * keySize + 8, keySize - 8) < 0;
  };
  if (!std::is_sorted(run.heldOrder_.begin(), run.heldOrder_.end(), below)) {
    std::stable_sort(run.heldOrder_.begin(), run.heldOrder_.end(), below);
  }
}

void TDataQuery::ReleaseHeldRows() {
  TSelectRun& run = SelectRun();
  std::vector<std::uint8_t>().swap(run.heldRows_);
  std::vector<std::uint8_t>().swap(run.heldKeys_);
  decltype(run.heldOrder_)().swap(run.heldOrder_);
}

// Keeps at most TOP rows in result order: a row beyond them goes in and the
// last row in order comes out again. Equal keys are ordered by arrival, so
// the row stored first stays.
void TDataQuery::InsertTopRow(std::uint8_t* row) {
  result_->Append(row, !distinct_);
  if (result_->RecordCount() <= topCount_) return;
  std::vector<std::uint8_t> last(static_cast<std::size_t>(result_->RecordSize()), 0);
  result_->SetToEnd();
  if (result_->Prior(last.data())) result_->Delete(last.data());
}

void TDataQuery::FillDistinctRows(bool inBatch) {
  TSelectRun& run = SelectRun();
  TRowBuffers rows(result_->RecordSize());
  const bool topRows = topCount_ >= 0 && setOperands_.empty() && !orderByIndex_;
  // Rows that are only appended go straight into the result's blocks.
  const bool bulk = inBatch && !topRows && result_->StartBulkFill();
  std::int32_t stored = 0;
  // Where an index serves the order the rows arrive in it, so that the
  // first distinct rows are the first in result order.
  TSqlCursor& driver = *sources_.front()->Cursor();
  if (orderByIndex_) driver.SwitchIndex(orderIndex_);
  // Without TOP every distinct row stays: their keys in memory answer
  // whether a row is new. Under TOP a row may leave again, and only the
  // result's own digest index knows what it still holds.
  TRowKeySet kept;
  try {
    ForEachCandidate([&] {
      LoadResultRow(rows.Row.data());
      if (RowLimitReached(stored)) return false;
      if (!topRows) {
        RowKey(rows.Row.data(), run.rowKey_);
        if (!kept.Insert(run.rowKey_)) return true;
        if (bulk) {
          result_->BulkAppend(rows.Row.data());
        } else {
          result_->Append(rows.Row.data());
        }
        ++stored;
        return true;
      }
      ComputeRowHash(rows.Row.data());
      if (result_->FindByKey(rows.Row.data(), rows.Other.data())) return true;
      result_->SetIndexName("");
      InsertTopRow(rows.Row.data());
      result_->SetIndexName("Distinct");
      ++stored;
      return true;
    });
    if (bulk) result_->FinishBulkFill();
  } catch (...) {
    if (bulk) result_->DropBulkFill();
    if (orderByIndex_) driver.SwitchIndex(NaturalOrder);
    throw;
  }
  if (orderByIndex_) driver.SwitchIndex(NaturalOrder);
}

void TDataQuery::FillIdentityRow() {
  TRowBuffers rows(result_->RecordSize());
  result_->InitRecord(rows.Row.data());
  const std::int32_t value = GetSession().LastAutoIncValue;
  result_->WriteField(1, rows.Row.data(), &value);
  result_->Append(rows.Row.data());
}

// IN (SELECT ...): the sub-query's result was made when the outer
// statement began. The test becomes a filter on that result, "column =
// tested value", made at the first test of a run and evaluated again for
// each later one: an index of the result (the order a sub-query's result
// is kept in) answers it without reading the rows. Two NULLs are equal
// here as under "=" everywhere.
void TDataQuery::ExecuteSubQuery(TExpToken& predicate) {
  TSelectRun& run = SelectRun();
  subQueryMatches_.Count = 0;
  TExpToken* tested = predicate.GetArgument(0);
  if (tested == nullptr || result_ == nullptr || selectList_.empty()) return;
  if (!subQueryValuesMade_) MakeSubQueryValues();
  // A plan describes the filter, which is then made.
  if (subQueryValuesUsable_ && !PlanWanted() && (tested->IsNull || IsIntegerType(tested->DataType))) {
    if (tested->IsNull) {
      subQueryMatches_.Count = subQueryNulls_;
    } else {
      subQueryMatches_.Count = run.subQueryValues_->Count(IntegerValue(tested->DataType, tested->Data));
    }
    return;
  }
  if (!run.testedValue_) run.testedValue_ = std::make_unique<TExpToken>();
  run.testedValue_->Kind = tkConstant;
  run.testedValue_->AssignValue(*tested);
  if (subQueryFilter_ != nullptr && result_->HoldsFilter(subQueryFilter_)) {
    result_->ReapplyFilter(subQueryFilter_, locale_, nullptr);
  } else {
    const TResultField& column = *selectList_.front();
    const int field = liveResult_ ? column.SourceFieldNumber : column.ResultFieldNumber;
    const TFieldDescriptor& descriptor = result_->TableField(field);
    TTokenTree equality = NewTokenTree();
    equality->Kind = tkBinary;
    equality->Code = ecEqual;
    equality->DataType = fldBoolean;
    equality->DataSize = 2;
    TTokenTree left = NewTokenTree();
    left->Kind = tkColumn;
    left->Name = descriptor.Name();
    left->ColumnName = descriptor.Name();
    left->FieldNumber = static_cast<std::int16_t>(field);
    left->DataType = descriptor.DataType();
    left->SubType = descriptor.Subtype();
    left->DataSize = FieldTokenSize(descriptor);
    left->Scale = descriptor.Scale();
    // The tested value converted to the column's type where that is exact,
    // evaluated again from testedValue_ on every later test.
    equality->Right = EvaluateToConstant(*left, *run.testedValue_, nullptr, locale_).release();
    equality->Left = left.release();
    LinkChildren(*equality);
    subQueryFilter_ = result_->AddFilter(std::move(equality), true, true);
    if (PlanWanted()) {
      WriteSubQueryPlan(predicate, result_->FilterLevel(subQueryFilter_), result_->FilterCost(subQueryFilter_),
                        result_->FilterRewritten(subQueryFilter_));
    }
    result_->ActivateFilter(subQueryFilter_);
  }
  subQueryMatches_.Count = result_->RecordCount();
}

void TDataQuery::PrepareIntegerInTest() {
  integerInQuery_ = nullptr;
  TExpToken* test = scanExpression_.get();
  if (test == nullptr || PlanWanted() || test->Kind != tkPredicate ||
      (test->Code != ecInSubQuery && test->Code != ecNotInSubQuery)) {
    return;
  }
  const TExpToken* column = test->GetArgument(0);
  const TExpToken* values = test->GetArgument(1);
  if (column == nullptr || column->Kind != tkColumn || column->FieldNumber <= 0 || column->Source == nullptr ||
      !column->Source->IsSourceTable() || values == nullptr || values->Query == nullptr) {
    return;
  }
  auto* query = dynamic_cast<TDataQuery*>(values->Query->AsStatement());
  auto& table = static_cast<TSourceTable&>(*column->Source);
  const TSqlCursor* cursor = table.Cursor();
  if (query == nullptr || query->result_ == nullptr || query->selectList_.empty() || query->PlanWanted() ||
      cursor == nullptr || !cursor->IsOpen() || !table.HasRecordBuffer() ||
      column->FieldNumber > cursor->FieldCount()) {
    return;
  }
  // A stored integer of its type's own size: its bytes behind the null
  // byte are the value the column's evaluation gives.
  const TFieldDescriptor& field = cursor->TableField(column->FieldNumber);
  const std::uint8_t type = field.DataType();
  if (field.Calculated() || !IsIntegerType(type) || type != column->DataType ||
      field.PhysicalSize() != static_cast<std::uint32_t>(TypeValueSize(type))) {
    return;
  }
  if (!query->subQueryValuesMade_) query->MakeSubQueryValues();
  if (!query->subQueryValuesUsable_) return;
  integerInQuery_ = query;
  integerInSlot_ = table.RecordBuffer() + field.NullOffset();
  integerInType_ = type;
  integerInNegated_ = test->Code == ecNotInSubQuery;
}

// What evaluating the IN test gives, as ExecuteSubQuery counts it.
bool TDataQuery::IntegerInTestTrue() const {
  const TDataQuery& query = *integerInQuery_;
  std::int32_t count = 0;
  if (integerInSlot_[0] == 0) {
    count = query.subQueryNulls_;
  } else {
    count = query.selectRun_->subQueryValues_->Count(IntegerValue(integerInType_, integerInSlot_ + 1));
  }
  return (count > 0) != integerInNegated_;
}

// Integers compare exactly whatever their width, so that a value counts
// where "=" finds it; other types go through the filter and its
// conversions.
void TDataQuery::MakeSubQueryValues() {
  TSelectRun& run = SelectRun();
  subQueryValuesMade_ = true;
  subQueryValuesUsable_ = false;
  if (!run.subQueryValues_) run.subQueryValues_.emplace();
  run.subQueryValues_->Clear();
  subQueryNulls_ = 0;
  const TResultField& column = *selectList_.front();
  if (liveResult_ || !IsIntegerType(column.ResultType)) return;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(result_->RecordSize()), 0);
  std::array<std::uint8_t, 8> value{};
  result_->SetToBegin();
  while (result_->Next(row.data())) {
    if (result_->ReadField(column.ResultFieldNumber, row.data(), value.data())) {
      run.subQueryValues_->Add(IntegerValue(column.ResultType, value.data()));
    } else {
      ++subQueryNulls_;
    }
  }
  run.subQueryValues_->Finish();
  subQueryValuesUsable_ = true;
}

}  // namespace pictova::db
