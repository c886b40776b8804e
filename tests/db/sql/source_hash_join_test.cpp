// A join whose smaller side, the source, is hashed while the larger target
// is walked once (TJoin::StartSourceHash): the rows must be the usual run's
// and SQLite's whatever the key (integers with NULLs and duplicates on both
// sides, texts in both cases, floats with both zeros, a small integer or a
// float beside an integer), the conditions beside the key, filters on
// either side, a condition of the target's own that reads the source,
// DISTINCT, outer joins and either side the smaller; a prepared statement's
// kept records must follow the table's changes. The usual run keeps a hashed target for the statement's next run
// while its records take at most TJoin::KeptHashLimit bytes and then hashes
// the target as before: these tests lower the limit so that small tables
// take the new road, and set the default back for the usual one.

#include <algorithm>
#include <random>

#include "db/core/field_types.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

constexpr int kSmallRows = 60;
constexpr int kLargeRows = 400;

class SourceHashJoinTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    std::mt19937 random(41);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    static const char* const kTexts[] = {"a", "A", "ab", "Ab", "b", "B", "ba", "12", "7"};
    static const double kFloats[] = {0.5, 0.0, -0.0, 1.25, -2.0, 3.0};
    database_->StartTransaction();
    oracle_.Exec("begin");
    for (const auto& [name, rows] : {std::pair{"Small", kSmallRows}, std::pair{"Large", kLargeRows}}) {
      CreateTable(name, {Field("Id", fldInteger), Field("K", fldInteger), Field("Sm", fldSmallInt),
                         Field("T", fldString, 0, 12), Field("F", fldFloat)});
      oracle_.Exec(std::string("create table ") + name + " (Id integer, K integer, Sm integer, T text, F real)");
      for (int id = 1; id <= rows; ++id) {
        const TValue k = pick(100) < 10 ? TValue::Null() : TValue::Int(pick(20));
        const TValue sm = pick(100) < 10 ? TValue::Null() : TValue::Int(pick(25) - 2);
        const TValue t = pick(100) < 10 ? TValue::Null() : TValue::Str(kTexts[pick(9)]);
        const TValue f = pick(100) < 10 ? TValue::Null() : TValue::Real(kFloats[pick(6)]);
        Insert(name, {TValue::Int(id), k, sm, t, f});
      }
    }
    database_->Commit(false, true);
    oracle_.Exec("commit");
  }

  void Insert(const std::string& table, const TRow& row) {
    Run("insert into " + table + " values (?, ?, ?, ?, ?)", row);
    std::string values;
    for (const TValue& value : row) {
      values += (values.empty() ? "" : ", ") +
                (value.Kind == TValue::vkFloat ? std::to_string(value.Float) : TSqliteOracle::Literal(value));
    }
    oracle_.Exec("insert into " + table + " values (" + values + ")");
  }

  // The rows the usual run gives (the default limit: these tables' records
  // are kept, so the target is hashed as before).
  std::vector<TRow> UsualRows(const std::string& text) {
    const std::size_t old = TJoin::SetKeptHashLimit(TJoin::kDefaultKeptHashLimit);
    std::vector<TRow> rows = Run(text).Rows;
    TJoin::SetKeptHashLimit(old);
    return rows;
  }

  TSqliteOracle oracle_;
};

// Two NULLs are equal under "=" here: SQLite's side says IS.
TEST_F(SourceHashJoinTest, RowsAgreeWithSqliteAndTheUsualRun) {
  const TKeptHashLimit limit(0);
  struct TCase {
    std::string Ours;
    std::string Theirs;
  };
  const std::string pair = "select Small.Id, Large.Id from Small, Large where ";
  const TCase cases[] = {
      {pair + "Small.K = Large.K", pair + "Small.K is Large.K"},
      {pair + "Large.K = Small.K", pair + "Small.K is Large.K"},
      {pair + "Small.K = Large.K and Small.Id < Large.Id", pair + "Small.K is Large.K and Small.Id < Large.Id"},
      {pair + "Small.T = Large.T", pair + "Small.T is Large.T"},
      {pair + "upper(Small.T) = upper(Large.T)", pair + "upper(Small.T) is upper(Large.T)"},
      {pair + "Small.F = Large.F", pair + "Small.F is Large.F"},
      {pair + "Small.Sm = Large.K", pair + "Small.Sm is Large.K"},
      {pair + "Small.K = Large.Sm", pair + "Small.K is Large.Sm"},
      // Floats beside integers: a value the integer column cannot hold
      // picks no chain and meets every record.
      {pair + "Small.F = Large.K", pair + "Small.F is Large.K"},
      {pair + "Small.K = Large.F", pair + "Small.K is Large.F"},
      {pair + "Small.F = Large.Sm", pair + "Small.F is Large.Sm"},
      {pair + "Small.K = Large.K and Small.Id > 20", pair + "Small.K is Large.K and Small.Id > 20"},
      {pair + "Small.K = Large.K and Large.Id > 100", pair + "Small.K is Large.K and Large.Id > 100"},
      {pair + "Small.K = Large.K and Small.Id + Large.Id > 200",
       pair + "Small.K is Large.K and Small.Id + Large.Id > 200"},
      {"select Small.Id, Large.Id from Small inner join Large on Small.K = Large.K and Large.Id > Small.Id + Large.Sm",
       pair + "Small.K is Large.K and coalesce(Large.Id > Small.Id + Large.Sm, 0)"},
      {"select Small.Id, Large.T from Large, Small where Large.K = Small.K and Large.T = Small.T",
       "select Small.Id, Large.T from Large, Small where Large.K is Small.K and Large.T is Small.T"},
      {"select distinct Small.K, Large.T from Small, Large where Small.K = Large.K",
       "select distinct Small.K, Large.T from Small, Large where Small.K is Large.K"},
      {"select Small.Id, Large.Id from Small left outer join Large on Small.K = Large.K",
       "select Small.Id, Large.Id from Small left join Large on Small.K is Large.K"},
      {"select Small.Id, Large.Id from Large left outer join Small on Large.K = Small.K",
       "select Small.Id, Large.Id from Large left join Small on Large.K is Small.K"},
  };
  for (const TCase& test : cases) {
    const std::vector<TRow> rows = Run(test.Ours).Rows;
    TSqliteOracle::Compare(rows, oracle_.Query(test.Theirs), false, test.Ours);
    TSqliteOracle::Compare(rows, UsualRows(test.Ours), false, test.Ours + " (usual run)");
  }
}

