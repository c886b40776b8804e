// The plan text: what a statement did, in English, when the caller asks
// for it. Each routine writes one section at the point of the run where it
// applies; lines longer than 80 characters are wrapped.

#include <algorithm>
#include <charconv>
#include <string>

#include "db/core/expressions/exp_text.h"
#include "db/core/plan_words.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_statement.h"

namespace pictova::db {

namespace {

// Width at which WrapPlanText breaks lines, and the length of every rule line the plan draws with
// '=' or '-'.
constexpr std::size_t kPlanWidth = 80;
// The break WrapPlanText inserts; its two characters are why the column arithmetic after an insert
// subtracts 2.
constexpr char kLineBreak[] = "\r\n";

// Drops trailing bytes up to 32 (blanks and control characters such as line breaks), so the
// statement text adds no trailing blank plan lines.
std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

// A run of hyphens exactly as long as the heading, drawn under it.
std::string Underline(const std::string& heading) { return std::string(heading.size(), '-'); }

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// Up to 15 significant digits in general form, e.g. 0.25 gives "0.25"; if the conversion fails the
// text is "0".
std::string Seconds(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// E.g. table Customer with correlation name c gives "the Customer table (c)".
std::string TableAndCorrelation(const TSourceTable& table) {
  return "the " + table.TableName() + " table (" + table.CorrelationName() + ")";
}

}  // namespace

// A break may follow a blank, a comma or a hyphen outside quotes; a word
// longer than a line stays whole; line breaks in the text start new lines.
std::string WrapPlanText(const std::string& text) {
  std::string result;
  std::size_t column = 0;
  // Index in result just past the latest blank, comma or hyphen on the current line, where a break
  // would go; npos when the line has none yet.
  std::size_t lastBreak = std::string::npos;
  // The opening quote character while inside a quoted run, else 0; no break point is recorded
  // inside it.
  char quote = 0;
  for (const char c : text) {
    // A line break already in the text starts a new line: the column count restarts and no earlier
    // break point carries over.
    if (c == '\r' || c == '\n') {
      result += c;
      column = 0;
      lastBreak = std::string::npos;
      continue;
    }
    // Checked before the next character is appended, so a line breaks only once it already holds
    // 80 characters and has a break point; a word with no break point keeps the line growing past
    // 80.
    if (column >= kPlanWidth && lastBreak != std::string::npos) {
      // The break goes after the blank, comma or hyphen, so that character ends the earlier line.
      result.insert(lastBreak, kLineBreak);
      // The characters already moved onto the new line: with 81 characters and lastBreak 75, the
      // insert makes 83 and column becomes 83 - 77 = 6.
      column = result.size() - (lastBreak + 2);
      lastBreak = std::string::npos;
    }
    result += c;
    ++column;
    // Only the same quote character closes the run, so an apostrophe inside double quotes does not
    // end it.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ' || c == ',' || c == '-') {
      lastBreak = result.size();
    }
  }
  return result;
}

// Each call wraps its text and hands it to the owning statement as one entry, even when that text
// holds several lines.
void TDataQuery::WritePlanLine(const std::string& text) { owner_.AddPlanLine(WrapPlanText(text)); }

void TDataQuery::WritePlanHead() {
  // Only a top-level query that is not a set-operation operand is framed by '=' rules; sub-queries
  // and operands get '-' rules.
  const std::string rule(kPlanWidth, subQueryKind_ == sqTopLevel && setOperation_ == 0 ? '=' : '-');
  WritePlanLine(rule);
  if (setOperation_ != 0) {
    WritePlanLine(SetOperationText(setOperation_) + " query");
  } else if (subQueryKind_ != sqTopLevel) {
    WritePlanLine("Sub-query");
  } else {
    WritePlanLine("SQL statement (Executed with 4.23 Build 2)");
  }
  WritePlanLine(rule);
  WritePlanLine();
  // The statement text with trailing blanks and line breaks trimmed.
  WritePlanLine(TrimRight(StatementText()));
  WritePlanLine();
}

void TDataQuery::WritePlanFoot() {
  // Sub-queries and set-operation operands close with a dashed rule and a blank line; only the top
  // query reports its totals.
  if (subQueryKind_ != sqTopLevel || setOperation_ != 0) {
    WritePlanLine(std::string(kPlanWidth, '-'));
    WritePlanLine();
    return;
  }
  const std::string rule(kPlanWidth, '=');
  WritePlanLine(rule);
  // E.g. 3 rows in 0.5 seconds gives ">>>>> 3 rows affected in 0.5 seconds".
  WritePlanLine(">>>>> " + Decimal(rowsAffected_) + " rows affected in " + Seconds(executionTime_) + " seconds");
  WritePlanLine(rule);
}

void TDataQuery::WriteTablesInvolved() {
  WritePlanLine("Tables Involved");
  WritePlanLine(Underline("Tables Involved"));
  WritePlanLine();
  // One line per source in sources_ order, with the lock mode and the record count of the table
  // its cursor has open.
  for (const auto& source : sources_) {
    WritePlanLine(source->TableName() + " (" + source->CorrelationName() + ") table opened " +
                  (source->Exclusive ? "exclusive" : "shared") + ", has " +
                  Decimal(source->Cursor()->TableRecordCount()) + " rows");
  }
  WritePlanLine();
}

void TDataQuery::WriteOrderLine() {
  // Needs at least one source. A live result reports the index its cursor has active; a canned
  // result reports orderIndex_.
  const TSourceTable& first = *sources_.front();
  const std::uint8_t index = liveResult_ ? result_->ActiveIndex() : orderIndex_;
  if (index == NaturalOrder) {
    WritePlanLine("Result set will be in physical record order for the table " + first.TableName());
  } else if (index == PrimaryIndex) {
    WritePlanLine("Result set will be ordered by the primary index for the table " + first.TableName());
  } else {
    // The secondary index's name comes from the first source's cursor's index definition.
    WritePlanLine("Result set will be ordered by the secondary index " + first.Cursor()->IndexDefinition(index).Name() +
                  " for the table " + first.TableName());
  }
}

void TDataQuery::WriteResultSetGeneration() {
  WritePlanLine("Result Set Generation");
  WritePlanLine(Underline("Result Set Generation"));
  WritePlanLine();
  // A live result states only its rows and order and returns; the grouping, distinct and sorting
  // sections below describe canned results only.
  if (liveResult_) {
    WritePlanLine("Result set will be live");
    WritePlanLine();
    WritePlanLine("Result set will consist of one or more rows");
    WritePlanLine();
    WriteOrderLine();
    WritePlanLine();
    return;
  }
  WritePlanLine("Result set will be canned");
  WritePlanLine();
  const auto columnName = [&](std::int16_t resultField) -> std::string {
    // Maps a 1-based result field number to its select-list name; a number out of range gives an
    // empty string, so a blank line is written.
    if (resultField < 1 || static_cast<std::size_t>(resultField) > selectList_.size()) return {};
    return selectList_[static_cast<std::size_t>(resultField - 1)]->ResultName;
  };
  // The cases are tried in this order, so a query that is grouped into a single group reports one
  // grouped row and lists no grouping columns.
  if (singleGroup_) {
    WritePlanLine("Result set will consist of one grouped row");
    WritePlanLine();
  } else if (grouped_) {
    WritePlanLine("Result set will consist of one or more grouped rows");
    WritePlanLine();
    WritePlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    WritePlanLine();
    for (const auto& item : groupBy_) WritePlanLine(columnName(item->ResultFieldNumber));
    WritePlanLine();
    // The HAVING text is the one kept as written in havingText_, not rebuilt from the tree.
    if (having_ != nullptr) {
      WritePlanLine("The expression:");
      WritePlanLine();
      WritePlanLine(havingText_);
      WritePlanLine();
      WritePlanLine("will be applied to each grouped row in the result set after the result set is generated");
      WritePlanLine();
    }
  } else if (distinct_) {
    WritePlanLine("Result set will consist of one or more distinct rows");
    WritePlanLine();
    WritePlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result set columns");
    WritePlanLine();
  } else {
    WritePlanLine("Result set will consist of one or more rows");
    WritePlanLine();
  }
  // An ORDER BY an index already serves names that index; otherwise its columns are listed with
  // the direction of each.
  if (!orderBy_.empty() && orderByIndex_) {
    WriteOrderLine();
    WritePlanLine();
  } else if (!orderBy_.empty()) {
    WritePlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                  (orderByNoCase_ ? "case-insensitive" : "case-sensitive") + " temporary index:");
    WritePlanLine();
    std::size_t count = 0;
    for (const auto& item : orderBy_) {
      // At most 127 columns are listed: with 130 ORDER BY items, the last 3 are left out.
      if (count++ >= 127) break;
      WritePlanLine(columnName(item->ResultFieldNumber) + " " + (item->Descending ? "DESC" : "ASC"));
    }
    WritePlanLine();
  } else if (grouped_ && !singleGroup_) {
    WritePlanLine("Result set will be ordered by the temporary index created for the grouping");
    WritePlanLine();
  }
  if (!setOperands_.empty()) {
    WritePlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
        "distinct merging will use a temporary index");
    WritePlanLine();
  }
}

