// Statements over several tables and the result limits of aggregates: the
// faulty join structures refused at Prepare with their position, a row
// limit that trims result rows but never what aggregates read, set
// operations that drop duplicates of their first query, and integer sums
// that refuse to wrap.

#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "db/core/field_types.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

class JoinsTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    CreateTableA();
    CreateTable("B", {Field("Id", fldInteger), Field("X", fldInteger), Field("Z", fldInteger)});
    CreateTable("C", {Field("Id", fldInteger), Field("Y", fldInteger), Field("Z", fldInteger)});
    for (int i = 1; i <= 4; ++i) {
      Run("insert into B values (?, ?, ?)", {TValue::Int(i), TValue::Int(i % 2), TValue::Int(i)});
    }
  }
  void CreateTableA() {
    CreateTable("A", {Field("Id", fldInteger), Field("X", fldInteger)});
    for (int i = 1; i <= 3; ++i) Run("insert into A values (?, ?)", {TValue::Int(i), TValue::Int(i % 2)});
  }
  // The in-memory database in place of the disk one, with its own table A.
  void UseMemoryDatabaseWithA() {
    UseMemoryDatabase();
    CreateTableA();
  }
  // Runs a data-changing statement through a second session of this
  // engine, on the database opened from the same folder.
  void UpdateInAnotherSession(const char* folder, const char* text) {
    TDataSession* other = engine_->CreateSession();
    other->SetPrivateDir(PrivateFolder());
    TDataDirectory* otherDatabase =
        other->OpenDirectory(folder, folder == std::string("Memory") ? "" : Folder(), false);
    {
      TQueryStatement update(*otherDatabase);
      update.Prepare(text);
      TDataCursor* cursor = nullptr;
      Execute(update, {}, cursor);
    }
    engine_->FreeSession(other);
  }
  // Runs a data-changing statement in a child process with an engine of
  // its own, on the disk database.
  void UpdateInAnotherProcess(const char* text) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 0;
      try {
        TDataEngine engine;
        engine.Activate("vellum.lck");
        TDataSession* session = engine.CreateSession();
        session->SetPrivateDir(PrivateFolder());
        TQueryStatement update(*session->OpenDirectory("Data", Folder(), false));
        update.Prepare(text);
        TDataCursor* cursor = nullptr;
        Execute(update, {}, cursor);
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  void CheckHashedTableServesLaterRuns(const char* folder, bool otherProcess);
  void CheckLookedUpTableServesLaterRuns(const char* folder, bool otherProcess);
  void CheckFilteredTableServesLaterRuns(const char* folder, bool otherProcess, int rows = 300, int groups = 50);

  // Statements prepared once and run again after each change, against
  // statements prepared afresh.
  struct TText {
    std::string Text;
    std::vector<TValue> Params;
  };
  // Equal texts in a row share one statement, run with each one's values.
  void PrepareTexts(std::vector<TText> texts) {
    texts_ = std::move(texts);
    byText_.clear();
    statements_.clear();
    for (const TText& text : texts_) {
      if (!statements_.empty() && texts_[byText_.size() - 1].Text == text.Text) {
        byText_.push_back(byText_.back());
        continue;
      }
      statements_.push_back(std::make_unique<TQueryStatement>(*database_));
      statements_.back()->Prepare(text.Text);
      byText_.push_back(statements_.back().get());
    }
  }
  std::vector<TRow> Prepared(std::size_t at) {
    TDataCursor* cursor = nullptr;
    Execute(*byText_[at], texts_[at].Params, cursor);
    return ReadRows(*cursor);
  }
  // Each text twice prepared against once fresh; `inTurn`: then each once
  // more, after all the others ran.
  void ExpectPreparedAsFresh(const char* step, bool inTurn = false) {
    SCOPED_TRACE(step);
    for (std::size_t at = 0; at < texts_.size(); ++at) {
      const std::vector<TRow> fresh = Run(texts_[at].Text, texts_[at].Params).Rows;
      EXPECT_EQ(Prepared(at), fresh) << texts_[at].Text;
      EXPECT_EQ(Prepared(at), fresh) << texts_[at].Text;
    }
    if (inTurn) ExpectEachPreparedAsFresh();
  }
  void ExpectEachPreparedAsFresh() {
    for (std::size_t at = 0; at < texts_.size(); ++at) {
      EXPECT_EQ(Prepared(at), Run(texts_[at].Text, texts_[at].Params).Rows) << texts_[at].Text;
    }
  }
  void TearDown() override {
    // The statements go before the database they were prepared on.
    byText_.clear();
    statements_.clear();
    TSqlFixture::TearDown();
  }
  std::vector<TText> texts_;
  std::vector<std::unique_ptr<TQueryStatement>> statements_;
  std::vector<TQueryStatement*> byText_;
};

