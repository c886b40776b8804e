// One answer on every road: statements whose result must not depend on
// whether a comparison becomes a join, is served by an index or is tested
// row by row, nor on which fill routine builds the result. The dialect's
// rules hold throughout: two NULLs are equal under "=", joins form a tree
// rooted at the driver, TOP cuts the rows after ORDER BY.

#include <algorithm>
#include <limits>
#include <tuple>

#include "db/core/field_types.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

constexpr std::int64_t kNull = std::numeric_limits<std::int64_t>::min();

// Rows of integers; kNull stands for NULL.
std::vector<TRow> Ints(const std::vector<std::vector<std::int64_t>>& rows) {
  std::vector<TRow> result;
  for (const auto& row : rows) {
    TRow values;
    for (std::int64_t value : row) values.push_back(value == kNull ? TValue::Null() : TValue::Int(value));
    result.push_back(std::move(values));
  }
  return result;
}

// p(id, k) = (1, 1), (2, 2); q the same; r(id, k) = (1, 1), (2, 2), (3, 3);
// n(id, g, v) = (1, 1, 'a'), (2, NULL, 'b'), (3, NULL, NULL). With the
// parameter every column but id has an index of its own.
class DialectRulesTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    for (const char* table : {"p", "q", "r"}) {
      Run(std::string("create table ") + table + " (id integer, k integer)");
      if (GetParam()) Run(std::string("create index ") + table + "k on " + table + " (k)");
    }
    Run("create table n (id integer, g integer, v varchar(10))");
    if (GetParam()) {
      Run("create index ng on n (g)");
      Run("create index nv on n (v)");
    }
    for (int i = 1; i <= 3; ++i) {
      if (i < 3) {
        Run("insert into p values (?, ?)", {TValue::Int(i), TValue::Int(i)});
        Run("insert into q values (?, ?)", {TValue::Int(i), TValue::Int(i)});
      }
      Run("insert into r values (?, ?)", {TValue::Int(i), TValue::Int(i)});
    }
    Run("insert into n values (1, 1, 'a')");
    Run("insert into n values (2, null, 'b')");
    Run("insert into n values (3, null, null)");
  }

  std::vector<TRow> Rows(const std::string& text) {
    TResult result;
    const std::optional<TFailure> failure = TryRun(text, {}, result);
    EXPECT_FALSE(failure.has_value()) << text << "\n  " << (failure ? failure->Text : "");
    return result.Rows;
  }
  std::vector<TRow> Sorted(const std::string& text) {
    std::vector<TRow> rows = Rows(text);
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](const TValue& x, const TValue& y) { return x.Show() < y.Show(); });
    });
    return rows;
  }
};

// A RIGHT OUTER join below another join makes its table the root of one
// tree: r LEFT JOIN (p JOIN q). It once left a loop in the join structure
// that the row walk followed until the stack ran out.
TEST_P(DialectRulesTest, RightOuterJoinBelowAJoinMakesOneTree) {
  const std::vector<TRow> expected = Ints({{1, 1, 1}, {2, 2, 2}, {kNull, kNull, 3}});
  for (const char* on : {"r.k = p.k", "r.k = q.k", "p.k = r.k"}) {
    SCOPED_TRACE(on);
    EXPECT_EQ(Sorted(std::string("select p.id, q.id, r.id from p join q on p.k = q.k right outer join r on ") + on),
              expected);
  }
  // A third table joined after the RIGHT OUTER one hangs below the new root.
  EXPECT_EQ(Sorted("select p.id, q.id, r.id, s.id from p join q on p.k = q.k right outer join r on r.k = p.k "
                   "inner join r s on s.id = r.id"),
            Ints({{1, 1, 1, 1}, {2, 2, 2, 2}, {kNull, kNull, 3, 3}}));
  EXPECT_EQ(Sorted("select p.id, r.id from p right outer join r on r.k = p.k where r.id > 1"),
            Ints({{2, 2}, {kNull, 3}}));
}

