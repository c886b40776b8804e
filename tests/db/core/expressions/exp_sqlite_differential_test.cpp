// The evaluator and its functions against sqlite3 on generated expressions
// without NULLs, over a small table. Every generated operation is written
// twice, once in our dialect and once in sqlite's; where the dialects mean
// different things on purpose, the table below says so and the sqlite form
// asks for our meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/db/core/expressions/exp_test_support.h"
#include "tests/support/test_support.h"

namespace pictova::db::test {
namespace {

// The intended differences.
//  - two-valued NULL: NULL = NULL is TRUE here; the expressions hold no NULL.
//  - '' is NULL, and text functions give NULL for an empty result: an
//    empty sqlite text counts as our NULL.
//  - "/" always divides as floats (sqlite: integers divide as integers).
//  - "+" joins texts (sqlite: "||").
//  - LIKE is case-sensitive (sqlite: PRAGMA case_sensitive_like).
//  - booleans are TRUE and FALSE (sqlite: 1 and 0).
//  - MOD is an operator (sqlite: "%"); DAYOFWEEK counts Monday as 1.
//  - function spellings: SUBSTRING, LEFT, RIGHT, POSITION, REPLACE, TRIM,
//    REPEAT, IF, EXTRACT and date arithmetic have sqlite equivalents below.
enum TKind : char { kInt = 'I', kFloat = 'F', kText = 'S', kBool = 'B', kDate = 'D' };

struct TOperation {
  TKind result;
  const char* arguments;  // kinds, or L nonzero literal, Q 1..4, C 0..3, N text literal, P pattern
  const char* ours;
  const char* sqlite;
};

// Generate picks uniformly among the entries whose result matches the wanted kind. The sqlite
// forms rebuild our meaning: DAYOFWEEK maps strftime %w (Sunday 0) through (w + 6) % 7 + 1, so
// Sunday gives 7 and Monday gives 1, and REPEAT('ab', 2) becomes replace('0000', '00', 'ab') =
// 'abab' because hex(zeroblob(2)) is '0000'. A count of 0 yields an empty text, which is compared
// as our NULL.
const TOperation kOperations[] = {
    {kInt, "II", "($1 + $2)", "($1 + $2)"},
    {kInt, "II", "($1 - $2)", "($1 - $2)"},
    {kInt, "II", "($1 * $2)", "($1 * $2)"},
    {kInt, "IL", "($1 MOD $2)", "($1 % $2)"},
    {kInt, "I", "-($1)", "-($1)"},
    {kInt, "I", "ABS($1)", "abs($1)"},
    {kInt, "S", "LENGTH($1)", "length($1)"},
    {kInt, "NS", "POSITION($1 IN $2)", "instr($2, $1)"},
    {kInt, "BII", "IF($1, $2, $3)", "(CASE WHEN $1 THEN $2 ELSE $3 END)"},
    {kInt, "BII", "CASE WHEN $1 THEN $2 ELSE $3 END", "CASE WHEN $1 THEN $2 ELSE $3 END"},
    {kInt, "II", "COALESCE($1, $2)", "coalesce($1, $2)"},
    {kInt, "F", "CAST($1 AS INTEGER)", "CAST($1 AS INTEGER)"},
    {kInt, "F", "SIGN($1)", "sign($1)"},
    {kInt, "F", "CEILING($1)", "CAST(ceil($1) AS INTEGER)"},
    {kInt, "F", "FLOOR($1)", "CAST(floor($1) AS INTEGER)"},
    {kInt, "D", "EXTRACT(DAY FROM $1)", "CAST(strftime('%d', $1) AS INTEGER)"},
    {kInt, "D", "EXTRACT(MONTH FROM $1)", "CAST(strftime('%m', $1) AS INTEGER)"},
    {kInt, "D", "EXTRACT(YEAR FROM $1)", "CAST(strftime('%Y', $1) AS INTEGER)"},
    {kInt, "D", "EXTRACT(DAYOFYEAR FROM $1)", "CAST(strftime('%j', $1) AS INTEGER)"},
    {kInt, "D", "EXTRACT(DAYOFWEEK FROM $1)", "((strftime('%w', $1) + 6) % 7 + 1)"},
    {kInt, "DD", "($1 - $2)", "CAST(round(julianday($1) - julianday($2)) AS INTEGER)"},
    {kFloat, "FF", "($1 + $2)", "($1 + $2)"},
    {kFloat, "FF", "($1 - $2)", "($1 - $2)"},
    {kFloat, "FF", "($1 * $2)", "($1 * $2)"},
    {kFloat, "FL", "($1 / $2)", "(CAST($1 AS REAL) / $2)"},
    {kFloat, "IL", "($1 / $2)", "(CAST($1 AS REAL) / $2)"},
    {kFloat, "F", "ROUND($1)", "round($1)"},
    {kFloat, "F", "ABS($1)", "abs($1)"},
    {kFloat, "I", "CAST($1 AS FLOAT)", "CAST($1 AS REAL)"},
    {kFloat, "BFF", "IF($1, $2, $3)", "(CASE WHEN $1 THEN $2 ELSE $3 END)"},
    {kText, "SS", "($1 + $2)", "($1 || $2)"},
    {kText, "SS", "CONCAT($1, $2)", "($1 || $2)"},
    {kText, "S", "UPPER($1)", "upper($1)"},
    {kText, "S", "LOWER($1)", "lower($1)"},
    {kText, "SQC", "SUBSTRING($1 FROM $2 FOR $3)", "substr($1, $2, $3)"},
    {kText, "SC", "LEFT($1, $2)", "substr($1, 1, $2)"},
    {kText, "SQ", "RIGHT($1, $2)", "substr($1, -$2)"},
    {kText, "S", "TRIM(BOTH 'x' FROM $1)", "trim($1, 'x')"},
    {kText, "S", "TRIM(LEADING 'a' FROM $1)", "ltrim($1, 'a')"},
    {kText, "S", "RTRIM($1)", "rtrim($1, ' ')"},
    {kText, "NNS", "REPLACE($1 WITH $2 IN $3)", "replace($3, $1, $2)"},
    {kText, "SC", "REPEAT($1, $2)", "replace(hex(zeroblob($2)), '00', $1)"},
    {kText, "I", "CAST($1 AS VARCHAR(20))", "CAST($1 AS TEXT)"},
    {kText, "BSS", "IF($1, $2, $3)", "(CASE WHEN $1 THEN $2 ELSE $3 END)"},
    {kBool, "II", "$1 = $2", "$1 = $2"},
    {kBool, "II", "$1 <> $2", "$1 <> $2"},
    {kBool, "IF", "$1 < $2", "$1 < $2"},
    {kBool, "FI", "$1 >= $2", "$1 >= $2"},
    {kBool, "SS", "$1 = $2", "$1 = $2"},
    {kBool, "SS", "$1 > $2", "$1 > $2"},
    {kBool, "SS", "$1 <= $2", "$1 <= $2"},
    {kBool, "SP", "$1 LIKE $2", "$1 LIKE $2"},
    {kBool, "SP", "$1 NOT LIKE $2", "$1 NOT LIKE $2"},
    {kBool, "S", "$1 LIKE 'a\\%%' ESCAPE '\\'", "$1 LIKE 'a\\%%' ESCAPE '\\'"},
    {kBool, "III", "$1 BETWEEN $2 AND $3", "$1 BETWEEN $2 AND $3"},
    {kBool, "III", "$1 NOT BETWEEN $2 AND $3", "$1 NOT BETWEEN $2 AND $3"},
    {kBool, "III", "$1 IN ($2, $3, 7)", "$1 IN ($2, $3, 7)"},
    {kBool, "SNN", "$1 NOT IN ($2, $3)", "$1 NOT IN ($2, $3)"},
    {kBool, "DD", "$1 < $2", "$1 < $2"},
    {kBool, "B", "NOT ($1)", "NOT ($1)"},
    {kBool, "BB", "($1 AND $2)", "($1 AND $2)"},
    {kBool, "BB", "($1 OR $2)", "($1 OR $2)"},
    {kDate, "DI", "($1 + $2)", "date($1, ($2) || ' days')"},
};

// The same expression in both dialects, built in lockstep so that each argument fills the same
// marker in both strings.
struct TPair {
  std::string ours;
  std::string sqlite;
};

// Output depends only on the seed and on the exact order of Pick calls, so reordering any call
// changes every expression generated for a given seed.
class TPairGenerator {
 public:
  explicit TPairGenerator(std::uint32_t seed) : random_(seed) {}

