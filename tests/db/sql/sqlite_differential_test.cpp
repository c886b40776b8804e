// Differential tests against SQLite: the same random single-table data in
// both engines, then generated SELECTs (WHERE, ORDER BY, DISTINCT, TOP,
// expressions, aggregates, GROUP BY, HAVING of aggregates of expressions,
// MIN and MAX over indexes of mixed directions, DISTINCT with TOP) and
// changing statements (UPDATE, DELETE, INSERT ... SELECT) whose results or
// table contents must agree.
//
// This engine's logic is two-valued (a comparison of a value with NULL is
// false, <> with NULL is true, two NULLs are equal under =, >= and <=, a
// NULL text compares as empty and '' is a NULL text, NOT does not look at
// NULL), and its / always divides as floats. The SQLite side of each
// generated statement spells out those rules, so the two must agree row for
// row; everything else (ordering, NULL placement, grouping, aggregates) is
// compared as it is.

#include <algorithm>
#include <optional>
#include <random>

#include "db/core/field_types.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

// Rows in table T. Each is inserted into both engines inside one transaction in SetUp.
constexpr int kRows = 60;

// One generated piece: our text and SQLite's.
struct TPair {
  std::string Ours;
  std::string Theirs;
};

// Draws numbers, literals, conditions and select-list items from one seeded stream. Every piece
// consumes draws in a fixed order, so a seed always yields the same sequence of statements.
// Adding, removing or reordering a draw changes every later statement for that seed.
class TGenerator {
 public:
  explicit TGenerator(unsigned seed) : random_(seed) {}

  // Uniform over 0 to n - 1 inclusive, so n must be at least 1. For example, Pick(3) gives 0, 1 or
  // 2.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  // True in about percent out of 100 draws. Chance(0) is never true and Chance(100) is always
  // true.
  bool Chance(int percent) { return Pick(100) < percent; }

  // Pick(26) gives 0..25, so the literal runs from -5 to 20. This is the same range the A column
  // is filled from, so comparisons both match and miss rows.
  std::string Number() { return std::to_string(Pick(26) - 5); }
  std::string Text() {
    static const char* const kTexts[] = {"a", "ab", "b", "ba", "abc", "B", "c", "ca"};
    // Returned quoted, ready to splice into statement text. SetUp strips the quotes to get the
    // stored value.
    return std::string("'") + kTexts[Pick(8)] + "'";
  }

  // A condition in both dialects.
  TPair Condition(int depth) {
    // Depth bounds the nesting. Condition(2) holds at most four atoms, joined by at most two
    // levels of and/or.
    if (depth > 0 && Chance(40)) {
      const TPair left = Condition(depth - 1);
      const TPair right = Condition(depth - 1);
      // One operator is drawn for both sides, so AND/OR agree between the dialects.
      const char* op = Chance(50) ? " and " : " or ";
      return {"(" + left.Ours + op + right.Ours + ")", "(" + left.Theirs + op + right.Theirs + ")"};
    }
    if (depth > 0 && Chance(15)) {
      const TPair inner = Condition(depth - 1);
      // The SQLite inner condition is already reduced to 0 or 1 by coalesce. Its NOT therefore
      // behaves two-valued, matching this engine's NOT, which ignores NULL.
      return {"not (" + inner.Ours + ")", "not (" + inner.Theirs + ")"};
    }
    // Without recursion (depth 0, or neither chance taken), a single atom is returned.
    return Atom();
  }

