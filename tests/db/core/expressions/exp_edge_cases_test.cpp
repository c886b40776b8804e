// Edge cases across the expression language, each the smallest text that
// shows one rule: parse errors, verifier texts, evaluator and function
// values, folding and the expression text.
#include <gtest/gtest.h>

#include <string>

#include "db/core/bcd.h"
#include "db/core/expressions/exp_folding.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

// One expected parse failure: the text, the parse flags, the exact message, and the 1-based line
// and column the error reports.
struct ErrorCase {
  const char* text;
  std::uint8_t flags;
  const char* message;
  std::int32_t line;
  std::int32_t column;
};

TEST(ExpEdgeCasesTest, ParseErrors) {
  // Columns point at the offending token, or one past the end of the text when something is
  // missing, as in "(x = 1" at column 7. "LIKE" is refused when parsed with flags 0, and "SUM(*)"
  // even with pfAggregates. The last case shows that the line count and column restart after a
  // newline.
  const ErrorCase cases[] = {
      {"'abc", pfPredicates, "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"x = 1.2.3", pfPredicates, "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 5},
      {"x = #256", pfPredicates, "Expected character constant but instead found #256 in filter expression", 1, 5},
      {"a => b", pfPredicates, "Expected expression but instead found > in filter expression", 1, 4},
      {"Name LIKE 'A%'", 0, "Invalid expression LIKE found  in filter expression", 1, 6},
      {"SUM(*) > 1", pfAggregates, "Invalid expression * found  in filter expression", 1, 5},
      {"x = /* open", pfPredicates, "Missing / in filter expression", 1, 12},
      {"x NOT 5", pfPredicates, "Expected expression but instead found 5 in filter expression", 1, 7},
      {"CAST(x AS FOO)", pfPredicates, "Expected SQL data type but instead found FOO in filter expression", 1, 11},
      {"(x = 1", pfPredicates, "Missing ) in filter expression", 1, 7},
      {"LEFT(x 2)", pfPredicates, "Expected FOR or , but instead found 2 in filter expression", 1, 8},
      {"x.y = 1", pfPredicates, "Invalid expression . found  in filter expression", 1, 2},
      {"x = ?", pfPredicates, "Invalid expression ? found  in filter expression", 1, 5},
      {"EXTRACT(FOO FROM d)", pfPredicates,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "FOO in filter expression",
       1, 9},
      {"TRIM(x FROM y)", pfPredicates, "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression",
       1, 6},
      {"x IS 5", pfPredicates, "Expected NULL or NOT but instead found 5 in filter expression", 1, 3},
      {"x BETWEEN 1 OR 2", pfPredicates, "Expected AND but instead found OR in filter expression", 1, 13},
      {"CASE x THEN 1 END", pfPredicates, "Expected WHEN but instead found THEN in filter expression", 1, 8},
      {"x =\n  'ab", pfPredicates, "Expected ' but instead found 'a in filter expression", 2, 3},
  };
  // Each case uses a fresh parser; ErrorCode and ContextName are set before parsing, and NextToken
  // must load the first token before ParseExpression runs.
  for (const ErrorCase& c : cases) {
    const TEngineErrorReport error = CatchEngineError([&] {
      TExpressionParser parser(nullptr);
      parser.ErrorCode = experrFilterParse;
      parser.ContextName = FilterContextName;
      parser.SetText(c.text, 1, 1);
      parser.NextToken();
      parser.ParseExpression(c.flags);
    });
    EXPECT_EQ(error.Code, experrFilterParse) << c.text;
    EXPECT_EQ(error.Message, c.message) << c.text;
    EXPECT_EQ(error.Line, c.line) << c.text;
    EXPECT_EQ(error.Column, c.column) << c.text;
  }
}

struct ValueCase {
  const char* text;
  const char* value;
};

// Gives every value case the same row: Name "Smith", Qty 7 and D set to 1 January 2005.
class ExpEdgeValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.SetText("Name", "Smith");
    table_.Set<std::int32_t>("Qty", 7);
    table_.SetDate("D", 2005, 1, 1);
  }
  TTestTable table_{StandardColumns()};
};

