// The evaluator: operators, NULL rules, predicates, conversions, and the
// calls into the cursor and statement services.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "db/core/bcd.h"
#include "db/core/expressions/exp_math_errors.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

// Fixture whose table holds a single row; SetUp fills the values the cases read, and a test that
// needs a different value changes it before evaluating.
class ExpEvaluatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.SetText("Name", "Smith");
    table_.Set<std::int32_t>("Qty", 7);
    table_.Set<std::int16_t>("Small", -3);
    // 40000 lies above the int16 range, so mixing W with Small needs a wider type: -3 + 40000
    // gives 39997 below.
    table_.Set<std::uint16_t>("W", 40000);
    // 5000000000 exceeds int32, so Big is the 64-bit operand in the mixed arithmetic cases.
    table_.Set<std::int64_t>("Big", 5000000000LL);
    table_.Set<double>("Price", 2.5);
    TBcd amount;
    // The same scale appears in the other tests: 12500 reads back as 1.25.
    CurrencyToBcd(2, amount, 123400);  // 12.34
    table_.Set("Amount", amount);
    table_.Set<std::uint16_t>("Active", 1);
    table_.Set<std::uint16_t>("Paid", 0);
    table_.SetDate("D", 2000, 3, 1);
    // T counts milliseconds: 3600000 is one hour, so T + 1000 prints as '01:00:01'.
    table_.Set<std::int32_t>("T", 3600000);
    // TS is 2000-03-01 in milliseconds plus 43200000 ms (noon). So TS - D gives 43200000, and
    // CAST(TS AS DATE) equals D.
    table_.Set<double>("TS", DayNumberOfDate(2000, 3, 1) * 86400000.0 + 43200000.0);
    table_.SetText("Notes", "a memo text");
    table_.SetText("Code", "AB");
    table_.Set<std::uint32_t>("Raw", 0x01020304u);
  }
  // Returns the text EvalText prints for the expression over this row; cases compare it with
  // 'TRUE', 'FALSE', 'NULL', numbers or quoted text.
  std::string Eval(const std::string& text) { return EvalText(text, table_); }

  TTestTable table_{StandardColumns()};
};

// One expression and the exact printed value expected from it.
struct Case {
  const char* text;
  const char* value;
};

TEST_F(ExpEvaluatorTest, TwoValuedNullRules) {
  // Both columns are NULL, so the cases cover NULL columns as well as the NULL literal.
  table_.SetNull("Name");
  table_.SetNull("Qty");
  // NULL equals NULL and sorts below every value: NULL > 5 is FALSE and 'A' >= NULL is TRUE. A
  // NULL text compares as '', arithmetic on NULL stays NULL, and Name + 'x' gives 'x'. NOT (Qty =
  // 1) is TRUE because the comparison yields FALSE, not an unknown.
  const Case cases[] = {
      {"NULL = NULL", "TRUE"}, {"Qty IS NULL", "TRUE"},   {"Qty IS NOT NULL", "FALSE"},
      {"NULL <> 5", "TRUE"},   {"NULL > 5", "FALSE"},     {"Qty >= Qty", "TRUE"},
      {"Qty > Qty", "FALSE"},  {"Qty <= 5", "FALSE"},     {"'A' > ''", "TRUE"},
      {"'A' = ''", "FALSE"},   {"'' = ''", "TRUE"},       {"Name = ''", "TRUE"},
      {"'A' >= NULL", "TRUE"}, {"Name < 'a'", "TRUE"},    {"Name <> 'a'", "TRUE"},
      {"Name + 'x'", "'x'"},   {"5 + NULL", "NULL"},      {"Qty * 2", "NULL"},
      {"-Qty", "NULL"},        {"NOT (Qty = 1)", "TRUE"},
  };
  // Streaming the text names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  // A text joined with an untyped NULL keeps the text (the sum itself has no
  // type: the pair has no result type).
  TTokenTree joined = ParseText("'ab' + NULL");
  // The tree is built and evaluated by hand rather than through Eval, so the root token itself can
  // be checked for IsNull and its raw text.
  VerifyTree(*joined, &table_);
  EvaluateExpression(*joined, nullptr, 0, &table_);
  EXPECT_FALSE(joined->IsNull);
  EXPECT_STREQ(joined->Text(), "ab");
}

