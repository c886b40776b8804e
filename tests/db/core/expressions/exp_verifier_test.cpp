// The type verifier: resolved columns, operand checks, result types,
// rewrites and the exact texts of its errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

class ExpVerifierTest : public ::testing::Test {
 protected:
  // The tree is parsed and then verified against table_. The caller keeps the tree to inspect the
  // types and rewrites.
  TTokenTree Verify(const std::string& text, bool condition = false) {
    TTokenTree tree = ParseText(text);
    VerifyTree(*tree, &table_, condition);
    return tree;
  }
  TEngineErrorReport Fails(const std::string& text, bool condition = false) {
    // This returns the report of the engine error that verification raised, or records a failure
    // if none was raised.
    return CatchEngineError([&] { Verify(text, condition); });
  }

  static std::vector<TTestColumn> Columns() {
    // Bin adds a plain BLOB with subtype 0 to the standard columns, so "Bin + 'a'" can check the
    // plain-BLOB error.
    std::vector<TTestColumn> columns = StandardColumns();
    columns.push_back({"Bin", fldBlob, 0, 8});
    return columns;
  }
  TTestTable table_{Columns()};
};

TEST_F(ExpVerifierTest, TypeListsNameTheSetsMembersInOrder) {
  // Each list starts with NULL and puts "or" before its last member, with no "or" when there are
  // only two.
  EXPECT_EQ(TypeSetText(tsNumeric), "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD");
  EXPECT_EQ(TypeSetText(tsTemporal), "NULL, Date, Time, or Timestamp");
  EXPECT_EQ(TypeSetText(tsMemo), "NULL, Memo");
  EXPECT_EQ(TypeSetText(tsBoolean), "NULL, Boolean");
  EXPECT_EQ(TypeSetText(tsText), "NULL, FixedChar, GUID, or String");
  EXPECT_EQ(TypeSetText(tsAny),
            "NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
            "Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB");
  EXPECT_EQ(TypeSetText(tsBlob), "NULL, Memo, Graphic, or BLOB");
}

TEST_F(ExpVerifierTest, BooleanOperandsOfAConditionBecomeComparisonsWithTrue) {
  // With condition true, a bare Boolean column becomes "Active = TRUE", with TRUE held as a 16-bit
  // 1.
  TTokenTree active = Verify("Active", true);
  EXPECT_EQ(active->Kind, tkBinary);
  EXPECT_EQ(active->Code, ecEqual);
  EXPECT_EQ(active->Left->ColumnName, "Active");
  EXPECT_EQ(active->Right->Name, "TRUE");
  EXPECT_EQ(active->Right->Get<std::uint16_t>(), 1);
  EXPECT_EQ(ExpressionToText(active.get()), "Active = TRUE");

  // The rewrite reaches operands under NOT and on both sides of AND.
  TTokenTree both = Verify("NOT Active AND Paid", true);
  EXPECT_EQ(ExpressionToText(both.get()), "NOT Active = TRUE AND Paid = TRUE");
  EXPECT_EQ(both->Left->Left->Code, ecEqual);
  EXPECT_EQ(both->Right->Code, ecEqual);

  // An integer column and even the literal TRUE are rewritten the same way.
  TTokenTree quantity = Verify("Qty OR TRUE", true);
  EXPECT_EQ(ExpressionToText(quantity.get()), "Qty = TRUE OR TRUE = TRUE");

  // Function arguments are not rewritten, and without the condition flag a bare column stays a
  // column.
  TTokenTree argument = Verify("IF(Active, 1, 2) = 1", true);
  EXPECT_EQ(argument->Left->Arguments[0]->Kind, tkColumn) << "a function's argument stays as it is";
  TTokenTree notCondition = Verify("Active");
  EXPECT_EQ(notCondition->Kind, tkColumn);
}

