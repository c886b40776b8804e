// The scanner and parser: tokens, positions, trees, exact error messages,
// and the round trip through the expression text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_text.h"
#include "db/core/field_types.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

// Builds a filter-context parser with no owner and table name Orders, so errors carry
// experrFilterParse and Orders and their messages end in "in filter expression".
TTokenTree ParseFilter(const std::string& text) {
  TExpressionParser parser(nullptr);
  parser.ErrorCode = experrFilterParse;
  parser.ContextName = FilterContextName;
  parser.TableName = "Orders";
  return parser.ParseFilterExpression(text);
}

// SetText takes the starting line and column. TokenText is the raw source, and TokenString is its
// value with quotes removed and doubled quotes collapsed. "<>" scans as two one-character tokens
// whose type is the character itself, and identifiers may contain _, $, @ and !.
TEST(ExpScannerTest, TokensAndTheirTexts) {
  TExpressionParser parser(nullptr);
  parser.SetText("Name [My Col] \"My \"\"Q\"\" Col\" 'O''Brien' #65 42 1.5e+3 .5 <> a_1$@! ? [a''b]", 1, 1);
  struct Expected {
    int type;
    const char* text;
    const char* string;
  };
  const Expected tokens[] = {
      {ttIdentifier, "Name", "Name"},
      {ttBracketName, "[My Col]", "My Col"},
      {ttQuotedName, "\"My \"\"Q\"\" Col\"", "My \"Q\" Col"},
      {ttString, "'O''Brien'", "O'Brien"},
      {ttCharCode, "#65", "#65"},
      {ttInteger, "42", "42"},
      {ttFloat, "1.5e+3", "1.5e+3"},
      {ttFloat, ".5", ".5"},
      {'<', "<", "<"},
      {'>', ">", ">"},
      {ttIdentifier, "a_1$@!", "a_1$@!"},
      {'?', "?", "?"},
      {ttBracketName, "[a''b]", "a'b"},
      {ttEnd, "", ""},
  };
  for (const Expected& e : tokens) {
    EXPECT_EQ(parser.NextToken(), e.type) << e.text;
    EXPECT_EQ(parser.TokenText(), e.text);
    EXPECT_EQ(parser.TokenString(), e.string);
  }
  EXPECT_EQ(parser.NextToken(), ttEnd) << "the end of the text stays the end";
}

// Points and an exponent extend a number, so "1.2.3" is one float token (the parser later rejects
// it), while "2E-4x" splits into a float and the identifier x.
TEST(ExpScannerTest, NumbersWithPointsAndExponentsAreOneToken) {
  TExpressionParser parser(nullptr);
  parser.SetText("1.2.3 1e3 2E-4x 7", 1, 1);
  EXPECT_EQ(parser.NextToken(), ttFloat);
  EXPECT_EQ(parser.TokenText(), "1.2.3");
  EXPECT_EQ(parser.NextToken(), ttFloat);
  EXPECT_EQ(parser.TokenText(), "1e3");
  EXPECT_EQ(parser.NextToken(), ttFloat);
  EXPECT_EQ(parser.TokenText(), "2E-4");
  EXPECT_EQ(parser.NextToken(), ttIdentifier);
  EXPECT_EQ(parser.NextToken(), ttInteger);
}

TEST(ExpScannerTest, CommentsAndLineBreaksMoveLinesAndColumns) {
  TExpressionParser parser(nullptr);
  parser.SetText("Price > 10 -- comment\r\n  AND /* a\rb\nc */ x\n\ty", 3, 5);
  parser.NextToken();
  EXPECT_EQ(parser.CurrentLine(), 3);
  EXPECT_EQ(parser.CurrentColumn(), 5) << "the first line starts at the given column";
  parser.NextToken();
  EXPECT_EQ(parser.CurrentColumn(), 11);
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.TokenText(), "AND");
  EXPECT_EQ(parser.CurrentLine(), 4);
  EXPECT_EQ(parser.CurrentColumn(), 3);
  parser.NextToken();
  EXPECT_EQ(parser.TokenText(), "x");
  EXPECT_EQ(parser.CurrentLine(), 6);
  EXPECT_EQ(parser.CurrentColumn(), 6);
  parser.NextToken();
  EXPECT_EQ(parser.CurrentLine(), 7);
  EXPECT_EQ(parser.CurrentColumn(), 2);
}

// MarkStart anchors at SELECT and MarkClauseStart at a; both texts end at the token before FROM.
// SpanText keeps the raw "\r\n ", while ClauseText writes it as one blank.
TEST(ExpScannerTest, SpansAndClausesRunToThePreviousToken) {
  TExpressionParser parser(nullptr);
  parser.SetText("SELECT a,\r\n b FROM t", 1, 1);
  parser.NextToken();
  parser.MarkStart();
  parser.NextToken();
  parser.MarkClauseStart();
  while (!parser.TokenIsKeyword("FROM")) parser.NextToken();
  EXPECT_EQ(parser.SpanText(), "SELECT a,\r\n b");
  EXPECT_EQ(parser.ClauseText(), "a, b");
  // Keyword tests ignore case.
  EXPECT_TRUE(parser.TokenIsKeyword("from"));
  EXPECT_EQ(parser.GetText(), "SELECT a,\r\n b FROM t");
}

