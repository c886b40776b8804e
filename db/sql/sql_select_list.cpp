// The select list and its result columns: classifying the parsed items,
// expanding "*", typing and binding every column, naming the result
// columns, and resolving ORDER BY, GROUP BY, DISTINCT and HAVING against
// them; with the column binders the type checker calls.

#include <algorithm>

#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_text.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/path_names.h"
#include "db/core/string_routines.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"

namespace pictova::db {

namespace {

constexpr char kMaxColumns[] = "1024";

// Maps an aggregate function's expression code to the result field's aggregate kind; any code not
// listed here, including non-aggregate functions, yields akNone.
std::uint8_t AggregateKindOf(std::uint8_t code) {
  switch (code) {
    case ecSum: return akSum;
    case ecRunSum: return akRunSum;
    case ecCount: return akCount;
    case ecMin: return akMin;
    case ecMax: return akMax;
    case ecAvg: return akAvg;
    case ecStdDev: return akStdDev;
    default: return akNone;
  }
}

// Null-safe, so callers can pass a token's Parent chain directly and stop when it runs out.
bool IsAggregateNode(const TExpToken* token) {
  return token != nullptr && token->Kind == tkFunction && IsAggregateCode(token->Code);
}

}  // namespace

// Binders.

bool TDataQuery::TBinder::BindSource(TDataQuery& query, TExpToken& column) {
  // FindSourceColumn resets fieldNumber itself; it stays 0 when the column is not found, and that
  // is treated as a failed bind here.
  int fieldNumber = 0;
  TSourceTable* table = query.FindSourceColumn(column.TableName, column.ColumnName, fieldNumber, false);
  if (table == nullptr || fieldNumber == 0 || table->Cursor() == nullptr) return false;
  BindToField(column, *table, fieldNumber, table->Cursor()->TableField(fieldNumber));
  return true;
}

// Points the token at a select-list column instead of a source field: Source is cleared and
// FieldNumber becomes the result field number, so the column is read from the result row. The
// token takes that column's type, size and scale.
bool TDataQuery::TBinder::BindResult(TDataQuery& query, TExpToken& column, bool includeAggregates) {
  const TResultField* field = query.FindResultColumn(includeAggregates, column.ColumnName, column.TableName);
  if (field == nullptr) return false;
  column.Source = nullptr;
  column.FieldNumber = field->ResultFieldNumber;
  column.TableName = field->TableName;
  column.DataType = field->ResultType;
  column.SubType = field->ResultSubType;
  column.DataSize = field->ResultSize;
  column.Scale = field->ResultScale;
  return true;
}

// Called back by the expression verifier for each column token. mode_ decides whether a name
// resolves against the source tables, the result columns or a sub-query, and a false return
// reports the column as unresolved.
bool TDataQuery::TBinder::BindColumn(TExpToken& column) {
  switch (mode_) {
    case bmNone: return false;
    case bmSource: return BindSource(query_, column);
    case bmResult: return BindResult(query_, column, true);
    case bmAggregateArgument: {
      // Every column inside an aggregate's argument, however deep: an
      // aggregate of an expression then matches the select list's.
      const TExpToken* above = column.Parent;
      while (above != nullptr && !IsAggregateNode(above)) above = above->Parent;
      // Columns outside every aggregate are accepted without binding; only columns somewhere below
      // an aggregate node are bound to a source field.
      if (above == nullptr) return true;
      return BindSource(query_, column);
    }
    case bmCondition: {
      TExpStatement* statement = column.Query != nullptr ? column.Query->AsStatement() : nullptr;
      auto* owner = static_cast<TDataQuery*>(statement);
      // Columns of this query, of a token without a statement, and of any sub-query that is not an
      // IN sub-query all resolve against this query's own sources.
      if (owner == nullptr || owner == &query_ || owner->subQueryKind_ != sqInSubQuery) {
        return BindSource(query_, column);
      }
      // The column of an IN (SELECT ...) predicate: the sub-query's one
      // result column.
      if (owner->selectList_.empty()) return false;
      const TResultField& only = *owner->selectList_.front();
      // With a live result, the column is renamed to the sub-query's first column and bound
      // through that sub-query's own sources. Otherwise it points at the sub-query's first result
      // field, taking its result name and type.
      if (owner->liveResult_) {
        column.ColumnName = only.ColumnName;
        column.TableName = only.TableName;
        return BindSource(*owner, column);
      }
      column.Source = nullptr;
      column.FieldNumber = only.ResultFieldNumber;
      column.TableName = only.TableName;
      column.ColumnName = only.ResultName;
      column.DataType = only.ResultType;
      column.SubType = only.ResultSubType;
      column.DataSize = only.ResultSize;
      column.Scale = only.ResultScale;
      return true;
    }
  }
  return false;
}

// Classifying the parsed items.

void TDataQuery::ClassifySelectItem(TResultField& column) {
  // Four cases, in order: a bare column takes its table and column names; an aggregate call is
  // typed by SetAggregateKind; an expression containing aggregates becomes a post-aggregate
  // computed column; anything else is a plain computed column.
  TExpToken& expression = *column.Expression;
  if (expression.Kind == tkColumn) {
    column.TableName = expression.TableName;
    column.SetColumnName(expression.ColumnName);
  } else if (IsAggregateNode(&expression)) {
    SetAggregateKind(column, expression, column.Text);
  } else if (ContainsAggregate(&expression)) {
    // Each aggregate inside, for example SUM(a) in SUM(a) * 2, gets its own hidden column.
    // BuildSelectList later swaps each of those aggregate nodes for a reference to the hidden
    // column's result.
    CollectAggregates(&expression);
    column.Computed = true;
    column.PostAggregate = true;
    computedPresent_ = true;
    postAggregatePresent_ = true;
  } else {
    column.Computed = true;
    computedPresent_ = true;
  }
}

void TDataQuery::SetAggregateKind(TResultField& column, TExpToken& aggregate, const std::string& text) {
  TExpToken* argument = aggregate.GetArgument(0);
  // Rejects SUM(MAX(x)) and similar nesting. The check looks only at the first argument.
  if (argument != nullptr && ContainsAggregate(argument)) RaiseAtToken(*argument, "Invalid nesting of aggregate functions");
  column.AggregateKind = AggregateKindOf(aggregate.Code);
  if (column.AggregateKind == akRunSum) runSumPresent_ = true;
  if (column.AggregateKind == akAvg) avgPresent_ = true;
  if (column.AggregateKind == akStdDev) stdDevPresent_ = true;
  column.Text = text;
  // An aggregate with no argument keeps whatever Computed flag and column name it already has.
  if (argument == nullptr) return;
  if (argument->Kind == tkColumn) {
    column.Computed = false;
    column.TableName = argument->TableName;
    column.SetColumnName(argument->ColumnName);
    // The argument's name is no name for the aggregate's result.
    if (column.AliasIsDefault) column.AliasName.clear();
  } else {
    column.Computed = true;
    computedPresent_ = true;
  }
}

// Walks a post-aggregate expression. Every aggregate node found becomes a hidden select-list
// column holding a copy of that subtree. The link to the original node is kept, so
// ReplaceAggregates can later find and rewrite exactly that node.
void TDataQuery::CollectAggregates(TExpToken* tree) {
  if (tree == nullptr) return;
  // A bare column outside any aggregate has no single value per group, so it is an error here.
  // Columns inside aggregates are never reached, because the walk returns at the aggregate node.
  if (tree->Kind == tkColumn) RaiseAtToken(*tree, "Invalid use of non-aggregated column in expression");
  if (IsAggregateNode(tree)) {
    auto hidden = std::make_unique<TResultField>(*this);
    hidden->Expression = CopyTokenTree(tree);
    hidden->Hidden = true;
    SetAggregateKind(*hidden, *hidden->Expression, ExpressionToText(tree));
    // The key is the original node, not the copy. The copy in the hidden column is what gets typed
    // and bound, while the original is later replaced in place.
    aggregateLinks_.emplace_back(tree, hidden.get());
    hiddenColumns_.push_back(std::move(hidden));
    return;
  }
  // Only operator children and predicate or function arguments are walked; other token kinds end
  // the descent.
  if (tree->Kind == tkUnary || tree->Kind == tkBinary || tree->Kind == tkCompare) {
    CollectAggregates(tree->Left);
    CollectAggregates(tree->Right);
  }
  if (tree->Kind == tkPredicate || tree->Kind == tkFunction) {
    for (TExpToken* argument : tree->Arguments) CollectAggregates(argument);
  }
}

// Linear search by node identity, not by equal text. Two identical SUM(a) calls in different
// places get separate hidden columns.
TResultField* TDataQuery::HiddenColumnOf(const TExpToken* aggregate) const {
  for (const auto& [node, column] : aggregateLinks_) {
    if (node == aggregate) return column;
  }
  return nullptr;
}

// Building the select list.

void TDataQuery::BuildSelectList() {
  // Hidden columns are appended after every parsed item. The checks below and ResolveItems rely on
  // visible columns forming the front of the list.
  for (auto& hidden : hiddenColumns_) selectList_.push_back(std::move(hidden));
  hiddenColumns_.clear();
  ExpandStar();
  // The index MaxResultColumns is the first column past the limit, so the error points at it.
  if (selectList_.size() > static_cast<std::size_t>(MaxResultColumns)) {
    RaiseAtToken(*selectList_[MaxResultColumns]->Expression,
                 std::string("Maximum number of columns (") + kMaxColumns + ") exceeded");
  }
  TypeSelectList();
  BindSelectList();
  if (postAggregatePresent_) {
    for (auto& column : selectList_) {
      // This runs after typing and binding, because the hidden columns must already have result
      // field numbers and types for the references that replace their aggregate nodes.
      if (column->PostAggregate) ReplaceAggregates(column->Expression.get());
    }
  }
  // Mixing aggregates with non-constant plain columns needs GROUP BY. The error is raised at the
  // first aggregate column. For example, SELECT a, SUM(b) FROM t fails, but SELECT 1, SUM(b) FROM
  // t passes, because a constant computed column never sets plainColumnsPresent_.
  if (aggregatesPresent_ && plainColumnsPresent_ && groupBy_.empty()) {
    for (auto& column : selectList_) {
      if (column->AggregateKind == akNone) continue;
      RaiseAtToken(*column->Expression, "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    }
  }
  const auto visible = [&](const TDataQuery& query) {
    return std::count_if(query.selectList_.begin(), query.selectList_.end(),
                         [](const auto& column) { return !column->Hidden; });
  };
  if (subQueryKind_ == sqInSubQuery && visible(*this) > 1) {
    // Index 1 is the second visible column, since hidden columns sit at the end of the list.
    RaiseAtToken(*selectList_[1]->Expression, "The number of columns in an IN sub-query cannot be more than 1");
  }
  for (const auto& operand : setOperands_) {
    if (visible(*operand) != visible(*this)) {
      RaiseAtToken(*operand->selectList_.front()->Expression,
                   "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match");
    }
    // Even setOperation_ values are taken as the ALL form of the operation. Without ALL, BLOB
    // columns are rejected because they take part in duplicate elimination.
    const bool all = operand->setOperation_ % 2 == 0;
    if (blobColumnsPresent_ && !all) {
      for (const auto& column : selectList_) {
        if (column->ResultType != fldBlob) continue;
        RaiseAtToken(*column->Expression,
                     "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
                     "containing BLOB columns");
      }
    }
    for (std::size_t i = 0; i < selectList_.size() && i < operand->selectList_.size(); ++i) {
      // Stops at the first hidden column, so only the visible prefix is compared pairwise for
      // comparable types and BLOB use.
      if (selectList_[i]->Hidden) break;
      TExpToken& mine = *selectList_[i]->Expression;
      TExpToken& theirs = *operand->selectList_[i]->Expression;
      Verifier().CheckComparablePair(mine, theirs, true);
      if (mine.DataType == fldBlob || theirs.DataType == fldBlob) {
        Verifier().CheckBlobOperand(mine, true);
        Verifier().CheckBlobOperand(theirs, true);
      }
    }
  }
}

// Rebuilds the list so that each "*" item is replaced in place by one column per non-hidden field.
// A qualified t.* expands that table only; a bare * expands every source in ascending Number
// order. COUNT(*) is skipped because its AggregateKind is not akNone.
void TDataQuery::ExpandStar() {
  std::vector<std::unique_ptr<TResultField>> expanded;
  for (auto& column : selectList_) {
    if (column->ColumnName != "*" || column->AggregateKind != akNone) {
      expanded.push_back(std::move(column));
      continue;
    }
    const TExpToken& star = *column->Expression;
    // "*" cannot take a correlation name, since it stands for many columns.
    if (!column->AliasIsDefault) {
      RaiseAtToken(*column->AliasToken, "Invalid use of column correlation name " + column->AliasName);
    }
    if (!column->TableName.empty()) {
      int fieldNumber = 0;
      TSourceTable* table = FindSourceColumn(column->TableName, "*", fieldNumber, true);
      if (table == nullptr) Verifier().RaiseKindExpected(star, {tkColumn});
      // Passing expanded.size() as the position appends the table's fields after the items already
      // moved. A list of a, *, b therefore keeps that order.
      ExpandTableColumns(*table, expanded.size(), star, expanded);
      continue;
    }
    std::vector<TSourceTable*> tables;
    for (auto& source : sources_) tables.push_back(source.get());
    std::sort(tables.begin(), tables.end(), [](const TSourceTable* a, const TSourceTable* b) {
      return a->Number < b->Number;
    });
    // For example, two sources numbered 2 and 1 expand table 1's fields first, whatever their
    // order in sources_.
    for (TSourceTable* table : tables) ExpandTableColumns(*table, expanded.size(), star, expanded);
  }
  selectList_ = std::move(expanded);
}

// Builds one bound column reference per visible field. Each reference carries the star's line and
// column, so later errors point at the "*". ResultFieldNumber is provisional, because
// BindSelectList renumbers every column by its final index.
void TDataQuery::ExpandTableColumns(TSourceTable& table, std::size_t position, const TExpToken& star,
                                    std::vector<std::unique_ptr<TResultField>>& into) {
  TSqlCursor& cursor = *table.Cursor();
  const int count = cursor.FieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = cursor.TableField(n);
    if (TSqlCursor::IsHiddenField(field)) continue;
    auto column = std::make_unique<TResultField>(*this);
    column->SourceTable = &table;
    column->TableName = table.CorrelationName();
    column->SetColumnName(field.Name());
    column->Text = field.Name();
    column->SourceFieldNumber = static_cast<std::int16_t>(n);
    // Result field numbers are 1-based.
    column->ResultFieldNumber = static_cast<std::int16_t>(position + 1);
    column->Expression = NewTokenTree();
    TExpToken& reference = *column->Expression;
    reference.Kind = tkColumn;
    reference.Name = field.Name();
    reference.ColumnName = field.Name();
    reference.Query = this;
    BindToField(reference, table, n, field);
    reference.Line = star.Line;
    reference.Column = star.Column;
    into.insert(into.begin() + static_cast<std::ptrdiff_t>(position), std::move(column));
    ++position;
  }
}

// Types every select-list expression with column names bound to source fields. The callback is
// installed only for this pass and removed at the end.
void TDataQuery::TypeSelectList() {
  TBinder binder(*this, TBinder::bmSource);
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&binder);
  for (auto& column : selectList_) {
    if (column->Expression == nullptr) continue;
    TExpToken& expression = *column->Expression;
    verifier.VerifyExpression(expression, true, false);
    // argumentSize keeps the unclamped size for the overflow checks below, while ArgumentSize and
    // ResultSize are clamped to MaxStringDataSize.
    std::int32_t argumentSize = expression.DataSize;
    if (column->AggregateKind != akNone) {
      const TExpToken* argument = expression.GetArgument(0);
      if (argument != nullptr) {
        column->ArgumentType = argument->DataType;
        column->ArgumentSubType = argument->SubType;
        argumentSize = argument->DataSize;
        column->ArgumentSize = std::min(argument->DataSize, MaxStringDataSize);
        column->ArgumentScale = argument->Scale;
      }
    } else {
      column->ArgumentType = expression.DataType;
      column->ArgumentSubType = expression.SubType;
      column->ArgumentSize = expression.DataSize;
      column->ArgumentScale = expression.Scale;
    }
    column->ResultType = expression.DataType;
    column->ResultSubType = expression.SubType;
    column->ResultSize = std::min(expression.DataSize, MaxStringDataSize);
    column->ResultScale = expression.Scale;
    const std::string tooLong = "Maximum field size (512) exceeded for column expression " + column->Text;
    switch (column->ArgumentType) {
      case fldBlob:
        blobColumnsPresent_ = true;
        if (column->Computed) computedBlobPresent_ = true;
        break;
      case fldString:
        if (argumentSize > MaxStringDataSize) RaiseAtToken(expression, tooLong);
        // A string size of 1 is widened to the full MaxStringDataSize, for both argument and
        // result.
        if (column->ArgumentSize == 1) column->ArgumentSize = MaxStringDataSize;
        if (column->ResultType == fldString && column->ResultSize == 1) column->ResultSize = MaxStringDataSize;
        break;
      case fldBytes:
      case fldVarBytes:
        if (argumentSize > MaxStringDataSize - 1) RaiseAtToken(expression, tooLong);
        // Byte types use one less than MaxStringDataSize as their limit and widen a size of 0 to
        // that limit.
        if (column->ArgumentSize == 0) column->ArgumentSize = MaxStringDataSize - 1;
        if (column->ResultSize == 0) column->ResultSize = MaxStringDataSize - 1;
        break;
      default:
        // A NULL constant, or an expression a NULL constant leaves without
        // a type (x + NULL), gives the result no column type to take.
        if (expression.DataType == 0) RaiseAtToken(expression, "Invalid column expression");
        break;
    }
    if (column->ResultType == fldBlob) blobColumnsPresent_ = true;
  }
  verifier.SetColumnCallback(nullptr);
}

// Second pass, run after typing. It marks the query as having aggregates or non-constant plain
// columns, finds each column's source table, numbers result fields from 1, and names each column
// against the columns before it.
void TDataQuery::BindSelectList() {
  TExpressionVerifier& verifier = Verifier();
  for (std::size_t i = 0; i < selectList_.size(); ++i) {
    TResultField& column = *selectList_[i];
    TSourceTable* table = nullptr;
    int fieldNumber = 0;
    std::string name = column.ColumnName;
    if (column.AggregateKind != akNone) {
      aggregatesPresent_ = true;
      const TExpToken* argument = column.Expression->GetArgument(0);
      // COUNT(*) and COUNT(t.*) are marked CountStar and tied to a whole table rather than one
      // field. The result name is then built as "Count Of *".
      if (column.AggregateKind == akCount && argument != nullptr && argument->Kind == tkColumn &&
          argument->ColumnName == "*") {
        column.CountStar = true;
        table = FindSourceTable(argument->TableName);
        if (table == nullptr) verifier.RaiseKindExpected(*argument, {tkColumn});
        fieldNumber = table->GetFirstField(column.ColumnName);
        name = "*";
      } else {
        // A computed column passes an empty name, which FindSourceColumn with allowStar maps to
        // the first source table.
        table = FindSourceColumn(column.TableName, column.Computed ? std::string() : column.ColumnName, fieldNumber,
                                 true);
        if (table == nullptr) verifier.RaiseKindExpected(argument != nullptr ? *argument : *column.Expression, {tkColumn});
        // A computed aggregate argument has no column name, so the default name falls back to the
        // "... Of Expr" form.
        if (column.Computed) name.clear();
      }
    } else {
      // Computed columns that reference no column outside an aggregate count as constants and do
      // not trigger the GROUP BY requirement.
      const bool constant = column.Computed && !ReferencesNonAggregateColumn(column.Expression.get());
      if (!constant) plainColumnsPresent_ = true;
      table = FindSourceColumn(column.TableName, column.Computed ? std::string() : column.ColumnName, fieldNumber,
                               true);
      if (table == nullptr) verifier.RaiseKindExpected(*column.Expression, {tkColumn});
    }
    column.SourceTable = table;
    column.TableName = table->CorrelationName();
    column.ResultFieldNumber = static_cast<std::int16_t>(i + 1);
    if (!column.Computed) column.SourceFieldNumber = static_cast<std::int16_t>(fieldNumber);
    column.ResultName = MakeColumnName(name, column.AliasName, column, column.AggregateKind);
  }
}

// Replaces each aggregate node linked to a hidden column with a reference to that column's result.
// It descends through every child, not just operators.
void TDataQuery::ReplaceAggregates(TExpToken* tree) {
  if (tree == nullptr) return;
  if (TResultField* hidden = HiddenColumnOf(tree)) {
    MakeResultReference(*tree, *hidden);
    return;
  }
  ReplaceAggregates(tree->Left);
  ReplaceAggregates(tree->Right);
  for (TExpToken* argument : tree->Arguments) ReplaceAggregates(argument);
}

// An explicit alias wins, trimmed with RightString to MaxResultNameLength. Otherwise the name
// comes from the aggregate kind and the column name, for example "Sum Of Price", or "Expression"
// for a plain computed column. The name must then avoid the reserved names and every earlier
// column's result name.
std::string TDataQuery::MakeColumnName(const std::string& column, const std::string& alias, const TResultField& field,
                                       std::uint8_t kind) const {
  std::string base = RightString(alias, MaxResultNameLength);
  if (base.empty()) {
    const bool named = !column.empty();
    switch (kind) {
      case akSum: base = named ? "Sum Of " + column : "Sum Of Expr"; break;
      case akRunSum: base = named ? "Running Sum Of " + column : "Running Sum Of Expr"; break;
      case akMin: base = named ? "Min Of " + column : "Min Of Expr"; break;
      case akMax: base = named ? "Max Of " + column : "Max Of Expr"; break;
      case akAvg: base = named ? "Average Of " + column : "Average Of Expr"; break;
      case akStdDev: base = named ? "StdDev Of " + column : "StdDev Of Expr"; break;
      case akCount: base = named ? "Count Of " + column : "Count Of Expr"; break;
      default: base = named ? column : "Expression"; break;
    }
  }
  std::string name = base;
  int k = 0;
  // Each rename starts again from base with the next number. For example, a third "Price" column
  // against earlier "Price" and "Price_1" becomes Price_1, then clashes and becomes Price_2.
  const auto rename = [&] {
    ++k;
    const std::string suffix = "_" + std::to_string(k);
    std::string stem = base;
    // The stem is shortened so that stem plus suffix still fits MaxResultNameLength.
    if (stem.size() + suffix.size() > static_cast<std::size_t>(MaxResultNameLength)) {
      stem = RightString(stem, MaxResultNameLength - static_cast<int>(suffix.size()));
    }
    name = stem + suffix;
  };
  for (bool clash = true; clash;) {
    clash = false;
    if (CompareShortText(name, "RecordID") == 0 || CompareShortText(name, "RecordHash") == 0) {
      rename();
      clash = true;
    }
    for (const auto& earlier : selectList_) {
      // Only columns before this one are compared. Later columns are named after it and dodge its
      // name themselves.
      if (earlier.get() == &field) break;
      if (CompareShortText(name, earlier->ResultName) == 0) {
        rename();
        clash = true;
      }
    }
  }
  return name;
}

// Name resolution.

TSourceTable* TDataQuery::FindSourceColumn(const std::string& qualifier, const std::string& column, int& fieldNumber,
                                           bool allowStar) const {
  fieldNumber = 0;
  // An empty column name counts as the whole table only when allowStar is set; an unqualified
  // whole-table request yields the first source table.
  const bool wholeTable = column == "*" || (column.empty() && allowStar);
  if (!qualifier.empty()) {
    for (const auto& source : sources_) {
      // The first source with a matching correlation name decides. If it lacks the field, the
      // result is nullptr even if another source would match.
      if (CompareShortText(source->CorrelationName(), qualifier) != 0) continue;
      if (wholeTable) return source.get();
      fieldNumber = source->FindField(column);
      return fieldNumber != 0 ? source.get() : nullptr;
    }
    return nullptr;
  }
  if (wholeTable) return FirstSourceTable();
  // For an unqualified name, the first source in sources_ order that has the field wins.
  for (const auto& source : sources_) {
    fieldNumber = source->FindField(column);
    if (fieldNumber != 0) return source.get();
  }
  return nullptr;
}

TSourceTable* TDataQuery::FindSourceTable(const std::string& correlationName) const {
  // An empty name means the first source table, as in an unqualified COUNT(*).
  if (correlationName.empty()) return FirstSourceTable();
  for (const auto& source : sources_) {
    if (CompareShortText(source->CorrelationName(), correlationName) == 0) return source.get();
  }
  return nullptr;
}

// The first match in select-list order wins, hidden columns included. A qualified name must match
// both the table and the column name. An unqualified name matches either the column name or the
// result name, so both ORDER BY Price and ORDER BY "Sum Of Price" can resolve.
TResultField* TDataQuery::FindResultColumn(bool includeAggregates, const std::string& column,
                                           const std::string& qualifier) const {
  for (const auto& field : selectList_) {
    if (field->AggregateKind != akNone && !includeAggregates) continue;
    if (!qualifier.empty()) {
      if (CompareShortText(field->TableName, qualifier) == 0 && CompareShortText(field->ColumnName, column) == 0) {
        return field.get();
      }
      continue;
    }
    if (CompareShortText(field->ColumnName, column) == 0 || CompareShortText(field->ResultName, column) == 0) {
      return field.get();
    }
  }
  return nullptr;
}

// Matches by tree structure through SameTokenTrees, so HAVING SUM(a) finds a select-list or hidden
// SUM(a).
TResultField* TDataQuery::FindResultColumnByExpression(const TExpToken* tree) const {
  for (const auto& field : selectList_) {
    if (field->Expression != nullptr && SameTokenTrees(field->Expression.get(), tree)) return field.get();
  }
  return nullptr;
}

// ORDER BY, GROUP BY, DISTINCT and HAVING.

void TDataQuery::ResolveOrderBy() { ResolveItems(orderBy_, true); }

// GROUP BY items resolve exactly like ORDER BY items, against the result columns and not the
// source tables.
void TDataQuery::ResolveGroupBy() { ResolveItems(groupBy_, false); }

// Each item names a select-list column by 1-based number or by name, and stores its result field
// number. BLOB columns are rejected either way.
void TDataQuery::ResolveItems(std::vector<std::unique_ptr<TOrderByField>>& items, bool orderBy) {
  const std::string clause = orderBy ? "ORDER BY" : "GROUP BY";
  if (items.size() > static_cast<std::size_t>(MaxResultColumns)) {
    RaiseAtToken(*items[MaxResultColumns]->Token,
                 "Maximum number of " + clause + " columns (" + kMaxColumns + ") exceeded");
  }
  const auto visible = static_cast<std::int32_t>(
      std::count_if(selectList_.begin(), selectList_.end(), [](const auto& column) { return !column->Hidden; }));
  for (auto& item : items) {
    const TResultField* column = nullptr;
    if (item->ColumnName.empty()) {
      // Numbers are checked against the visible count, so hidden columns at the end of the list
      // cannot be addressed. With three visible columns, ORDER BY 4 fails.
      if (item->ColumnNumber < 1 || item->ColumnNumber > visible) Verifier().RaiseExpected(*item->Token, "column number");
      column = selectList_[static_cast<std::size_t>(item->ColumnNumber - 1)].get();
      if (column->ResultType == fldBlob) RaiseAtToken(*item->Token, "Invalid " + clause + " BLOB column number");
    } else {
      // By name, aggregate columns are skipped.
      column = FindResultColumn(false, item->ColumnName, item->TableName);
      if (column == nullptr) Verifier().RaiseExpected(*item->Token, "column name");
      if (column->ResultType == fldBlob) RaiseAtToken(*item->Token, "Invalid " + clause + " BLOB column name");
    }
    item->ResultFieldNumber = column->ResultFieldNumber;
  }
}

// Every column, hidden ones included, counts toward the limit and must not be a BLOB.
void TDataQuery::CheckDistinct() {
  if (selectList_.size() > static_cast<std::size_t>(MaxResultColumns)) {
    RaiseAtToken(*selectList_[MaxResultColumns]->Expression,
                 std::string("Maximum number of DISTINCT columns (") + kMaxColumns + ") exceeded");
  }
  for (const auto& column : selectList_) {
    if (column->ResultType == fldBlob) RaiseAtToken(*column->Expression, "Invalid DISTINCT BLOB column");
  }
}

void TDataQuery::BindHaving() { BindHavingAggregates(having_.get()); }

// Each aggregate in HAVING must equal some select-list expression and is rewritten to read that
// result column. Only operator children and predicate arguments are walked.
void TDataQuery::BindHavingAggregates(TExpToken* tree) {
  if (tree == nullptr) return;
  if (IsAggregateNode(tree)) {
    const TResultField* column = FindResultColumnByExpression(tree);
    if (column == nullptr) RaiseAtToken(*tree, "Expression in HAVING clause not found in source columns");
    MakeResultReference(*tree, *column);
    return;
  }
  if (tree->Kind == tkUnary || tree->Kind == tkBinary || tree->Kind == tkCompare) {
    BindHavingAggregates(tree->Left);
    BindHavingAggregates(tree->Right);
  } else if (tree->Kind == tkPredicate) {
    for (TExpToken* argument : tree->Arguments) BindHavingAggregates(argument);
  }
}

}  // namespace pictova::db
