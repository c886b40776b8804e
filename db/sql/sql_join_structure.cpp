// The join structure of a statement over several tables, built once at
// Prepare: every table joined to the one after it in FROM, JOIN ... ON
// clauses made joins, RIGHT OUTER joins turned round, comparisons between
// columns of two tables in WHERE made INNER joins, and what remains of WHERE
// and of the join conditions sorted into conditions on one table, join
// conditions, and conditions evaluated on every joined row. Re-rooting a
// join tree (here for RIGHT OUTER joins, at run time for the join order)
// reverses the joins on the way to the new root.

#include <algorithm>
#include <functional>

#include "db/core/expressions/exp_verifier.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_source_table.h"

namespace pictova::db {

namespace {

bool IsAnd(const TExpToken& node) { return node.Kind == tkBinary && node.Code == ecAnd; }
bool IsOr(const TExpToken& node) { return node.Kind == tkBinary && node.Code == ecOr; }
bool IsNot(const TExpToken& node) { return node.Kind == tkUnary && node.Code == ecNot; }
bool IsComparison(const TExpToken& node) {
  return (node.Kind == tkBinary || node.Kind == tkCompare) && IsComparisonCode(node.Code);
}
bool IsSubQueryTest(const TExpToken& node) {
  return node.Kind == tkPredicate && (node.Code == ecInSubQuery || node.Code == ecNotInSubQuery);
}

// Takes a node out of the tree whose link is `slot`.
TTokenTree Detach(TExpToken*& slot) {
  TExpToken* node = slot;
  slot = nullptr;
  node->Parent = nullptr;
  return TTokenTree(node);
}

// An AND one of whose operands left: the other takes its place; both left:
// the AND goes too. Answers whether the AND left.
bool CollapseAnd(TExpToken*& slot, bool leftMoved, bool rightMoved) {
  TExpToken* node = slot;
  if (leftMoved && rightMoved) {
    slot = nullptr;
    FreeTokenTree(node);
    return true;
  }
  if (!leftMoved && !rightMoved) return false;
  TExpToken* kept = leftMoved ? node->Right : node->Left;
  (leftMoved ? node->Right : node->Left) = nullptr;
  kept->Parent = node->Parent;
  slot = kept;
  FreeTokenTree(node);
  return false;
}

}  // namespace

// TSourceTable's join structure.

void TSourceTable::AddJoin(std::uint8_t type, TTokenTree condition, TSourceTable& target) {
  for (auto& join : Joins) {
    if (join->Target != &target || (join->Type != type && join->Type != jtCartesian)) continue;
    join->Type = type;
    if (condition != nullptr) AppendAndCondition(join->Condition, std::move(condition));
    return;
  }
  Joins.push_back(std::make_unique<TJoin>(*this, type, std::move(condition), target));
}

bool TSourceTable::HasJoinTo(std::uint8_t type, const TSourceTable& target) const {
  return std::any_of(Joins.begin(), Joins.end(),
                     [&](const auto& join) { return join->Target == &target && join->Type == type; });
}

void TSourceTable::AddRowCondition(TTokenTree condition) { AppendAndCondition(RowCondition, std::move(condition)); }

void TSourceTable::SetChildDepths() {
  // Bounded by the number of tables: a join structure never loops, but a
  // walk over a damaged one must still end.
  std::function<void(TSourceTable&, int)> walk = [&](TSourceTable& table, int budget) {
    if (budget <= 0) return;
    for (auto& join : table.Joins) {
      join->Target->JoinDepth = static_cast<std::int16_t>(table.JoinDepth + 1);
      walk(*join->Target, budget - 1);
    }
  };
  walk(*this, static_cast<int>(query_.SourceTables().size()));
}

// Which tables a condition reads.

TSourceTable* TDataQuery::ColumnTable(const TExpToken& column) const {
  if (column.Source != nullptr && column.Source->IsSourceTable()) {
    auto* table = static_cast<TSourceTable*>(column.Source);
    for (const auto& source : sources_) {
      if (source.get() == table) return table;
    }
    return nullptr;
  }
  if (column.Query != nullptr && column.Query != this) return nullptr;
  int fieldNumber = 0;
  return FindSourceColumn(column.TableName, column.ColumnName, fieldNumber, false);
}

void TDataQuery::CollectTables(const TExpToken* tree, std::vector<TSourceTable*>& tables, bool& subQuery) const {
  if (tree == nullptr) return;
  if (IsSubQueryTest(*tree)) {
    subQuery = true;
    return;
  }
  if (tree->Kind == tkColumn) {
    TSourceTable* table = ColumnTable(*tree);
    if (table != nullptr && std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    return;
  }
  CollectTables(tree->Left, tables, subQuery);
  CollectTables(tree->Right, tables, subQuery);
  for (const TExpToken* argument : tree->Arguments) CollectTables(argument, tables, subQuery);
}

TSourceTable* TDataQuery::SingleTableOf(const TExpToken* tree) const {
  std::vector<TSourceTable*> tables;
  bool subQuery = false;
  CollectTables(tree, tables, subQuery);
  return !subQuery && tables.size() == 1 ? tables.front() : nullptr;
}

// A comparison of one table's column with another's counts as the pair of
// them; conditions whose sets of tables nest count as the larger set; any
// other mix, and every IN (SELECT ...), as more than one table.
TDataQuery::TConditionTables TDataQuery::TablesOfCondition(const TExpToken* tree) const {
  TConditionTables result;
  if (tree == nullptr) return result;
  if (IsSubQueryTest(*tree)) {
    result.Multiple = true;
    return result;
  }
  if (tree->Kind == tkColumn) {
    if (TSourceTable* table = ColumnTable(*tree)) result.Tables.push_back(table);
    return result;
  }
  if (IsComparison(*tree) && ReferencesColumn(tree->Left) && ReferencesColumn(tree->Right)) {
    TSourceTable* left = SingleTableOf(tree->Left);
    TSourceTable* right = SingleTableOf(tree->Right);
    if (left == nullptr || right == nullptr) {
      result.Multiple = true;
      return result;
    }
    result.Tables.push_back(left);
    if (right != left) result.Tables.push_back(right);
    return result;
  }
  const auto merge = [&](const TConditionTables& part) {
    if (result.Multiple) return;
    if (part.Multiple) {
      result.Multiple = true;
      return;
    }
    const auto inside = [](const std::vector<TSourceTable*>& small, const std::vector<TSourceTable*>& large) {
      return std::all_of(small.begin(), small.end(),
                         [&](TSourceTable* t) { return std::find(large.begin(), large.end(), t) != large.end(); });
    };
    if (inside(result.Tables, part.Tables)) {
      result.Tables = part.Tables;
    } else if (!inside(part.Tables, result.Tables)) {
      result.Multiple = true;
    }
  };
  merge(TablesOfCondition(tree->Left));
  merge(TablesOfCondition(tree->Right));
  for (const TExpToken* argument : tree->Arguments) merge(TablesOfCondition(argument));
  if (result.Tables.size() > 2) result.Multiple = true;
  return result;
}

bool TDataQuery::RefersToSeveralTables(const TExpToken* tree) const {
  const TConditionTables tables = TablesOfCondition(tree);
  return tables.Multiple || tables.Tables.size() > 1;
}

bool TDataQuery::HasCrossTableComparison(const TExpToken* tree) const {
  if (tree == nullptr) return false;
  if (IsAnd(*tree) || IsOr(*tree) || IsNot(*tree)) {
    return HasCrossTableComparison(tree->Left) || HasCrossTableComparison(tree->Right);
  }
  if (!IsComparison(*tree) || !ReferencesColumn(tree->Left) || !ReferencesColumn(tree->Right)) return false;
  TSourceTable* left = SingleTableOf(tree->Left);
  TSourceTable* right = SingleTableOf(tree->Right);
  return left == nullptr || right == nullptr || left != right;
}

// Structure queries.

TSourceTable* TDataQuery::JoinSourceOf(std::uint8_t type, const TSourceTable& table) const {
  for (const auto& source : sources_) {
    if (source->HasJoinTo(type, table)) return source.get();
  }
  return nullptr;
}

bool TDataQuery::IsJoinTarget(const TSourceTable& table) const { return JoinSourceOf(jtInner, table) != nullptr; }

bool TDataQuery::IsInOuterJoinChain(const TSourceTable& table) const {
  const TSourceTable* at = &table;
  for (std::size_t guard = 0; at != nullptr && guard <= sources_.size(); ++guard) {
    if (JoinSourceOf(jtLeftOuter, *at) != nullptr) return true;
    at = JoinSourceOf(jtInner, *at);
  }
  return false;
}

TSourceTable* TDataQuery::RootOf(TSourceTable& table) const {
  TSourceTable* at = &table;
  for (std::size_t guard = 0; guard <= sources_.size(); ++guard) {
    TSourceTable* source = JoinSourceOf(jtInner, *at);
    if (source == nullptr) source = JoinSourceOf(jtLeftOuter, *at);
    if (source == nullptr) source = JoinSourceOf(jtRightOuter, *at);
    if (source == nullptr) source = JoinSourceOf(jtCartesian, *at);
    if (source == nullptr) return at;
    at = source;
  }
  return at;
}

bool TDataQuery::IsTargetOfAnotherJoin(const TJoin& join, const TSourceTable& table) const {
  for (const auto& source : sources_) {
    for (const auto& other : source->Joins) {
      if (other.get() != &join && other->Type != jtCartesian && other->Target == &table) return true;
    }
  }
  return false;
}

// Whether `from` reaches `to` through joins, leaving out the CARTESIAN
// joins the join check will remove (their target is reached otherwise) and
// every join into `adopted`, which is about to be reached otherwise.
bool TDataQuery::Reaches(const TSourceTable& from, const TSourceTable& to, const TSourceTable* adopted) const {
  std::vector<const TSourceTable*> pending{&from};
  std::vector<const TSourceTable*> seen;
  while (!pending.empty()) {
    const TSourceTable* at = pending.back();
    pending.pop_back();
    if (at == &to) return true;
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    seen.push_back(at);
    for (const auto& join : at->Joins) {
      if (join->Target == adopted) continue;
      if (join->Type == jtCartesian && IsTargetOfAnotherJoin(*join, *join->Target)) continue;
      pending.push_back(join->Target);
    }
  }
  return false;
}

// Rows are walked from the driver down the joins: every other table must
// be reached exactly once, or the walk would loop or leave a table unread.
bool TDataQuery::IsJoinTree() const {
  if (sources_.empty()) return true;
  std::vector<const TSourceTable*> seen;
  std::vector<const TSourceTable*> pending{sources_.front().get()};
  while (!pending.empty()) {
    const TSourceTable* at = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), at) != seen.end() || seen.size() == sources_.size()) return false;
    seen.push_back(at);
    for (const auto& join : at->Joins) pending.push_back(join->Target);
  }
  return seen.size() == sources_.size();
}

