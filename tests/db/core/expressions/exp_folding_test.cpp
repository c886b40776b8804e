// Constant folding: the rewrites, the conversions of folded constants, and
// the metamorphic check that a folded tree gives what the unfolded one gives.
#include "db/core/expressions/exp_folding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db/core/bcd.h"
#include "db/core/expressions/exp_math_errors.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

class ExpFoldingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.SetText("Name", "Smith");
    table_.Set<std::int32_t>("Qty", 2);
    // 32767 and 65535 are the int16 and uint16 maxima, the values a clamped constant would collide
    // with.
    table_.Set<std::int16_t>("Small", 32767);
    table_.Set<std::uint16_t>("W", 65535);
    table_.SetDate("D", 2007, 3, 1);
  }
  // Parses and verifies; the caller keeps the unfolded tree alive.
  TTokenTree Verified(const std::string& text, bool condition = true) {
    TTokenTree tree = ParseText(text);
    // The condition flag says whether the text is checked as a condition; expressions such as -(2
    // + 3) and UPPER('a') pass false.
    VerifyTree(*tree, &table_, condition);
    return tree;
  }
  TTokenTree Fold(TExpToken& tree, bool noPartial = false, bool caseInsensitive = false) {
    // Returns a new tree. The original must outlive it, since folded constants point back to it
    // through Origin.
    return FoldConstantSubtrees(&tree, &table_, noPartial, caseInsensitive, 0);
  }
  // Evaluates against the table's current row and prints the result.
  std::string Value(TExpToken& tree) {
    EvaluateExpression(tree, nullptr, 0, &table_);
    return ConstantValueText(tree);
  }

  TTestTable table_{StandardColumns()};
};

TEST_F(ExpFoldingTest, ColumnFreeOperandsBecomeConstantsOfTheirContextsType) {
  TTokenTree tree = Verified("Qty > 2 + 3");
  TTokenTree folded = Fold(*tree);
  // 2 + 3 becomes a constant 5 typed as Qty's integer.
  EXPECT_EQ(ExpressionToText(folded.get()), "Qty > 5");
  EXPECT_EQ(folded->Right->Kind, tkConstant);
  EXPECT_EQ(folded->Right->DataType, fldInteger);
  EXPECT_EQ(folded->Right->Origin, tree->Right);

  TTokenTree left = Verified("5 > Qty");
  TTokenTree kept = Fold(*left);
  EXPECT_EQ(ExpressionToText(kept.get()), "5 > Qty");
  // The constant on the left stays there: the operands are not swapped.
  EXPECT_EQ(kept->Right->Kind, tkColumn);

  TTokenTree small = Verified("Small = 5");
  EXPECT_EQ(Fold(*small)->Right->DataType, fldSmallInt) << "an exact conversion takes the column's type";

  TTokenTree notTree = Verified("NOT (1 = 2)");
  TTokenTree notFolded = Fold(*notTree);
  EXPECT_EQ(notFolded->Kind, tkConstant);
  EXPECT_EQ(ConstantValueText(*notFolded), "TRUE");
  TTokenTree negative = Verified("-(2 + 3)", false);
  EXPECT_EQ(ConstantValueText(*Fold(*negative)), "-5");
  TTokenTree function = Verified("UPPER('a')", false);
  EXPECT_EQ(Fold(*function)->Kind, tkFunction) << "a column-free call at the root is folded only by its parent";
}

