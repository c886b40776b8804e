// INSERT, UPDATE and DELETE: pairing columns with values and checking them
// at Prepare, storing a value into a record, and the runs themselves with
// the statement's own transaction committed in intervals.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/string_routines.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"

namespace pictova::db {

namespace {

template <class T>
T ReadValue(const std::uint8_t* data, std::size_t size) {
  T value{};
  std::memcpy(&value, data, std::min(size, sizeof value));
  return value;
}

// Whether a date, time or timestamp value of the column's own type names a
// day and time of the calendar (arithmetic may have left it); any other
// value passes.
bool OnTheCalendar(std::uint8_t type, const std::uint8_t* data) {
  switch (type) {
    case fldDate: {
      const auto day = ReadValue<std::int32_t>(data, sizeof(std::int32_t));
      return day >= MinDayNumber && day <= MaxDayNumber;
    }
    case fldTime: {
      const auto msecs = ReadValue<std::int32_t>(data, sizeof(std::int32_t));
      return msecs >= 0 && msecs < MSecsPerDay;
    }
    case fldTimestamp: {
      // Milliseconds from the calendar's start to the end of its last day.
      const auto msecs = ReadValue<double>(data, sizeof(double));
      return msecs >= 0 && msecs < (static_cast<double>(MaxDayNumber) + 1) * MSecsPerDay;
    }
    default: return true;
  }
}

// A token that stands for an update field's column where the statement
// names it, for an error raised there or a check of the value against it.
void NameAsColumn(TExpToken& token, const TUpdateField& field, TExpQuery* query) {
  token.Kind = tkColumn;
  token.Name = field.ColumnName;
  token.ColumnName = field.ColumnName;
  token.Query = query;
  token.Line = field.Line;
  token.Column = field.Column;
}

}  // namespace

// Validation.

void TDataQuery::CheckAllColumns(bool allowStar) {
  int fieldNumber = 0;
  TSourceTable* table = allowStar ? FindSourceColumn({}, "*", fieldNumber, true) : nullptr;
  if (table != nullptr && table == FirstSourceTable()) return;
  // Refused as a column "*" written there would be.
  TUpdateField star(*this);
  star.ColumnName = "*";
  star.Line = allColumnsLine_;
  star.Column = allColumnsColumn_;
  if (table == nullptr) Verifier().RaiseKindExpected(StarToken(star), {tkColumn});
  RaiseAtToken(StarToken(star), "Only columns from the table being updated can be assigned a value");
}

void TDataQuery::CheckUpdateColumns(bool allowStar) {
  TSourceTable* target = FirstSourceTable();
  TExpressionVerifier& verifier = Verifier();
  // INSERT without a column list: the target's columns, with no field
  // written to replace.
  if (allColumns_) {
    CheckAllColumns(allowStar);
    TKeptCapacity<decltype(updateFields_)>::Take(updateFields_);
    ExpandUpdateColumns(*target, 0, allColumnsLine_, allColumnsColumn_, updateFields_);
    allColumns_ = false;
    CheckUpdateCount();
    return;
  }
  std::vector<std::unique_ptr<TUpdateField>> checked;
  TKeptCapacity<decltype(checked)>::Take(checked);
  for (auto& field : updateFields_) {
    int fieldNumber = 0;
    if (field->ColumnName == "*") {
      TSourceTable* table = allowStar ? FindSourceColumn(field->TableName, "*", fieldNumber, true) : nullptr;
      if (table == nullptr) verifier.RaiseKindExpected(StarToken(*field), {tkColumn});
      if (table != target) {
        RaiseAtToken(StarToken(*field), "Only columns from the table being updated can be assigned a value");
      }
      ExpandUpdateColumns(*target, checked.size(), field->Line, field->Column, checked);
      continue;
    }
    TSourceTable* table = FindSourceColumn(field->TableName, field->ColumnName, fieldNumber, false);
    if (table == nullptr) verifier.RaiseKindExpected(*field->Token, {tkColumn});
    if (table != target) RaiseAtToken(*field->Token, "Only columns from the table being updated can be assigned a value");
    const TFieldDescriptor& descriptor = target->Cursor()->TableField(fieldNumber);
    field->Target = target;
    field->FieldNumber = static_cast<std::int16_t>(fieldNumber);
    field->ColumnName = descriptor.Name();
    field->DataType = descriptor.DataType();
    field->SubType = descriptor.Subtype();
    field->DataSize = FieldTokenSize(descriptor);
    field->Scale = descriptor.Scale();
    TExpToken& token = *field->Token;
    token.Name = descriptor.Name();
    token.ColumnName = descriptor.Name();
    BindToField(token, *target, fieldNumber, descriptor);
    checked.push_back(std::move(field));
  }
  // The fields as written go, and their list's memory is kept.
  updateFields_.swap(checked);
  TKeptCapacity<decltype(checked)>::Give(checked);
  CheckUpdateCount();
}

void TDataQuery::CheckUpdateCount() {
  if (updateValues_.size() != updateFields_.size()) {
    const std::size_t at = std::min(updateValues_.size(), updateFields_.size());
    const TUpdateField& field = at < updateFields_.size() ? *updateFields_[at] : *updateFields_.back();
    RaiseAtToken(UpdateColumnToken(field), "The number of columns must match match the number of values");
  }
  updateBlobColumns_ = std::any_of(updateFields_.begin(), updateFields_.end(),
                                   [](const auto& field) { return field->DataType == fldBlob; });
}

const TExpToken& TDataQuery::StarToken(TUpdateField& field) {
  if (field.Token == nullptr) {
    field.Token = NewTokenTree();
    NameAsColumn(*field.Token, field, this);
  }
  return *field.Token;
}

void TDataQuery::ExpandUpdateColumns(TSourceTable& target, std::size_t position, std::int32_t line, std::int32_t column,
                                     std::vector<std::unique_ptr<TUpdateField>>& into) {
  TSqlCursor& cursor = *target.Cursor();
  const int count = cursor.FieldCount();
  into.reserve(into.size() + static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& descriptor = cursor.TableField(n);
    if (TSqlCursor::IsHiddenField(descriptor)) continue;
    const std::string_view name = descriptor.NameView();
    auto field = std::make_unique<TUpdateField>(*this);
    // Named as if written unqualified: the target is the only table.
    field->ColumnName = name;
    field->Target = &target;
    field->FieldNumber = static_cast<std::int16_t>(n);
    field->DataType = descriptor.DataType();
    field->SubType = descriptor.Subtype();
    field->DataSize = FieldTokenSize(descriptor);
    field->Scale = descriptor.Scale();
    field->Line = line;
    field->Column = column;
    into.insert(into.begin() + static_cast<std::ptrdiff_t>(position), std::move(field));
    ++position;
  }
}

const TExpToken& TDataQuery::UpdateColumnToken(const TUpdateField& field) {
  if (field.Token != nullptr) return *field.Token;
  if (expandedColumn_ == nullptr) expandedColumn_ = NewTokenTree();
  TExpToken& token = *expandedColumn_;
  NameAsColumn(token, field, this);
  TSourceTable& target = *field.Target;
  BindToField(token, target, field.FieldNumber, target.Cursor()->TableField(field.FieldNumber));
  return token;
}

void TDataQuery::VerifyUpdateValues() {
  const bool insertSelect = kind_ == skInsert && !subQueries_.empty() &&
                            subQueries_.front()->subQueryKind_ == sqInsertSelect;
  TBinder binder(*this, kind_ == skUpdate ? TBinder::bmSource : TBinder::bmNone);
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&binder);
  for (std::size_t i = 0; i < updateFields_.size() && i < updateValues_.size(); ++i) {
    TExpToken& value = *updateValues_[i]->Expression;
    if (!insertSelect) verifier.VerifyExpression(value, true, false);
    const TUpdateField& field = *updateFields_[i];
    if (field.Token == nullptr && (field.DataType == 0 || tsAny.Contains(field.DataType, field.SubType))) {
      // A column "*" stood for passes its own type check, and the rest reads
      // only its types: no token is filled for it.
      verifier.CoerceDateTimeConstant(field.DataType, field.DataSize, field.Scale, value);
      verifier.CheckComparableTo(field.DataType, field.SubType, value, true);
      continue;
    }
    const TExpToken& column = UpdateColumnToken(field);
    verifier.CoerceDateTimeConstant(column, value);
    verifier.CheckComparablePair(column, value, true);
  }
  verifier.SetColumnCallback(nullptr);
}

