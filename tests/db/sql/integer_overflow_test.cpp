// Integer arithmetic keeps the type the expression rules give it (an
// integer with an integer is a 32-bit integer, with a large integer a
// 64-bit one) where the result fits; a result that does not fit its type is
// refused with 11950 rather than wrapped, and the statement changes
// nothing, inside a transaction as outside one.

#include <limits>

#include "sql_test_support.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

// Checks integer, date, time and cast arithmetic at the edges of each column type, against a
// three-row table of extreme values that is rebuilt by SetUp for every test. Each test is run
// twice, with and without indexes on the arithmetic columns, so the same checks cover indexed
// reads as well as plain scans. Refused statements are matched on code and text, and the table is
// compared with a snapshot taken beforehand. A second fixture mirrors its rows into a SQLite
// oracle, so results are compared with SQLite's own results.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxLarge = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinLarge = std::numeric_limits<std::int64_t>::min();

// The bool parameter chooses whether SetUp adds indexes on n and l, so every statement runs on an
// indexed table as well as an unindexed one.
class IntegerOverflowTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    Run("create table t (id integer, n integer, s smallint, w word, l largeint, primary key (id))");
    if (GetParam()) {
      Run("create index t_n on t (n)");
      Run("create index t_l on t (l)");
    }
    // Row 1 holds the maximum of each type and row 2 holds the minimum (word's is 0). Row 3 holds
    // 5s, so a statement limited to id = 3 overflows only through its expression and not through
    // the stored value.
    Run("insert into t values (1, 2147483647, 32767, 65535, 9223372036854775807)");
    Run("insert into t values (2, -2147483648, -32768, 0, -9223372036854775808)");
    Run("insert into t values (3, 5, 5, 5, 5)");
  }

  // Ordered by id so that two snapshots compare equal row by row.
  std::vector<TRow> All() { return Run("select * from t order by id").Rows; }
};

TEST_P(IntegerOverflowTest, AResultOutsideItsTypeIsRefusedAndChangesNothing) {
  // 9e10 * 9e10 is a float the arithmetic holds: the column's range
  // refuses it, with the same error.
  const char* const refused[] = {
      "update t set n = n + 1",
      "update t set n = n + 1 where id = 1",
      "update t set n = n - 1 where id = 2",
      "update t set n = n * 2 where id <> 3",
      "update t set n = -n where id = 2",
      "update t set n = 65536 * 65536 + 5 where id = 3",
      "update t set n = 3, l = l + 1 where id = 1",
      "update t set l = l - 1 where id = 2",
      "update t set l = -l where id = 2",
      "update t set l = l * n where id = 1",
      "update t set l = 9e10 * 9e10 where id = 3",
      "insert into t (id, l) values (4, 9e10 * 9e10)",
      "update t set l = 4611686018427387904 + 4611686018427387904 where id = 3",
      "update t set s = -s where id = 2",
      "update t set w = -w where id = 3",
      "update t set l = n * n where id = 1",
      "update t set n = w * w where id = 1",
      "insert into t values (4, 2147483647 + 2147483647, 1, 1, 1)",
      "insert into t (id, n) values (4, 1 - 2147483647 - 3)",
      "insert into t (id, l) values (4, 9223372036854775807 + 1)",
      "insert into t (id, n) select id + 10, n + id from t",
      "insert into t (id, l) select id + 10, l * 2 from t",
      "delete from t where n + 1 > 0",
      "delete from t where id = 3 or l - 1 < 0",
      "select n + 1 from t",
      "select id from t where n * 2 = 0",
      "select sum(n + n) from t",
  };
  const std::vector<TRow> before = All();
  // Each statement runs once in autocommit and once between start transaction and commit. The
  // table is checked before and after the commit, so a refused statement must leave nothing behind
  // for the commit to make durable.
  for (const bool inTransaction : {false, true}) {
    for (const char* text : refused) {
      SCOPED_TRACE(std::string(text) + (inTransaction ? " inside a transaction" : ""));
      if (inTransaction) Run("start transaction");
      const TFailure failure = Fail(text);
      EXPECT_EQ(failure.Code, 11950u);
      EXPECT_EQ(failure.Text, "SQL execution error - Integer overflow");
      EXPECT_EQ(All(), before);
      if (inTransaction) Run("commit");
      EXPECT_EQ(All(), before);
    }
  }
}