// A query's source scans and a join's hash build read their records a step
// of records at a time: every step size gives the same rows, and the next
// statement still sees what the one before changed.
TEST_F(JoinsTest, ScansReadInStepsGiveTheSameRowsForEveryStepSize) {
  CreateTable("S", {Field("Id", fldInteger), Field("G", fldInteger)});
  for (int i = 1; i <= 300; ++i) Run("insert into S values (?, ?)", {TValue::Int(i), TValue::Int(i % 7)});
  const std::vector<std::string> queries{
      "select Id, G from S order by Id",
      "select Id from S where G = 3 order by Id",
      "select G, count(*), sum(Id) from S group by G",
      "select S.Id, B.Id from S, B where S.G = B.X order by S.Id, B.Id",
      "select B.Id, S.Id from B, S where B.X = S.G order by B.Id, S.Id",
  };
  std::vector<std::vector<TRow>> expected;
  for (const std::string& query : queries) expected.push_back(Run(query).Rows);
  for (const std::uint16_t count : {0, 1, 3, 299, 300, 1000, 65535}) {
    SCOPED_TRACE(count);
    engine_->TableMaxReadLockCount = count;
    for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(Run(queries[i]).Rows, expected[i]) << queries[i];
    Run("update S set G = 9 where Id = 150");
    EXPECT_EQ(Run("select Id from S where G = 9").Rows, (std::vector<TRow>{{TValue::Int(150)}}));
    Run("update S set G = 3 where Id = 150");
  }
}

TEST_F(JoinsTest, FaultyJoinStructuresAreRefusedAtTheirCondition) {
  struct TCase {
    const char* Text;
    std::int32_t Line;
    std::int32_t Column;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"select * from A join B on B.X = 1", 1, 27, "JOIN clause expression for table B is invalid"},
      {"select * from A join B on A.X = C.Y join C on C.Z = B.Z", 1, 27,
       "Table correlation name C in JOIN clause expression is invalid"},
      // The join's target would become the root above the changed table.
      {"update A set X = 1 from A right outer join B on A.X = B.X", 1, 44,
       "B table cannot be the target of a RIGHT OUTER JOIN"},
  };
  for (const TCase& fault : cases) {
    SCOPED_TRACE(fault.Text);
    const TFailure failure = Fail(fault.Text);
    EXPECT_EQ(failure.Code, 11949u);
    const std::string kind = fault.Text[0] == 's' ? "SELECT" : "UPDATE";
    EXPECT_EQ(failure.Text, std::string("SQL parsing error - ") + fault.Message + " in " + kind +
                                " SQL statement at line 1, column " + std::to_string(fault.Column));
    EXPECT_EQ(failure.Line, fault.Line);
    EXPECT_EQ(failure.Column, fault.Column);
  }
  // Nothing was changed by the refused UPDATE.
  EXPECT_EQ(Run("select count(*) from A where X = 1").Rows[0][0], TValue::Int(2));
}

TEST_F(JoinsTest, OuterAndCartesianJoinsKeepTheirRows) {
  // 3 x 4 rows, and none with an empty second table.
  EXPECT_EQ(Run("select A.Id, B.Id from A, B").Rows.size(), 12u);
  EXPECT_EQ(Run("select A.Id, C.Id from A, C").Rows.size(), 0u);
  // A LEFT OUTER join without a match keeps the row with NULL columns.
  const TResult left = Run("select A.Id, C.Id from A left outer join C on A.X = C.Y order by A.Id");
  ASSERT_EQ(left.Rows.size(), 3u);
  for (const TRow& row : left.Rows) EXPECT_TRUE(row[1].IsNull());
  // Two NULL join values are equal, as "=" has them everywhere.
  Run("insert into A values (9, null)");
  Run("insert into B values (9, null, 0)");
  EXPECT_EQ(Run("select A.Id from A, B where A.X = B.X and A.Id = 9").Rows.size(), 1u);
  EXPECT_EQ(Run("select A.Id, B.Id from A left outer join B on A.X = B.X where A.Id = 9").Rows,
            (std::vector<TRow>{{TValue::Int(9), TValue::Int(9)}}));
}