bool TDataQuery::InsertValueTypesVerified() const {
  if (verifiedValueTypes_.empty() || verifiedValueTypes_.size() != updateValues_.size()) return false;
  for (std::size_t i = 0; i < updateValues_.size(); ++i) {
    const TExpToken& value = *updateValues_[i]->Expression;
    if (value.DataType != verifiedValueTypes_[i].first || value.SubType != verifiedValueTypes_[i].second) return false;
  }
  return true;
}

// Kept only where the check reads nothing but the types: each value a bare
// parameter (its types set afresh by each run) that no date or time column
// converts in place.
void TDataQuery::KeepInsertValueTypes() {
  verifiedValueTypes_.clear();
  if (updateValues_.empty() || updateValues_.size() != updateFields_.size()) return;
  const std::vector<TExpToken*>& params = owner_.Params();
  std::vector<std::pair<std::uint8_t, std::uint8_t>> kept;
  kept.reserve(updateValues_.size());
  for (std::size_t i = 0; i < updateValues_.size(); ++i) {
    const TExpToken& value = *updateValues_[i]->Expression;
    if (std::find(params.begin(), params.end(), &value) == params.end()) return;
    const std::uint8_t column = updateFields_[i]->DataType;
    if (column == fldDate || column == fldTime || column == fldTimestamp) return;
    kept.emplace_back(value.DataType, value.SubType);
  }
  verifiedValueTypes_ = std::move(kept);
}