  TPair Atom() {
    static const char* const kCompare[] = {"=", "<>", ">", "<", ">=", "<="};
    // There are eleven outcomes: cases 0 and 1 share the numeric comparison, so it comes up twice
    // as often. Value 8 falls to the default.
    switch (Pick(11)) {
      case 9: {
        // Two columns that may both be NULL.
        const std::string op = kCompare[Pick(6)];
        const std::string left = Chance(50) ? "A" : "B";
        // The left side is A or B. When it is B, the right side may be A + 1, which is NULL
        // whenever A is.
        const std::string right = left == "A" ? "B" : (Chance(50) ? "A" : "A + 1");
        const std::string both = "(" + left + " is null and " + right + " is null)";
        // SQLite's IS treats two NULLs as equal and NULL against a value as unequal. That is this
        // engine's two-valued =, and IS NOT matches its <>.
        if (op == "=") return {left + " = " + right, left + " is " + right};
        if (op == "<>") return {left + " <> " + right, left + " is not " + right};
        // A comparison involving NULL yields NULL in SQLite; coalesce turns it into false, as this
        // engine does.
        const std::string compared = "coalesce(" + left + " " + op + " " + right + ", 0)";
        // For >= and <= this engine also counts two NULLs as equal. The SQLite side therefore also
        // accepts the both-NULL case. For example, A and B both NULL makes A >= B true.
        if (op == ">=" || op == "<=") return {left + " " + op + " " + right, "(" + compared + " or " + both + ")"};
        return {left + " " + op + " " + right, compared};
      }
      case 10: {
        // '' is the NULL text.
        const std::string op = kCompare[Pick(6)];
        if (op == "=") return {"S = ''", "S is null"};
        if (op == "<>") return {"S <> ''", "S is not null"};
        // Ordered comparisons read NULL as ''. So S > '' holds for every non-NULL text, and S >=
        // '' holds for every row.
        return {"S " + op + " ''", "(coalesce(S, '') " + op + " '')"};
      }
      case 0:
      case 1: {
        const std::string op = kCompare[Pick(6)];
        // The column is A 70% of the time, A + Id 15% and Id 15%. Id is never NULL, so only the
        // first two can yield NULL.
        const std::string column = Chance(70) ? "A" : (Chance(50) ? "A + Id" : "Id");
        const std::string value = Number();
        // One NULL: false, except <> which is true.
        const std::string fallback = op == "<>" ? "1" : "0";
        // For example, A > 3 with A NULL: SQLite gives NULL, and coalesce(A > 3, 0) gives 0,
        // matching this engine's false. A <> 3 falls back to 1.
        return {column + " " + op + " " + value, "coalesce(" + column + " " + op + " " + value + ", " + fallback + ")"};
      }
      case 2: {
        const std::string op = kCompare[Pick(6)];
        const std::string value = Text();
        if (op == "=" || op == "<>") {
          // The literals are never empty, so a NULL S (read as '') differs from them. = is false
          // and <> is true, as the fallback gives.
          return {"S " + op + " " + value, "coalesce(S " + op + " " + value + ", " + (op == "<>" ? "1" : "0") + ")"};
        }
        // Ordered comparisons read a NULL text as empty.
        return {"S " + op + " " + value, "(coalesce(S, '') " + op + " " + value + ")"};
      }
      // IS NULL and IS NOT NULL are two-valued in both engines, so the text is shared.
      case 3: return Chance(50) ? TPair{"A is null", "A is null"} : TPair{"S is not null", "S is not null"};
      case 4: {
        const std::string low = Number();
        // The high end is low plus 0..9, so the range is never empty. For example, low -3 and Pick
        // 4 give "between -3 and 1".
        const std::string high = std::to_string(std::stoi(low) + Pick(10));
        return {"A between " + low + " and " + high, "coalesce(A between " + low + " and " + high + ", 0)"};
      }
      case 5: {
        const std::string list = Number() + ", " + Number() + ", " + Number();
        const bool negated = Chance(30);
        // With A NULL, this engine's NOT IN is true. The SQLite side gives not coalesce(NULL, 0),
        // which is 1, the same answer.
        if (negated) return {"A not in (" + list + ")", "not coalesce(A in (" + list + "), 0)"};
        return {"A in (" + list + ")", "coalesce(A in (" + list + "), 0)"};
      }
      case 6: {
        static const char* const kPatterns[] = {"a%", "%b", "_a%", "%", "B%", "a_"};
        const std::string pattern = std::string("'") + kPatterns[Pick(6)] + "'";
        // A NULL S fails LIKE and passes NOT LIKE in this engine. coalesce before not reproduces
        // both.
        if (Chance(30)) return {"S not like " + pattern, "not coalesce(S like " + pattern + ", 0)"};
        return {"S like " + pattern, "coalesce(S like " + pattern + ", 0)"};
      }
      // The boolean F is stored in SQLite as whatever the oracle's Literal writes for a boolean
      // value. F = 1 picks the true rows, and coalesce makes NULL false.
      case 7: return Chance(50) ? TPair{"F", "coalesce(F = 1, 0)"} : TPair{"not F", "not coalesce(F = 1, 0)"};
      default: {
        const std::string value = Number();
        // The only default outcome is Pick value 8. A * 2 - Id is NULL exactly when A is.
        return {"A * 2 - Id > " + value, "coalesce(A * 2 - Id > " + value + ", 0)"};
      }
    }
  }