TEST_F(ExpFoldingTest, ConstantsThatDoNotConvertExactlyKeepTheirType) {
  // A small-integer column against 100000: folding to 32767 would lose the
  // row that holds 32767.
  TTokenTree small = Verified("Small < 100000");
  TTokenTree folded = Fold(*small);
  // 100000 stays a 4-byte integer, unclipped, so Small = 32767 still compares TRUE in both trees.
  EXPECT_EQ(folded->Right->DataType, fldInteger);
  EXPECT_EQ(folded->Right->Get<std::int32_t>(), 100000);
  EXPECT_FALSE(folded->Right->Clipped);
  EXPECT_EQ(Value(*folded), "TRUE");
  EXPECT_EQ(Value(*small), "TRUE");

  // An integer column against 2.5 stays false for 2.
  TTokenTree integer = Verified("Qty = 2.5");
  TTokenTree foldedInteger = Fold(*integer);
  // Folding 2.5 to the integer 2 would make Qty = 2.5 TRUE for Qty 2, so the float is kept.
  EXPECT_EQ(foldedInteger->Right->DataType, fldFloat);
  EXPECT_EQ(Value(*foldedInteger), "FALSE");

  TTokenTree word = Verified("W = -1");
  TTokenTree foldedWord = Fold(*word);
  // As a word, -1 would be 65535 (a small integer's bits are taken as they are), which W holds.
  EXPECT_EQ(Value(*foldedWord), "FALSE") << "65535 is not -1";
  EXPECT_NE(foldedWord->Right->DataType, fldWord);

  TTokenTree date = Verified("D = CAST('2007-03-01 12:00' AS TIMESTAMP)");
  TTokenTree foldedDate = Fold(*date);
  // A noon timestamp is not a whole day, so it stays a timestamp and the comparison with D is
  // FALSE. A midnight timestamp converts exactly to a date.
  EXPECT_EQ(foldedDate->Right->DataType, fldTimestamp);
  EXPECT_EQ(Value(*foldedDate), "FALSE");
  TTokenTree midnight = Verified("D = CAST('2007-03-01' AS TIMESTAMP)");
  EXPECT_EQ(Fold(*midnight)->Right->DataType, fldDate);

  // A number standing alone in a condition is true when it is not zero;
  // the TRUE it is compared with stays a boolean.
  table_.Set<std::int32_t>("Qty", 7);
  // Each condition must give the same value folded and unfolded with Qty 7.
  for (const char* text : {"Qty", "Qty IN (TRUE)", "NOT Qty AND Active OR Small"}) {
    TTokenTree bare = Verified(text);
    TTokenTree foldedBare = Fold(*bare);
    const std::string unfolded = Value(*bare);
    EXPECT_EQ(Value(*foldedBare), unfolded) << text;
  }
  TTokenTree bare = Verified("Qty");
  EXPECT_EQ(Value(*Fold(*bare)), "TRUE");
  // Folding a bare Qty builds a comparison whose right operand is a boolean constant. Each Fold
  // call builds a fresh tree.
  EXPECT_EQ(Fold(*bare)->Right->DataType, fldBoolean);

  TTokenTree amount = Verified("Amount = 12.34");
  EXPECT_EQ(Fold(*amount)->Right->DataType, fldBcd) << "a float with at most four decimals is exact as BCD";
}

TEST_F(ExpFoldingTest, ConvertConstantValueClampsAndFlags) {
  struct Conversion {
    std::uint8_t from;
    double value;
    std::uint8_t to;
    std::int64_t expected;
    bool overflow;
  };
  // Float to integer truncates toward zero (-2.9 gives -2) and clamps out-of-range values to the
  // type's nearest limit with overflow set: 1e12 gives INT32_MAX, -1 gives word 0, and 70000.5
  // gives 65535.
  const Conversion conversions[] = {
      {fldFloat, 100000, fldSmallInt, 32767, true},  {fldFloat, -2.9, fldSmallInt, -2, false},
      {fldFloat, 1e12, fldInteger, INT32_MAX, true}, {fldFloat, -1, fldWord, 0, true},
      {fldFloat, 70000.5, fldWord, 65535, true},     {fldFloat, 1e30, fldLargeInt, INT64_MAX, true},
      {fldFloat, -7.9, fldLargeInt, -7, false},
  };
  for (const Conversion& c : conversions) {
    std::uint8_t value[8], result[64] = {};
    std::memcpy(value, &c.value, 8);
    // Reset per case so each flag belongs to its own conversion.
    bool overflow = false;
    ASSERT_TRUE(ConvertConstantValue(c.from, value, c.to, overflow, result, 0));
    std::int64_t got = 0;
    if (c.to == fldSmallInt) got = *reinterpret_cast<std::int16_t*>(result);
    if (c.to == fldInteger) got = *reinterpret_cast<std::int32_t*>(result);
    if (c.to == fldWord) got = *reinterpret_cast<std::uint16_t*>(result);
    if (c.to == fldLargeInt) std::memcpy(&got, result, 8);
    EXPECT_EQ(got, c.expected) << c.value << " to " << int(c.to);
    EXPECT_EQ(overflow, c.overflow) << c.value << " to " << int(c.to);
  }
  // The remaining conversions share these buffers, and their overflow flag is not checked.
  std::uint8_t value[8] = {}, result[64] = {};
  bool overflow = false;
  const std::int16_t minusOne = -1;
  std::memcpy(value, &minusOne, 2);
  ASSERT_TRUE(ConvertConstantValue(fldSmallInt, value, fldWord, overflow, result, 0));
  EXPECT_EQ(*reinterpret_cast<std::uint16_t*>(result), 65535) << "a small integer's bits are taken as they are";
  const std::int32_t five = 5;
  std::memcpy(value, &five, 4);
  ASSERT_TRUE(ConvertConstantValue(fldInteger, value, fldBoolean, overflow, result, 0));
  EXPECT_EQ(*reinterpret_cast<std::uint16_t*>(result), 1);
  // With scale 2, 5 becomes a BCD whose currency value is 50000, on the scale where 123400 reads
  // as 12.34.
  ASSERT_TRUE(ConvertConstantValue(fldInteger, value, fldBcd, overflow, result, 2));
  TBcd bcd;
  std::memcpy(&bcd, result, sizeof bcd);
  EXPECT_EQ(BcdToCurrency(bcd), 50000);
  const std::int32_t day = 2;
  std::memcpy(value, &day, 4);
  // Day 2 becomes 2 * 86400000 milliseconds.
  ASSERT_TRUE(ConvertConstantValue(fldDate, value, fldTimestamp, overflow, result, 0));
  EXPECT_EQ(*reinterpret_cast<double*>(result), 2.0 * 86400000);
  // A date does not convert to a time, so the call returns false.
  EXPECT_FALSE(ConvertConstantValue(fldDate, value, fldTime, overflow, result, 0));
}

