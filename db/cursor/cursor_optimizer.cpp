// The filter optimiser: the level, estimated record count and cost of each
// node of a filter or WHERE tree, the order of AND conditions by cost, the
// choice of an index for a field, and the key-range operations that serve
// conditions from an index: range keys, counting keys from the key counts
// of the index pages, and marking the records of a range.

#include <algorithm>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/locale_string_list.h"
#include "db/core/locale_text.h"
#include "db/cursor/index_tree.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// Combines the levels (0 to 2) of the two sides of an AND, read as [left][right]: two level-0
// sides give 0, a nonzero side lifts the result to at least 1, and only two level-2 sides give 2,
// so AND(0,2) is 1.
constexpr std::uint8_t AndLevels[3][3] = {{0, 1, 1}, {1, 1, 1}, {1, 1, 2}};
// OR levels, read as [left][right]: any level-0 side makes the whole OR 0, two level-2 sides give
// 2, and every other pair gives 1.
constexpr std::uint8_t OrLevels[3][3] = {{0, 0, 0}, {0, 1, 1}, {0, 1, 2}};

// Levels above 2 read as 2, which keeps every lookup inside the 3x3 tables.
std::uint8_t Clamped(std::uint8_t level) { return std::min<std::uint8_t>(level, 2); }

bool IsAnd(const TExpToken* node) { return node != nullptr && node->Kind == tkBinary && node->Code == ecAnd; }

// The cheaper of two conditions, the earlier one winning ties.
const TExpToken* Cheaper(const TExpToken* earlier, const TExpToken* later, bool useCosts) {
  // With costs, the later condition wins only when it is strictly cheaper and either has a level
  // above 0 or both are level 0. So a cheaper level-0 condition never displaces an optimised one:
  // an earlier cost of 100 at level 2 beats a later cost of 50 at level 0.
  if (useCosts && earlier->EstimatedCost != later->EstimatedCost) {
    const bool laterOptimized = later->OptimizeLevel > 0;
    const bool bothPlain = later->OptimizeLevel == 0 && earlier->OptimizeLevel == 0;
    return later->EstimatedCost < earlier->EstimatedCost && (laterOptimized || bothPlain) ? later : earlier;
  }
  // With equal costs, or with costs unused, the higher level wins, and ties keep the earlier
  // condition.
  if ((earlier->OptimizeLevel == 0 && later->OptimizeLevel > 0) ||
      (earlier->OptimizeLevel == 1 && later->OptimizeLevel == 2)) {
    return later;
  }
  return earlier;
}

// The cheapest condition of an AND chain.
const TExpToken* CheapestCondition(const TExpToken* node, bool useCosts) {
  // A node that is not an AND, or an AND lacking a child, is itself the single condition of its
  // chain.
  if (!IsAnd(node) || node->Left == nullptr || node->Right == nullptr) return node;
  return Cheaper(CheapestCondition(node->Left, useCosts), CheapestCondition(node->Right, useCosts), useCosts);
}

// Descends only through AND nodes, so conditions under any other kind of node are not given a
// depth here. The caller passes 1 for the root.
void SetDepths(TExpToken* node, std::int32_t depth) {
  if (node == nullptr) return;
  node->AndDepth = depth;
  if (!IsAnd(node)) return;
  SetDepths(node->Left, depth + 1);
  SetDepths(node->Right, depth + 1);
}

// Puts the cheapest condition of every AND chain leftmost, where the walk
// evaluates it first.
bool OrderNode(TExpToken* node, bool useCosts) {
  if (node == nullptr) return false;
  bool changed = false;
  // The sides swap only when the right chain's cheapest condition beats the left's. The comparison
  // is made between the cheapest conditions of each chain, not the immediate children.
  if (IsAnd(node) && node->Left != nullptr && node->Right != nullptr) {
    const TExpToken* left = CheapestCondition(node->Left, useCosts);
    const TExpToken* right = CheapestCondition(node->Right, useCosts);
    if (Cheaper(left, right, useCosts) == right) {
      std::swap(node->Left, node->Right);
      changed = true;
    }
  }
  // The recursive call is written first so that short-circuiting never skips it once `changed` is
  // already true.
  changed = OrderNode(node->Left, useCosts) || changed;
  changed = OrderNode(node->Right, useCosts) || changed;
  for (TExpToken* argument : node->Arguments) changed = OrderNode(argument, useCosts) || changed;
  return changed;
}

}  // namespace