  // A select-list item.
  TPair Column() {
    switch (Pick(7)) {
      case 0: return {"Id", "Id"};
      case 1: return {"A", "A"};
      case 2: return {"S", "S"};
      case 3: return {"A + Id", "A + Id"};
      case 4: return {"A * 3 - 1", "A * 3 - 1"};
      case 5: return {"upper(S)", "upper(S)"};
      // This engine's / always divides as floats. Writing 2.0 makes SQLite do the same. For
      // example, A = 3 gives 1.5 in both, where SQLite's 3 / 2 would give 1.
      default: return {"A / 2", "A / 2.0"};
    }
  }

 private:
  std::mt19937 random_;
};

// The bool parameter selects whether SetUp gives T an index set. Several tests also use it to pick
// seeds and index directions.
class SqliteDifferentialTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so that the fixture's own setup sees it.
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    Exec("create table T (Id integer, A integer, S text, F integer, B integer)");
    std::vector<TIndexDescriptor> indexes;
    if (GetParam()) {
      // Field numbers 2, 3 and 5 are A, S and B in the field list below, with Id counted as 1.
      indexes = {DefaultPrimaryIndexDescriptor(), Index("ByA", {{2, false}}, false), Index("ByS", {{3, false}}, false),
                 Index("ByB", {{5, false}}, false)};
    }
    CreateTable("T",
                {Field("Id", fldInteger), Field("A", fldInteger), Field("S", fldString, 0, 60), Field("F", fldBoolean),
                 Field("B", fldInteger)},
                indexes);
    // The two parameter runs use different seeds, so they fill the table with different data.
    std::mt19937 random(GetParam() ? 7 : 11);
    // A separate generator for row values, independent of the generators the tests use for
    // statements.
    TGenerator values(GetParam() ? 3 : 5);
    // Ids are not in row order, so that no order is right by accident.
    std::vector<int> ids(kRows);
    for (int i = 0; i < kRows; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
    // Ids 1..60 are inserted in shuffled order, so rows are not stored in Id order.
    std::shuffle(ids.begin(), ids.end(), random);
    database_->StartTransaction();
    for (int id : ids) {
      const TValue a = values.Chance(20) ? TValue::Null() : TValue::Int(values.Pick(26) - 5);
      const std::string text = values.Text();
      // The same word list the conditions compare against. substr drops the surrounding quotes,
      // for example 'ab' becomes ab.
      const TValue s = values.Chance(20) ? TValue::Null() : TValue::Str(text.substr(1, text.size() - 2));
      const TValue f = values.Chance(20) ? TValue::Null() : TValue::Bool(values.Chance(50));
      // B runs from -2 to 5, NULL a quarter of the time.
      const TValue b = values.Chance(25) ? TValue::Null() : TValue::Int(values.Pick(8) - 2);
      // Each row goes into this engine with parameters and into SQLite as literals built from the
      // same TValues.
      Run("insert into T values (?, ?, ?, ?, ?)", {TValue::Int(id), a, s, f, b});
      Exec("insert into T values (" + std::to_string(id) + ", " + Literal(a) + ", " + Literal(s) + ", " + Literal(f) +
           ", " + Literal(b) + ")");
    }
    database_->Commit(false, true);
  }

  void Exec(const std::string& text) { oracle_.Exec(text); }
  std::vector<TRow> Query(const std::string& text) { return oracle_.Query(text); }
  static std::string Literal(const TValue& value) { return TSqliteOracle::Literal(value); }
  // ordered selects a row-for-row comparison. Otherwise the two row sets are compared in whatever
  // way the oracle does for unordered results.
  static void Compare(std::vector<TRow> ours, std::vector<TRow> theirs, bool ordered, const std::string& text) {
    TSqliteOracle::Compare(std::move(ours), std::move(theirs), ordered, text);
  }

  TSqliteOracle oracle_;
};