void TDataQuery::AddSelectValues() {
  TDataQuery& select = *subQueries_.front();
  for (const auto& column : select.selectList_) {
    if (column->Hidden) continue;
    auto value = std::make_unique<TUpdateValue>(*this);
    value->Text = column->Text;
    if (select.liveResult_) {
      value->Expression = CopyTokenTree(column->Expression.get());
    } else {
      value->Expression = NewTokenTree();
      TExpToken& reference = *value->Expression;
      reference.Kind = tkColumn;
      reference.Name = column->ResultName;
      reference.ColumnName = column->ResultName;
      reference.TableName = column->TableName;
      reference.FieldNumber = column->ResultFieldNumber;
      reference.Query = &select;
      reference.DataType = column->ResultType;
      reference.SubType = column->ResultSubType;
      reference.DataSize = column->ResultSize;
      reference.Scale = column->ResultScale;
      reference.Line = column->Expression->Line;
      reference.Column = column->Expression->Column;
    }
    updateValues_.push_back(std::move(value));
  }
}

// Storing a value.

void TDataQuery::StoreUpdateValue(const TUpdateField& field, const TUpdateValue& value, TSourceTable& target,
                                  std::uint8_t* record, bool update) {
  TSqlCursor& cursor = *target.Cursor();
  const TExpToken& v = *value.Expression;
  const int number = field.FieldNumber;
  if (v.IsNull) {
    if (field.DataType == fldBlob && update) {
      cursor.WriteBlob(number, record, nullptr, 0, true);
    } else {
      cursor.WriteField(number, record, nullptr);
    }
    return;
  }
  if (field.DataType == fldBlob) {
    const bool text = v.DataType == fldString || (v.DataType == fldBlob && v.SubType == fldstMemo);
    const std::int32_t size = std::max(0, v.DataSize - (text ? 1 : 0));
    cursor.WriteBlob(number, record, v.Data, size, update);
    return;
  }
  if (v.DataType == field.DataType) {
    if (!OnTheCalendar(v.DataType, v.Data)) RaiseStoreMismatch(field, value, update);
    cursor.WriteField(number, record, v.Data);
    return;
  }
  StoreConvertedValue(field, value, cursor, record, update);
}

