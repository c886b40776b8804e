// UNION, INTERSECT and EXCEPT: after the first query's result is filled,
// every further query's rows are merged into it in turn. Equal rows are
// found by their MD5 row digest on a temporary "Merge" index; the forms
// without ALL work on distinct rows, so a unique "Merge" index first drops
// the duplicates the result already holds, the first query's included.

#include <algorithm>
#include <array>
#include <cstring>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_source_table.h"

namespace pictova::db {

namespace {

constexpr std::uint8_t soUnion = 1;
constexpr std::uint8_t soUnionAll = 2;
constexpr std::uint8_t soIntersect = 3;
constexpr std::uint8_t soIntersectAll = 4;
constexpr std::uint8_t soExcept = 5;
constexpr std::uint8_t soExceptAll = 6;

constexpr char kMergeIndex[] = "Merge";

// Drops the "Merge" index when the merge of one operand ends, also when it
// fails.
class TMergeIndex {
 public:
  explicit TMergeIndex(TSqlCursor& result) : result_(result) {}
  ~TMergeIndex() {
    try {
      if (result_.IndexExists(kMergeIndex)) {
        result_.DeleteIndex(kMergeIndex);
        result_.SetIndexName("");
      }
    } catch (const std::exception&) {
      // The failure that ended the merge is the one reported.
    }
  }
  TMergeIndex(const TMergeIndex&) = delete;
  TMergeIndex& operator=(const TMergeIndex&) = delete;

 private:
  TSqlCursor& result_;
};

}  // namespace

void TDataQuery::CreateMergeIndex(std::uint8_t operation) {
  TIndexDescriptor merge;
  merge.SetName(kMergeIndex);
  merge.SetUnique(operation == soUnion || operation == soIntersect || operation == soExcept);
  merge.SetCompression(icDuplicates);
  merge.SetFieldCount(1);
  merge.SetFieldNumber(0, kRecordHashField);
  // A unique index over rows that are already equal keeps one of each.
  result_->AddSecondaryIndex(merge, true);
  result_->SetIndexName(kMergeIndex);
}

// The visible column `position` of the operand's current row.
void TDataQuery::ReadOperandColumn(TDataQuery& operand, std::size_t position, const std::uint8_t* row,
                                   TExpToken& value) {
  const TResultField& column = *operand.selectList_[position];
  if (operand.liveResult_) {
    TExpToken& expression = *column.Expression;
    EvaluateExpression(expression, nullptr, operand.locale_, &operand.sourceReader_);
    value.AssignValue(expression);
    return;
  }
  operand.result_->ReadColumn(row, value, column.ResultFieldNumber);
  value.DataType = column.ResultType;
  value.SubType = column.ResultSubType;
  value.Scale = column.ResultScale;
}

void TDataQuery::BuildMergedRow(TDataQuery& operand, const std::uint8_t* row, std::uint8_t* merged) {
  TSelectRun& run = SelectRun();
  result_->InitRecord(merged);
  if (run.scratch_ == nullptr) run.scratch_ = NewTokenTree();
  TExpToken& value = *run.scratch_;
  std::size_t position = 0;
  for (const auto& column : selectList_) {
    if (column->Hidden) continue;
    while (position < operand.selectList_.size() && operand.selectList_[position]->Hidden) ++position;
    if (position >= operand.selectList_.size()) break;
    ReadOperandColumn(operand, position++, row, value);
    const int field = column->ResultFieldNumber;
    if (value.IsNull) {
      result_->WriteField(field, merged, nullptr);
      continue;
    }
    if (column->ResultType == fldBlob) {
      const bool text = value.DataType == fldString || (value.DataType == fldBlob && value.SubType == fldstMemo);
      result_->WriteBlob(field, merged, value.Data, std::max(0, value.DataSize - (text ? 1 : 0)), false);
      continue;
    }
    if (value.DataType == column->ResultType || value.DataType == 0) {
      result_->WriteField(field, merged, value.Data);
      continue;
    }
    std::array<std::uint8_t, 1040> converted{};
    const auto size = static_cast<std::size_t>(std::clamp(value.DataSize, 0, 1024));
    std::memcpy(converted.data(), value.Data, size);
    const std::int32_t target = std::max(TypeValueSize(column->ResultType), column->ResultSize);
    // The result column keeps the first query's type: an operand's number
    // that it cannot hold is refused, never cut to fit.
    switch (ConvertFieldValueChecked(value.DataType, size, column->ResultType,
                                     static_cast<std::size_t>(std::min(target, 1024)), column->ResultScale,
                                     converted.data())) {
      case cvConverted: break;
      case cvOutOfRange: RaiseConversionOverflow(column->ResultType);
      case cvNotConverted:
        RaiseExecutionError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
    }
    result_->WriteField(field, merged, converted.data());
  }
}

void TDataQuery::MergeSetOperations(TRowKeySet& kept, bool keptComplete) {
  if (setOperands_.empty()) return;
  TRowBuffers rows(result_->RecordSize());
  result_->Reinitialize();
  for (auto& held : setOperands_) {
    TDataQuery& operand = *held;
    const std::uint8_t operation = operand.setOperation_;
    if (operation == soUnion) {
      MergeUnion(operand, rows, kept, keptComplete);
      keptComplete = true;
      continue;
    }
    keptComplete = false;
    TMergeIndex drop(*result_);
    if (operation != soUnionAll) {
      CreateMergeIndex(operation);
    } else {
      result_->SwitchIndex(NaturalOrder);
    }
    ForEachOperandRow(operand, rows.Row.data(), [&] {
      if (operation == soUnionAll) {
        result_->Append(rows.Row.data());
        return;
      }
      ComputeRowHash(rows.Row.data());
      const bool found = result_->FindByKey(rows.Row.data(), rows.Other.data());
      switch (operation) {
        case soIntersect:
        case soIntersectAll:
          if (found) MarkIntersected(rows.Row.data(), rows.Other.data(), operation == soIntersectAll);
          break;
        case soExcept:
        case soExceptAll:
          if (found) result_->Delete(rows.Other.data());
          break;
        default: break;
      }
    });
    if (operation == soIntersect || operation == soIntersectAll) KeepIntersected(rows.Row.data());
  }
  if (topCount_ >= 0) TrimTo(topCount_, rows.Row.data());
}

void TDataQuery::ForEachOperandRow(TDataQuery& operand, std::uint8_t* merged, const std::function<void()>& take) {
  TSqlCursor& source = *operand.result_;
  TSourceTable* liveSource = operand.liveResult_ ? operand.FirstSourceTable() : nullptr;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(source.RecordSize()), 0);
  std::uint8_t* read = liveSource != nullptr ? liveSource->RecordBuffer() : row.data();
  source.SetToBegin();
  while (source.Next(read)) {
    if (TSqlCursor::RecordFlag(read) != 0) continue;
    BuildMergedRow(operand, read, merged);
    take();
  }
}