TEST_P(SqliteDifferentialTest, GeneratedSelectsAgree) {
  // Each parameter run draws its own statement sequence.
  TGenerator generate(GetParam() ? 101 : 202);
  for (int n = 0; n < 400; ++n) {
    std::vector<TPair> columns;
    // One to three select-list items.
    const int count = 1 + generate.Pick(3);
    for (int i = 0; i < count; ++i) columns.push_back(generate.Column());
    const bool distinct = generate.Chance(20);
    const bool where = generate.Chance(80);
    // Drawn on every round, whether or not a WHERE is used, so the draw sequence does not depend
    // on the where choice.
    const TPair condition = generate.Condition(2);
    // A full order (ending with a unique key) when there is one, so that
    // rows compare in order; TOP only with a full order.
    const bool ordered = !distinct && generate.Chance(60);
    const bool top = ordered && generate.Chance(30);
    std::string ours = std::string("select ") + (distinct ? "distinct " : "");
    std::string theirs = ours;
    for (int i = 0; i < count; ++i) {
      ours += (i > 0 ? ", " : "") + columns[static_cast<std::size_t>(i)].Ours;
      theirs += (i > 0 ? ", " : "") + columns[static_cast<std::size_t>(i)].Theirs;
    }
    std::string order;
    if (ordered) {
      // Id and the leading ORDER BY column are appended to the select list. Every ORDER BY column
      // therefore also appears in the result.
      ours += ", Id";
      theirs += ", Id";
      // The leading key is A half the time, S a quarter and Id a quarter.
      const char* first = generate.Chance(50) ? "A" : (generate.Chance(50) ? "S" : "Id");
      const bool descending = generate.Chance(40);
      if (std::string(first) != "Id") {
        ours += std::string(", ") + first;
        theirs += std::string(", ") + first;
      }
      // Ending on the unique Id makes the order total. For example: " order by S desc, Id".
      order = std::string(" order by ") + first + (descending ? " desc" : "") + ", Id" + (generate.Chance(30) ? " desc" : "");
    }
    ours += " from T";
    theirs += " from T";
    if (where) {
      ours += " where " + condition.Ours;
      theirs += " where " + condition.Theirs;
    }
    ours += order;
    theirs += order;
    if (top) {
      // The limit runs from 0 to 11, so TOP 0 is exercised too.
      const int limit = generate.Pick(12);
      ours += " top " + std::to_string(limit);
      // This engine puts TOP after ORDER BY. SQLite spells the same thing LIMIT.
      theirs += " limit " + std::to_string(limit);
    }
    // About 30% of the statements also request a live result, with the same rows expected.
    const TResult result = Run(ours, {}, generate.Chance(30));
    Compare(result.Rows, Query(theirs), ordered, ours);
    // A fatal failure ends the loop, so one disagreement is reported once rather than on every
    // later round.
    if (HasFatalFailure()) return;
  }
}

TEST_P(SqliteDifferentialTest, GeneratedAggregatesAgree) {
  TGenerator generate(GetParam() ? 303 : 404);
  static const std::vector<TPair> kAggregates = {
      {"count(*)", "count(*)"}, {"count(A)", "count(A)"},   {"sum(A)", "sum(A)"},
      {"min(A)", "min(A)"},     {"max(A)", "max(A)"},       {"min(S)", "min(S)"},
      {"max(S)", "max(S)"},     {"sum(A * 2 + Id)", "sum(A * 2 + Id)"},
      {"avg(A)", "cast(avg(A) as integer)"}, {"max(Id) - min(Id)", "max(Id) - min(Id)"}};
  for (int n = 0; n < 200; ++n) {
    const TPair& aggregate = kAggregates[static_cast<std::size_t>(generate.Pick(static_cast<int>(kAggregates.size())))];
    const TPair condition = generate.Condition(2);
    const bool grouped = generate.Chance(40);
    std::string ours = "select " + std::string(grouped ? "A, " : "") + aggregate.Ours + " from T";
    std::string theirs = "select " + std::string(grouped ? "A, " : "") + aggregate.Theirs + " from T";
    if (generate.Chance(70)) {
      ours += " where " + condition.Ours;
      theirs += " where " + condition.Theirs;
    }
    if (grouped) {
      ours += " group by A";
      // The comparison is ordered when grouped. This engine's GROUP BY must therefore return
      // groups in ascending A order, with the NULL group where SQLite puts it.
      theirs += " group by A order by A";
    }
    const TResult result = Run(ours);
    // An ungrouped aggregate yields one row, so order cannot matter.
    Compare(result.Rows, Query(theirs), grouped, ours);
    if (HasFatalFailure()) return;
  }
}