// Checks both the value and its Kind, so a result that fits is also held to its expression type.
// For example, l - l + n is Large even though its value fits an Int.
TEST_P(IntegerOverflowTest, AResultThatFitsKeepsItsType) {
  const struct {
    const char* Text;
    TValue Value;
  } fits[] = {
      {"select n - 1 from t where id = 1", TValue::Int(kMaxInt - 1)},
      {"select n + 1 from t where id = 2", TValue::Int(kMinInt + 1)},
      {"select -n - 1 from t where id = 1", TValue::Int(kMinInt)},
      {"select l - l + n from t where id = 1", TValue::Large(kMaxInt)},
      {"select l - n from t where id = 2", TValue::Large(kMinLarge - kMinInt)},
      {"select l - n from t where id = 1", TValue::Large(kMaxLarge - kMaxInt)},
      {"select l + 0 from t where id = 2", TValue::Large(kMinLarge)},
      {"select s + s from t where id = 2", TValue::Int(-65536)},
      {"select s * w from t where id = 1", TValue::Int(32767LL * 65535)},
      {"select 65536 * 32767 + 65535 from t where id = 3", TValue::Int(kMaxInt)},
      {"select -s from t where id = 1", TValue::Int(-32767)},
      {"select n mod -1 from t where id = 2", TValue::Int(0)},
  };
  for (const auto& c : fits) {
    SCOPED_TRACE(c.Text);
    const TResult result = Run(c.Text);
    ASSERT_EQ(result.Rows.size(), 1u);
    EXPECT_EQ(result.Rows[0][0], c.Value);
    EXPECT_EQ(result.Rows[0][0].Kind, c.Value.Kind);
  }
  // A change that fits is made.
  EXPECT_EQ(Run("update t set n = n - 1, l = l - n where id = 1").RowsAffected, 1);
  EXPECT_EQ(Run("select n, l from t where id = 1").Rows[0],
            (TRow{TValue::Int(kMaxInt - 1), TValue::Large(kMaxLarge - kMaxInt)}));
}

// Date and time arithmetic stays in its type too: a day or a time of day
// outside the calendar is refused as any value the column cannot hold.
TEST_P(IntegerOverflowTest, ADateOrTimeOutsideTheCalendarIsRefused) {
  // Table d is created here, not in SetUp, so the parameter adds no index to it. The test only
  // varies the statement form.
  Run("create table d (id integer, d date, t time, s timestamp)");
  Run("insert into d values (1, '2020-01-01', '10:00:00', '2020-01-01 10:00:00')");
  const std::vector<TRow> before = Run("select * from d").Rows;
  const struct {
    const char* Column;
    const char* Value;
  } refused[] = {{"d", "d + 3000000"},
                 {"d", "d - 800000"},
                 {"t", "t + 86400000"},
                 {"t", "t - 36000001"},
                 {"s", "s + 900000000000000000"},
                 {"s", "s - 100000000000000000"}};
  for (const auto& c : refused) {
    // Each refused value is tried as an UPDATE and as an INSERT ... SELECT. The expected error
    // names the column, quotes the value text as given, and ends with the statement kind.
    for (const bool update : {true, false}) {
      const std::string text =
          update ? std::string("update d set ") + c.Column + " = " + c.Value
                 : std::string("insert into d (id, ") + c.Column + ") select 2, " + c.Value + " from d";
      SCOPED_TRACE(text);
      const TFailure failure = Fail(text);
      EXPECT_EQ(failure.Code, 11950u);
      EXPECT_EQ(failure.Text, std::string("SQL execution error - Internal error: type mismatch between column ") +
                                  c.Column + " and constant value " + c.Value +
                                  (update ? " in UPDATE statement" : " in INSERT statement"));
      EXPECT_EQ(Run("select * from d").Rows, before);
    }
  }
  // In-range changes still work: d + 1 moves to the next day, and adding 1000 to t or s moves the
  // clock on by one second, as the casts below show.
  EXPECT_EQ(Run("update d set d = d + 1, t = t + 1000, s = s + 1000").RowsAffected, 1);
  EXPECT_EQ(Run("select cast(d as varchar(10)), cast(t as varchar(8)), cast(s as varchar(20)) from d").Rows[0],
            (TRow{TValue::Str("2020-01-02"), TValue::Str("10:00:01"), TValue::Str("2020-01-01 10:00:01")}));
}