// The keys of the kept rows live in memory: building a unique index over
// the result for each operand costs a pass of the table through its
// buffers and a key insert per row. `complete`: the result holds only
// distinct rows and `kept` has the key of each.
void TDataQuery::MergeUnion(TDataQuery& operand, TRowBuffers& rows, TRowKeySet& kept, bool complete) {
  std::string key;
  if (!complete) {
    kept.Clear();
    result_->SwitchIndex(NaturalOrder);
    result_->SetToBegin();
    while (result_->Next(rows.Other.data())) {
      RowKey(rows.Other.data(), key);
      if (!kept.Insert(key)) result_->Delete(rows.Other.data());
    }
  }
  result_->SwitchIndex(NaturalOrder);
  std::uint8_t* row = rows.Row.data();
  ForEachOperandRow(operand, row, [&] {
    RowKey(row, key);
    if (kept.Insert(key)) result_->Append(row);
  });
}

bool TDataQuery::FirstMergeIsUnion() const {
  return !setOperands_.empty() && setOperands_.front()->setOperation_ == soUnion;
}

// INTERSECT marks the row it found; INTERSECT ALL the first row of that
// digest not marked yet, one per incoming row.
void TDataQuery::MarkIntersected(const std::uint8_t* incoming, std::uint8_t* found, bool all) {
  const int mark = intersectMarkField_;
  if (!all) {
    if (result_->IsNull(mark, found)) {
      const std::uint16_t yes = 1;
      result_->WriteField(mark, found, &yes);
      result_->Modify(found);
    }
    return;
  }
  result_->SetRange(incoming, incoming);
  try {
    result_->SetToBegin();
    while (result_->Next(found)) {
      if (!result_->IsNull(mark, found)) continue;
      const std::uint16_t yes = 1;
      result_->WriteField(mark, found, &yes);
      result_->Modify(found);
      break;
    }
  } catch (...) {
    result_->ResetRange();
    throw;
  }
  result_->ResetRange();
}