TEST_F(ExpFoldingTest, TrailingStarsAskForPrefixMatches) {
  // The trailing '*' turns the equality into a prefix compare: CompareLength 2, text "Ab" with
  // size 3, case-sensitive unless the option is given.
  TTokenTree tree = Verified("Name = 'Ab*'");
  TTokenTree partial = Fold(*tree);
  EXPECT_EQ(partial->Kind, tkCompare);
  EXPECT_EQ(partial->CompareLength, 2u);
  EXPECT_STREQ(partial->Right->Text(), "Ab");
  EXPECT_EQ(partial->Right->DataSize, 3);
  EXPECT_FALSE(partial->CaseInsensitive);
  table_.SetText("Name", "Abbott");
  EXPECT_EQ(Value(*partial), "TRUE");

  // With noPartial the star is literal, so "Abbott" no longer equals "Ab*".
  TTokenTree whole = Fold(*tree, true);
  EXPECT_EQ(whole->Kind, tkCompare);
  EXPECT_EQ(whole->CompareLength, 0u);
  EXPECT_STREQ(whole->Right->Text(), "Ab*");
  EXPECT_EQ(Value(*whole), "FALSE");

  // With the case option, "ABBA" matches the prefix "Ab".
  TTokenTree noCase = Fold(*tree, false, true);
  EXPECT_TRUE(noCase->CaseInsensitive);
  table_.SetText("Name", "ABBA");
  EXPECT_EQ(Value(*noCase), "TRUE");

  TTokenTree exact = Verified("Name = 'Smith'");
  EXPECT_EQ(Fold(*exact)->Kind, tkBinary) << "no wildcard and no option: an ordinary comparison";
  TTokenTree exactNoCase = Fold(*exact, false, true);
  // The case option alone makes even an exact text a tkCompare, with CompareLength 0 for the whole
  // value.
  EXPECT_EQ(exactNoCase->Kind, tkCompare);
  EXPECT_EQ(exactNoCase->CompareLength, 0u);

  TTokenTree all = Verified("Name = '*'");
  // '*' alone matches any value; the fold leaves a binary node with a TRUE constant on the left.
  // '**' under <> gives FALSE.
  TTokenTree always = Fold(*all);
  EXPECT_EQ(always->Kind, tkBinary);
  EXPECT_EQ(always->Left->Name, "TRUE");
  EXPECT_EQ(Value(*always), "TRUE");
  TTokenTree none = Verified("Name <> '**'");
  EXPECT_EQ(Value(*Fold(*none)), "FALSE");
}