// An equi-join reads its inner table by hash (no index), by a look-up of a
// unique or non-unique index, or of an index without case; each must give
// the rows the condition gives: case counts, NULL matches NULL, -0 equals
// 0, a value the column's type cannot hold matches nothing, integer keys pick
// their rows alone.
TEST_F(JoinsTest, EquiJoinsGiveTheSameRowsByHashAndByIndex) {
  CreateTable("K", {Field("Id", fldInteger), Field("T", fldString, 0, 10), Field("F", fldFloat)});
  const std::vector<std::vector<TValue>> outer = {{TValue::Int(1), TValue::Str("abc"), TValue::Real(1.0)},
                                                  {TValue::Int(2), TValue::Str("ABC"), TValue::Real(0.5)},
                                                  {TValue::Int(3), TValue::Null(), TValue::Real(-0.0)},
                                                  {TValue::Int(4), TValue::Str("abcdefgh"), TValue::Null()}};
  for (const auto& row : outer) Run("insert into K values (?, ?, ?)", row);
  struct TInner {
    const char* Name;
    std::vector<TIndexDescriptor> Indexes;
  };
  const std::vector<TInner> inners = {
      {"LHash", {}},
      {"LSeek",
       {DefaultPrimaryIndexDescriptor(), Index("ByT", {{2, false}}, false), Index("ByX", {{3, false}}, false)}},
      {"LFind", {DefaultPrimaryIndexDescriptor(), Index("ByT", {{2, false}}, true), Index("ByX", {{3, false}}, true)}},
      {"LCase", {DefaultPrimaryIndexDescriptor(), Index("ByT", {{2, false}}, false, true)}},
  };
  for (const TInner& inner : inners) {
    SCOPED_TRACE(inner.Name);
    const std::string name = inner.Name;
    CreateTable(name, {Field("Id", fldInteger), Field("T", fldString, 0, 6), Field("X", fldInteger)}, inner.Indexes);
    Run("insert into " + name + " values (10, 'ABC', 1)");
    Run("insert into " + name + " values (11, 'abc', 0)");
    Run("insert into " + name + " values (12, null, null)");
    Run("insert into " + name + " values (13, 'abcdef', 2)");
    // Enough other rows that four look-ups cost less than reading them all.
    for (int id = 100; id < 300; ++id) {
      Run("insert into " + name + " values (?, ?, ?)",
          {TValue::Int(id), TValue::Str("z" + std::to_string(id)), TValue::Int(id)});
    }
    EXPECT_EQ(Run("select K.Id, L.Id from K left outer join " + name + " L on K.T = L.T order by K.Id").Rows,
              (std::vector<TRow>{{TValue::Int(1), TValue::Int(11)},
                                 {TValue::Int(2), TValue::Int(10)},
                                 {TValue::Int(3), TValue::Int(12)},
                                 {TValue::Int(4), TValue::Null()}}));
    EXPECT_EQ(Run("select K.Id, L.Id from K left outer join " + name + " L on K.F = L.X order by K.Id").Rows,
              (std::vector<TRow>{{TValue::Int(1), TValue::Int(10)},
                                 {TValue::Int(2), TValue::Null()},
                                 {TValue::Int(3), TValue::Int(11)},
                                 {TValue::Int(4), TValue::Int(12)}}));
    // The same join from the other side, where the float column is hashed.
    EXPECT_EQ(
        Run("select L.Id, K.Id from " + name + " L left outer join K on L.X = K.F where L.Id < 100 order by L.Id").Rows,
        (std::vector<TRow>{{TValue::Int(10), TValue::Int(1)},
                           {TValue::Int(11), TValue::Int(3)},
                           {TValue::Int(12), TValue::Int(4)},
                           {TValue::Int(13), TValue::Null()}}));
    EXPECT_EQ(Run("select count(*) from " + name + " L left outer join K on L.X = K.F").Rows[0][0], TValue::Int(204));
    // Integer keys on both sides, a NULL among them.
    EXPECT_EQ(Run("select K.Id, L.Id from K left outer join " + name + " L on K.Id = L.X order by K.Id").Rows,
              (std::vector<TRow>{{TValue::Int(1), TValue::Int(10)},
                                 {TValue::Int(2), TValue::Int(13)},
                                 {TValue::Int(3), TValue::Null()},
                                 {TValue::Int(4), TValue::Null()}}));
    EXPECT_EQ(
        Run("select L.Id, K.Id from " + name + " L left outer join K on L.X = K.Id where L.Id < 100 order by L.Id")
            .Rows,
        (std::vector<TRow>{{TValue::Int(10), TValue::Int(1)},
                           {TValue::Int(11), TValue::Null()},
                           {TValue::Int(12), TValue::Null()},
                           {TValue::Int(13), TValue::Int(2)}}));
  }
}

