// The built-in functions, EXTRACT and custom function calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "db/core/calendar.h"
#include "db/core/expressions/exp_math_errors.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

// Fixture shared by every test below: each test starts from a fresh table whose columns SetUp
// fills, and Eval runs a text against that table through EvalText, returning the result as
// constant text.
class ExpFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two trailing blanks are deliberate: LENGTH(Name) counts them (7) and RTRIM(Name) drops
    // them ('Smith').
    table_.SetText("Name", "Smith  ");
    table_.Set<std::int32_t>("Qty", 7);
    table_.Set<std::uint16_t>("Active", 1);
    // A negative price lets ABS and SIGN show their handling of the sign.
    table_.Set<double>("Price", -2.5);
    // 2005-01-01; ExtractParts expects WEEK 53 and DAYOFWEEK 6 for this date.
    table_.SetDate("D", 2005, 1, 1);
    // A timestamp in milliseconds: the day number times 86400000 plus 13:14:15.678, i.e.
    // ((13*60+14)*60+15)*1000 = 47655000, plus 678; EXTRACT reads back 2007, 3, 4, 13, 14, 15 and
    // 678.
    table_.Set<double>("TS", DayNumberOfDate(2007, 3, 4) * 86400000.0 + ((13 * 60 + 14) * 60 + 15) * 1000.0 + 678);
    // A time of day in milliseconds: ((23*60+59)*60+58)*1000+999 = 86398999, one millisecond
    // before midnight.
    table_.Set<std::int32_t>("T", ((23 * 60 + 59) * 60 + 58) * 1000 + 999);
    table_.SetText("Code", "AB");
  }
  std::string Eval(const std::string& text) { return EvalText(text, table_); }
  // Without the verifier: trees it would refuse still evaluate.
  std::string EvalUnverified(const std::string& text) {
    // Parse and evaluate only; the tree is never passed to VerifyTree before evaluation.
    TTokenTree tree = ParseText(text);
    EvaluateExpression(*tree, nullptr, 0, &table_);
    return ConstantValueText(*tree);
  }

  // Every column the tests use must exist in StandardColumns; SetUp only assigns values.
  TTestTable table_{StandardColumns()};
};

// One expectation: an expression text and the constant text it must evaluate to, with strings
// quoted and the null value written as NULL.
struct Case {
  const char* text;
  const char* value;
};