TEST_F(ExpFoldingTest, LikeWithATrailingPercentBecomesAPrefixCompare) {
  TTokenTree tree = Verified("Name LIKE 'Ab%'");
  TTokenTree folded = Fold(*tree);
  EXPECT_EQ(folded->Kind, tkCompare);
  EXPECT_EQ(folded->Code, ecEqual);
  EXPECT_EQ(folded->CompareLength, 2u);
  // The pattern argument is dropped once it becomes the compare's prefix.
  EXPECT_TRUE(folded->Arguments.empty());
  TTokenTree notLike = Verified("Name NOT LIKE 'Ab%%'");
  // A doubled trailing '%' is still a prefix, and NOT LIKE becomes not-equal.
  EXPECT_EQ(Fold(*notLike)->Code, ecNotEqual);
  // These keep the LIKE predicate: '_' before the '%', a leading or inner '%', no wildcard at all,
  // and the two escape forms.
  for (const char* text : {"Name LIKE 'A_b%'", "Name LIKE '%b'", "Name LIKE 'a%c%'", "Name LIKE 'abc'",
                           "Name LIKE 'a\\_%' ESCAPE '\\'", "Name LIKE 'Sm%%' ESCAPE '%'"}) {
    TTokenTree t = Verified(text);
    EXPECT_EQ(Fold(*t)->Kind, tkPredicate) << text;
  }
  TTokenTree escaped = Verified("Name LIKE 'a\\%\\b%' ESCAPE '\\'");
  TTokenTree prefix = Fold(*escaped);
  EXPECT_EQ(prefix->Kind, tkCompare);
  // 'a\%\b%' with escape '\' yields the 3-character prefix "a%b".
  EXPECT_STREQ(prefix->Right->Text(), "a%b") << "escapes are undone in the prefix";
  EXPECT_EQ(prefix->CompareLength, 3u);

  // Any text matches '%', a NULL value does not.
  TTokenTree any = Verified("Name LIKE '%'");
  TTokenTree anyFolded = Fold(*any);
  // '%' alone folds to an IS NOT NULL test.
  EXPECT_EQ(ExpressionToText(anyFolded.get()), "Name IS NOT NULL ");
  table_.SetNull("Name");
  // A NULL Name fails both the folded and the unfolded tree.
  EXPECT_EQ(Value(*anyFolded), "FALSE");
  EXPECT_EQ(Value(*any), "FALSE");
  TTokenTree notAny = Verified("Name NOT LIKE '%%'");
  // NOT LIKE '%%' on a NULL Name is TRUE, as in the unfolded form.
  EXPECT_EQ(Value(*Fold(*notAny)), "TRUE");
  table_.SetText("Name", "");
  // An empty text still matches '%'.
  EXPECT_EQ(Value(*anyFolded), "TRUE");
}

TEST_F(ExpFoldingTest, UpperOrLowerOnBothSidesComparesWithoutCase) {
  // UPPER on both sides folds to a case-insensitive compare whose constant is evaluated to
  // 'SMITH'.
  TTokenTree tree = Verified("UPPER(Name) = UPPER('smith')");
  TTokenTree folded = Fold(*tree);
  EXPECT_TRUE(folded->CaseInsensitive);
  EXPECT_STREQ(folded->Right->Text(), "SMITH");
  TTokenTree in = Verified("LOWER(Name) IN (LOWER('A'), LOWER('B'))");
  EXPECT_TRUE(Fold(*in)->CaseInsensitive);
  TTokenTree mixed = Verified("LOWER(Name) IN (LOWER('A'), 'b')");
  // One list item without LOWER is enough to keep the compare case-sensitive.
  EXPECT_FALSE(Fold(*mixed)->CaseInsensitive);
}

TEST_F(ExpFoldingTest, CaseListsKeepTheirShape) {
  TTokenTree tree = Verified("CASE WHEN 1 = 1 THEN Name ELSE 'x' END", false);
  TTokenTree folded = Fold(*tree);
  ASSERT_EQ(folded->Arguments[0]->Code, ecWhenList);
  // The WHEN list keeps its node code, while its condition 1 = 1 folds to a constant.
  EXPECT_EQ(folded->Arguments[0]->Arguments[0]->Kind, tkConstant);
  EXPECT_EQ(Value(*folded), "'Smith'");
  TTokenTree twice = Fold(*folded);
  EXPECT_EQ(Value(*twice), "'Smith'") << "a folded tree folds again";
}