void JoinsTest::CheckHashedTableServesLaterRuns(const char* folder, bool otherProcess) {
  CreateTable("H", {Field("Id", fldInteger), Field("G", fldInteger), Field("Name", fldString, 0, 12)});
  for (int i = 1; i <= 200; ++i) {
    Run("insert into H values (?, ?, ?)", {TValue::Int(i), TValue::Int(i % 3), TValue::Str("h" + std::to_string(i))});
  }
  const std::string text = "select A.Id, H.Id, H.Name from A, H where A.X = H.G";
  auto statement = std::make_unique<TQueryStatement>(*database_);
  statement->Prepare(text);
  const auto prepared = [&] {
    TDataCursor* cursor = nullptr;
    Execute(*statement, {}, cursor);
    return ReadRows(*cursor);
  };
  const auto runAgainstFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::vector<TRow> fresh = Run(text).Rows;
    EXPECT_EQ(prepared(), fresh);
    EXPECT_EQ(prepared(), fresh);
    return fresh.size();
  };
  EXPECT_EQ(runAgainstFresh("first runs"), 200u);
  Run("update H set Name = 'renamed' where Id = 3");
  runAgainstFresh("a changed value");
  Run("update H set G = 2 where Id = 6");
  EXPECT_EQ(runAgainstFresh("a changed key"), 199u);
  Run("insert into H values (300, 1, 'new')");
  EXPECT_EQ(runAgainstFresh("an added row"), 201u);
  Run("delete from H where Id = 300");
  EXPECT_EQ(runAgainstFresh("a deleted row"), 199u);
  database_->StartTransaction();
  Run("update H set G = 1 where Id <= 30");
  EXPECT_EQ(runAgainstFresh("inside a transaction"), 230u);
  database_->Rollback();
  EXPECT_EQ(runAgainstFresh("rolled back"), 199u);
  database_->StartTransaction();
  Run("update H set G = 0 where Id = 1");
  database_->Commit(true, true);
  EXPECT_EQ(runAgainstFresh("committed"), 198u);

  UpdateInAnotherSession(folder, "update H set G = 1 where Id = 3");
  EXPECT_EQ(runAgainstFresh("another session"), 199u);
  if (!otherProcess) return;

  UpdateInAnotherProcess("update H set G = 2 where Id <= 9");
  if (HasFatalFailure()) return;
  const std::vector<TRow> rows = prepared();
  EXPECT_EQ(rows, Run(text).Rows);
  EXPECT_EQ(rows.size(), 191u);
}

// A prepared join run again reads its hashed table again only when that
// table changed: each change (by the session, inside and after a
// transaction, rolled back, by another session, by another process) shows
// in the next run exactly as in a statement prepared afresh.
TEST_F(JoinsTest, AHashedTableReadOnceServesLaterRunsUntilItChanges) { CheckHashedTableServesLaterRuns("Data", true); }

TEST_F(JoinsTest, AHashedMemoryTableReadOnceServesLaterRunsUntilItChanges) {
  UseMemoryDatabaseWithA();
  CheckHashedTableServesLaterRuns("Memory", false);
}

void JoinsTest::CheckLookedUpTableServesLaterRuns(const char* folder, bool otherProcess) {
  // P is reached by one look-up per A row on a unique index (its primary
  // key, or the secondary Code): A's X values repeat (1, 0, 1) and 0 finds
  // nothing, so a run asks for one key twice and for a missing one.
  CreateTable("P", {Field("Id", fldInteger), Field("Code", fldInteger), Field("Name", fldString, 0, 12)},
              {Index("", {{1, false}}, true), Index("ByCode", {{2, false}}, true)});
  for (int i = 1; i <= 400; ++i) {
    Run("insert into P values (?, ?, ?)",
        {TValue::Int(i), TValue::Int(1000 + i), TValue::Str("p" + std::to_string(i))});
  }
  PrepareTexts({
      {"select A.Id, P.Id, P.Name from A, P where A.X = P.Id", {}},
      {"select A.Id, P.Id, P.Name from A, P where P.Code = A.Id + 1000", {}},
  });
  ExpectPreparedAsFresh("first runs");
  EXPECT_EQ(Prepared(0).size(), 2u);
  Run("update P set Name = 'renamed' where Id = 1");
  ExpectPreparedAsFresh("a changed value");
  Run("update P set Id = 500, Code = 2500 where Id = 2");
  ExpectPreparedAsFresh("a changed key");
  Run("insert into P values (0, 2002, 'zero')");
  ExpectPreparedAsFresh("an added row with a missing key");
  Run("delete from P where Id = 1");
  ExpectPreparedAsFresh("a deleted row");
  Run("insert into P values (1, 1001, 'again')");
  ExpectPreparedAsFresh("a row added again");
  database_->StartTransaction();
  Run("update P set Name = 'inside' where Id = 0");
  Run("delete from P where Id = 3");
  ExpectPreparedAsFresh("inside a transaction");
  database_->Rollback();
  ExpectPreparedAsFresh("rolled back");
  database_->StartTransaction();
  Run("update P set Id = 600 where Id = 0");
  database_->Commit(true, true);
  ExpectPreparedAsFresh("committed");

  UpdateInAnotherSession(folder, "update P set Name = 'other', Code = 1002 where Id = 1");
  ExpectPreparedAsFresh("another session");
  if (!otherProcess) return;

  UpdateInAnotherProcess("update P set Id = 0, Code = 3000, Name = 'process' where Id = 1");
  if (HasFatalFailure()) return;
  ExpectEachPreparedAsFresh();
  EXPECT_EQ(Prepared(0), (std::vector<TRow>{{TValue::Int(2), TValue::Int(0), TValue::Str("process")}}));
}