TEST(ExpParserTest, ConstantsAndColumns) {
  // The string constant's DataSize is its 7 characters plus one, and Name keeps the source
  // spelling with the doubled quote.
  TTokenTree tree = ParseText("Name = 'O''Brien'");
  EXPECT_EQ(tree->Right->Text(), std::string("O'Brien"));
  EXPECT_EQ(tree->Right->DataSize, 8);
  EXPECT_EQ(tree->Right->Name, "'O''Brien'");

  TTokenTree quoted = ParseText("\"My Col\"");
  // Blanks inside the brackets are trimmed from ColumnName but kept in Name.
  TTokenTree bracketed = ParseText("[ My Col ]");
  EXPECT_EQ(quoted->ColumnName, "My Col");
  EXPECT_EQ(bracketed->ColumnName, "My Col");
  EXPECT_EQ(bracketed->Name, "[ My Col ]");

  struct Number {
    const char* text;
    std::uint8_t type;
  };
  // 2147483647 still fits fldInteger, one more becomes fldLargeInt, and twenty nines exceed 64
  // bits and become fldFloat; an exponent or a leading point also makes a float.
  for (const Number& n : {Number{"2147483647", fldInteger}, Number{"2147483648", fldLargeInt},
                          Number{"99999999999999999999", fldFloat}, Number{"1e3", fldFloat}, Number{".5", fldFloat}}) {
    EXPECT_EQ(ParseText(n.text)->DataType, n.type) << n.text;
  }
  EXPECT_EQ(ParseText("2147483648")->Get<std::int64_t>(), 2147483648LL);
  EXPECT_DOUBLE_EQ(ParseText("1e3")->Get<double>(), 1000.0);

  // A character code gives a one-character text of DataSize 2; leading zeros are allowed (#0066 is
  // B), and #0 still has size 2.
  TTokenTree a = ParseText("#65");
  EXPECT_EQ(a->Text(), std::string("A"));
  EXPECT_EQ(a->DataSize, 2);
  EXPECT_EQ(ParseText("#0066")->Text(), std::string("B"));
  EXPECT_EQ(ParseText("#0")->DataSize, 2);
  // The empty string literal parses as a NULL of string type, while NULL itself has type 0.
  TTokenTree empty = ParseText("''");
  EXPECT_TRUE(empty->IsNull);
  EXPECT_EQ(empty->DataType, fldString);
  TTokenTree null = ParseText("NULL");
  EXPECT_TRUE(null->IsNull);
  EXPECT_EQ(null->DataType, 0);
  EXPECT_EQ(ParseText("TRUE")->Get<std::uint16_t>(), 1);
  EXPECT_EQ(ParseText("false")->Get<std::uint16_t>(), 0);
}

TEST(ExpParserTest, QualifiedNamesLoseDirectoryAndExtension) {
  // With pfQualifiedNames the table part loses its directory and extension ([c:\data\orders.dat]
  // gives orders), and Name keeps the full source text; o.* needs pfStar as well.
  TTokenTree tree = ParseText("[c:\\data\\orders.dat].Qty + \"my path/Lines\".[Unit Price]", pfQualifiedNames);
  EXPECT_EQ(tree->Left->TableName, "orders");
  EXPECT_EQ(tree->Left->ColumnName, "Qty");
  EXPECT_EQ(tree->Left->Name, "[c:\\data\\orders.dat].Qty");
  EXPECT_EQ(tree->Right->TableName, "Lines");
  EXPECT_EQ(tree->Right->ColumnName, "Unit Price");
  TTokenTree star = ParseText("o.*", pfQualifiedNames | pfStar);
  EXPECT_EQ(star->TableName, "o");
  EXPECT_EQ(star->ColumnName, "*");
}

TEST(ExpParserTest, OperatorsAndPrecedence) {
  // Blanks may stand between the characters of a two-character operator, and both "< >" and "><"
  // mean not-equal; Name keeps the spelling as written.
  TTokenTree a = ParseText("a < > b");
  TTokenTree b = ParseText("a >< b");
  EXPECT_EQ(a->Code, ecNotEqual);
  EXPECT_EQ(b->Code, ecNotEqual);
  EXPECT_EQ(a->Name, "< >");
  EXPECT_EQ(ParseText("a <= b")->Code, ecLessEqual);
  EXPECT_EQ(ParseText("a > = b")->Code, ecGreaterEqual);
  EXPECT_EQ(ParseText("a < b")->Name, "<");

  // NOT binds tighter than AND, so the root is the AND and its left side is the NOT.
  TTokenTree notAnd = ParseText("NOT a = 1 AND b = 2");
  EXPECT_EQ(notAnd->Code, ecAnd);
  EXPECT_EQ(notAnd->Left->Code, ecNot);

  // || shares ecAdd and the level of + and -, all left-associative: ((1 + 2 * 3) - (4 MOD 5)) ||
  // c, whose root is named "|".
  TTokenTree arithmetic = ParseText("1 + 2 * 3 - 4 MOD 5 || c");
  EXPECT_EQ(arithmetic->Code, ecAdd);
  EXPECT_EQ(arithmetic->Name, "|");
  EXPECT_EQ(arithmetic->Left->Code, ecSubtract);
  EXPECT_EQ(arithmetic->Left->Right->Code, ecMod);
  EXPECT_EQ(arithmetic->Left->DataType, fldInteger) << "a binary node takes the left operand's type";

  // A unary node's Name is its whole source text, parentheses included.
  TTokenTree negative = ParseText("-(2 + 3)");
  EXPECT_EQ(negative->Kind, tkUnary);
  EXPECT_EQ(negative->Name, "-(2 + 3)");
}

TEST(ExpParserTest, IsNullIsAnEqualityWithNull) {
  // IS NULL builds the same tree as = NULL; only the names differ, with the phrase on the node and
  // an empty Name on its NULL operand.
  TTokenTree is = ParseText("x IS NULL");
  TTokenTree equal = ParseText("x = NULL");
  EXPECT_TRUE(SameTokenTrees(is.get(), equal.get()));
  EXPECT_EQ(is->Name, "IS NULL");
  EXPECT_EQ(is->Right->Name, "");
  EXPECT_EQ(equal->Right->Name, "NULL");
  TTokenTree isNot = ParseText("x is  not null");
  EXPECT_EQ(isNot->Code, ecNotEqual);
  EXPECT_EQ(isNot->Name, "is  not null");
}

