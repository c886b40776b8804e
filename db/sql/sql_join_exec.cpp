// Walking joined rows: a nested loop through the join trees, driven by the
// first source table. For every row of a table each of its joins narrows
// its target down to the records that match that row (by index look-up,
// hash table or filter, see sql_join.h); the innermost join
// moves first, and a row is given up as soon as one of its INNER joins has
// no match. A LEFT OUTER join without a match yields its source row once,
// with the target (and what the target's conditional joins reach) on the
// NULL row.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/locale_text.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_join_hash.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_source_table.h"
#include "db/storage/data_table.h"

namespace pictova::db {

namespace {

TSourceTable* TableOf(const TExpToken* column) {
  if (column == nullptr || column->Source == nullptr || !column->Source->IsSourceTable()) return nullptr;
  return static_cast<TSourceTable*>(column->Source);
}

TSourceTable* TableOfFirstColumn(TExpToken* tree) { return TableOf(FindFirstColumnToken(tree)); }

bool IsComparison(const TExpToken& node) {
  return (node.Kind == tkBinary || node.Kind == tkCompare) && IsComparisonCode(node.Code);
}

bool IsExtendedOperator(const TExpToken& node) {
  if (node.Kind != tkPredicate) return false;
  switch (node.Code) {
    case ecLike:
    case ecNotLike:
    case ecBetween:
    case ecNotBetween:
    case ecInList:
    case ecNotInList: return true;
    default: return false;
  }
}

// Whether a tree reads columns of `table`, of other tables, or both.
void ColumnTables(const TExpToken* tree, const TSourceTable& table, bool& own, bool& other) {
  if (tree == nullptr) return;
  if (tree->Kind == tkColumn) {
    (TableOf(tree) == &table ? own : other) = true;
    return;
  }
  if (tree->Kind == tkPredicate && (tree->Code == ecInSubQuery || tree->Code == ecNotInSubQuery)) other = true;
  ColumnTables(tree->Left, table, own, other);
  ColumnTables(tree->Right, table, own, other);
  for (const TExpToken* argument : tree->Arguments) ColumnTables(argument, table, own, other);
}

// The rewrite of a join condition for its target (TJoin::RewriteCondition).
class TConditionRewriter {
 public:
  TConditionRewriter(TSourceTable& target, TExpColumnReader* reader, TLocaleID locale)
      : target_(target), reader_(reader), locale_(locale) {}

  TTokenTree Rewrite(TExpToken& node) {
    if (node.Kind == tkUnary && node.Code == ecNot && ReferencesColumn(node.Left)) {
      return WithOperands(node, [&](TExpToken& copy) { copy.Left = Rewrite(*node.Left).release(); });
    }
    if (node.Kind == tkBinary && !IsComparisonCode(node.Code) && (node.Code == ecAnd || node.Code == ecOr)) {
      return WithOperands(node, [&](TExpToken& copy) {
        copy.Left = Rewrite(*node.Left).release();
        copy.Right = Rewrite(*node.Right).release();
      });
    }
    if (IsComparison(node)) return RewriteComparison(node);
    if (IsExtendedOperator(node) && node.GetArgument(0) != nullptr) {
      TExpToken& first = *node.GetArgument(0);
      TSourceTable* table = TableOfFirstColumn(&first);
      if (first.Kind == tkColumn && table != nullptr && table != &target_) {
        return WithOperands(node, [&](TExpToken& copy) {
          for (std::size_t i = 0; i < node.Arguments.size(); ++i) {
            if (node.Arguments[i] == nullptr) continue;
            copy.Arguments[i] = Linked(first, *node.Arguments[i]).release();
          }
        });
      }
    }
    return Localize(node);
  }

 private:
  template <class Fill>
  TTokenTree WithOperands(const TExpToken& node, Fill fill) {
    TTokenTree copy = NewTokenTree();
    copy->Assign(node);
    copy->Left = nullptr;
    copy->Right = nullptr;
    copy->Parent = nullptr;
    copy->Origin = nullptr;
    copy->Arguments.assign(node.Arguments.size(), nullptr);
    fill(*copy);
    LinkChildren(*copy);
    return copy;
  }

  TTokenTree Linked(const TExpToken& target, TExpToken& subtree) {
    return EvaluateToConstant(target, subtree, reader_, locale_);
  }

  // What reads only the target stays (folded); what reads only other
  // tables becomes a linked constant; a mix keeps its node and localises
  // its operands.
  TTokenTree Localize(TExpToken& node) {
    bool own = false;
    bool other = false;
    ColumnTables(&node, target_, own, other);
    if (!other) return FoldConstantSubtrees(&node, reader_, true, false, locale_);
    if (!own) return Linked(node, node);
    return WithOperands(node, [&](TExpToken& copy) {
      if (node.Left != nullptr) copy.Left = Localize(*node.Left).release();
      if (node.Right != nullptr) copy.Right = Localize(*node.Right).release();
      for (std::size_t i = 0; i < node.Arguments.size(); ++i) {
        if (node.Arguments[i] != nullptr) copy.Arguments[i] = Localize(*node.Arguments[i]).release();
      }
    });
  }

