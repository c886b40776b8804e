// WHERE conditions at run time: each condition on one table becomes a
// filter on that table's cursor, or, where a filter would not pay or would
// change an outer join's meaning, a condition tested on every joined row;
// and the order of the joins, chosen by the tables' filtered record counts.
// Conditions an index answers go first (pass 1), so that the join order
// sees their counts; the rest follow (pass 0).

#include <algorithm>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_tree.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace pictova::db {

namespace {

bool IsAnd(const TExpToken& node) { return node.Kind == tkBinary && node.Code == ecAnd; }

// A column compared with a constant: a filter of it has no parts to rank.
bool IsColumnComparison(const TExpToken& node) {
  if (node.Kind != tkBinary || !IsComparisonCode(node.Code) || node.Left == nullptr || node.Right == nullptr) {
    return false;
  }
  const auto plain = [](const TExpToken& side) {
    return (side.Kind == tkColumn || side.Kind == tkConstant) && side.Arguments.empty();
  };
  return plain(*node.Left) && plain(*node.Right);
}

}  // namespace

void TDataQuery::ApplyWhereConditions(int pass) {
  if (where_ == nullptr) return;
  if (pass == 1) indexedConditions_.clear();
  ApplyWhereNode(pass, where_.get());
  if (pass == 0) indexedConditions_.clear();
  // Before the join order counts the tables' records: a kept filter no
  // condition took must not narrow them.
  if (pass == 1) DropUnadoptedFilters();
}

void TDataQuery::DropUnadoptedFilters() {
  for (auto& source : sources_) {
    if (source->HasKeptFilters()) source->DropUnadoptedFilters();
  }
}

void TDataQuery::ApplyWhereNode(int pass, TExpToken* node) {
  if (node == nullptr) return;
  // A condition the first pass gave a filter was resolved to its table
  // there: the second pass has nothing to do with it.
  if (pass == 0 && !liveResult_ && !aggregateShortcut_ &&
      std::find(indexedConditions_.begin(), indexedConditions_.end(), node) != indexedConditions_.end()) {
    return;
  }
  if (IsAnd(*node) && RefersToSeveralTables(node)) {
    ApplyWhereNode(pass, node->Left);
    ApplyWhereNode(pass, node->Right);
    return;
  }
  std::vector<TSourceTable*>& tables = conditionTables_;
  tables.clear();
  bool subQuery = false;
  CollectTables(node, tables, subQuery);
  if (tables.size() > 1) RaiseExecutionError("Internal error: table filter error");
  TSourceTable* table = tables.empty() ? FirstSourceTable() : tables.front();
  if (table == nullptr) {
    RaiseExecutionError("Internal error: table correlation name " + std::string() +
                        " referenced in WHERE clause is not defined in the FROM clause");
  }
  ApplyTableCondition(pass, *node, *table);
}

TTokenTree TDataQuery::FoldCondition(TExpToken& condition) {
  return FoldConstantSubtrees(&condition, &sourceReader_, true, false, locale_);
}

bool TDataQuery::TableFilterCosts(const TExpToken& folded) const {
  // Estimated costs rank the parts of a filter, weigh filters of joined
  // tables against each other and fill the plan. A lone comparison has no
  // parts, and estimating it would walk its index range once more before
  // the filter walks it: its cost is estimated only when a joined table's
  // filter is weighed against it (CostTotal).
  return PlanWanted() || !IsColumnComparison(folded);
}

std::int64_t TDataQuery::CostTotal() {
  // The table is as it was when the filter was made: the same count.
  for (const auto& [cursor, filter] : uncostedFilters_) {
    cursor->GetFilterOptimizeLevel(*filter->Tree(), true);
    costTotal_ += cursor->FilterCost(filter);
  }
  uncostedFilters_.clear();
  return costTotal_;
}

void TDataQuery::AddTableFilter(TExpToken& condition, TTokenTree folded, TSourceTable& table) {
  const bool costs = TableFilterCosts(*folded);
  ActivateTableFilter(condition, table, table.Cursor()->AddFilter(std::move(folded), costs, false), costs);
}