void TDataQuery::CheckJoinTree() const {
  if (!IsJoinTree()) RaiseExecutionError("Internal error: join optimization error");
}

// A condition at a table is tested when the walk over the joined rows
// reaches that table: every table it reads must stand before it in the
// walk (its own, the tables above it and those of earlier joins).

std::vector<TSourceTable*> TDataQuery::WalkOrder() const {
  std::vector<TSourceTable*> order;
  const std::function<void(TSourceTable&)> walk = [&](TSourceTable& table) {
    if (order.size() >= sources_.size() || std::find(order.begin(), order.end(), &table) != order.end()) return;
    order.push_back(&table);
    for (auto& join : table.Joins) walk(*join->Target);
  };
  if (!sources_.empty()) walk(*sources_.front());
  return order;
}

TSourceTable* TDataQuery::LaterTableRead(const TExpToken* tree, const std::vector<TSourceTable*>& order,
                                         const TSourceTable& at) const {
  if (tree == nullptr) return nullptr;
  if (tree->Kind == tkColumn) {
    TSourceTable* table = ColumnTable(*tree);
    if (table == nullptr || table == &at) return nullptr;
    const auto read = std::find(order.begin(), order.end(), table);
    return read > std::find(order.begin(), order.end(), &at) ? table : nullptr;
  }
  for (const TExpToken* part :
       {static_cast<const TExpToken*>(tree->Left), static_cast<const TExpToken*>(tree->Right)}) {
    if (TSourceTable* found = LaterTableRead(part, order, at)) return found;
  }
  for (const TExpToken* argument : tree->Arguments) {
    if (TSourceTable* found = LaterTableRead(argument, order, at)) return found;
  }
  return nullptr;
}

