// Filters: the walk over a filter's tree that answers index-served
// conditions from key ranges and tests only the rest record by record.
//
// Every node narrows the bitmap it is given: on exit it holds the records
// of the entry bitmap that pass the node. Index ranges give exact sets of
// records that exist; a bitmap that may still hold empty record slots (all
// slots set at the start, kept through NOT and through conditions that
// are true for every record) is cleaned at the end, from the primary index.
//
// An index serves a condition on the records whose column holds a value;
// whether a record whose column is NULL passes is decided once, by the
// evaluator itself on a NULL value, so the evaluator's NULL rules (a NULL
// text reads as the empty text, NULL = NULL is true) hold for index-served
// conditions exactly as for tested records.

#include "db/storage/filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/field_sizes.h"
#include "db/storage/filter_conditions.h"

namespace pictova::db {

namespace {

using TRangeKey = std::array<std::uint8_t, FilterKeySize>;

// The keys from Start to End of one index, both included. Keys are read
// over the index's key length only, so only the leading `zeroed` bytes
// (the key length, and at least the first field's key) start as zeros;
// the rest of the buffers is never read.
struct TKeyRange {
  explicit TKeyRange(std::size_t zeroed) {
    std::memset(Start.data(), 0, zeroed);
    std::memset(End.data(), 0, zeroed);
  }
  TRangeKey Start;
  TRangeKey End;
};
using TKeyRanges = std::vector<TKeyRange>;

// Reads every column as NULL: how a condition answers a record whose
// column holds no value.
class TNullColumns : public TExpColumnReader {
 public:
  bool GetColumnValue(const void* /*recordBuffer*/, TExpToken& column) override {
    column.ClearValue();
    column.IsNull = true;
    return true;
  }
};

bool Passes(const TExpToken& token) { return !token.IsNull && IsTrueValue(token); }

// Gives the cursor's active index back at the end of the scope.
class TActiveIndexScope {
 public:
  explicit TActiveIndexScope(TFilterCursor& cursor) : cursor_(cursor), saved_(cursor.ActiveIndexNumber()) {}
  ~TActiveIndexScope() {
    try {
      cursor_.RestoreActiveIndex(saved_);
    } catch (...) {
      // The definitions came from the table: reloading one cannot fail
      // short of memory, and the error in flight is the one to report.
    }
  }
  TActiveIndexScope(const TActiveIndexScope&) = delete;
  TActiveIndexScope& operator=(const TActiveIndexScope&) = delete;

 private:
  TFilterCursor& cursor_;
  std::uint8_t saved_;
};

}  // namespace

class TFilter::TEvaluation {
 public:
  explicit TEvaluation(TFilterCursor& cursor) : cursor_(cursor), locale_(cursor.GetTableLocale()) {}

  void Run(TRecordsBitmap& bitmap, TExpToken& tree, std::uint8_t mode) {
    if (bitmap.RecordCount() == 0) return;
    const bool clean = Node(bitmap, tree, mode == fmCandidates, mode != fmCandidates);
    if (!clean) cursor_.ClearDeletedRecords(bitmap);
  }

 private:
  // Narrows `bitmap` to the records that pass `node`; true when it then
  // holds only records that exist (`clean` says so of the entry bitmap,
  // `full` that it still holds every slot).
  bool Node(TRecordsBitmap& bitmap, TExpToken& node, bool clean, bool full = false) {
    if (bitmap.RecordCount() == 0) return true;
    if (!ReferencesColumn(&node)) {
      EvaluateExpression(node, nullptr, locale_, &cursor_.FilterColumnReader());
      if (!Passes(node)) {
        bitmap.ClearAll();
        return true;
      }
      return clean;
    }
    const bool optimized = node.OptimizeLevel > olUnoptimized;
    switch (node.Kind) {
      case tkUnary:
        if (!optimized || node.Left == nullptr) break;
        if (node.Code == ecNot) {
          TRecordsBitmap inner;
          inner.Assign(bitmap);
          Node(inner, *node.Left, clean);
          inner.InvertAll();
          bitmap.AndWith(inner);
          return clean;
        }
        if (node.Code == ecNegate || node.Code == ecPlusSign) return Node(bitmap, *node.Left, clean);
        break;
      case tkBinary:
        if (node.Code == ecAnd && optimized && node.Left != nullptr && node.Right != nullptr) {
          bool served = false;
          const bool result = ServeBoth(bitmap, *node.Left, *node.Right, clean, served);
          if (served) return result;
          // The cheaper condition stands left: the right one sees only
          // its records.
          clean = Node(bitmap, *node.Left, clean, full);
          return Node(bitmap, *node.Right, clean);
        }
        if (node.Code == ecOr && node.OptimizeLevel == olFull && node.Left != nullptr && node.Right != nullptr) {
          TRecordsBitmap right;
          right.Assign(bitmap);
          const bool leftClean = Node(bitmap, *node.Left, clean);
          const bool rightClean = Node(right, *node.Right, clean);
          bitmap.OrWith(right);
          return leftClean && rightClean;
        }
        if (optimized && IsComparisonCode(node.Code)) {
          bool served = false;
          const bool result = Serve(bitmap, node, clean, full, served);
          if (served) return result;
        }
        break;
      case tkCompare:
      case tkPredicate:
        if (optimized) {
          bool served = false;
          const bool result = Serve(bitmap, node, clean, full, served);
          if (served) return result;
        }
        break;
      default: break;
    }
    cursor_.FilterBitmapRecords(bitmap, &node, nullptr, nullptr, fmCandidates);
    return true;
  }