bool TDataQuery::KeepsTableFilters() const {
  // A live result is the source cursor itself; changing statements write
  // the tables they read.
  if (liveResult_ || aggregateShortcut_) return false;
  const TDataQuery* root = this;
  while (root->Parent() != nullptr) root = root->Parent();
  return root->Kind() == skSelect;
}

bool TDataQuery::AdoptKeptFilter(TExpToken& condition, const TExpToken& folded, TSourceTable& table) {
  const bool keeps = KeepsTableFilters() && !(sources_.size() > 1 && IsInOuterJoinChain(table));
  const bool costs = TableFilterCosts(folded);
  TSqlFilter* filter = table.AdoptKeptFilter(condition, keeps ? &folded : nullptr, costs);
  if (filter == nullptr) return false;
  // As the filter's first run left it: the same condition, level and
  // cost over the same records, and active still.
  indexedConditions_.push_back(&condition);
  NoteTableFilter(condition, table, filter, costs);
  return true;
}

void TDataQuery::AddKeptTableFilter(TExpToken& condition, TTokenTree folded, TSourceTable& table) {
  TSqlCursor& cursor = *table.Cursor();
  const bool costs = TableFilterCosts(*folded);
  // The records are marked from the table as it stands before and after.
  TTableContents before;
  const bool stamped = cursor.Cursor()->ContentsForKeeping(before);
  TTokenTree kept = stamped ? CopyTokenTree(folded.get()) : nullptr;
  TSqlFilter* filter = cursor.AddFilter(std::move(folded), costs, false);
  ActivateTableFilter(condition, table, filter, costs);
  TTableContents after;
  if (stamped && cursor.Cursor()->ContentsForKeeping(after) && after == before) {
    table.KeepFilter(condition, std::move(kept), filter, after, costs);
  }
}

void TDataQuery::NoteTableFilter(TExpToken& condition, TSourceTable& table, TSqlFilter* filter, bool costed) {
  TSqlCursor& cursor = *table.Cursor();
  if (costed) {
    costTotal_ += cursor.FilterCost(filter);
  } else if (filter != nullptr && filter->Tree() != nullptr) {
    uncostedFilters_.emplace_back(&cursor, filter);
  }
  filterApplied_ = true;
  if (PlanWanted()) WriteTableFilterPlan(condition, table, cursor, filter);
}

void TDataQuery::ActivateTableFilter(TExpToken& condition, TSourceTable& table, TSqlFilter* filter, bool costed) {
  NoteTableFilter(condition, table, filter, costed);
  table.Cursor()->ActivateFilter(filter);
}

void TDataQuery::AddDeferredCondition(TExpToken& condition, TTokenTree folded, TSourceTable& table, bool outerJoin,
                                      std::uint8_t level) {
  if (PlanWanted()) WriteDeferredConditionPlan(condition, table, outerJoin, level);
  deferred_.push_back(std::move(folded));
}