// Levels and costs.

std::uint8_t TDataCursor::CombineOptimizeLevels(std::uint8_t left, std::uint8_t right) {
  // The left value picks the row and the right value picks the column of the AND table.
  return AndLevels[Clamped(left)][Clamped(right)];
}

std::uint8_t TDataCursor::CombineOrOptimizeLevels(std::uint8_t left, std::uint8_t right) {
  return OrLevels[Clamped(left)][Clamped(right)];
}

// A null tree reports unoptimized. Without a table, only the root is marked, since no index can
// serve any node.
std::uint8_t TDataCursor::GetFilterOptimizeLevel(TExpToken* tree, bool computeCosts) {
  if (tree == nullptr) return olUnoptimized;
  if (table_ == nullptr) {
    tree->OptimizeLevel = olUnoptimized;
    return olUnoptimized;
  }
  return Bracketed([&] {
    // Held for the whole walk, because NodeLevel switches the active index through
    // SelectIndexForField and SetActiveIndex.
    TActiveIndexKeeper keeper(*this);
    NodeLevel(*tree, computeCosts);
    return tree->OptimizeLevel;
  });
}

std::int64_t TDataCursor::KeyCost(std::int32_t count) const {
  // For example, 1000 keys of length 20 give 20000 bytes, plus 8000 uncompressed or 6000
  // compressed (integer division).
  const std::int64_t bytes = static_cast<std::int64_t>(count) * active_.KeyLength;
  // Compressed pages hold more keys per page read.
  const std::int64_t overhead = active_.Compression == 0 ? bytes * 4 / 10 : bytes * 3 / 10;
  return bytes + overhead;
}