// Both notes may appear, the TEXTSEARCH note first; the tree is scanned for each.
void TDataQuery::WriteNotes(const TExpToken* tree) {
  if (ContainsTextSearch(tree)) {
    WritePlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
    WritePlanLine();
  }
  if (ContainsNotOperator(tree)) {
    WritePlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for "
        "an additional record scan to remove deleted records");
    WritePlanLine();
  }
}

void TDataQuery::WriteWhereHeading() {
  // Returns at once when no plan is wanted, so callers need not check first.
  if (!PlanWanted()) return;
  WritePlanLine("WHERE Clause Execution");
  WritePlanLine(Underline("WHERE Clause Execution"));
  WritePlanLine();
  WriteNotes(where_.get());
}

void TDataQuery::WriteTableFilterPlan(const TExpToken& condition, const TSourceTable& table, const TSqlCursor& cursor,
                                      const TSqlFilter* filter) {
  WritePlanLine("The expression:");
  WritePlanLine();
  WritePlanLine(ExpressionToText(&condition));
  WritePlanLine();
  const std::string level = OptimizationLevelText(cursor.FilterLevel(filter));
  // Level, rewriting, rows covered and cost are all read from the cursor for this filter, e.g. "is
  // ... covers 12 rows or index keys, costs 40 bytes".
  WritePlanLine((cursor.FilterRewritten(filter) ? "has been rewritten and is " : "is ") + level + ", covers " +
                Decimal(cursor.FilterRecords(filter)) + " rows or index keys, costs " +
                Decimal(cursor.FilterCost(filter)) + " bytes, and will be applied to " + TableAndCorrelation(table) +
                " before any joins");
  WritePlanLine();
}