void TDataQuery::ApplyTableCondition(int pass, TExpToken& condition, TSourceTable& table) {
  TTokenTree folded;
  if (pass == 1 && table.HasKeptFilters()) {
    // A condition without parameters that reads only the table's columns
    // folds to the tree kept with its filter: that tree stands for this
    // run's fold.
    const TExpToken* alike =
        owner_.ParamCount() == 0 && table.FoldsAlike(condition) ? table.KeptFolded(condition) : nullptr;
    if (alike == nullptr) {
      folded = FoldCondition(condition);
      alike = folded.get();
    }
    if (AdoptKeptFilter(condition, *alike, table)) return;
  }
  if (liveResult_ || aggregateShortcut_) {
    if (pass == 1 || liveResult_) {
      AddTableFilter(condition, folded != nullptr ? std::move(folded) : FoldCondition(condition), table);
    }
    return;
  }
  if (pass == 0 &&
      std::find(indexedConditions_.begin(), indexedConditions_.end(), &condition) != indexedConditions_.end()) {
    return;
  }
  if (folded == nullptr) folded = FoldCondition(condition);
  TSqlCursor& cursor = *table.Cursor();
  const std::uint8_t level = cursor.GetFilterOptimizeLevel(*folded, false);
  const bool several = sources_.size() > 1;
  const bool outer = several && IsInOuterJoinChain(table);
  if (level != 0) {
    if (pass == 0) return;
    indexedConditions_.push_back(&condition);
    if (outer) {
      AddDeferredCondition(condition, std::move(folded), table, true, level);
    } else if (KeepsTableFilters() && table.CanKeepFilter(*folded)) {
      AddKeptTableFilter(condition, std::move(folded), table);
    } else {
      AddTableFilter(condition, std::move(folded), table);
    }
    return;
  }
  if (pass == 1) return;
  if (!several) {
    AddDeferredCondition(condition, std::move(folded), table, false, level);
    return;
  }
  if (outer) {
    AddDeferredCondition(condition, std::move(folded), table, true, level);
    return;
  }
  // A scan of the table that costs more than the filters applied so far is
  // left to the joined rows.
  TSqlFilter* filter = cursor.AddFilter(std::move(folded), true, false);
  if (filterApplied_ && cursor.FilterCost(filter) > CostTotal()) {
    cursor.DropFilter(filter);
    AddDeferredCondition(condition, FoldCondition(condition), table, false, level);
    return;
  }
  ActivateTableFilter(condition, table, filter, true);
}

bool TDataQuery::ScanConditionsTrue() {
  if (integerInQuery_ != nullptr) {
    if (!IntegerInTestTrue()) return false;
  } else if (scanExpression_ != nullptr) {
    EvaluateExpression(*scanExpression_, nullptr, locale_, &sourceReader_);
    if (scanExpression_->IsNull || !IsTrueValue(*scanExpression_)) return false;
  }
  for (auto& condition : deferred_) {
    EvaluateExpression(*condition, nullptr, locale_, &sourceReader_);
    if (condition->IsNull || !IsTrueValue(*condition)) return false;
  }
  return true;
}

// A scan expression or deferred condition that reads no column decides once
// for all rows.
bool TDataQuery::ConstantConditionsFalse() {
  const auto falseConstant = [&](TExpToken& condition) {
    if (ReferencesColumn(&condition)) return false;
    EvaluateExpression(condition, nullptr, locale_, &sourceReader_);
    return condition.IsNull || !IsTrueValue(condition);
  };
  if (scanExpression_ != nullptr && falseConstant(*scanExpression_)) return true;
  return std::any_of(deferred_.begin(), deferred_.end(), [&](auto& condition) { return falseConstant(*condition); });
}

// Join order.

std::uint8_t TDataQuery::GetJoinOptimizeLevel() {
  std::uint8_t level = 2;
  for (auto& source : sources_) {
    for (auto& join : source->Joins) {
      if (join->Condition == nullptr) continue;
      TTokenTree rewritten = join->RewriteCondition(join->Condition.get());
      join->OptimizeLevel = join->Target->Cursor()->GetFilterOptimizeLevel(*rewritten, false);
      level = TSqlCursor::CombineOptimizeLevels(level, join->OptimizeLevel);
    }
  }
  return level;
}