TEST_F(ExpFoldingTest, WildcardRules) {
  const struct {
    const char* text;
    char escape;
    bool expected;
  } cases[] = {
      {"", 0, false},        {"abc*", 0, true},     {"abc**", 0, true},     {"a*c", 0, false},
      {"abc", 0, false},     {"*", 0, true},        {"**", 0, true},        {"*abc", 0, false},
      {"a\\*", '\\', false}, {"a\\**", '\\', true}, {"a\\*b*", '\\', true}, {"a*\\*", '\\', false},
      // With the wildcard as its own escape character, a doubled one is literal.
      {"**", '*', false},    {"ab**", '*', false},  {"ab*", '*', false},    {"\\*", '\\', false},
  };
  // The escape character makes the '*' after it literal. So 'a\**' counts as a trailing wildcard,
  // 'a*\*' does not, and '\*' alone has none.
  for (const auto& c : cases) EXPECT_EQ(HasOnlyTrailingWildcard(c.text, '*', c.escape), c.expected) << c.text;
}

// Typed random expressions the verifier accepts.
class TTypedGenerator {
 public:
  // A fixed seed gives the same expressions on every run, so a failing text can be reproduced.
  explicit TTypedGenerator(std::uint32_t seed) : random_(seed) {}
  std::string Condition(int depth) { return Boolean(depth); }

 private:
  // Uniform pick from 0 to n - 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <std::size_t N>
  const char* From(const char* const (&list)[N]) {
    return list[Pick(static_cast<int>(N))];
  }

