// Aggregates: the contribution one row makes to an aggregate column, the
// merging of rows into their group, finishing AVG and STDDEV, the one row of
// an aggregate query without GROUP BY (with the index shortcut for MIN and
// MAX and the count shortcut for COUNT(*)), and grouped rows with HAVING.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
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
#include "db/sql/sql_source_table.h"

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
    if (descriptor.DataType() == fldString) {
      if (index.CaseInsensitive() || result.Locale() != 0 || descriptor.Subtype() == fldstWide) return false;
    } else if (!IsIntegralType(descriptor.DataType())) {
      return false;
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

// A row of the walk added to its group straight from the source records:
// the group values and the aggregates' arguments are read from the records'
// bytes and the group's row is changed in place, with no result row built
// per source row. Taken only where every column is a plain column, COUNT(*)
// or an aggregate of one whose value goes into the result as it is (SUM and
// AVG of an INTEGER as a LARGEINT), so the group rows are byte for byte the
// ones LoadResultRow and AccumulateRow make.
class TDirectGroups {
 public:
  bool Prepare(const TDataQuery& query, const TSqlCursor& result, const std::vector<int>& keyFields) {
    for (int n = 1; n <= result.FieldCount(); ++n) {
      if (result.TableField(n).Calculated()) return false;
    }
    for (const int field : keyFields) {
      const TResultField* column = ColumnOf(query, field);
      if (column == nullptr || column->AggregateKind != akNone) return false;
      TSource source;
      if (!PlainSource(*column, result, source) || !IsIntegralType(source.Type)) return false;
      keys_.push_back(source);
    }
    for (const auto& held : query.SelectList()) {
      const TResultField& column = *held;
      // Plain columns keep their first row's value; a computed one is
      // evaluated for every row, as is a computed aggregate.
      if (column.Computed || column.PostAggregate) return false;
      if (column.AggregateKind == akNone) continue;
      TStep step;
      step.Column = &column;
      step.Kind = column.AggregateKind;
      const TFieldDescriptor& target = result.TableField(column.ResultFieldNumber);
      step.Offset = target.NullOffset();
      step.Size = target.PhysicalSize();
      step.Type = target.DataType();
      if (target.DataType() != column.ResultType) return false;
      if (column.CountStar) {
        if (step.Kind != akCount) return false;
        step.Star = true;
      } else if (!PlainSource(column, result, step.Source, false)) {
        return false;
      }
      if (!Supported(step, result)) return false;
      steps_.push_back(step);
    }
    return true;
  }

  // One group value: its bytes as a number, or none when NULL.
  bool OneKey() const { return keys_.size() == 1; }
  std::optional<std::uint64_t> NumberKey() const {
    const TSource& source = keys_.front();
    const std::uint8_t* slot = source.Table->RecordBuffer() + source.Offset;
    if (slot[0] == 0) return std::nullopt;
    return IntegralBytesKey(slot + 1, source.Size);
  }

  // The group values' key, as GroupKey makes it from a result row.
  void Key(std::string& key) const {
    key.clear();
    for (const TSource& source : keys_) {
      const std::uint8_t* slot = source.Table->RecordBuffer() + source.Offset;
      if (slot[0] == 0) {
        key.push_back('\0');
        continue;
      }
      key.push_back('\1');
      key.append(reinterpret_cast<const char*>(slot + 1), source.Size);
    }
  }

  // Adds the current source row to the group's row; the column whose sum
  // leaves its range, else null.
  const TResultField* Accumulate(std::uint8_t* group, TSqlCursor& result, TLocaleID locale) const {
    for (const TStep& step : steps_) {
      const std::uint8_t* in = step.Star ? nullptr : step.Source.Table->RecordBuffer() + step.Source.Offset;
      if (in != nullptr && in[0] == 0) continue;
      std::uint8_t* slot = group + step.Offset;
      const bool groupNull = slot[0] == 0;
      switch (step.Kind) {
        case akCount: {
          const std::int32_t count = groupNull ? 1 : Add32(LoadAt<std::int32_t>(slot + 1), 1);
          StoreAt(slot, count);
          break;
        }
        case akSum:
        case akRunSum:
        case akAvg:
          if (!AddSum(step, in, slot, groupNull)) return step.Column;
          if (step.Kind == akAvg) {
            std::uint8_t* count = group + step.CountOffset;
            StoreAt(count, count[0] == 0 ? 1 : Add32(LoadAt<std::int32_t>(count + 1), 1));
          }
          break;
        case akMin:
        case akMax:
          if (step.Type == fldString) {
            MinMaxText(step, in, group, result, locale);
          } else {
            MinMaxNumber(step, in, slot, groupNull);
          }
          break;
        default: break;
      }
    }
    return nullptr;
  }

 private:
  struct TSource {
    TSourceTable* Table = nullptr;
    std::size_t Offset = 0;
    std::size_t Size = 0;
    std::uint8_t Type = 0;
    std::uint8_t Subtype = 0;
  };
  struct TStep {
    const TResultField* Column = nullptr;
    std::uint8_t Kind = akNone;
    bool Star = false;
    TSource Source;
    std::size_t Offset = 0;
    std::size_t Size = 0;
    std::uint8_t Type = 0;
    std::uint8_t Subtype = 0;
    std::size_t CountOffset = 0;
  };

  static const TResultField* ColumnOf(const TDataQuery& query, int field) {
    for (const auto& column : query.SelectList()) {
      if (column->ResultFieldNumber == field) return column.get();
    }
    return nullptr;
  }

  // The column's table field, read as LoadResultRow reads it; with
  // `sameAsResult` it must go into the result unchanged.
  static bool PlainSource(const TResultField& column, const TSqlCursor& result, TSource& source,
                          bool sameAsResult = true) {
    if (column.Computed || column.CountStar || column.SourceTable == nullptr || column.SourceFieldNumber < 1) {
      return false;
    }
    const TSqlCursor* cursor = column.SourceTable->Cursor();
    if (cursor == nullptr || column.SourceFieldNumber > cursor->FieldCount()) return false;
    const TFieldDescriptor& field = cursor->TableField(column.SourceFieldNumber);
    if (field.Calculated() || field.DataType() != column.ArgumentType || field.DataType() == fldBlob) return false;
    source.Table = column.SourceTable;
    source.Offset = field.NullOffset();
    source.Size = field.PhysicalSize();
    source.Type = field.DataType();
    source.Subtype = field.Subtype();
    if (!sameAsResult) return true;
    const TFieldDescriptor& target = result.TableField(column.ResultFieldNumber);
    return column.ResultType == field.DataType() && target.DataType() == field.DataType() && target.PhysicalSize() == field.PhysicalSize() &&
           static_cast<std::size_t>(TypeValueSize(field.DataType())) == field.PhysicalSize();
  }

  static bool Supported(TStep& step, const TSqlCursor& result) {
    const std::uint8_t in = step.Source.Type;
    switch (step.Kind) {
      case akCount: return step.Type == fldInteger && step.Size == 4;
      case akSum:
      case akRunSum:
      case akAvg: {
        const bool sum = (in == fldInteger && step.Type == fldLargeInt) ||
                         (in == fldLargeInt && step.Type == fldLargeInt) || (in == fldFloat && step.Type == fldFloat);
        if (!sum || step.Size != static_cast<std::size_t>(TypeValueSize(step.Type))) return false;
        if (step.Kind != akAvg) return true;
        if (step.Column->CountColumn < 1) return false;
        const TFieldDescriptor& count = result.TableField(step.Column->CountColumn);
        if (count.DataType() != fldInteger || count.PhysicalSize() != 4) return false;
        step.CountOffset = count.NullOffset();
        return true;
      }
      case akMin:
      case akMax:
        if (in != step.Type) return false;
        if (in == fldString) {
          const TFieldDescriptor& target = result.TableField(step.Column->ResultFieldNumber);
          step.Subtype = target.Subtype();
          // Wide texts and forced case change on the way in.
          return step.Subtype != fldstWide && step.Source.Subtype != fldstWide && target.CharCase() == 0 &&
                 step.Size > 1;
        }
        if (!IsIntegralType(in) && in != fldFloat && in != fldTimestamp) return false;
        return step.Size == step.Source.Size && step.Size == static_cast<std::size_t>(TypeValueSize(in));
      default: return false;
    }
  }

  template <class T>
  static T LoadAt(const std::uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
  }

  // A value field as WriteField stores it.
  template <class T>
  static void StoreAt(std::uint8_t* slot, T value) {
    std::memcpy(slot + 1, &value, sizeof value);
    slot[0] = 1;
  }

  static bool AddSum(const TStep& step, const std::uint8_t* in, std::uint8_t* slot, bool groupNull) {
    if (step.Source.Type == fldFloat) {
      const double value = LoadAt<double>(in + 1);
      StoreAt(slot, groupNull ? value : LoadAt<double>(slot + 1) + value);
      return true;
    }
    const std::int64_t value =
        step.Source.Type == fldInteger ? LoadAt<std::int32_t>(in + 1) : LoadAt<std::int64_t>(in + 1);
    std::int64_t total = value;
    if (!groupNull && __builtin_add_overflow(LoadAt<std::int64_t>(slot + 1), value, &total)) return false;
    StoreAt(slot, total);
    return true;
  }

  static void MinMaxNumber(const TStep& step, const std::uint8_t* in, std::uint8_t* slot, bool groupNull) {
    const auto better = [&](auto incoming) {
      if (groupNull) return true;
      const auto current = LoadAt<decltype(incoming)>(slot + 1);
      return step.Kind == akMin ? incoming < current : current < incoming;
    };
    bool take = false;
    switch (step.Type) {
      case fldDate:
      case fldInteger:
      case fldTime: take = better(LoadAt<std::int32_t>(in + 1)); break;
      case fldSmallInt: take = better(LoadAt<std::int16_t>(in + 1)); break;
      case fldWord: take = better(LoadAt<std::uint16_t>(in + 1)); break;
      case fldLargeInt: take = better(LoadAt<std::int64_t>(in + 1)); break;
      default: take = better(LoadAt<double>(in + 1)); break;
    }
    if (!take) return;
    std::memcpy(slot + 1, in + 1, step.Size);
    slot[0] = 1;
  }

  // The text as the result field would store it: cut to the field, without
  // trailing blanks (unless fixed); an empty text is NULL there.
  static void MinMaxText(const TStep& step, const std::uint8_t* in, std::uint8_t* group, TSqlCursor& result,
                         TLocaleID locale) {
    const char* text = reinterpret_cast<const char*>(in + 1);
    const std::size_t length = StoredTextLength(text, step.Source.Size, step.Size, step.Subtype == fldstFixed);
    if (length == 0) return;
    TValueBuffer copy;
    // Cut short, or without its end in the record: a copy ends it.
    if (length >= step.Source.Size || text[length] != 0) {
      std::memcpy(copy.data(), text, std::min(length, copy.size() - 1));
      copy[std::min(length, copy.size() - 1)] = 0;
      text = reinterpret_cast<const char*>(copy.data());
    }
    std::uint8_t* slot = group + step.Offset;
    if (slot[0] != 0) {
      const int order = CompareTextLocale(locale, text, reinterpret_cast<const char*>(slot + 1), false, 0);
      if (!((step.Kind == akMin && order < 0) || (step.Kind == akMax && order > 0))) return;
    }
    result.WriteField(step.Column->ResultFieldNumber, group, text);
  }

  std::vector<TSource> keys_;
  std::vector<TStep> steps_;
};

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
      // No row: counts are 0, other aggregates NULL, and a column that is
      // no aggregate (a constant, or an expression of constants) has the
      // value it has on every row.
      result_->InitRecord(rows.Row.data());
      const std::int32_t zero = 0;
      for (const auto& column : selectList_) {
        if (column->AggregateKind == akCount) result_->WriteField(column->ResultFieldNumber, rows.Row.data(), &zero);
      }
      ComputeColumns(rows.Row.data(), true);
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
  // The aggregated field's own order in the index, not the index's as a
  // whole: in (a, b DESC) a ascends.
  const bool descending = cursor.KeyFieldDescending(shortcutIndex_, 0);
  const bool forward = (column.AggregateKind == akMin) != descending;
  cursor.SwitchIndex(shortcutIndex_);
  try {
    bool found = false;
    if (!ConstantConditionsFalse()) {
      // The first step reads the end record at once.
      bool stepped = forward ? cursor.First(source.RecordBuffer()) : cursor.Last(source.RecordBuffer());
      for (; stepped; stepped = forward ? cursor.Next(source.RecordBuffer()) : cursor.Prior(source.RecordBuffer())) {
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

void TDataQuery::FinishGroup(std::uint8_t* row) {
  FinishAggregates(row);
  if (postAggregatePresent_) ComputePostAggregateColumns(row);
}

void TDataQuery::FillGroupedRows(bool inBatch) {
  TRowBuffers rows(result_->RecordSize());
  bool completed = false;
  // Groups gathered in memory are complete before they are stored, unless
  // running sums, which follow the result's order, still need a pass.
  bool finished = false;
  std::vector<int> keyFields;
  if (GroupKeysByValue(*result_, keyFields)) {
    // Groups gather in memory, each keyed by its group values, and go to the
    // result table once, in the order they were first met.
    const auto size = static_cast<std::size_t>(result_->RecordSize());
    std::vector<std::uint8_t> groups;
    std::unordered_map<std::string, std::size_t> found;
    std::string key;
    TDirectGroups direct;
    if (direct.Prepare(*this, *result_, keyFields)) {
      // A single group value is looked up by its number.
      std::unordered_map<std::uint64_t, std::size_t> numbered;
      std::optional<std::size_t> nullGroup;
      completed = ForEachCandidate([&] {
        const std::size_t next = groups.size() / size;
        std::size_t group = next;
        if (direct.OneKey()) {
          const std::optional<std::uint64_t> number = direct.NumberKey();
          if (!number) {
            if (!nullGroup) nullGroup = next;
            group = *nullGroup;
          } else {
            group = numbered.try_emplace(*number, next).first->second;
          }
        } else {
          direct.Key(key);
          group = found.try_emplace(key, next).first->second;
        }
        if (group == next) {
          LoadResultRow(rows.Row.data());
          groups.insert(groups.end(), rows.Row.begin(), rows.Row.end());
        } else if (const TResultField* overflow = direct.Accumulate(groups.data() + group * size, *result_,
                                                                    locale_)) {
          RaiseAggregateOverflow(*overflow);
        }
        return true;
      });
    } else {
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
    }
    finished = completed && !runSumPresent_;
    if (finished) {
      for (std::size_t at = 0; at < groups.size(); at += size) FinishGroup(groups.data() + at);
    }
    // Only appended: the groups go straight into the result's blocks, its
    // indexes built once at the end.
    const bool bulk = inBatch && result_->StartBulkFill();
    try {
      for (std::size_t at = 0; at < groups.size(); at += size) {
        if (bulk) {
          result_->BulkAppend(groups.data() + at);
        } else {
          result_->Append(groups.data() + at);
        }
      }
      if (bulk) result_->FinishBulkFill();
    } catch (...) {
      if (bulk) result_->DropBulkFill();
      throw;
    }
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
  if (!finished) {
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