// A prepared join whose table is reached by look-ups on a unique index is
// run again after each kind of change to that table: every run gives the
// rows a statement prepared afresh gives.
TEST_F(JoinsTest, ALookedUpTableShowsEveryChangeInLaterRuns) { CheckLookedUpTableServesLaterRuns("Data", true); }

TEST_F(JoinsTest, ALookedUpMemoryTableShowsEveryChangeInLaterRuns) {
  UseMemoryDatabaseWithA();
  CheckLookedUpTableServesLaterRuns("Memory", false);
}

// Prepared joins whose looked-up table is found by a key taken from the
// source row are run again after each kind of change to the source table
// (values, NULLs, rows added and deleted, a transaction, another session and
// process) and to the join order (a parameter and the tables' sizes pick
// another driver): every run gives the rows of a statement prepared afresh.
TEST_F(JoinsTest, AKeyFromTheSourceRowFollowsEveryChangeInLaterRuns) {
  CreateTable("S", {Field("Id", fldInteger), Field("K", fldInteger), Field("W", fldSmallInt)},
              {Index("", {{1, false}}, true), Index("ByK", {{2, false}}, false)});
  CreateTable(
      "P",
      {Field("Id", fldInteger), Field("Code", fldInteger), Field("Name", fldString, 0, 12),
       Field("Small", fldSmallInt)},
      {Index("", {{1, false}}, true), Index("ByCode", {{2, false}}, true), Index("BySmall", {{4, false}}, true)});
  CreateTable("Q", {Field("Id", fldInteger), Field("P", fldInteger), Field("T", fldInteger)},
              {Index("", {{1, false}}, true), Index("ByT", {{3, false}}, false)});
  for (int i = 1; i <= 400; ++i) {
    Run("insert into P values (?, ?, ?, ?)",
        {TValue::Int(i), TValue::Int(1000 + i), TValue::Str("p" + std::to_string(i)), TValue::Int(i)});
    Run("insert into Q values (?, ?, ?)", {TValue::Int(i), TValue::Int(i % 7 + 1), TValue::Int(i % 50)});
  }
  // A NULL key, whose bytes are zeros, must not find the record of 0.
  Run("insert into P values (0, 1000, 'zero', 0)");
  const std::vector<TRow> sources{{TValue::Int(1), TValue::Int(3), TValue::Int(3)},
                                  {TValue::Int(2), TValue::Null(), TValue::Null()},
                                  {TValue::Int(3), TValue::Int(5), TValue::Int(2)},
                                  {TValue::Int(4), TValue::Int(0), TValue::Int(5)},
                                  {TValue::Int(5), TValue::Int(3), TValue::Int(7)}};
  for (const TRow& row : sources) Run("insert into S values (?, ?, ?)", row);
  PrepareTexts({
      {"select S.Id, P.Id, P.Name from S, P where S.K = P.Id", {}},
      {"select S.Id, P.Id, P.Name from S left outer join P on S.K = P.Id", {}},
      {"select S.Id, P.Id from S, P where P.Code = S.K + 1000", {}},
      {"select S.Id, P.Id from S, P where P.Small = S.W", {}},
      {"select S.Id, P.Id from S, P where P.Id = S.W", {}},
      {"select S.Id, P.Id, R.Id from S left outer join P on S.K = P.Id left outer join P R on P.Small = R.Id", {}},
      {"select S.Id, P.Name, Q.Id from S, P, Q where S.K = P.Id and Q.P = P.Id and Q.T = ?", {TValue::Int(3)}},
      {"select S.Id, P.Name, Q.Id from S, P, Q where S.K = P.Id and Q.P = P.Id and Q.T = ?", {TValue::Int(5)}},
      {"select S.Id, P.Name, Q.Id from S, P, Q where Q.T = ? and Q.P = P.Id and S.K = P.Id", {TValue::Int(99)}},
      {"select S.Id, P.Name, Q.Id from S, P, Q where Q.T = ? and Q.P = P.Id and S.K = P.Id", {TValue::Int(3)}},
  });
  ExpectPreparedAsFresh("first runs");
  EXPECT_EQ(Prepared(0).size(), 4u);
  EXPECT_EQ(Prepared(1).size(), 5u);
  Run("update S set K = 7 where Id = 1");
  ExpectPreparedAsFresh("a changed key value");
  Run("update S set K = null, W = null where Id = 3");
  ExpectPreparedAsFresh("a key made NULL");
  Run("update S set K = 9, W = 9 where Id = 2");
  ExpectPreparedAsFresh("a NULL key given a value");
  Run("delete from S where Id = 4");
  ExpectPreparedAsFresh("a deleted row");
  // Enough rows that the filtered table drives the three-table join.
  for (int i = 10; i < 40; ++i) {
    Run("insert into S values (?, ?, ?)", {TValue::Int(i), TValue::Int(i % 9 + 1), TValue::Int(i % 4)});
  }
  ExpectPreparedAsFresh("rows added");
  Run("delete from S where Id >= 10");
  ExpectPreparedAsFresh("rows deleted again");
  Run("update P set Id = 700 where Id = 7");
  ExpectPreparedAsFresh("a changed key of the looked-up table");
  database_->StartTransaction();
  Run("update S set K = 1 where Id <= 3");
  Run("insert into S values (50, 2, 2)");
  ExpectPreparedAsFresh("inside a transaction");
  database_->Rollback();
  ExpectPreparedAsFresh("rolled back");

  UpdateInAnotherSession("Data", "update S set K = 4 where Id = 5");
  ExpectPreparedAsFresh("another session");
  UpdateInAnotherProcess("update S set K = 6, W = 6 where Id = 1");
  if (HasFatalFailure()) return;
  ExpectEachPreparedAsFresh();
  EXPECT_EQ(Prepared(0), (std::vector<TRow>{{TValue::Int(1), TValue::Int(6), TValue::Str("p6")},
                                            {TValue::Int(2), TValue::Int(9), TValue::Str("p9")},
                                            {TValue::Int(5), TValue::Int(4), TValue::Str("p4")}}));
}