void TDataCursor::NodeLevel(TExpToken& node, bool computeCosts) {
  // Each node starts at a full-scan estimate: every slot read at the physical record size. For
  // example, 10000 slots of 200 bytes cost 2,000,000.
  const std::int32_t slots = GetPhysicalRecordCount();
  const std::int64_t size = table_->GetPhysicalRecordSize();
  // A node that references no column has one value for every record, so it is fully optimised and
  // needs no further work.
  node.OptimizeLevel = ReferencesColumn(&node) ? olUnoptimized : olFull;
  if (computeCosts) {
    node.EstimatedRecords = slots;
    node.EstimatedCost = static_cast<std::int64_t>(slots) * size;
  }
  if (node.OptimizeLevel == olFull) return;
  switch (node.Kind) {
    case tkUnary: {
      if (node.Left == nullptr) return;
      TExpToken& operand = *node.Left;
      NodeLevel(operand, computeCosts);
      if (node.Code == ecNot) {
        // NOT of an unoptimized operand stays unoptimized. Otherwise it is partial, costing the
        // operand plus reading each of its records.
        if (operand.OptimizeLevel == olUnoptimized) return;
        node.OptimizeLevel = olPartial;
        if (computeCosts) {
          node.EstimatedRecords = operand.EstimatedRecords;
          node.EstimatedCost = operand.EstimatedCost + static_cast<std::int64_t>(operand.EstimatedRecords) * size;
        }
      } else if (node.Code == ecNegate || node.Code == ecPlusSign) {
        // These fields are copied even when computeCosts is false, so they then hold whatever the
        // operand holds.
        node.OptimizeLevel = operand.OptimizeLevel;
        node.EstimatedRecords = operand.EstimatedRecords;
        node.EstimatedCost = operand.EstimatedCost;
      }
      return;
    }
    case tkBinary:
      if ((node.Code == ecAnd || node.Code == ecOr) && node.Left != nullptr && node.Right != nullptr) {
        TExpToken& a = *node.Left;
        TExpToken& b = *node.Right;
        NodeLevel(a, computeCosts);
        NodeLevel(b, computeCosts);
        if (node.Code == ecOr) {
          node.OptimizeLevel = CombineOrOptimizeLevels(a.OptimizeLevel, b.OptimizeLevel);
          // A level-0 OR keeps the full-scan estimate set above, because the sum of its sides
          // would understate a scan.
          if (computeCosts && node.OptimizeLevel > olUnoptimized) {
            node.EstimatedRecords = a.EstimatedRecords + b.EstimatedRecords;
            node.EstimatedCost = a.EstimatedCost + b.EstimatedCost;
          }
          return;
        }
        if (computeCosts) {
          // Testing the records of the cheaper side can beat serving the
          // dearer one from its index: that side is then tested.
          const auto demote = [&](TExpToken& dear, const TExpToken& cheap) {
            // For example, side a costs 5000 for 100 records of 200 bytes, so reading them costs
            // 20000. If side b costs 1,000,000, b drops to level 0 with 100 records and a cost of
            // 20000, and the AND costs 25000.
            const std::int64_t reading = static_cast<std::int64_t>(cheap.EstimatedRecords) * size;
            if (reading >= dear.EstimatedCost) return;
            dear.OptimizeLevel = olUnoptimized;
            dear.EstimatedRecords = cheap.EstimatedRecords;
            dear.EstimatedCost = reading;
          };
          if (b.EstimatedCost > a.EstimatedCost) {
            demote(b, a);
            node.EstimatedCost = a.EstimatedCost + b.EstimatedCost;
          } else if (b.EstimatedCost < a.EstimatedCost) {
            demote(a, b);
            node.EstimatedCost = a.EstimatedCost + b.EstimatedCost;
          } else {
            // With equal costs, only one side's cost is counted.
            node.EstimatedCost = a.EstimatedCost;
          }
          node.EstimatedRecords = std::min(a.EstimatedRecords, b.EstimatedRecords);
        }
        // The levels are combined after any demotion, so a demoted side lowers the AND's level.
        node.OptimizeLevel = CombineOptimizeLevels(a.OptimizeLevel, b.OptimizeLevel);
        return;
      }
      // Comparisons go on to the condition handling below. Other binary operators, such as
      // arithmetic, stay unoptimized.
      if (IsComparisonCode(node.Code)) break;
      return;
    case tkCompare:
    case tkPredicate: break;
    default: return;
  }
  // A condition: served from an index when one fits.
  if (node.Kind == tkBinary && IsTextSearchCall(node.Left)) {
    const TExpToken* text = node.Left->GetArgument(0);
    const TExpToken* column = node.Left->GetArgument(1);
    // Only `search(constant text, column) = true` is served: a non-null constant text, a true
    // constant on the right, a text index, and a text-indexed field.
    const bool served = node.Code == ecEqual && node.Right != nullptr && node.Right->Kind == tkConstant &&
                        !node.Right->IsNull && IsTrueValue(*node.Right) && text != nullptr &&
                        text->Kind == tkConstant && !text->IsNull && column != nullptr &&
                        column->Kind == tkColumn && HasTextIndex() && IsTextIndexedField(column->FieldNumber);
    if (!served) return;
    node.OptimizeLevel = olFull;
    if (computeCosts) {
      // Makes active_ describe the text index before its NoKeyStats flag and key counts are read.
      SetActiveIndex(TextIndex);
      const std::string search = text->Text();
      node.EstimatedRecords = active_.NoKeyStats
                                  ? 0
                                  : CountTextSearchRecords(column->FieldNumber, column->ColumnName, search.size(),
                                                           search.c_str());
      node.EstimatedCost = KeyCost(node.EstimatedRecords);
    }
    return;
  }
  TConditionShape shape;
  if (!DescribeCondition(node, shape)) return;
  // anyCase is false, so a string field needs an index whose case sensitivity matches the
  // condition.
  if (!SelectIndexForField(shape.Column->FieldNumber, shape.CaseInsensitive, false)) return;
  const TFieldDescriptor& field = GetTableFieldDescriptor(shape.Column->FieldNumber);
  for (const TExpToken* value : shape.Values) {
    // A constant the field cannot hold leaves the node unoptimized, because no key range could be
    // built from it.
    if (!value->IsNull && !ConstantFitsField(*value, field, shape.PartialLength)) return;
  }
  // Negated comparisons with a partial length need a test of each record beyond the keys, so their
  // records' reading is added to the cost.
  const bool partial = node.Kind == tkCompare && shape.Negated && shape.PartialLength > 0;
  node.OptimizeLevel = partial ? olPartial : olFull;
  if (!computeCosts) return;
  node.EstimatedRecords = ShapeCount(shape, field);
  node.EstimatedCost =
      KeyCost(node.EstimatedRecords) + (partial ? static_cast<std::int64_t>(node.EstimatedRecords) * size : 0);
}