bool TDataQuery::ConditionsReadStandingRows() const {
  const std::vector<TSourceTable*> order = WalkOrder();
  for (const TSourceTable* source : order) {
    for (const auto& join : source->Joins) {
      const TSourceTable& target = *join->Target;
      if (LaterTableRead(join->Condition.get(), order, target) != nullptr ||
          LaterTableRead(target.RowCondition.get(), order, target) != nullptr) {
        return false;
      }
    }
  }
  return true;
}

// Turning joins round and making joins of WHERE comparisons can leave a
// condition reading a table below its own: under an INNER join it is
// tested on the joined row instead, as its WHERE would be; under an outer
// join the statement is refused.
void TDataQuery::CheckJoinConditionOrder() {
  const std::vector<TSourceTable*> order = WalkOrder();
  for (TSourceTable* source : order) {
    for (auto& join : source->Joins) {
      TSourceTable& target = *join->Target;
      const bool inner = join->Type == jtInner && !IsInOuterJoinChain(target);
      for (TTokenTree* condition : {&join->Condition, &target.RowCondition}) {
        TSourceTable* read = LaterTableRead(condition->get(), order, target);
        if (read == nullptr) continue;
        if (inner) {
          AddScanCondition(std::move(*condition));
          continue;
        }
        Verifier().RaiseAtToken(*EarliestToken(condition->get()), "Table correlation name " + read->CorrelationName() +
                                                                      " in JOIN clause expression is invalid");
      }
    }
  }
}

