/*
 * Supplies the fixtures the expression tests share: a one-row in-memory table that serves as
 * column binder, column reader, source and cursor at once, plus helpers that run text through the
 * parser, the verifier and the evaluator. Binding finds a column by case-insensitive name and
 * stamps its type, subtype, size, scale and a 1-based field number onto the token. Reading later
 * uses that number to copy the stored bytes back. EvalText chains parsing, verification and
 * evaluation in that order and returns the result as an SQL literal.
 */
#pragma once
// Test doubles and helpers for the expression tests: a one-row table that
// binds and reads columns (and answers the cursor calls), a statement
// double for sub-queries and source tables, and engine-error matchers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/core/calendar.h"
#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_text.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"

namespace pictova::db::test {

// The engine error a call raised; fails the test when it raised none.
inline TEngineErrorReport CatchEngineError(const std::function<void()>& call) {
  try {
    call();
  } catch (const EEngineError& error) {
    // The report is returned by value, so callers can compare its message, position and code after
    // the exception is gone.
    return error.Context();
  }
  // ADD_FAILURE is non-fatal, so the caller keeps running with an empty report, and its own field
  // checks then fail as well.
  ADD_FAILURE() << "no engine error raised";
  return {};
}

// Type and SubType hold field-type codes such as fldString or fldstMemo. Scale is set only for BCD
// columns in StandardColumns, where Amount has 2.
struct TTestColumn {
  std::string Name;
  std::uint8_t Type = 0;
  std::uint8_t SubType = 0;
  std::int32_t Size = 0;
  std::uint8_t Scale = 0;
};

// One table with one current row. Column values are kept as stored bytes.
class TTestTable : public TExpColumnBinder, public TExpColumnReader, public TExpSource, public TExpCursor {
 public:
  // values_ gets one empty optional per column, so every column reads as NULL until a test sets
  // it.
  explicit TTestTable(std::vector<TTestColumn> columns, std::string name = "T")
      : columns_(std::move(columns)), name_(std::move(name)), values_(columns_.size()) {}

  // TExpColumnBinder
  bool BindColumn(TExpToken& column) override {
    const int index = Find(column.ColumnName);
    // An unknown name returns false. The verifier tests show this surfacing as "Expected column
    // name but instead found Foo".
    if (index < 0) return false;
    const TTestColumn& c = columns_[static_cast<std::size_t>(index)];
    column.DataType = c.Type;
    column.SubType = c.SubType;
    column.DataSize = c.Size;
    column.Scale = c.Scale;
    // Field numbers are 1-based: column index 0 becomes field 1, and GetColumnValue subtracts the
    // 1 again.
    column.FieldNumber = static_cast<std::int16_t>(index + 1);
    // Pointing Source at this table routes the later value reads of this token back here.
    column.Source = this;
    return true;
  }
  TExpStatement* BinderStatement() override { return statement_; }
  void SetStatement(TExpStatement* statement) { statement_ = statement; }

  // TExpColumnReader
  bool GetColumnValue(const void*, TExpToken& column) override {
    // Every call is counted, including calls whose field number is out of range.
    ++reads;
    if (column.Source == nullptr) column.Source = this;
    const int index = column.FieldNumber - 1;
    // A field number outside the columns leaves the token untouched and still reports success.
    if (index < 0 || index >= static_cast<int>(values_.size())) return true;
    const std::optional<std::vector<std::uint8_t>>& value = values_[static_cast<std::size_t>(index)];
    if (!value) {
      column.IsNull = true;
      column.ClearValue();
      const std::uint8_t type = columns_[static_cast<std::size_t>(index)].Type;
      // A NULL string or BLOB still gets a 1-byte value. NULLs of other types get no size change
      // here.
      if (type == fldString || type == fldBlob) column.SetDataSize(1);
      return true;
    }
    // The size is set before the copy so that Data holds at least that many bytes. Text stored by
    // SetText includes its zero, so "abc" copies 4 bytes.
    column.SetDataSize(static_cast<std::int64_t>(value->size()));
    std::memcpy(column.Data, value->data(), value->size());
    column.IsNull = false;
    return true;
  }

  // TExpSource
  bool IsSourceTable() const override { return false; }
  TExpCursor* SourceCursor() override { return this; }
  std::string SourceTableName() override { return name_; }

  // TExpCursor
  std::string GetTableName() override { return name_; }
  // The field number and the second text argument are ignored. The match is a plain substring
  // test, and the search term is kept for tests to inspect.
  bool TextSearch(std::int16_t, std::string_view, std::string_view text, std::string_view search) override {
    lastSearch = std::string(search);
    return std::string(text).find(search) != std::string::npos;
  }
  std::int32_t TextOccurs(std::int16_t, std::string_view, std::string_view text, std::string_view search) override {
    // Without this, an empty search would match at the same position forever.
    if (search.empty()) return 0;
    std::int32_t count = 0;
    // Each match resumes past the previous one, so matches never overlap: "aa" in "aaaa" counts 2.
    for (std::size_t p = text.find(search); p != std::string_view::npos; p = text.find(search, p + search.size()))
      ++count;
    return count;
  }
  std::int32_t GetLastAutoIncValue() override { return lastAutoInc; }
  std::int32_t GetRecordCount() override { return 0; }