// Two texts joined by "+" or CONCAT make a value of both sizes less one,
// whatever part of them the texts fill.
TEST_F(ExpEvaluatorTest, JoinedTextsTakeBothSizes) {
  // Each case also carries the DataSize expected on the root.
  const struct {
    const char* text;
    const char* value;
    std::int32_t size;
  } cases[] = {
      {"'abc' + 'de'", "'abcde'", 6},
      {"CAST('ab' AS VARCHAR(10)) + 'c'", "'abc'", 12},
      {"CONCAT(CAST('ab' AS VARCHAR(10)), CAST('c' AS CHAR(4)))", "'abc'", 15},
      {"Name + ''", "'Smith'", 6},
      {"'' + ''", "''", 1},
      {"Notes + '!'", "'a memo text!'", 13},
  };
  for (const auto& c : cases) {
    // '' has size 1, so a literal's size is its length plus one. 'abc' (4) joined with 'de' (3)
    // gives 4 + 3 - 1 = 6. A VARCHAR(10) cast has 11, so joining it with 'c' (2) gives 12, though
    // only 'abc' is filled.
    TTokenTree tree = ParseText(c.text);
    VerifyTree(*tree, &table_);
    EvaluateExpression(*tree, nullptr, 0, &table_);
    EXPECT_EQ(ConstantValueText(*tree), c.value) << c.text;
    EXPECT_EQ(tree->DataSize, c.size) << c.text;
  }
}

