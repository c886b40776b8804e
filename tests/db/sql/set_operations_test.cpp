// UNION, INTERSECT and EXCEPT merge their operands on an index added to the
// first operand's result, whatever index that result held before (the
// "Distinct" index of a DISTINCT query, the "GroupBy" index of a grouped
// one) and however many pages it took; the rows agree with SQLite's.

#include <string>
#include <vector>

#include "sql_test_support.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

class SetOperationsTest : public TSqlFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    Run("create table t (id integer, g integer, v integer, primary key (id))");
    oracle_.Exec("create table t (id integer primary key, g integer, v integer)");
    const int rows = GetParam();
    Run("start transaction");
    for (int id = 1; id <= rows; ++id) {
      const std::string values =
          "(" + std::to_string(id) + ", " + std::to_string(id % 10) + ", " + std::to_string(id / 10) + ")";
      Run("insert into t values " + values);
      oracle_.Exec("insert into t values " + values);
    }
    Run("commit");
  }

  TSqliteOracle oracle_;
};

TEST_P(SetOperationsTest, AnOperandAfterADistinctOrGroupedQueryMerges) {
  const char* const firsts[] = {
      "select distinct g, v from t",
      "select g, v from t group by g, v",
      "select distinct g, v from t where id > 3",
      "select g, v from t",
  };
  const char* const operations[] = {"except", "intersect", "union", "except all", "intersect all", "union all"};
  const char* const seconds[] = {"select g, v from t where id < 0", "select g, v from t where g = 3",
                                 "select g, v from t"};
  for (const char* first : firsts) {
    for (const char* operation : operations) {
      for (const char* second : seconds) {
        const std::string text = std::string(first) + " " + operation + " " + second;
        SCOPED_TRACE(text);
        // SQLite has no INTERSECT ALL or EXCEPT ALL: a first operand of
        // distinct rows meets each row once, as the plain forms do.
        std::string theirs = text;
        const bool distinctRows = std::string(first).find("distinct") != std::string::npos ||
                                  std::string(first).find("group") != std::string::npos;
        for (const char* all : {"except all", "intersect all"}) {
          const std::size_t at = theirs.find(all);
          if (at == std::string::npos) continue;
          if (!distinctRows) {
            theirs.clear();
            break;
          }
          theirs.erase(at + std::string(all).size() - 4, 4);
        }
        TResult result;
        const std::optional<TFailure> failure = TryRun(text, {}, result);
        ASSERT_FALSE(failure.has_value()) << failure->Code << ": " << failure->Text;
        if (!theirs.empty()) TSqliteOracle::Compare(result.Rows, oracle_.Query(theirs), false, text);
      }
    }
  }
}

// Each operand adds the "Merge" index to the result and drops it again: the
// pages one operand's index left go to the next one's.
TEST_P(SetOperationsTest, AChainOfOperandsReindexesTheResultEachTime) {
  const char* const chains[] = {
      "select distinct g, v from t except select g, v from t where id < 0 intersect select g, v from t "
      "except select g, v from t where v > 20",
      "select g, v from t group by g, v intersect select g, v from t where g < 5 except select g, v from t "
      "where g = 3 union select g, v from t where v = 7",
  };
  for (const char* text : chains) {
    SCOPED_TRACE(text);
    TResult result;
    const std::optional<TFailure> failure = TryRun(text, {}, result);
    ASSERT_FALSE(failure.has_value()) << failure->Code << ": " << failure->Text;
    TSqliteOracle::Compare(result.Rows, oracle_.Query(text), false, text);
  }
}

// A table's index dropped and another added: the new index takes the freed
// pages, and walks of its leaves read what it wrote there.
TEST_P(SetOperationsTest, AnIndexAddedAfterAnotherWasDroppedReadsItsOwnPages) {
  Run("create index t_gv on t (g, v)");
  const std::string ordered = "select g, v, id from t where g >= 0 order by g, v, id";
  TSqliteOracle::Compare(Run(ordered, {}, true).Rows, oracle_.Query(ordered), true, ordered);
  Run("drop index t.t_gv");
  Run("create index t_v on t (v, g)");
  for (const std::string text : {std::string("select v, g, id from t order by v, g, id"),
                                 std::string("select v, g, id from t where v >= 2 order by v, g, id"),
                                 std::string("select distinct v, g from t except select v, g from t where id < 0")}) {
    for (const bool live : {true, false}) {
      SCOPED_TRACE(text + (live ? " (live)" : ""));
      const TResult result = Run(text, {}, live);
      TSqliteOracle::Compare(result.Rows, oracle_.Query(text), text.find("order by") != std::string::npos, text);
    }
  }
}

// A cursor standing on a record of one index that adds another reads the
// table for the new keys: what it reads ahead follows the index it walks,
// never the leaf its position was taken on (a leaf of another index).
TEST_P(SetOperationsTest, AnIndexAddedWhileTheCursorStandsOnAnotherReadsAheadInItsOwnOrder) {
  Run("create index t_gv on t (g, v)");
  const std::string ordered = "select v, id from t where v >= 0 order by v desc, id";
  for (const bool dropFirst : {false, true}) {
    SCOPED_TRACE(dropFirst ? "the walked index dropped first" : "the walked index kept");
    {
      TDataCursor cursor(*database_);
      cursor.Exclusive = true;
      cursor.SetTableName("t");
      cursor.Open();
      cursor.SetIndexName("t_gv");
      std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
      cursor.SetToBegin();
      for (int i = 0; i < GetParam() / 2; ++i) ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
      if (dropFirst) cursor.DeleteIndex("t_v");
      try {
        cursor.AddSecondaryIndex(Index("t_v", {{3, true}}, false), false);
      } catch (const EVellumEngineError& error) {
        ADD_FAILURE() << error.ErrorCode() << ": " << error.ErrorText();
      }
      cursor.Close();
    }
    TSqliteOracle::Compare(Run(ordered, {}, true).Rows, oracle_.Query(ordered), true, ordered);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SetOperationsTest, ::testing::Values(400, 1500));

}  // namespace
}  // namespace pictova::db::sql_test