// The larger table is walked once in its order, each of its records
// meeting its key's records of the smaller one: the rows come in the larger
// table's order. The usual run (a row limit keeps it) gives the smaller
// table's order.
TEST_F(SourceHashJoinTest, TheLargerTableIsWalkedInItsOrder) {
  const TKeptHashLimit limit(0);
  const std::string text = "select Small.Id, Large.Id from Small, Large where Small.K = Large.K";
  const std::vector<TRow> walked = Run(text).Rows;
  const std::vector<TRow> usual = Run(text, {}, false, 1000000).Rows;
  ASSERT_GT(walked.size(), std::size_t{kLargeRows});
  const auto sorted = [](const std::vector<TRow>& rows, std::size_t at) {
    return std::is_sorted(rows.begin(), rows.end(),
                          [&](const TRow& a, const TRow& b) { return a[at].Integer < b[at].Integer; });
  };
  EXPECT_TRUE(sorted(walked, 1));
  EXPECT_FALSE(sorted(walked, 0));
  EXPECT_TRUE(sorted(usual, 0));
  TSqliteOracle::Compare(walked, usual, false, text);
}

// The hashed records serve a prepared statement's next run only while the
// smaller table is as they were read; a run whose smaller table is
// filtered by a parameter hashes anew.
TEST_F(SourceHashJoinTest, KeptRecordsFollowTheTablesChanges) {
  // The small table's records are kept, the large table's would not be.
  const TKeptHashLimit limit(std::size_t{8} << 10);
  TQueryStatement select(*database_);
  select.Prepare("select Small.Id, Large.Id from Small, Large where Small.K = Large.K");
  const std::string theirs = "select Small.Id, Large.Id from Small, Large where Small.K is Large.K";
  const auto agree = [&](const std::string& step) {
    TDataCursor* cursor = nullptr;
    Execute(select, {}, cursor);
    ASSERT_NE(cursor, nullptr);
    TSqliteOracle::Compare(ReadRows(*cursor), oracle_.Query(theirs), false, step);
  };
  agree("first run");
  agree("second run");
  Insert("Small", {TValue::Int(kSmallRows + 1), TValue::Int(21), TValue::Null(), TValue::Null(), TValue::Null()});
  agree("after an insert");
  Run("update Small set K = 22 where Id = 3");
  oracle_.Exec("update Small set K = 22 where Id = 3");
  agree("after an update");
  Run("delete from Small where K = 5");
  oracle_.Exec("delete from Small where K = 5");
  agree("after a delete");

  TQueryStatement filtered(*database_);
  filtered.Prepare("select Small.Id, Large.Id from Small, Large where Small.K = Large.K and Small.Id > ?");
  for (int bound : {10, 40, 0}) {
    TDataCursor* cursor = nullptr;
    Execute(filtered, {TValue::Int(bound)}, cursor);
    ASSERT_NE(cursor, nullptr);
    TSqliteOracle::Compare(ReadRows(*cursor), oracle_.Query(theirs + " and Small.Id > " + std::to_string(bound)), false,
                           "bound " + std::to_string(bound));
  }
}

// The plan tells of the join as the usual run does.
TEST_F(SourceHashJoinTest, ThePlanIsTheUsualRunsPlan) {
  const auto plan = [&](std::size_t limit) {
    const TKeptHashLimit kept(limit);
    return PlanText("select Small.Id, Large.Id from Small, Large where Small.K = Large.K and Small.Id > 3");
  };
  const std::string usual = plan(TJoin::kDefaultKeptHashLimit);
  EXPECT_NE(usual.find("is joined to the Large table"), std::string::npos) << usual;
  EXPECT_EQ(plan(0), usual);
}

}  // namespace
}  // namespace pictova::db::sql_test