// Rows the operand did not mark go; the marks of the others are cleared
// for the next operand.
void TDataQuery::KeepIntersected(std::uint8_t* row) {
  const int mark = intersectMarkField_;
  result_->SwitchIndex(NaturalOrder);
  result_->SetToBegin();
  while (result_->Next(row)) {
    if (result_->IsNull(mark, row)) {
      result_->Delete(row);
    } else {
      result_->WriteField(mark, row, nullptr);
      result_->Modify(row);
    }
  }
}

void TDataQuery::TrimTo(std::int32_t count, std::uint8_t* row) {
  result_->SetIndexName("");
  while (result_->RecordCount() > count) {
    result_->SetToEnd();
    if (!result_->Prior(row)) break;
    result_->Delete(row);
  }
}

namespace {

// The same digest over a copy of the record, for a layout whose columns do
// not lie in order.
TMD5Digest DigestRowByCopy(const TSqlCursor& result, const std::uint8_t* row) {
  const std::size_t size = static_cast<std::size_t>(result.RecordSize());
  std::vector<std::uint8_t> copy(size, 0);
  const int count = result.FieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = result.TableField(n);
    if (field.DataType() == fldBlob || TSqlCursor::IsHiddenField(field)) continue;
    const std::size_t at = field.NullOffset();
    const std::size_t length = std::min<std::size_t>(field.PhysicalSize() + 1u, size > at ? size - at : 0);
    std::memcpy(copy.data() + at, row + at, length);
  }
  TMD5Digest digest;
  MD5DigestBuffer(copy.data() + RecordHeaderSize, size - RecordHeaderSize, digest);
  return digest;
}

}  // namespace

// The digest the result table keeps for a row: every stored column but
// BLOBs and hidden columns, as the table computes it for the rows it
// appends (the record with everything else zero), fed to the digest field
// by field without a copy of the record.
void TDataQuery::ComputeRowHash(std::uint8_t* row) const {
  const TMD5Digest digest = RowDigest(row);
  TSqlCursor::SetRecordHash(row, digest.data());
}

TMD5Digest TDataQuery::RowDigest(const std::uint8_t* row) const {
  static constexpr std::uint8_t kZeros[256] = {};
  const std::size_t size = static_cast<std::size_t>(result_->RecordSize());
  TMD5Context context;
  MD5Init(context);
  std::size_t done = RecordHeaderSize;
  const auto zeros = [&](std::size_t until) {
    while (done < until) {
      const std::size_t step = std::min(until - done, sizeof kZeros);
      MD5Update(context, kZeros, step);
      done += step;
    }
  };
  const int count = result_->FieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = result_->TableField(n);
    if (field.DataType() == fldBlob || TSqlCursor::IsHiddenField(field)) continue;
    const std::size_t at = field.NullOffset();
    if (at < done || at >= size) return DigestRowByCopy(*result_, row);
    const std::size_t length = std::min<std::size_t>(field.PhysicalSize() + 1u, size - at);
    zeros(at);
    MD5Update(context, row + at, length);
    done = at + length;
  }
  zeros(size);
  TMD5Digest digest;
  MD5Final(context, digest);
  return digest;
}

void TDataQuery::RowKey(const std::uint8_t* row, std::string& key) const {
  const std::size_t size = static_cast<std::size_t>(result_->RecordSize());
  key.assign(size > RecordHeaderSize ? size - RecordHeaderSize : 0, '\0');
  const int count = result_->FieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = result_->TableField(n);
    if (field.DataType() == fldBlob || TSqlCursor::IsHiddenField(field)) continue;
    const std::size_t at = field.NullOffset();
    if (at < RecordHeaderSize || at >= size) continue;
    const std::size_t length = std::min<std::size_t>(field.PhysicalSize() + 1u, size - at);
    std::memcpy(key.data() + (at - RecordHeaderSize), row + at, length);
  }
}

}  // namespace pictova::db
