// Statements prepared once and run again and again over a table of more
// records than its pool holds, opened shared, while another session of
// this process changes it between the runs: every run answers as SQLite
// does over the same rows. Updates of plain and memo fields, deletions
// (whose slots later insertions take), insertions past the old end, and a
// table emptied and filled anew; statements that scan the whole table
// (ORDER BY with TOP, a filter, aggregates) and one that reads a range
// through the key.

#include <random>

#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

constexpr int kRows = 3000;

struct TCase {
  const char* Ours;
  const char* Theirs;  // null: the same text
  bool Ordered;
};

const TCase kCases[] = {
    {"select Id, Bytes, Note from P order by Bytes desc, Id top 50",
     "select Id, Bytes, Note from P order by Bytes desc, Id limit 50", true},
    {"select Id, Note from P where Grp = 3", nullptr, false},
    {"select Id, Bytes from P where Id between 1000 and 1400", nullptr, false},
    {"select count(*), sum(Bytes), max(Id) from P", nullptr, false},
};

class ScanFreshnessTest : public TSqlFixture {
 protected:
  void SetUp() override {
    TSqlFixture::SetUp();
    const std::string create = "create table P (Id integer, Grp integer, Bytes integer, Note memo, primary key (Id))";
    Run(create);
    oracle_.Exec("create table P (Id integer, Grp integer, Bytes integer, Note text)");
    database_->StartTransaction();
    for (int id = 1; id <= kRows; ++id) Insert(*database_, id, 0);
    database_->Commit(false, true);
    other_ = engine_->CreateSession();
    other_->SetPrivateDir(PrivateFolder());
    otherDatabase_ = other_->OpenDirectory("Other", Folder(), false);
  }
  void TearDown() override {
    engine_->FreeSession(other_);
    TSqlFixture::TearDown();
  }

  // Runs a statement of values on `database` and on the oracle.
  void Change(TDataDirectory& database, const std::string& text, const std::vector<TValue>& params,
              const std::string& theirs) {
    TQueryStatement statement(database);
    statement.Prepare(text);
    TDataCursor* cursor = nullptr;
    Execute(statement, params, cursor);
    oracle_.Exec(theirs);
  }
  void Insert(TDataDirectory& database, int id, int version) {
    const int grp = id % 7;
    const int bytes = (id * 37 + version * 11) % 2000;
    const std::string note = "note " + std::to_string(id) + " v" + std::to_string(version);
    Change(database, "insert into P values (?, ?, ?, ?)",
           {TValue::Int(id), TValue::Int(grp), TValue::Int(bytes), TValue::Memo(note)},
           "insert into P values (" + std::to_string(id) + ", " + std::to_string(grp) + ", " + std::to_string(bytes) +
               ", '" + note + "')");
  }

  // Every prepared statement run and compared with the oracle.
  void RunAll(std::vector<std::unique_ptr<TQueryStatement>>& statements, const std::string& when) {
    SCOPED_TRACE(when);
    for (std::size_t i = 0; i < statements.size(); ++i) {
      TDataCursor* cursor = nullptr;
      Execute(*statements[i], {}, cursor);
      ASSERT_NE(cursor, nullptr);
      const TCase& c = kCases[i];
      TSqliteOracle::Compare(ReadRows(*cursor), oracle_.Query(c.Theirs != nullptr ? c.Theirs : c.Ours), c.Ordered,
                             c.Ours);
    }
  }

  TSqliteOracle oracle_;
  TDataSession* other_ = nullptr;
  TDataDirectory* otherDatabase_ = nullptr;
};

TEST_F(ScanFreshnessTest, PreparedScansSeeEveryChangeOfAnotherSessionBetweenRuns) {
  std::vector<std::unique_ptr<TQueryStatement>> statements;
  for (const TCase& c : kCases) {
    statements.push_back(std::make_unique<TQueryStatement>(*database_));
    statements.back()->Prepare(c.Ours);
  }
  ASSERT_NO_FATAL_FAILURE(RunAll(statements, "as filled"));
  std::mt19937 random(5);
  for (int round = 1; round <= 3; ++round) {
    // Scattered updates: the new largest values land anywhere in the file.
    otherDatabase_->StartTransaction();
    for (int i = 0; i < 40; ++i) {
      const int id = std::uniform_int_distribution<int>(1, kRows)(random);
      const int bytes = 5000 + round * 100 + i;
      const std::string note = "changed " + std::to_string(round) + "/" + std::to_string(i);
      Change(
          *otherDatabase_, "update P set Bytes = ?, Note = ? where Id = ?",
          {TValue::Int(bytes), TValue::Memo(note), TValue::Int(id)},
          "update P set Bytes = " + std::to_string(bytes) + ", Note = '" + note + "' where Id = " + std::to_string(id));
    }
    otherDatabase_->Commit(false, true);
    ASSERT_NO_FATAL_FAILURE(RunAll(statements, "round " + std::to_string(round) + " updated"));
    // A run of deletions, then insertions that take their slots, and more.
    const int first = round * 500;
    const std::string range = " where Id between " + std::to_string(first) + " and " + std::to_string(first + 149);
    Change(*otherDatabase_, "delete from P" + range, {}, "delete from P" + range);
    ASSERT_NO_FATAL_FAILURE(RunAll(statements, "round " + std::to_string(round) + " deleted"));
    otherDatabase_->StartTransaction();
    for (int i = 0; i < 200; ++i) Insert(*otherDatabase_, kRows + round * 1000 + i, round);
    otherDatabase_->Commit(false, true);
    ASSERT_NO_FATAL_FAILURE(RunAll(statements, "round " + std::to_string(round) + " inserted"));
  }
  // Emptied and filled with other rows.
  Change(*otherDatabase_, "delete from P", {}, "delete from P");
  ASSERT_NO_FATAL_FAILURE(RunAll(statements, "emptied"));
  otherDatabase_->StartTransaction();
  for (int id = 1; id <= kRows / 2; ++id) Insert(*otherDatabase_, id * 2, 9);
  otherDatabase_->Commit(false, true);
  ASSERT_NO_FATAL_FAILURE(RunAll(statements, "filled anew"));
}

}  // namespace
}  // namespace pictova::db::sql_test