TEST_F(ExpVerifierTest, DateTextsCompareAsDates) {
  // A date text compared with a date column is turned into a fldDate day number.
  TTokenTree tree = Verify("D = '2007-03-01'");
  EXPECT_EQ(tree->Right->DataType, fldDate);
  EXPECT_EQ(tree->Right->Get<std::int32_t>(), DayNumberOfDate(2007, 3, 1));
  // Conversion works with the text on the left too. Times become milliseconds: 12:30 is (12*60 +
  // 30)*60000 = 45000000.
  TTokenTree reversed = Verify("'12:30' < T");
  EXPECT_EQ(reversed->Left->DataType, fldTime);
  EXPECT_EQ(reversed->Left->Get<std::int32_t>(), (12 * 60 + 30) * 60000);
  TTokenTree listed = Verify("D IN ('2007-01-01', '2008-01-01')");
  EXPECT_EQ(listed->Arguments[2]->DataType, fldDate);

  // Month 13 is refused, and the column points at the literal's opening quote: "D = " fills
  // columns 1 to 4, so the quote is at 5.
  const TEngineErrorReport error = Fails("D = '2007-13-01'");
  EXPECT_EQ(error.Message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2007-13-01' in SQL statement");
  EXPECT_EQ(error.Column, 5);
}

struct TypeCase {
  const char* text;
  std::uint8_t type;
  std::uint8_t subType;
  std::int32_t size;
  std::uint8_t scale;
};

TEST_F(ExpVerifierTest, ResultTypesOfOperatorsAndFunctions) {
  // String sizes count one terminator. 'abc' + 'de' gives 3 + 2 + 1 = 6, CONCAT(Name, Code) gives
  // 30 + 10 + 1 = 41, and VARCHAR(20) gives 21. Mixing BCD with an integer keeps BCD and its scale
  // of 2, while mixing BCD with a float gives fldFloat.
  const TypeCase cases[] = {
      {"'abc' + 'de'", fldString, 0, 6, 0},
      {"'abc' + Notes", fldBlob, fldstMemo, 11, 0},
      {"Notes + 'abc'", fldBlob, fldstMemo, 11, 0},
      {"Qty + D", fldDate, 0, 4, 0},
      {"D + Qty", fldDate, 0, 4, 0},
      {"D - D", fldInteger, 0, 4, 0},
      {"D - Qty", fldDate, 0, 4, 0},
      {"T - T", fldInteger, 0, 4, 0},
      {"TS - D", fldFloat, 0, 8, 0},
      {"TS - Qty", fldTimestamp, 0, 8, 0},
      {"Qty / Qty", fldFloat, 0, 8, 0},
      {"W + Small", fldInteger, 0, 4, 0},
      {"Small * Big", fldLargeInt, 0, 8, 0},
      {"Amount * Price", fldFloat, 0, 8, 0},
      {"Amount * Qty", fldBcd, 0, 34, 2},
      {"Qty / Amount", fldBcd, 0, 34, 2},
      {"Amount / Price", fldFloat, 0, 8, 0},
      {"Cash + 1", fldFloat, fldstMoney, 8, 0},
      {"Qty MOD Big", fldLargeInt, 0, 8, 0},
      {"-Small", fldSmallInt, 0, 2, 0},
      {"NOT Active", fldBoolean, 0, 2, 0},
      {"Qty > 1", fldBoolean, 0, 2, 0},
      {"Name LIKE 'a%'", fldBoolean, 0, 2, 0},
      {"SUM(Small)", fldInteger, 0, 4, 0},
      {"SUM(Qty)", fldLargeInt, 0, 8, 0},
      {"SUM(Price)", fldFloat, 0, 8, 0},
      {"SUM(NULL)", fldFloat, 0, 8, 0},
      {"AVG(D)", fldDate, 0, 4, 0},
      {"MAX(Id)", fldInteger, 0, 4, 0},
      {"MIN(Name)", fldString, 0, 31, 0},
      {"COUNT(*)", fldInteger, 0, 4, 0},
      {"STDDEV(Qty)", fldFloat, 0, 8, 0},
      {"UPPER(Notes)", fldBlob, fldstMemo, 8, 0},
      {"SUBSTRING(Name FROM 2)", fldString, 0, 31, 0},
      {"REPLACE('a' WITH 'b' IN Code)", fldString, fldstFixed, 11, 0},
      {"POSITION('a' IN Name)", fldInteger, 0, 4, 0},
      {"LTRIM(Name)", fldString, 0, 31, 0},
      {"REPEAT(Name, 3)", fldString, 0, 91, 0},
      {"REPEAT(Name, 0)", fldString, 0, 1, 0},
      {"CONCAT(Name, Code)", fldString, 0, 41, 0},
      {"CONCAT(Name, Notes)", fldBlob, fldstMemo, 38, 0},
      {"CAST(Qty AS VARCHAR(20))", fldString, 0, 21, 0},
      {"CAST(Qty AS VARCHAR)", fldString, 0, 4, 0},
      {"CAST(NULL AS CHAR)", fldString, fldstFixed, 10, 0},
      {"CAST(NULL AS WIDECHAR(256))", fldString, fldstWide, 257, 0},
      {"CAST(Name AS GUID)", fldString, fldstGuid, 39, 0},
      {"CAST(Qty AS DECIMAL(10,4))", fldBcd, 0, 34, 4},
      {"CAST(Name AS BYTES(4))", fldBytes, 0, 4, 0},
      {"CAST(Name AS MEMO)", fldBlob, fldstMemo, 31, 0},
      {"CAST('2007-01-01' AS DATE)", fldDate, 0, 4, 0},
      {"EXTRACT(YEAR FROM '2007-01-01')", fldInteger, 0, 4, 0},
      {"HOURSFROMMSECS(Big)", fldInteger, 0, 4, 0},
      {"IF(Active, 1, 2.5)", fldFloat, 0, 8, 0},
      {"IF(Active, Amount, 1)", fldBcd, 0, 34, 2},
      {"COALESCE(NULL, Qty, Small)", fldInteger, 0, 4, 0},
      {"IFNULL(Name, 'a', 'bcd')", fldString, 0, 4, 0},
      {"NULLIF(Qty, 3)", fldInteger, 0, 4, 0},
      {"CASE WHEN Active THEN 'x' ELSE 'yz' END", fldString, 0, 3, 0},
      {"ABS(Small)", fldSmallInt, 0, 2, 0},
      {"ROUND(Amount, 1)", fldBcd, 0, 34, 2},
      {"MOD(Small, W)", fldInteger, 0, 4, 0},
      {"CEILING(Price)", fldLargeInt, 0, 8, 0},
      {"SIGN(Price)", fldInteger, 0, 4, 0},
      {"SQRT(Qty)", fldFloat, 0, 8, 0},
      {"PI", fldFloat, 0, 8, 0},
      {"TEXTOCCURS('a' IN Notes)", fldInteger, 0, 4, 0},
      {"TEXTSEARCH('a' IN Name)", fldBoolean, 0, 2, 0},
      {"CURRENT_GUID", fldString, 0, 39, 0},
      {"CURRENT_TIMESTAMP", fldTimestamp, 0, 8, 0},
      {"LASTAUTOINC('T')", fldInteger, 0, 4, 0},
  };
  // Each case checks type, subtype, size and scale, and names the failing text in the message.
  for (const TypeCase& c : cases) {
    TTokenTree tree = Verify(c.text);
    EXPECT_EQ(tree->DataType, c.type) << c.text;
    EXPECT_EQ(tree->SubType, c.subType) << c.text;
    EXPECT_EQ(tree->DataSize, c.size) << c.text;
    EXPECT_EQ(tree->Scale, c.scale) << c.text;
  }
}

struct ErrorCase {
  const char* text;
  const char* message;
  std::int32_t column;
};

TEST_F(ExpVerifierTest, ErrorsNameTheTokenAndWhatWasExpected) {
  // The column is the 1-based start of the reported token: in "Name = Qty", Qty starts at column
  // 8, and in "Qty = 'a'" the quote is at 7. CAST lengths must lie between 1 and 512, and a
  // DECIMAL scale over 4 is reported at the scale's own position.
  const ErrorCase cases[] = {
      {"Qty LIKE 'a%'", "Expected NULL, Memo expression but instead found Qty in SQL statement", 1},
      {"Foo = 1", "Expected column name but instead found Foo in SQL statement", 1},
      {"Name = Qty",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty in SQL statement", 8},
      {"Qty = 'a'",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'a' in SQL statement",
       7},
      {"Active > TRUE",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
       "Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found Active in SQL statement",
       1},
      {"Qty AND Active", "Expected NULL, Boolean expression but instead found Qty in SQL statement", 1},
      {"Bin + 'a'", "Expected NULL expression but instead found 'a' in SQL statement", 7},
      {"Pic + 'a'",
       "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, "
       "Date, Time, Timestamp, Memo, or BLOB expression but instead found Pic in SQL statement",
       1},
      {"D + 1.5",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 1.5 in SQL statement",
       5},
      {"Name * 2",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found Name in SQL statement",
       1},
      {"Price MOD 2",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Price in SQL "
       "statement",
       1},
      {"Wide = 'a'",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found Wide in SQL "
       "statement",
       1},
      {"CAST(Qty AS VARCHAR(600))",
       "Length argument must be greater than 0 and less than or equal to 512 in SQL statement", 1},
      {"CAST(NULL AS WIDECHAR(257))",
       "Length argument must be greater than 0 and less than or equal to 512 in SQL statement", 1},
      {"CAST(Qty AS WIDECHAR(10))",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found CAST in SQL "
       "statement",
       1},
      {"CAST(Qty AS BYTES(0))", "Length argument must be greater than 0 and less than or equal to 512 in SQL statement",
       1},
      {"CAST(Qty AS DECIMAL(10,5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in SQL statement", 24},
      {"CAST(D AS BOOLEAN)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, or BCD expression but instead found D in SQL statement",
       6},
      {"CAST(Qty AS VARCHAR('a'))",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'a' in SQL statement",
       21},
      {"COALESCE(NULL, NULL)",
       "At least one of the COALESCE expression arguments must be a non-NULL value in SQL statement", 10},
      {"IF(Active, NULL, '')", "At least one of the IF expression arguments must be a non-NULL value in SQL statement",
       12},
      {"IF(Active, 1, 'a')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'a' in SQL statement",
       15},
      {"CASE WHEN Name THEN 1 END",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name in SQL "
       "statement",
       11},
      {"EXTRACT(YEAR FROM 'soon')",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in SQL statement", 19},
      {"EXTRACT(YEAR FROM Name)",
       "Expected NULL, Date, Time, or Timestamp expression but instead found Name in SQL statement", 19},
      {"TEXTSEARCH('a' IN 'b')", "Expected column name but instead found 'b' in SQL statement", 19},
      {"LASTAUTOINC(Name)", "Expected constant value but instead found Name in SQL statement", 13},
      {"LASTAUTOINC('../other/T')", "Expected table name but instead found '../other/T' in SQL statement", 13},
      {"LASTAUTOINC('c:\\x')", "Expected table name but instead found 'c:\\x' in SQL statement", 13},
      {"IDENT_CURRENT('..')", "Expected table name but instead found '..' in SQL statement", 15},
      {"REPEAT(Name, 10000000)", "Expression value larger than 67108864 bytes in SQL statement", 1},
      // Each further argument of IN and BETWEEN is checked as soon as it is
      // verified, before the next one is.
      {"Qty IN ('a', Nope)",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'a' in SQL statement",
       9},
      {"Qty BETWEEN 'a' AND Nope",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'a' in SQL statement",
       13},
      {"Name LIKE Nope ESCAPE 1", "Expected column name but instead found Nope in SQL statement", 11},
  };
  for (const ErrorCase& c : cases) {
    const TEngineErrorReport error = Fails(c.text);
    EXPECT_EQ(error.Message, c.message) << c.text;
    EXPECT_EQ(error.Line, 1) << c.text;
    EXPECT_EQ(error.Column, c.column) << c.text;
    EXPECT_EQ(error.Code, experrSqlParse) << c.text;
  }
}

TEST_F(ExpVerifierTest, FilterErrorsCarryTheFiltersCodeAndNames) {
  TTokenTree tree = ParseText("Qty LIKE 'a'");
  // The verifier is built by hand here, so that the filter code, context and names set below reach
  // the error report.
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = experrFilterParse;
  verifier.ErrorContext = FilterContextName;
  verifier.ErrorTableName = "Orders";
  verifier.ErrorDatabaseName = "/data";
  verifier.SetColumnCallback(&table_);
  const TEngineErrorReport error = CatchEngineError([&] { verifier.VerifyExpression(*tree, true, true); });
  EXPECT_EQ(error.Code, experrFilterParse);
  EXPECT_EQ(error.Table, "Orders");
  EXPECT_EQ(error.Database, "/data");
  // The filter context changes the message's ending to "in filter expression".
  EXPECT_EQ(error.Message, "Expected NULL, Memo expression but instead found Qty in filter expression");
  // RaiseKindExpected names each kind, joined by commas with "or" before the last, even when there
  // are only two.
  const TEngineErrorReport kinds = CatchEngineError([&] { verifier.RaiseKindExpected(*tree, {tkColumn, tkConstant}); });
  EXPECT_EQ(kinds.Message, "Expected column name, or constant value but instead found LIKE in filter expression");
  const TEngineErrorReport three = CatchEngineError([&] {
    verifier.RaiseKindExpected(*tree, {tkUnary, tkBinary, tkFunction});
  });
  EXPECT_EQ(three.Message,
            "Expected unary operator, binary operator, or function name but instead found LIKE in filter expression");
}

// With NULL allowed, an untyped left operand leaves the right one unchecked.
TEST_F(ExpVerifierTest, AnUntypedLeftOperandLeavesTheRightUnchecked) {
  // Each text has NULL on the left and a right operand that would be refused after a typed left
  // operand.
  for (const char* text : {"NULL AND Qty", "NULL OR Name", "NULL * 'a'", "NULL / D", "NULL MOD 2.5", "NULL = Pic",
                           "NULL < Active", "NULL + Pic", "NULL - 'a'"}) {
    EXPECT_NO_THROW(Verify(text)) << text;
  }
  // The reversed order still fails, on Qty, which is checked before the NULL.
  EXPECT_EQ(Fails("Qty AND NULL").Message, "Expected NULL, Boolean expression but instead found Qty in SQL statement");
}

TEST_F(ExpVerifierTest, WithoutABinderColumnsStayUntypedAndPassAsNull) {
  TTokenTree tree = ParseText("a + 1 > b AND c LIKE 'x'");
  // With no binder, a, b and c stay untyped (type 0), yet the whole condition is still typed
  // Boolean.
  VerifyTree(*tree, nullptr, true);
  EXPECT_EQ(tree->DataType, fldBoolean);
  EXPECT_EQ(tree->Left->Left->DataType, 0) << "an untyped operand gives an untyped sum";
}

TEST_F(ExpVerifierTest, NullIfGetsAWorkTokenOnceAndLastAutoIncItsSourceTable) {
  TTokenTree tree = Verify("NULLIF(Qty, 3)");
  // Verifying NULLIF adds a third, Boolean argument after the two given ones.
  ASSERT_EQ(tree->Arguments.size(), 3u);
  EXPECT_EQ(tree->Arguments[2]->DataType, fldBoolean);
  // A second verification must reuse that argument rather than append another.
  VerifyTree(*tree, &table_);
  EXPECT_EQ(tree->Arguments.size(), 3u) << "a second verification makes no second work token";

  struct TStatement : TExpStatement {
    TExpStatement* CreateSubQuery(TExpParserOwner*) override { return nullptr; }
    void ParseStatement(TExpressionParser&, TExpStatement*) override {}
    std::string GetStatementText() override { return {}; }
    void ExecuteSubQuery(TExpToken&) override {}
    TExpCursor* GetResultCursor() override { return nullptr; }
    // The double records each requested name and returns a fresh table with no columns, which
    // serves as the LASTAUTOINC source.
    TExpSource* AddSourceTable(std::string_view name) override {
      names.emplace_back(name);
      sources.push_back(std::make_unique<TTestTable>(std::vector<TTestColumn>{}, std::string(name)));
      return sources.back().get();
    }
    std::vector<std::string> names;
    std::vector<std::unique_ptr<TTestTable>> sources;
  } statement;
  // Through BinderStatement, the verifier reaches this statement double when it resolves the table
  // names of LASTAUTOINC and IDENT_CURRENT.
  table_.SetStatement(&statement);
  TTokenTree last = Verify("LASTAUTOINC('Orders') + IDENT_CURRENT('Lines')");
  ASSERT_EQ(statement.names.size(), 2u);
  EXPECT_EQ(statement.names[0], "Orders");
  EXPECT_EQ(last->Left->Source, statement.sources[0].get());
  // Clearing the pointer means table_ never holds a statement that is about to go out of scope.
  table_.SetStatement(nullptr);
}

TEST_F(ExpVerifierTest, CustomFunctionsCheckTheirArgumentsAgainstTheRegisteredTypes) {
  struct THooks : TExpEngineHooks {
    TExpCustomFunction twice{"Twice", fldInteger, 0, 4, {{fldInteger, 0}}};
    bool FindCustomFunction(std::string_view name, TExpCustomFunction& function) override {
      if (strcasecmp(std::string(name).c_str(), "TWICE") != 0) return false;
      function = twice;
      return true;
    }
  } hooks;
  // The hooks are registered for the whole engine, so they are cleared at the end of the test
  // before the local object is destroyed.
  SetExpEngineHooks(&hooks);
  // Lookup ignores case here, and "Qty + 1" is accepted as the registered integer argument.
  TTokenTree tree = Verify("twice(Qty + 1) = 4");
  EXPECT_EQ(tree->Left->Code, ecCustomFunction);
  EXPECT_EQ(tree->Left->DataType, fldInteger);
  EXPECT_EQ(tree->Left->DataSize, 4);
  // A string argument is refused against the registered fldInteger parameter, with the same
  // numeric type list that other integer checks give.
  const TEngineErrorReport error = Fails("Twice(Name) = 4");
  EXPECT_EQ(
      error.Message,
      "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
      "instead found Name in SQL statement");
  TTokenTree condition = Verify("Twice(Qty)", true);
  EXPECT_EQ(condition->Code, ecEqual) << "a bare integer function in a condition is compared with TRUE";
  SetExpEngineHooks(nullptr);
}

}  // namespace
}  // namespace pictova::db::test