std::int32_t TDataCursor::ShapeCount(const TConditionShape& shape, const TFieldDescriptor& /*field*/) {
  const TExpToken& column = *shape.Column;
  const std::int32_t partial = static_cast<std::int32_t>(shape.PartialLength);
  std::int64_t count = 0;
  switch (shape.Code) {
    case ecEqual:
      // Each listed value adds its own count. A negated list keeps the rest of the record count,
      // floored at 0.
      for (const TExpToken* value : shape.Values) {
        count += CountConditionRecords(ecEqual, column, partial, value->IsNull ? nullptr : value);
      }
      if (shape.Negated) count = std::max<std::int64_t>(0, table_->GetRecordCount() - count);
      break;
    case ecBetween:
      // The overlap of the two half-ranges is at most the smaller one. For example, of 10000
      // records, 7000 at or above the lower value and 4000 at or below the upper give 4000.
      count = std::min(CountConditionRecords(ecGreaterEqual, column, 0, shape.Values[0]),
                       CountConditionRecords(ecLessEqual, column, 0, shape.Values[1]));
      if (shape.Negated) count = std::max<std::int64_t>(0, table_->GetRecordCount() - count);
      break;
    default: count = CountConditionRecords(shape.Code, column, 0, shape.Values[0]); break;
  }
  // Capped at the physical record count, which also keeps the sum of several values within 32
  // bits.
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, GetPhysicalRecordCount()));
}

bool TDataCursor::OrderConditionsByCost(TExpToken* tree, bool useCosts) {
  if (tree == nullptr) return false;
  SetDepths(tree, 1);
  // When nothing moved, the tree is left unlinked and its depths stand as just set.
  if (!OrderNode(tree, useCosts)) return false;
  LinkChildren(*tree);
  // Depths are set again because the swaps moved nodes between AND levels.
  SetDepths(tree, 1);
  return true;
}

// Indexes and keys.

bool TDataCursor::SelectIndexForField(std::int16_t fieldNumber, bool caseInsensitive, bool anyCase) {
  // Field number 0 never selects an index.
  if (table_ == nullptr || fieldNumber == 0) return false;
  // Index numbers run from 0 to GetIndexCount inclusive. The first index whose leading field is
  // the column wins.
  for (int number = 0; number <= table_->GetIndexCount(); ++number) {
    const TIndexDescriptor& index = table_->GetIndexDef(number);
    if (index.FieldCount() == 0 || index.FieldNumber(0) != fieldNumber) continue;
    if (!anyCase) {
      const TFieldDescriptor* field = TableField(fieldNumber);
      // Only string fields compare case. A field with no descriptor skips this check.
      if (field != nullptr && field->DataType() == fldString && index.CaseInsensitive() != caseInsensitive) continue;
    }
    SetActiveIndex(static_cast<std::uint8_t>(number));
    return true;
  }
  return false;
}

void TDataCursor::StepKey(std::uint8_t* key, std::int32_t length, bool above, std::uint8_t dataType) {
  // Above (below) in the key order: a byte of an ascending part rises
  // (falls), one of a descending part falls (rises); at its end value it
  // wraps and the step carries into the byte before it.
  const auto descendingAt = [&](std::int32_t position) {
    for (const TKeyPart& part : active_.Parts) {
      // A position belongs to the first part whose Offset through Offset + KeySize covers it,
      // inclusive. A position in no part counts as ascending.
      if (position >= part.Offset && position <= part.Offset + part.KeySize) return part.Descending;
    }
    return false;
  };
  const std::vector<std::uint8_t> original(key, key + active_.KeyLength);
  // Under a locale, the next byte value may still sort as the same text.
  const int tries = dataType == fldString && locale_ != 0 ? 256 : 1;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // For example, stepping ascending bytes {0x41, 0xFF} above: 0xFF wraps to 0x00 and carries,
    // giving {0x42, 0x00}.
    std::int32_t position = length - 1;
    for (; position >= 0; --position) {
      const bool up = above != descendingAt(position);
      const std::uint8_t end = up ? 0xFF : 0x00;
      if (key[position] != end) {
        key[position] = static_cast<std::uint8_t>(up ? key[position] + 1 : key[position] - 1);
        break;
      }
      key[position] = up ? 0x00 : 0xFF;
    }
    if (position < 0) {
      // Past the end of the key order: the end value everywhere.
      for (std::int32_t i = 0; i < length; ++i) key[i] = (above != descendingAt(i)) ? 0xFF : 0x00;
      return;
    }
    // Only the first `length` bytes are compared. Without a locale, the single try returns here
    // whatever the order.
    const int order = CompareKeys(key, original.data(), length);
    if (above ? order > 0 : order < 0) return;
  }
}