TEST_P(SqliteDifferentialTest, GeneratedChangesAgree) {
  TGenerator generate(GetParam() ? 505 : 606);
  for (int n = 0; n < 60; ++n) {
    const TPair condition = generate.Condition(2);
    TPair change;
    switch (generate.Pick(4)) {
      case 0:
        // In this engine, + on text concatenates and a NULL S reads as empty, so NULL becomes 'x'.
        // SQLite needs coalesce and ||. A + 1 keeps a NULL A NULL in both.
        change = {"update T set A = A + 1, S = S + 'x' where " + condition.Ours,
                  "update T set A = A + 1, S = coalesce(S, '') || 'x' where " + condition.Theirs};
        break;
      case 1:
        // This engine's NOT turns a NULL F into true. The CASE gives NULL and 0 the value 1, and 1
        // the value 0.
        change = {"update T set F = not F, A = Id - A where " + condition.Ours,
                  "update T set F = case when coalesce(F, 0) = 0 then 1 else 0 end, A = Id - A where " +
                      condition.Theirs};
        break;
      case 2: change = {"delete from T where " + condition.Ours, "delete from T where " + condition.Theirs}; break;
      default: {
        // The offset grows with the round: round 0 adds 100 and round 4 adds 500.
        const std::string offset = std::to_string(100 * (n + 1));
        // F and B are not listed, so the copied rows hold NULL in them in both engines.
        change = {"insert into T (Id, A, S) select Id + " + offset + ", A, S from T where " + condition.Ours,
                  "insert into T (Id, A, S) select Id + " + offset + ", A, S from T where " + condition.Theirs};
        break;
      }
    }
    const TResult result = Run(change.Ours);
    Exec(change.Theirs);
    // The row count each engine reports for the change must match SQLite's changes() for that
    // statement.
    EXPECT_EQ(result.RowsAffected, oracle_.Changes()) << change.Ours;
    // The whole table is compared in Id order after every change.
    Compare(Run("select Id, A, S, F from T order by Id").Rows, Query("select Id, A, S, F from T order by Id"), true,
            change.Ours);
    if (HasFatalFailure()) return;
  }
}

// Aggregates of expressions, tested again in HAVING as the select list
// writes them; a NULL aggregate compares as any NULL does.
TEST_P(SqliteDifferentialTest, GeneratedHavingOfExpressionsAgrees) {
  TGenerator generate(GetParam() ? 707 : 808);
  struct TAggregate {
    TPair Text;
    // Selects a text or a numeric literal for HAVING and the matching NULL rules.
    bool IsText;
  };
  static const std::vector<TAggregate> kAggregates = {{{"sum(A * 2 + Id)", "sum(A * 2 + Id)"}, false},
                                                      {{"count(B + 1)", "count(B + 1)"}, false},
                                                      {{"min(A - B)", "min(A - B)"}, false},
                                                      {{"max(A + B * 3)", "max(A + B * 3)"}, false},
                                                      {{"count(*)", "count(*)"}, false},
                                                      {{"max(upper(S))", "max(upper(S))"}, true},
                                                      {{"min(S + 'x')", "min(coalesce(S, '') || 'x')"}, true}};
  static const char* const kCompare[] = {"=", "<>", ">", "<", ">=", "<="};
  for (int n = 0; n < 150; ++n) {
    const TAggregate& aggregate =
        kAggregates[static_cast<std::size_t>(generate.Pick(static_cast<int>(kAggregates.size())))];
    const std::string op = kCompare[generate.Pick(6)];
    // Grouping by B as well as A puts the NULLs of B in their own group.
    const std::string group = generate.Chance(50) ? "A" : "B";
    TPair statement{"select " + group + ", " + aggregate.Text.Ours + " from T",
                    "select " + group + ", " + aggregate.Text.Theirs + " from T"};
    if (generate.Chance(50)) {
      const TPair condition = generate.Condition(1);
      statement.Ours += " where " + condition.Ours;
      statement.Theirs += " where " + condition.Theirs;
    }
    // HAVING repeats the aggregate exactly as the select list writes it, so this engine must match
    // the two up.
    statement.Ours += " group by " + group + " having " + aggregate.Text.Ours + " " + op + " ";
    statement.Theirs += " group by " + group + " having ";
    if (aggregate.IsText) {
      const std::string value = generate.Text();
      statement.Ours += value;
      if (op == "=" || op == "<>") {
        statement.Theirs +=
            "coalesce(" + aggregate.Text.Theirs + " " + op + " " + value + ", " + (op == "<>" ? "1" : "0") + ")";
      } else {
        // Ordered comparisons read a NULL aggregate as ''. For example, max(upper(S)) over an
        // all-NULL group compares as ''.
        statement.Theirs += "coalesce(" + aggregate.Text.Theirs + ", '') " + op + " " + value;
      }
    } else {
      const std::string value = generate.Number();
      statement.Ours += value;
      // A NULL numeric aggregate, such as min(A - B) when every row of the group has A or B NULL,
      // makes = and ordered comparisons false and <> true.
      statement.Theirs +=
          "coalesce(" + aggregate.Text.Theirs + " " + op + " " + value + ", " + (op == "<>" ? "1" : "0") + ")";
    }
    Compare(Run(statement.Ours).Rows, Query(statement.Theirs), false, statement.Ours);
    if (HasFatalFailure()) return;
  }
}