  // Each argument is generated at depth - 1, so nesting is bounded by the starting depth. At every
  // level there is also a one-in-three chance of stopping early at a leaf.
  TPair Generate(TKind kind, int depth) {
    // Pick(3) is drawn only when depth > 0, because of short-circuiting, and this affects the
    // random stream.
    if (depth <= 0 || Pick(3) == 0) return Leaf(kind);
    std::vector<const TOperation*> candidates;
    for (const TOperation& operation : kOperations) {
      if (operation.result == kind) candidates.push_back(&operation);
    }
    const TOperation& operation = *candidates[static_cast<std::size_t>(Pick(static_cast<int>(candidates.size())))];
    std::string ours = operation.ours;
    std::string sqlite = operation.sqlite;
    // Character i of the argument string fills marker $(i+1). Substituting in order is sound
    // because a finished argument never holds a '$' marker.
    for (int i = 0; operation.arguments[i] != '\0'; ++i) {
      const TPair argument = Argument(operation.arguments[i], depth - 1);
      const std::string marker = "$" + std::to_string(i + 1);
      Substitute(ours, marker, argument.ours);
      Substitute(sqlite, marker, argument.sqlite);
    }
    return {ours, sqlite};
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  static void Substitute(std::string& text, const std::string& marker, const std::string& value) {
    // The search resumes after the inserted value, so a value is never rescanned, and every
    // occurrence of the marker is replaced.
    for (std::size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + value.size())) {
      text.replace(p, marker.size(), value);
    }
  }

