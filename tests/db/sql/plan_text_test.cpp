// The execution plan text of a table of statements against checked-in
// texts (tests/db/sql/plans), read and checked by hand once. The timing in
// the foot line varies and is blanked before comparing. Setting
// PICTOVA_WRITE_PLANS=1 rewrites the checked-in texts from this run.

#include "sql_test_support.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "db/core/field_types.h"

namespace pictova::db::sql_test {
namespace {

std::filesystem::path PlanFolder() { return PICTOVA_SQL_PLAN_DIR; }

class PlanTextTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    CreateTable("A", {Field("Id", fldInteger), Field("X", fldInteger)},
                {DefaultPrimaryIndexDescriptor(), Index("ByX", {{2, false}}, false)});
    CreateTable("B", {Field("Id", fldInteger), Field("X", fldInteger), Field("Z", fldInteger)});
    CreateTable("C", {Field("Id", fldInteger), Field("Y", fldInteger), Field("Z", fldInteger), Field("S", fldString, 0, 90)});
    for (int i = 1; i <= 5; ++i) Run("insert into A values (?, ?)", {TValue::Int(i), TValue::Int(i % 3)});
    for (int i = 1; i <= 4; ++i) {
      Run("insert into B values (?, ?, ?)", {TValue::Int(i), TValue::Int(i % 2), TValue::Int(i)});
    }
    Run("insert into C values (1, 1, 1, 'x')");
  }

  std::string Plan(const std::string& text) {
    auto* statement = new TQueryStatement(*database_);
    std::string plan;
    try {
      statement->Prepare(text);
      TDataCursor* cursor = nullptr;
      std::uint8_t none = 0;
      statement->Execute(cursor, 0, false, false, false, plan, true, &none, 1023, nullptr);
    } catch (...) {
      delete statement;
      throw;
    }
    delete statement;
    return std::regex_replace(plan, std::regex(" in [0-9.eE+-]+ seconds"), " in <time> seconds");
  }
};

TEST_F(PlanTextTest, PlansMatchTheCheckedInTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "select * from A"},
      {"table_filter", "select Id, X from A where X = 1 and Id > 2 order by Id"},
      {"inner_join", "select A.Id, B.Id from A, B where A.X = B.X and A.Id > 1"},
      {"outer_join", "select A.Id, C.Id from A left outer join C on A.X = C.Y where C.Z = 1"},
      {"scan_expression", "select A.Id, B.Id from A, B where A.X = B.X + 1"},
      {"no_join_optimize", "select A.Id, B.Id from B inner join A on B.X = A.X nojoinoptimize"},
      {"grouped", "select X, count(*) from B group by X having count(*) > 1"},
      {"distinct_ordered", "select distinct X from B order by X desc"},
      {"union", "select X from A union select X from B"},
      {"sub_query", "select Id from A where X in (select X from B where Z > 2)"},
      {"delete", "delete from B where Z > 2 or X = 0"},
      {"wrapped_line", "select Id from C where Y = 1 or Z = 2 or S = 'a very long constant, with commas - and "
                       "hyphens, that must not be split at all'"},
  };
  const bool write = std::getenv("PICTOVA_WRITE_PLANS") != nullptr;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const std::string plan = Plan(text);
    const std::filesystem::path file = PlanFolder() / (name + ".txt");
    if (write) {
      std::ofstream(file, std::ios::binary) << plan;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file;
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(plan, expected.str());
  }
}

// A plan names the text last prepared: one statement prepared again, after
// a run and after a refused text, shows the new text (its sub-query's too)
// and nothing of the earlier ones.
TEST_F(PlanTextTest, APlanShowsTheTextLastPrepared) {
  auto* statement = new TQueryStatement(*database_);
  const auto plan = [&](const std::string& text) {
    statement->Prepare(text);
    TDataCursor* cursor = nullptr;
    std::string written;
    std::uint8_t none = 0;
    statement->Execute(cursor, 0, false, false, false, written, true, &none, 1023, nullptr);
    return written;
  };
  EXPECT_NE(plan("select Id from A where X = 1").find("select Id from A where X = 1"), std::string::npos);
  EXPECT_THROW(statement->Prepare("select Nope from C"), EVellumEngineError);
  const std::string second = plan("select Z from B where X in (select Y from C where Z > 0)");
  EXPECT_NE(second.find("select Z from B where X in (select Y from C where Z > 0)"), std::string::npos) << second;
  EXPECT_NE(second.find("select Y from C where Z > 0"), std::string::npos) << second;
  EXPECT_EQ(second.find("from A"), std::string::npos) << second;
  EXPECT_EQ(second.find("Nope"), std::string::npos) << second;
  delete statement;
}

// The sub-query's filter is made at the first test of a run, for the value
// of the first outer row tested: its estimate is what reading that value's
// keys of the result's index costs, the keys at their length and 30 % more
// (the index compresses its keys), at every size. A first value the result
// does not hold has no key to read.
TEST_F(PlanTextTest, ASubQueryIsEstimatedByTheKeysOfTheFirstValueTested) {
  for (const int rows : {50, 500, 5000}) {
    SCOPED_TRACE(rows);
    const std::string outer = "O" + std::to_string(rows);
    const std::string inner = "I" + std::to_string(rows);
    Run("create table " + outer + " (Id integer, X integer)");
    Run("create table " + inner + " (Id integer, X integer, Z integer)");
    database_->StartTransaction();
    for (int i = 1; i <= rows; ++i) {
      Run("insert into " + outer + " values (?, ?)", {TValue::Int(i), TValue::Int(i % 3)});
      Run("insert into " + inner + " values (?, ?, ?)", {TValue::Int(i), TValue::Int(i % 2), TValue::Int(i)});
    }
    database_->Commit(false, true);
    // The first outer row holds X = 1; the inner rows past Z = 2 hold X = 1
    // at every odd Id and 0 at every even one.
    const std::int64_t ones = (rows - 1) / 2;
    const std::int64_t zeros = rows / 2 - 1;
    const struct {
      const char* Tested;
      std::int64_t Keys;
    } cases[] = {{"X", ones}, {"X - 1", zeros}, {"X + 1", 0}};
    for (const auto& c : cases) {
      const std::string plan =
          Plan("select Id from " + outer + " where " + c.Tested + " in (select X from " + inner + " where Z > 2)");
      const std::int64_t keyBytes = c.Keys * 10;
      const std::string line =
          "is OPTIMIZED and is estimated to cost " + std::to_string(keyBytes + keyBytes * 3 / 10) + " bytes per";
      EXPECT_NE(plan.find(line), std::string::npos) << c.Tested << "\n" << plan;
    }
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
