#pragma once
// TJoin: one join from a source table to a target table of a statement.
// While the statement runs, a join puts a filter on its target's cursor,
// built from the join condition for the first source row of the run and
// evaluated again for every later one, so that the target shows only the
// records that match the current source row.
//
// Ownership: the source table's join list owns the join; the join owns its
// condition tree and the filter it put on the target's cursor (dropped when
// the join goes or the run restarts). Source and target are references to
// tables of the same query; re-rooting a join tree swaps them.

#include <cstdint>

#include "db/core/expressions/exp_tree.h"

namespace pictova::db {

class TSourceTable;
class TFilter;
using TSqlFilter = TFilter;

class TJoin {
 public:
  TJoin(TSourceTable& source, std::uint8_t type, TTokenTree condition, TSourceTable& target);
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TSourceTable* Source;
  // jtCartesian (no condition), jtInner, jtLeftOuter; jtRightOuter only
  // until the join structure is normalised.
  std::uint8_t Type;
  TSourceTable* Target;
  TTokenTree Condition;
  // The level the condition reached on the target when last measured.
  std::uint8_t OptimizeLevel = 0;
  // The target's own row condition was written into this run's plan.
  bool TargetConditionWritten = false;

  // The condition compares a column of the table.
  bool ReferencesTable(const TSourceTable& table) const;
  // Every comparison of the condition mirrored (the join now runs the
  // other way).
  void MirrorConditions();

  // Positions the target on its first record for the current source row;
  // false when none matches (a LEFT OUTER join still answers true, with the
  // target's columns NULL).
  bool First();
  // Builds the target's filter for the first source row of a run, or
  // evaluates it again for the current one.
  void ApplyFilter();
  void DropFilter();
  // A copy of the tree that the target can filter on: what comes from
  // other tables becomes constants linked to the expressions they came
  // from.
  TTokenTree RewriteCondition(TExpToken* tree) const;
  void WriteTargetConditionPlan();

 private:
  TSqlFilter* filter_ = nullptr;
};

}  // namespace pictova::db