  TTokenTree RewriteComparison(TExpToken& node) {
    const bool leftColumns = ReferencesColumn(node.Left);
    const bool rightColumns = ReferencesColumn(node.Right);
    if (leftColumns && rightColumns) {
      TSourceTable* left = TableOfFirstColumn(node.Left);
      TSourceTable* right = TableOfFirstColumn(node.Right);
      if (left == right) {
        if (left == &target_) return Localize(node);
        return BothLinked(node, *node.Left, *node.Right, false);
      }
      if (right == &target_) return TargetLeft(node, *node.Right, *node.Left, true);
      if (left == &target_) return TargetLeft(node, *node.Left, *node.Right, false);
      return BothLinked(node, *node.Left, *node.Right, false);
    }
    if (leftColumns || rightColumns) {
      TExpToken& column = leftColumns ? *node.Left : *node.Right;
      TExpToken& value = leftColumns ? *node.Right : *node.Left;
      if (TableOfFirstColumn(&column) != &target_) return BothLinked(node, column, value, !leftColumns);
      if (!leftColumns) {
        // The column side first, as the optimiser reads comparisons.
        return WithOperands(node, [&](TExpToken& copy) {
          ReverseCompareOperator(copy);
          copy.Left = Localize(column).release();
          copy.Right = Localize(value).release();
        });
      }
    }
    return Localize(node);
  }

  // The target's side left, the other side a linked constant of its type.
  TTokenTree TargetLeft(TExpToken& node, TExpToken& targetSide, TExpToken& otherSide, bool reversed) {
    TTokenTree copy = WithOperands(node, [&](TExpToken& made) {
      if (reversed) ReverseCompareOperator(made);
      made.Left = Localize(targetSide).release();
      made.Right = Linked(targetSide, otherSide).release();
    });
    if (IsUpperOrLowerOfColumn(&targetSide) && IsUpperOrLowerCall(&otherSide) && targetSide.Code == otherSide.Code) {
      copy->CaseInsensitive = true;
    }
    return copy;
  }

  TTokenTree BothLinked(TExpToken& node, TExpToken& first, TExpToken& second, bool reversed) {
    return WithOperands(node, [&](TExpToken& made) {
      if (reversed) ReverseCompareOperator(made);
      made.Left = Linked(first, first).release();
      made.Right = Linked(first, second).release();
    });
  }

