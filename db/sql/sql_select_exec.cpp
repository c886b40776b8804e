// Running a statement: the common frame of Execute, the SELECT path (live
// and canned results), the walk over candidate rows, building result rows,
// DISTINCT, TOP, row limits, and the IN (SELECT ...) test.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

// The value's bytes as a BLOB holds them: texts without their zero.
std::int32_t BlobByteCount(const TExpToken& value) {
  const bool text = value.DataType == fldString || (value.DataType == fldBlob && value.SubType == fldstMemo);
  return std::max(0, value.DataSize - (text ? 1 : 0));
}

}  // namespace

TSqlCursor* TDataQuery::Execute() {
  const auto start = std::chrono::steady_clock::now();
  for (auto& query : subQueries_) query->Execute();
  for (auto& query : setOperands_) query->Execute();
  TSqlCursor* cursor = nullptr;
  switch (kind_) {
    case skSelect:
      ExecuteSelect();
      cursor = result_;
      break;
    case skInsert: ExecuteInsert(); break;
    case skUpdate: ExecuteUpdate(); break;
    case skDelete: ExecuteDelete(); break;
    default: ExecuteTableStatement(); break;
  }
  executionTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return cursor;
}

// The prologue of every SELECT, UPDATE and DELETE run: the WHERE conditions
// checked again with the parameters' values and folded for this run, and the
// source tables brought up to date.
void TDataQuery::StartRun() {
  ResetFilters();
  rowsAffected_ = 0;
  if (owner_.ParamCount() > 0 && where_ != nullptr) VerifyWhere();
  RefreshSourceTables();
  RefreshFunctionTables();
  PrepareConditions();
}

void TDataQuery::ResetFilters() {
  conditions_.reset();
  for (auto& source : sources_) source->EndOfData = false;
}

void TDataQuery::RefreshSourceTables() {
  for (auto& source : sources_) source->Cursor()->Refresh();
}

void TDataQuery::RefreshFunctionTables() {
  for (auto& table : functionTables_) {
    if (table->Cursor() == nullptr) RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor()->Refresh();
  }
}

// The WHERE conditions of this run, folded once with the parameters' values
// and evaluated on every candidate row.
void TDataQuery::PrepareConditions() {
  conditions_.reset();
  if (where_ == nullptr) return;
  conditions_ = FoldConstantSubtrees(where_.get(), sourceReader_.get(), true, false, locale_);
}

bool TDataQuery::ConditionsTrue() {
  if (conditions_ == nullptr) return true;
  EvaluateExpression(*conditions_, nullptr, locale_, sourceReader_.get());
  return !conditions_->IsNull && IsTrueValue(*conditions_);
}

bool TDataQuery::ConstantConditionsFalse() {
  if (conditions_ == nullptr || ReferencesColumn(conditions_.get())) return false;
  return !ConditionsTrue();
}

bool TDataQuery::NextMatching(TSourceTable& source) {
  for (;;) {
    if (!source.Cursor()->Next(source.RecordBuffer())) {
      source.EndOfData = true;
      return false;
    }
    if (TSqlCursor::RecordFlag(source.RecordBuffer()) == 0) return true;
  }
}

bool TDataQuery::First() {
  TSourceTable& driver = *sources_.front();
  driver.EndOfData = false;
  if (ConstantConditionsFalse()) return false;
  driver.Cursor()->SetToBegin();
  return NextMatching(driver);
}

bool TDataQuery::Next() { return NextMatching(*sources_.front()); }

// After the current record was deleted: on from where it stood.
bool TDataQuery::Resume() { return NextMatching(*sources_.front()); }

void TDataQuery::ReportProgress(int percent, bool& abort) {
  bool flag = false;
  owner_.DoQueryProgress(percent, &flag);
  abort = flag;
  lastReported_ = percent;
}