// MIN and MAX of a column that begins an index of mixed directions (read
// from one end of it) and of one that does not, and the same rows in that
// index's order with TOP.
TEST_P(SqliteDifferentialTest, GeneratedMinMaxOverMixedIndexesAgree) {
  // Created in both engines through SQL. The indexes below exist only in this engine.
  Run("create table M (Id integer, A integer, B integer)");
  Exec("create table M (Id integer, A integer, B integer)");
  // The parameter swaps the directions, so both shapes of each mixed index are tried.
  Run(GetParam() ? "create index MAB on M (A, B desc)" : "create index MAB on M (A desc, B)");
  Run(GetParam() ? "create index MBA on M (B desc, A)" : "create index MBA on M (B, A desc)");
  TGenerator values(GetParam() ? 9 : 10);
  database_->StartTransaction();
  for (int id = 1; id <= 40; ++id) {
    // A and B run from -4 to 7, with about 20% NULL.
    const TValue a = values.Chance(20) ? TValue::Null() : TValue::Int(values.Pick(12) - 4);
    const TValue b = values.Chance(20) ? TValue::Null() : TValue::Int(values.Pick(12) - 4);
    Run("insert into M values (?, ?, ?)", {TValue::Int(id), a, b});
    Exec("insert into M values (" + std::to_string(id) + ", " + Literal(a) + ", " + Literal(b) + ")");
  }
  database_->Commit(false, true);
  TGenerator generate(GetParam() ? 11 : 12);
  static const char* const kCompare[] = {"=", "<>", ">", "<", ">=", "<="};
  for (int n = 0; n < 120; ++n) {
    const std::string column = generate.Chance(50) ? "A" : "B";
    TPair statement;
    std::string where;
    if (generate.Chance(60)) {
      const std::string op = kCompare[generate.Pick(6)];
      const std::string other = generate.Chance(50) ? "A" : "B";
      // Drawn from the data's own range, -4 to 7.
      const std::string value = std::to_string(generate.Pick(12) - 4);
      statement.Ours = " where " + other + " " + op + " " + value;
      statement.Theirs = " where coalesce(" + other + " " + op + " " + value + ", " + (op == "<>" ? "1" : "0") + ")";
    }
    const bool ordered = generate.Chance(30);
    if (ordered) {
      // The index's own order, with a full order to compare rows by.
      const std::string order = GetParam() ? (column == "A" ? "A, B desc, Id" : "B desc, A, Id")
                                           : (column == "A" ? "A desc, B, Id" : "B, A desc, Id");
      // The limit runs from 0 to 7.
      const std::string limit = std::to_string(generate.Pick(8));
      statement = {"select Id, A, B from M" + statement.Ours + " order by " + order + " top " + limit,
                   "select Id, A, B from M" + statement.Theirs + " order by " + order + " limit " + limit};
    } else {
      // A begins MAB and B begins MBA.
      const std::string aggregate = (generate.Chance(50) ? "min(" : "max(") + column + ")";
      statement = {"select " + aggregate + " from M" + statement.Ours,
                   "select " + aggregate + " from M" + statement.Theirs};
    }
    // Only the TOP form is compared in order. The aggregate form returns a single row.
    Compare(Run(statement.Ours).Rows, Query(statement.Theirs), ordered, statement.Ours);
    if (HasFatalFailure()) return;
  }
}