TEST_F(ExpEdgeValuesTest, ValuesOfOperatorsAndFunctions) {
  // Some results worth noting: NULL = NULL is TRUE, division or MOD by zero gives NULL, and 7 / 2
  // gives 3.5. MOD takes the sign of the dividend (-7 MOD 2 is -1), and ROUND moves halves away
  // from zero. 2005-01-01 lies in ISO week 53, and 90000000 ms is 25 hours, so both its day and
  // hour parts are 1.
  const ValueCase cases[] = {
      {"NULL = NULL", "TRUE"},
      {"NULL <> 5", "TRUE"},
      {"NULL > 5", "FALSE"},
      {"'A' > ''", "TRUE"},
      {"'A' = ''", "FALSE"},
      {"'ab' + ''", "'ab'"},
      {"5 + NULL", "NULL"},
      {"7 / 2", "3.5"},
      {"7 MOD 0", "NULL"},
      {"7 / 0", "NULL"},
      {"-7 MOD 2", "-1"},
      {"'a%b' LIKE 'a\\%b' ESCAPE '\\'", "TRUE"},
      {"'axb' LIKE 'a\\%b' ESCAPE '\\'", "FALSE"},
      {"NULL NOT LIKE 'a'", "TRUE"},
      {"1 IN (NULL, 1)", "TRUE"},
      {"NULL IN (1, NULL)", "TRUE"},
      {"NULL NOT IN (1)", "TRUE"},
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 0 FOR 2)", "'ab'"},
      {"LEFT('abc', 10)", "'abc'"},
      {"RIGHT('abc', 10)", "'abc'"},
      {"LENGTH(NULL)", "0"},
      {"POSITION('' IN 'abc')", "0"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"ALLTRIM('   ')", "NULL"},
      {"COALESCE(NULL, 1)", "1"},
      {"NULLIF(3, 3)", "NULL"},
      {"IFNULL(NULL THEN 'a' ELSE 'b')", "'a'"},
      {"CASE WHEN 1 = 2 THEN 'x' END", "NULL"},
      {"EXTRACT(WEEK FROM D)", "53"},
      {"EXTRACT(DAYOFWEEK FROM CAST('2005-01-02' AS DATE))", "7"},
      {"DAYSFROMMSECS(90000000)", "1"},
      {"HOURSFROMMSECS(90000000)", "1"},
      {"ACOS(2)", "NULL"},
      {"LOG(0)", "NULL"},
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"TRUNC(-2.7)", "-2"},
      {"REPEAT('ab', 3)", "'ababab'"},
      {"REPLACE('a' WITH 'b' IN 'banana')", "'bbnbnb'"},
      {"OCCURS('an' IN 'banana')", "2"},
      {"POSITION('an' IN 'banana')", "2"},
      {"UPPER('abc')", "'ABC'"},
      {"MOD(7, 3)", "1"},
      {"SIGN(-3)", "-1"},
      {"ABS(-3)", "3"},
      {"CEILING(1.2)", "2"},
      {"FLOOR(-1.2)", "-2"},
      {"POWER(2 TO 10)", "1024"},
      {"IF(1 = 1 THEN 'y' ELSE 'n')", "'y'"},
      {"CONCAT('a' WITH 'b')", "'ab'"},
      {"'abc' || 'de'", "'abcde'"},
  };
  // Results are compared as text, with string values in quotes and NULL written as NULL.
  for (const ValueCase& c : cases) EXPECT_EQ(EvalText(c.text, table_), c.value) << c.text;
}