// 7 / 2 gives 3.5 and division or MOD by zero gives NULL. MOD keeps the dividend's sign, so -7 MOD
// 2 is -1, and Big MOD 3 is 2 because 5000000000 = 3 * 1666666666 + 2. The BCD cases print two
// places: Amount / 4 = 3.085 shows as 3.09 and Amount * Amount = 152.2756 as 152.28. D minus
// 2000-02-01 is 29 because February 2000 has 29 days.
TEST_F(ExpEvaluatorTest, ArithmeticInTheWidestForm) {
  const Case cases[] = {
      {"7 / 2", "3.5"},
      {"7 MOD 0", "NULL"},
      {"7 / 0", "NULL"},
      {"7.5 / 0", "NULL"},
      {"-7 MOD 2", "-1"},
      {"Big MOD 3", "2"},
      {"2147483646 + 1", "2147483647"},
      {"Small + W", "39997"},
      {"W * W", "1600000000"},
      {"Big + Qty", "5000000007"},
      {"Qty * Price", "17.5"},
      {"Amount + 1", "13.34"},
      {"Amount * 2", "24.68"},
      {"Amount / 4", "3.09"},
      {"Amount * Amount", "152.28"},
      {"Amount * Price", "30.85"},
      {"Amount - Amount", "0"},
      {"-Amount", "-12.34"},
      {"+Small", "-3"},
      {"-Qty", "-7"},
      {"D - CAST('2000-02-01' AS DATE)", "29"},
      {"D + 1", "'2000-03-02'"},
      {"D - 1", "'2000-02-29'"},
      {"T + 1000", "'01:00:01'"},
      {"T - T", "0"},
      {"TS - D", "43200000"},
      {"TS + 1000", "'2000-03-01 12:00:01'"},
      {"TS - TS", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// Active, holding 1, is expected to equal 5. Name < 'smith' is TRUE, so text comparison here is
// case-sensitive. BETWEEN 8 AND 1 is FALSE, so the bounds are not swapped.
TEST_F(ExpEvaluatorTest, ComparisonsOfEveryComparablePair) {
  const Case cases[] = {
      {"Small < Qty", "TRUE"},
      {"W > Big", "FALSE"},
      {"Price = 2.5", "TRUE"},
      {"Amount = 12.34", "TRUE"},
      {"Amount > Qty", "TRUE"},
      {"Amount < 12.345", "TRUE"},
      {"Big > 4999999999.5", "TRUE"},
      {"Active = 5", "TRUE"},
      {"Paid = 0", "TRUE"},
      {"Active <> Paid", "TRUE"},
      {"D < TS", "TRUE"},
      {"D = CAST(TS AS DATE)", "TRUE"},
      {"T >= '01:00'", "TRUE"},
      {"Name > 'Smit'", "TRUE"},
      {"Name >= 'Smith'", "TRUE"},
      {"Name < 'smith'", "TRUE"},
      {"Code = 'AB'", "TRUE"},
      {"Notes = 'a memo text'", "TRUE"},
      {"Raw = Raw", "TRUE"},
      {"Qty BETWEEN 1 AND 7", "TRUE"},
      {"Qty NOT BETWEEN 8 AND 9", "TRUE"},
      {"Qty BETWEEN 8 AND 1", "FALSE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

TEST_F(ExpEvaluatorTest, LikeAndInPredicates) {
  // With Code NULL, LIKE '%' is FALSE and NOT LIKE 'x' is TRUE: a NULL matches no pattern.
  table_.SetNull("Code");
  // The IN cases treat NULL as a value that equals NULL, so NULL IN (1, NULL) is TRUE and NULL NOT
  // IN (1) is TRUE.
  const Case cases[] = {
      {"'a%b' LIKE 'a\\%b' ESCAPE '\\'", "TRUE"},
      {"'axb' LIKE 'a\\%b' ESCAPE '\\'", "FALSE"},
      {"Name LIKE 'Sm_th'", "TRUE"},
      {"Name LIKE 'sm%'", "FALSE"},
      {"Code LIKE '%'", "FALSE"},
      {"Code NOT LIKE 'x'", "TRUE"},
      {"Name NOT LIKE 'S%'", "FALSE"},
      {"1 IN (NULL, 1)", "TRUE"},
      {"NULL IN (1, NULL)", "TRUE"},
      {"NULL NOT IN (1)", "TRUE"},
      {"Qty IN (1, 2, 3)", "FALSE"},
      {"Qty NOT IN (1, 2, 3)", "TRUE"},
      {"Name IN ('x', 'Smith')", "TRUE"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

TEST_F(ExpEvaluatorTest, AndOrDecideByTheRightOperandFirst) {
  struct Step {
    const char* text;
    const char* value;
    // Number of column reads the table is expected to record during the evaluation.
    int reads;
  };
  const Step steps[] = {
      {"Qty = 7 AND FALSE", "FALSE", 0},
      {"Qty = 7 OR TRUE", "TRUE", 0},
      {"Qty = 7 AND TRUE", "TRUE", 1},
      {"Qty = 7 OR FALSE", "TRUE", 1},
  };
  for (const Step& s : steps) {
    // The counter is reset so each step counts only its own reads.
    table_.reads = 0;
    EXPECT_EQ(Eval(s.text), s.value) << s.text;
    // A FALSE on the right decides AND, and a TRUE decides OR, with 0 reads of Qty. Otherwise the
    // left side is read once.
    EXPECT_EQ(table_.reads, s.reads) << s.text;
  }
}

TEST_F(ExpEvaluatorTest, NullTextReadsAsEmptyWhateverTheBufferHolds) {
  // A reader that marks a value NULL but leaves older bytes behind.
  struct TStaleReader : TExpColumnReader {
    // The text is written before the null flag, so any comparison that looked at the bytes would
    // see "zzz".
    bool GetColumnValue(const void*, TExpToken& column) override {
      column.SetText("zzz", 3);
      column.IsNull = true;
      return true;
    }
  } reader;
  // 'zzz' is greater than 'a' and matches 'z%', so the FALSE results show the stale bytes were
  // ignored. LENGTH gives 0 while UPPER gives NULL.
  for (const Case& c : {Case{"Name > 'a'", "FALSE"}, Case{"Name >= 'a'", "FALSE"}, Case{"Name + 'x'", "'x'"},
                        Case{"LENGTH(Name)", "0"}, Case{"UPPER(Name)", "NULL"}, Case{"Name LIKE 'z%'", "FALSE"}}) {
    TTokenTree tree = ParseText(c.text);
    VerifyTree(*tree, &table_);
    // table_ binds the column types in VerifyTree, while the stale reader supplies the values
    // here.
    EvaluateExpression(*tree, nullptr, 0, &reader);
    EXPECT_EQ(ConstantValueText(*tree), c.value) << c.text;
  }
}

TEST_F(ExpEvaluatorTest, ConversionsThatFailGiveNull) {
  // CAST(12.7 AS INTEGER) truncates to 12. A cast to a shorter VARCHAR keeps the leading
  // characters: Big's 5000000000 becomes '500' and Notes becomes 'a me'.
  const Case cases[] = {
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"CAST('12' AS INTEGER)", "12"},
      {"CAST(12.7 AS INTEGER)", "12"},
      {"CAST(Qty AS VARCHAR(3))", "'7'"},
      {"CAST(Big AS VARCHAR(3))", "'500'"},
      {"CAST('x' AS DATE)", "NULL"},
      {"CAST('2007-01-02' AS DATE)", "'2007-01-02'"},
      {"CAST(Qty AS BOOLEAN)", "TRUE"},
      {"CAST(Price AS DECIMAL(5,1))", "2.5"},
      {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(Notes AS VARCHAR(4))", "'a me'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// An integer result keeps the width its type gives it, and one that width
// cannot hold raises the overflow error rather than wrapping.
TEST_F(ExpEvaluatorTest, IntegerResultsOutsideTheirTypeRaiseAnOverflow) {
  // These stay inside their widths. Big * 1844674407 = 9223372035000000000 is just below the int64
  // maximum 9223372036854775807, and -2147483647 - 1 reaches the int32 minimum exactly.
  const Case fits[] = {
      {"-2147483647 - 1", "-2147483648"},
      {"Small * W", "-120000"},
      {"W * W", "1600000000"},
      {"Big * 1844674407", "9223372035000000000"},
      {"-(Big * -1)", "5000000000"},
      {"ABS(-2147483647)", "2147483647"},
      {"-Small", "3"},
      {"Qty MOD -1", "0"},
      {"D + 1", "'2000-03-02'"},
  };
  for (const Case& c : fits) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  // 65536 * 65536 = 4294967296 and W * W * 2 = 3200000000 both exceed int32. Negating or taking
  // ABS of -2147483648 leaves the range, and Big * Big exceeds int64.
  for (const char* text : {"2147483647 + 1", "-2147483647 - 2", "W * W * 2", "65536 * 65536", "-W",
                           "-(-2147483647 - 1)", "ABS(-2147483647 - 1)", "Big * Big", "9223372036854775807 + Qty",
                           "-9223372036854775807 - Qty", "Qty - 9223372036854775807 - 2147483647", "D + 2147483647"}) {
    EXPECT_THROW(Eval(text), EIntOverflow) << text;
  }
  // At the int16 minimum, negation and ABS overflow, while Small + Small is expected to give
  // -65536, a value wider than int16.
  table_.Set<std::int16_t>("Small", -32768);
  EXPECT_THROW(Eval("-Small"), EIntOverflow);
  EXPECT_THROW(Eval("ABS(Small)"), EIntOverflow);
  EXPECT_EQ(Eval("Small + Small"), "-65536");
}

// Floating results out of range, or undefined like SQRT(-1) and a fractional power of -8, are
// expected to raise EOverflow or EInvalidOp.
TEST_F(ExpEvaluatorTest, FloatFailuresRaiseThePlatformsErrors) {
  EXPECT_THROW(Eval("Price * 1e308"), EOverflow);
  EXPECT_THROW(Eval("SQRT(-1)"), EInvalidOp);
  EXPECT_THROW(Eval("POWER(10, 400)"), EOverflow);
  EXPECT_THROW(Eval("POWER(-8, 0.5)"), EInvalidOp);
}

TEST_F(ExpEvaluatorTest, AColumnWithoutAReaderIsAnInternalError) {
  TTokenTree tree = ParseText("1 +\n  Qty");
  VerifyTree(*tree, &table_);
  const TEngineErrorReport error = CatchEngineError([&] { EvaluateExpression(*tree, nullptr, 0, nullptr); });
  EXPECT_EQ(error.Code, 11949);
  EXPECT_EQ(error.Message, "Internal error: Column \"Qty\" specified illegally");
  EXPECT_EQ(error.Line, 2);
  EXPECT_EQ(error.Column, 3);
}

TEST_F(ExpEvaluatorTest, BooleanResultsAreAlwaysZeroOrOne) {
  TExpToken left, right, result;
  left.DataType = right.DataType = fldBoolean;
  // 7 is a boolean value other than 0 or 1, so the checks show results are normalized rather than
  // copied.
  left.Set<std::uint16_t>(7);
  right.Set<std::uint16_t>(0);
  EvaluateUnaryOperator(ecNot, right, result);
  EXPECT_EQ(result.Get<std::uint16_t>(), 1);
  // 7 <> 0 is expected to produce exactly 1.
  EvaluateBinaryOperator(ecNotEqual, left, right, 0, result);
  EXPECT_EQ(result.Get<std::uint16_t>(), 1);
  EvaluateBinaryOperator(ecEqual | 0x80, left, left, 0, result);
  EXPECT_EQ(result.Get<std::uint16_t>(), 1) << "the binary step looks at the low 7 bits of the code";
  TExpToken target;
  target.DataType = fldBoolean;
  target.DataSize = 2;
  TExpToken source;
  source.DataType = fldInteger;
  source.DataSize = 4;
  source.Set<std::int32_t>(5);
  // An integer 5 assigned into a 2-byte boolean is expected to be stored as 1.
  AssignConvertedValue(target, source);
  EXPECT_EQ(target.Get<std::uint16_t>(), 1);
}

TEST_F(ExpEvaluatorTest, NumbersFromFieldBuffers) {
  std::uint8_t buffer[34] = {};
  const std::int64_t large = (std::int64_t{1} << 32) + 5;
  std::memcpy(buffer, &large, 8);
  // (1 << 32) + 5 read as an integer gives 5, while the float read keeps the whole 64-bit value.
  EXPECT_EQ(IntegerFromFieldBuffer(fldLargeInt, buffer), 5);
  EXPECT_DOUBLE_EQ(FloatFromFieldBuffer(fldLargeInt, buffer), static_cast<double>(large));
  const double f = 2.75;
  std::memcpy(buffer, &f, 8);
  // The buffer now holds the bytes of 2.75.
  EXPECT_EQ(IntegerFromFieldBuffer(fldFloat, buffer), 0) << "a float count counts as 0";
  TBcd bcd;
  CurrencyToBcd(2, bcd, 12500);
  std::memcpy(buffer, &bcd, sizeof bcd);
  EXPECT_DOUBLE_EQ(FloatFromFieldBuffer(fldBcd, buffer), 1.25);
  // The buffer still holds the BCD bytes; read as a date, the float read gives 0.
  EXPECT_EQ(FloatFromFieldBuffer(fldDate, buffer), 0);
  EXPECT_EQ(SignOfInteger(-9), -1);
  EXPECT_EQ(SignOfInteger(0), 0);
}

// A statement double for IN (SELECT ...): the "result" holds the rows
// whose value equals the tested value.
struct TSubQueryDouble : TExpStatement, TExpCursor {
  // Values of the sub-query's single column.
  std::vector<std::int32_t> rows;
  // Count of rows equal to the tested value; each ExecuteSubQuery sets it, and GetRecordCount
  // reports it.
  std::int32_t matching = 0;
  int executions = 0;
  // The double serves as the sub-query's statement and, through GetResultCursor, as its cursor.
  TExpStatement* CreateSubQuery(TExpParserOwner*) override { return this; }
  void ParseStatement(TExpressionParser& parser, TExpStatement*) override {
    while (!parser.TokenIs(')')) parser.NextToken();
  }
  std::string GetStatementText() override { return "SELECT v FROM s"; }
  void ExecuteSubQuery(TExpToken& predicate) override {
    ++executions;
    // The tested value is the predicate's first argument.
    const TExpToken& value = *predicate.Arguments[0];
    matching = 0;
    // A NULL tested value matches no row.
    for (std::int32_t row : rows) matching += !value.IsNull && value.Get<std::int32_t>() == row;
  }
  TExpCursor* GetResultCursor() override { return this; }
  TExpSource* AddSourceTable(std::string_view) override { return nullptr; }
  std::string GetTableName() override { return "s"; }
  bool TextSearch(std::int16_t, std::string_view, std::string_view, std::string_view) override { return false; }
  std::int32_t TextOccurs(std::int16_t, std::string_view, std::string_view, std::string_view) override { return 0; }
  std::int32_t GetLastAutoIncValue() override { return 0; }
  std::int32_t GetRecordCount() override { return matching; }
};

// Qty 7 is in {3, 7, 9} and Small -3 is not, so both predicates hold and the AND is TRUE.
// executions is 2 after the first evaluation, one per IN predicate. With Qty 4 the first predicate
// fails.
TEST_F(ExpEvaluatorTest, InSubQueryAsksTheStatementForEveryRow) {
  TSubQueryDouble statement;
  statement.rows = {3, 7, 9};
  TExpressionParser parser(nullptr);
  // CurrentQuery is the statement the parser asks for sub-queries through CreateSubQuery.
  parser.CurrentQuery = &statement;
  parser.SetText("Qty IN (SELECT v FROM s) AND Small NOT IN (SELECT v FROM s)", 1, 1);
  parser.NextToken();
  TTokenTree tree = parser.ParseExpression(pfPredicates | pfSubQueries);
  // The statement's binder types the sub-query's column.
  struct TBinder : TExpColumnBinder {
    explicit TBinder(TTestTable& table) : table_(table) {}
    bool BindColumn(TExpToken& column) override {
      // A sub-query column has a Query and no name; every other column is bound by the test table.
      if (column.Query == nullptr || !column.ColumnName.empty()) return table_.BindColumn(column);
      column.DataType = fldInteger;
      column.DataSize = 4;
      return true;
    }
    TTestTable& table_;
  } binder(table_);
  VerifyTree(*tree, &binder);
  EvaluateExpression(*tree, nullptr, 0, &table_);
  EXPECT_EQ(ConstantValueText(*tree), "TRUE");
  EXPECT_EQ(statement.executions, 2);
  table_.Set<std::int32_t>("Qty", 4);
  EvaluateExpression(*tree, nullptr, 0, &table_);
  EXPECT_EQ(ConstantValueText(*tree), "FALSE");
}

// TEXTSEARCH reaches the table, which records the searched text in lastSearch. TEXTOCCURS counts 2
// for 'e' in "a memo text".
TEST_F(ExpEvaluatorTest, TextSearchAndLastAutoIncWorkThroughTheSource) {
  EXPECT_EQ(Eval("TEXTSEARCH('memo' IN Notes)"), "TRUE");
  EXPECT_EQ(table_.lastSearch, "memo");
  EXPECT_EQ(Eval("TEXTSEARCH('none' IN Notes)"), "FALSE");
  EXPECT_EQ(Eval("TEXTOCCURS('e' IN Notes)"), "2");
  // The test table stands for a cursor: LASTAUTOINC needs a statement's
  // source table.
  table_.lastAutoInc = 41;
  // With no source on the tree, LASTAUTOINC gives 0 even though the table holds 41.
  EXPECT_EQ(Eval("LASTAUTOINC('T')"), "0");
  struct TSourceTable : TExpSource {
    explicit TSourceTable(TTestTable& cursor) : cursor_(cursor) {}
    bool IsSourceTable() const override { return true; }
    TExpCursor* SourceCursor() override { return &cursor_; }
    std::string SourceTableName() override { return "T"; }
    TTestTable& cursor_;
  } source(table_);
  TTokenTree tree = ParseText("LASTAUTOINC('T')");
  VerifyTree(*tree, &table_);
  // A source attached after verification lets LASTAUTOINC('T') reach the cursor by its table name.
  tree->Source = &source;
  EvaluateExpression(*tree, nullptr, 0, &table_);
  EXPECT_EQ(ConstantValueText(*tree), "41");
}

}  // namespace
}  // namespace pictova::db::test