// Whether the table can become the driver by turning round INNER and
// CARTESIAN joins alone: an outer join on the way would change its meaning.
bool TDataQuery::CanBecomeRoot(const TSourceTable& table) const {
  const TSourceTable* at = &table;
  for (std::size_t guard = 0; guard <= sources_.size(); ++guard) {
    if (at == sources_.front().get()) return true;
    const TSourceTable* source = JoinSourceOf(jtInner, *at);
    if (source == nullptr) source = JoinSourceOf(jtCartesian, *at);
    if (source == nullptr) return false;
    at = source;
  }
  return false;
}

// Whether the joins above the table, as MakeJoinRoot (RIGHT OUTER) walks
// them, end at a table no join leads to.
bool TDataQuery::CanTurnRoundTo(const TSourceTable& table) const {
  const TSourceTable* at = &table;
  for (std::size_t guard = 0; guard <= sources_.size(); ++guard) {
    const TSourceTable* source = JoinSourceOf(jtRightOuter, *at);
    if (source == nullptr) source = JoinSourceOf(jtInner, *at);
    if (source == nullptr) source = JoinSourceOf(jtCartesian, *at);
    if (source == nullptr) return JoinSourceOf(jtLeftOuter, *at) == nullptr;
    at = source;
  }
  return false;
}

// FROM and JOIN.

void TDataQuery::AddCartesianJoins() {
  for (std::size_t i = 1; i < sources_.size(); ++i) sources_[i - 1]->AddJoin(jtCartesian, nullptr, *sources_[i]);
}