// The verifier's steps as an owner calls them on parts of a tree.
TEST(ExpEdgeVerifierTest, StepsOwnersCallDirectly) {
  TTestTable table(StandardColumns());
  // VerifyTree gives the tree its types from the table, which the checks below need.
  TTokenTree date = ParseText("D");
  VerifyTree(*date, &table);
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = experrFilterParse;
  verifier.ErrorContext = FilterContextName;
  // This passes without raising, because D is a Date column.
  verifier.CheckTypeIn(*date, {fldDate, fldTimestamp}, false, {0});
  TEngineErrorReport error = CatchEngineError([&] { verifier.CheckTypeIn(*date, {fldInteger}, false, {0}); });
  EXPECT_EQ(error.Message, "Expected NULL, Integer expression but instead found D in filter expression");
  // The subtype list adds Currency to the expected types in the message.
  error = CatchEngineError([&] { verifier.RaiseTypeExpected(*date, {fldFloat}, {0, fldstMoney}); });
  EXPECT_EQ(error.Message, "Expected NULL, Currency, or Float expression but instead found D in filter expression");

  TTokenTree cast = ParseText("CAST(D AS TIME)");
  // Only the cast's argument is verified; CheckCastSource then refuses a Date source for a TIME
  // target and lists the accepted source types.
  VerifyTree(*cast->Arguments[0], &table);
  error = CatchEngineError([&] { verifier.CheckCastSource(*cast->Arguments[0], *cast); });
  EXPECT_EQ(error.Message,
            "Expected NULL, FixedChar, String, Bytes, VarBytes, Time, or Timestamp expression but instead found D in "
            "filter expression");

  TTokenTree active = ParseText("Active");
  VerifyTree(*active, &table);
  // A bare boolean column is turned into a comparison with TRUE, as the printed text shows.
  verifier.PromoteToBooleanCompare(*active, true);
  EXPECT_EQ(ExpressionToText(active.get()), "Active = TRUE");
}

TEST(ExpEdgeVerifierTest, ResultSubTypesOfBinaryOperators) {
  const struct {
    // A string joined with a memo gives a memo; money keeps its subtype under multiply and divide
    // by a plain number, but loses it under MOD and when a date is subtracted.
    std::uint8_t code, leftType, leftSub, rightType, rightSub, expected;
  } cases[] = {
      {ecAdd, fldString, 0, fldBlob, fldstMemo, fldstMemo},
      {ecAdd, fldBlob, 0, fldString, 0, fldstMemo},
      {ecAdd, fldString, 0, fldString, 0, 0},
      {ecMultiply, fldFloat, fldstMoney, fldInteger, 0, fldstMoney},
      {ecDivide, fldInteger, 0, fldFloat, fldstMoney, fldstMoney},
      {ecMod, fldFloat, fldstMoney, fldInteger, 0, 0},
      {ecSubtract, fldFloat, fldstMoney, fldDate, 0, 0},
  };
  for (const auto& c : cases) {
    // Only DataType and SubType are set; BinaryResultSubType is checked on those alone.
    TExpToken left, right;
    left.DataType = c.leftType;
    left.SubType = c.leftSub;
    right.DataType = c.rightType;
    right.SubType = c.rightSub;
    EXPECT_EQ(BinaryResultSubType(c.code, left, right), c.expected)
        << int(c.code) << " " << int(c.leftType) << " " << int(c.rightType);
  }
}

TEST(ExpEdgeTextTest, TextsOfTrees) {
  // Keyword forms print as comma-separated argument lists, as in EXTRACT(YEAR,d), and IN lists
  // print with " , " between their items.
  const ValueCase cases[] = {
      {"Price * 2 > 10", "Price * 2 > 10"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
      {"x IN (1, 2)", "x IN (1 , 2)"},
      {"NOT a = 1", "NOT a = 1"},
      {"-x", "-x"},
      {"x BETWEEN 1 AND 2", "x BETWEEN 1 AND 2"},
      {"UPPER(x)", "UPPER(x)"},
      {"SUBSTRING(x FROM 2 FOR 3)", "SUBSTRING(x,2,3)"},
      {"TRIM(LEADING 'a' FROM x)", "TRIM(LEADING 'a',x)"},
      {"x LIKE 'a%'", "x LIKE 'a%'"},
  };
  for (const ValueCase& c : cases) {
    TTokenTree tree = ParseText(c.text);
    EXPECT_EQ(ExpressionToText(tree.get()), c.value) << c.text;
  }
}

}  // namespace
}  // namespace pictova::db::test