void TDataQuery::RaiseStoreMismatch(const TUpdateField& field, const TUpdateValue& value, bool update) const {
  RaiseExecutionError("Internal error: type mismatch between column " + field.ColumnName + " and constant value " +
                      UpdateValueText(value) + (update ? " in UPDATE statement" : " in INSERT statement"));
}

std::string TDataQuery::UpdateValueText(const TUpdateValue& value) const {
  if (!value.Text.empty() || value.TextLength == 0) return value.Text;
  const std::string_view text = owner_.Text();
  if (value.TextStart >= text.size()) return {};
  return RemoveLineBreaks(text.substr(value.TextStart, value.TextLength));
}

// Apart from the plain store above: its 1 KB conversion buffer would
// otherwise be set up on every value's way.
void TDataQuery::StoreConvertedValue(const TUpdateField& field, const TUpdateValue& value, TSqlCursor& cursor,
                                     std::uint8_t* record, bool update) {
  const TExpToken& v = *value.Expression;
  const int number = field.FieldNumber;
  std::array<std::uint8_t, 1040> converted{};
  const auto size = static_cast<std::size_t>(std::clamp(v.DataSize, 0, 1024));
  std::memcpy(converted.data(), v.Data, size);
  const auto target_size = static_cast<std::size_t>(std::min(std::max(field.DataSize, TypeValueSize(field.DataType)), 1024));
  // A number outside the column's range is refused as an arithmetic result
  // outside its type would be: it is the number, not its type, that fails.
  switch (ConvertFieldValueChecked(v.DataType, size, field.DataType, target_size, field.Scale, converted.data())) {
    case cvConverted: break;
    case cvOutOfRange: RaiseConversionOverflow(field.DataType);
    case cvNotConverted: RaiseStoreMismatch(field, value, update);
  }
  cursor.WriteField(number, record, converted.data());
}

std::int32_t TDataQuery::ComputeCommitInterval(const TSqlCursor& target) const {
  if (commitIntervalGiven_) return std::max(commitInterval_, 1);
  const TDataEngine& engine = GetDirectory().Engine();
  const std::int64_t recordSize = std::max(target.RecordSize(), 1);
  const std::int64_t byBytes = 2 * static_cast<std::int64_t>(engine.MaxTableDataBufferSize) / recordSize;
  const std::int64_t interval = std::min<std::int64_t>(byBytes, engine.MaxTableDataBufferCount);
  // A computed interval of 0 would never commit, and divide by zero.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(interval, 1, 0x7FFFFFFF));
}

// The runs.

void TDataQuery::ExecuteInsert() {
  ResetFilters();
  if (subQueries_.empty() || subQueries_.front()->subQueryKind_ != sqInsertSelect) {
    if (owner_.ParamCount() > 0 && !InsertValueTypesVerified()) {
      verifiedValueTypes_.clear();
      VerifyUpdateValues();
      KeepInsertValueTypes();
    }
    ExecuteInsertValues();
    return;
  }
  if (owner_.ParamCount() > 0) VerifyUpdateValues();
  RefreshSourceTables();
  RefreshFunctionTables();
  ExecuteInsertSelect();
}

namespace {

// A run that fails leaves the target's cursor to be closed, not parked.
class TParkAfterSuccess {
 public:
  explicit TParkAfterSuccess(TSourceTable& target)
      : target_(target), park_(std::exchange(target.ParkCursor, false)), failures_(std::uncaught_exceptions()) {}
  ~TParkAfterSuccess() {
    if (std::uncaught_exceptions() == failures_) target_.ParkCursor = park_;
  }
  TParkAfterSuccess(const TParkAfterSuccess&) = delete;
  TParkAfterSuccess& operator=(const TParkAfterSuccess&) = delete;