void JoinsTest::CheckFilteredTableServesLaterRuns(const char* folder, bool otherProcess, int rows, int groups) {
  // F's condition is answered by its index on G: alone, driving a join (with
  // a parameter, beside a condition on the joined table that no index
  // answers), with a parameter, and beside a second condition on the same
  // table.
  CreateTable("F", {Field("Id", fldInteger), Field("G", fldInteger), Field("Name", fldString, 0, 12)},
              {Index("", {{1, false}}, true), Index("ByG", {{2, false}}, false)});
  database_->StartTransaction();
  for (int i = 1; i <= rows; ++i) {
    Run("insert into F values (?, ?, ?)",
        {TValue::Int(i), TValue::Int(i % groups), TValue::Str("f" + std::to_string(i))});
  }
  database_->Commit(true, true);
  PrepareTexts({
      {"select Id, Name from F where G = 3", {}},
      {"select F.Id, A.Id from F, A where F.G = 1 and A.X = F.Id - 1", {}},
      {"select F.Id, A.Id from F, A where F.G = ? and A.X = F.Id - 1 and A.Id > 1", {TValue::Int(1)}},
      {"select F.Id, A.Id from F, A where F.G = ? and A.X = F.Id - 1 and A.Id > 1", {TValue::Int(2)}},
      {"select Id from F where G = ?", {TValue::Int(3)}},
      {"select Id from F where G = ?", {TValue::Int(4)}},
      {"select Id from F where G between 2 and 4 and Id > ?", {TValue::Int(100)}},
      {"select Id from F where G = 3 and Name like 'f1%'", {}},
      {"select Id, X from A where X in (select G from F where G = 1 and Id < 100)", {}},
      {"select Id from A where Id + 1 in (select Id from F where G = 3)", {}},
  });
  ExpectPreparedAsFresh("first runs", true);
  const auto matching = static_cast<std::size_t>(rows / groups);
  EXPECT_EQ(Prepared(0).size(), matching);
  Run("update F set Name = 'renamed' where Id = 3");
  ExpectPreparedAsFresh("a changed value", true);
  Run("update F set G = 1 where Id = ?", {TValue::Int(groups + 3)});
  ExpectPreparedAsFresh("a changed key", true);
  Run("insert into F values (?, 3, 'new')", {TValue::Int(rows + 100)});
  ExpectPreparedAsFresh("an added row", true);
  Run("delete from F where Id = ?", {TValue::Int(2 * groups + 3)});
  ExpectPreparedAsFresh("a deleted row", true);
  Run("insert into F values (?, 3, 'again')", {TValue::Int(2 * groups + 3)});
  ExpectPreparedAsFresh("a row added again", true);
  database_->StartTransaction();
  Run("update F set G = 3 where Id <= 20");
  Run("delete from F where Id = ?", {TValue::Int(3 * groups + 3)});
  ExpectPreparedAsFresh("inside a transaction", true);
  database_->Rollback();
  ExpectPreparedAsFresh("rolled back", true);
  database_->StartTransaction();
  Run("update F set G = 4 where Id = 3");
  database_->Commit(true, true);
  ExpectPreparedAsFresh("committed", true);

  UpdateInAnotherSession(folder, "update F set G = 3, Name = 'other' where Id = 1");
  ExpectPreparedAsFresh("another session", true);
  if (!otherProcess) return;

  UpdateInAnotherProcess("update F set G = 3, Name = 'process' where Id = 2");
  if (HasFatalFailure()) return;
  ExpectEachPreparedAsFresh();
  EXPECT_EQ(Prepared(0).size(), matching + 1);
}