// A CAST to a type that cannot hold the value is refused as any other
// result outside its type; inside the range it converts as a stored value
// does (a float truncated toward zero).
TEST_P(IntegerOverflowTest, ACastThatCannotHoldItsValueIsRefused) {
  const std::vector<TRow> before = All();
  // Every cast target is refused on overflow. This includes a largeint column read at either
  // extreme, smallint and word targets, a float beyond the integer range, a decimal round trip,
  // and a cast inside a WHERE.
  const char* const refused[] = {
      "update t set n = cast(3000000000 as integer) where id = 3",
      "update t set n = cast(9223372036854775807 as integer) where id = 3",
      "update t set n = cast(4611686018427387904 as integer) where id = 3",
      "update t set n = cast(l as integer) where id = 1",
      "update t set n = cast(l as integer) where id = 2",
      "update t set n = cast(3.5e12 as integer) where id = 3",
      "update t set n = cast(-2147483649.0 as integer) where id = 3",
      "update t set l = cast(1e30 as largeint) where id = 3",
      "update t set s = cast(n as smallint) where id = 1",
      "update t set s = cast(70000 as smallint) where id = 3",
      "update t set w = cast(-1 as word) where id = 3",
      "update t set w = cast(s as word) where id = 2",
      "update t set n = cast(cast(3000000000.5 as decimal(20, 2)) as integer) where id = 3",
      "insert into t (id, n) values (4, cast(3000000000 as integer))",
      "insert into t (id, n) select 4, cast(l as integer) from t where id = 1",
      "select cast(l as integer) from t where id = 1",
      "select id from t where cast(l as integer) = -1",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const TFailure failure = Fail(text);
    EXPECT_EQ(failure.Code, 11950u);
    EXPECT_EQ(failure.Text, "SQL execution error - Integer overflow");
    EXPECT_EQ(All(), before);
  }
  // These casts succeed: a float is truncated toward zero, so -2147483648.9 becomes kMinInt and
  // not an overflow. A string that is not a number, 'abc', gives NULL rather than an error.
  const struct {
    const char* Text;
    TValue Value;
  } kept[] = {
      {"select cast(2147483647 as integer) from t where id = 3", TValue::Int(kMaxInt)},
      {"select cast(n as integer) from t where id = 2", TValue::Int(kMinInt)},
      {"select cast(-2147483648.9 as integer) from t where id = 3", TValue::Int(kMinInt)},
      {"select cast(2.9 as integer) from t where id = 3", TValue::Int(2)},
      {"select cast(-2.9 as integer) from t where id = 3", TValue::Int(-2)},
      {"select cast(l - 9223372036854775802 as smallint) from t where id = 1", TValue::Int(5)},
      {"select cast(32767 as smallint) from t where id = 3", TValue::Int(32767)},
      {"select cast(w as word) from t where id = 1", TValue::Int(65535)},
      {"select cast(l as largeint) from t where id = 2", TValue::Large(kMinLarge)},
      {"select cast(n as largeint) from t where id = 1", TValue::Large(kMaxInt)},
      {"select cast('abc' as integer) from t where id = 3", TValue::Null()},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.Text);
    const TResult result = Run(c.Text);
    ASSERT_EQ(result.Rows.size(), 1u);
    EXPECT_EQ(result.Rows[0][0], c.Value);
  }
  // For row 1, 9223372036854775807 - 9223372036854775000 = 807, which fits an integer, so the cast
  // and the update succeed.
  EXPECT_EQ(Run("update t set n = cast(l - 9223372036854775000 as integer) where id = 1").RowsAffected, 1);
  EXPECT_EQ(Run("select n from t where id = 1").Rows[0][0], TValue::Int(807));
}