 private:
  TSourceTable& target_;
  bool park_;
  int failures_;
};

}  // namespace

void TDataQuery::ExecuteInsertValues() {
  rowsAffected_ = 0;
  TSourceTable& target = *FirstSourceTable();
  TParkAfterSuccess park(target);
  std::uint8_t* record = target.RecordBuffer();
  target.Cursor()->InitRecord(record);
  for (std::size_t i = 0; i < updateValues_.size(); ++i) {
    TExpToken& value = *updateValues_[i]->Expression;
    // A constant or a parameter already holds its value; evaluating it
    // would only clear its clipped mark.
    if (value.Kind == tkConstant) {
      value.Clipped = false;
    } else {
      EvaluateExpression(value, nullptr, locale_, nullptr);
    }
    StoreUpdateValue(*updateFields_[i], *updateValues_[i], target, record, false);
  }
  target.Cursor()->Append(record);
  rowsAffected_ = 1;
}

void TDataQuery::ExecuteInsertSelect() {
  rowsAffected_ = 0;
  TDataQuery& select = *subQueries_.front();
  TSqlCursor& rows = *select.result_;
  TSourceTable& target = *FirstSourceTable();
  std::uint8_t* record = target.RecordBuffer();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(rows.RecordSize()), 0);
  // A live SELECT is its source's own cursor: its values are read the way
  // the SELECT's expressions read them, from its source's row.
  TSourceTable* liveSource = select.liveResult_ ? select.FirstSourceTable() : nullptr;
  TExpColumnReader& reader = liveSource != nullptr ? select.SourceRowReader() : select.ResultRowReader(row.data());
  TRowProgress progress(*this, rows.RecordCount());
  std::int32_t done = 0;
  std::int32_t read = 0;
  bool abort = false;
  TStatementTransaction transaction(*this, *target.Cursor(), target.TableName());
  rows.SetToBegin();
  while (rows.Next(row.data())) {
    abort = !progress.Row(++read);
    if (abort) break;
    if (TSqlCursor::RecordFlag(row.data()) == 1) continue;
    if (liveSource != nullptr) std::memcpy(liveSource->RecordBuffer(), row.data(), row.size());
    target.Cursor()->InitRecord(record);
    for (std::size_t i = 0; i < updateValues_.size(); ++i) {
      EvaluateExpression(*updateValues_[i]->Expression, row.data(), select.locale_, &reader);
      StoreUpdateValue(*updateFields_[i], *updateValues_[i], target, record, false);
    }
    target.Cursor()->Append(record);
    transaction.RowDone(++done);
  }
  transaction.Finish(abort, done);
  if (!abort) progress.Finish();
}

namespace {

// The target cursor walks and changes its own table: its own writes are not
// changes by others while the statement runs.
class TSuppressChangeCheck {
 public:
  explicit TSuppressChangeCheck(TSqlCursor& cursor) : cursor_(cursor) { cursor_.SetSuppressChangeCheck(true); }
  ~TSuppressChangeCheck() { cursor_.SetSuppressChangeCheck(false); }
  TSuppressChangeCheck(const TSuppressChangeCheck&) = delete;
  TSuppressChangeCheck& operator=(const TSuppressChangeCheck&) = delete;

 private:
  TSqlCursor& cursor_;
};

// The current record as found, for a change made after the walk.
std::vector<std::uint8_t> CurrentImage(TSqlCursor& cursor) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(cursor.RecordSize()));
  cursor.Current(image.data(), false);
  return image;
}

// Puts the cursor back on a record found by the walk, the record's image
// into `record` (an edit compares the record with the image it was found
// as); false when it is gone.
bool ReturnToRecord(TSqlCursor& cursor, std::uint8_t* record, const std::vector<std::uint8_t>& image) {
  std::memcpy(record, image.data(), image.size());
  return cursor.PlaceOnRecord(record);
}

}  // namespace