// A prepared statement whose table is narrowed by a condition its index
// answers is run again after each kind of change to that table, and with
// other parameter values: every run gives the rows a statement prepared
// afresh gives.
TEST_F(JoinsTest, AFilteredTableShowsEveryChangeInLaterRuns) { CheckFilteredTableServesLaterRuns("Data", true); }

// The same over a table of many record slots, of which the condition
// selects a few far apart: a walk passes long clear stretches.
TEST_F(JoinsTest, AFilteredLargeTableShowsEveryChangeInLaterRuns) {
  CheckFilteredTableServesLaterRuns("Data", true, 40000, 4000);
}

TEST_F(JoinsTest, AFilteredMemoryTableShowsEveryChangeInLaterRuns) {
  UseMemoryDatabaseWithA();
  CheckFilteredTableServesLaterRuns("Memory", false);
}

// A kept filter serves only a run that applies its condition again: a run
// of the same statement that looks its row up by the primary key instead
// (asked for no plan, which the look-up would not show) sees the whole
// table.
TEST_F(JoinsTest, AKeptFilterNeverNarrowsARunThatDoesNotApplyIt) {
  CreateTable("K", {Field("Id", fldInteger), Field("G", fldInteger)}, {Index("", {{1, false}}, true)});
  for (int i = 1; i <= 50; ++i) Run("insert into K values (?, ?)", {TValue::Int(i), TValue::Int(i % 5)});
  const std::string text = "select Id, G from K where Id = ?";
  TQueryStatement statement(*database_);
  statement.Prepare(text);
  const std::vector<std::pair<int, bool>> runs{{5, true},  {7, false}, {5, true},  {5, true},
                                               {5, false}, {9, true},  {9, false}, {8, false}};
  for (const auto& [id, plan] : runs) {
    SCOPED_TRACE(std::to_string(id) + (plan ? " with a plan" : ""));
    TDataCursor* cursor = nullptr;
    Execute(statement, {TValue::Int(id)}, cursor, plan);
    EXPECT_EQ(ReadRows(*cursor), (std::vector<TRow>{{TValue::Int(id), TValue::Int(id % 5)}}));
  }
}

TEST_F(JoinsTest, ChangesOverAJoinReachTheMatchingRowsOfTheirTable) {
  // A row 1 has X = 1: B rows 1 and 3 match it.
  EXPECT_EQ(Run("update B set Z = Z + 100 from B inner join A on B.X = A.X where A.Id = 1").RowsAffected, 2);
  EXPECT_EQ(Run("select Id, Z from B order by Id").Rows, (std::vector<TRow>{{TValue::Int(1), TValue::Int(101)},
                                                                            {TValue::Int(2), TValue::Int(2)},
                                                                            {TValue::Int(3), TValue::Int(103)},
                                                                            {TValue::Int(4), TValue::Int(4)}}));
  // A row 2 has X = 0: B rows 2 and 4 go, each once although deleting
  // moves the driver on.
  EXPECT_EQ(Run("delete from B inner join A on B.X = A.X where A.Id = 2").RowsAffected, 2);
  EXPECT_EQ(Run("select Id from B order by Id").Rows, (std::vector<TRow>{{TValue::Int(1)}, {TValue::Int(3)}}));
}

TEST_F(JoinsTest, TheRowLimitTrimsResultRowsNotAggregateInput) {
  // 3 x 4 joined rows, 6 of them matching on X: B.Z 1 and 3 twice, 2 and 4
  // once.
  EXPECT_EQ(Run("select count(*), sum(B.Z) from A, B where A.X = B.X", {}, false, 1).Rows,
            (std::vector<TRow>{{TValue::Int(6), TValue::Large(14)}}));
  const TResult grouped = Run("select A.X, count(*) from A, B where A.X = B.X group by A.X", {}, false, 1);
  EXPECT_EQ(grouped.Rows, (std::vector<TRow>{{TValue::Int(0), TValue::Int(2)}}));
  EXPECT_EQ(Run("select A.Id, B.Id from A, B", {}, false, 5).Rows.size(), 5u);
  EXPECT_EQ(Run("select distinct X from B", {}, false, 1).Rows.size(), 1u);
  // The limit keeps the first rows of the sorted or merged result, not the
  // sorted or merged first rows read.
  EXPECT_EQ(Run("select Id, Z from B order by Z desc", {}, false, 2).Rows,
            (std::vector<TRow>{{TValue::Int(4), TValue::Int(4)}, {TValue::Int(3), TValue::Int(3)}}));
  EXPECT_EQ(Run("select X from B except select X from A where X = 1", {}, false, 1).Rows,
            (std::vector<TRow>{{TValue::Int(0)}}));
  EXPECT_EQ(Run("select X from B union select Id from A order by 1 desc", {}, false, 1).Rows,
            (std::vector<TRow>{{TValue::Int(3)}}));
}