  // A condition answered from an index. `served` is false (the bitmap
  // untouched) when no index can give its exact answer.
  bool Serve(TRecordsBitmap& bitmap, TExpToken& node, bool clean, bool full, bool& served) {
    if (full) {
      // Every slot narrowed by the condition is the condition's records:
      // they are marked in place (a condition not served marks nothing).
      bool negated = false;
      {
        TActiveIndexScope scope(cursor_);
        served = Condition(node, bitmap, negated);
      }
      if (!served) return clean;
      if (!negated) return true;
      bitmap.InvertAll();
      return clean;
    }
    TRecordsBitmap records;
    records.SetSize(bitmap.RecordCount());
    bool negated = false;
    {
      TActiveIndexScope scope(cursor_);
      served = Condition(node, records, negated);
    }
    if (!served) return clean;
    if (negated) {
      records.InvertAll();
      bitmap.AndWith(records);
      return clean;
    }
    bitmap.AndWith(records);
    return true;
  }

  // Two conditions of an AND that one index serves, each by key ranges of
  // its positive form (Age > 5 AND Age < 9): only the keys in both are
  // marked, rather than each range whole. Each record has one key in the
  // index, so the records of both are those of the overlaps.
  bool ServeBoth(TRecordsBitmap& bitmap, TExpToken& left, TExpToken& right, bool clean, bool& served) {
    served = false;
    if (!ServedCondition(left) || !ServedCondition(right)) return clean;
    TRecordsBitmap records;
    {
      TActiveIndexScope scope(cursor_);
      TKeyRanges first;
      TKeyRanges second;
      bool negated = false;
      if (!Ranges(left, first, negated) || negated) return clean;
      const std::uint8_t index = cursor_.ActiveIndexNumber();
      if (!Ranges(right, second, negated) || negated || cursor_.ActiveIndexNumber() != index) return clean;
      records.SetSize(bitmap.RecordCount());
      bool marked = false;
      for (const TKeyRange& a : first) {
        for (const TKeyRange& b : second) {
          const TRangeKey& start =
              cursor_.CompareKeys(a.Start.data(), b.Start.data(), keyLength_) >= 0 ? a.Start : b.Start;
          const TRangeKey& end = cursor_.CompareKeys(a.End.data(), b.End.data(), keyLength_) <= 0 ? a.End : b.End;
          AddRange(start, end, records, marked);
        }
      }
    }
    served = true;
    bitmap.AndWith(records);
    return true;
  }

  // Whether Node would answer the node from an index when it can.
  static bool ServedCondition(const TExpToken& node) {
    if (node.OptimizeLevel == olUnoptimized || !ReferencesColumn(&node)) return false;
    if (node.Kind == tkBinary) return IsComparisonCode(node.Code) && !IsTextSearchCall(node.Left);
    return node.Kind == tkCompare || node.Kind == tkPredicate;
  }

  // The records of the condition's positive form (=, IN, BETWEEN, the
  // order comparisons) into `records`; `negated` when the condition is its
  // negation (<>, NOT IN, NOT BETWEEN).
  bool Condition(TExpToken& node, TRecordsBitmap& records, bool& negated) {
    if (node.Kind == tkBinary && IsTextSearchCall(node.Left)) return TextSearch(node, records);
    TKeyRanges ranges;
    if (!Ranges(node, ranges, negated)) return false;
    bool marked = false;
    for (const TKeyRange& range : ranges) AddRange(range.Start, range.End, records, marked);
    // No range holds a key: no record passes, whatever `records` held.
    if (!marked) records.ClearAll();
    return true;
  }