  // Depth bounds the recursion; at depth 0 only a leaf is returned. Picks 12 and 13 fall to the
  // default leaf.
  std::string Integer(int depth) {
    // The leaves include the boundary values 32767, 65535 and 100000 that the conversion rules
    // treat specially.
    static const char* const kLeaves[] = {"Qty", "Small", "W", "0", "1", "2", "7", "-3", "100000", "32767", "65535"};
    if (depth <= 0) return From(kLeaves);
    switch (Pick(14)) {
      case 0: return "(" + Integer(depth - 1) + " + " + Integer(depth - 1) + ")";
      case 1: return "(" + Integer(depth - 1) + " - " + Integer(depth - 1) + ")";
      case 2: return "(" + Integer(depth - 1) + " * " + Integer(depth - 1) + ")";
      case 3: return "(" + Integer(depth - 1) + " MOD " + Integer(depth - 1) + ")";
      case 4: return "LENGTH(" + Text(depth - 1) + ")";
      case 5: return "POSITION(" + Text(depth - 1) + " IN " + Text(depth - 1) + ")";
      case 6: return "ABS(" + Integer(depth - 1) + ")";
      case 7: return "EXTRACT(DAY FROM " + Date(depth - 1) + ")";
      case 8: return "IF(" + Boolean(depth - 1) + ", " + Integer(depth - 1) + ", " + Integer(depth - 1) + ")";
      case 9: return "COALESCE(" + Integer(depth - 1) + ", " + Integer(depth - 1) + ")";
      case 10: return "NULLIF(" + Integer(depth - 1) + ", " + Integer(depth - 1) + ")";
      case 11:
        return "CASE WHEN " + Boolean(depth - 1) + " THEN " + Integer(depth - 1) + " ELSE " + Integer(depth - 1) +
               " END";
      default: return From(kLeaves);
    }
  }
  std::string Number(int depth) {
    static const char* const kLeaves[] = {"Price", "Amount", "2.5", "0.25", "12.34", "-1.5"};
    // At depth 0, half the picks are float or BCD leaves and half are integer leaves.
    if (depth <= 0) return Pick(2) ? From(kLeaves) : Integer(0);
    switch (Pick(6)) {
      case 0: return "(" + Number(depth - 1) + " + " + Number(depth - 1) + ")";
      case 1: return "(" + Number(depth - 1) + " / " + Number(depth - 1) + ")";
      case 2: return "ROUND(" + Number(depth - 1) + ", 1)";
      case 3: return "ABS(" + Number(depth - 1) + ")";
      // Picks 4 and 5 yield an integer expression, mixing integers into the number cases.
      default: return Integer(depth - 1);
    }
  }
  std::string Text(int depth) {
    static const char* const kLeaves[] = {"Name", "Code", "'Smith'", "'ab'", "'x'", "''", "'a b '"};
    if (depth <= 0) return From(kLeaves);
    switch (Pick(11)) {
      case 0: return "(" + Text(depth - 1) + " + " + Text(depth - 1) + ")";
      case 1: return "UPPER(" + Text(depth - 1) + ")";
      // The position and length arguments use Integer(0) leaves, so they add no depth.
      case 2: return "SUBSTRING(" + Text(depth - 1) + " FROM " + Integer(0) + " FOR " + Integer(0) + ")";
      case 3: return "LEFT(" + Text(depth - 1) + ", " + Integer(0) + ")";
      case 4: return "TRIM(BOTH 'x' FROM " + Text(depth - 1) + ")";
      case 5: return "REPLACE('a' WITH 'bb' IN " + Text(depth - 1) + ")";
      case 6: return "IF(" + Boolean(depth - 1) + ", " + Text(depth - 1) + ", 'y')";
      case 7: return "CAST(" + Integer(depth - 1) + " AS VARCHAR(12))";
      case 8: return "RTRIM(" + Text(depth - 1) + ")";
      default: return From(kLeaves);
    }
  }
  std::string Date(int depth) {
    static const char* const kLeaves[] = {"D", "CAST('2007-03-01' AS DATE)", "CAST('2000-02-29' AS DATE)"};
    if (depth <= 0) return From(kLeaves);
    // One pick in three adds an integer to a date; the rest return a leaf.
    switch (Pick(3)) {
      case 0: return "(" + Date(depth - 1) + " + " + Integer(0) + ")";
      default: return From(kLeaves);
    }
  }
  std::string Boolean(int depth) {
    static const char* const kComparisons[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    static const char* const kPatterns[] = {"'S%'", "'%'", "'Sm_th'", "'%b'", "'a b%'", "''", "'x%%'"};
    // Boolean leaves are the Active column or the TRUE literal.
    if (depth <= 0) return Pick(2) ? "Active" : "TRUE";
    switch (Pick(13)) {
      case 0: return Integer(depth - 1) + From(kComparisons) + Integer(depth - 1);
      case 1: return Number(depth - 1) + From(kComparisons) + Number(depth - 1);
      case 2: return Text(depth - 1) + From(kComparisons) + Text(depth - 1);
      case 3: return Date(depth - 1) + From(kComparisons) + "'2007-03-01'";
      case 4: return Text(depth - 1) + (Pick(2) ? " LIKE " : " NOT LIKE ") + From(kPatterns);
      case 5: return Integer(depth - 1) + " BETWEEN " + Integer(depth - 1) + " AND " + Integer(depth - 1);
      // The NULL in the list exercises the IN rule for NULL.
      case 6: return Integer(depth - 1) + " IN (" + Integer(0) + ", " + Integer(0) + ", NULL)";
      case 7: return Text(depth - 1) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      case 8: return "NOT (" + Boolean(depth - 1) + ")";
      case 9: return "(" + Boolean(depth - 1) + " AND " + Boolean(depth - 1) + ")";
      case 10: return "(" + Boolean(depth - 1) + " OR " + Boolean(depth - 1) + ")";
      // Case 11 and the default repeat the inexact constants tested earlier: Small against 100000
      // and Qty against 2.5.
      case 11: return "Small" + std::string(From(kComparisons)) + "100000";
      default: return "Qty" + std::string(From(kComparisons)) + "2.5";
    }
  }

  std::mt19937 random_;
};

std::string Describe(const TExpToken& token) {
  // NULL is checked first, so a null result prints the same whatever its type.
  if (token.IsNull) return "NULL";
  // An untyped result, such as text joined with an untyped NULL, is shown by its raw text.
  if (token.DataType == 0) return "untyped " + std::string(token.Text());
  return ConstantValueText(token);
}

// The value, or the arithmetic error it raises (a result outside its type).
std::string Outcome(TExpToken& tree, TExpColumnReader& reader) {
  // Catching EMathError turns a raised error into text, so an error is compared just like a value.
  try {
    EvaluateExpression(tree, nullptr, 0, &reader);
  } catch (const EMathError& error) {
    return std::string("raised ") + error.what();
  }
  return Describe(tree);
}

// A column-free part whose value raises an arithmetic error stays as it
// is: the error is raised where an evaluation reaches it, and a branch not
// taken never does.
TEST_F(ExpFoldingTest, APartThatRaisesAnErrorIsNotFolded) {
  // 2147483647 + 1 and -(-2147483647 - 1) overflow int32, POWER(10, 400) overflows a double, and
  // 65536 * 65536 exceeds int32 in COALESCE's second argument.
  for (const char* text : {"IF(Qty > 100, 2147483647 + 1, 3)", "IF(Qty > 100, -(-2147483647 - 1), Qty)",
                           "COALESCE(Qty, 65536 * 65536)", "IF(Qty > 100, POWER(10, 400), 3)"}) {
    SCOPED_TRACE(text);
    TTokenTree tree = ParseText(text);
    VerifyTree(*tree, &table_, false);
    TTokenTree folded = FoldConstantSubtrees(tree.get(), &table_, true, false, 0);
    // Qty 7 takes no raising branch, while 200 takes the IF's raising branch. A NULL Qty makes
    // COALESCE reach 65536 * 65536. Both trees must agree in each case.
    for (const std::int32_t qty : {7, 200}) {
      table_.Set<std::int32_t>("Qty", qty);
      EXPECT_EQ(Outcome(*folded, table_), Outcome(*tree, table_)) << qty;
    }
    table_.SetNull("Qty");
    EXPECT_EQ(Outcome(*folded, table_), Outcome(*tree, table_));
  }
}

TEST_F(ExpFoldingTest, FoldedAndUnfoldedTreesGiveTheSameValueOnRandomRows) {
  // The lambda's name hides the free function, so the call inside it is qualified.
  const auto Outcome = [this](TExpToken& tree) { return pictova::db::test::Outcome(tree, table_); };
  TTypedGenerator generator(7);
  std::mt19937 random(11);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // The names include a prefix of Smith, an empty text, inner spaces and mixed case, to reach the
  // prefix, LIKE and case rules.
  static const char* const kNames[] = {"Smith", "ab", "a b ", "Sm", "", "xxSmxx", "ABBA"};
  int compared = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string text = generator.Condition(3);
    TTokenTree tree = ParseText(text);
    try {
      VerifyTree(*tree, &table_, true);
    } catch (const EEngineError& error) {
      ADD_FAILURE() << text << ": " << error.what();
      continue;
    }
    // The SQL engine's options, and a filter's without its case option (the
    // texts hold no "*"): folding must not change any result.
    TTokenTree folded = FoldConstantSubtrees(tree.get(), &table_, true, false, 0);
    TTokenTree filterFolded = FoldConstantSubtrees(tree.get(), &table_, false, false, 0);
    // Eight random rows per expression.
    for (int row = 0; row < 8; ++row) {
      // Each column is NULL with probability 1/6.
      pick(6) == 0 ? table_.SetNull("Name") : table_.SetText("Name", kNames[pick(7)]);
      pick(6) == 0 ? table_.SetNull("Code") : table_.SetText("Code", kNames[pick(7)]);
      pick(6) == 0 ? table_.SetNull("Qty") : table_.Set<std::int32_t>("Qty", pick(11) - 5);
      // Small and W take their maximum half the time, otherwise a small value near zero.
      pick(6) == 0 ? table_.SetNull("Small") : table_.Set<std::int16_t>("Small", pick(2) ? 32767 : pick(11) - 5);
      pick(6) == 0 ? table_.SetNull("W") : table_.Set<std::uint16_t>("W", pick(2) ? 65535 : pick(10));
      // Price takes quarters from -5 to 5.
      pick(6) == 0 ? table_.SetNull("Price") : table_.Set<double>("Price", (pick(41) - 20) / 4.0);
      TBcd amount;
      // On this scale (123400 is 12.34), (n - 1000) * 100 gives -10.00 to 10.00 in steps of 0.01.
      CurrencyToBcd(2, amount, (pick(2001) - 1000) * 100);
      pick(6) == 0 ? table_.SetNull("Amount") : table_.Set("Amount", amount);
      pick(6) == 0 ? table_.SetNull("Active")
                   : table_.Set<std::uint16_t>("Active", static_cast<std::uint16_t>(pick(2)));
      // Days 1 to 28 of February to April 2007 are always valid dates.
      pick(6) == 0 ? table_.SetNull("D") : table_.SetDate("D", 2007, 2 + pick(3), 1 + pick(28));
      // The unfolded tree's outcome is the reference.
      const std::string expected = Outcome(*tree);
      // ASSERT stops at the first mismatch and prints the folded text.
      ASSERT_EQ(Outcome(*folded), expected) << text << "\n  folded: " << ExpressionToText(folded.get());
      ASSERT_EQ(Outcome(*filterFolded), expected) << text;
      ++compared;
    }
  }
  // The full count shows that no generated text was rejected by the verifier.
  EXPECT_EQ(compared, 600 * 8);
}

}  // namespace
}  // namespace pictova::db::test
