// Aggregates: the contribution one row makes to an aggregate column, the
// merging of rows into their group, finishing AVG and STDDEV, the one row of
// an aggregate query without GROUP BY (with the index shortcut for MIN and
// MAX and the count shortcut for COUNT(*)), and grouped rows with HAVING.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/core/bcd.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/locale_text.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"

namespace pictova::db {

namespace {

using TValueBuffer = std::array<std::uint8_t, 1040>;

template <class T>
T Load(const TValueBuffer& buffer) {
  T value;
  std::memcpy(&value, buffer.data(), sizeof value);
  return value;
}

template <class T>
void Store(TValueBuffer& buffer, T value) {
  std::memcpy(buffer.data(), &value, sizeof value);
}

TCurrency CurrencyOf(const TValueBuffer& buffer) {
  TBcd bcd;
  std::memcpy(&bcd, buffer.data(), sizeof bcd);
  return BcdToCurrency(bcd);
}

void StoreCurrency(TValueBuffer& buffer, TCurrency value, int scale) {
  TBcd bcd;
  CurrencyToBcd(scale, value, bcd);
  std::memcpy(buffer.data(), &bcd, sizeof bcd);
}

// Counts cannot pass 2^31 rows; a wrapped count is never stored.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Adds `addend` to `sum` by the column type; false when the sum leaves the
// column's range (integer sums are never wrapped).
bool AddValues(std::uint8_t type, int scale, TValueBuffer& sum, const TValueBuffer& addend) {
  switch (type) {
    case fldDate:
    case fldInteger:
    case fldTime: {
      std::int32_t total = 0;
      if (__builtin_add_overflow(Load<std::int32_t>(sum), Load<std::int32_t>(addend), &total)) return false;
      Store(sum, total);
      return true;
    }
    case fldFloat:
    case fldTimestamp: Store(sum, Load<double>(sum) + Load<double>(addend)); return true;
    case fldBcd: {
      TCurrency total = 0;
      if (__builtin_add_overflow(CurrencyOf(sum), CurrencyOf(addend), &total)) return false;
      StoreCurrency(sum, total, scale);
      return true;
    }
    case fldLargeInt: {
      std::int64_t total = 0;
      if (__builtin_add_overflow(Load<std::int64_t>(sum), Load<std::int64_t>(addend), &total)) return false;
      Store(sum, total);
      return true;
    }
    default: return true;
  }
}

// Negative when a sorts before b, by the column type.
int CompareValues(std::uint8_t type, TLocaleID locale, const TValueBuffer& a, const TValueBuffer& b) {
  const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (type) {
    case fldString:
      return CompareTextLocale(locale, reinterpret_cast<const char*>(a.data()), reinterpret_cast<const char*>(b.data()),
                               false, 0);
    case fldDate:
    case fldInteger:
    case fldTime: return order(Load<std::int32_t>(a), Load<std::int32_t>(b));
    case fldSmallInt: return order(Load<std::int16_t>(a), Load<std::int16_t>(b));
    case fldWord: return order(Load<std::uint16_t>(a), Load<std::uint16_t>(b));
    case fldBoolean: return order(Load<std::uint16_t>(a) != 0, Load<std::uint16_t>(b) != 0);
    case fldFloat:
    case fldTimestamp: return order(Load<double>(a), Load<double>(b));
    case fldBcd: return order(CurrencyOf(a), CurrencyOf(b));
    case fldLargeInt: return order(Load<std::int64_t>(a), Load<std::int64_t>(b));
    default: return 0;
  }
}

// Whether equal group values are equal bytes on the result table's group
// index (integers, dates, times; texts compared by byte with case), so that
// groups can be told apart by their values; the index's fields into
// `fields`.
bool GroupKeysByValue(const TSqlCursor& result, std::vector<int>& fields) {
  const TIndexDescriptor& index = result.IndexDefinition(result.ActiveIndex());
  if (index.FieldCount() < 1) return false;
  // A row's BLOBs are written with the row: such rows are not held back.
  for (int n = 1; n <= result.FieldCount(); ++n) {
    if (result.TableField(n).DataType() == fldBlob) return false;
  }
  for (int i = 0; i < index.FieldCount(); ++i) {
    const int field = index.FieldNumber(i);
    if (field <= 0 || field > result.FieldCount()) return false;
    const TFieldDescriptor& descriptor = result.TableField(field);
    switch (descriptor.DataType()) {
      case fldDate:
      case fldSmallInt:
      case fldInteger:
      case fldTime:
      case fldWord:
      case fldLargeInt: break;
      case fldString:
        if (index.CaseInsensitive() || result.Locale() != 0 || descriptor.Subtype() == fldstWide) return false;
        break;
      default: return false;
    }
    fields.push_back(field);
  }
  return true;
}

void GroupKey(const TSqlCursor& result, const std::vector<int>& fields, const std::uint8_t* row, std::string& key) {
  key.clear();
  TValueBuffer value;
  for (const int field : fields) {
    if (!result.ReadField(field, row, value.data())) {
      key.push_back('\0');
      continue;
    }
    key.push_back('\1');
    const TFieldDescriptor& descriptor = result.TableField(field);
    if (descriptor.DataType() == fldString) {
      const auto* text = reinterpret_cast<const char*>(value.data());
      key.append(text, strnlen(text, std::min<std::size_t>(descriptor.PhysicalSize(), value.size())));
      key.push_back('\0');
    } else {
      const auto size = static_cast<std::size_t>(TypeValueSize(descriptor.DataType()));
      key.append(reinterpret_cast<const char*>(value.data()), size);
    }
  }
}

}  // namespace

void TDataQuery::PrepareAggregateValue(const TResultField& column, TExpToken& value) const {
  if (column.AggregateKind != akSum && column.AggregateKind != akRunSum && column.AggregateKind != akAvg) return;
  switch (value.DataType) {
    case fldSmallInt: {
      const std::int32_t widened = value.Get<std::int16_t>();
      value.SetDataSize(4);
      value.Set(widened);
      value.DataType = fldInteger;
      break;
    }
    case fldWord: {
      const std::int32_t widened = value.Get<std::uint16_t>();
      value.SetDataSize(4);
      value.Set(widened);
      value.DataType = fldInteger;
      break;
    }
    case fldInteger: {
      const std::int64_t widened = value.Get<std::int32_t>();
      value.SetDataSize(8);
      value.Set(widened);
      value.DataType = fldLargeInt;
      break;
    }
    default: break;
  }
}

void TDataQuery::AccumulateRow(const std::uint8_t* row, std::uint8_t* group) {
  // Read values fill what their type uses; a NULL group value is never read.
  TValueBuffer incoming;
  TValueBuffer current;
  for (const auto& column : selectList_) {
    if (column->AggregateKind == akNone) continue;
    const int field = column->ResultFieldNumber;
    if (result_->IsNull(field, row)) continue;
    const std::uint8_t type = column->ResultType;
    const bool groupNull = !result_->ReadField(field, group, current.data());
    result_->ReadField(field, row, incoming.data());
    switch (column->AggregateKind) {
      case akSum:
      case akRunSum:
      case akAvg:
        if (groupNull) {
          current = incoming;
        } else if (!AddValues(type, column->ResultScale, current, incoming)) {
          RaiseAggregateOverflow(*column);
        }
        break;
      case akMin:
      case akMax: {
        if (groupNull) {
          current = incoming;
          break;
        }
        const int order = CompareValues(type, locale_, incoming, current);
        if ((column->AggregateKind == akMin && order < 0) || (column->AggregateKind == akMax && order > 0)) {
          current = incoming;
        }
        break;
      }
      case akStdDev:
        Store(current, (groupNull ? 0.0 : Load<double>(current)) + Load<double>(incoming));
        break;
      case akCount:
        Store(current, Add32(groupNull ? 0 : Load<std::int32_t>(current), 1));
        break;
      default:
        if (groupNull) current.fill(0);
        break;
    }
    result_->WriteField(field, group, current.data());
    if (column->AggregateKind == akAvg || column->AggregateKind == akStdDev) {
      TValueBuffer count{};
      const bool counted = result_->ReadField(column->CountColumn, group, count.data());
      const std::int32_t total = Add32(counted ? Load<std::int32_t>(count) : 0, 1);
      result_->WriteField(column->CountColumn, group, &total);
    }
    if (column->AggregateKind == akStdDev) {
      TValueBuffer sum{};
      TValueBuffer added{};
      const bool summed = result_->ReadField(column->SumColumn, group, sum.data());
      result_->ReadField(column->SumColumn, row, added.data());
      const double total = (summed ? Load<double>(sum) : 0.0) + Load<double>(added);
      result_->WriteField(column->SumColumn, group, &total);
    }
  }
}

void TDataQuery::FinishAggregates(std::uint8_t* row) {
  TValueBuffer value{};
  TValueBuffer count{};
  for (const auto& column : selectList_) {
    const int field = column->ResultFieldNumber;
    if (column->AggregateKind == akCount && result_->IsNull(field, row)) {
      // COUNT of a column whose every value was NULL counts nothing.
      const std::int32_t zero = 0;
      result_->WriteField(field, row, &zero);
      continue;
    }
    if (column->AggregateKind == akAvg) {
      if (!result_->ReadField(field, row, value.data())) continue;
      const std::int32_t n = result_->ReadField(column->CountColumn, row, count.data()) ? Load<std::int32_t>(count) : 0;
      switch (column->ResultType) {
        case fldDate:
        case fldInteger:
        case fldTime: Store<std::int32_t>(value, n == 0 ? 0 : Load<std::int32_t>(value) / n); break;
        case fldFloat:
        case fldTimestamp: Store<double>(value, n == 0 ? 0.0 : Load<double>(value) / n); break;
        case fldBcd: {
          const TCurrency sum = CurrencyOf(value);
          const double average = n == 0 ? 0.0 : static_cast<double>(sum) / n;
          StoreCurrency(value, static_cast<TCurrency>(std::llround(average)), column->ResultScale);
          break;
        }
        case fldLargeInt: Store<std::int64_t>(value, n == 0 ? 0 : Load<std::int64_t>(value) / n); break;
        default: break;
      }
      result_->WriteField(field, row, value.data());
    } else if (column->AggregateKind == akStdDev) {
      TValueBuffer sum{};
      if (!result_->ReadField(column->SumColumn, row, sum.data())) continue;
      const double s = Load<double>(sum);
      result_->ReadField(field, row, value.data());
      const double q = Load<double>(value);
      const std::int32_t n = result_->ReadField(column->CountColumn, row, count.data()) ? Load<std::int32_t>(count) : 0;
      double deviation = 0;
      if (n > 1) deviation = std::sqrt(std::max(0.0, (q - s * s / n) / (n - 1)));
      result_->WriteField(field, row, &deviation);
    }
  }
}

// One row for an aggregate query without GROUP BY: also over no rows at all,
// where COUNT gives 0 and every other column NULL.
void TDataQuery::FillSingleGroupedRow() {
  TRowBuffers rows(result_->RecordSize());
  result_->InitRecord(rows.Row.data());
  if (aggregateShortcut_) {
    FillByShortcut(rows.Row.data());
  } else {
    bool first = true;
    const bool completed = ForEachCandidate([&] {
      LoadResultRow(rows.Other.data());
      if (first) {
        rows.Row = rows.Other;
        first = false;
      } else {
        AccumulateRow(rows.Other.data(), rows.Row.data());
      }
      return true;
    });
    if (!completed) return;
    if (first) {
      result_->InitRecord(rows.Row.data());
      const std::int32_t zero = 0;
      for (const auto& column : selectList_) {
        if (column->AggregateKind == akCount) result_->WriteField(column->ResultFieldNumber, rows.Row.data(), &zero);
      }
    }
  }
  FinishAggregates(rows.Row.data());
  if (postAggregatePresent_) ComputePostAggregateColumns(rows.Row.data());
  // The row limit counts result rows, never the rows the aggregates read.
  if (RowLimitReached(0)) return;
  result_->Append(rows.Row.data());
}

// MIN or MAX from one end of an index that begins with the column, reading
// until the first row that passes the conditions with a value; COUNT(*) from
// the record count. No such row leaves the column NULL.
bool TDataQuery::FillByShortcut(std::uint8_t* row) {
  TSourceTable& source = *sources_.front();
  TSqlCursor& cursor = *source.Cursor();
  const TResultField& column = *selectList_.front();
  if (column.CountStar) {
    const std::int32_t count = cursor.RecordCount();
    result_->WriteField(column.ResultFieldNumber, row, &count);
    return true;
  }
  const bool descending = cursor.IndexDefinition(shortcutIndex_).FieldDescending(0);
  const bool forward = (column.AggregateKind == akMin) != descending;
  cursor.SwitchIndex(shortcutIndex_);
  try {
    bool found = false;
    if (!ConstantConditionsFalse()) {
      if (forward) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      while (forward ? cursor.Next(source.RecordBuffer()) : cursor.Prior(source.RecordBuffer())) {
        if (TSqlCursor::RecordFlag(source.RecordBuffer()) != 0) continue;
        if (cursor.IsNull(column.SourceFieldNumber, source.RecordBuffer()) || !ScanConditionsTrue()) continue;
        found = true;
        break;
      }
    }
    if (found) LoadResultRow(row);
  } catch (...) {
    cursor.SwitchIndex(NaturalOrder);
    throw;
  }
  // The cursor stays on the index for the next run.
  return true;
}

void TDataQuery::FillGroupedRows() {
  TRowBuffers rows(result_->RecordSize());
  bool completed = false;
  std::vector<int> keyFields;
  if (GroupKeysByValue(*result_, keyFields)) {
    // Groups gather in memory, each keyed by its group values, and go to the
    // result table once, in the order they were first met.
    const auto size = static_cast<std::size_t>(result_->RecordSize());
    std::vector<std::uint8_t> groups;
    std::unordered_map<std::string, std::size_t> found;
    std::string key;
    completed = ForEachCandidate([&] {
      LoadResultRow(rows.Row.data());
      GroupKey(*result_, keyFields, rows.Row.data(), key);
      const auto [at, added] = found.try_emplace(key, groups.size() / size);
      if (added) {
        groups.insert(groups.end(), rows.Row.begin(), rows.Row.end());
      } else {
        AccumulateRow(rows.Row.data(), groups.data() + at->second * size);
      }
      return true;
    });
    for (std::size_t at = 0; at < groups.size(); at += size) result_->Append(groups.data() + at);
  } else {
    completed = ForEachCandidate([&] {
      LoadResultRow(rows.Row.data());
      if (result_->FindByKey(rows.Row.data(), rows.Other.data())) {
        AccumulateRow(rows.Row.data(), rows.Other.data());
        result_->Modify(rows.Other.data());
      } else {
        result_->Append(rows.Row.data());
      }
      return true;
    });
  }
  if (!completed) return;
  std::vector<std::uint8_t> totals(static_cast<std::size_t>(result_->RecordSize()), 0);
  bool firstGroup = true;
  result_->SetToBegin();
  while (result_->Next(rows.Row.data())) {
    FinishAggregates(rows.Row.data());
    if (runSumPresent_) {
      for (const auto& column : selectList_) {
        if (column->AggregateKind != akRunSum) continue;
        const int field = column->ResultFieldNumber;
        TValueBuffer value{};
        if (!result_->ReadField(field, rows.Row.data(), value.data())) continue;
        TValueBuffer total{};
        const bool hadTotal = !firstGroup && result_->ReadField(field, totals.data(), total.data());
        if (hadTotal) {
          if (!AddValues(column->ResultType, column->ResultScale, total, value)) RaiseAggregateOverflow(*column);
          result_->WriteField(field, rows.Row.data(), total.data());
        } else {
          total = value;
        }
        result_->WriteField(field, totals.data(), total.data());
      }
    }
    firstGroup = false;
    if (postAggregatePresent_) ComputePostAggregateColumns(rows.Row.data());
    result_->Modify(rows.Row.data());
  }
  if (havingPresent_) {
    result_->SetToBegin();
    while (result_->Next(rows.Row.data())) {
      if (!HavingTrue(rows.Row.data())) result_->Delete(rows.Row.data());
    }
  }
  result_->SetIndexName("");
  std::int32_t limit = -1;
  if (topCount_ >= 0 && setOperands_.empty()) limit = topCount_;
  if (maxRowCount_ >= 0 && (limit < 0 || maxRowCount_ < limit)) limit = maxRowCount_;
  while (limit >= 0 && result_->RecordCount() > limit) {
    result_->SetToEnd();
    if (!result_->Prior(rows.Row.data())) break;
    result_->Delete(rows.Row.data());
  }
}

void TDataQuery::RaiseAggregateOverflow(const TResultField& column) const {
  RaiseExecutionError("Numeric overflow in the aggregate column " + column.ResultName);
}

bool TDataQuery::HavingTrue(const std::uint8_t* row) {
  if (having_ == nullptr) return true;
  EvaluateExpression(*having_, row, locale_, &ResultRowReader(row));
  return !having_->IsNull && IsTrueValue(*having_);
}

}  // namespace pictova::db