bool TDataQuery::ForEachCandidate(const std::function<bool()>& store) {
  TSourceTable& driver = *sources_.front();
  TRowProgress progress(*this, driver.Cursor()->RecordCount());
  for (bool row = First(); row; row = Next()) {
    if (!progress.Row(driver.Cursor()->CurrentRecordNumber())) return false;
    if (ConditionsTrue() && !store()) break;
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
    const double number = value.DataType == fldFloat ? value.Get<double>() : FloatFromFieldBuffer(value.DataType, value.Data);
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
  if (!ConvertFieldValue(value.DataType, size, column.ResultType, static_cast<std::size_t>(std::min(target, 1024)),
                         column.ResultScale, converted.data())) {
    result_->WriteField(field, row, nullptr);
    return;
  }
  result_->WriteField(field, row, converted.data());
}

void TDataQuery::LoadResultRow(std::uint8_t* row) {
  result_->InitRecord(row);
  if (scratch_ == nullptr) scratch_ = NewTokenTree();
  for (const auto& column : selectList_) {
    if (column->Computed) continue;
    TSourceTable& source = *column->SourceTable;
    TExpToken& value = *scratch_;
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

void TDataQuery::ComputeColumns(std::uint8_t* row) {
  if (scratch_ == nullptr) scratch_ = NewTokenTree();
  for (const auto& column : selectList_) {
    if (!column->Computed || column->PostAggregate) continue;
    TExpToken* tree = column->Expression.get();
    if (column->AggregateKind != akNone) tree = tree->GetArgument(0);
    if (tree == nullptr) continue;
    EvaluateExpression(*tree, nullptr, locale_, sourceReader_.get());
    // The value travels on in a token of its own: the tree keeps its types.
    scratch_->AssignValue(*tree);
    WriteResultValue(*column, row, *scratch_);
  }
}

void TDataQuery::ComputePostAggregateColumns(std::uint8_t* row) {
  if (scratch_ == nullptr) scratch_ = NewTokenTree();
  TExpColumnReader& reader = ResultRowReader(row);
  for (const auto& column : selectList_) {
    if (!column->PostAggregate) continue;
    EvaluateExpression(*column->Expression, row, locale_, &reader);
    scratch_->AssignValue(*column->Expression);
    WriteResultValue(*column, row, *scratch_);
  }
}

bool TDataQuery::RowLimitReached(std::int32_t stored) const {
  if (maxRowCount_ >= 0 && stored >= maxRowCount_) return true;
  return topCount_ >= 0 && setOperands_.empty() && !havingPresent_ && !grouped_ && !distinct_ &&
         (orderBy_.empty() || orderByIndex_) && stored >= topCount_;
}

// SELECT.

void TDataQuery::ExecuteSelect() {
  if (!identityQuery_) StartRun();
  if (liveResult_) {
    result_->SetToBegin();
    rowsAffected_ = result_->RecordCount();
    resultProduced_ = true;
    return;
  }
  result_->EmptyTable();
  if (grouped_) {
    result_->SetIndexName(singleGroup_ ? std::string() : std::string("GroupBy"));
  } else if (distinct_) {
    result_->SetIndexName("Distinct");
  } else if (subQueryKind_ == sqInSubQuery || setOperation_ != 0) {
    result_->SwitchIndex(NaturalOrder);
  } else {
    result_->SetIndexName("");
  }
  if (singleGroup_) {
    FillSingleGroupedRow();
  } else if (grouped_) {
    FillGroupedRows();
  } else if (distinct_) {
    FillDistinctRows();
  } else if (identityQuery_) {
    FillIdentityRow();
  } else {
    FillPlainRows();
  }
  result_->Reinitialize();
  result_->SetIndexName("");
  result_->SetToBegin();
  rowsAffected_ = result_->RecordCount();
  resultProduced_ = true;
}

void TDataQuery::FillPlainRows() {
  TSourceTable& driver = *sources_.front();
  TRowBuffers rows(result_->RecordSize());
  const bool keepIDs = result_->HasDefaultPrimaryIndex() && sources_.size() == 1;
  const bool topRows = topCount_ >= 0 && setOperands_.empty() && !orderByIndex_;
  if (keepIDs) result_->SetKeepRecordIDs(true);
  if (orderByIndex_) driver.Cursor()->SwitchIndex(orderIndex_);
  std::int32_t stored = 0;
  try {
    ForEachCandidate([&] {
      LoadResultRow(rows.Row.data());
      if (RowLimitReached(stored)) return false;
      if (keepIDs) TSqlCursor::SetRecordID(rows.Row.data(), TSqlCursor::RecordID(driver.RecordBuffer()));
      if (topRows) {
        InsertTopRow(rows.Row.data());
      } else {
        result_->Append(rows.Row.data());
      }
      ++stored;
      return true;
    });
  } catch (...) {
    if (keepIDs) result_->SetKeepRecordIDs(false);
    if (orderByIndex_) driver.Cursor()->SwitchIndex(NaturalOrder);
    throw;
  }
  if (keepIDs) result_->SetKeepRecordIDs(false);
  if (orderByIndex_) driver.Cursor()->SwitchIndex(NaturalOrder);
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

void TDataQuery::ComputeRowHash(std::uint8_t* row) const {
  TMD5Digest digest;
  const std::size_t size = static_cast<std::size_t>(result_->RecordSize());
  MD5DigestBuffer(row + RecordHeaderSize, size - RecordHeaderSize, digest);
  TSqlCursor::SetRecordHash(row, digest.data());
}

void TDataQuery::FillDistinctRows() {
  TRowBuffers rows(result_->RecordSize());
  const bool topRows = topCount_ >= 0 && setOperands_.empty() && !orderByIndex_;
  std::int32_t stored = 0;
  ForEachCandidate([&] {
    LoadResultRow(rows.Row.data());
    if (RowLimitReached(stored)) return false;
    ComputeRowHash(rows.Row.data());
    if (result_->FindByKey(rows.Row.data(), rows.Other.data())) return true;
    if (topRows) {
      result_->SetIndexName("");
      InsertTopRow(rows.Row.data());
      result_->SetIndexName("Distinct");
    } else {
      result_->Append(rows.Row.data(), false);
    }
    ++stored;
    return true;
  });
}

void TDataQuery::FillIdentityRow() {
  TRowBuffers rows(result_->RecordSize());
  result_->InitRecord(rows.Row.data());
  const std::int32_t value = GetSession().LastAutoIncValue;
  result_->WriteField(1, rows.Row.data(), &value);
  result_->Append(rows.Row.data());
}

// IN (SELECT ...): the sub-query's result was made when the outer
// statement began; each test counts its rows whose column equals the tested
// value. (Filtering the result cursor itself waits for cursor filters.)
void TDataQuery::ExecuteSubQuery(TExpToken& predicate) {
  subQueryMatches_->Count = 0;
  TExpToken* tested = predicate.GetArgument(0);
  if (tested == nullptr || tested->IsNull || result_ == nullptr || selectList_.empty()) return;
  const TResultField& column = *selectList_.front();
  const int field = liveResult_ ? column.SourceFieldNumber : column.ResultFieldNumber;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(result_->RecordSize()), 0);
  TTokenTree value = NewTokenTree();
  TTokenTree outcome = NewTokenTree();
  result_->SetToBegin();
  while (result_->Next(row.data())) {
    result_->ReadColumn(row.data(), *value, field);
    if (value->IsNull) continue;
    value->DataType = column.ResultType;
    value->SubType = column.ResultSubType;
    value->Scale = column.ResultScale;
    EvaluateBinaryOperator(ecEqual, *tested, *value, locale_, *outcome);
    if (!outcome->IsNull && IsTrueValue(*outcome)) {
      subQueryMatches_->Count = 1;
      return;
    }
  }
}

}  // namespace pictova::db
