// INSERT and UPDATE rows whose write fails part way (here: the compression
// hook of a memo column fails after its record's slot and keys were
// written): the failed statement leaves nothing but what the commits of
// its intervals made, inside a user transaction (which stays open and
// commits a sound table) as in its own.

#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/error_codes.h"
#include "sql_test_support.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

// Compressions left before the hook fails (negative: it never fails).
int compressionsLeft = -1;

void CompressOrFail(void*, const void* data, std::uint32_t size, int, std::vector<std::uint8_t>& out) {
  if (compressionsLeft == 0) throw std::runtime_error("no room");
  if (compressionsLeft > 0) --compressionsLeft;
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

void Uncompress(void*, const void* data, std::uint32_t size, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

class FailedStatementTest : public TSqlFixture {
 protected:
  void SetUp() override {
    TSqlFixture::SetUp();
    engine_->SetCompressEvent(nullptr, CompressOrFail);
    engine_->SetDecompressEvent(nullptr, Uncompress);
    compressionsLeft = -1;
    TFieldDescriptor memo = Field("Memo", fldBlob, fldstMemo);
    memo.SetCompressionLevel(6);
    CreateTable("Notes", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), memo},
                {Index("", {{1, false}}, true), Index("ByName", {{2, false}}, false)});
    for (int id = 1; id <= 6; ++id) {
      Run("INSERT INTO Notes VALUES (?, ?, ?)",
          {TValue::Int(id), TValue::Str("name " + std::to_string(id)), TValue::Memo("memo " + std::to_string(id))});
    }
  }

  std::vector<TRow> Rows() { return Run("SELECT Id, Name, Memo FROM Notes ORDER BY Id").Rows; }

  // Verification's findings (the lines between its first and last).
  std::vector<std::string> Findings() {
    TDataCursor cursor(*database_);
    cursor.SetTableName("Notes");
    cursor.Exclusive = true;
    std::vector<std::string> log;
    cursor.SetLogHandler(&log, [](void* owner, const std::string& text) {
      static_cast<std::vector<std::string>*>(owner)->push_back(text);
    });
    const bool sound = cursor.RepairTable(true, false, false);
    std::vector<std::string> findings;
    for (std::size_t i = 1; i + 1 < log.size(); ++i) findings.push_back(log[i]);
    if (!sound && findings.empty()) findings.push_back("not sound");
    return findings;
  }

  static TRow Row(int id, const std::string& name, const std::string& memo) {
    return {TValue::Int(id), TValue::Str(name), TValue::Memo(memo)};
  }
};

TEST_F(FailedStatementTest, AFailedInsertInsideATransactionLeavesNothingAndTheRestCommits) {
  std::vector<TRow> expected = Rows();
  Run("START TRANSACTION");
  compressionsLeft = 0;
  EXPECT_EQ(Fail("INSERT INTO Notes VALUES (7, 'seven', 'lost')").Code, errCompress);
  compressionsLeft = -1;
  Run("INSERT INTO Notes VALUES (8, 'eight', 'kept')");
  Run("COMMIT");
  expected.push_back(Row(8, "eight", "kept"));
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(Findings(), std::vector<std::string>{});
  EXPECT_EQ(Run("SELECT Id FROM Notes WHERE Name = 'seven'").Rows.size(), 0u);
}

// A failed UPDATE keeps only what the commits of its intervals made, inside
// a user transaction (COMMIT INTERVAL commits there too) as in its own.
TEST_F(FailedStatementTest, AnUpdateFailingPartWayKeepsOnlyItsCommittedIntervals) {
  const std::vector<TRow> before = Rows();
  const struct {
    bool InTransaction;
    const char* Clause;
    int Kept;
  } cases[] = {{true, " COMMIT INTERVAL 2", 2}, {true, "", 0}, {false, " COMMIT INTERVAL 2", 2}, {false, "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.InTransaction ? "inside a transaction" : "in the statement's own transaction") +
                 c.Clause);
    if (c.InTransaction) Run("START TRANSACTION");
    // Rows 1 to 3 are changed, row 4 fails after its new key was written.
    compressionsLeft = 3;
    EXPECT_EQ(Fail(std::string("UPDATE Notes SET Name = 'renamed ' || Name, Memo = 'new'") + c.Clause).Code,
              errCompress);
    compressionsLeft = -1;
    if (c.InTransaction) Run("COMMIT");
    std::vector<TRow> expected = before;
    for (int id = 1; id <= c.Kept; ++id) expected[id - 1] = Row(id, "renamed name " + std::to_string(id), "new");
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Findings(), std::vector<std::string>{});
    EXPECT_EQ(Run("SELECT Id FROM Notes WHERE Name = 'renamed name 4'").Rows.size(), 0u);
    for (int id = 1; id <= 6; ++id) {
      Run("UPDATE Notes SET Name = ?, Memo = ? WHERE Id = ?",
          {TValue::Str("name " + std::to_string(id)), TValue::Memo("memo " + std::to_string(id)), TValue::Int(id)});
    }
  }
}

}  // namespace
}  // namespace pictova::db::sql_test

