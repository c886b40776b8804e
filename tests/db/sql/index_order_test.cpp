// ORDER BY served by an index of the driving table: the rows are read in
// that index's order and stored as they come, without a sort. The rows and
// their order must be SQLite's (equal keys in the order their rows were
// added, which SQLite gives by ordering on Id as well; rows deleted and
// added again leave the records' places out of that order), with ranges
// and filters on the table, descending and case-insensitive indexes, NULLs,
// DISTINCT, TOP and a row limit; the plan names the index. A join is
// sorted.

#include <algorithm>
#include <random>

#include "db/core/field_types.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

class IndexOrderTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    CreateTable("Ord",
                {Field("Id", fldInteger), Field("K", fldInteger), Field("D", fldInteger), Field("S", fldString, 0, 10),
                 Field("G", fldInteger)},
                {Index("", {{1, false}}, true), Index("ByK", {{2, false}}, false), Index("ByD", {{3, true}}, false),
                 Index("ByS", {{4, false}}, false), Index("BySNoCase", {{4, false}}, false, true)});
    CreateTable("J", {Field("Id", fldInteger), Field("K", fldInteger)});
    oracle_.Exec("create table Ord (Id integer, K integer, D integer, S text, G integer)");
    oracle_.Exec("create table J (Id integer, K integer)");
    std::mt19937 random(5);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    database_->StartTransaction();
    oracle_.Exec("begin");
    for (int id = 1; id <= 300; ++id) AddRow(id, pick);
    // Rows deleted and others added in their places: the records' order no
    // longer follows the order the rows were added in.
    Both("delete from Ord where Id between 40 and 60 or Id between 100 and 112 or Id in (3, 9, 150, 151, 299)");
    for (int id = 301; id <= 360; ++id) AddRow(id, pick);
    for (int id = 1; id <= 40; ++id) {
      const TValue k = pick(100) < 10 ? TValue::Null() : TValue::Int(pick(15));
      Run("insert into J values (?, ?)", {TValue::Int(id), k});
      oracle_.Exec("insert into J values (" + std::to_string(id) + ", " + TSqliteOracle::Literal(k) + ")");
    }
    database_->Commit(false, true);
    oracle_.Exec("commit");
  }

  template <class Pick>
  void AddRow(int id, Pick& pick) {
    static const char* const kTexts[] = {"a", "A", "ab", "Ab", "b", "B", "ba", "c"};
    const TRow row = {TValue::Int(id), pick(100) < 10 ? TValue::Null() : TValue::Int(pick(15)),
                      pick(100) < 10 ? TValue::Null() : TValue::Int(pick(20) - 5),
                      pick(100) < 10 ? TValue::Null() : TValue::Str(kTexts[pick(8)]), TValue::Int(pick(10))};
    Run("insert into Ord values (?, ?, ?, ?, ?)", row);
    std::string values;
    for (const TValue& value : row) values += (values.empty() ? "" : ", ") + TSqliteOracle::Literal(value);
    oracle_.Exec("insert into Ord values (" + values + ")");
  }

  void Both(const std::string& text) {
    Run(text);
    oracle_.Exec(text);
  }

  TSqliteOracle oracle_;
};