void TDataQuery::WriteDeferredConditionPlan(const TExpToken& condition, const TSourceTable& table, bool outerJoin,
                                            std::uint8_t level) {
  WritePlanLine("The expression:");
  WritePlanLine();
  WritePlanLine(ExpressionToText(&condition));
  WritePlanLine();
  // On the target of an OUTER join no optimization level is given; the condition is tested on each
  // candidate row of the result instead.
  if (outerJoin) {
    WritePlanLine(
        "will be applied to each candidate row in the result set as the result set is generated due to " +
        TableAndCorrelation(table) + " being the target of an OUTER join");
  } else {
    WritePlanLine("is " + OptimizationLevelText(level) + " and will be applied to each candidate row in " +
                  TableAndCorrelation(table) + " as the result set is generated");
  }
  WritePlanLine();
}

std::string TDataQuery::JoinOrderText() const {
  // The first source is named as the driver; then each source's joins follow in sources_ order
  // and, within a source, in join order.
  std::string text = "The driver table is " + TableAndCorrelation(*sources_.front());
  for (const auto& source : sources_) {
    for (const auto& join : source->Joins) {
      const TSourceTable& target = *join->Target;
      // Each join entry is preceded by a blank line.
      text += std::string(kLineBreak) + kLineBreak;
      const std::string joined = "The " + source->TableName() + " table (" + source->CorrelationName() +
                                 ") is joined to " + TableAndCorrelation(target);
      // A Cartesian join with neither a join condition nor a row condition on its target is stated
      // by its type alone.
      if (join->Type == jtCartesian && join->Condition == nullptr && target.RowCondition == nullptr) {
        text += joined + " with a " + JoinTypeText(jtCartesian);
        continue;
      }
      // Any other join with no condition at all writes no sentence.
      if (join->Condition == nullptr && target.RowCondition == nullptr) continue;
      text += joined + " with the " + JoinTypeText(join->Type) + " expression:" + kLineBreak + kLineBreak;
      // The join condition and the target's row condition are joined with AND when both exist;
      // otherwise whichever exists is shown.
      if (join->Condition != nullptr) {
        text += ExpressionToText(join->Condition.get());
        if (target.RowCondition != nullptr) text += " AND " + ExpressionToText(target.RowCondition.get());
      } else {
        text += ExpressionToText(target.RowCondition.get());
      }
    }
  }
  return text;
}