TEST_F(JoinsTest, SetOperationsWithoutAllDropDuplicatesOfTheFirstQuery) {
  // B.X holds 1, 0, 1, 0; the second query adds nothing or takes 0 away.
  EXPECT_EQ(Run("select X from B union select X from A where Id > 100").Rows.size(), 2u);
  EXPECT_EQ(Run("select X from B union all select X from A where Id > 100").Rows.size(), 4u);
  EXPECT_EQ(Run("select X from B intersect select X from A").Rows.size(), 2u);
  EXPECT_EQ(Run("select X from B except select X from A where X = 0").Rows, (std::vector<TRow>{{TValue::Int(1)}}));
  EXPECT_EQ(Run("select X from B except all select X from A where X = 0").Rows.size(), 3u);
}

TEST_F(JoinsTest, IntegerSumsAccumulateInSixtyFourBitsAndRefuseToWrap) {
  CreateTable("N", {Field("I", fldInteger), Field("L", fldLargeInt)});
  const std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2 + 1;
  for (int i = 0; i < 3; ++i) {
    Run("insert into N values (?, ?)", {TValue::Int(2000000000), TValue::Large(i < 2 ? big : -big)});
  }
  // 6,000,000,000 exceeds 32 bits; sums and averages of integers do not.
  EXPECT_EQ(Run("select sum(I), avg(I) from N").Rows,
            (std::vector<TRow>{{TValue::Large(6000000000), TValue::Large(2000000000)}}));
  const TFailure failure = Fail("select sum(L) from N");
  EXPECT_EQ(failure.Code, 11950u);
  EXPECT_NE(failure.Text.find("overflow"), std::string::npos) << failure.Text;
  EXPECT_EQ(Fail("select I, avg(L) from N group by I").Code, 11950u);
}

// Each source row meets its key's hashed records in the table's order, and
// every record whole (texts of many lengths, NULLs), in the run that reads
// the table and in the later runs its kept records serve.
TEST_F(JoinsTest, AHashedTableGivesEachKeysRecordsWholeInTheTablesOrder) {
  CreateTable("H", {Field("Id", fldInteger), Field("G", fldInteger), Field("Name", fldString, 0, 20)});
  std::vector<TRow> records;
  for (int i = 1; i <= 60; ++i) {
    const TValue name = i % 10 == 0 ? TValue::Null() : TValue::Str(std::string(i % 13, 'x') + std::to_string(i));
    records.push_back({TValue::Int(i), TValue::Int(i * 7 % 4), name});
    Run("insert into H values (?, ?, ?)", records.back());
  }
  std::vector<TRow> expected;
  for (int a = 1; a <= 3; ++a) {
    for (const TRow& record : records) {
      if (record[1] == TValue::Int(a % 2)) expected.push_back({TValue::Int(a), record[0], record[2]});
    }
  }
  TQueryStatement statement(*database_);
  statement.Prepare("select A.Id, H.Id, H.Name from A, H where A.X = H.G");
  for (int run = 1; run <= 3; ++run) {
    TDataCursor* cursor = nullptr;
    Execute(statement, {}, cursor);
    EXPECT_EQ(ReadRows(*cursor), expected) << run;
  }
}

// A condition on the hashed table with a parameter is met anew in each run,
// whatever the records kept from the last run.
TEST_F(JoinsTest, AKeptHashSideMeetsEachRunsParameters) {
  CreateTable("H", {Field("Id", fldInteger), Field("G", fldInteger)});
  for (int i = 1; i <= 200; ++i) Run("insert into H values (?, ?)", {TValue::Int(i), TValue::Int(i % 3)});
  TQueryStatement statement(*database_);
  statement.Prepare("select A.Id, H.Id from A, H where A.X = H.G and H.Id > ?");
  for (int limit : {10, 150, 0, 199}) {
    TDataCursor* cursor = nullptr;
    Execute(statement, {TValue::Int(limit)}, cursor);
    const auto rows = ReadRows(*cursor);
    EXPECT_EQ(rows, Run("select A.Id, H.Id from A, H where A.X = H.G and H.Id > " + std::to_string(limit)).Rows)
        << limit;
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