// Positions are 1-based ('abcdef' FROM 2 FOR 3 gives 'bcd'). A start past the end or a negative
// length gives NULL, and so does an empty text result (ALLTRIM of blanks, REPLACE down to
// nothing). LENGTH and POSITION of NULL give 0.
TEST_F(ExpFunctionsTest, TextFunctions) {
  const Case cases[] = {
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 0 FOR 2)", "'ab'"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "'bcd'"},
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"SUBSTRING('abc' FROM 3 FOR 10)", "'c'"},
      {"LEFT('abc', 10)", "'abc'"},
      {"RIGHT('abc', 10)", "'abc'"},
      {"RIGHT('abc', 2)", "'bc'"},
      {"LEFT('abc', -1)", "NULL"},
      {"LENGTH(NULL)", "0"},
      {"LENGTH(Name)", "7"},
      {"POSITION('' IN 'abc')", "0"},
      {"POSITION('c' IN 'abc')", "3"},
      {"POSITION('x' IN NULL)", "0"},
      {"OCCURS('an' IN 'banana')", "2"},
      {"OCCURS('' IN 'banana')", "0"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'"},
      {"ALLTRIM('   ')", "NULL"},
      {"RTRIM(Name)", "'Smith'"},
      {"UPPER('abc')", "'ABC'"},
      {"LOWER(Code)", "'ab'"},
      {"UPPER(NULL)", "NULL"},
      {"REPLACE('a' WITH 'bb' IN 'banana')", "'bbbnbbnbb'"},
      {"REPLACE('a' WITH 'a' IN 'banana')", "'banana'"},
      {"REPLACE('' WITH 'x' IN 'banana')", "'banana'"},
      {"REPLACE('banana' WITH '' IN 'banana')", "NULL"},
      {"REPEAT('ab', 3)", "'ababab'"},
      {"REPEAT('ab', -3)", "NULL"},
      {"CONCAT(Code, 'c')", "'ABc'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  // CONCAT with a NULL argument keeps the other text; the node's own Text() is checked, which
  // carries no quotes.
  TTokenTree joined = ParseText("CONCAT('a', NULL)");
  VerifyTree(*joined, &table_);
  EvaluateExpression(*joined, nullptr, 0, &table_);
  EXPECT_STREQ(joined->Text(), "a");
}

// IF(65536, ...) shows that any nonzero value counts as true. IFNULL(Qty, 'a', 'bc') takes its
// third argument because Qty holds 7, not NULL.
TEST_F(ExpFunctionsTest, ChoiceFunctions) {
  const Case cases[] = {
      {"NULLIF(3, 3)", "NULL"},
      {"NULLIF(3, 4)", "3"},
      {"IFNULL(NULL THEN 'a' ELSE 'b')", "'a'"},
      {"IFNULL(Qty, 'a', 'bc')", "'bc'"},
      {"IF(Qty > 5, 'big', 'small')", "'big'"},
      {"IF(65536, 'true', 'false')", "'true'"},
      {"IF(Active, 1, 2.5)", "1"},
      {"COALESCE(NULL, Qty, 3)", "7"},
      {"CASE WHEN Qty = 1 THEN 'one' END", "NULL"},
      {"CASE Qty WHEN 1 THEN 'one' WHEN 7 THEN 'seven' ELSE 'many' END", "'seven'"},
      {"CASE WHEN Qty > 100 THEN 'x' ELSE 'y' END", "'y'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  // A COALESCE of nothing but NULLs goes through EvalUnverified and still evaluates, to NULL.
  EXPECT_EQ(EvalUnverified("COALESCE(NULL, NULL)"), "NULL");
}

// ROUND halves away from zero (2.5 to 3, -2.5 to -3), TRUNC cuts toward zero, and MOD keeps the
// dividend's sign (-7 MOD 3 is -1). Out-of-domain input and EXP overflow give NULL, not an error.
// Each *FROMMSECS yields a part, not a total: 90000000 ms is 25 h, so HOURSFROMMSECS gives 25 mod
// 24 = 1; 61234 ms gives 1 second; 3661000 ms gives 1 minute.
TEST_F(ExpFunctionsTest, NumericFunctions) {
  const Case cases[] = {
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(2.346, 2)", "2.35"},
      {"ROUND(Qty, 1)", "7"},
      {"TRUNC(-2.7)", "-2"},
      {"TRUNCATE(2.349, 2)", "2.34"},
      {"ROUND(CAST(2.25 AS DECIMAL(10,4)), 1)", "2.3"},
      {"ABS(Price)", "2.5"},
      {"ABS(-7)", "7"},
      {"SIGN(Price)", "-1"},
      {"SIGN(0)", "0"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(-2.1)", "-3"},
      {"MOD(7, 3)", "1"},
      {"MOD(-7, 3)", "-1"},
      {"ACOS(2)", "NULL"},
      {"ASIN(-2)", "NULL"},
      {"LOG(0)", "NULL"},
      {"LOG10(-1)", "NULL"},
      {"COT(0)", "NULL"},
      {"EXP(1000)", "NULL"},
      {"EXP(0)", "1"},
      {"LOG10(1000)", "3"},
      {"ATAN2(1, 1) * 4 = PI", "TRUE"},
      {"DEGREES(PI)", "180"},
      {"RADIANS(180) = PI", "TRUE"},
      {"POWER(2, 10)", "1024"},
      {"POWER(NULL, 2)", "NULL"},
      {"SQRT(16)", "4"},
      {"PI", "3.14159265358979"},
      {"DAYSFROMMSECS(90000000)", "1"},
      {"HOURSFROMMSECS(90000000)", "1"},
      {"YEARSFROMMSECS(31536000000 * 2 + 5)", "2"},
      {"MSECSFROMMSECS(1234)", "234"},
      {"SECSFROMMSECS(61234)", "1"},
      {"MINSFROMMSECS(3661000)", "1"},
      {"ABS(NULL)", "NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// Adding an integer to a date moves it by days, so D + 40 is day-of-year 41. A time value has WEEK
// 0 and YEAR 1, and a date has HOUR 0. Quoted texts are read as dates or times.
TEST_F(ExpFunctionsTest, ExtractParts) {
  const Case cases[] = {
      {"EXTRACT(WEEK FROM D)", "53"},
      {"EXTRACT(DAYOFWEEK FROM D)", "6"},
      {"EXTRACT(DAYOFWEEK FROM D + 1)", "7"},
      {"EXTRACT(DAYOFYEAR FROM D + 40)", "41"},
      {"EXTRACT(YEAR FROM TS)", "2007"},
      {"EXTRACT(MONTH FROM TS)", "3"},
      {"EXTRACT(DAY FROM TS)", "4"},
      {"EXTRACT(HOUR FROM TS)", "13"},
      {"EXTRACT(MINUTE FROM TS)", "14"},
      {"EXTRACT(SECOND FROM TS)", "15"},
      {"EXTRACT(MSECOND FROM TS)", "678"},
      {"EXTRACT(HOUR FROM D)", "0"},
      {"EXTRACT(HOUR FROM T)", "23"},
      {"EXTRACT(MSECOND FROM T)", "999"},
      {"EXTRACT(WEEK FROM T)", "0"},
      {"EXTRACT(YEAR FROM T)", "1"},
      {"EXTRACT(YEAR FROM '2010-06-07')", "2010"},
      {"EXTRACT(MINUTE FROM '10:45')", "45"},
      {"EXTRACT(HOUR FROM '2010-06-07 08:30')", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  // A NULL date makes every EXTRACT part NULL.
  table_.SetNull("D");
  EXPECT_EQ(Eval("EXTRACT(YEAR FROM D)"), "NULL");
}

// None of these evaluations is given a table. CURRENT_DATE may differ by one from the day read
// just before it, in case midnight passes between the two reads.
TEST_F(ExpFunctionsTest, ClockRandomAndGuid) {
  std::int32_t today = 0, now = 0;
  SplitDateTime(CurrentDateTime(), today, now);
  TTokenTree date = ParseText("CURRENT_DATE");
  EvaluateExpression(*date, nullptr, 0, nullptr);
  EXPECT_NEAR(date->Get<std::int32_t>(), today, 1);
  // The difference is the milliseconds into the day; the bound of two days allows a midnight
  // crossing between the two clock reads.
  TTokenTree stamp = ParseText("CURRENT_TIMESTAMP - CURRENT_DATE");
  VerifyTree(*stamp, nullptr);
  EvaluateExpression(*stamp, nullptr, 0, nullptr);
  EXPECT_GE(stamp->Get<double>(), 0);
  EXPECT_LT(stamp->Get<double>(), 86400000.0 * 2);
  // Fifty draws: RAND() stays in [0, 1), and RAND(10) is a whole number from 0 to 9.
  for (int i = 0; i < 50; ++i) {
    TTokenTree fraction = ParseText("RAND()");
    EvaluateExpression(*fraction, nullptr, 0, nullptr);
    EXPECT_GE(fraction->Get<double>(), 0);
    EXPECT_LT(fraction->Get<double>(), 1);
    TTokenTree whole = ParseText("RAND(10)");
    EvaluateExpression(*whole, nullptr, 0, nullptr);
    const double value = whole->Get<double>();
    EXPECT_EQ(value, std::floor(value));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 9);
  }
  TTokenTree guid = ParseText("CURRENT_GUID");
  EvaluateExpression(*guid, nullptr, 0, nullptr);
  const std::string text = guid->Text();
  // 38 characters, braces included.
  ASSERT_EQ(text.size(), 38u);
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
}

// With one record, SUM yields its argument's value for that record: 7 * 2 = 14, typed integer, and
// NULL once Qty is NULL.
TEST_F(ExpFunctionsTest, AggregatesCarryTheirArgumentsValuePerRecord) {
  TTokenTree tree = ParseText("SUM(Qty * 2)");
  VerifyTree(*tree, &table_);
  EvaluateExpression(*tree, nullptr, 0, &table_);
  EXPECT_EQ(tree->DataType, fldInteger);
  EXPECT_EQ(tree->Get<std::int32_t>(), 14);
  table_.SetNull("Qty");
  EvaluateExpression(*tree, nullptr, 0, &table_);
  EXPECT_TRUE(tree->IsNull);
}

// 100000000 repeats of 'ab' is 200000000 bytes, over the 67108864-byte limit, so code 11950 is
// raised instead of allocating. 2000000000 * 3 lies past the 32-bit range and still raises 11950.
TEST_F(ExpFunctionsTest, OversizedTextsAreAnErrorNotAnAllocation) {
  table_.Set<std::int32_t>("Qty", 100000000);
  TEngineErrorReport error = CatchEngineError([&] { Eval("REPEAT('ab', Qty)"); });
  EXPECT_EQ(error.Code, 11950);
  EXPECT_EQ(error.Message, "Expression value larger than 67108864 bytes");
  table_.Set<std::int32_t>("Qty", 2000000000);
  error = CatchEngineError([&] { Eval("REPEAT('abc', Qty)"); });
  EXPECT_EQ(error.Code, 11950);
}

// The verifier types these results larger than a value buffer starts out:
// the value still gets room when it is assigned.
TEST_F(ExpFunctionsTest, ResultsTypedLargerThanTheFirstBufferGetRoom) {
  // 100 copies of the 7-character Name, 700 characters, quoted as ConstantValueText writes it.
  const std::string long_text = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "Smith  ";
    return "'" + text + "'";
  }();
  for (const char* text : {"IF(Active, REPEAT(Name, 100), 'a')", "COALESCE(REPEAT(Name, 100), 'a')",
                           "IFNULL(Qty, 'a', REPEAT(Name, 100))", "CASE WHEN Active THEN REPEAT(Name, 100) END"}) {
    TTokenTree tree = ParseText(text);
    VerifyTree(*tree, &table_);
    // The size the verifier assigns, checked before evaluation.
    EXPECT_EQ(tree->DataSize, 3001) << text;
    EvaluateExpression(*tree, nullptr, 0, &table_);
    EXPECT_EQ(ConstantValueText(*tree), long_text) << text;
    // After assignment the buffer holds at least the typed size.
    EXPECT_GE(tree->DataCapacity, tree->DataSize) << text;
  }
}

// A custom function registered with the engine: Describe(value) gives the
// parameter's name, type, size and indicator as text; Fail() throws.
struct TCustomHooks : TExpEngineHooks {
  // Matches names case-insensitively by comparing an uppercased copy; only DESCRIBE and FAIL are
  // known, and any other name returns false.
  bool FindCustomFunction(std::string_view name, TExpCustomFunction& function) override {
    const std::string upper = [&] {
      std::string s(name);
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    }();
    if (upper == "DESCRIBE") {
      function = {"Describe", fldString, 0, 513, {{fldString, 0}}};
      return true;
    }
    if (upper == "FAIL") {
      function = {"Fail", fldInteger, 0, 4, {}};
      return true;
    }
    return false;
  }
  bool CallCustomFunction(const TExpCustomFunction& function, std::uint8_t resultType,
                          const std::vector<std::uint8_t>& values, const std::vector<TExpCustomFunctionParam>& params,
                          std::vector<std::uint8_t>& result) override {
    // Eval("Fail()") is expected to give NULL, so an exception from a handler ends as a NULL
    // result.
    if (function.Name == "Fail") throw std::runtime_error("handler failed");
    // Each parameter's value starts at its Offset with one indicator byte, printed here as a
    // number (0 for the all-blank text), and the data follows at Offset + 1.
    const TExpCustomFunctionParam& param = params.at(0);
    std::string text = param.Name + " " + std::to_string(param.DataType) + "/" + std::to_string(param.SubType) + " " +
                       std::to_string(param.DataSize) + " " + std::to_string(values.at(param.Offset)) + " ";
    // A blob arrives as a reference structure, copied byte-wise out of the buffer, whose Length is
    // printed; REPEAT('x', 600) arrives this way, with length 600.
    if (param.DataType == fldBlob) {
      TExpBlobReference reference;
      std::memcpy(&reference, values.data() + param.Offset + 1, sizeof reference);
      text += std::to_string(reference.Length);
    } else {
      text += reinterpret_cast<const char*>(values.data() + param.Offset + 1);
    }
    // Saved so the test can check which result type the engine asked for.
    lastResultType = resultType;
    // The result goes back as text with a terminating zero byte.
    result.assign(text.begin(), text.end());
    result.push_back(0);
    return true;
  }
  std::uint8_t lastResultType = 0;
};

TEST_F(ExpFunctionsTest, CustomFunctionsGetDescribedArguments) {
  TCustomHooks hooks;
  SetExpEngineHooks(&hooks);
  // An unqualified column has no table name of its own.
  EXPECT_EQ(Eval("Describe(Name)"), "'_Name_1 1/0 8 1 Smith'");
  EXPECT_EQ(hooks.lastResultType, fldString);
  EXPECT_EQ(Eval("Describe('ab' + 'c  ')"), "'Param_1 1/0 6 1 abc'");
  EXPECT_EQ(Eval("Describe('   ')"), "'Param_1 1/0 4 0 '");
  EXPECT_EQ(Eval("Describe(Code)"), "'_Code_1 1/31 3 1 AB'");
  EXPECT_EQ(Eval("Describe(REPEAT('x', 600))"), "'Param_1 3/22 12 1 600'");
  EXPECT_EQ(Eval("Fail()"), "NULL");
  // Clearing the hooks keeps them from reaching any later test.
  SetExpEngineHooks(nullptr);
  // The function is gone: the call gives NULL.
  TTokenTree tree = NewTokenTree();
  tree->Kind = tkFunction;
  tree->Code = ecCustomFunction;
  tree->Name = "Describe";
  EvaluateExpression(*tree, nullptr, 0, nullptr);
  EXPECT_TRUE(tree->IsNull);
}

}  // namespace
}  // namespace pictova::db::test