TEST(ExpParserTest, PredicatesCarryTheirArguments) {
  // LIKE with ESCAPE has three arguments (operand, pattern, escape). BETWEEN's upper bound is a
  // whole additive expression. An IN list holds the operand and then each item, 1 + 3 = 4.
  TTokenTree like = ParseText("a NOT LIKE 'x%' ESCAPE '\\'");
  EXPECT_EQ(like->Code, ecNotLike);
  EXPECT_EQ(like->Name, "NOT LIKE");
  EXPECT_EQ(like->Arguments.size(), 3u);
  TTokenTree between = ParseText("a BETWEEN 1 AND 2 + 3");
  EXPECT_EQ(between->Code, ecBetween);
  EXPECT_EQ(between->Arguments[2]->Code, ecAdd);
  TTokenTree in = ParseText("a NOT IN (1, 2, 3)");
  EXPECT_EQ(in->Code, ecNotInList);
  EXPECT_EQ(in->Arguments.size(), 4u);
  EXPECT_EQ(ParseText("COUNT(*)")->Arguments[0]->ColumnName, "*");
}

TEST(ExpParserTest, FunctionFormsBuildTheSameTrees) {
  // Keyword forms, comma forms and aliases (POS, UCASE, CEIL, INT) build equal trees. A simple
  // CASE becomes a searched CASE with equality tests, and a missing ELSE becomes ELSE NULL.
  const std::pair<const char*, const char*> same[] = {
      {"SUBSTRING(Name FROM 2 FOR 3)", "SUBSTRING(Name, 2, 3)"},
      {"LEFT(Name FOR 2)", "LEFT(Name, 2)"},
      {"CONCAT(a WITH b)", "CONCAT(a, b)"},
      {"REPLACE(a WITH b IN c)", "REPLACE(a, b, c)"},
      {"POSITION(a IN b)", "POS(a, b)"},
      {"CAST(a AS INTEGER)", "CAST(a, INT)"},
      {"TRIM(BOTH 'x' FROM a)", "TRIM(BOTH 'x', a)"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(year, d)"},
      {"ROUND(a TO 2)", "ROUND(a, 2)"},
      {"POWER(a TO 2)", "POWER(a, 2)"},
      {"IF(a THEN 1 ELSE 2)", "IF(a, 1, 2)"},
      {"PI", "PI()"},
      {"CURRENT_DATE", "current_date()"},
      {"RAND(RANGE 10)", "RAND(10)"},
      {"UCASE(a)", "UPPER(a)"},
      {"CEIL(a)", "CEILING(a)"},
      {"TEXTSEARCH('x' IN a)", "TEXTSEARCH('x', a)"},
      {"CASE s WHEN 1 THEN 'a' ELSE 'b' END", "CASE WHEN s = 1 THEN 'a' ELSE 'b' END"},
      {"CASE WHEN a = 1 THEN 'x' END", "CASE WHEN a = 1 THEN 'x' ELSE NULL END"},
  };
  for (const auto& [a, b] : same) {
    EXPECT_TRUE(SameTokenTrees(ParseText(a).get(), ParseText(b).get())) << a << " / " << b;
  }
}

// A literal right before ',' or ')' is taken whole at once; the tree and
// its text are those the full descent builds when a blank stands between.
TEST(ExpParserTest, ALiteralBeforeACommaOrParenthesisParsesAsAfterABlank) {
  const std::pair<const char*, const char*> same[] = {
      {"IF(a,1,'x')", "IF(a,1 ,'x' )"},
      {"a IN (1,2.5,'z',.5,1e3)", "a IN (1 ,2.5 ,'z' ,.5 ,1e3 )"},
      {"(1)+2", "(1 )+2"},
      {"CONCAT('a','b')", "CONCAT('a' ,'b' )"},
      {"a IN (1,-2,3*4,'x'||'y')", "a IN (1 ,-2 ,3*4 ,'x'||'y' )"},
      {"SUBSTRING(Name,2,3)", "SUBSTRING(Name,2 ,3 )"},
      {"a IN (12345678901,'it''s')", "a IN (12345678901 ,'it''s' )"},
  };
  for (const auto& [a, b] : same) {
    // Both the trees and their written texts must match.
    const TTokenTree first = ParseText(a);
    const TTokenTree second = ParseText(b);
    EXPECT_TRUE(SameTokenTrees(first.get(), second.get())) << a << " / " << b;
    EXPECT_EQ(ExpressionToText(first.get()), ExpressionToText(second.get())) << a;
  }
  // An operator right after a literal still takes it as its operand.
  EXPECT_EQ(ExpressionToText(ParseText("IF(a,1+2,3)").get()), ExpressionToText(ParseText("IF(a, 1 + 2, 3)").get()));
}

TEST(ExpParserTest, SpecialShapes) {
  // LTRIM gets an implicit blank string as its first argument, the character to trim.
  TTokenTree ltrim = ParseText("LTRIM(a)");
  ASSERT_EQ(ltrim->Arguments.size(), 2u);
  EXPECT_EQ(ltrim->Arguments[0]->Name, " ");
  EXPECT_EQ(ltrim->Arguments[0]->Text(), std::string(" "));
  EXPECT_EQ(ParseText("TRIM(LEADING 'x' FROM a)")->Code, ecLTrim);
  EXPECT_EQ(ParseText("TRIM(TRAILING 'x' FROM a)")->Code, ecRTrim);
  EXPECT_EQ(ParseText("EXTRACT(MSECOND FROM a)")->Code, ecExtractMSecond);

  // A CASE holds its WHEN list and a second argument whose second entry is the implied ELSE: a
  // NULL constant named "NULL".
  TTokenTree cases = ParseText("CASE WHEN a = 1 THEN 'x' END");
  ASSERT_EQ(cases->Arguments.size(), 2u);
  EXPECT_EQ(cases->Arguments[0]->Code, ecWhenList);
  ASSERT_EQ(cases->Arguments[1]->Arguments.size(), 2u);
  EXPECT_TRUE(cases->Arguments[1]->Arguments[1]->IsNull);
  EXPECT_EQ(cases->Arguments[1]->Arguments[1]->Name, "NULL");

  // DECIMAL(10,2) gives fldBcd with scale 2 and three arguments, and VARCHAR(20) has DataSize 21,
  // the length plus one.
  TTokenTree cast = ParseText("CAST(a AS DECIMAL(10,2))");
  EXPECT_EQ(cast->DataType, fldBcd);
  EXPECT_EQ(cast->Scale, 2);
  EXPECT_EQ(cast->Arguments.size(), 3u);
  TTokenTree identity = ParseText("CAST(a AS INTEGER IDENTITY)");
  EXPECT_EQ(identity->SubType, fldstAutoInc);
  TTokenTree varchar = ParseText("CAST(a AS VARCHAR(20))");
  EXPECT_EQ(varchar->DataSize, 21);

  // An identifier spelled like a function is that function.
  EXPECT_EQ(ParseText("SIGN(x)")->Kind, tkFunction);
  // Brackets make even a function's name a column.
  EXPECT_EQ(ParseText("[LEFT]")->Kind, tkColumn);
}

// Each type name must be consumed whole, parenthesized sizes included, so the next token is ttEnd.
// AUTOINC, MONEY, CHAR, GUID and the memo and graphic blobs are a base type plus a subtype.
TEST(ExpParserTest, DataTypeNames) {
  struct TypeName {
    const char* text;
    std::uint8_t type;
    std::uint8_t subType;
  };
  const TypeName names[] = {
      {"SMALLINT", fldSmallInt, 0},
      {"WORD", fldWord, 0},
      {"int", fldInteger, 0},
      {"LARGEINT", fldLargeInt, 0},
      {"AUTOINC", fldInteger, fldstAutoInc},
      {"NUMERIC(8,2)", fldBcd, 0},
      {"FLOAT", fldFloat, 0},
      {"MONEY", fldFloat, fldstMoney},
      {"CHAR(5)", fldString, fldstFixed},
      {"CHARACTER(5)", fldString, fldstFixed},
      {"VARCHAR(5)", fldString, 0},
      {"WIDECHAR(5)", fldString, fldstWide},
      {"GUID", fldString, fldstGuid},
      {"BINARY(4)", fldBytes, 0},
      {"VARBINARY(4)", fldVarBytes, 0},
      {"DATE", fldDate, 0},
      {"TIME", fldTime, 0},
      {"TIMESTAMP", fldTimestamp, 0},
      {"BIT", fldBoolean, 0},
      {"BOOL", fldBoolean, 0},
      {"LONGVARBINARY", fldBlob, 0},
      {"LONGVARCHAR", fldBlob, fldstMemo},
      {"MEMO", fldBlob, fldstMemo},
      {"GRAPHIC", fldBlob, fldstGraphic},
  };
  for (const TypeName& n : names) {
    TExpressionParser parser(nullptr);
    parser.SetText(n.text, 1, 1);
    parser.NextToken();
    TExpToken token;
    ASSERT_TRUE(parser.ParseDataType(token, 0, false)) << n.text;
    EXPECT_EQ(token.DataType, n.type) << n.text;
    EXPECT_EQ(token.SubType, n.subType) << n.text;
    EXPECT_TRUE(parser.TokenIs(ttEnd)) << n.text;
    // The token is a local, so the argument trees ParseDataType attached to it are freed here.
    for (TExpToken*& argument : token.Arguments) FreeTokenTree(argument);
  }
  TExpressionParser parser(nullptr);
  parser.SetText("TEXT", 1, 1);
  parser.NextToken();
  TExpToken token;
  // TEXT is not a type name, so ParseDataType returns false.
  EXPECT_FALSE(parser.ParseDataType(token, 0, true));
}

TEST(ExpParserTest, ParametersJoinTheOwnersList) {
  // The owner records the address of each '?' token as it is parsed; the tokens stay inside the
  // tree, which owns them.
  struct TOwner : TExpParserOwner {
    std::vector<TExpToken*> parameters;
    void AddParameterToken(TExpToken& token) override { parameters.push_back(&token); }
  } owner;
  TExpressionParser parser(&owner);
  parser.SetText("a = ? AND b BETWEEN ? AND ?", 1, 1);
  parser.NextToken();
  TTokenTree tree = parser.ParseExpression(pfPredicates | pfParameters);
  ASSERT_EQ(owner.parameters.size(), 3u);
  EXPECT_EQ(owner.parameters[0], tree->Left->Right);
  // A parameter starts as a NULL with type 0.
  EXPECT_TRUE(owner.parameters[0]->IsNull);
  EXPECT_EQ(owner.parameters[0]->DataType, 0);
}

// Errors: exact message, line and column.
struct ErrorCase {
  const char* text;
  const char* message;
  std::int32_t line;
  std::int32_t column;
};

// The column is where the offending token starts, or one past the end when the text runs out: "a =
// (1 + 2" has 10 characters, so column 11. An empty middle part leaves two blanks in the "found
// in" messages. Every error must also carry the filter code and the table Orders.
TEST(ExpParserTest, FilterErrorsHaveExactTextsAndPositions) {
  const ErrorCase cases[] = {
      {"'abc", "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"Name = 'abc", "Expected ' but instead found 'ab in filter expression", 1, 8},
      {"a = 1 AND\n  b = 'x", "Expected ' but instead found ' in filter expression", 2, 7},
      {"[abc", "Expected ] but instead found [ab in filter expression", 1, 1},
      {"\"abc\ndef\"", "Expected \" but instead found \"ab in filter expression", 1, 1},
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
      {"#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"# = 1", "Expected character constant but instead found # in filter expression", 1, 1},
      {"a => b", "Expected expression but instead found > in filter expression", 1, 4},
      {"a = 1 /* x", "Missing / in filter expression", 1, 11},
      {"a = (1 + 2", "Missing ) in filter expression", 1, 11},
      {"a = (1 + 2 b", "Expected ) but instead found b in filter expression", 1, 12},
      {"a NOT = 1", "Expected expression but instead found = in filter expression", 1, 7},
      {"x IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 1, 3},
      {"x IS NOT 5", "Expected NULL but instead found 5 in filter expression", 1, 3},
      {"x BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression", 1, 13},
      {"x IN 1, 2", "Expected ( but instead found 1 in filter expression", 1, 6},
      {"x IN (1 2)", "Expected ) but instead found 2 in filter expression", 1, 9},
      {"LEFT(Name 3)", "Expected FOR or , but instead found 3 in filter expression", 1, 11},
      {"CONCAT(a b)", "Expected WITH or , but instead found b in filter expression", 1, 10},
      {"SUBSTRING(a 1)", "Expected FROM or , but instead found 1 in filter expression", 1, 13},
      {"REPLACE(a, b c)", "Expected IN or , but instead found c in filter expression", 1, 14},
      {"CAST(a INTEGER)", "Expected AS or , but instead found INTEGER in filter expression", 1, 8},
      {"POWER(a 2)", "Expected TO or , but instead found 2 in filter expression", 1, 9},
      {"IF(a 1 ELSE 2)", "Expected THEN or , but instead found 1 in filter expression", 1, 6},
      {"IF(a THEN 1 2)", "Expected ELSE or , but instead found 2 in filter expression", 1, 13},
      {"MOD(a b)", "Expected , but instead found b in filter expression", 1, 7},
      {"EXTRACT(CENTURY FROM d)",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY in filter expression",
       1, 9},
      {"TRIM(x FROM y)", "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression", 1, 6},
      {"CAST(x AS TEXT)", "Expected SQL data type but instead found TEXT in filter expression", 1, 11},
      {"CASE 1 END", "Expected WHEN but instead found END in filter expression", 1, 8},
      {"CASE a WHEN 1 'x' END", "Expected THEN but instead found 'x' in filter expression", 1, 15},
      {"CASE WHEN a = 1 THEN 2", "Expected END but instead found  in filter expression", 1, 23},
      {"UPPER a", "Expected ( but instead found a in filter expression", 1, 7},
      {"UPPER(a", "Missing ) in filter expression", 1, 8},
      {"T.Col = 1", "Invalid expression . found  in filter expression", 1, 2},
      {"Qty = ?", "Invalid expression ? found  in filter expression", 1, 7},
      {"SUM(Qty) > 1", "Invalid expression SUM found  in filter expression", 1, 1},
      {"a = 1 b", "Invalid expression b found  in filter expression", 1, 7},
      {"a = b = c", "Invalid expression = found  in filter expression", 1, 7},
      {"a |b", "Expected | but instead found b in filter expression", 1, 4},
      {"", "Expected expression but instead found  in filter expression", 1, 1},
      {"-- only a comment", "Expected expression but instead found  in filter expression", 1, 18},
      {"- -1", "Expected expression but instead found - in filter expression", 1, 3},
      {"a = )", "Expected expression but instead found ) in filter expression", 1, 5},
  };
  for (const ErrorCase& c : cases) {
    const TEngineErrorReport error = CatchEngineError([&] { ParseFilter(c.text); });
    EXPECT_EQ(error.Message, c.message) << c.text;
    EXPECT_EQ(error.Line, c.line) << c.text;
    EXPECT_EQ(error.Column, c.column) << c.text;
    EXPECT_EQ(error.Code, experrFilterParse) << c.text;
    EXPECT_EQ(error.Table, "Orders") << c.text;
  }
}

TEST(ExpParserTest, FlagsDecideWhichPhrasesAreAllowed) {
  // Without pfPredicates, LIKE and IS are refused, and a star is accepted only where the checks
  // here allow it. The parser's ErrorCode is never set, and the code expected is 11949.
  const struct {
    const char* text;
    std::uint8_t flags;
    const char* message;
    std::int32_t column;
  } cases[] = {
      {"Name LIKE 'A%'", 0, "Invalid expression LIKE found  in SQL statement", 6},
      {"Name NOT LIKE 'A%'", 0, "Invalid expression LIKE found  in SQL statement", 6},
      {"x IS NULL", 0, "Invalid expression IS found  in SQL statement", 3},
      {"SUM(*)", pfAggregates, "Invalid expression * found  in SQL statement", 5},
      {"COUNT(* + 1)", pfAggregates, "Invalid expression * found  in SQL statement", 7},
      {"T.'x'", pfQualifiedNames, "Expected identifier but instead found 'x' in SQL statement", 3},
      {"T.*", pfQualifiedNames, "Expected identifier but instead found * in SQL statement", 3},
      {"* = 1", pfStar, "Invalid expression * found  in SQL statement", 1},
      {"x IN (SELECT a FROM t)", pfPredicates, "Invalid expression SELECT found  in SQL statement", 7},
  };
  for (const auto& c : cases) {
    const TEngineErrorReport error = CatchEngineError([&] {
      TExpressionParser parser(nullptr);
      parser.ContextName = StatementContextName;
      parser.SetText(c.text, 1, 1);
      parser.NextToken();
      parser.ParseExpression(c.flags);
    });
    EXPECT_EQ(error.Message, c.message) << c.text;
    EXPECT_EQ(error.Column, c.column) << c.text;
    EXPECT_EQ(error.Code, 11949) << c.text;
  }
  // A filter has the predicates.
  EXPECT_EQ(ParseFilter("Name LIKE 'A%'")->Code, ecLike);
}

// 300 nested parentheses exceed the depth limit and 150 stay within it; a flat chain of 2000
// additions reaches the same error.
TEST(ExpParserTest, NestingAndChainsHaveALimit) {
  std::string nested = std::string(300, '(') + "1" + std::string(300, ')');
  TEngineErrorReport error = CatchEngineError([&] { ParseFilter(nested); });
  EXPECT_EQ(error.Message, "Expression nested too deeply in filter expression");
  std::string chain = "a";
  for (int i = 0; i < 2000; ++i) chain += " + a";
  error = CatchEngineError([&] { ParseFilter(chain); });
  EXPECT_EQ(error.Message, "Expression nested too deeply in filter expression");
  std::string fine = std::string(150, '(') + "1" + std::string(150, ')');
  EXPECT_NO_THROW(ParseFilter(fine));
}

// A 256-character name is refused while 255 is accepted; the message itself is cut to 255
// characters.
TEST(ExpParserTest, OverlongNamesAreRefusedNotCut) {
  const std::string name(256, 'n');
  const TEngineErrorReport error = CatchEngineError([&] { ParseFilter("[" + name + "] = 1"); });
  EXPECT_EQ(error.Message, ("Invalid expression [" + name + "] found  in filter expression").substr(0, 255));
  EXPECT_NO_THROW(ParseFilter("[" + std::string(255, 'n') + "] = 1"));
}

TEST(ExpParserTest, SubQueriesParseThroughTheStatement) {
  // Sub-query statement that creates children on request and, when parsed, records the outer
  // statement and the parser's CurrentQuery. It then collects the text up to ')' or the end.
  struct TSubQuery : TExpStatement {
    TExpStatement* CreateSubQuery(TExpParserOwner*) override {
      children.push_back(std::make_unique<TSubQuery>());
      return children.back().get();
    }
    void ParseStatement(TExpressionParser& parser, TExpStatement* outer) override {
      outerSeen = outer;
      currentSeen = parser.CurrentQuery;
      parser.MarkStart();
      while (!parser.TokenIs(')') && !parser.TokenIs(ttEnd)) parser.NextToken();
      text = parser.SpanText();
    }
    std::string GetStatementText() override { return text; }
    void ExecuteSubQuery(TExpToken&) override {}
    TExpCursor* GetResultCursor() override { return nullptr; }
    TExpSource* AddSourceTable(std::string_view) override { return nullptr; }
    std::vector<std::unique_ptr<TSubQuery>> children;
    TExpStatement* outerSeen = nullptr;
    TExpQuery* currentSeen = nullptr;
    std::string text;
  } statement;
  TExpressionParser parser(nullptr);
  parser.CurrentQuery = &statement;
  parser.SetText("x NOT IN (SELECT a FROM t WHERE b = 1) AND y = 2", 1, 1);
  parser.NextToken();
  TTokenTree tree = parser.ParseExpression(pfPredicates | pfSubQueries);
  ASSERT_EQ(statement.children.size(), 1u);
  TSubQuery& sub = *statement.children[0];
  EXPECT_EQ(sub.outerSeen, &statement);
  // During ParseStatement the parser's CurrentQuery is the new child, and afterwards it is back to
  // the outer statement.
  EXPECT_EQ(sub.currentSeen, &sub);
  EXPECT_EQ(parser.CurrentQuery, &statement);
  const TExpToken& in = *tree->Left;
  EXPECT_EQ(in.Code, ecNotInSubQuery);
  EXPECT_EQ(in.Arguments[1]->Kind, tkColumn);
  EXPECT_EQ(in.Arguments[1]->Query, &sub);
  // The IN sub-query becomes a column node that points at the child query, named by the statement
  // text; the writer prints it without parentheses.
  EXPECT_EQ(in.Arguments[1]->Name, "SELECT a FROM t WHERE b = 1");
  EXPECT_EQ(ExpressionToText(&in), "x NOT IN SELECT a FROM t WHERE b = 1");
}

// parse -> text -> parse gives the same tree.
void ExpectRoundTrip(const std::string& text, std::uint8_t flags) {
  TTokenTree first = ParseText(text, flags);
  const std::string written = ExpressionToText(first.get());
  TTokenTree second;
  try {
    second = ParseText(written, flags);
  } catch (const EEngineError& error) {
    ADD_FAILURE() << text << "\n  wrote: " << written << "\n  " << error.what();
    return;
  }
  EXPECT_TRUE(SameTokenTrees(first.get(), second.get())) << text << "\n  wrote: " << written;
  EXPECT_EQ(ExpressionToText(second.get()), written) << text;
}

// pfStar and pfSubQueries stay off, so texts given these flags must not use them.
constexpr std::uint8_t kAllFlags = pfPredicates | pfAggregates | pfParameters | pfQualifiedNames;

TEST(ExpTextTest, RoundTripOfTrickyForms) {
  const char* texts[] = {
      "(a OR b) AND c",
      "a OR (b AND c)",
      "a - (b - c)",
      "(a - b) - c",
      "NOT (a OR b)",
      "(NOT a) = b",
      "(a = b) = c",
      "-(a + b) * c",
      "a || b || 'x'",
      "x IS NULL AND y IS NOT NULL",
      "a NOT BETWEEN (b OR c) AND d",
      "UPPER((a = b))",
      "x IN (1, 2 + 3, (a OR b))",
      "CASE s WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
      "CASE WHEN a THEN b ELSE c END",
      "LTRIM(a) + RTRIM(b) + ALLTRIM(c)",
      "TRIM(LEADING 'x' FROM a)",
      "CAST(a AS DECIMAL(0,2))",
      "CAST(a AS VARCHAR(20)) || CAST(b AS CHAR(3))",
      "CAST(a AS BYTES(4))",
      "CAST(a AS MONEY)",
      "CAST(a AS INTEGER IDENTITY)",
      "CAST(a AS VARCHAR)",
      "EXTRACT(DAYOFWEEK FROM d + 1)",
      "NULLIF(a, b)",
      "COALESCE(a, b = c, NULL)",
      "IF(a LIKE 'x' THEN 1 ELSE 2)",
      "ROUND(a * 2, 2)",
      "TRUNC(a)",
      "RAND()",
      "RAND(10)",
      "PI",
      "COUNT(*) + SUM(a) + AVG(b)",
      "T.a = U.b",
      "[My Col] = \"Other Col\"",
      "a = ?",
      "a < > b",
      "#65 + 'O''Brien'",
      "x MOD 3 = MOD(x, 3)",
      "-5 * +a",
      "a - -5",
      "TEXTSEARCH('w' IN Notes)",
      "LASTAUTOINC('T')",
      "SUBSTRING(a FROM 2)",
      "REPEAT(a, 3)",
      "1e3 + .5 + 2147483648",
      "TRUE AND NOT FALSE",
      "CURRENT_TIMESTAMP - CURRENT_DATE",
  };
  for (const char* text : texts) ExpectRoundTrip(text, kAllFlags);
}

// A random expression of the dialect, as text.
class TTextGenerator {
 public:
  explicit TTextGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Expression(int depth) {
    std::string text = And(depth);
    if (Chance(15)) text += " OR " + And(depth);
    return text;
  }

 private:
  // Draws 0..99, so the chance is percent out of 100.
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  // Uniform over 0..n-1; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string And(int depth) {
    std::string text = Not(depth);
    if (Chance(20)) text += " AND " + Not(depth);
    return text;
  }
  std::string Not(int depth) { return (Chance(10) ? "NOT " : "") + Comparison(depth); }
  std::string Comparison(int depth) {
    std::string text = Additive(depth);
    // Cases 0 to 7 add a comparison or predicate, and the four remaining values leave the operand
    // bare.
    switch (Pick(12)) {
      case 0: return text + " = " + Additive(depth);
      case 1: return text + " <> " + Additive(depth);
      case 2: return text + " >= " + Additive(depth);
      case 3: return text + " < " + Additive(depth);
      case 4: return text + (Chance(50) ? " NOT" : "") + " LIKE " + Additive(depth);
      case 5: return text + (Chance(50) ? " NOT" : "") + " BETWEEN " + Additive(depth) + " AND " + Additive(depth);
      case 6: {
        std::string list = text + (Chance(50) ? " NOT" : "") + " IN (" + Additive(depth);
        for (int i = Pick(3); i > 0; --i) list += ", " + Additive(depth);
        return list + ")";
      }
      case 7: return text + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      default: return text;
    }
  }
  std::string Additive(int depth) {
    std::string text = Multiplicative(depth);
    static const char* kOperators[] = {" + ", " - ", " || "};
    if (Chance(30)) text += kOperators[Pick(3)] + Multiplicative(depth);
    return text;
  }
  std::string Multiplicative(int depth) {
    std::string text = Unary(depth);
    static const char* kOperators[] = {" * ", " / ", " MOD "};
    if (Chance(25)) text += kOperators[Pick(3)] + Unary(depth);
    return text;
  }
  std::string Unary(int depth) {
    if (Chance(10)) return std::string(Chance(50) ? "-" : "+") + Primary(depth);
    return Primary(depth);
  }
  std::string Primary(int depth) {
    if (depth <= 0) return Leaf();
    // One pick in nine parenthesizes, two call a function, and six give a leaf.
    switch (Pick(9)) {
      case 0: return "(" + Expression(depth - 1) + ")";
      case 1: return Function(depth - 1);
      case 2: return Function(depth - 1);
      default: return Leaf();
    }
  }
  std::string Leaf() {
    static const char* kLeaves[] = {"a",   "b",       "Qty", "[My Col]", "T.Name", "1",     "42",  "2.5", "1e3",
                                    "'x'", "'it''s'", "''",  "NULL",     "TRUE",   "FALSE", "#66", "?",   "2147483648"};
    // The leaves include ? and T.Name, which need pfParameters and pfQualifiedNames.
    return kLeaves[Pick(static_cast<int>(std::size(kLeaves)))];
  }
  std::string Function(int depth) {
    // a() gives an additive operand, for arguments that must not contain AND or OR; e() gives a
    // full expression.
    auto a = [&] { return Additive(depth); };
    auto e = [&] { return Expression(depth); };
    // Values 0 to 20 pick a form, and 21 gives CURRENT_DATE.
    switch (Pick(22)) {
      case 0: return "UPPER(" + a() + ")";
      case 1: return "SUBSTRING(" + a() + " FROM " + a() + (Chance(50) ? " FOR " + a() : "") + ")";
      case 2: return "REPLACE(" + a() + " WITH " + a() + " IN " + a() + ")";
      case 3: return "POSITION(" + a() + " IN " + a() + ")";
      case 4: return "TRIM(BOTH 'x' FROM " + a() + ")";
      case 5: return "LTRIM(" + a() + ")";
      case 6: return "LEFT(" + a() + ", " + a() + ")";
      case 7: return "CAST(" + e() + " AS " + (Chance(50) ? "VARCHAR(10)" : "DECIMAL(0,2)") + ")";
      case 8: return "EXTRACT(HOUR FROM " + a() + ")";
      case 9: return "ROUND(" + a() + (Chance(50) ? ", 2" : "") + ")";
      case 10: return "MOD(" + a() + ", " + a() + ")";
      case 11: return "POWER(" + a() + ", 2)";
      case 12: return "IF(" + e() + " THEN " + e() + " ELSE " + e() + ")";
      case 13: return "IFNULL(" + e() + ", " + e() + ", " + e() + ")";
      case 14: return "NULLIF(" + e() + ", " + e() + ")";
      case 15: return "COALESCE(" + e() + ", " + e() + ")";
      case 16: return "CASE WHEN " + e() + " THEN " + e() + (Chance(50) ? " ELSE " + e() : "") + " END";
      case 17: return "CASE " + e() + " WHEN " + e() + " THEN " + e() + " END";
      case 18: return "SUM(" + a() + ")";
      case 19: return "COUNT(*)";
      case 20: return "CONCAT(" + a() + ", " + a() + ")";
      default: return "CURRENT_DATE";
    }
  }

  // The constructor seeds it, so a fixed seed yields the same 3000 expressions on every run.
  std::mt19937 random_;
};

TEST(ExpTextTest, RoundTripOfGeneratedExpressions) {
  TTextGenerator generator(20240501);
  for (int i = 0; i < 3000; ++i) ExpectRoundTrip(generator.Expression(3), kAllFlags);
}

// The writer keeps a function's spelling, puts one blank around each binary operator, writes
// keyword forms as comma forms, and separates IN items with " , "; a null tree gives empty text.
TEST(ExpTextTest, TextsWrittenAsTheUserWroteThem) {
  EXPECT_EQ(ExpressionToText(ParseText("Price * 2 > 10").get()), "Price * 2 > 10");
  EXPECT_EQ(ExpressionToText(ParseText("EXTRACT(YEAR FROM d)").get()), "EXTRACT(YEAR,d)");
  EXPECT_EQ(ExpressionToText(ParseText("x IN (1, 2)").get()), "x IN (1 , 2)");
  EXPECT_EQ(ExpressionToText(ParseText("NOT  a=1").get()), "NOT a = 1");
  EXPECT_EQ(ExpressionToText(ParseText("a BETWEEN 1 AND 2").get()), "a BETWEEN 1 AND 2");
  EXPECT_EQ(ExpressionToText(ParseText("upper(Name)").get()), "upper(Name)");
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

// Each form as the text writer shows it, including those that do not read
// back alike (an escape character without its keyword, a CAST's precision).
TEST(ExpTextTest, TextsOfEveryForm) {
  // IS NULL is written with a trailing blank, ESCAPE loses its keyword, DECIMAL's precision is
  // written as 0, FLOAT drops its size, and aliases come out under one name (INT IDENTITY as
  // AUTOINC, BIT as BOOLEAN, LONGVARCHAR as MEMO).
  const std::pair<const char*, const char*> cases[] = {
      {"x IS NULL", "x IS NULL "},
      {"x IS NOT NULL", "x IS NOT NULL "},
      {"Name LIKE 'A%'", "Name LIKE 'A%'"},
      {"Name NOT LIKE 'a!%%' ESCAPE '!'", "Name NOT LIKE 'a!%%' '!'"},
      {"x NOT IN (1,2)", "x NOT IN (1 , 2)"},
      {"x NOT BETWEEN 1 AND 2+3", "x NOT BETWEEN 1 AND 2 + 3"},
      {"a<>b", "a <> b"},
      {"a >< b", "a >< b"},
      {"a < = b", "a < = b"},
      {"a OR b AND c", "a OR b AND c"},
      {"-Price", "-Price"},
      {"- 5", "-5"},
      {"TRIM(LEADING 'x' FROM a)", "TRIM(LEADING 'x',a)"},
      {"TRIM(TRAILING 'x' FROM a)", "TRIM(TRAILING 'x',a)"},
      {"TRIM(BOTH 'x' FROM a)", "TRIM(BOTH 'x',a)"},
      {"EXTRACT(MSECOND FROM d)", "EXTRACT(MSECOND,d)"},
      {"SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING(a,2,3)"},
      {"REPLACE('a' WITH 'b' IN c)", "REPLACE('a','b',c)"},
      {"POSITION('a' IN c)", "POSITION('a',c)"},
      {"LEFT(a FOR 2)", "LEFT(a,2)"},
      {"COALESCE(a, b, c)", "COALESCE(a,b,c)"},
      {"PI", "PI()"},
      {"CURRENT_DATE", "CURRENT_DATE()"},
      {"COUNT(*)", "COUNT(*)"},
      {"CAST(Qty AS VARCHAR(10))", "CAST(Qty,VARCHAR(10))"},
      {"CAST(Qty AS CHAR(3))", "CAST(Qty,CHAR(3))"},
      {"CAST(Qty AS WIDECHAR(3))", "CAST(Qty,WIDECHAR(3))"},
      {"CAST(Qty AS GUID)", "CAST(Qty,GUID)"},
      {"CAST(Qty AS DECIMAL(10,2))", "CAST(Qty,DECIMAL(0,2))"},
      {"CAST(Qty AS NUMERIC)", "CAST(Qty,DECIMAL(0,0))"},
      {"CAST(Qty AS FLOAT(10,2))", "CAST(Qty,FLOAT)"},
      {"CAST(Qty AS MONEY)", "CAST(Qty,MONEY)"},
      {"CAST(Qty AS INT IDENTITY)", "CAST(Qty,AUTOINC)"},
      {"CAST(Qty AS BIT)", "CAST(Qty,BOOLEAN)"},
      {"CAST(Qty AS LONGVARCHAR)", "CAST(Qty,MEMO)"},
      {"CAST(Qty AS LONGVARBINARY)", "CAST(Qty,BLOB)"},
      {"CAST(Qty AS VARBINARY(8))", "CAST(Qty,VARBYTES(8))"},
      {"CAST(Qty AS CHAR)", "CAST(Qty,CHAR)"},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(ExpressionToText(ParseText(text).get()), written) << text;
}

}  // namespace
}  // namespace pictova::db::test