  TPair Same(const std::string& text) { return {text, text}; }

  // Letter codes give literals written identically in both dialects, while kind letters recurse
  // into Generate at the given depth.
  TPair Argument(char kind, int depth) {
    switch (kind) {
      // The range is 1..9 or -9..-1 and never zero, which keeps MOD and "/" away from division by
      // zero.
      case 'L': return Same(std::to_string(Pick(2) ? 1 + Pick(9) : -1 - Pick(9)));
      // RIGHT takes a Q, so substr($1, -$2) always asks for 1 to 4 trailing characters.
      case 'Q': return Same(std::to_string(1 + Pick(4)));
      case 'C': return Same(std::to_string(Pick(4)));
      case 'N': {
        static const char* const kTexts[] = {"'a'", "'an'", "'x'", "'Pp'", "'%'"};
        return Same(kTexts[Pick(5)]);
      }
      case 'P': {
        static const char* const kPatterns[] = {"'a%'", "'A%'",   "'%an%'", "'_a%'",
                                                "'%e'", "'b_n%'", "'x%x'",  "'apple'"};
        return Same(kPatterns[Pick(8)]);
      }
      default: return Generate(static_cast<TKind>(kind), depth);
    }
  }

  // Leaves are column names or constants. Booleans are spelled TRUE/FALSE here but 1/0 for sqlite.
  TPair Leaf(TKind kind) {
    switch (kind) {
      case kInt: {
        if (Pick(2)) return Same(Pick(2) ? "i" : "j");
        // Pick(41) - 20 spans -20..20.
        return Same(std::to_string(Pick(41) - 20));
      }
      case kFloat: {
        static const char* const kFloats[] = {"f", "2.5", "-0.75", "10.125", "1e2", "0.1"};
        return Same(kFloats[Pick(6)]);
      }
      case kText: {
        static const char* const kTexts[] = {"s", "u", "'apple'", "'Banana'", "'xxhixx'", "'a%b'", "'x_y'", "' pad '"};
        return Same(kTexts[Pick(8)]);
      }
      case kBool:
        // Gives a boolean that varies from row to row.
        if (Pick(2)) return Same("i < j");
        return Pick(2) ? TPair{"TRUE", "1"} : TPair{"FALSE", "0"};
      case kDate: {
        static const char* const kDates[] = {"2007-03-04", "2000-02-28", "2004-12-31", "1999-01-01"};
        const std::string date = kDates[Pick(4)];
        // sqlite's date() yields the same ISO text that our DATE cast reads.
        return {"CAST('" + date + "' AS DATE)", "date('" + date + "')"};
      }
    }
    // Reached only for a kind outside the switch.
    return Same("1");
  }