void TDataCursor::BuildRangeKeys(std::uint8_t code, std::uint8_t dataType, bool exclusiveParts, bool valueIsNull,
                                 std::uint8_t* endKey, std::uint8_t* startKey, std::int32_t partialLength,
                                 std::int32_t fieldKeySize) {
  // On entry, startKey holds the value's key; endKey is filled here.
  const std::int32_t keyLength = active_.KeyLength;
  if (keyLength <= 0) return;
  const bool firstDescending = !active_.Parts.empty() && active_.Parts.front().Descending;
  const bool isString = dataType == fldString;
  // The bytes of the key that the value decides.
  const std::int32_t significant = std::min(
      keyLength, valueIsNull ? 1 : (partialLength == 0 ? fieldKeySize + 1 : partialLength + 1));
  // A null bound of >= or <= on a non-string field is treated as = null.
  if (!isString && valueIsNull && (code == ecGreaterEqual || code == ecLessEqual)) code = ecEqual;
  switch (code) {
    case ecGreater:
    case ecLess:
    case ecGreaterEqual:
    case ecLessEqual: {
      // A descending first part reverses the key order, so each comparison turns to its mirror.
      if (firstDescending) {
        code = code == ecGreater        ? ecLess
               : code == ecLess         ? ecGreater
               : code == ecGreaterEqual ? ecLessEqual
                                        : ecGreaterEqual;
      }
      if (code == ecGreater) {
        if (valueIsNull) {
          // For `> null`, the range starts at the first key whose flag byte is 1.
          if (!firstDescending) startKey[0] = 1;
        } else {
          StepKey(startKey, significant, true, dataType);
        }
      } else if (code == ecLess) {
        if (valueIsNull) {
          if (firstDescending) startKey[0] = 1;
        } else {
          StepKey(startKey, significant, false, dataType);
        }
      }
      // For < and <=, the value's key becomes the upper end and the start drops to the lowest key.
      // For > and >=, the end rises to the highest key.
      if (code == ecLess || code == ecLessEqual) {
        std::memcpy(endKey, startKey, static_cast<std::size_t>(keyLength));
        std::memset(startKey, 0, static_cast<std::size_t>(keyLength));
        PadKeyLow(startKey, 0);
        PadKeyHigh(endKey, significant);
      } else {
        PadKeyLow(startKey, significant);
        std::memset(endKey, 0, static_cast<std::size_t>(keyLength));
        PadKeyHigh(endKey, 0);
      }
      // String fields and callers asking for exclusive parts keep null-flagged keys inside the
      // range.
      const bool keepNulls = exclusiveParts || isString;
      const bool strict = code == ecGreater || code == ecLess;
      if (!keepNulls && (strict || !valueIsNull)) {
        // Keys of records with a value only. Kept within those keys rather
        // than given a null byte 1, so a bound stepped past every value stays
        // past them.
        TKeyBuffer lowest{};
        TKeyBuffer highest{};
        lowest[0] = 1;
        highest[0] = 1;
        PadKeyLow(lowest.data(), 1);
        PadKeyHigh(highest.data(), 1);
        if (CompareKeys(startKey, lowest.data(), keyLength) < 0) std::memcpy(startKey, lowest.data(), keyLength);
        if (CompareKeys(endKey, highest.data(), keyLength) > 0) std::memcpy(endKey, highest.data(), keyLength);
      }
      return;
    }
    case ecBetween:
    case ecNotBetween:
      // For BETWEEN, the caller fills both keys; a descending first part swaps which of them is
      // lower.
      if (firstDescending) {
        TKeyBuffer swap{};
        std::memcpy(swap.data(), startKey, static_cast<std::size_t>(keyLength));
        std::memcpy(startKey, endKey, static_cast<std::size_t>(keyLength));
        std::memcpy(endKey, swap.data(), static_cast<std::size_t>(keyLength));
      }
      break;
    default:
      // = and <>: the keys equal to the value over its significant bytes.
      std::memcpy(endKey, startKey, static_cast<std::size_t>(keyLength));
      // `<> null` turns into every key with a value: a flag byte of 1 at both ends, padded over
      // the remaining bytes.
      if (code == ecNotEqual && valueIsNull) {
        startKey[0] = 1;
        endKey[0] = 1;
      }
      break;
  }
  PadKeyLow(startKey, significant);
  PadKeyHigh(endKey, significant);
}