TSourceTable* TDataQuery::FindJoinSourceTable(TExpToken* tree, const TSourceTable& joined) {
  if (tree == nullptr) return nullptr;
  if (IsNot(*tree)) return FindJoinSourceTable(tree->Left, joined);
  if (IsAnd(*tree) || IsOr(*tree)) {
    TSourceTable* left = FindJoinSourceTable(tree->Left, joined);
    TSourceTable* right = FindJoinSourceTable(tree->Right, joined);
    if (left == nullptr) return right;
    if (right == nullptr) return left;
    return left->JoinDepth > right->JoinDepth ? left : right;
  }
  if (IsComparison(*tree) && ReferencesColumn(tree->Left) && ReferencesColumn(tree->Right)) {
    const TExpToken* first = FindFirstColumnToken(tree->Left);
    TSourceTable* left = first != nullptr ? ColumnTable(*first) : nullptr;
    if (left != nullptr && left != &joined) return left;
    first = FindFirstColumnToken(tree->Right);
    TSourceTable* right = first != nullptr ? ColumnTable(*first) : nullptr;
    if (right != nullptr && right != &joined) {
      MirrorComparison(*tree);
      return right;
    }
    return nullptr;
  }
  if ((tree->Kind == tkPredicate || tree->Kind == tkFunction) && ReferencesColumn(tree->GetArgument(0))) {
    for (TExpToken* argument : tree->Arguments) {
      const TExpToken* first = FindFirstColumnToken(argument);
      TSourceTable* table = first != nullptr ? ColumnTable(*first) : nullptr;
      if (table != nullptr && table != &joined) return table;
    }
  }
  return nullptr;
}

// The first column of the tree bound to a table deeper than `table`; IN
// sub-queries' own columns do not count.
TSourceTable* TDataQuery::DeeperTableIn(const TExpToken* tree, const TSourceTable& table) const {
  if (tree == nullptr) return nullptr;
  if (tree->Kind == tkColumn) {
    TSourceTable* bound = ColumnTable(*tree);
    return bound != nullptr && bound->JoinDepth > table.JoinDepth ? bound : nullptr;
  }
  for (const TExpToken* part : {static_cast<const TExpToken*>(tree->Left), static_cast<const TExpToken*>(tree->Right)}) {
    if (TSourceTable* found = DeeperTableIn(part, table)) return found;
  }
  for (const TExpToken* argument : tree->Arguments) {
    if (TSourceTable* found = DeeperTableIn(argument, table)) return found;
  }
  return nullptr;
}

void TDataQuery::AddJoinClauseConditions() {
  for (auto& clause : joinExpressions_) {
    TSourceTable& joined = *clause->Table;
    TExpToken* condition = clause->Condition.get();
    if (condition == nullptr) continue;
    const TExpToken& at = *EarliestToken(condition);
    TSourceTable* source = FindJoinSourceTable(condition, joined);
    if (source == nullptr) {
      Verifier().RaiseAtToken(at, "JOIN clause expression for table " + joined.CorrelationName() + " is invalid");
    }
    TSourceTable* invalid = source->JoinDepth >= joined.JoinDepth ? source : DeeperTableIn(condition, joined);
    if (invalid != nullptr) {
      Verifier().RaiseAtToken(at, "Table correlation name " + invalid->CorrelationName() +
                                      " in JOIN clause expression is invalid");
    }
    // The clause's join is the one way to its table: the CARTESIAN join
    // from the table written before it would, once a RIGHT OUTER join is
    // turned round, close a loop.
    for (auto& other : sources_) {
      if (other.get() == source) continue;
      auto& joins = other->Joins;
      joins.erase(
          std::remove_if(joins.begin(), joins.end(),
                         [&](const auto& join) { return join->Type == jtCartesian && join->Target == &joined; }),
          joins.end());
    }
    source->AddJoin(clause->JoinType, std::move(clause->Condition), joined);
  }
}

void TDataQuery::NormalizeRightOuterJoins() {
  for (std::size_t guard = 0; guard <= sources_.size(); ++guard) {
    TSourceTable* target = nullptr;
    for (const auto& source : sources_) {
      if (JoinSourceOf(jtRightOuter, *source) != nullptr) {
        target = source.get();
        break;
      }
    }
    if (target == nullptr) return;
    // The joins turned round lead up from the table through RIGHT OUTER,
    // INNER and CARTESIAN joins; a LEFT OUTER join on the way cannot be
    // turned round without changing what it keeps.
    const bool changing = (kind_ == skUpdate || kind_ == skDelete) && RootOf(*target) == sources_.front().get();
    if (changing || !CanTurnRoundTo(*target)) {
      Verifier().RaiseAt(target->Line, target->Column,
                         target->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
    }
    MakeJoinRoot(jtRightOuter, *target);
    RenumberSourceTables();
  }
}

std::size_t TDataQuery::SourcePosition(const TSourceTable& table) const {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].get() == &table) return i;
  }
  RaiseExecutionError("Internal error: join optimization error");
}