  std::mt19937 random_;
};

// One row, loaded both into sqlite's table t and, one at a time, into our test table.
struct TRow {
  std::int32_t i, j;
  double f;
  const char* s;
  const char* u;
};

// No text contains a single quote, which matters because the INSERT statements wrap texts in
// quotes without escaping. Every float prints exactly at the stream's default precision, so both
// sides see the same values.
const TRow kRows[] = {
    {1, 2, 2.5, "apple", "Apple pie"}, {-3, 7, -0.5, "Banana", "ban"},    {0, 0, 0.0, "x_y", "xxhixx"},
    {12, -12, 100.25, "a%b", "axb"},   {5, 5, -7.75, "cherry", "Cherry"}, {20, -1, 0.1, "pad ", " pad"},
    {-20, 3, 3.0, "aaa", "a"},         {7, 7, 1e3, "bee", "xx"},
};

// Renders an evaluated result as the sqlite3 shell would print it. Booleans become 1/0 to match
// sqlite's integers, and texts are printed raw.
std::string OurValue(TExpToken& tree) {
  if (tree.IsNull) return "NULL";
  switch (tree.DataType) {
    case fldBoolean: return tree.Get<std::uint16_t>() != 0 ? "1" : "0";
    case fldString:
    case fldBlob:
    case 0: return tree.Text();
    default: {
      std::string text = ConstantValueText(tree);
      return text;
    }
  }
}

// Texts must match exactly, while numbers are compared with a relative tolerance. For example, 100
// and 100.0000000001 differ by 1e-10, within 1e-9 * 100. Anything stod cannot parse falls back to
// exact text equality.
bool SameValue(const std::string& ours, const std::string& theirs, TKind kind) {
  // An empty sqlite text is our NULL.
  if (ours == "NULL") return theirs == "NULL" || (kind == kText && theirs.empty());
  if (kind == kText) return ours == theirs;
  try {
    const double a = std::stod(ours);
    const double b = std::stod(theirs);
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
  } catch (...) {
    return ours == theirs;
  }
}

// All SELECTs go into one script run through sqlite3 once, and its output is then read line by
// line in generation order. This relies on each SELECT printing exactly one line per row.
void CompareWithSqlite(std::uint32_t seed) {
  PICTOVA_REQUIRE_TOOL("sqlite3");
  TTestTable table({{"i", fldInteger, 0, 4},
                    {"j", fldInteger, 0, 4},
                    {"f", fldFloat, 0, 8},
                    {"s", fldString, 0, 31},
                    {"u", fldString, 0, 31}});
  std::ostringstream script;
  script << ".nullvalue NULL\nPRAGMA case_sensitive_like = ON;\nCREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, "
            "j INTEGER, f REAL, s TEXT, u TEXT);\n";
  for (std::size_t r = 0; r < std::size(kRows); ++r) {
    const TRow& row = kRows[r];
    script << "INSERT INTO t VALUES(" << r + 1 << ", " << row.i << ", " << row.j << ", " << row.f << ", '" << row.s
           << "', '" << row.u << "');\n";
  }
  constexpr int kExpressions = 1000;
  TPairGenerator generator(seed);
  struct TGenerated {
    TPair pair;
    TKind kind;
    std::vector<std::string> ours;
  };
  std::vector<TGenerated> generated;
  // Dates never appear at the top level; they occur only as arguments.
  static const TKind kKinds[] = {kInt, kFloat, kText, kBool};
  for (int n = 0; n < kExpressions; ++n) {
    const TKind kind = kKinds[generator.Pick(4)];
    TPair pair = generator.Generate(kind, 3);
    TGenerated entry{pair, kind, {}};
    TTokenTree tree;
    // A failing expression is reported and gets no SELECT, so the output stays aligned with
    // generated. The final count then falls short as well.
    try {
      tree = ParseText(pair.ours);
      VerifyTree(*tree, &table);
    } catch (const EEngineError& error) {
      ADD_FAILURE() << pair.ours << ": " << error.what();
      continue;
    }
    // The test table holds a single row, so each kRows entry is set and evaluated in turn.
    for (const TRow& row : kRows) {
      table.Set<std::int32_t>("i", row.i);
      table.Set<std::int32_t>("j", row.j);
      table.Set<double>("f", row.f);
      table.SetText("s", row.s);
      table.SetText("u", row.u);
      // The result is left in the tree itself, which is where OurValue reads it.
      EvaluateExpression(*tree, nullptr, 0, &table);
      entry.ours.push_back(OurValue(*tree));
    }
    // ORDER BY id returns rows in kRows order, matching entry.ours.
    script << "SELECT " << pair.sqlite << " FROM t ORDER BY id;\n";
    generated.push_back(std::move(entry));
  }
  const pictova::test::RunResult result = pictova::test::Run({"sqlite3", ":memory:"}, script.str());
  ASSERT_TRUE(result.ok()) << result.err;
  // Any stderr output fails the run, since an error from sqlite would shift every following line.
  ASSERT_TRUE(result.err.empty()) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  int compared = 0;
  for (const TGenerated& entry : generated) {
    for (std::size_t r = 0; r < entry.ours.size(); ++r) {
      ASSERT_TRUE(std::getline(lines, line)) << "sqlite3 gave too few rows";
      EXPECT_TRUE(SameValue(entry.ours[r], line, entry.kind))
          << entry.pair.ours << "\n  sqlite: " << entry.pair.sqlite << "\n  row " << r + 1 << ": ours " << entry.ours[r]
          << ", sqlite " << line;
      ++compared;
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << "sqlite3 gave more rows than asked";
  // With 1000 expressions and 8 rows this expects 8000 comparisons, which holds only if every
  // expression parsed.
  EXPECT_EQ(compared, kExpressions * static_cast<int>(std::size(kRows)));
}

TEST(ExpSqliteDifferentialTest, ExpressionsAgreeWithSqlite) {
  // Setting PICTOVA_EXPRESSION_SEED replays a specific seed; otherwise 4242 is used. A non-numeric
  // value makes stoul throw.
  const char* seed = std::getenv("PICTOVA_EXPRESSION_SEED");
  CompareWithSqlite(seed != nullptr ? static_cast<std::uint32_t>(std::stoul(seed)) : 4242u);
}

}  // namespace
}  // namespace pictova::db::test