// Counting and marking.

std::int32_t TDataCursor::CountKeyRange(const std::uint8_t* startKey, const std::uint8_t* endKey) {
  // The natural order has no keys to count, and a start above the end holds none.
  if (table_ == nullptr || active_.Number == NaturalOrder) return 0;
  if (CompareKeys(startKey, endKey, active_.KeyLength) > 0) return 0;
  return Bracketed([&] {
    std::unique_ptr<TPage> leaf = table_->NewPage(NaturalOrder);
    std::int32_t entry = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    // The bounds yield ordinals of the first and last keys in the range, so the count needs no
    // leaf walk.
    if (!tree_->LowerBound(startKey, *leaf, entry, first) || entry < 1 || entry > leaf->GetKeyCount()) return 0;
    if (!tree_->UpperBound(endKey, *leaf, entry, last) || entry < 1 || entry > leaf->GetKeyCount()) return 0;
    if (first == 0 || last == 0 || last < first) return 0;
    // For example, ordinals 120 to 150 give 31 keys.
    return last - first + 1;
  });
}

void TDataCursor::MarkKeyRangeRecords(const std::uint8_t* startKey, const std::uint8_t* endKey,
                                      TRecordsBitmap& bitmap) {
  // Cleared first, so an early return leaves an empty bitmap rather than an old one.
  bitmap.ClearAll();
  if (table_ == nullptr || active_.Number == NaturalOrder) return;
  if (CompareKeys(startKey, endKey, active_.KeyLength) > 0) return;
  // Cleared above; only a restarted walk finds bits of its first attempt.
  bool again = false;
  Bracketed([&] {
    if (again) bitmap.ClearAll();
    again = true;
    // One descent, then each leaf of the range once, read where it lies.
    tree_->WalkLeaves(startKey, [&](const TPage& leaf, std::int32_t entry) {
      // Marking starts at the walk's first entry in each leaf. It returns false at the first key
      // above endKey to stop the walk, and true to move on to the next leaf.
      for (const std::int32_t count = leaf.GetKeyCount(); entry <= count; ++entry) {
        if (CompareKeys(leaf.GetEntryKey(entry), endKey, active_.KeyLength) > 0) return false;
        bitmap.SetBit(leaf.GetEntryPointer(entry));
      }
      return true;
    });
  });
}

