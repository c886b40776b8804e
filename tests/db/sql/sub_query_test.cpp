// IN (SELECT ...) sub-queries against SQLite, with and without indexes on
// the columns they read: TOP cuts a sub-query's rows in its ORDER BY order,
// and a sub-query of an UPDATE or DELETE reads its table as the statement
// found it, whatever path serves it. No NULL takes part, so the dialect's
// IN agrees with SQLite's as written.

#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

class SubQueryTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
  }

  bool Indexed() const { return GetParam(); }

  // The same statement in both engines.
  void Both(const std::string& text) {
    Run(text);
    oracle_.Exec(text);
  }

  // A change run in both engines: the same rows affected and the same rows
  // left in `table` afterwards.
  void Change(const std::string& ours, const std::string& theirs, const std::string& table) {
    SCOPED_TRACE(ours);
    const TResult result = Run(ours);
    oracle_.Exec(theirs);
    EXPECT_EQ(result.RowsAffected, oracle_.Changes());
    const std::string all = "select * from " + table + " order by 1";
    TSqliteOracle::Compare(Run(all).Rows, oracle_.Query(all), true, ours);
  }

  TSqliteOracle oracle_;
};

// A and B (Id, X): A holds (i, i), B (i, 9 - i) for i = 1 to 8, so that
// B's rows arrive in the reverse of their X order.
class SubQueryTopTest : public SubQueryTest {
 protected:
  void SetUp() override {
    SubQueryTest::SetUp();
    for (const char* table : {"A", "B"}) Both(std::string("create table ") + table + " (Id integer, X integer)");
    if (Indexed()) {
      Both("create index AX on A (X)");
      Both("create index BX on B (X)");
    }
    for (int i = 1; i <= 8; ++i) {
      Both("insert into A values (" + std::to_string(i) + ", " + std::to_string(i) + ")");
      Both("insert into B values (" + std::to_string(i) + ", " + std::to_string(9 - i) + ")");
    }
  }
};

TEST_P(SubQueryTopTest, TopCutsTheSubQueryInItsOrder) {
  const struct {
    const char* Order;
    int Count;
  } cuts[] = {{"X", 2}, {"X desc", 3}, {"X", 0}, {"X", 8}, {"1", 2}, {"1 desc", 1}, {"X desc", 20}};
  for (const auto& cut : cuts) {
    const std::string order = std::string(" order by ") + cut.Order;
    const std::string ours = order + " top " + std::to_string(cut.Count);
    const std::string theirs = order + " limit " + std::to_string(cut.Count);
    for (const char* test : {"in", "not in"}) {
      const std::string head = std::string("select Id from A where X ") + test + " (select X from B";
      SCOPED_TRACE(head + ours + ")");
      TSqliteOracle::Compare(Run(head + ours + ") order by Id").Rows, oracle_.Query(head + theirs + ") order by Id"),
                             true, head + ours);
    }
  }
}

TEST_P(SubQueryTopTest, ChangesTakeTheRowsTheCutSubQueryGives) {
  Change("update A set X = 0 where X in (select X from B order by X top 2)",
         "update A set X = 0 where X in (select X from B order by X limit 2)", "A");
  Change("update A set X = X + 100 where X in (select X from B order by X desc top 3)",
         "update A set X = X + 100 where X in (select X from B order by X desc limit 3)", "A");
  Change("delete from A where Id in (select X from B order by X top 2)",
         "delete from A where Id in (select X from B order by X limit 2)", "A");
}

// t (id, g, v): a sub-query over t itself picks rows by v, which the
// statement changes or deletes.
class SubQueryOfTheTargetTest : public SubQueryTest {
 protected:
  void SetUp() override {
    SubQueryTest::SetUp();
    Both("create table t (id integer not null, g integer, v integer, primary key (id))");
    if (Indexed()) {
      Both("create index t_g on t (g)");
      Both("create index t_v on t (v)");
    }
    oracle_.Exec("create table u (id integer, g integer, v integer)");
    Run("create table u (id integer, g integer, v integer)");
  }