// Moves a table to the place of another (which moves one on).
void TDataQuery::MoveSourceTable(TSourceTable& table, TSourceTable& place) {
  const std::size_t from = SourcePosition(table);
  std::unique_ptr<TSourceTable> held = std::move(sources_[from]);
  sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(from));
  const std::size_t to = SourcePosition(place);
  sources_.insert(sources_.begin() + static_cast<std::ptrdiff_t>(to), std::move(held));
}

void TDataQuery::MakeJoinRoot(std::uint8_t type, TSourceTable& table) { MakeJoinRootWithin(type, table, sources_.size()); }

void TDataQuery::MakeJoinRootWithin(std::uint8_t type, TSourceTable& table, std::size_t budget) {
  TSourceTable* parent = JoinSourceOf(type, table);
  if (parent == nullptr && type == jtRightOuter) parent = JoinSourceOf(jtInner, table);
  if (parent == nullptr) parent = JoinSourceOf(jtCartesian, table);
  if (parent == nullptr) return;
  if (budget == 0) RaiseExecutionError("Internal error: join optimization error");
  MakeJoinRootWithin(type, *parent, budget - 1);
  auto& joins = parent->Joins;
  const auto found = std::find_if(joins.begin(), joins.end(), [&](const auto& join) { return join->Target == &table; });
  if (found == joins.end()) RaiseExecutionError("Internal error: join optimization error");
  const bool parentHadMore = joins.size() > 1;
  std::unique_ptr<TJoin> join = std::move(*found);
  joins.erase(found);
  std::size_t position = 0;
  for (std::size_t i = 0; i < table.Joins.size(); ++i) {
    if (join->ReferencesTable(*table.Joins[i]->Target)) position = i + 1;
  }
  join->DropFilter();
  join->Source = &table;
  join->Target = parent;
  join->MirrorConditions();
  if (join->Type == jtRightOuter) join->Type = jtLeftOuter;
  table.Joins.insert(table.Joins.begin() + static_cast<std::ptrdiff_t>(position), std::move(join));
  if (parentHadMore) {
    MoveSourceTable(table, *parent);
    for (auto& other : table.Joins) {
      if (other->Target != parent) MoveSourceTable(*other->Target, *parent);
    }
  } else {
    const std::size_t a = SourcePosition(table);
    const std::size_t b = SourcePosition(*parent);
    std::swap(sources_[a], sources_[b]);
  }
}