// DISTINCT with TOP: the first distinct rows in ORDER BY order, whether an
// index serves the order or the result is sorted.
TEST_P(SqliteDifferentialTest, GeneratedDistinctWithTopAgrees) {
  TGenerator generate(GetParam() ? 909 : 1010);
  // A + 1 is an expression, so its order below refers to it by position.
  static const std::vector<TPair> kColumns = {{"A", "A"}, {"S", "S"}, {"A, S", "A, S"}, {"B", "B"}, {"A + 1", "A + 1"}};
  for (int n = 0; n < 150; ++n) {
    const TPair& columns = kColumns[static_cast<std::size_t>(generate.Pick(static_cast<int>(kColumns.size())))];
    const std::string direction = generate.Chance(40) ? " desc" : "";
    // The order names every column, so that distinct rows compare in order.
    std::string order;
    if (columns.Ours == "A, S") {
      // Each column of A, S takes its own direction.
      order = "A" + direction + ", S" + (generate.Chance(50) ? " desc" : "");
    } else if (columns.Ours == "A + 1") {
      // ORDER BY 1 names the first select-list item, here A + 1.
      order = "1" + direction;
    } else {
      order = columns.Ours + direction;
    }
    TPair statement{"select distinct " + columns.Ours + " from T", "select distinct " + columns.Theirs + " from T"};
    if (generate.Chance(50)) {
      const TPair condition = generate.Condition(1);
      statement.Ours += " where " + condition.Ours;
      statement.Theirs += " where " + condition.Theirs;
    }
    // The limit runs from 0 to 9.
    const std::string limit = std::to_string(generate.Pick(10));
    statement.Ours += " order by " + order + " top " + limit;
    statement.Theirs += " order by " + order + " limit " + limit;
    // The order covers every distinct column, so the rows compare in order.
    Compare(Run(statement.Ours).Rows, Query(statement.Theirs), true, statement.Ours);
    if (HasFatalFailure()) return;
  }
}