namespace pictova::db::sql_test {
namespace {

// A statement that fails inside a user transaction undoes its own changes
// and nothing else: the rows the transaction changed before it stay, the
// transaction stays open, and its COMMIT or ROLLBACK decides for all of
// them. SQLite does the same, so both run the same statements, with and
// without indexes on the columns the statements change.
class FailedStatementInTransactionTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    Both("create table t (id integer not null, v integer not null, w integer, primary key (id))");
    if (GetParam()) {
      Both("create index t_v on t (v)");
      Both("create index t_w on t (w)");
    }
  }

  void Fill() {
    Both("delete from t");
    for (int id = 1; id <= 6; ++id) {
      Both("insert into t values (" + std::to_string(id) + ", " + std::to_string(id * 10) + ", " +
           (id % 2 == 0 ? "null" : std::to_string(id)) + ")");
    }
  }

  void Both(const std::string& text) {
    Run(text);
    oracle_.Exec(text);
  }

  void Compare(const std::string& context) {
    const std::string all = "select * from t order by id";
    TSqliteOracle::Compare(Run(all).Rows, oracle_.Query(all), true, context);
  }

  TSqliteOracle oracle_;
};

TEST_P(FailedStatementInTransactionTest, AFailedStatementUndoesItselfAndLeavesTheTransactionOpen) {
  const struct {
    const char* Ours;
    const char* Theirs;
    std::uint32_t Code;
  } failures[] = {
      // The third row of each is refused, after two were changed.
      {"update t set v = if(id = 3, null, v + 1), w = id",
       "update t set v = case when id = 3 then null else v + 1 end, w = id", errValueRequired},
      {"insert into t select id + 10, if(id = 3, null, v), w from t",
       "insert into t select id + 10, case when id = 3 then null else v end, w from t", errValueRequired},
      {"insert into t select 9 - id, v, w from t", "insert into t select 9 - id, v, w from t", errDuplicateKey},
      {"update t set id = id + 100, v = if(id = 3, null, v)",
       "update t set id = id + 100, v = case when id = 3 then null else v end", errValueRequired},
  };
  for (const auto& failure : failures) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(failure.Ours) + (commit ? " then COMMIT" : " then ROLLBACK"));
      Fill();
      Run("start transaction");
      oracle_.Exec("begin");
      Both("update t set w = w * 2 where id <= 2");
      Both("insert into t values (7, 70, 7)");
      const TFailure refused = Fail(failure.Ours);
      EXPECT_EQ(refused.Code, failure.Code) << refused.Text;
      EXPECT_FALSE(oracle_.TryExec(failure.Theirs));
      // Only the failed statement's changes went.
      Compare("after the failure");
      EXPECT_TRUE(database_->InTransaction());
      Both("update t set v = v + 1 where id = 1");
      Run(commit ? "commit" : "rollback");
      oracle_.Exec(commit ? "commit" : "rollback");
      Compare("at the end");
      EXPECT_FALSE(database_->InTransaction());
    }
  }
}

// A transaction of other tables leaves the statement to a transaction of
// its own on its target, as if none were open: a failure changes nothing
// there, a success stays whatever becomes of the other tables' transaction.
TEST_P(FailedStatementInTransactionTest, ATableOutsideTheTransactionIsChangedWhollyOrNotAtAll) {
  Run("create table u (id integer)");
  for (const char* end : {"commit", "rollback"}) {
    SCOPED_TRACE(end);
    Fill();
    const std::vector<TRow> before = Run("select * from t order by id").Rows;
    Run("start transaction with u");
    Run("insert into u values (1)");
    EXPECT_EQ(Fail("update t set v = if(id = 3, null, v + 1), w = id").Code, errValueRequired);
    EXPECT_EQ(Fail("insert into t select id + 10, if(id = 3, null, v), w from t").Code, errValueRequired);
    EXPECT_EQ(Run("select * from t order by id").Rows, before);
    EXPECT_EQ(Run("update t set w = 0 where id < 3").RowsAffected, 2);
    Run(end);
    std::vector<TRow> expected = before;
    for (std::size_t row = 0; row < 2; ++row) expected[row][2] = TValue::Int(0);
    EXPECT_EQ(Run("select * from t order by id").Rows, expected);
    EXPECT_EQ(Run("select * from u").Rows.size(), std::string(end) == "commit" ? 1u : 0u);
    Run("delete from u");
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, FailedStatementInTransactionTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