// Turning a LEFT OUTER join round would change what it keeps: such a RIGHT
// OUTER join is refused, not run on a join structure that is no tree.
TEST_P(DialectRulesTest, RightOuterJoinThatCannotMakeATreeIsRefused) {
  for (const char* text : {"select p.id, q.id, r.id from p left outer join q on p.k = q.k "
                           "right outer join r on r.k = q.k",
                           "select p.id from p left outer join q on q.k = p.k, r right outer join n on n.id = r.k"}) {
    const TFailure failure = Fail(text);
    EXPECT_EQ(failure.Code, 11949u) << text << "\n  " << failure.Text;
    EXPECT_NE(failure.Text.find("table cannot be the target of a RIGHT OUTER JOIN"), std::string::npos) << failure.Text;
  }
  // The statement that can be made runs.
  EXPECT_EQ(Sorted("select p.id, q.id, r.id from p left outer join q on p.k = q.k right outer join r on r.k = p.k"),
            Ints({{1, 1, 1}, {2, 2, 2}, {kNull, kNull, 3}}));
}

// What the ON clause of an INNER join below an outer join tests belongs to
// that join: the outer join keeps its row, with NULLs, when it fails.
TEST_P(DialectRulesTest, InnerJoinBelowAnOuterJoinKeepsItsCondition) {
  EXPECT_EQ(Sorted("select p.id, q.id, r.id from p left outer join q on p.k = q.k "
                   "inner join r on q.k = r.k and r.id > 1"),
            Ints({{1, kNull, kNull}, {2, 2, 2}}));
  EXPECT_EQ(Sorted("select p.id, q.id, r.id from p left outer join q on p.k = q.k "
                   "inner join r on q.k = r.k where r.id > 1"),
            Ints({{2, 2, 2}}));
}

// A join condition that reads a table joined earlier, not above it: its
// rows depend on that table's row, and are looked for again as it moves
// on; one that comes to read a table below it (the WHERE made that table
// hang below) is tested on the joined row, as its WHERE would be.
TEST_P(DialectRulesTest, JoinConditionsReadTheRowsTheyNeed) {
  Run("insert into p values (3, 9)");
  EXPECT_EQ(Sorted("select p.id, q.id, r.id from p, q inner join r on r.k = p.k or q.id > 1"), Ints({{1, 1, 1},
                                                                                                     {1, 2, 1},
                                                                                                     {1, 2, 2},
                                                                                                     {1, 2, 3},
                                                                                                     {2, 1, 2},
                                                                                                     {2, 2, 1},
                                                                                                     {2, 2, 2},
                                                                                                     {2, 2, 3},
                                                                                                     {3, 2, 1},
                                                                                                     {3, 2, 2},
                                                                                                     {3, 2, 3}}));
  EXPECT_EQ(Sorted("select p.id, q.id, r.id from p, q inner join r on r.k = p.k or q.id > 1 where r.k = q.k"),
            Ints({{1, 1, 1}, {1, 2, 2}, {2, 2, 2}, {3, 2, 2}}));
}

// A smaller table tried as the driver and given up leaves the joins as they
// were: turning them back once put r's join to p before its join to n, so
// q's condition read n before n had a row, and no row came out.
TEST_P(DialectRulesTest, DriverTriedAndGivenUpLeavesTheJoinOrder) {
  const std::vector<TRow> expected = Ints({{1, 1, 1, 1}, {2, 2, 2, 2}});
  for (const char* text : {"select r.id, n.id, p.id, q.id from r inner join n on n.id = r.k inner join p on p.k = r.k "
                           "inner join q on q.k = p.k and q.id = n.id",
                           "select r.id, n.id, p.id, q.id from r inner join n on n.id = r.k inner join p on p.k = r.k "
                           "inner join q on q.id = n.id and q.k = p.k and q.id > 0",
                           "select r.id, n.id, p.id, q.id from r inner join n on n.id = r.k inner join p on p.k = r.k "
                           "inner join q on q.k = p.k and q.id = n.id nojoinoptimize"}) {
    EXPECT_EQ(Sorted(text), expected) << text;
  }
}

