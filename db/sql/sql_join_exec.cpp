// Walking joined rows: a nested loop through the join trees, driven by the
// first source table. For every row of a table each of its joins filters
// its target down to the records that match that row; the innermost join
// moves first, and a row is given up as soon as one of its INNER joins has
// no match. A LEFT OUTER join without a match yields its source row once,
// with the target (and what the target's conditional joins reach) on the
// NULL row.

#include <cstring>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_source_table.h"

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
    if (copy->Code != ecEqual) return copy;
    // "=" holds between two NULLs in this expression language (it is how IS
    // NULL is written), but a NULL join value matches no record: the target
    // column must hold a value too.
    TTokenTree notNull = WithOperands(node, [&](TExpToken& made) {
      made.Code = ecNotEqual;
      made.CaseInsensitive = false;
      made.Left = Localize(targetSide).release();
      TTokenTree null = NewTokenTree();
      null->Kind = tkConstant;
      null->DataType = targetSide.DataType;
      null->IsNull = true;
      made.Right = null.release();
    });
    AppendAndCondition(copy, std::move(notNull));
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

// TJoin.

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

void TJoin::MirrorConditions() { MirrorComparisons(Condition.get()); }

bool TJoin::First() {
  ApplyFilter();
  WriteTargetConditionPlan();
  const bool found = Target->First();
  return found || Type == jtLeftOuter;
}

void TJoin::ApplyFilter() {
  if (Condition == nullptr) return;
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
  if (filter_ == nullptr) return;
  TSqlFilter* filter = filter_;
  filter_ = nullptr;
  if (Target->Cursor() != nullptr) Target->Cursor()->DropFilter(filter);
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

// Single-table reads.

void TSourceTable::NextMatching() {
  TSqlCursor& cursor = *Cursor();
  for (;;) {
    if (!cursor.Next(RecordBuffer())) {
      EndOfData = true;
      return;
    }
    if (TSqlCursor::RecordFlag(RecordBuffer()) != 0) continue;
    if (RowConditionTrue()) return;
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
    if (RowConditionTrue()) return;
  }
}

void TSourceTable::FirstMatching() {
  EndOfData = false;
  BeginningOfData = false;
  NullRow = false;
  Cursor()->SetToBegin();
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
  for (auto& join : Joins) {
    if (!join->First()) return false;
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
  if (Joins.empty()) {
    NextMatching();
    return !EndOfData;
  }
  bool found = AdvanceJoin(static_cast<int>(Joins.size()) - 1);
  while (!found) {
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
  bool found = AdvanceJoin(position - 1);
  if (!found) return false;
  if (NullRow && join.Type != jtCartesian) {
    target.SetNullRow();
    return true;
  }
  // The target starts again with the filter of the current source row.
  found = target.First() || join.Type == jtLeftOuter;
  return found;
}

}  // namespace pictova::db