  // The key ranges of the active index (made the one serving the
  // condition) that hold the records of the condition's positive form.
  bool Ranges(TExpToken& node, TKeyRanges& ranges, bool& negated) {
    TConditionShape shape;
    if (!DescribeCondition(node, shape)) return false;
    TExpToken& column = *shape.Column;
    if (!cursor_.SelectIndexForField(column.FieldNumber, shape.CaseInsensitive, false)) return false;
    const TFieldDescriptor& field = cursor_.GetTableFieldDescriptor(column.FieldNumber);
    for (const TExpToken* value : shape.Values) {
      if (value != nullptr && !value->IsNull && !ConstantFitsField(*value, field, shape.PartialLength)) return false;
    }
    negated = shape.Negated;
    keyLength_ = cursor_.GetCurrentKeyLength();
    fieldKeySize_ = static_cast<std::int32_t>(FieldKeySize(field));
    // The field's key is built on zeros over its whole width, which a
    // multi-field index's key length may not cover.
    zeroed_ = std::min<std::size_t>(FilterKeySize, static_cast<std::size_t>(std::max(keyLength_, 1 + fieldKeySize_)));
    ranges.reserve(ranges.size() + shape.Values.size() + 1);
    switch (shape.Code) {
      case ecBetween: {
        if (shape.Values[0]->IsNull || shape.Values[1]->IsNull) return false;
        TKeyRange& range = ranges.emplace_back(zeroed_);
        ConstantKey(field, *shape.Values[0], range.Start);
        ConstantKey(field, *shape.Values[1], range.End);
        cursor_.BuildRangeKeys(ecBetween, field.DataType(), true, false, range.End.data(), range.Start.data(), 0,
                               fieldKeySize_);
        KeepToValues(range);
        break;
      }
      case ecEqual:
        // One range per listed value; a NULL value matches no value.
        for (const TExpToken* value : shape.Values) {
          if (value->IsNull) continue;
          TKeyRange& range = ranges.emplace_back(zeroed_);
          ConstantKey(field, *value, range.Start);
          cursor_.BuildRangeKeys(ecEqual, field.DataType(), true, false, range.End.data(), range.Start.data(),
                                 static_cast<std::int32_t>(shape.PartialLength), fieldKeySize_);
          KeepToValues(range);
        }
        break;
      default: {
        const TExpToken& value = *shape.Values[0];
        if (value.IsNull) return false;
        TKeyRange& range = ranges.emplace_back(zeroed_);
        ConstantKey(field, value, range.Start);
        cursor_.BuildRangeKeys(shape.Code, field.DataType(), true, false, range.End.data(), range.Start.data(), 0,
                               fieldKeySize_);
        KeepToValues(range);
        break;
      }
    }
    // Records without a value pass as the evaluator says they do.
    TNullColumns nulls;
    EvaluateExpression(node, nullptr, locale_, &nulls);
    if (Passes(node) != negated) NullRange(ranges.emplace_back(zeroed_));
    return true;
  }

  bool TextSearch(TExpToken& node, TRecordsBitmap& records) {
    // TEXTSEARCH(...) = TRUE, as a bare TEXTSEARCH condition reads.
    const TExpToken* right = node.Right;
    if (node.Code != ecEqual || right == nullptr || right->Kind != tkConstant || !Passes(*right)) return false;
    const TExpToken* text = node.Left->GetArgument(0);
    const TExpToken* column = node.Left->GetArgument(1);
    if (text == nullptr || column == nullptr || text->Kind != tkConstant || text->IsNull ||
        column->Kind != tkColumn) {
      return false;
    }
    return cursor_.MarkTextSearchRecords(column->FieldNumber, text->Text(), records);
  }

  void ConstantKey(const TFieldDescriptor& field, const TExpToken& value, TRangeKey& key) {
    std::memset(key.data(), 0, zeroed_);
    key[0] = 1;
    BuildFieldIndexKey(field, value.Data, key.data() + 1, locale_, cursor_.ActiveIndexCaseInsensitive());
  }

  // The range, kept to the keys of records that hold a value.
  void KeepToValues(TKeyRange& range) {
    TKeyRange values(zeroed_);
    values.Start[0] = 1;
    values.End[0] = 1;
    cursor_.PadKeyLow(values.Start.data(), 1);
    cursor_.PadKeyHigh(values.End.data(), 1);
    const auto length = static_cast<std::size_t>(std::max(keyLength_, 0));
    if (cursor_.CompareKeys(range.Start.data(), values.Start.data(), keyLength_) < 0) {
      std::memcpy(range.Start.data(), values.Start.data(), length);
    }
    if (cursor_.CompareKeys(range.End.data(), values.End.data(), keyLength_) > 0) {
      std::memcpy(range.End.data(), values.End.data(), length);
    }
  }