// Depths by the join structure: a table is one deeper than the deepest
// table that joins to it, so that sorting by depth puts every table after
// the tables it is joined from.
void TDataQuery::SortSourceTables() {
  for (auto& source : sources_) source->JoinDepth = 1;
  for (std::size_t round = 0; round < sources_.size(); ++round) {
    bool changed = false;
    for (auto& source : sources_) {
      for (auto& join : source->Joins) {
        if (join->Target->JoinDepth <= source->JoinDepth) {
          join->Target->JoinDepth = static_cast<std::int16_t>(source->JoinDepth + 1);
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  // The sort takes a buffer from the heap even for one table.
  if (sources_.size() < 2) return;
  std::stable_sort(sources_.begin(), sources_.end(),
                   [](const auto& a, const auto& b) { return a->JoinDepth < b->JoinDepth; });
}

void TDataQuery::RenumberSourceTables() {
  std::int16_t depth = 0;
  for (auto& source : sources_) source->JoinDepth = ++depth;
}

void TDataQuery::CheckJoinTargets() {
  for (auto& source : sources_) {
    auto& joins = source->Joins;
    for (std::size_t i = joins.size(); i-- > 0;) {
      TJoin& join = *joins[i];
      if (!IsTargetOfAnotherJoin(join, *join.Target)) continue;
      if (join.Type == jtCartesian) {
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      const TExpToken* at = EarliestToken(join.Condition.get());
      const std::string message = "Table correlation name " + join.Target->CorrelationName() +
                                  " is the target of multiple join conditions in the WHERE or JOIN clause";
      if (at != nullptr) Verifier().RaiseAtToken(*at, message);
      Verifier().RaiseAt(join.Target->Line, join.Target->Column, message);
    }
    joins.erase(std::remove_if(joins.begin(), joins.end(),
                               [](const auto& join) { return join->Type == jtCartesian && join->Target->JoinDepth == 1; }),
                joins.end());
  }
}

// WHERE.

void TDataQuery::AddScanCondition(TTokenTree condition) { AppendAndCondition(scanExpression_, std::move(condition)); }

void TDataQuery::AddWhereCondition(TTokenTree condition) {
  AppendAndCondition(where_, std::move(condition));
  wherePresent_ = true;
}

void TDataQuery::SplitWhere() {
  if (where_ == nullptr) return;
  TExpToken* root = where_.release();
  SplitWhereNode(root);
  where_.reset(root);
  if (where_ == nullptr) wherePresent_ = false;
}

bool TDataQuery::MoveToScan(TExpToken*& slot) {
  AddScanCondition(Detach(slot));
  return true;
}

bool TDataQuery::SplitWhereNode(TExpToken*& slot) {
  TExpToken& node = *slot;
  if (IsAnd(node)) {
    const bool left = SplitWhereNode(node.Left);
    const bool right = SplitWhereNode(node.Right);
    return CollapseAnd(slot, left, right);
  }
  if (IsNot(node)) {
    if (RefersToSeveralTables(node.Left) || HasCrossTableComparison(node.Left)) return MoveToScan(slot);
    return false;
  }
  if (IsOr(node)) {
    if (RefersToSeveralTables(&node) || HasCrossTableComparison(node.Left) || HasCrossTableComparison(node.Right)) {
      return MoveToScan(slot);
    }
    return false;
  }
  if (IsComparison(node) && ReferencesColumn(node.Left) && ReferencesColumn(node.Right)) return SplitJoinComparison(slot);
  if (IsComparison(node) && ReferencesColumn(node.Right)) MirrorComparison(node);
  if (RefersToSeveralTables(&node)) return MoveToScan(slot);
  return false;
}

// A comparison of columns of two tables becomes an INNER join where the
// join structure allows one; otherwise it is evaluated on every joined row.
bool TDataQuery::SplitJoinComparison(TExpToken*& slot) {
  TExpToken& node = *slot;
  TSourceTable* a = SingleTableOf(node.Left);
  TSourceTable* b = SingleTableOf(node.Right);
  if (a == nullptr || b == nullptr) {
    if (RefersToSeveralTables(&node)) return MoveToScan(slot);
    if (a == nullptr && b == nullptr) Verifier().RaiseAtToken(node, "Internal error: cannot validate table correlation names involved in join");
    return false;
  }
  if (a == b) return false;
  if (b->JoinDepth < a->JoinDepth) {
    MirrorComparison(node);
    std::swap(a, b);
  }
  if (!a->HasJoinTo(jtInner, *b)) {
    if (a->HasJoinTo(jtLeftOuter, *b) || b->HasJoinTo(jtLeftOuter, *a)) return MoveToScan(slot);
    if (b->HasJoinTo(jtInner, *a)) {
      MirrorComparison(node);
      std::swap(a, b);
    } else if (IsJoinTarget(*b)) {
      if (Reaches(*b, *a, nullptr) || IsJoinTarget(*a)) return MoveToScan(slot);
      // UPDATE and DELETE keep the table they change as the driver.
      if (kind_ == skUpdate || kind_ == skDelete) return MoveToScan(slot);
      // b becomes the table a is joined from, unless that closes a loop.
      if (Reaches(*a, *b, a)) return MoveToScan(slot);
      MirrorComparison(node);
      std::swap(a, b);
      b->JoinDepth = static_cast<std::int16_t>(a->JoinDepth + 1);
      b->SetChildDepths();
    }
  }
  if (ContainsConstant(node.Right)) return MoveToScan(slot);
  if (Reaches(*b, *a, b)) return MoveToScan(slot);
  a->AddJoin(jtInner, Detach(slot), *b);
  joinsPresent_ = true;
  return true;
}

// Join conditions.

void TDataQuery::VerifyJoinConditions() {
  TBinder binder(*this, TBinder::bmCondition);
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&binder);
  try {
    for (auto& source : sources_) {
      for (auto& join : source->Joins) {
        if (join->Condition == nullptr) continue;
        verifier.VerifyExpression(*join->Condition, true, true);
        verifier.CheckBooleanOperand(*join->Condition, true);
      }
      if (source->RowCondition != nullptr) verifier.VerifyExpression(*source->RowCondition, true, true);
    }
  } catch (...) {
    verifier.SetColumnCallback(nullptr);
    throw;
  }
  verifier.SetColumnCallback(nullptr);
}

void TDataQuery::VerifyScanExpression() {
  if (scanExpression_ == nullptr) return;
  TBinder binder(*this, TBinder::bmCondition);
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&binder);
  try {
    verifier.VerifyExpression(*scanExpression_, true, true);
    verifier.CheckBooleanOperand(*scanExpression_, true);
  } catch (...) {
    verifier.SetColumnCallback(nullptr);
    throw;
  }
  verifier.SetColumnCallback(nullptr);
}

void TDataQuery::SplitJoinConditions() {
  for (auto& source : sources_) {
    for (auto& join : source->Joins) {
      if (join->Condition == nullptr) continue;
      TExpToken* root = join->Condition.release();
      SplitJoinNode(*join, root, false);
      join->Condition.reset(root);
    }
  }
}

// What of a join condition can only be evaluated record by record on the
// target, with the other tables' current rows at hand.
bool TDataQuery::NeedsRowCondition(const TExpToken* node) const {
  if (node == nullptr) return false;
  if (IsNot(*node)) return TablesOfCondition(node->Left).Multiple;
  if (IsAnd(*node) || IsOr(*node)) return NeedsRowCondition(node->Left) || NeedsRowCondition(node->Right);
  if (IsComparison(*node) && ReferencesColumn(node->Left) && ReferencesColumn(node->Right)) {
    return TablesOfCondition(node).Multiple;
  }
  if (IsComparison(*node) || node->Kind == tkPredicate || node->Kind == tkFunction) return RefersToSeveralTables(node);
  return false;
}

bool TDataQuery::SplitJoinNode(TJoin& join, TExpToken*& slot, bool insideOr) {
  TExpToken& node = *slot;
  // What an INNER join below an outer join tests belongs to that join: in
  // WHERE it would drop the outer join's rows that have no match.
  const bool inner = join.Type == jtInner && !IsInOuterJoinChain(*join.Target);
  const auto toTarget = [&] {
    join.Target->AddRowCondition(Detach(slot));
    return true;
  };
  const auto toWhere = [&] {
    AddWhereCondition(Detach(slot));
    return true;
  };
  if (IsNot(node)) {
    if (NeedsRowCondition(&node)) return toTarget();
    if (inner && !insideOr) return toWhere();
    return false;
  }
  if (IsOr(node)) {
    // Nothing leaves an OR: what one side needs, the whole OR gets.
    if (TablesOfCondition(&node).Multiple || NeedsRowCondition(&node)) return toTarget();
    if (inner && !insideOr && !HasCrossTableComparison(&node)) return toWhere();
    return false;
  }
  if (IsAnd(node)) {
    if (!inner || insideOr || HasCrossTableComparison(node.Left) || HasCrossTableComparison(node.Right)) {
      const bool left = SplitJoinNode(join, node.Left, insideOr);
      const bool right = SplitJoinNode(join, node.Right, insideOr);
      return CollapseAnd(slot, left, right);
    }
    return toWhere();
  }
  if (IsComparison(node) && ReferencesColumn(node.Left) && ReferencesColumn(node.Right)) {
    if (NeedsRowCondition(&node)) return toTarget();
    return false;
  }
  if (IsComparison(node) && ReferencesColumn(node.Right)) MirrorComparison(node);
  if (NeedsRowCondition(&node)) return toTarget();
  if ((IsComparison(node) || node.Kind == tkPredicate || node.Kind == tkFunction) && inner && !insideOr) {
    return toWhere();
  }
  return false;
}

}  // namespace pictova::db