  // Each change from the same rows.
  struct TChange {
    const char* Ours;
    const char* Theirs;
  };
  void ChangeEach(const std::vector<TChange>& changes) {
    for (const TChange& change : changes) {
      Fill();
      Change(change.Ours, change.Theirs, "t");
    }
  }

  void Fill() {
    Both("delete from t");
    // Three groups; in each the first row alone has v > 0.
    for (int id = 1; id <= 12; ++id) {
      const int g = (id - 1) / 4;
      const int v = (id - 1) % 4 == 0 ? 5 : 0;
      Both("insert into t values (" + std::to_string(id) + ", " + std::to_string(g) + ", " + std::to_string(v) + ")");
    }
    // SQLite reads a sub-query over the table it deletes from through that
    // table's own index, deletions and all: its side reads a copy, s.
    oracle_.Exec("drop table if exists s");
    oracle_.Exec("create table s as select * from t");
  }
};

TEST_P(SubQueryOfTheTargetTest, ASubQueryReadsTheTableAsTheStatementFoundIt) {
  ChangeEach({
      {"update t set v = -1 where g in (select sq.g from t sq where sq.v > 0)",
       "update t set v = -1 where g in (select sq.g from s sq where sq.v > 0)"},
      {"update t set v = 0 where g in (select g from t where v > 0)",
       "update t set v = 0 where g in (select g from s where v > 0)"},
      {"update t set v = v + 1 where id in (select id from t where v = 0)",
       "update t set v = v + 1 where id in (select id from s where v = 0)"},
      {"update t set g = g + 1 where g in (select g from t where v > 0)",
       "update t set g = g + 1 where g in (select g from s where v > 0)"},
      {"update t set v = 7 where g not in (select g from t where v = 0)",
       "update t set v = 7 where g not in (select g from s where v = 0)"},
      {"delete from t where g in (select sq.g from t sq where sq.v > 0)",
       "delete from t where g in (select sq.g from s sq where sq.v > 0)"},
      {"delete from t where v in (select v from t)", "delete from t where v in (select v from s)"},
      {"delete from t where id in (select id from t where v = 0)",
       "delete from t where id in (select id from s where v = 0)"},
      {"delete from t where g not in (select g from t where v < 0)",
       "delete from t where g not in (select g from s where v < 0)"},
      {"delete from t where id - 1 in (select id from t)", "delete from t where id - 1 in (select id from s)"},
  });
}

// The same statements through another table's sub-query, where no change
// can reach what the sub-query reads.
TEST_P(SubQueryOfTheTargetTest, ASubQueryOfAnotherTableAgreesAlike) {
  Both("insert into u values (1, 0, 5)");
  Both("insert into u values (2, 2, 5)");
  const char* const update = "update t set v = -1 where g in (select g from u where v > 0)";
  const char* const remove = "delete from t where g in (select g from u where v > 0)";
  ChangeEach({{update, update}, {remove, remove}});
}

// A second source over the changed table reads it as the statement found
// it too: a join of the table with itself sees none of the changes.
TEST_P(SubQueryOfTheTargetTest, ASelfJoinReadsTheTableAsTheStatementFoundIt) {
  ChangeEach({
      {"update t set v = x.v + 1 from t, t x where t.id = x.id + 1",
       "update t set v = x.v + 1 from s x where t.id = x.id + 1"},
      {"update t set v = x.v * 2 + t.v from t inner join t x on x.id = t.id - 1",
       "update t set v = x.v * 2 + t.v from s x where x.id = t.id - 1"},
      {"update t set g = x.id from t, t x where x.g = t.g and x.v > 0",
       "update t set g = x.id from s x where x.g = t.g and x.v > 0"},
      {"delete from t, t x where t.id = x.id + 1 and x.v > 0",
       "delete from t where id in (select id + 1 from s where v > 0)"},
      {"delete from t, t x where x.id = t.id - 1", "delete from t where id - 1 in (select id from s)"},
      {"delete from t, t x where x.id = t.id - 1 and x.v = 0",
       "delete from t where id - 1 in (select id from s where v = 0)"},
  });
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, SubQueryTopTest, ::testing::Bool());
INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, SubQueryOfTheTargetTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