  // The keys whose first field is NULL: a null byte 0 and zero bytes.
  void NullRange(TKeyRange& range) {
    cursor_.PadKeyLow(range.Start.data(), 1 + fieldKeySize_);
    cursor_.PadKeyHigh(range.End.data(), 1 + fieldKeySize_);
  }

  // `marked`: a range went into `records` already. The first one is marked
  // straight into it (the marking clears it first), later ones are added.
  void AddRange(const TRangeKey& start, const TRangeKey& end, TRecordsBitmap& records, bool& marked) {
    if (cursor_.CompareKeys(start.data(), end.data(), keyLength_) > 0) return;
    if (!marked) {
      cursor_.MarkKeyRangeRecords(start.data(), end.data(), records);
      marked = true;
      return;
    }
    TRecordsBitmap range;
    range.SetSize(records.RecordCount());
    cursor_.MarkKeyRangeRecords(start.data(), end.data(), range);
    records.OrWith(range);
  }

  TFilterCursor& cursor_;
  TLocaleID locale_;
  std::int32_t keyLength_ = 0;
  std::int32_t fieldKeySize_ = 0;
  std::size_t zeroed_ = 0;
};

TFilter::TFilter(TFilterCursor& cursor, TFilterCallback callback, void* callbackOwner, bool estimateCosts,
                 bool chained, bool ownsTree, TExpToken* tree, TTokenTree source)
    : cursor_(cursor),
      ownsTree_(ownsTree),
      tree_(callback != nullptr ? nullptr : tree),
      source_(std::move(source)),
      callbackOwner_(callbackOwner),
      callback_(callback),
      chained_(chained) {
  if (callback != nullptr) {
    if (ownsTree && tree != nullptr) FreeTokenTree(tree);
    ownsTree_ = false;
    return;
  }
  try {
    level_ = cursor_.GetFilterOptimizeLevel(tree_, estimateCosts);
    reordered_ = cursor_.OrderConditionsByCost(tree_, estimateCosts);
    if (reordered_) level_ = cursor_.GetFilterOptimizeLevel(tree_, estimateCosts);
  } catch (...) {
    if (ownsTree_) FreeTokenTree(tree_);
    throw;
  }
}

TFilter::~TFilter() {
  if (ownsTree_) FreeTokenTree(tree_);
  active_ = false;
  level_ = olUnoptimized;
}

std::int32_t TFilter::EstimatedRecords() const { return tree_ != nullptr ? tree_->EstimatedRecords : 0; }

std::int64_t TFilter::EstimatedCost() const { return tree_ != nullptr ? tree_->EstimatedCost : 0; }

void TFilter::Evaluate(std::uint8_t mode) {
  if (callback_ != nullptr) {
    level_ = olUnoptimized;
    cursor_.FilterBitmapRecords(bitmap_, nullptr, callback_, callbackOwner_, mode);
    return;
  }
  if (tree_ == nullptr) return;
  TEvaluation(cursor_).Run(bitmap_, *tree_, mode);
}

bool TFilter::CheckRecord(std::int32_t recordNumber, const std::uint8_t* record) {
  const std::int32_t slots = cursor_.GetPhysicalRecordCount();
  if (bitmap_.RecordCount() != slots) bitmap_.SetSize(slots);
  bitmap_.SetBit(recordNumber);
  return cursor_.TestFilterRecord(record, recordNumber, callback_, callbackOwner_, tree_, bitmap_);
}

namespace {

void WalkConstants(TExpToken* node, TExpColumnReader* reader, TLocaleID locale) {
  if (node == nullptr) return;
  if (node->Kind == tkConstant && node->Origin != nullptr) {
    TTokenTree value = EvaluateToConstant(*node, *node->Origin, reader, locale);
    node->AssignValue(*value);
    return;
  }
  WalkConstants(node->Left, reader, locale);
  WalkConstants(node->Right, reader, locale);
  for (TExpToken* argument : node->Arguments) WalkConstants(argument, reader, locale);
}

}  // namespace

void TFilter::WalkExpression(TExpColumnReader* reader) { WalkConstants(tree_, reader, cursor_.GetTableLocale()); }

}  // namespace pictova::db