  // Resetting the optional makes the next read report NULL.
  void SetNull(const std::string& name) { values_[Index(name)].reset(); }
  template <class T>
  void Set(const std::string& name, T value) {
    // The value's raw bytes are stored in host order. Set<std::int32_t>("Qty", 5) stores 4 bytes,
    // and the caller must pick a T whose size fits the column.
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    values_[Index(name)] = bytes;
  }
  void SetText(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A zero is appended, so "ab" is stored as 3 bytes.
    bytes.push_back(0);
    values_[Index(name)] = bytes;
  }
  void SetDate(const std::string& name, int year, int month, int day) {
    // Dates are stored as the 32-bit day number that DayNumberOfDate returns.
    Set<std::int32_t>(name, DayNumberOfDate(year, month, day));
  }

  int reads = 0;
  std::int32_t lastAutoInc = 0;
  std::string lastSearch;

 private:
  int Find(const std::string& name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // strcasecmp makes "qty" and "QTY" find the column Qty.
      if (strcasecmp(columns_[i].Name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  std::size_t Index(const std::string& name) const {
    const int index = Find(name);
    // An unknown name records a non-fatal failure and falls back to column 0, so the write that
    // follows stays in range.
    EXPECT_GE(index, 0) << name;
    return static_cast<std::size_t>(index < 0 ? 0 : index);
  }

  std::vector<TTestColumn> columns_;
  std::string name_;
  std::vector<std::optional<std::vector<std::uint8_t>>> values_;
  TExpStatement* statement_ = nullptr;
};

// The columns most tests use.
inline std::vector<TTestColumn> StandardColumns() {
  // Field numbers follow this order, so Name is field 1 and Cash is field 19.
  return {
      {"Name", fldString, 0, 31},
      {"Qty", fldInteger, 0, 4},
      {"Small", fldSmallInt, 0, 2},
      {"W", fldWord, 0, 2},
      {"Big", fldLargeInt, 0, 8},
      {"Price", fldFloat, 0, 8},
      {"Amount", fldBcd, 0, 34, 2},
      {"Active", fldBoolean, 0, 2},
      {"Paid", fldBoolean, 0, 2},
      {"D", fldDate, 0, 4},
      {"T", fldTime, 0, 4},
      {"TS", fldTimestamp, 0, 8},
      {"Notes", fldBlob, fldstMemo, 8},
      {"Pic", fldBlob, fldstGraphic, 8},
      {"Code", fldString, fldstFixed, 11},
      {"Wide", fldString, fldstWide, 21},
      {"Raw", fldBytes, 0, 4},
      {"Id", fldInteger, fldstAutoInc, 4},
      {"Cash", fldFloat, fldstMoney, 8},
  };
}

// Parses text with the given flags (a statement's error code and context).
inline TTokenTree ParseText(const std::string& text, std::uint8_t flags = pfPredicates | pfAggregates) {
  // The parser runs with no owner. Its context name and error code are what make parse errors read
  // "in SQL statement" with code experrSqlParse.
  TExpressionParser parser(nullptr);
  parser.ContextName = StatementContextName;
  parser.ErrorCode = experrSqlParse;
  parser.SetText(text, 1, 1);
  // NextToken loads the first token before ParseExpression reads it.
  parser.NextToken();
  TTokenTree tree = parser.ParseExpression(flags);
  // Leftover text fails the test, but the partial tree is still returned.
  if (!parser.TokenIs(ttEnd)) ADD_FAILURE() << "text left after the expression: " << text;
  return tree;
}

inline void VerifyTree(TExpToken& tree, TExpColumnBinder* binder, bool condition = false) {
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = experrSqlParse;
  verifier.ErrorContext = StatementContextName;
  // With a null binder, columns stay untyped; ExpVerifierTest's no-binder case relies on this.
  verifier.SetColumnCallback(binder);
  // When condition is true, bare Boolean-like operands are rewritten into comparisons with TRUE,
  // as the verifier tests show.
  verifier.VerifyExpression(tree, true, condition);
}

// Parses, verifies and evaluates; the result as an SQL literal.
inline std::string EvalText(const std::string& text, TTestTable& table, bool condition = false) {
  TTokenTree tree = ParseText(text);
  VerifyTree(*tree, &table, condition);
  // The table serves as the column reader, so column tokens bound by VerifyTree read the row
  // values set through Set, SetText or SetNull.
  EvaluateExpression(*tree, nullptr, 0, &table);
  return ConstantValueText(*tree);
}

}  // namespace pictova::db::test