std::int32_t TDataCursor::CountConditionRecords(std::uint8_t code, const TExpToken& column,
                                                std::int32_t partialLength, const TExpToken* constant) {
  const std::int32_t slots = GetPhysicalRecordCount();
  // With no index, or only the text index, active, the estimate is a full scan of every slot.
  if (active_.Number == NaturalOrder || active_.Text) return slots;
  const TFieldDescriptor& field = GetTableFieldDescriptor(column.FieldNumber);
  const std::uint8_t type = field.DataType();
  const std::int32_t size = static_cast<std::int32_t>(FieldKeySize(field));
  const bool isNull = constant == nullptr || constant->IsNull;
  TKeyBuffer start{};
  TKeyBuffer end{};
  if (isNull) {
    // A null bound with a strict comparison on a non-string field, or with < on a string field,
    // matches no key.
    if ((type != fldString && (code == ecGreater || code == ecLess)) || (type == fldString && code == ecLess)) {
      return 0;
    }
  } else {
    // A constant the field cannot hold gives the full-scan estimate.
    if (!ConstantFitsField(*constant, field, static_cast<std::uint32_t>(partialLength))) return slots;
    // A flag byte of 1 marks a value, and the field's key starts at offset 1.
    start[0] = 1;
    BuildFieldIndexKey(field, constant->Data, start.data() + 1, locale_, active_.CaseInsensitive);
  }
  if (code == ecNotEqual && !isNull) {
    if (partialLength > 0) {
      BuildRangeKeys(ecNotEqual, type, false, false, end.data(), start.data(), partialLength, size);
      // With a partial length, the records sharing the prefix are counted and taken from the
      // record count, floored at 0.
      return std::max(0, table_->GetRecordCount() - CountKeyRange(start.data(), end.data()));
    }
    // Copied before the next call rewrites start into the lower range's first key.
    TKeyBuffer above = start;
    TKeyBuffer aboveEnd{};
    // exclusiveParts keeps null-flagged keys in these ranges, so the lower range counts null
    // values too.
    BuildRangeKeys(ecLess, type, true, false, end.data(), start.data(), 0, size);
    BuildRangeKeys(ecGreater, type, true, false, aboveEnd.data(), above.data(), 0, size);
    return CountKeyRange(start.data(), end.data()) + CountKeyRange(above.data(), aboveEnd.data());
  }
  BuildRangeKeys(code, type, false, isNull, end.data(), start.data(), partialLength, size);
  return CountKeyRange(start.data(), end.data());
}

std::int32_t TDataCursor::CountTextSearchRecords(std::int16_t fieldNumber, const std::string& /*columnName*/,
                                                 std::size_t length, const char* searchText) {
  // Without key counts in its pages the text index counts nothing.
  if (table_ == nullptr || !HasTextIndex() || table_->GetIndexDef(TextIndex).NoKeyStats()) return 0;
  return Bracketed([&] {
    TActiveIndexKeeper keeper(*this);
    ForceActiveIndex(TextIndex);
    // The parameters are loaded on first use, because stop words decide which words are counted.
    if (!textParamsLoaded_) LoadTextIndexParams();
    TLocaleStringList words;
    words.SetLocale(locale_);
    words.SetSorted(true);
    // Words are kept sorted with duplicates dropped, so each word is counted once.
    words.SetDuplicates(dupIgnore);
    ExtractTextWords(GetTableFieldDescriptor(fieldNumber), true, words, length, searchText);
    std::int32_t smallest = -1;
    for (int i = 0; i < words.Count(); ++i) {
      std::string word = words.Strings(i);
      int at = 0;
      if (stopWords_.Find(word, at)) continue;
      const bool prefix = !word.empty() && word.back() == '*';
      if (prefix) word.pop_back();
      TKeyBuffer start{};
      TKeyBuffer end{};
      BuildTextKey(fieldNumber, word, 0, start.data());
      end = start;
      // A trailing `*` makes a prefix search: the key covers only the word's own bytes, up to
      // TextKeyWordSize. For example, `abc*` covers TextKeyWordOffset + 3 bytes.
      const std::int32_t covered =
          TextKeyWordOffset + (prefix ? std::min<std::int32_t>(static_cast<std::int32_t>(word.size()), TextKeyWordSize)
                                      : TextKeyWordSize);
      PadKeyLow(start.data(), covered);
      PadKeyHigh(end.data(), covered);
      const std::int32_t count = CountKeyRange(start.data(), end.data());
      // The smallest count of any word is the estimate.
      smallest = smallest < 0 ? count : std::min(smallest, count);
    }
    // If every word is a stop word, smallest stays -1 and the estimate is 0.
    return std::max(smallest, 0);
  });
}

bool TDataCursor::MarkTextSearchRecords(std::int16_t fieldNumber, const std::string& searchText,
                                        TRecordsBitmap& bitmap) {
  // Marks the records through the text index directly, with no key range built here.
  return MarkTextSearchFromIndex(fieldNumber, searchText, bitmap);
}

}  // namespace pictova::db