  TSourceTable& target_;
  TExpColumnReader* reader_;
  TLocaleID locale_;
};

void MirrorComparisons(TExpToken* tree) {
  if (tree == nullptr) return;
  if (IsComparison(*tree)) {
    if (ReferencesColumn(tree->Left) && ReferencesColumn(tree->Right)) MirrorComparison(*tree);
    return;
  }
  if ((tree->Kind == tkBinary && (tree->Code == ecAnd || tree->Code == ecOr)) ||
      (tree->Kind == tkUnary && tree->Code == ecNot)) {
    MirrorComparisons(tree->Left);
    MirrorComparisons(tree->Right);
  }
}

bool ReadsTable(const TExpToken* tree, const TSourceTable& table) {
  if (tree == nullptr) return false;
  if (tree->Kind == tkColumn && TableOf(tree) == &table) return true;
  if (ReadsTable(tree->Left, table) || ReadsTable(tree->Right, table)) return true;
  for (const TExpToken* argument : tree->Arguments) {
    if (ReadsTable(argument, table)) return true;
  }
  return false;
}

}  // namespace

// Equi-join candidates.

namespace {

// Types whose equal values always have equal index keys.
bool SeekableType(std::uint8_t type) { return type == fldString || IsIntegralType(type); }

// The comparison `target column = value` among the AND terms of a
// rewritten condition.
TExpToken* FindKeyEquality(TExpToken* tree, const TSourceTable& target) {
  if (tree == nullptr) return nullptr;
  if (tree->Kind == tkBinary && tree->Code == ecAnd) {
    if (TExpToken* found = FindKeyEquality(tree->Left, target)) return found;
    return FindKeyEquality(tree->Right, target);
  }
  if (!IsComparison(*tree) || tree->Code != ecEqual || tree->CompareLength != 0) return nullptr;
  if (tree->Left == nullptr || tree->Right == nullptr) return nullptr;
  if (tree->Left->Kind != tkColumn || TableOf(tree->Left) != &target || tree->Left->FieldNumber <= 0) return nullptr;
  if (tree->Right->Kind != tkConstant) return nullptr;
  return tree;
}

// The condition is the key equality alone.
bool KeyDecides(const TExpToken* tree, const TExpToken& equality) { return tree == &equality; }

void CollectLinked(TExpToken* node, std::vector<TExpToken*>& linked) {
  if (node == nullptr) return;
  if (node->Kind == tkConstant && node->Origin != nullptr) {
    linked.push_back(node);
    return;
  }
  CollectLinked(node->Left, linked);
  CollectLinked(node->Right, linked);
  for (TExpToken* argument : node->Arguments) CollectLinked(argument, linked);
}

// The most records a seek run lists for one source row; a key with more
// is walked as a key range on the cursor.
constexpr std::int32_t kMostListed = 4096;

// The rows a table gives in one run: a table reached by one unique look-up
// per row gives as many as its source.
std::int64_t RowsPerRun(const TSourceTable& table) {
  if (table.Probe != nullptr && table.Probe->FindsOne()) return RowsPerRun(*table.Probe->Source);
  return table.Cursor()->RecordCount();
}

}  // namespace

bool RunsUnderSelect(const TDataQuery& query) {
  const TDataQuery* root = &query;
  while (root->Parent() != nullptr) root = root->Parent();
  return root->Kind() == skSelect;
}

bool HasBlobFields(TSqlCursor& cursor) {
  for (int n = 1; n <= cursor.FieldCount(); ++n) {
    if (cursor.TableField(n).DataType() == fldBlob) return true;
  }
  return false;
}

bool TakeHashStamp(TSqlCursor& cursor, int field, THashStamp& stamp) {
  TDataCursor* data = cursor.Cursor();
  TDataTable* table = data != nullptr ? data->Table() : nullptr;
  if (table == nullptr || table->IsInTransaction()) return false;
  for (int n = 1; n <= cursor.FieldCount(); ++n) {
    if (cursor.TableField(n).Calculated()) return false;
  }
  TSqlScanSteps bracket(cursor, 1);
  bracket.Next();
  data->ReadLockAndCheckChanges();
  stamp.cursor = data;
  stamp.index = cursor.ActiveIndex();
  stamp.field = field;
  stamp.recordSize = static_cast<std::size_t>(cursor.RecordSize());
  stamp.contents = table->Contents();
  bracket.End();
  return !table->IsInTransaction();
}

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

TRecordStore AllocateRecordStore(std::size_t bytes) {
  if (bytes < kHugePageBytes) {
    void* memory = std::malloc(std::max<std::size_t>(bytes, 1));
    if (memory == nullptr) throw std::bad_alloc();
    return TRecordStore(static_cast<std::uint8_t*>(memory));
  }
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* memory = std::aligned_alloc(kHugePageBytes, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // Only advice: memory without huge pages serves the same.
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  return TRecordStore(static_cast<std::uint8_t*>(memory));
}

TExpToken* TJoin::TakeKeyProbe(TTokenTree& tree, bool& reused, bool& keyAssigned) {
  // A kept probe's one linked constant is its key value.
  reused = false;
  TExpToken* equality = nullptr;
  if (keptProbe_ != nullptr && keptCondition_ == Condition.get() && keptSource_ == Source && keptTarget_ == Target) {
    tree = std::move(keptProbe_);
    equality = keptEquality_;
    reused = true;
  } else {
    keptProbe_.reset();
    tree = RewriteCondition(Condition.get());
    equality = FindKeyEquality(tree.get(), *Target);
  }
  keptEquality_ = nullptr;
  keyAssigned = reused && keptKeyAssigned_;
  keptKeyAssigned_ = false;
  if (equality == nullptr) return nullptr;
  const TFieldDescriptor& descriptor = Target->Cursor()->TableField(equality->Left->FieldNumber);
  if (descriptor.Calculated() || descriptor.DataType() != equality->Left->DataType) return nullptr;
  return equality;
}

void TJoin::ReturnKeyProbe(TTokenTree tree, TExpToken* equality, bool reused, bool keyAssigned) {
  if (!reused) return;
  keptProbe_ = std::move(tree);
  keptEquality_ = equality;
  keptKeyAssigned_ = keyAssigned;
}

int TJoin::ChooseKeyIndex(const TExpToken& equality) const {
  TSqlCursor& cursor = *Target->Cursor();
  const int field = equality.Left->FieldNumber;
  const TFieldDescriptor& descriptor = cursor.TableField(field);
  if (!SeekableType(descriptor.DataType()) || descriptor.Subtype() == fldstWide) return -1;
  int chosen = -1;
  for (int number = 0; number <= cursor.SecondaryIndexCount(); ++number) {
    const TIndexDescriptor& index = cursor.IndexDefinition(number);
    if (index.FieldCount() < 1 || index.FieldNumber(0) != field) continue;
    if (cursor.KeyFieldDescending(number, 0)) continue;
    if (equality.CaseInsensitive && !index.CaseInsensitive()) continue;
    if (chosen < 0 || (index.Unique() && !cursor.IndexDefinition(chosen).Unique())) chosen = number;
  }
  return chosen;
}

bool TJoin::HashableKey(const TFieldDescriptor& key) const {
  TSqlCursor& cursor = *Target->Cursor();
  if (!HashableType(key.DataType()) || !RunsUnderSelect(Target->Query())) return false;
  if (key.DataType() == fldString && (cursor.Locale() != 0 || key.Subtype() == fldstWide)) return false;
  return !HasBlobFields(cursor);
}

bool TJoin::KeyReadDirect(const TFieldDescriptor& key) const {
  return IsIntegralType(keyColumn_->DataType) && !key.Calculated() && key.DataType() == keyColumn_->DataType &&
         static_cast<std::size_t>(TypeValueSize(keyColumn_->DataType)) == key.PhysicalSize();
}

void TJoin::ShapeKeyReader(TExpToken& token) const {
  token.Source = Target;
  token.DataType = keyColumn_->DataType;
  token.SubType = keyColumn_->SubType;
  token.DataSize = keyColumn_->DataSize;
  token.Scale = keyColumn_->Scale;
}

void TJoin::AdoptKeyProbe(TTokenTree tree, TExpToken& equality, bool reused) {
  const std::uint8_t type = Target->Cursor()->TableField(equality.Left->FieldNumber).DataType();
  keyDecides_ = IsIntegralType(type) && !equality.CaseInsensitive && KeyDecides(tree.get(), equality);
  probe_ = std::move(tree);
  keyColumn_ = equality.Left;
  keyValue_ = equality.Right;
  if (reused) {
    linked_.assign(1, keyValue_);
  } else {
    CollectLinked(probe_.get(), linked_);
  }
  // The key's value is the tree's only value taken from the source row, and
  // a column of the key's own type: evaluating it converts nothing, so a
  // new rewrite could raise nothing nor differ.
  probeKeepable_ = keyDecides_ && linked_.size() == 1 && linked_.front() == keyValue_ &&
                   keyValue_->Origin->Kind == tkColumn && keyValue_->Origin->DataType == keyColumn_->DataType;
  probeEquality_ = &equality;
}

void TJoin::DropKeyProbe() {
  probe_.reset();
  linked_.clear();
  keyColumn_ = nullptr;
  keyValue_ = nullptr;
  probeKeepable_ = false;
  probeEquality_ = nullptr;
}

void TJoin::WriteProbePlan() {
  TDataQuery& query = Target->Query();
  if (!query.PlanWanted()) return;
  // The plan reports the condition as the target's filter would take it.
  TSqlCursor& cursor = *Target->Cursor();
  TSqlFilter* planned = cursor.AddFilter(RewriteCondition(Condition.get()), query.JoinOptimizeCosts(), true);
  query.WriteJoinFilterPlan(*this, cursor.FilterLevel(planned), cursor.FilterCost(planned),
                            cursor.FilterRewritten(planned));
  cursor.DropFilter(planned);
}

bool TJoin::StartProbe() {
  if (Type != jtInner && Type != jtLeftOuter) return false;
  TSqlCursor& cursor = *Target->Cursor();
  if (cursor.HasFilters()) return false;
  TTokenTree tree;
  bool reused = false;
  bool keyAssigned = false;
  TExpToken* equality = TakeKeyProbe(tree, reused, keyAssigned);
  if (equality == nullptr) return false;
  const int field = equality->Left->FieldNumber;
  const TFieldDescriptor& descriptor = cursor.TableField(field);
  const int chosen = ChooseKeyIndex(*equality);
  // An index look-up costs about as much as reading a few dozen records in
  // a row: many source rows against a table of few times as many records
  // read it once into a hash table instead (while it fits in memory).
  // Whether the records can be hashed at all is asked only then: it walks
  // every field of the target.
  const bool hash =
      (chosen < 0 || RowsPerRun(*Source) * kLookupCost >= cursor.RecordCount()) && HashableKey(descriptor);
  if (chosen < 0 && !hash) return false;
  AdoptKeyProbe(std::move(tree), *equality, reused);
  if (hash && BuildHash(field)) {
    run_ = rmHash;
  } else if (chosen >= 0) {
    keyRecord_.assign(static_cast<std::size_t>(cursor.RecordSize()), 0);
    const TIndexDescriptor& index = cursor.IndexDefinition(chosen);
    run_ = index.Unique() && index.FieldCount() == 1 ? rmFind : rmSeek;
    if (run_ == rmFind) {
      // Each look-up searches the index itself: the cursor stays on its
      // own index, so nothing is switched for the run and back after it.
      lookUpIndex_ = static_cast<std::uint8_t>(chosen);
      found_.assign(keyRecord_.size(), 0);
      directKey_ = CanCopyKey(descriptor);
      keyAssigned_ = false;
      if (directKey_) {
        const TExpToken& origin = *keyValue_->Origin;
        directSource_ = TableOf(&origin);
        directOffset_ = directSource_->Cursor()->TableField(origin.FieldNumber).NullOffset();
        keyOffset_ = descriptor.NullOffset();
        keySize_ = static_cast<std::size_t>(TypeValueSize(keyColumn_->DataType));
        directKey_ = directSource_->HasRecordBuffer();
        directSlot_ = directSource_->RecordBuffer() + directOffset_;
        keySlot_ = keyRecord_.data() + keyOffset_;
        // The constant kept with the probe has the attributes the last
        // run's values gave it.
        keyAssigned_ = directKey_ && keyAssigned;
      }
    } else {
      savedIndex_ = cursor.ActiveIndex();
      cursor.SwitchIndex(static_cast<std::uint8_t>(chosen));
      listable_ = RunsUnderSelect(Target->Query()) && !HasBlobFields(cursor);
    }
  } else {
    DropKeyProbe();
    return false;
  }
  WriteProbePlan();
  Target->Probe = this;
  return true;
}

bool TJoin::BuildHash(int field) {
  TSqlCursor& cursor = *Target->Cursor();
  // The last run's records serve again while the table is as they were read
  // from it; otherwise its memory is filled again.
  THashStamp before;
  const bool stamped = TakeHashStamp(cursor, field, before);
  std::unique_ptr<THashSide> hash;
  if (ReuseKeptHash(false, stamped, before, hash)) return true;
  TExpToken value;
  ShapeKeyReader(value);
  const auto recordSize = static_cast<std::size_t>(cursor.RecordSize());
  // Room for the records the table holds now; the keys are fewer where a
  // key has many records.
  const std::int32_t expected = std::max<std::int32_t>(0, cursor.RecordCount());
  hash->Start(recordSize, expected, std::size_t{1} << 16, IsIntegralType(value.DataType), false);
  const TFieldDescriptor& descriptor = cursor.TableField(field);
  const bool direct = KeyReadDirect(descriptor);
  const std::size_t keyOffset = descriptor.NullOffset();
  const std::size_t keySize = descriptor.PhysicalSize();
  cursor.SetToBegin();
  TSqlScanSteps steps(cursor, expected);
  // Each record is read straight into the store, and kept there packed.
  for (steps.Next();; steps.Next()) {
    std::uint8_t* record = hash->Room();
    if (!cursor.Next(record)) break;
    if (TSqlCursor::RecordFlag(record) != 0) continue;
    if (hash->used + recordSize > kHashBytesLimit) {
      steps.End();
      return false;
    }
    const std::int32_t position = hash->count++;
    hash->next.push_back(THashSide::kNone);
    if (direct) {
      hash->Chain(hash->ChainOf(record + keyOffset, keySize), position);
    } else {
      cursor.ReadColumn(record, value, field);
      hash->Chain(hash->ChainOf(value), position);
    }
    hash->Keep();
  }
  steps.End();
  FinishHash(std::move(hash), cursor, field, stamped, before);
  return true;
}

bool TJoin::ReuseKeptHash(bool source, bool stamped, const THashStamp& before, std::unique_ptr<THashSide>& fill) {
  fill = std::move(keptHash_);
  if (fill != nullptr && fill->reusable && fill->source == source && stamped && fill->stamp == before) {
    fill->ClearCandidates();
    hash_ = std::move(fill);
    return true;
  }
  if (fill == nullptr) fill = std::make_unique<THashSide>();
  return false;
}

void TJoin::FinishHash(std::unique_ptr<THashSide> hash, TSqlCursor& cursor, int field, bool stamped,
                       const THashStamp& before) {
  // A change between the two looks leaves the records for this run only.
  THashStamp after;
  hash->reusable = stamped && TakeHashStamp(cursor, field, after) && after == before;
  hash->stamp = before;
  hash->numbers.Settle();
  // Only a side that serves later runs repays the copy.
  if (hash->reusable && hash->used <= KeptHashLimit()) hash->Regroup();
  hash_ = std::move(hash);
}

// `key`: the target's descriptor of the key column.
bool TJoin::CanCopyKey(const TFieldDescriptor& key) const {
  // A keepable probe's one value is a column of the key's type already.
  if (!probeKeepable_ || keyValue_->DataType != keyColumn_->DataType) return false;
  const TExpToken* origin = keyValue_->Origin;
  TSourceTable* source = TableOf(origin);
  if (source == nullptr || source == Target || origin->FieldNumber <= 0) return false;
  const TSqlCursor* from = source->Cursor();
  if (from == nullptr || !from->IsOpen() || origin->FieldNumber > from->FieldCount()) return false;
  const TFieldDescriptor& stored = from->TableField(origin->FieldNumber);
  const auto size = static_cast<std::size_t>(TypeValueSize(keyColumn_->DataType));
  return !stored.Calculated() && !key.Calculated() && stored.DataType() == keyColumn_->DataType &&
         key.DataType() == keyColumn_->DataType && stored.PhysicalSize() == size && key.PhysicalSize() == size;
}

inline bool TJoin::CopyKeyFromSource() {
  const std::uint8_t* slot = directSlot_;
  if (!keyAssigned_ || slot[0] == 0) return false;
  TExpToken& value = *keyValue_;
  if (value.Data == nullptr || static_cast<std::size_t>(value.DataCapacity) < keySize_) return false;
  // What the column's evaluation and the key field's write would leave: the
  // value's bytes in the constant, and in the key record behind a set null
  // byte (the record's other bytes stay zero).
  std::uint8_t* keySlot = keySlot_;
  // Keys are mostly integers: copies of a fixed size need no call.
  if (keySize_ == 4) {
    std::memcpy(value.Data, slot + 1, 4);
    std::memcpy(keySlot + 1, slot + 1, 4);
  } else if (keySize_ == 8) {
    std::memcpy(value.Data, slot + 1, 8);
    std::memcpy(keySlot + 1, slot + 1, 8);
  } else {
    std::memcpy(value.Data, slot + 1, keySize_);
    std::memcpy(keySlot + 1, slot + 1, keySize_);
  }
  value.IsNull = false;
  keySlot[0] = 1;
  return true;
}

// The condition's values for the current source row, and the candidates
// they select.
inline bool TJoin::ProbeByCopiedKey() {
  if (!directKey_ || run_ != rmFind || !CopyKeyFromSource()) return false;
  scanAll_ = false;
  foundValid_ = Target->Cursor()->LookUpByKey(lookUpIndex_, keyRecord_.data(), found_.data());
  return true;
}

void TJoin::EvaluateLinked() {
  const TLocaleID locale = Target->Cursor()->Locale();
  TExpColumnReader* reader = &Target->Query().SourceRowReader();
  for (TExpToken* constant : linked_) {
    TExpToken& origin = *constant->Origin;
    // A column of the constant's own type (or a text, or NULL) is its value
    // as read: no constant need be made and converted for it.
    if (origin.Kind == tkColumn) {
      EvaluateExpression(origin, nullptr, locale, reader);
      if (origin.IsNull || origin.DataType == fldString || origin.DataType == constant->DataType) {
        constant->AssignValue(origin);
        continue;
      }
    }
    TTokenTree value = EvaluateToConstant(*constant, origin, reader, locale);
    constant->AssignValue(*value);
  }
}

void TJoin::ProbeSourceRow() {
  if (ProbeByCopiedKey()) return;
  TSqlCursor& cursor = *Target->Cursor();
  EvaluateLinked();
  if (run_ == rmHash) {
    THashSide& hash = *hash_;
    hash.all = !KeyUsable();
    if (hash.all) {
      hash.first = hash.count > 0 ? 0 : THashSide::kNone;
      hash.last = hash.count - 1;
    } else {
      const THashSide::TChain chain = hash.ChainFound(*keyValue_);
      hash.first = chain.first;
      hash.last = chain.second;
    }
    hash.at = hash.first;
    hash.Prefetch(hash.at);
    return;
  }
  if (run_ == rmFind) {
    // One descent of the unique index; a NULL or a value the column cannot
    // hold has every record as a candidate.
    scanAll_ = keyValue_->IsNull || !KeyUsable();
    if (scanAll_) {
      // The records are walked in the index's order, as a seek run walks.
      if (!switched_) {
        savedIndex_ = cursor.ActiveIndex();
        cursor.SwitchIndex(lookUpIndex_);
        switched_ = true;
      }
      return;
    }
    std::fill(keyRecord_.begin(), keyRecord_.end(), std::uint8_t{0});
    cursor.WriteField(keyColumn_->FieldNumber, keyRecord_.data(), keyValue_->Data);
    if (directKey_ && keyValue_->DataSize == static_cast<std::int32_t>(keySize_)) keyAssigned_ = true;
    foundValid_ = cursor.LookUpByKey(lookUpIndex_, keyRecord_.data(), found_.data());
    return;
  }
  listing_ = false;
  if (!KeyUsable()) {
    cursor.ResetRange();
    return;
  }
  std::fill(keyRecord_.begin(), keyRecord_.end(), std::uint8_t{0});
  cursor.WriteField(keyColumn_->FieldNumber, keyRecord_.data(), keyValue_->IsNull ? nullptr : keyValue_->Data);
  if (listable_) {
    // The range of the last row that walked one goes first: a listing
    // reads the whole index.
    if (cursor.RangeActive()) cursor.ResetRange();
    listing_ = cursor.LookUpAllByKey(keyRecord_.data(), 1, kMostListed, listed_);
    listedAt_ = 0;
    if (listing_) return;
  }
  cursor.SetKeyRange(keyRecord_.data(), 1);
}

// The value can pick the column's candidates: a NULL, or a value of the
// column's own type that the column can hold.
bool TJoin::KeyUsable() const {
  if (keyValue_->IsNull) return true;
  if (keyValue_->DataType != keyColumn_->DataType) return false;
  if (keyValue_->DataType == fldString && run_ != rmHash && run_ != rmSourceHash) {
    const std::size_t length = std::strlen(keyValue_->Text());
    if (length + 1 >= Target->Cursor()->TableField(keyColumn_->FieldNumber).PhysicalSize()) return false;
  }
  return true;
}

inline void TJoin::RestartCandidates() {
  if (hash_ != nullptr) hash_->at = hash_->first;
  listedAt_ = 0;
  pending_ = foundValid_;
}

// A find run's one record inline: the walk asks for it on every source row.
inline bool TJoin::NextCandidate(std::uint8_t* record) {
  if (run_ == rmFind) {
    if (!pending_) return false;
    pending_ = false;
    std::memcpy(record, found_.data(), found_.size());
    return true;
  }
  if (listing_) return NextListedCandidate(record);
  return NextHashCandidate(record);
}

bool TJoin::NextListedCandidate(std::uint8_t* record) {
  const std::size_t size = keyRecord_.size();
  // Records the cursor's walk would pass over are passed over here too.
  while (listedAt_ + size <= listed_.size()) {
    const std::uint8_t* listed = listed_.data() + listedAt_;
    listedAt_ += size;
    if (TSqlCursor::RecordFlag(listed) != 0) continue;
    std::memcpy(record, listed, size);
    return true;
  }
  return false;
}

bool TJoin::NextHashCandidate(std::uint8_t* record) {
  THashSide& hash = *hash_;
  if (hash.at == THashSide::kNone) return false;
  const auto position = static_cast<std::size_t>(hash.at);
  if (hash.at == hash.last) {
    hash.at = THashSide::kNone;
  } else {
    hash.at = hash.all ? hash.at + 1 : hash.next[position];
  }
  hash.Load(position, record);
  hash.Prefetch(hash.at);
  return true;
}

inline bool TJoin::Matches() {
  // A candidate of a value's own chain (or the unique index's record for
  // it) has that value: the condition holds.
  if (keyDecides_ && !keyValue_->IsNull &&
      ((run_ == rmHash && !hash_->all) || (run_ == rmFind && !scanAll_) || listing_)) {
    return true;
  }
  return ProbeTrue();
}

bool TJoin::ProbeTrue() {
  EvaluateExpression(*probe_, nullptr, Target->Cursor()->Locale(), &Target->Query().SourceRowReader());
  return !probe_->IsNull && IsTrueValue(*probe_);
}

// TJoin.

namespace {

std::atomic<std::size_t> keptHashLimit{TJoin::kDefaultKeptHashLimit};

}  // namespace

std::size_t TJoin::SetKeptHashLimit(std::size_t bytes) { return keptHashLimit.exchange(bytes); }

std::size_t TJoin::KeptHashLimit() { return keptHashLimit.load(); }

TJoin::TJoin(TSourceTable& source, std::uint8_t type, TTokenTree condition, TSourceTable& target)
    : Source(&source), Type(type), Target(&target), Condition(std::move(condition)) {}

TJoin::~TJoin() {
  try {
    DropFilter();
  } catch (const std::exception&) {
    // A join freed after a failure leaves what that failure reported.
  }
}

bool TJoin::ReferencesTable(const TSourceTable& table) const { return ReadsTable(Condition.get(), table); }

void TJoin::MirrorConditions() {
  keptProbe_.reset();
  keptEquality_ = nullptr;
  MirrorComparisons(Condition.get());
}

bool TJoin::First() {
  ApplyFilter();
  WriteTargetConditionPlan();
  const bool found = Target->First();
  return found || Type == jtLeftOuter;
}

void TJoin::ApplyFilter() {
  if (Condition == nullptr) return;
  // A find run's key copied from the source row, as ProbeSourceRow's first
  // case, without the call: this is every row of such a run.
  if (ProbeByCopiedKey()) return;
  if (run_ == rmNone && StartProbe()) {
    ProbeSourceRow();
    return;
  }
  if (run_ == rmSeek || run_ == rmFind || run_ == rmHash) {
    ProbeSourceRow();
    return;
  }
  run_ = rmFilter;
  TSqlCursor& cursor = *Target->Cursor();
  TDataQuery& query = Target->Query();
  if (filter_ != nullptr) {
    cursor.ReapplyFilter(filter_, query.Locale(), &query.SourceRowReader());
    return;
  }
  TTokenTree tree = RewriteCondition(Condition.get());
  filter_ = cursor.AddFilter(std::move(tree), query.JoinOptimizeCosts(), true);
  query.WriteJoinFilterPlan(*this, cursor.FilterLevel(filter_), cursor.FilterCost(filter_),
                            cursor.FilterRewritten(filter_));
  cursor.ActivateFilter(filter_);
}

void TJoin::DropFilter() {
  TargetConditionWritten = false;
  const std::uint8_t run = run_;
  run_ = rmNone;
  if (probeKeepable_ && probe_ != nullptr) {
    keptProbe_ = std::move(probe_);
    keptEquality_ = probeEquality_;
    keptKeyAssigned_ = keyAssigned_;
    keptCondition_ = Condition.get();
    keptSource_ = Source;
    keptTarget_ = Target;
  }
  DropKeyProbe();
  keyDecides_ = false;
  directKey_ = false;
  keyAssigned_ = false;
  directSource_ = nullptr;
  directSlot_ = nullptr;
  keySlot_ = nullptr;
  listable_ = false;
  listing_ = false;
  // The hash side waits for the next run unless its records fill much
  // memory (room reserved and never written takes none).
  if (hash_ != nullptr && hash_->used <= KeptHashLimit()) keptHash_ = std::move(hash_);
  hash_.reset();
  if (Target->Probe == this) Target->Probe = nullptr;
  TSqlCursor* cursor = Target->Cursor();
  const bool switched = run == rmSeek || switched_;
  switched_ = false;
  if (switched && cursor != nullptr && cursor->IsOpen()) {
    if (run == rmSeek) cursor->ResetRange();
    cursor->SwitchIndex(savedIndex_);
  }
  if (filter_ == nullptr) return;
  TSqlFilter* filter = filter_;
  filter_ = nullptr;
  if (cursor != nullptr) cursor->DropFilter(filter);
}

TTokenTree TJoin::RewriteCondition(TExpToken* tree) const {
  if (tree == nullptr) return nullptr;
  TDataQuery& query = Target->Query();
  TConditionRewriter rewriter(*Target, &query.SourceRowReader(), query.Locale());
  return rewriter.Rewrite(*tree);
}

void TJoin::WriteTargetConditionPlan() {
  if (Target->RowCondition == nullptr || TargetConditionWritten) return;
  TDataQuery& query = Target->Query();
  if (query.PlanWanted()) query.WriteTargetConditionPlan(*Target->RowCondition);
  TargetConditionWritten = true;
}

// Which joins' rows depend on the rows of the joins before them.

namespace {

// The table and every table below it, within the number of tables.
void CollectSubtree(TSourceTable& table, std::vector<TSourceTable*>& tables, std::size_t budget) {
  if (budget == 0 || std::find(tables.begin(), tables.end(), &table) != tables.end()) return;
  tables.push_back(&table);
  for (auto& join : table.Joins) CollectSubtree(*join->Target, tables, budget - 1);
}

bool ReadsAnyOf(const TExpToken* tree, const std::vector<TSourceTable*>& tables) {
  if (tree == nullptr) return false;
  if (tree->Kind == tkColumn) return std::find(tables.begin(), tables.end(), TableOf(tree)) != tables.end();
  if (ReadsAnyOf(tree->Left, tables) || ReadsAnyOf(tree->Right, tables)) return true;
  return std::any_of(tree->Arguments.begin(), tree->Arguments.end(),
                     [&](const TExpToken* argument) { return ReadsAnyOf(argument, tables); });
}

}  // namespace

void TDataQuery::MarkJoinsReadingEarlierJoins() {
  std::vector<TSourceTable*> earlier;
  std::vector<TSourceTable*> below;
  for (auto& source : sources_) {
    earlier.clear();
    for (auto& join : source->Joins) {
      below.clear();
      CollectSubtree(*join->Target, below, sources_.size());
      bool reads = ReadsAnyOf(join->Condition.get(), earlier);
      for (TSourceTable* table : below) {
        if (reads) break;
        reads = ReadsAnyOf(table->RowCondition.get(), earlier) ||
                std::any_of(table->Joins.begin(), table->Joins.end(),
                            [&](const auto& inner) { return ReadsAnyOf(inner->Condition.get(), earlier); });
      }
      join->ReadsEarlierJoins = reads;
      earlier.insert(earlier.end(), below.begin(), below.end());
    }
  }
}

// Single-table reads.

void TSourceTable::NextMatching() {
  if (Probe != nullptr && Probe->HandsCandidates()) {
    for (;;) {
      if (!Probe->NextCandidate(RecordBuffer())) {
        EndOfData = true;
        return;
      }
      if (Probe->Matches() && (RowCondition == nullptr || RowConditionTrue())) return;
    }
  }
  TSqlCursor& cursor = *Cursor();
  for (;;) {
    if (!cursor.Next(RecordBuffer())) {
      EndOfData = true;
      return;
    }
    if (TSqlCursor::RecordFlag(RecordBuffer()) != 0) continue;
    if ((Probe == nullptr || Probe->Matches()) && (RowCondition == nullptr || RowConditionTrue())) return;
  }
}

void TSourceTable::PriorMatching() {
  TSqlCursor& cursor = *Cursor();
  for (;;) {
    if (!cursor.Prior(RecordBuffer())) {
      BeginningOfData = true;
      return;
    }
    if (TSqlCursor::RecordFlag(RecordBuffer()) != 0) continue;
    if ((Probe == nullptr || Probe->Matches()) && RowConditionTrue()) return;
  }
}

void TSourceTable::FirstMatching() {
  EndOfData = false;
  BeginningOfData = false;
  NullRow = false;
  if (Probe != nullptr && Probe->HandsCandidates()) {
    Probe->RestartCandidates();
  } else {
    Cursor()->SetToBegin();
  }
  NextMatching();
}

void TSourceTable::LastMatching() {
  EndOfData = false;
  BeginningOfData = false;
  NullRow = false;
  Cursor()->SetToEnd();
  PriorMatching();
}

bool TSourceTable::RowConditionTrue() {
  if (RowCondition == nullptr) return true;
  EvaluateExpression(*RowCondition, nullptr, query_.Locale(), &query_.SourceRowReader());
  return !RowCondition->IsNull && IsTrueValue(*RowCondition);
}

// Joined rows.

void TSourceTable::SetNullRow() {
  NullRow = true;
  EndOfData = true;
  if (!record_.empty()) std::memset(record_.data(), 0, record_.size());
  for (auto& join : Joins) {
    if (join->Type == jtCartesian) {
      join->First();
    } else {
      join->Target->SetNullRow();
    }
  }
}

bool TSourceTable::FirstOfJoins() {
  for (std::size_t i = 0; i < Joins.size(); ++i) {
    TJoin& join = *Joins[i];
    if (join.First()) continue;
    // A join whose rows read the rows of the joins before it may find rows
    // once those move on; any other has none for this row at all.
    if (!join.ReadsEarlierJoins) return false;
    bool found = false;
    while (!found && i > 0 && AdvanceJoin(static_cast<int>(i) - 1)) found = join.First();
    if (!found) return false;
  }
  return true;
}

bool TSourceTable::First() {
  const bool driver = this == query_.FirstSourceTable();
  FirstMatching();
  for (;;) {
    if (EndOfData) {
      if (!driver) SetNullRow();
      return false;
    }
    if (Joins.empty() || FirstOfJoins()) return true;
    NextMatching();
  }
}

bool TSourceTable::Last() {
  const bool driver = this == query_.FirstSourceTable();
  LastMatching();
  for (;;) {
    if (BeginningOfData) {
      if (!driver) SetNullRow();
      return false;
    }
    if (Joins.empty() || FirstOfJoins()) return true;
    PriorMatching();
  }
}

bool TSourceTable::Next() {
  if (NullRow) return !Joins.empty() && AdvanceJoin(static_cast<int>(Joins.size()) - 1);
  if (EndOfData) return false;
  // What NextMatching would find for a unique look-up whose record was
  // taken, without the call.
  const bool taken = Probe != nullptr && Probe->CandidatesTaken();
  if (Joins.empty()) {
    if (taken) {
      EndOfData = true;
      return false;
    }
    NextMatching();
    return !EndOfData;
  }
  bool found = AdvanceJoin(static_cast<int>(Joins.size()) - 1);
  while (!found) {
    if (taken) {
      EndOfData = true;
      return false;
    }
    NextMatching();
    if (EndOfData) return false;
    found = FirstOfJoins();
  }
  return found;
}

bool TSourceTable::Prior() {
  if (NullRow || BeginningOfData) return false;
  if (Joins.empty()) {
    PriorMatching();
    return !BeginningOfData;
  }
  bool found = AdvanceJoin(static_cast<int>(Joins.size()) - 1);
  while (!found) {
    PriorMatching();
    if (BeginningOfData) return false;
    found = FirstOfJoins();
  }
  return found;
}

bool TSourceTable::Resume() {
  NextMatching();
  for (;;) {
    if (EndOfData) return false;
    if (Joins.empty() || FirstOfJoins()) return true;
    NextMatching();
  }
}

bool TSourceTable::AdvanceJoin(int position) {
  if (position < 0) return false;
  TJoin& join = *Joins[static_cast<std::size_t>(position)];
  TSourceTable& target = *join.Target;
  if (target.Next()) return true;
  while (position > 0 && AdvanceJoin(position - 1)) {
    if (NullRow && join.Type != jtCartesian) {
      target.SetNullRow();
      return true;
    }
    // The target starts again with the filter of the current source row;
    // one that reads the rows of the joins before it looks again for their
    // new rows, and on while it finds none.
    if (!join.ReadsEarlierJoins) return target.First() || join.Type == jtLeftOuter;
    if (join.First()) return true;
  }
  return false;
}

}  // namespace pictova::db