// A WHERE that is the equality of the target's primary key (one integer
// field) with a value: the one record it can match is found in the primary
// index and reached by its number, rather than through a filter and a walk
// made for a single key. Only while the target walks its natural order (as
// it does unless a filter of an earlier run chose an index), where the
// number places it.
class TDataQuery::TTargetKeyLookup {
 public:
  explicit TTargetKeyLookup(TDataQuery& query) : query_(query) {
    if (query_.target_->Cursor()->ActiveIndex() != NaturalOrder) return;
    query_.keyLookupField_ = query_.PrimaryKeyLookup(folded_);
    // The look-up reads the target unfiltered.
    if (Active()) query_.DropUnadoptedFilters();
  }
  ~TTargetKeyLookup() {
    query_.keyLookupField_ = 0;
    query_.keyLookupValue_ = nullptr;
  }
  TTargetKeyLookup(const TTargetKeyLookup&) = delete;
  TTargetKeyLookup& operator=(const TTargetKeyLookup&) = delete;

  bool Active() const { return query_.keyLookupField_ != 0; }
  // The run: `change` applied to the record with the key, if there is one,
  // under the statement's transaction and progress.
  template <typename Change>
  void ChangeOne(TSqlCursor& cursor, std::uint8_t* record, TStatementTransaction& transaction, Change&& change) {
    const bool found = Find(cursor, record);
    TRowProgress progress(query_, found ? 1 : 0);
    bool abort = false;
    std::int32_t done = 0;
    if (found) {
      abort = !progress.Row(cursor.CurrentRecordNumber());
      if (!abort) {
        change();
        transaction.RowDone(++done);
      }
    }
    transaction.Finish(abort, done);
    if (!abort) progress.Finish();
  }

 private:
  // Puts the cursor on the record with the key, its image into `record`;
  // false when there is none (a null never equals a key).
  bool Find(TSqlCursor& cursor, std::uint8_t* record) {
    const TExpToken* value = query_.keyLookupValue_;
    if (value->IsNull) return false;
    std::vector<std::uint8_t>& key = query_.changeKey_;
    key.resize(static_cast<std::size_t>(cursor.RecordSize()));
    cursor.InitRecord(key.data());
    cursor.WriteField(query_.keyLookupField_, key.data(), value->Data);
    return cursor.LookUpByKey(PrimaryIndex, key.data(), record) && cursor.PlaceOnRecord(record);
  }

  TDataQuery& query_;
  TTokenTree folded_;
};

bool TDataQuery::ReusesTargetCursor() const {
  // A sub-query would open tables of its own on the way.
  return sources_.size() == 1 && subQueries_.empty() && functionTables_.empty();
}

bool TDataQuery::JoinReadsTarget() const {
  return std::any_of(sources_.begin() + 1, sources_.end(),
                     [this](const auto& source) { return SameTable(*source, *sources_.front()); });
}