// Transactions of generated INSERT, UPDATE and DELETE statements, some of
// which fail part way (a NOT NULL column given NULL, a key taken, an
// integer result its column cannot hold), ended by COMMIT or ROLLBACK, and
// statements outside a transaction: every statement is refused by both
// engines or by neither, with the same rows affected, and the table agrees
// after each. A failed statement undoes only itself in both. SQLite holds
// the integer columns to 32 bits with CHECK constraints, this engine by its
// integer arithmetic and column ranges. No statement changes a key: which
// row of a renumbering meets a taken key first depends on the order rows
// are visited in, which the dialects leave open.
TEST_P(SqliteDifferentialTest, GeneratedTransactionsAgree) {
  // The primary key makes a repeated Id a refusal. The S values written later, such as 's-1000',
  // fit in 10 characters.
  Run("create table C (Id integer not null, V integer not null, W integer, S varchar(10), primary key (Id))");
  Exec(
      "create table C (Id integer not null, V integer not null check (V between -2147483648 and 2147483647), "
      "W integer check (W between -2147483648 and 2147483647), S text, primary key (Id))");
  if (GetParam()) {
    Run("create index CV on C (V)");
    Run("create index CW on C (W)");
    Exec("create index CV on C (V)");
    Exec("create index CW on C (W)");
  }
  TGenerator generate(GetParam() ? 1111 : 1212);
  // A literal from -1000 to 1000.
  const auto value = [&] { return std::to_string(generate.Pick(2001) - 1000); };
  // Runs the statement in both engines and checks they both fail or both succeed. Rows affected
  // are compared only when both succeed. Returns whether this engine refused.
  const auto both = [&](const std::string& ours, const std::string& theirs) {
    TResult result;
    const std::optional<TFailure> failure = TryRun(ours, {}, result);
    const bool refused = !oracle_.TryExec(theirs);
    EXPECT_EQ(failure.has_value(), refused) << ours << (failure ? "\n  " + failure->Text : std::string());
    if (failure.has_value() == refused && !refused) EXPECT_EQ(result.RowsAffected, oracle_.Changes()) << ours;
    return failure.has_value();
  };
  // A condition on the non-key columns, in both dialects.
  const auto condition = [&]() -> TPair {
    // Drawn before the switch on every call, even when the chosen case does not use it.
    const std::string k = value();
    switch (generate.Pick(5)) {
      case 0: return {"V > " + k, "V > " + k};
      case 1: return {"W < " + k, "coalesce(W < " + k + ", 0)"};
      case 2: return {"W is null", "W is null"};
      case 3: {
        // The low end runs from 0 to 59 and the high end from 30 to 89, so the range may be empty.
        const std::string range = std::to_string(generate.Pick(60)) + " and " + std::to_string(generate.Pick(60) + 30);
        return {"Id between " + range, "Id between " + range};
      }
      default: return {"Id in (select Id from C where V < " + k + ")", "Id in (select Id from C where V < " + k + ")"};
    }
  };
  // nextId is the next fresh key. failed counts the statements this engine refused.
  int nextId = 1;
  int failed = 0;
  for (int n = 0; n < 300; ++n) {
    const bool transaction = generate.Chance(70);
    if (transaction) {
      // The two dialects spell the start of a transaction differently.
      Run("start transaction");
      Exec("begin");
    }
    // One to six statements per round.
    const int statements = 1 + generate.Pick(6);
    for (int i = 0; i < statements; ++i) {
      TPair change;
      switch (generate.Pick(7)) {
        case 0: {
          // A taken key now and then.
          const int id = generate.Chance(20) ? 1 + generate.Pick(nextId) : nextId++;
          const std::string w = generate.Chance(20) ? "null" : value();
          // A NULL V, one time in ten, breaks NOT NULL in both engines.
          const std::string v = generate.Chance(10) ? "null" : value();
          change.Ours = "insert into C values (" + std::to_string(id) + ", " + v + ", " + w + ", 's" + value() + "')";
          change.Theirs = change.Ours;
          break;
        }
        case 1: {
          const TPair where = condition();
          // A small offset, 0 to 19, tends to hit existing keys; 0 always does if any row matches.
          // Otherwise the offset is 1000 * (n + 1) + i * 100, for example 3300 for n = 2 and i =
          // 3.
          const std::string offset = std::to_string(generate.Chance(30) ? generate.Pick(20) : 1000 * (n + 1) + i * 100);
          change = {"insert into C select Id + " + offset + ", V, W, S from C where " + where.Ours,
                    "insert into C select Id + " + offset + ", V, W, S from C where " + where.Theirs};
          break;
        }
        case 2: {
          const TPair where = condition();
          const std::string k = value();
          // A NULL W fails W > k in both, so V becomes V + 1. A W above k sets V to NULL, which
          // NOT NULL refuses. W takes V's value from before the update.
          change = {"update C set V = if(W > " + k + ", null, V + 1), W = V where " + where.Ours,
                    "update C set V = case when W > " + k + " then null else V + 1 end, W = V where " + where.Theirs};
          break;
        }
        case 3: {
          const TPair where = condition();
          // With 4000000, any |V| of at least 537 leaves 32 bits: 537 * 4000000 = 2148000000. 536
          // still fits. With factor 3, only values that have already grown overflow.
          const std::string factor = generate.Chance(50) ? "3" : "4000000";
          change = {"update C set V = V * " + factor + ", S = 'u' where " + where.Ours,
                    "update C set V = V * " + factor + ", S = 'u' where " + where.Theirs};
          break;
        }
        case 4: {
          const TPair where = condition();
          // A NULL W stays NULL. A large W and V can overflow W's range.
          change = {"update C set W = W - V where " + where.Ours, "update C set W = W - V where " + where.Theirs};
          break;
        }
        case 5: {
          // A few rows, or the rows of a condition.
          const std::string low = std::to_string(generate.Pick(nextId + 1));
          const TPair where = generate.Chance(70) ? TPair{"Id between " + low + " and " + low + " + 2",
                                                          "Id between " + low + " and " + low + " + 2"}
                                                  : condition();
          change = {"delete from C where " + where.Ours, "delete from C where " + where.Theirs};
          break;
        }
        default: {
          const TPair where = condition();
          change = {"update C set V = -V, W = null where " + where.Ours,
                    "update C set V = -V, W = null where " + where.Theirs};
          break;
        }
      }
      // Both engines must then hold the same rows, whether or not the statement was refused.
      if (both(change.Ours, change.Theirs)) ++failed;
      Compare(Run("select * from C order by Id").Rows, Query("select * from C order by Id"), true, change.Ours);
      if (HasFatalFailure()) return;
    }
    if (transaction) {
      const bool commit = generate.Chance(60);
      // Six commits to four rollbacks, each compared afterwards.
      Run(commit ? "commit" : "rollback");
      Exec(commit ? "commit" : "rollback");
      Compare(Run("select * from C order by Id").Rows, Query("select * from C order by Id"), true,
              commit ? "commit" : "rollback");
      if (HasFatalFailure()) return;
    }
  }
  // The generator reaches both outcomes.
  EXPECT_GT(failed, 20);
  EXPECT_GT(Run("select count(*) from C").Rows[0][0].Integer, 20);
}

// Bool() runs each test once with parameter false and once with true.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, SqliteDifferentialTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