TSourceTable* TDataQuery::BestDriverCandidate(std::int32_t& count) {
  if (noJoinOptimize_) return nullptr;
  for (auto& source : sources_) {
    if (source->RowCondition != nullptr) return nullptr;
  }
  const bool changing = kind_ == skUpdate || kind_ == skDelete;
  TSourceTable* driver = sources_.front().get();
  // Only a table of fewer records than the driver's can take its place: the
  // join structure is asked about no other.
  const std::int32_t driverCount = driver->Cursor()->RecordCount();
  TSourceTable* best = nullptr;
  std::int32_t bestCount = 0;
  for (auto& held : sources_) {
    TSourceTable* source = held.get();
    if (source == driver || source->Cursor()->RecordCount() >= driverCount) continue;
    TSourceTable* from = JoinSourceOf(jtInner, *source);
    if (from == nullptr || IsInOuterJoinChain(*from) || !CanBecomeRoot(*source)) continue;
    if (std::find(triedDrivers_.begin(), triedDrivers_.end(), source) != triedDrivers_.end()) continue;
    if (changing && (source == target_ || RootOf(*source) == target_)) continue;
    const std::int32_t records = source->Cursor()->RecordCount();
    if (best == nullptr || records < bestCount) {
      best = source;
      bestCount = records;
    }
  }
  count = bestCount;
  return best;
}

bool TDataQuery::JoinConditionsValid() const {
  for (const auto& source : sources_) {
    for (const auto& join : source->Joins) {
      if (DeeperTableIn(join->Condition.get(), *join->Target) != nullptr) return false;
    }
  }
  return true;
}

void TDataQuery::RestoreJoinOrder(const std::vector<const TSourceTable*>& sourceOrder,
                                  const std::vector<std::vector<const TSourceTable*>>& targetOrder) {
  const auto rank = [](const std::vector<const TSourceTable*>& order, const TSourceTable* table) {
    return std::find(order.begin(), order.end(), table) - order.begin();
  };
  std::stable_sort(sources_.begin(), sources_.end(), [&](const auto& a, const auto& b) {
    return rank(sourceOrder, a.get()) < rank(sourceOrder, b.get());
  });
  for (std::size_t i = 0; i < sources_.size() && i < targetOrder.size(); ++i) {
    const std::vector<const TSourceTable*>& targets = targetOrder[i];
    std::stable_sort(sources_[i]->Joins.begin(), sources_[i]->Joins.end(),
                     [&](const auto& a, const auto& b) { return rank(targets, a->Target) < rank(targets, b->Target); });
  }
  RenumberSourceTables();
}

void TDataQuery::OrderJoins() {
  // The level of the order as it stands matters only once another driver
  // is tried: a run that finds the best driver already in front (every
  // run after the first of a prepared statement) rewrites no condition.
  std::uint8_t before = 0;
  bool measured = false;
  if (PlanWanted()) WriteJoinOrderingHeading();
  triedDrivers_.clear();
  bool attempted = false;
  bool reordered = false;
  // Turning the joins back to the old driver leaves each turned join last
  // among its table's joins: a condition could then read a table that is
  // not yet reached. The order as it stands is put back exactly; it is
  // noted only once another driver is tried.
  std::vector<const TSourceTable*> sourceOrder;
  std::vector<std::vector<const TSourceTable*>> targetOrder;
  for (std::size_t round = 0; round < sources_.size(); ++round) {
    std::int32_t count = 0;
    TSourceTable* best = BestDriverCandidate(count);
    if (best == nullptr) break;
    TSourceTable* old = sources_.front().get();
    if (count >= old->Cursor()->RecordCount()) break;
    if (!measured) {
      before = GetJoinOptimizeLevel();
      measured = true;
      for (const auto& source : sources_) {
        sourceOrder.push_back(source.get());
        std::vector<const TSourceTable*>& targets = targetOrder.emplace_back();
        for (const auto& join : source->Joins) targets.push_back(join->Target);
      }
    }
    attempted = true;
    MakeJoinRoot(jtInner, *best);
    RenumberSourceTables();
    triedDrivers_.push_back(best);
    const std::uint8_t after = GetJoinOptimizeLevel();
    if ((before != 2 || after == 2) && (before != 1 || after != 0) && JoinConditionsValid() &&
        ConditionsReadStandingRows()) {
      reordered = true;
      break;
    }
    MakeJoinRoot(jtInner, *old);
    RestoreJoinOrder(sourceOrder, targetOrder);
  }
  CheckJoinTree();
  if (PlanWanted()) WriteJoinOrderingOutcome(attempted, reordered);
}

}  // namespace pictova::db