void TDataQuery::ExecuteUpdate() {
  if (owner_.ParamCount() > 0) VerifyUpdateValues();
  StartRun();
  TTargetKeyLookup lookup(*this);
  if (!lookup.Active()) {
    ApplyConditions(true);
    WriteScanExpressionSection();
  }
  TSourceTable& target = *target_;
  TSqlCursor& cursor = *target.Cursor();
  std::uint8_t* record = target.RecordBuffer();
  TParkAfterSuccess park(target);
  TStatementTransaction transaction(*this, *target.Cursor(), target.TableName());
  TSuppressChangeCheck suppress(cursor);
  // `evaluate`: the values are computed here, from the current source rows;
  // otherwise they were computed before. `reread`: the row as stored
  // afterwards into the buffer, for the walk's next step.
  const auto change = [&](bool evaluate, bool reread) {
    try {
      cursor.Current(record, true);
      // Every value is computed from the row as it was before the change.
      if (evaluate) {
        for (auto& value : updateValues_) {
          EvaluateExpression(*value->Expression, nullptr, locale_, &sourceReader_);
        }
      }
      for (std::size_t i = 0; i < updateValues_.size(); ++i) {
        StoreUpdateValue(*updateFields_[i], *updateValues_[i], target, record, true);
      }
      cursor.Modify(record);
    } catch (...) {
      cursor.Cancel();
      throw;
    }
    if (reread) cursor.Current(record, false);
  };
  if (lookup.Active()) {
    lookup.ChangeOne(cursor, record, transaction, [&] { change(true, false); });
    return;
  }
  std::int32_t done = 0;
  bool abort = false;
  TRowProgress progress(*this, cursor.RecordCount());
  std::int32_t lastChanged = 0;
  // A join that reads the target again would see the rows changed so far:
  // the rows and their new values are all found first, then stored.
  const bool deferred = JoinReadsTarget();
  std::vector<std::pair<std::vector<std::uint8_t>, std::vector<TTokenTree>>> changes;
  for (bool row = First(); row; row = Next()) {
    const std::int32_t number = cursor.CurrentRecordNumber();
    abort = !progress.Row(number);
    if (abort) break;
    if (!ScanConditionsTrue() || number == lastChanged) continue;
    lastChanged = number;
    if (deferred) {
      std::vector<TTokenTree> values;
      for (auto& value : updateValues_) {
        EvaluateExpression(*value->Expression, nullptr, locale_, &sourceReader_);
        values.push_back(NewTokenTree());
        values.back()->AssignValue(*value->Expression);
      }
      changes.emplace_back(CurrentImage(cursor), std::move(values));
      continue;
    }
    change(true, true);
    transaction.RowDone(++done);
  }
  for (std::size_t at = 0; !abort && at < changes.size(); ++at) {
    if (!ReturnToRecord(cursor, record, changes[at].first)) continue;
    for (std::size_t i = 0; i < updateValues_.size(); ++i) {
      updateValues_[i]->Expression->AssignValue(*changes[at].second[i]);
    }
    change(false, false);
    transaction.RowDone(++done);
  }
  transaction.Finish(abort, done);
  if (!abort) progress.Finish();
}

void TDataQuery::ExecuteDelete() {
  StartRun();
  TTargetKeyLookup lookup(*this);
  if (!lookup.Active()) {
    ApplyConditions(true);
    WriteScanExpressionSection();
  }
  TSourceTable& target = *target_;
  TSqlCursor& cursor = *target.Cursor();
  std::uint8_t* record = target.RecordBuffer();
  TParkAfterSuccess park(target);
  TStatementTransaction transaction(*this, *target.Cursor(), target.TableName());
  TSuppressChangeCheck suppress(cursor);
  if (lookup.Active()) {
    lookup.ChangeOne(cursor, record, transaction, [&] { cursor.Delete(record); });
    return;
  }
  std::int32_t done = 0;
  bool abort = false;
  TRowProgress progress(*this, cursor.RecordCount());
  // As for UPDATE: a join that reads the target again finds every row to
  // delete before the first one goes.
  const bool deferred = JoinReadsTarget();
  std::vector<std::vector<std::uint8_t>> doomed;
  std::int32_t lastFound = 0;
  bool row = First();
  while (row) {
    const std::int32_t number = cursor.CurrentRecordNumber();
    abort = !progress.Row(number);
    if (abort) break;
    if (!ScanConditionsTrue()) {
      row = Next();
      continue;
    }
    if (deferred) {
      if (number != lastFound) doomed.push_back(CurrentImage(cursor));
      lastFound = number;
      row = Next();
      continue;
    }
    cursor.Delete(record);
    transaction.RowDone(++done);
    row = Resume();
  }
  for (std::size_t at = 0; !abort && at < doomed.size(); ++at) {
    if (!ReturnToRecord(cursor, record, doomed[at])) continue;
    cursor.Delete(record);
    transaction.RowDone(++done);
  }
  transaction.Finish(abort, done);
  if (!abort) progress.Finish();
}

}  // namespace pictova::db