// Runs every IntegerOverflowTest case with GetParam() false (no indexes) and then true (indexes
// t_n and t_l).
INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, IntegerOverflowTest, ::testing::Bool());

// A value is computed for the rows a statement delivers: a row its WHERE
// rejects raises nothing, whichever road the filter takes (a live result
// filtered record by record, a canned one, an index), as in SQLite.
class RejectedRowOverflowTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // Builds table a in the engine and in the SQLite oracle from the same rows. Row 2's n is
  // -2147483647, so n * 2 would be -4294967294, which overflows. Every filter in the test excludes
  // that row.
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    Run("create table a (id integer, n integer, s varchar(10), primary key (id))");
    if (GetParam()) {
      Run("create index a_n on a (n)");
      Run("create index a_s on a (s)");
    }
    // Table c receives INSERT ... SELECT output and is emptied before each insert, in the engine
    // and in the oracle alike.
    Run("create table c (code integer)");
    oracle_.Exec("create table a (id integer primary key, n integer, s text)");
    oracle_.Exec("create table c (code integer)");
    for (const char* row : {"(1, 5, 'p5')", "(2, -2147483647, 'm')", "(3, 7, 'p7')"}) {
      Run(std::string("insert into a values ") + row);
      oracle_.Exec(std::string("insert into a values ") + row);
    }
  }

  TSqliteOracle oracle_;
};

TEST_P(RejectedRowOverflowTest, ARowTheWhereRejectsRaisesNothing) {
  // These filters reach rows by a range, a LIKE prefix, an IN list and ORs across one or two
  // columns. With the indexes in place each may take a different path, and every one must keep
  // only rows 1 and 3.
  const char* const filters[] = {"n > 0", "n >= 5 and n <= 7", "s like 'p%'", "n in (5, 7)", "n = 5 or n = 7",
                                 "n = 5 or s = 'p7'"};
  for (const char* filter : filters) {
    const std::string where = std::string(" from a where ") + filter;
    const std::vector<TRow> expected = oracle_.Query("select n * 2" + where + " order by id");
    // The oracle result is pinned to 10 and 14 (5 * 2 and 7 * 2) before it is used as the expected
    // value for the engine.
    ASSERT_EQ(expected, (std::vector<TRow>{{TValue::Int(10)}, {TValue::Int(14)}})) << filter;
    // The live result, its canned twin (no live result asked for), and a
    // canned one by its order.
    for (const bool live : {true, false}) {
      const std::string text = "select n * 2" + where;
      SCOPED_TRACE(text + (live ? " (live)" : " (canned)"));
      // The third argument asks for a live result or not, and result.Live confirms which kind the
      // engine delivered.
      const TResult result = Run(text, {}, live);
      EXPECT_EQ(result.Live, live);
      TSqliteOracle::Compare(result.Rows, expected, false, text);
    }
    const std::string ordered = "select n * 2" + where + " order by 1";
    // Only this ORDER BY query passes true to Compare; the unordered queries pass false.
    TSqliteOracle::Compare(Run(ordered, {}, true).Rows, expected, true, ordered);
    // INSERT ... SELECT reads a live result; with DISTINCT a canned one.
    for (const char* select : {"select n * 2", "select distinct n * 2"}) {
      const std::string insert = std::string("insert into c (code) ") + select + where;
      SCOPED_TRACE(insert);
      Run("delete from c");
      oracle_.Exec("delete from c");
      oracle_.Exec(insert);
      // Both the plain and the DISTINCT form must insert exactly the two delivered values, so the
      // rejected row's product is never computed.
      EXPECT_EQ(Run(insert).RowsAffected, 2);
      TSqliteOracle::Compare(Run("select code from c").Rows, oracle_.Query("select code from c"), false, insert);
    }
  }
  // A row that is delivered still refuses its value.
  EXPECT_EQ(Fail("select n * 2 from a where id > 1").Text, "SQL execution error - Integer overflow");
  EXPECT_EQ(Fail("insert into c (code) select n * 2 from a where s = 'm'").Text,
            "SQL execution error - Integer overflow");
}

// Runs the rejected-row cases without indexes and then with indexes a_n and a_s.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, RejectedRowOverflowTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