// Two NULLs are equal under "=", whether the comparison is tested row by
// row, becomes a join (by filter, index look-up or hash) or a key range.
TEST_P(DialectRulesTest, NullsAreEqualOnEveryRoad) {
  const std::vector<TRow> all = Ints({{1}, {2}, {3}});
  for (const char* text :
       {"select id from n where g = g", "select a.id from n a left outer join n b on a.id = b.id where a.g = b.g",
        "select a.id from n a inner join n b on a.id = b.id where a.g = b.g",
        "select a.id from n a inner join n b on a.id = b.id where a.g = b.g + 0",
        "select a.id from n a, n b where a.id = b.id and a.g = b.g",
        "select a.id from n a, n b where a.g = b.g and a.id = b.id",
        "select a.id from n a inner join n b on a.g = b.g and a.id = b.id",
        "select a.id from n a inner join n b on a.v = b.v and a.id = b.id"}) {
    EXPECT_EQ(Sorted(text), all) << text;
  }
  // NULL keys pair with each other as any equal keys do.
  const std::vector<TRow> pairs = Ints({{1, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}});
  for (const char* text :
       {"select a.id, b.id from n a inner join n b on a.g = b.g",
        "select a.id, b.id from n a left outer join n b on a.g = b.g",
        "select a.id, b.id from n a, n b where a.g = b.g", "select a.id, b.id from n a, n b where b.g = a.g",
        "select a.id, b.id from n a, n b where a.g >= b.g and a.g <= b.g"}) {
    EXPECT_EQ(Sorted(text), pairs) << text;
  }
  EXPECT_EQ(Sorted("select a.id, b.id from n a inner join n b on a.v = b.v"), Ints({{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(Sorted("select id from n where g = null"), Ints({{2}, {3}}));
  EXPECT_EQ(Sorted("select id from n where v = ''"), Ints({{3}}));
}

// IN (SELECT ...) takes the value as in the set when some row equals it
// under "=": a NULL is in a set that holds a NULL, as with a value list.
TEST_P(DialectRulesTest, InSubQueryAgreesWithTheValueList) {
  EXPECT_EQ(Sorted("select id from n where g not in (select sq.g from n sq)"), Ints({}));
  EXPECT_EQ(Sorted("select id from n where g in (select sq.g from n sq)"), Ints({{1}, {2}, {3}}));
  EXPECT_EQ(Sorted("select id from n where g in (1, null)"), Ints({{1}, {2}, {3}}));
  EXPECT_EQ(Sorted("select id from n where g in (select sq.g from n sq where sq.id > 1)"), Ints({{2}, {3}}));
  EXPECT_EQ(Sorted("select id from n where g not in (select sq.g from n sq where sq.id = 1)"), Ints({{2}, {3}}));
  EXPECT_EQ(Sorted("select id from n where v in (select sq.v from n sq where sq.id > 1)"), Ints({{2}, {3}}));
  // Values of another type than the set's column: compared as "=" does.
  EXPECT_EQ(Sorted("select id from n where g + 0.5 in (select k + 0.5 from r)"), Ints({{1}}));
  EXPECT_EQ(Sorted("select id from r where k in (select g * 1.0 from n)"), Ints({{1}}));
  EXPECT_EQ(Sorted("select id from r where k * 1.5 in (select g from n)"), Ints({}));
  // Sets made by grouping, aggregates and set operations.
  EXPECT_EQ(Sorted("select id from r where k in (select count(*) from p)"), Ints({{2}}));
  EXPECT_EQ(Sorted("select id from r where k not in (select k from p union select k from q)"), Ints({{3}}));
  EXPECT_EQ(Sorted("select id from r where k in (select distinct k from q)"), Ints({{1}, {2}}));
}

// The test's filter on the sub-query's result belongs to one run: a
// statement run again with other values answers for them.
TEST_P(DialectRulesTest, InSubQueryAnswersEveryRunOfAStatement) {
  TQueryStatement statement(*database_);
  statement.Prepare("select id from r where k in (select k from p where id >= ?) or id = ?");
  for (const auto& [from, id, expected] : std::vector<std::tuple<int, int, std::vector<TRow>>>{
           {1, 0, Ints({{1}, {2}})}, {2, 3, Ints({{2}, {3}})}, {3, 1, Ints({{1}})}}) {
    TDataCursor* cursor = nullptr;
    Execute(statement, {TValue::Int(from), TValue::Int(id)}, cursor);
    ASSERT_NE(cursor, nullptr);
    std::vector<TRow> rows = ReadRows(*cursor);
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a[0].Integer < b[0].Integer; });
    EXPECT_EQ(rows, expected) << from << " " << id;
  }
}

// An aggregate query over no row still has one row: counts 0, other
// aggregates NULL, and constants (and expressions of them) their value.
TEST_P(DialectRulesTest, AggregateRowOfNoRowsKeepsItsConstants) {
  EXPECT_EQ(Rows("select count(*), 'k' from p where id > 100"),
            (std::vector<TRow>{{TValue::Int(0), TValue::Str("k")}}));
  EXPECT_EQ(Rows("select max(id), 7 from p where id > 100"), Ints({{kNull, 7}}));
  EXPECT_EQ(Rows("select 7 * 2, min(k), count(k) + 1, sum(k) from p where id > 100"), Ints({{14, kNull, 1, kNull}}));
  EXPECT_EQ(Rows("select 'a' + 'b', count(*) from p where id > 100"),
            (std::vector<TRow>{{TValue::Str("ab"), TValue::Int(0)}}));
  // With rows the constants are as they were.
  EXPECT_EQ(Rows("select max(id), 7 from p"), Ints({{2, 7}}));
}

// An aggregate of an expression in HAVING is the select list's aggregate
// written the same way, however deep its columns stand.
TEST_P(DialectRulesTest, HavingFindsAggregatesOfExpressions) {
  EXPECT_EQ(Sorted("select k, count(id * 2) from r group by k having count(id * 2) > 0"),
            Ints({{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(Sorted("select k, sum(r.id + k) from r group by k having sum(id + k) > 2"), Ints({{2, 4}, {3, 6}}));
  EXPECT_EQ(Rows("select v, max(upper(v)) from n group by v having max(upper(v)) > 'A'"),
            (std::vector<TRow>{{TValue::Str("b"), TValue::Str("B")}}));
  // An aggregate the select list does not hold is still refused.
  const TFailure failure = Fail("select k, sum(id + k) from r group by k having sum(id * k) > 3");
  EXPECT_EQ(failure.Code, 11949u);
  EXPECT_NE(failure.Text.find("Expression in HAVING clause not found in source columns"), std::string::npos)
      << failure.Text;
}

// An index over fields of both directions keeps each field in its own
// order: MIN and MAX read from the right end, and the index serves an
// ORDER BY of the same directions.
TEST_P(DialectRulesTest, MixedDirectionIndexKeepsEachFieldsOrder) {
  Run("create table m (id integer, a integer, b integer)");
  Run("create index ix on m (a, b desc)");
  Run("create table d (id integer, a integer, b integer)");
  Run("create index dx on d (a desc, b)");
  for (int i = 1; i <= 3; ++i) {
    Run("insert into m values (?, ?, ?)", {TValue::Int(i), TValue::Int(i), TValue::Int(i)});
    Run("insert into d values (?, ?, ?)", {TValue::Int(i), TValue::Int(i), TValue::Int(i)});
  }
  Run("insert into d values (4, null, 1)");
  EXPECT_EQ(Rows("select min(a) from m"), Ints({{1}}));
  EXPECT_EQ(Rows("select max(a) from m"), Ints({{3}}));
  EXPECT_EQ(Rows("select min(a) from d"), Ints({{1}}));
  EXPECT_EQ(Rows("select max(a) from d"), Ints({{3}}));
  EXPECT_EQ(Rows("select a, b from m order by a, b desc top 2"), Ints({{1, 1}, {2, 2}}));
  EXPECT_EQ(Rows("select a, b from m order by a, b desc"), Ints({{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(Sorted("select a from m where a > 1"), Ints({{2}, {3}}));
  EXPECT_EQ(Rows("select a, b from d where a is not null order by a desc, b top 2"), Ints({{3, 3}, {2, 2}}));
  // Equal keys of a descending ORDER BY keep the order the rows came in.
  EXPECT_EQ(Rows("select id, b from d where b = 1 order by b desc top 2"), Ints({{1, 1}, {4, 1}}));
}

// TOP cuts the rows after ORDER BY on every road: an index that serves the
// ORDER BY, a sort of the result, DISTINCT, grouping, set operations.
TEST_P(DialectRulesTest, TopCutsTheOrderedRowsOnEveryRoad) {
  // The table's order is not the index's: the last row has the smallest k.
  Run("insert into q values (3, 1)");
  Run("insert into q values (4, 2)");
  Run("insert into q values (5, 0)");
  EXPECT_EQ(Rows("select distinct k from q order by k top 1"), Ints({{0}}));
  EXPECT_EQ(Rows("select distinct k from q order by k top 2"), Ints({{0}, {1}}));
  EXPECT_EQ(Rows("select distinct k from q order by k desc top 1"), Ints({{2}}));
  EXPECT_EQ(Rows("select distinct k from q order by k top 0"), Ints({}));
  EXPECT_EQ(Rows("select distinct k from q order by k top 5"), Ints({{0}, {1}, {2}}));
  EXPECT_EQ(Rows("select distinct k from q where k > 0 order by k top 1"), Ints({{1}}));
  EXPECT_EQ(Rows("select distinct k from q top 1").size(), 1u);
  EXPECT_EQ(Rows("select k, id from q order by k, id top 3"), Ints({{0, 5}, {1, 1}, {1, 3}}));
  EXPECT_EQ(Rows("select k, count(*) from q group by k order by k desc top 1"), Ints({{2, 2}}));
  EXPECT_EQ(Rows("select k from q union select k from r order by k top 2"), Ints({{0}, {1}}));
}

// A TEXTSEARCH whose search text keeps no word under the table's include
// characters asks for nothing and matches no row, through the text index
// or row by row; a stop word alone still matches every row.
TEST_P(DialectRulesTest, TextSearchOfNoWordsMatchesNothing) {
  Run(std::string("create table t (id integer, s varchar(40)") + (GetParam() ? " text index (s)" : "") +
      " include chars '-')");
  Run("insert into t values (1, 'hello world')");
  Run("insert into t values (2, '-- --')");
  EXPECT_EQ(Sorted("select id from t where textsearch('hello' in s)"), Ints({}));
  EXPECT_EQ(Sorted("select id from t where textsearch('hello' in s) or id = 1"), Ints({{1}}));
  EXPECT_EQ(Sorted("select id from t where not textsearch('hello' in s)"), Ints({{1}, {2}}));
  Run(std::string("create table u (id integer, s varchar(40)") + (GetParam() ? " text index (s)" : "") + ")");
  Run("insert into u values (1, 'hello world')");
  Run("insert into u values (2, 'other text')");
  EXPECT_EQ(Sorted("select id from u where textsearch('-- ;' in s)"), Ints({}));
  EXPECT_EQ(Sorted("select id from u where textsearch('the' in s)"), Ints({{1}, {2}}));
  EXPECT_EQ(Sorted("select id from u where textsearch('hello' in s)"), Ints({{1}}));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndexes, DialectRulesTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