TEST_F(IndexOrderTest, RowsComeInTheIndexOrder) {
  struct TCase {
    const char* Ours;
    const char* Theirs;
  };
  const TCase cases[] = {
      {"select Id, K from Ord order by K", "select Id, K from Ord order by K, Id"},
      {"select Id, K, S from Ord where K between 3 and 7 order by K",
       "select Id, K, S from Ord where K between 3 and 7 order by K, Id"},
      {"select Id, K from Ord where K > 11 or K is null order by K",
       "select Id, K from Ord where K > 11 or K is null order by K, Id"},
      {"select Id, K from Ord where Id > 150 order by K", "select Id, K from Ord where Id > 150 order by K, Id"},
      {"select Id, K, G from Ord where G < 4 order by K", "select Id, K, G from Ord where G < 4 order by K, Id"},
      {"select Id, K from Ord where Id = 77 order by K", "select Id, K from Ord where Id = 77 order by K"},
      {"select Id, D from Ord order by D desc", "select Id, D from Ord order by D desc, Id"},
      {"select Id, D from Ord where D < 3 order by D desc", "select Id, D from Ord where D < 3 order by D desc, Id"},
      {"select Id, S from Ord order by S", "select Id, S from Ord order by S, Id"},
      {"select Id, S from Ord order by S nocase", "select Id, S from Ord order by S collate nocase, Id"},
      {"select distinct K from Ord order by K", "select distinct K from Ord order by K"},
      {"select distinct D, G from Ord where G > 2 order by D desc",
       "select D, G from (select D, G, min(Id) as First from Ord where G > 2 group by D, G) order by D desc, First"},
      {"select Id, K from Ord order by K top 25", "select Id, K from Ord order by K, Id limit 25"},
      {"select Id, K from Ord where K = 99 order by K", "select Id, K from Ord where K = 99 order by K"},
  };
  for (const TCase& test : cases) {
    TSqliteOracle::Compare(Run(test.Ours).Rows, oracle_.Query(test.Theirs), true, test.Ours);
    EXPECT_EQ(PlanText(test.Ours).find("temporary index:"), std::string::npos) << test.Ours;
  }
  // Two columns no index holds together: sorted.
  TSqliteOracle::Compare(Run("select K, Id from Ord order by K, Id").Rows,
                         oracle_.Query("select K, Id from Ord order by K, Id"), true, "sorted");
  // A row limit keeps the first rows in the index's order.
  TSqliteOracle::Compare(Run("select Id, K from Ord order by K", {}, false, 17).Rows,
                         oracle_.Query("select Id, K from Ord order by K, Id limit 17"), true, "row limit");
}

// A join is ordered through the result's temporary index: the join order
// may drive it from another table than the one whose index gives the
// order. Under TOP the first table's index serves.
TEST_F(IndexOrderTest, AJoinIsSortedUnlessTopKeepsItsFirstRows) {
  for (const char* text : {"select Ord.Id, Ord.K, J.Id from Ord, J where Ord.K = J.K order by Ord.K",
                           "select Ord.Id, Ord.K, J.Id from Ord left outer join J on Ord.K = J.K order by Ord.K"}) {
    const std::vector<TRow> rows = Run(text).Rows;
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
      return a[1].IsNull() != b[1].IsNull() ? a[1].IsNull() : !a[1].IsNull() && a[1].Integer < b[1].Integer;
    })) << text;
    const std::string theirs = std::string(text).find("left") != std::string::npos
                                   ? "select Ord.Id, Ord.K, J.Id from Ord left join J on Ord.K is J.K"
                                   : "select Ord.Id, Ord.K, J.Id from Ord, J where Ord.K is J.K";
    TSqliteOracle::Compare(rows, oracle_.Query(theirs), false, text);
    EXPECT_NE(PlanText(text).find("temporary index:"), std::string::npos) << text;
  }
  const char* top = "select Ord.K from Ord, J where Ord.K = J.K order by Ord.K top 30";
  TSqliteOracle::Compare(
      Run(top).Rows, oracle_.Query("select Ord.K from Ord, J where Ord.K is J.K order by Ord.K limit 30"), true, top);
  EXPECT_EQ(PlanText(top).find("temporary index:"), std::string::npos);
}

// The plan names the index that gives the order; an order no index gives
// goes through the result's temporary index, as does one on a column of
// another table or a computed one.
TEST_F(IndexOrderTest, ThePlanNamesTheIndex) {
  EXPECT_NE(PlanText("select Id, K from Ord order by K")
                .find("Result set will be ordered by the secondary index ByK "
                      "for the table Ord"),
            std::string::npos);
  EXPECT_NE(PlanText("select Id from Ord order by Id")
                .find("Result set will be ordered by the primary index for the "
                      "table Ord"),
            std::string::npos);
  for (const char* text :
       {"select Id, G from Ord order by G", "select Id, K from Ord order by K desc",
        "select Ord.Id, J.K from Ord, J where Ord.K = J.K order by J.K", "select Id, K + 1 from Ord order by 2",
        "select K, count(*) from Ord group by K order by K"}) {
    EXPECT_NE(PlanText(text).find("temporary index:"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