void TDataQuery::WriteJoinOrderingHeading() {
  WritePlanLine("Join Ordering");
  WritePlanLine(Underline("Join Ordering"));
  WritePlanLine();
  WritePlanLine(JoinOrderText());
  WritePlanLine();
  // The advice on NOJOINOPTIMIZE appears only when that clause was not given.
  if (!noJoinOptimize_) {
    WritePlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
    WritePlanLine(
        "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins in "
        "their declared order");
    WritePlanLine();
  }
}

void TDataQuery::WriteJoinOrderingOutcome(bool attempted, bool reordered) {
  // When the joins were reordered, JoinOrderText is written again so it shows the new order.
  if (reordered) {
    WritePlanLine("Optimized Join Ordering");
    WritePlanLine(Underline("Optimized Join Ordering"));
    WritePlanLine();
    WritePlanLine(JoinOrderText());
    WritePlanLine();
    return;
  }
  // The NOJOINOPTIMIZE message needs both: no attempt was made and the clause was given; every
  // other case without a reorder reports the order as already optimal.
  if (!attempted && noJoinOptimize_) {
    WritePlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
  } else {
    WritePlanLine("The joins are already in optimal order and cannot be optimized any further");
  }
  WritePlanLine();
}

void TDataQuery::WriteScanExpressionSection() {
  // Written only when there is a scan expression; that expression is always reported as
  // UN-OPTIMIZED.
  if (scanExpression_ == nullptr || !PlanWanted()) return;
  WritePlanLine("Scan Expression Execution");
  WritePlanLine(Underline("Scan Expression Execution"));
  WritePlanLine();
  WritePlanLine("The expression:");
  WritePlanLine();
  WritePlanLine(ExpressionToText(scanExpression_.get()));
  WritePlanLine();
  WritePlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
  WritePlanLine();
}

void TDataQuery::WriteJoinExecutionSection() {
  // A single-source query has no joins, so the section is left out.
  if (sources_.size() < 2 || !PlanWanted()) return;
  WritePlanLine("Join Execution");
  WritePlanLine(Underline("Join Execution"));
  WritePlanLine();
  if (joinOptimizeCosts_) {
    WritePlanLine("Costs ARE being taken into account when executing this join");
    WritePlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
        "considering costs when optimizing this join");
  } else {
    WritePlanLine("Costs ARE NOT being taken into account when executing this join");
    WritePlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider costs "
        "when optimizing this join");
  }
  WritePlanLine();
}

void TDataQuery::WriteJoinFilterPlan(const TJoin& join, std::uint8_t level, std::int64_t cost, bool rewritten) {
  if (!PlanWanted()) return;
  // Any notes about the join condition come before its expression.
  WriteNotes(join.Condition.get());
  WritePlanLine("The expression:");
  WritePlanLine();
  WritePlanLine(ExpressionToText(join.Condition.get()));
  WritePlanLine();
  const std::string head = (rewritten ? "has been rewritten and is " : "is ") + OptimizationLevelText(level);
  // The estimated cost per candidate row is reported only when JOINOPTIMIZECOSTS was given.
  if (joinOptimizeCosts_) {
    WritePlanLine(head + " and is estimated to cost " + Decimal(cost) + " bytes per candidate row");
  } else {
    WritePlanLine(head);
  }
  WritePlanLine();
}

void TDataQuery::WriteTargetConditionPlan(const TExpToken& condition) {
  WritePlanLine("The expression:");
  WritePlanLine();
  WritePlanLine(ExpressionToText(&condition));
  WritePlanLine();
  // A row condition on a join target is always reported at optimization level 0.
  WritePlanLine("is " + OptimizationLevelText(0));
  WritePlanLine();
}

void TDataQuery::WriteSubQueryPlan(const TExpToken& condition, std::uint8_t level, std::int64_t cost, bool rewritten) {
  WritePlanLine("Sub-Query Execution");
  WritePlanLine(Underline("Sub-Query Execution"));
  WritePlanLine();
  WritePlanLine("The expression:");
  WritePlanLine();
  WritePlanLine(ExpressionToText(&condition));
  WritePlanLine();
  // Unlike a join filter, a sub-query always reports its estimated cost per candidate row.
  WritePlanLine((rewritten ? "has been rewritten and is " : "is ") + OptimizationLevelText(level) +
                " and is estimated to cost " + Decimal(cost) + " bytes per candidate row");
  WritePlanLine();
}

}  // namespace pictova::db
