// What SELECT, INSERT, UPDATE and DELETE do when they run: result names and
// types, aggregates over no rows, DISTINCT, TOP and row limits, live and
// canned results, parameters, transactions and commit intervals, progress
// and its abort.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "db/core/field_types.h"
#include "db/core/os_layer.h"
#include "db/sql/sql_cursor.h"
#include "db/storage/data_table.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

class ExecutionTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    CreateTable("T", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Flag", fldBoolean),
                      Field("Amount", fldFloat), Field("Pic", fldBlob, fldstGraphic), Field("Small", fldSmallInt)});
    // The same table with an index on Id.
    CreateTable("Indexed", {Field("Id", fldInteger), Field("Name", fldString, 0, 20)},
                {DefaultPrimaryIndexDescriptor(), Index("ById", {{1, false}}, false)});
  }

  void Fill(int count) {
    for (int id = 1; id <= count; ++id) {
      Run("insert into T (Id, Name, Flag, Amount, Small) values (?, ?, ?, ?, ?)",
          {TValue::Int(id), TValue::Str("name" + std::to_string(id % 3)), TValue::Bool(id % 2 == 0),
           TValue::Real(id * 1.5), TValue::Int(id)});
    }
  }

  std::vector<std::int64_t> Ids(const TResult& result, std::size_t column = 0) {
    std::vector<std::int64_t> ids;
    for (const TRow& row : result.Rows) ids.push_back(row[column].IsNull() ? -1 : row[column].Integer);
    return ids;
  }
};

TEST_F(ExecutionTest, ResultColumnsAreNamedUniquely) {
  Fill(1);
  const std::string longAlias(70, 'a');
  TResult result = Run("select max(Id), Id, Id, count(*), Id + 1, Id * 2, max(Id) as Top, Name RecordID, Name " +
                           longAlias + " from T group by Id, Name",
                       {});
  EXPECT_EQ(result.Columns, (std::vector<std::string>{"Max Of Id", "Id", "Id_1", "Count Of *", "Expression",
                                                      "Expression_1", "Top", "RecordID_1", std::string(60, 'a')}));
  result = Run("select sum(Id * 2), avg(Amount), min(Name), stddev(Amount), count(Name), Id as Id from T group by Id");
  EXPECT_EQ(result.Columns, (std::vector<std::string>{"Sum Of Expr", "Average Of Amount", "Min Of Name",
                                                      "StdDev Of Amount", "Count Of Name", "Id"}));
}

// MIN and MAX over no row give one row of NULL, on every road: a plain scan,
// the index shortcut, an empty table, and a WHERE that lets nothing through.
TEST_F(ExecutionTest, MinAndMaxOverNoRowsGiveOneRowOfNull) {
  for (const char* table : {"T", "Indexed"}) {
    SCOPED_TRACE(table);
    for (const std::string& text : {std::string("select max(Id) Id from ") + table,
                                   std::string("select min(Id) from ") + table,
                                   std::string("select max(Id) from ") + table + " where Id > 100"}) {
      SCOPED_TRACE(text);
      const TResult result = Run(text);
      ASSERT_EQ(result.Rows.size(), 1u);
      EXPECT_TRUE(result.Rows[0][0].IsNull());
    }
  }
  Run("insert into Indexed (Id) values (NULL)");
  Run("insert into Indexed (Name) values ('no id')");
  for (const char* text : {"select max(Id) from Indexed", "select min(Id) from Indexed",
                           "select max(Id) from Indexed where Name = 'none'"}) {
    SCOPED_TRACE(text);
    const TResult result = Run(text);
    ASSERT_EQ(result.Rows.size(), 1u);
    EXPECT_TRUE(result.Rows[0][0].IsNull());
  }
  for (int id : {5, -3, 9}) Run("insert into Indexed values (?, ?)", {TValue::Int(id), TValue::Str("x")});
  EXPECT_EQ(Run("select max(Id) Id from Indexed").Rows[0][0], TValue::Int(9));
  EXPECT_EQ(Run("select min(Id) from Indexed").Rows[0][0], TValue::Int(-3));
  EXPECT_EQ(Run("select max(Id) from Indexed where Id < 9").Rows[0][0], TValue::Int(5));
  EXPECT_EQ(Run("select count(*) from Indexed").Rows[0][0], TValue::Int(5));
}

// The index shortcut reads the ends of an index of several levels, also
// after the keys at both ends are deleted.
TEST_F(ExecutionTest, MinAndMaxReadTheEndsOfADeepIndex) {
  constexpr int kRows = 3000;
  Run("start transaction");
  for (int i = 0; i < kRows; ++i) {
    // Keys arrive out of order, so that pages split in the middle too.
    Run("insert into Indexed values (?, ?)", {TValue::Int((i * 7919) % kRows + 1), TValue::Str("x")});
  }
  Run("commit");
  EXPECT_EQ(Run("select max(Id) Id from Indexed").Rows[0][0], TValue::Int(kRows));
  EXPECT_EQ(Run("select min(Id) from Indexed").Rows[0][0], TValue::Int(1));
  Run("delete from Indexed where Id > 2500 or Id < 400");
  EXPECT_EQ(Run("select max(Id) Id from Indexed").Rows[0][0], TValue::Int(2500));
  EXPECT_EQ(Run("select min(Id) from Indexed").Rows[0][0], TValue::Int(400));
  EXPECT_EQ(Run("select max(Id) from Indexed where Id < 1000").Rows[0][0], TValue::Int(999));
}

TEST_F(ExecutionTest, AggregatesWithoutGroupBy) {
  TResult empty = Run("select count(*), count(Id), sum(Id), avg(Id), stddev(Amount) from T");
  ASSERT_EQ(empty.Rows.size(), 1u);
  EXPECT_EQ(empty.Rows[0], (TRow{TValue::Int(0), TValue::Int(0), TValue::Null(), TValue::Null(), TValue::Null()}));
  Fill(4);
  Run("insert into T (Name) values ('none')");
  TResult result = Run("select count(*), count(Id), sum(Id), avg(Id), min(Name), max(Name), sum(Small) from T");
  ASSERT_EQ(result.Rows.size(), 1u);
  EXPECT_EQ(result.Rows[0], (TRow{TValue::Int(5), TValue::Int(4), TValue::Large(10), TValue::Large(2),
                                  TValue::Str("name0"), TValue::Str("none"), TValue::Int(10)}));
  EXPECT_EQ(Run("select stddev(Amount) from T where Id = 2").Rows[0][0], TValue::Real(0));
  EXPECT_EQ(Run("select count(Id) from T where Id is null").Rows[0][0], TValue::Int(0));
  EXPECT_EQ(Run("select sum(Id) / count(Id), max(Id) - min(Id) from T").Rows[0],
            (TRow{TValue::Real(2.5), TValue::Int(3)}));
}

TEST_F(ExecutionTest, GroupByHavingAndRunningSums) {
  Fill(6);
  TResult result = Run("select Name, count(*), sum(Id), runsum(Id) from T group by Name having count(*) > 1");
  ASSERT_EQ(result.Rows.size(), 3u);
  EXPECT_EQ(result.Rows[0], (TRow{TValue::Str("name0"), TValue::Int(2), TValue::Large(9), TValue::Large(9)}));
  EXPECT_EQ(result.Rows[1], (TRow{TValue::Str("name1"), TValue::Int(2), TValue::Large(5), TValue::Large(14)}));
  EXPECT_EQ(result.Rows[2], (TRow{TValue::Str("name2"), TValue::Int(2), TValue::Large(7), TValue::Large(21)}));
  result = Run("select Name, max(Id) from T group by Name having max(Id) >= 5 order by 2 desc");
  EXPECT_EQ(Ids(result, 1), (std::vector<std::int64_t>{6, 5}));
  result = Run("select Flag, count(*) from T group by Flag top 1");
  ASSERT_EQ(result.Rows.size(), 1u);
  EXPECT_EQ(result.Rows[0][0], TValue::Bool(false));
}

// Groups over plain columns are added up straight from the source records;
// a computed column takes the road through built result rows. Both give the
// same groups, also over NULLs, empty texts, an outer join's NULL rows and a
// sum that leaves its range.
TEST_F(ExecutionTest, GroupsFromRecordsEqualGroupsFromResultRows) {
  CreateTable("G", {Field("K", fldInteger), Field("W", fldInteger), Field("L", fldLargeInt), Field("A", fldFloat),
                    Field("S", fldString, 0, 8), Field("Sm", fldSmallInt)});
  CreateTable("H", {Field("K", fldInteger), Field("V", fldInteger)});
  const std::vector<std::vector<TValue>> rows = {
      {TValue::Int(1), TValue::Int(5), TValue::Large(1LL << 40), TValue::Real(-0.5), TValue::Str("pear"), TValue::Int(3)},
      {TValue::Int(2), TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null()},
      {TValue::Int(1), TValue::Int(-7), TValue::Large(-3), TValue::Real(2.25), TValue::Str("Apple"), TValue::Int(-4)},
      {TValue::Null(), TValue::Int(9), TValue::Large(4), TValue::Real(1), TValue::Str(""), TValue::Int(0)},
      {TValue::Int(2), TValue::Int(2147483647), TValue::Large(7), TValue::Real(8), TValue::Str("zed"), TValue::Int(7)},
      {TValue::Int(2), TValue::Int(2147483647), TValue::Null(), TValue::Real(-8), TValue::Str("apple"), TValue::Null()},
      {TValue::Null(), TValue::Null(), TValue::Large(-4), TValue::Null(), TValue::Str("b"), TValue::Int(1)},
      {TValue::Int(3), TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null()},
      {TValue::Int(1), TValue::Int(0), TValue::Large(0), TValue::Real(0), TValue::Str("pear"), TValue::Int(3)}};
  for (const auto& row : rows) Run("insert into G values (?, ?, ?, ?, ?, ?)", row);
  for (int k : {1, 1, 3, 4}) Run("insert into H values (?, ?)", {TValue::Int(k), TValue::Int(k * 10)});
  const std::string columns =
      "G.K, count(*), count(G.W), sum(G.W), avg(G.W), min(G.W), max(G.W), sum(G.L), avg(G.L), min(G.L), max(G.L), "
      "sum(G.A), avg(G.A), min(G.A), max(G.A), min(G.S), max(G.S), count(G.S), min(G.Sm), max(G.Sm), runsum(G.W)";
  for (const std::string from : {"G", "G, H where G.K = H.K", "H left outer join G on G.K = H.K",
                                 "G left outer join H on G.K = H.K"}) {
    SCOPED_TRACE(from);
    const TResult direct = Run("select " + columns + " from " + from + " group by G.K");
    TResult built = Run("select " + columns + ", count(*) + 0 from " + from + " group by G.K");
    ASSERT_FALSE(direct.Rows.empty());
    for (TRow& row : built.Rows) row.pop_back();
    EXPECT_EQ(direct.Rows, built.Rows);
  }
  // Two group values.
  {
    const TResult direct = Run("select G.K, G.Sm, count(*), sum(G.W), max(G.S) from G group by G.K, G.Sm");
    TResult built = Run("select G.K, G.Sm, count(*), sum(G.W), max(G.S), count(*) + 0 from G group by G.K, G.Sm");
    for (TRow& row : built.Rows) row.pop_back();
    EXPECT_EQ(direct.Rows.size(), 7u);
    EXPECT_EQ(direct.Rows, built.Rows);
  }
  Run("insert into G (K, L) values (1, ?)", {TValue::Large(INT64_MAX)});
  const TFailure direct = Fail("select K, sum(L) from G group by K");
  const TFailure built = Fail("select K, sum(L), count(*) + 0 from G group by K");
  EXPECT_EQ(direct.Text, built.Text);
  EXPECT_NE(direct.Text.find("Numeric overflow"), std::string::npos);
}

// Plain columns go into result rows straight from their records: NULLs,
// empty texts, a fixed text's blanks and every number come out as stored.
TEST_F(ExecutionTest, PlainColumnsComeOutAsStored) {
  CreateTable("P", {Field("S", fldString, 0, 6), Field("F", fldString, fldstFixed, 6), Field("N", fldInteger),
                    Field("R", fldFloat), Field("L", fldLargeInt)});
  Run("insert into P values ('ab', 'ab  ', -5, -0.25, 1099511627776)");
  Run("insert into P values (null, null, null, null, null)");
  Run("insert into P values ('', '', 0, 0, 0)");
  Run("insert into P values ('abcdef', 'abcdef', 7, 1e300, -1)");
  const TResult result = Run("select S, F, N, R, L, N + 1 from P");
  EXPECT_EQ(result.Rows,
            (std::vector<TRow>{
                {TValue::Str("ab"), TValue::Str("ab  "), TValue::Int(-5), TValue::Real(-0.25),
                 TValue::Large(1099511627776), TValue::Int(-4)},
                {TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null(), TValue::Null()},
                {TValue::Null(), TValue::Null(), TValue::Int(0), TValue::Real(0), TValue::Large(0), TValue::Int(1)},
                {TValue::Str("abcdef"), TValue::Str("abcdef"), TValue::Int(7), TValue::Real(1e300),
                 TValue::Large(-1), TValue::Int(8)}}));
}

TEST_F(ExecutionTest, DistinctTopAndRowLimits) {
  Fill(9);
  EXPECT_EQ(Run("select distinct Name from T").Rows.size(), 3u);
  EXPECT_EQ(Run("select distinct Name, Flag from T").Rows.size(), 6u);
  // TOP keeps the first rows of the order; among equal keys the first one.
  TResult top = Run("select Id, Name from T order by Name top 3");
  EXPECT_EQ(Ids(top), (std::vector<std::int64_t>{3, 6, 9}));
  top = Run("select Id from T order by Id desc top 2");
  EXPECT_EQ(Ids(top), (std::vector<std::int64_t>{9, 8}));
  EXPECT_EQ(Run("select Id from T top 4").Rows.size(), 4u);
  EXPECT_EQ(Run("select Id from T top 0").Rows.size(), 0u);
  EXPECT_EQ(Run("select Id from T", {}, false, 0).Rows.size(), 0u);
  EXPECT_EQ(Run("select Id, Name from T order by Name", {}, false, 5).Rows.size(), 5u);
  EXPECT_EQ(Run("select count(*) from T", {}, false, 0).Rows.size(), 0u);
  EXPECT_EQ(Run("select Name, count(*) from T group by Name", {}, false, 2).Rows.size(), 2u);
}

// A row limit that ends a fill made straight into the result's blocks,
// at every place within a batch of eight rows: the first rows whole
// (NULLs, texts and numbers of every width), and the result counts them
// and gives their record IDs as one append each would.
TEST_F(ExecutionTest, RowLimitsEndingAFillAnywhereInABatch) {
  // Values whose every byte counts; the last row all NULLs but its Id.
  struct TSource {
    std::int64_t Id;
    std::string Name;
    double Amount;
    std::int64_t Small;
  };
  std::vector<TSource> source;
  for (int row = 1; row <= 21; ++row) {
    source.push_back({row * 100000007LL, std::string(static_cast<std::size_t>(row - 1), static_cast<char>('a' + row)),
                      row / 7.0 - 1, row * 1237LL - 10000});
    const TSource& made = source.back();
    if (row == 21) {
      Run("insert into T (Id) values (?)", {TValue::Int(made.Id)});
    } else {
      Run("insert into T (Id, Name, Amount, Small) values (?, ?, ?, ?)",
          {TValue::Int(made.Id), TValue::Str(made.Name), TValue::Real(made.Amount), TValue::Int(made.Small)});
    }
    Run("insert into Indexed (Id, Name) values (?, ?)", {TValue::Int(22 - row), TValue::Str("n")});
  }
  for (const bool plain : {true, false}) {
    const char* text = plain ? "select Id, Name, Amount, Small from T" : "select Id, Name from Indexed order by Id";
    for (std::int32_t limit = 0; limit <= 22; ++limit) {
      SCOPED_TRACE(testing::Message() << text << " limit " << limit);
      TQueryStatement statement(*database_);
      statement.SetMaxRowCount(limit);
      statement.Prepare(text);
      TDataCursor* cursor = nullptr;
      Execute(statement, {}, cursor);
      ASSERT_NE(cursor, nullptr);
      const std::size_t stored = std::min<std::size_t>(static_cast<std::size_t>(limit), 21u);
      const std::vector<TRow> rows = ReadRows(*cursor);
      ASSERT_EQ(rows.size(), stored);
      for (std::size_t at = 0; at < stored; ++at) {
        const TRow& row = rows[at];
        if (!plain) {
          EXPECT_EQ(row[0].Integer, static_cast<std::int64_t>(at + 1));
          continue;
        }
        const TSource& expected = source[at];
        EXPECT_EQ(row[0].Integer, expected.Id);
        if (at == 20) {
          EXPECT_TRUE(row[1].IsNull() && row[2].IsNull() && row[3].IsNull());
          continue;
        }
        // An empty text reads as NULL.
        EXPECT_EQ(row[1].Text, expected.Name) << at;
        EXPECT_EQ(row[2].Float, expected.Amount) << at;
        EXPECT_EQ(row[3].Integer, expected.Small) << at;
      }
      EXPECT_EQ(cursor->GetTableRecordCount(), static_cast<std::int32_t>(stored));
      EXPECT_EQ(cursor->Table()->GetNextRecordID(), static_cast<std::int32_t>(stored));
    }
  }
}

// Rows sorted after the scan come out in the ORDER BY's order, rows of
// equal keys in the order the scan met them (also when every key runs
// down), and so again when the prepared statement runs once more.
TEST_F(ExecutionTest, SortedRowsKeepTheScansOrderAmongEqualKeys) {
  struct TSource {
    std::int64_t Id;
    std::string Name;
    double Amount;
  };
  std::vector<TSource> source;
  for (int id = 1; id <= 700; ++id) {
    source.push_back({id, "n" + std::to_string(id * 7919 % 23), static_cast<double>(id % 5)});
    Run("insert into T (Id, Name, Amount) values (?, ?, ?)",
        {TValue::Int(id), TValue::Str(source.back().Name), TValue::Real(source.back().Amount)});
  }
  const auto expected = [&](std::int64_t above, const std::function<bool(const TSource&, const TSource&)>& below) {
    std::vector<TSource> rows;
    for (const TSource& row : source) {
      if (row.Id > above) rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), below);
    std::vector<std::int64_t> ids;
    for (const TSource& row : rows) ids.push_back(row.Id);
    return ids;
  };
  const std::vector<std::pair<const char*, std::function<bool(const TSource&, const TSource&)>>> orders{
      {"Name", [](const TSource& a, const TSource& b) { return a.Name < b.Name; }},
      {"Name desc", [](const TSource& a, const TSource& b) { return a.Name > b.Name; }},
      {"Amount desc, Name",
       [](const TSource& a, const TSource& b) { return a.Amount != b.Amount ? a.Amount > b.Amount : a.Name < b.Name; }},
      {"Amount, Id desc",
       [](const TSource& a, const TSource& b) { return a.Amount != b.Amount ? a.Amount < b.Amount : a.Id > b.Id; }}};
  for (const auto& [order, below] : orders) {
    TQueryStatement statement(*database_);
    statement.Prepare(std::string("select Id, Name, Amount from T where Id > ? order by ") + order);
    for (const std::int64_t above : {0, 350, 0}) {
      TDataCursor* cursor = nullptr;
      Execute(statement, {TValue::Int(above)}, cursor);
      ASSERT_NE(cursor, nullptr);
      std::vector<std::int64_t> ids;
      for (const TRow& row : ReadRows(*cursor)) ids.push_back(row[0].Integer);
      EXPECT_EQ(ids, expected(above, below)) << order << " above " << above;
    }
  }
}

TEST_F(ExecutionTest, RepeatedExecutionStartsFromAnEmptyResult) {
  Fill(3);
  // A result held in memory and one in the private folder (a join's BLOBs).
  for (const char* text : {"select Id, Pic from T where Id > ? order by Id desc",
                           "select T.Id, T.Pic from T, T U where U.Id = T.Id and T.Id > ? order by T.Id desc"}) {
    auto* statement = new TQueryStatement(*database_);
    statement->Prepare(text);
    for (int lower : {0, 1, 0}) {
      TDataCursor* cursor = nullptr;
      Execute(*statement, {TValue::Int(lower)}, cursor);
      ASSERT_NE(cursor, nullptr);
      const std::vector<TRow> rows = ReadRows(*cursor);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(3 - lower)) << text;
      EXPECT_EQ(rows.front()[0], TValue::Int(3)) << text;
      EXPECT_EQ(statement->RowsAffected(), 3 - lower);
    }
    delete statement;
  }
}

// A prepared statement's result read back again and again, both ways, over
// runs of no row, one row and many, with the source table changed between
// runs: every reading shows the rows of its own run.
TEST_F(ExecutionTest, AResultReadsBackTheSameEveryTimeAndWay) {
  Fill(12);
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("select Id, Name from T where Id between ? and ? order by Id");
  const std::pair<int, int> runs[] = {{5, 5}, {5, 5}, {40, 50}, {3, 3}, {2, 9}, {1, 12}, {7, 7}, {13, 2}};
  for (std::size_t run = 0; run < std::size(runs); ++run) {
    const auto [low, high] = runs[run];
    SCOPED_TRACE(run);
    // Each run follows a change of the rows it reads.
    Run("update T set Name = ? where Id between ? and ?",
        {TValue::Str("run" + std::to_string(run)), TValue::Int(low), TValue::Int(high)});
    TDataCursor* cursor = nullptr;
    Execute(*statement, {TValue::Int(low), TValue::Int(high)}, cursor);
    ASSERT_NE(cursor, nullptr);
    const int count = std::max(0, std::min(high, 12) - low + 1);
    for (int reading = 0; reading < 2; ++reading) {
      const std::vector<TRow> rows = ReadRows(*cursor);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
      for (int at = 0; at < count; ++at) {
        EXPECT_EQ(rows[static_cast<std::size_t>(at)][0], TValue::Int(low + at));
        EXPECT_EQ(rows[static_cast<std::size_t>(at)][1], TValue::Str("run" + std::to_string(run)));
      }
    }
    // Off the end and back, then from the end to the beginning.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == crOK) {
    }
    EXPECT_EQ(cursor->GetNextRecord(record.data()), crEndOfTable);
    int back = 0;
    while (cursor->GetPriorRecord(record.data()) == crOK) ++back;
    EXPECT_EQ(back, count);
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), crBeginningOfTable);
    cursor->SetToEnd();
    back = 0;
    while (cursor->GetPriorRecord(record.data()) == crOK) ++back;
    EXPECT_EQ(back, count);
    cursor->SetToBegin();
    cursor->SetToBegin();
    EXPECT_EQ(cursor->GetNextRecord(record.data()), count > 0 ? crOK : crEndOfTable);
    EXPECT_EQ(statement->RowsAffected(), count);
  }
  delete statement;
}

// A canned result freed with its statement is kept, emptied, for the next
// statement of its shape: each statement sees only its own rows, two alive
// at once never share a table, and a changed source table gives a result
// of the new shape.
TEST_F(ExecutionTest, AFreedResultServesTheNextStatementEmpty) {
  Fill(5);
  const std::string text = "select Id, Name from T where Id > ? order by Id";
  EXPECT_EQ(Ids(Run(text, {TValue::Int(0)})), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Ids(Run(text, {TValue::Int(3)})), (std::vector<std::int64_t>{4, 5}));
  EXPECT_TRUE(Run(text, {TValue::Int(9)}).Rows.empty());
  auto* first = new TQueryStatement(*database_);
  auto* second = new TQueryStatement(*database_);
  first->Prepare(text);
  second->Prepare(text);
  TDataCursor* a = nullptr;
  TDataCursor* b = nullptr;
  Execute(*first, {TValue::Int(1)}, a);
  Execute(*second, {TValue::Int(3)}, b);
  ASSERT_NE(a, b);
  EXPECT_EQ(ReadRows(*a).size(), 4u);
  EXPECT_EQ(ReadRows(*b).size(), 2u);
  // The caller left the result on another index, and one in a range that
  // shows none of its rows.
  a->SwitchIndex(NaturalOrder);
  std::vector<std::uint8_t> start(static_cast<std::size_t>(b->RecordBufferSize()), 0);
  std::vector<std::uint8_t> end(start.size(), 0);
  b->InitRecordDefaults(start.data());
  b->InitRecordDefaults(end.data());
  const std::int32_t high = 5;
  const std::int32_t low = 4;
  b->SetFieldData(1, start.data(), &high);
  b->SetFieldData(1, end.data(), &low);
  b->SetRange(false, start.data(), 0, end.data(), 0);
  ASSERT_EQ(b->GetRecordCount(), 0);
  delete first;
  delete second;
  EXPECT_EQ(Ids(Run(text, {TValue::Int(4)})), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(Ids(Run(text, {TValue::Int(2)})), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(Ids(Run(text, {TValue::Int(0)})), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  Run("alter table T redefine Name Name char(40)");
  Run("update T set Name = ? where Id = 5", {TValue::Str(std::string(35, 'x'))});
  const TResult wide = Run(text, {TValue::Int(4)});
  ASSERT_EQ(wide.Rows.size(), 1u);
  EXPECT_EQ(wide.Rows[0][1], TValue::Str(std::string(35, 'x')));
}

// A statement on the in-memory database of the private folder has its
// result in that database itself: none is kept there, and the database
// closes when its user closes it.
TEST_F(ExecutionTest, AnInMemoryDatabaseClosesAfterItsResults) {
  session_->CloseDirectory(database_);
  database_ = session_->OpenDirectory("Memory", session_->GetPrivateDir(), false);
  EXPECT_EQ(Run("select @@identity").Rows.size(), 1u);
  ASSERT_EQ(session_->Databases().size(), 1u);
  session_->CloseDirectory(database_);
  database_ = nullptr;
  EXPECT_TRUE(session_->Databases().empty());
}

TEST_F(ExecutionTest, LiveResultIsTheTablesOwnCursor) {
  Fill(3);
  TResult live = Run("select Name, Id from T", {}, true);
  EXPECT_TRUE(live.Live);
  EXPECT_EQ(live.Columns, (std::vector<std::string>{"Name", "Id"}));
  EXPECT_EQ(live.Rows.size(), 3u);
  EXPECT_EQ(live.RowsAffected, 3);
  // Computed columns of a live result read the row's own fields.
  live = Run("select Small * 2, Id, Name + '!' from T", {}, true);
  EXPECT_TRUE(live.Live);
  ASSERT_EQ(live.Rows.size(), 3u);
  EXPECT_EQ(live.Rows[1], (TRow{TValue::Int(4), TValue::Int(2), TValue::Str("name2!")}));
  // With an order no index serves, the result is canned.
  EXPECT_FALSE(Run("select Name, Id from T order by Name", {}, true).Live);
  EXPECT_FALSE(Run("select Name, Id from T").Live);
}

// Execute runs only with exactly one value per placeholder: a value too few
// or too many would run the statement on NULL or a stale value unnoticed.
TEST_F(ExecutionTest, ParameterValuesMustMatchThePlaceholders) {
  Fill(2);
  for (const auto& values : {std::vector<TValue>{}, std::vector<TValue>{TValue::Int(1)},
                             std::vector<TValue>{TValue::Int(1), TValue::Int(2), TValue::Int(3)}}) {
    TResult result;
    const std::optional<TFailure> failure = TryRun("update T set Name = 'x' where Id = ? or Id = ?", values, result);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Code, 11950u);
    EXPECT_EQ(failure->Text, "SQL execution error - The statement has 2 parameters but " +
                                 std::to_string(values.size()) + (values.size() == 1 ? " value was" : " values were") +
                                 " given");
  }
  EXPECT_EQ(Run("select * from T where Name = 'x'").Rows.size(), 0u);
  EXPECT_EQ(Run("update T set Name = 'x' where Id = ? or Id = ?", {TValue::Int(1), TValue::Int(2)}).RowsAffected, 2);
  TResult result;
  EXPECT_TRUE(TryRun("select * from T where Id in (?, ?)", {TValue::Int(1), TValue::Int(2)}, result) == std::nullopt);
}

// A statement prepared once answers each run as a statement prepared for
// that run alone, whatever types its parameter values come with from run
// to run (a value of another type, NULL, one its column refuses).
TEST_F(ExecutionTest, APreparedStatementRunsAsAFreshOneWhateverItsParameterTypes) {
  Fill(9);
  const std::vector<std::vector<TValue>> values = {
      {TValue::Int(3)},    {TValue::Int(4)}, {TValue::Int(4)},       {TValue::Real(2.0)}, {TValue::Null()},
      {TValue::Large(5)},  {TValue::Int(6)}, {TValue::Str("7")},     {TValue::Int(8)},    {TValue::Bool(true)},
      {TValue::Real(6.5)}, {TValue::Int(1)}, {TValue::Stamp(40000)}, {TValue::Int(2)},
  };
  const char* const texts[] = {
      "select Id from T where Id = ?",
      "select Id from T where Id > ? and Flag",
      "select Id from T where not (Amount < ?) or Flag",
      "select Id from T where Small + ? = Id * 2",
      "select Id from T where Flag = (Id > ?)",
      "select Id from T where Name = ?",
      "select Id from Indexed where Id = ?",
      // Changes nothing, counts the rows its condition takes.
      "update T set Small = Small where Id > ? and not Flag",
  };
  Run("insert into Indexed (Id, Name) values (4, 'four')");
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto statement = std::make_unique<TQueryStatement>(*database_);
    statement->Prepare(text);
    for (std::size_t run = 0; run < values.size(); ++run) {
      SCOPED_TRACE(run);
      TResult fresh;
      const std::optional<TFailure> freshFailure = TryRun(text, values[run], fresh);
      std::optional<TFailure> failure;
      std::vector<TRow> rows;
      try {
        TDataCursor* cursor = nullptr;
        Execute(*statement, values[run], cursor);
        if (cursor != nullptr) rows = ReadRows(*cursor);
        EXPECT_EQ(statement->RowsAffected(), fresh.RowsAffected);
      } catch (const EVellumEngineError& error) {
        failure = TFailure{error.ErrorCode(), error.ErrorText(), error.ErrorLine(), error.ErrorColumn()};
      }
      ASSERT_EQ(failure.has_value(), freshFailure.has_value());
      if (failure) {
        EXPECT_EQ(failure->Code, freshFailure->Code);
        EXPECT_EQ(failure->Text, freshFailure->Text);
        continue;
      }
      EXPECT_EQ(rows, fresh.Rows);
    }
  }
}

// A run's execution time is a count of millisecond ticks in seconds: never
// negative, never a fraction of a millisecond.
TEST_F(ExecutionTest, ExecutionTimeCountsWholeMilliseconds) {
  Fill(3);
  auto statement = std::make_unique<TQueryStatement>(*database_);
  statement->Prepare("select Id, Name from T order by Name");
  for (int run = 0; run < 20; ++run) {
    TDataCursor* cursor = nullptr;
    Execute(*statement, {}, cursor);
    const double milliseconds = statement->ExecutionTime() * 1000;
    EXPECT_GE(milliseconds, 0);
    EXPECT_NEAR(milliseconds, std::round(milliseconds), 1e-6);
  }
}

// A WHERE that is a bare boolean column or function call filters as
// "= TRUE"; it is never ignored.
TEST_F(ExecutionTest, BareBooleanConditionsFilter) {
  Fill(5);
  EXPECT_EQ(Ids(Run("select Id from T where Flag order by Id")), (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(Ids(Run("select Id from T where not Flag order by Id")), (std::vector<std::int64_t>{1, 3, 5}));
  EXPECT_EQ(Ids(Run("select Id from T where if(Id > 3, true, false) order by Id")), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(Ids(Run("select Id from T where Flag and Id > 2 order by Id")), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(Run("delete from T where Flag").RowsAffected, 2);
  EXPECT_EQ(Run("update T set Name = 'odd' where not Flag").RowsAffected, 3);
}

TEST_F(ExecutionTest, UpdateComputesEveryValueFromTheRowBeforeTheChange) {
  Run("insert into T (Id, Small) values (1, 2)");
  Run("update T set Id = Small, Small = Id");
  EXPECT_EQ(Run("select Id, Small from T").Rows[0], (TRow{TValue::Int(2), TValue::Int(1)}));
}

TEST_F(ExecutionTest, DeleteRemovesExactlyTheQualifyingRecords) {
  Fill(10);
  EXPECT_EQ(Run("delete from T where Id between 3 and 6").RowsAffected, 4);
  EXPECT_EQ(Ids(Run("select Id from T order by Id")), (std::vector<std::int64_t>{1, 2, 7, 8, 9, 10}));
  EXPECT_EQ(Run("delete from T where Id > 8 or Id = 1").RowsAffected, 3);
  EXPECT_EQ(Ids(Run("select Id from T order by Id")), (std::vector<std::int64_t>{2, 7, 8}));
  EXPECT_EQ(Run("delete from T").RowsAffected, 3);
  EXPECT_TRUE(Run("select * from T").Rows.empty());
}

TEST_F(ExecutionTest, NullValuesAndBlobs) {
  Run("insert into T (Id, Pic) values (1, ?)", {TValue::Blob({1, 2, 3})});
  Run("update T set Pic = NULL, Name = NULL");
  TResult result = Run("select Pic, Name from T");
  ASSERT_EQ(result.Rows.size(), 1u);
  EXPECT_TRUE(result.Rows[0][1].IsNull());
  EXPECT_TRUE(result.Rows[0][0].IsNull() || result.Rows[0][0].Bytes.empty());
  Run("update T set Pic = ?", {TValue::Blob(TBytes(9000, 7))});
  EXPECT_EQ(Run("select Pic from T").Rows[0][0].Bytes, TBytes(9000, 7));
}

// One cursor writes many BLOBs row after row: none stays open after its
// row is written.
TEST_F(ExecutionTest, ManyRowsWithBlobs) {
  constexpr int kRows = 200;
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("insert into T (Id, Pic) values (?, ?)");
  for (int id = 1; id <= kRows; ++id) {
    TDataCursor* cursor = nullptr;
    Execute(*statement, {TValue::Int(id), TValue::Blob(TBytes(100 + id, static_cast<std::uint8_t>(id)))}, cursor);
  }
  delete statement;
  EXPECT_EQ(Run("insert into T (Id, Pic) select Id + 1000, Pic from T").RowsAffected, kRows);
  EXPECT_EQ(Run("update T set Pic = ? where Id > 1000", {TValue::Blob(TBytes(50, 9))}).RowsAffected, kRows);
  const TResult result = Run("select Id, Pic from T order by Id");
  ASSERT_EQ(result.Rows.size(), 2u * kRows);
  for (int i = 0; i < kRows; ++i) {
    EXPECT_EQ(result.Rows[static_cast<std::size_t>(i)][1].Bytes, TBytes(101 + i, static_cast<std::uint8_t>(i + 1)));
    EXPECT_EQ(result.Rows[static_cast<std::size_t>(kRows + i)][1].Bytes, TBytes(50, 9));
  }
}

// A prepared INSERT run again checks its values again whenever their types
// differ from the last run's: a value of the wrong type is refused on any
// run, and the next right one is stored.
TEST_F(ExecutionTest, PreparedInsertChecksValuesWhoseTypesChange) {
  auto statement = std::make_unique<TQueryStatement>(*database_);
  statement->Prepare("insert into T (Id, Name) values (?, ?)");
  TDataCursor* cursor = nullptr;
  Execute(*statement, {TValue::Int(1), TValue::Str("one")}, cursor);
  Execute(*statement, {TValue::Int(2), TValue::Null()}, cursor);
  EXPECT_ANY_THROW(Execute(*statement, {TValue::Blob(TBytes(4, 1)), TValue::Str("blob")}, cursor));
  EXPECT_ANY_THROW(Execute(*statement, {TValue::Int(3), TValue::Blob(TBytes(4, 1))}, cursor));
  Execute(*statement, {TValue::Int(4), TValue::Str("four")}, cursor);
  statement.reset();
  const TResult result = Run("select Id, Name from T order by Id");
  EXPECT_EQ(Ids(result), (std::vector<std::int64_t>{1, 2, 4}));
  ASSERT_EQ(result.Rows.size(), 3u);
  EXPECT_EQ(result.Rows[0][1].Text, "one");
  EXPECT_TRUE(result.Rows[1][1].IsNull());
  EXPECT_EQ(result.Rows[2][1].Text, "four");
}

// Each run of a prepared INSERT stores its own parameter values beside the
// statement's constants and computed values, whatever the last run gave: a
// text longer, shorter or as long as before, or NULL and back.
TEST_F(ExecutionTest, PreparedInsertStoresEachRunsValues) {
  auto statement = std::make_unique<TQueryStatement>(*database_);
  statement->Prepare("insert into T (Id, Name, Small, Amount) values (?, ?, 7, ? * 2)");
  const struct {
    TValue Name;
    std::int64_t Amount;
  } runs[] = {{TValue::Str("a much longer name"), 1},
              {TValue::Str("short"), 2},
              {TValue::Str("other"), 3},
              {TValue::Null(), 4},
              {TValue::Str("back"), 5},
              {TValue::Str(""), 6}};
  TDataCursor* cursor = nullptr;
  std::int64_t id = 0;
  for (const auto& run : runs) Execute(*statement, {TValue::Int(++id), run.Name, TValue::Int(run.Amount)}, cursor);
  statement.reset();
  const TResult result = Run("select Id, Name, Small, Amount from T order by Id");
  ASSERT_EQ(result.Rows.size(), std::size(runs));
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    SCOPED_TRACE(i);
    const TRow& row = result.Rows[i];
    EXPECT_EQ(row[0].Integer, static_cast<std::int64_t>(i + 1));
    if (runs[i].Name.IsNull() || runs[i].Name.Text.empty()) {
      EXPECT_TRUE(row[1].IsNull());
    } else {
      EXPECT_EQ(row[1].Text, runs[i].Name.Text);
    }
    EXPECT_EQ(row[2].Integer, 7);
    EXPECT_EQ(row[3].Float, 2.0 * static_cast<double>(runs[i].Amount));
  }
}

// A value that does not fit an integer column is refused as an integer
// overflow, not cut to its low bits: the statement fails and the table
// keeps what it had. A value within the column's range is stored, a
// fraction truncated toward zero.
TEST_F(ExecutionTest, IntegerColumnsRefuseValuesOutsideTheirRange) {
  Run("create table R (Id integer, S smallint, I integer, W word, L largeint, D decimal(20, 2))");
  Run("insert into R (Id, S, I, W, L, D) values (1, 1, 1, 1, 1, 5000000000.75)");
  Run("insert into R (Id, S, I, W, L, D) values (2, 2, 2, 2, 2, -12.75)");
  const TResult before = Run("select * from R order by Id");
  constexpr std::int64_t kRefused = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* Column;
    std::string Value;  // as written in the statement; "?" takes Param
    std::int64_t Stored;
    TValue Param = TValue::Null();
    int Row = 1;  // the row an UPDATE changes
  } cases[] = {
      {"S", "32767", 32767},
      {"S", "-32768", -32768},
      {"S", "32768", kRefused},
      {"S", "-32769", kRefused},
      {"S", "70000", kRefused},
      {"S", "2.5e10", kRefused},
      {"S", "32767.9", 32767},
      {"S", "-2.7", -2},
      {"S", "?", kRefused, TValue::Int(70000)},
      {"S", "?", kRefused, TValue::Real(-40000.5)},
      {"S", "?", -32768, TValue::Int(-32768)},
      {"S", "D", -12, TValue::Null(), 2},
      {"W", "65535", 65535},
      {"W", "0", 0},
      {"W", "65536", kRefused},
      {"W", "-1", kRefused},
      {"W", "70000.5", kRefused},
      {"W", "?", kRefused, TValue::Large(-5)},
      {"I", "2147483647", 2147483647},
      {"I", "-2147483648", -2147483648LL},
      {"I", "2147483648", kRefused},
      {"I", "-2147483649", kRefused},
      {"I", "5000000000", kRefused},
      {"I", "2.5e10", kRefused},
      {"I", "2.7", 2},
      {"I", "?", kRefused, TValue::Large(5000000000LL)},
      {"I", "?", kRefused, TValue::Real(-3e9)},
      {"I", "D", kRefused},
      {"L", "5000000000", 5000000000LL},
      {"L", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"L", "1e19", kRefused},
      {"L", "-1e19", kRefused},
      {"L", "D", 5000000000LL},
  };
  for (const auto& c : cases) {
    // D is read from the row being changed, so only UPDATE takes it.
    const bool fromColumn = c.Value == "D";
    for (const bool update : {false, true}) {
      if (fromColumn && !update) continue;
      const std::string id = update ? std::to_string(c.Row) : "3";
      const std::string text = update ? std::string("update R set ") + c.Column + " = " + c.Value + " where Id = " + id
                                      : std::string("insert into R (Id, ") + c.Column + ") values (3, " + c.Value + ")";
      SCOPED_TRACE(text);
      std::vector<TValue> params;
      if (c.Value == "?") params.push_back(c.Param);
      if (c.Stored == kRefused) {
        const TFailure failure = Fail(text, params);
        EXPECT_EQ(failure.Code, 11950u);
        EXPECT_EQ(failure.Text, "SQL execution error - Integer overflow");
        EXPECT_EQ(Run("select * from R order by Id").Rows, before.Rows);
        continue;
      }
      Run(text, params);
      EXPECT_EQ(Run(std::string("select ") + c.Column + " from R where Id = " + id).Rows[0][0].Integer, c.Stored);
      if (update) {
        const std::size_t column = std::string("SIWL").find(c.Column[0]) + 1;
        Run(std::string("update R set ") + c.Column + " = ? where Id = " + id,
            {before.Rows[static_cast<std::size_t>(c.Row - 1)][column]});
      } else {
        Run("delete from R where Id = 3");
      }
      ASSERT_EQ(Run("select * from R order by Id").Rows, before.Rows);
    }
  }
  // Rows copied from a SELECT are held to the same ranges.
  const TFailure failure = Fail("insert into R (Id, S) select Id + 2, I * 70000 from R");
  EXPECT_EQ(failure.Text, "SQL execution error - Integer overflow");
  EXPECT_EQ(Run("select * from R order by Id").Rows, before.Rows);
}

TEST_F(ExecutionTest, InsertSelectOfTheSameTableReadsEachRowOnce) {
  Fill(3);
  EXPECT_EQ(Run("insert into T select * from T").RowsAffected, 3);
  EXPECT_EQ(Run("select * from T").Rows.size(), 6u);
  EXPECT_EQ(Run("insert into Indexed (Id, Name) select Id + 10, Name from T where Id > 1").RowsAffected, 4);
  EXPECT_EQ(Ids(Run("select Id from Indexed order by Id")), (std::vector<std::int64_t>{12, 12, 13, 13}));
  // Another table's rows come from a live view of it.
  EXPECT_EQ(Run("insert into Indexed (Id, Name) select Id * 2, Name + '?' from T where Id = 1").RowsAffected, 2);
  EXPECT_EQ(Run("insert into Indexed (Id) select Small * 100 from T").RowsAffected, 6);
  EXPECT_EQ(Ids(Run("select Id from Indexed where Id >= 100 order by Id")),
            (std::vector<std::int64_t>{100, 100, 200, 200, 300, 300}));
}

// A database freed with statements still prepared on it frees them first.
TEST_F(ExecutionTest, StatementsGoWithTheirDatabase) {
  Fill(2);
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("select Id, Name from T where Id > 0 order by Name");
  TDataCursor* cursor = nullptr;
  Execute(*statement, {}, cursor);
  EXPECT_TRUE(TSafeObject::IsValidObject(statement));
  engine_->FreeSession(session_);
  session_ = nullptr;
  EXPECT_FALSE(TSafeObject::IsValidObject(statement));
}

TEST_F(ExecutionTest, InSubQueries) {
  Fill(5);
  Run("insert into Indexed values (2, 'a')");
  Run("insert into Indexed values (4, 'b')");
  EXPECT_EQ(Ids(Run("select Id from T where Id in (select Id from Indexed) order by Id")),
            (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(Ids(Run("select Id from T where Id not in (select Id from Indexed where Name = 'b') order by Id")),
            (std::vector<std::int64_t>{1, 2, 3, 5}));
  EXPECT_EQ(Run("delete from T where Id in (select Id from Indexed)").RowsAffected, 2);
}

TEST_F(ExecutionTest, IdentityAndSelectInto) {
  CreateTable("Auto", {Field("Id", fldInteger, fldstAutoInc), Field("Name", fldString, 0, 10)});
  Run("insert into Auto (Name) values ('a')");
  Run("insert into Auto (Name) values ('b')");
  EXPECT_EQ(Run("select @@identity").Rows, (std::vector<TRow>{{TValue::Int(2)}}));
  Fill(2);
  EXPECT_EQ(Run("select Id, Name into Copy from T").Rows.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(Folder() + "Copy.dat"));
  EXPECT_EQ(Run("select * from Copy").Rows.size(), 2u);
  // A statement refused at Prepare makes no INTO table.
  EXPECT_EQ(Fail("select Id, lastautoinc('Missing') into Second from T").Code, 11010u);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "Second.dat"));
  EXPECT_EQ(Run("select lastautoinc('Auto') from T").Rows[0][0], TValue::Int(2));
}

// Outside a user transaction UPDATE and DELETE commit every interval of
// rows; an interval below 1 is refused, and a computed one is at least 1.
TEST_F(ExecutionTest, CommitIntervals) {
  Fill(5);
  const TFailure zero = Fail("update T set Name = 'x' commit interval 0");
  EXPECT_EQ(zero.Code, 11949u);
  EXPECT_EQ(zero.Text,
            "SQL parsing error - Expected Integer greater than 0 but instead found 0 in UPDATE SQL statement at line 1, "
            "column 41");
  EXPECT_EQ(Run("update T set Name = 'x' commit interval 2 flush").RowsAffected, 5);
  engine_->MaxTableDataBufferSize = 1;
  EXPECT_EQ(Run("update T set Name = 'y'").RowsAffected, 5);
  EXPECT_EQ(Run("delete from T where Id > 3").RowsAffected, 2);
  EXPECT_EQ(Run("select * from T where Name = 'y'").Rows.size(), 3u);
}

struct TAbortAfter {
  int Calls = 0;
  int AbortAt = 0;
  std::vector<int> Seen;
  static void Handler(void* owner, int percent, bool* abort) {
    auto& self = *static_cast<TAbortAfter*>(owner);
    self.Seen.push_back(percent);
    if (++self.Calls == self.AbortAt) *abort = true;
  }
};

TEST_F(ExecutionTest, AnAbortedUpdateKeepsOnlyTheCommittedIntervals) {
  Fill(10);
  session_->SetProgressSteps(10);
  TAbortAfter progress;
  progress.AbortAt = 5;
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("update T set Name = 'new' commit interval 3");
  statement->SetQueryProgressHandler(&progress, &TAbortAfter::Handler);
  TDataCursor* cursor = nullptr;
  Execute(*statement, {}, cursor);
  delete statement;
  // Rows 1-3 were committed before the abort at the fifth row; 4 was rolled
  // back.
  EXPECT_EQ(Ids(Run("select Id from T where Name = 'new' order by Id")), (std::vector<std::int64_t>{1, 2, 3}));

  TAbortAfter complete;
  statement = new TQueryStatement(*database_);
  statement->Prepare("select Id from T");
  statement->SetQueryProgressHandler(&complete, &TAbortAfter::Handler);
  Execute(*statement, {}, cursor);
  delete statement;
  ASSERT_FALSE(complete.Seen.empty());
  EXPECT_EQ(complete.Seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(complete.Seen.begin(), complete.Seen.end()));
}

TEST_F(ExecutionTest, ChangesInsideAUserTransactionAreRolledBackWithIt) {
  Fill(3);
  database_->StartTransaction();
  EXPECT_EQ(Run("update T set Name = 'changed'").RowsAffected, 3);
  EXPECT_EQ(Run("delete from T where Id = 1").RowsAffected, 1);
  EXPECT_EQ(Run("insert into T (Id) values (9)").RowsAffected, 1);
  database_->Rollback();
  EXPECT_EQ(Ids(Run("select Id from T where Name <> 'changed' order by Id")), (std::vector<std::int64_t>{1, 2, 3}));
}

// A transaction that outgrows the table's buffers: the statements after
// the pool let the committed rows go read them again from the disk, which
// ends before the rows the transaction added.
TEST_F(ExecutionTest, HundredsOfInsertsInsideATransactionOverCommittedRows) {
  CreateTable("Notes", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Note", fldBlob, fldstMemo)},
              {Index("", {{1, false}}, true)});
  const std::string insert = "insert into Notes (Id, Name, Note) values (?, ?, ?)";
  for (int id = 1; id <= 3; ++id) Run(insert, {TValue::Int(id), TValue::Str("n"), TValue::Memo("memo")});
  Run("start transaction");
  for (int id = 4; id <= 300; ++id) {
    TResult result;
    const std::optional<TFailure> failure =
        TryRun(insert, {TValue::Int(id), TValue::Str("n"), TValue::Memo(std::string(id, 'm'))}, result);
    ASSERT_FALSE(failure) << "row " << id << ": " << failure->Text;
  }
  Run("commit");
  EXPECT_EQ(Run("select count(*) from Notes").Rows[0][0], TValue::Int(300));
  EXPECT_EQ(Run("select Note from Notes where Id = 300").Rows[0][0], TValue::Memo(std::string(300, 'm')));
}

// Notes which files are made, flushed and deleted, and whether as
// temporary files.
class TFlushRecorder : public TForwardingOSLayer {
 public:
  TFlushRecorder() : TForwardingOSLayer(DefaultOSLayer()) {}
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    const TFileHandle handle = target().CreateFile(name, temporary, hidden);
    names_[handle] = name;
    Created.emplace_back(name, temporary);
    return handle;
  }
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                       bool hidden) override {
    const TFileHandle handle = target().OpenFile(name, readOnly, exclusive, temporary, hidden);
    names_[handle] = name;
    return handle;
  }
  bool DeleteFile(const std::string& name, bool temporary) override {
    Deleted.emplace_back(name, temporary);
    return target().DeleteFile(name, temporary);
  }
  bool FlushFile(TFileHandle handle) override {
    Flushed.push_back(names_.count(handle) != 0 ? names_[handle] : "?");
    return target().FlushFile(handle);
  }
  std::vector<std::pair<std::string, bool>> Created;
  std::vector<std::pair<std::string, bool>> Deleted;
  std::vector<std::string> Flushed;

 private:
  std::map<TFileHandle, std::string> names_;
};

// A canned result is a temporary table of the session's private folder,
// gone with its statement and never needed after a crash: nothing of it
// reaches the device, neither its files nor the folder's entries, and it
// keeps no journal. The tables the statements change keep full durability.
// A canned result held in memory that outgrows the buffers a table may keep
// (here one record's worth) reads back whole and in order on every run,
// whatever the run before it left; so does one read while a transaction of
// the result's own database is open and after its rollback.
TEST_F(ExecutionTest, ACannedResultLargerThanItsBuffersReadsBackWholeOnEveryRun) {
  Fill(240);
  engine_->MaxTableDataBufferSize = 1;
  engine_->MaxTableIndexBufferSize = 1;
  const auto expected = [](int lower) {
    std::vector<std::int64_t> ids;
    for (int rest = 0; rest < 3; ++rest) {
      for (int id = lower + 1; id <= 240; ++id) {
        if (id % 3 == rest) ids.push_back(id);
      }
    }
    return ids;
  };
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("select Id, Name from T where Id > ? order by Name, Id");
  for (int lower : {0, 200, 17, 0}) {
    TDataCursor* cursor = nullptr;
    Execute(*statement, {TValue::Int(lower)}, cursor);
    ASSERT_NE(cursor, nullptr);
    std::vector<std::int64_t> ids;
    for (const TRow& row : ReadRows(*cursor)) ids.push_back(row[0].Integer);
    EXPECT_EQ(ids, expected(lower)) << lower;
  }
  delete statement;
  for (int lower : {5, 100}) {
    EXPECT_EQ(Ids(Run("select Id, Name from T where Id > ? order by Name, Id", {TValue::Int(lower)})), expected(lower));
  }
  TDataDirectory* memory = session_->OpenDirectory("Memory", "", false);
  memory->StartTransaction();
  EXPECT_EQ(Ids(Run("select Id, Name from T where Id > ? order by Name, Id", {TValue::Int(30)})), expected(30));
  memory->Rollback();
  EXPECT_EQ(Ids(Run("select Id, Name from T where Id > ? order by Name, Id", {TValue::Int(60)})), expected(60));
  session_->CloseDirectory(memory);
}

TEST_F(ExecutionTest, CannedResultsAreNeverFlushedWhileChangedTablesAre) {
  Fill(5);
  // A small result lives in memory, BLOBs and joins too: no file.
  TFlushRecorder small;
  {
    TScopedOSLayer scoped(small);
    for (const char* text :
         {"select Id, Name from T where Id > 1 order by Name, Id",
          "select Id, Name, Pic from T where Id > 1 order by Name, Id",
          "select T.Id, T.Name, T.Pic from T, T U where U.Id = T.Id and T.Id > 1 order by T.Name, T.Id"}) {
      const TResult result = Run(text);
      EXPECT_FALSE(result.Live);
      EXPECT_EQ(result.Rows.size(), 4u);
    }
  }
  EXPECT_TRUE(small.Flushed.empty()) << ::testing::PrintToString(small.Flushed);
  EXPECT_TRUE(small.Created.empty()) << ::testing::PrintToString(small.Created);
  // BLOBs of 512 KB each: the join's result outgrows the memory allowed
  // here and goes to the private folder.
  const TResultMemoryLimit limit(1 << 20);
  Run("update T set Pic = ? where Id > 1", {TValue::Blob(TBytes(512 << 10, 7))});
  const std::string onDisk =
      "select T.Id, T.Name, T.Pic from T, T U where U.Id = T.Id and T.Id > 1 order by T.Name, T.Id";
  Run(onDisk);  // the private folder's lock file is made once
  TFlushRecorder recorder;
  {
    TScopedOSLayer scoped(recorder);
    const TResult result = Run(onDisk);
    EXPECT_FALSE(result.Live);
    EXPECT_EQ(result.Rows.size(), 4u);
  }
  EXPECT_TRUE(recorder.Flushed.empty()) << ::testing::PrintToString(recorder.Flushed);
  ASSERT_FALSE(recorder.Created.empty());
  for (const auto& [name, temporary] : recorder.Created) {
    EXPECT_EQ(name.rfind(PrivateFolder(), 0), 0u) << name;
    EXPECT_TRUE(temporary) << name;
    EXPECT_EQ(name.find(".jnl"), std::string::npos) << name;
  }
  EXPECT_EQ(recorder.Deleted.size(), recorder.Created.size());
  for (const auto& [name, temporary] : recorder.Deleted) EXPECT_TRUE(temporary) << name;

  TFlushRecorder writes;
  {
    TScopedOSLayer scoped(writes);
    Run("insert into T (Id) values (6)");
  }
  const auto flushed = [&](const std::string& ending) {
    return std::count_if(writes.Flushed.begin(), writes.Flushed.end(), [&](const std::string& name) {
      return name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    });
  };
  EXPECT_GT(flushed("T.dat"), 0) << ::testing::PrintToString(writes.Flushed);
  EXPECT_GT(flushed("T.jnl"), 0) << ::testing::PrintToString(writes.Flushed);
  for (const auto& [name, temporary] : writes.Deleted) EXPECT_FALSE(temporary) << name;
}

// A join's result is held in memory however large the product of its
// tables, whether its tables are reached through unique keys or not, and
// gives the same rows as through a condition that joins nothing.
TEST_F(ExecutionTest, JoinsKeepTheirSmallResultInMemory) {
  Run("create table A (Id integer, Name varchar(20), primary key (Id))");
  Run("create table P (Id integer, AId integer, Name varchar(20), primary key (Id))");
  Run("create table G (Id integer, PId integer, Tag integer, primary key (Id))");
  constexpr int kRows = 80;
  for (int id = 1; id <= kRows; ++id) {
    const std::string number = std::to_string(id);
    Run("insert into A values (?, ?)", {TValue::Int(id), TValue::Str(std::string("a").append(number))});
    Run("insert into P values (?, ?, ?)",
        {TValue::Int(id), TValue::Int(id % 9 + 1), TValue::Str(std::string("p").append(number))});
    Run("insert into G values (?, ?, ?)", {TValue::Int(id), TValue::Int(kRows + 1 - id), TValue::Int(id % 4)});
  }
  const std::string unique = "select a.Name, p.Name, g.Id from A a, P p, G g where a.Id = p.AId and p.Id = g.PId";
  const std::vector<std::string> cases = {
      unique + " and g.Tag = 1",
      unique,
      "select a.Name, p.Name, g.Id from G g inner join P p on g.PId = p.Id inner join A a on p.AId = a.Id",
      // Two unique keys meet: one of the tables picks the other.
      "select a.Name, p.Name, g.Id from A a, P p, G g where a.Id = p.Id and p.Id = g.Id and g.Tag = 2",
      // No unique column on either side.
      "select a.Name, p.Name, g.Id from A a, P p, G g where a.Id + 0 = p.AId and p.AId = g.Tag",
      "select a.Name, p.Name, g.Id from G g left outer join P p on g.PId = p.Id inner join A a on p.AId = a.Id",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The same rows through a condition that joins nothing.
    const TResult plain = Run(text + " or 1 = 0");
    TFlushRecorder recorder;
    TResult result;
    {
      TScopedOSLayer scoped(recorder);
      result = Run(text);
    }
    EXPECT_TRUE(recorder.Created.empty()) << ::testing::PrintToString(recorder.Created);
    // The rows in any order: the rewritten condition joins the tables in
    // another order.
    const auto sorted = [](const TResult& from) {
      std::vector<std::string> rows;
      for (const TRow& row : from.Rows) rows.push_back(::testing::PrintToString(row));
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_FALSE(result.Rows.empty());
    EXPECT_EQ(sorted(result), sorted(plain));
  }
}

// A WHERE that only compares an integer primary key with a value looks the
// record up; it must give what the same condition gives as a filter.
TEST_F(ExecutionTest, PrimaryKeyLookupsAgreeWithFilteredScans) {
  Run("create table K (Id integer, Name varchar(10), primary key (Id))");
  Run("create table S (Id smallint, Name varchar(10), primary key (Id))");
  for (int id = 1; id <= 20; ++id) {
    const TValue name = TValue::Str(std::to_string(id * 7));
    Run("insert into K values (?, ?)", {TValue::Int(id), name});
    Run("insert into S values (?, ?)", {TValue::Int(id), name});
  }
  struct TCase {
    std::string Where;
    std::vector<TValue> Params;
    std::size_t Rows;
  };
  const std::vector<TCase> cases = {
      {"Id = 7", {}, 1},         {"7 = Id", {}, 1},
      {"Id = 2 + 3", {}, 1},     {"Id = 99", {}, 0},
      {"Id = -1", {}, 0},        {"Id = ?", {TValue::Int(4)}, 1},
      {"Id = ?", {TValue::Null()}, 0}, {"Id = ?", {TValue::Real(3.0)}, 1},
      {"Id = ?", {TValue::Real(3.5)}, 0}, {"Id = ?", {TValue::Large(12)}, 1},
  };
  for (const char* table : {"K", "S"}) {
    for (const TCase& c : cases) {
      const std::string select = std::string("select Name, Id, Id * 2 Twice from ") + table + " where ";
      const TResult lookup = Run(select + c.Where + " order by Name", c.Params);
      const TResult scan = Run(select + "(" + c.Where + ") or 1 = 0 order by Name", c.Params);
      EXPECT_EQ(lookup.Rows, scan.Rows) << table << ": " << c.Where;
      EXPECT_EQ(lookup.Rows.size(), c.Rows) << table << ": " << c.Where;
      EXPECT_EQ(lookup.RowsAffected, static_cast<std::int32_t>(c.Rows)) << table << ": " << c.Where;
    }
  }
  EXPECT_TRUE(Run("select Name from K where Id = 7", {}, false, 0).Rows.empty());
}

// One prepared look-up run again after each change of the table: every run
// sees the table as it is then, BLOBs included.
TEST_F(ExecutionTest, APreparedPrimaryKeyLookupFollowsTheTable) {
  Run("create table K (Id integer, Name varchar(10), Pic blob, primary key (Id))");
  for (int id = 1; id <= 5; ++id) {
    std::string name = "n";
    name += std::to_string(id);
    Run("insert into K values (?, ?, ?)",
        {TValue::Int(id), TValue::Str(name), TValue::Blob(TBytes(static_cast<std::size_t>(id * 100), 7))});
  }
  struct TStep {
    std::string Change;
    std::vector<TValue> Params;
    std::int64_t Id;
    std::vector<TRow> Rows;
  };
  const std::vector<TStep> steps = {
      {"", {}, 3, {{TValue::Int(3), TValue::Str("n3"), TValue::Blob(TBytes(300, 7))}}},
      {"", {}, 3, {{TValue::Int(3), TValue::Str("n3"), TValue::Blob(TBytes(300, 7))}}},
      {"update K set Name = 'changed', Pic = ? where Id = 3",
       {TValue::Blob(TBytes(20, 9))},
       3,
       {{TValue::Int(3), TValue::Str("changed"), TValue::Blob(TBytes(20, 9))}}},
      {"delete from K where Id = 3", {}, 3, {}},
      {"insert into K values (3, 'again', null)", {}, 3, {{TValue::Int(3), TValue::Str("again"), TValue::Null()}}},
      {"update K set Id = 30 where Id = 3", {}, 3, {}},
      {"", {}, 30, {{TValue::Int(30), TValue::Str("again"), TValue::Null()}}},
      {"", {}, 5, {{TValue::Int(5), TValue::Str("n5"), TValue::Blob(TBytes(500, 7))}}},
  };
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("select Id, Name, Pic from K where Id = ?");
  for (const TStep& step : steps) {
    if (!step.Change.empty()) Run(step.Change, step.Params);
    TDataCursor* cursor = nullptr;
    Execute(*statement, {TValue::Int(step.Id)}, cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ReadRows(*cursor), step.Rows) << step.Change << " then " << step.Id;
  }
  delete statement;
}

// An UPDATE or DELETE whose WHERE only compares the integer primary key with
// a value finds its one record in the key's index; what it changes, counts
// and refuses must be what the same condition does as a filter ("or 1 = 0"
// keeps it one), here on a twin table given the same statements.
TEST_F(ExecutionTest, ChangesByPrimaryKeyAgreeWithFilteredOnes) {
  for (const char* table : {"K", "F"}) {
    Run(std::string("create table ") + table + " (Id integer, Name varchar(10), Grp integer, primary key (Id))");
    Run(std::string("create index ByName on ") + table + " (Name)");
    for (int id = 1; id <= 40; ++id) {
      Run(std::string("insert into ") + table + " values (?, ?, ?)",
          {TValue::Int(id), TValue::Str("n" + std::to_string(id % 7)), TValue::Int(id % 3)});
    }
  }
  struct TStep {
    std::string Change;  // "{T}" the table, "{W}" the key condition
    std::string Where;
    std::vector<TValue> Params;
  };
  const std::vector<TStep> steps = {
      {"update {T} set Name = 'a' where {W}", "Id = 7", {}},
      {"update {T} set Name = 'b' where {W}", "Id = 99", {}},
      {"update {T} set Name = ? where {W}", "Id = ?", {TValue::Str("c"), TValue::Int(8)}},
      {"update {T} set Name = ? where {W}", "Id = ?", {TValue::Str("d"), TValue::Null()}},
      {"update {T} set Name = ? where {W}", "Id = ?", {TValue::Str("e"), TValue::Real(9.0)}},
      {"update {T} set Name = ? where {W}", "Id = ?", {TValue::Str("f"), TValue::Real(9.5)}},
      {"update {T} set Name = ? where {W}", "Id = ?", {TValue::Str("g"), TValue::Large(10)}},
      {"update {T} set Grp = Grp + Id, Name = 'h' where {W}", "12 = Id", {}},
      // The key itself changes: the record moves in the index it was found by.
      {"update {T} set Id = Id + 100, Name = 'moved' where {W}", "Id = 11", {}},
      {"update {T} set Name = 'i' where {W}", "Id = 111", {}},
      // Refused as a duplicate key: nothing changes.
      {"update {T} set Id = 14 where {W}", "Id = 13", {}},
      {"delete from {T} where {W}", "Id = 15", {}},
      {"delete from {T} where {W}", "Id = 15", {}},
      {"delete from {T} where {W}", "Id = ?", {TValue::Int(16)}},
      {"delete from {T} where {W}", "Id = ?", {TValue::Null()}},
      {"update {T} set Name = 'j' where {W}", "Id = 17 - 1", {}},
      {"update {T} set Name = 'k' where {W}", "Id = 17 - 0", {}},
  };
  const auto text = [](std::string change, const std::string& table, const std::string& where) {
    change.replace(change.find("{T}"), 3, table);
    change.replace(change.find("{W}"), 3, where);
    return change;
  };
  for (const TStep& step : steps) {
    TResult byKey, filtered;
    const std::optional<TFailure> keyFailure = TryRun(text(step.Change, "K", step.Where), step.Params, byKey);
    const std::optional<TFailure> filterFailure =
        TryRun(text(step.Change, "F", "(" + step.Where + ") or 1 = 0"), step.Params, filtered);
    ASSERT_EQ(keyFailure.has_value(), filterFailure.has_value()) << step.Change << " " << step.Where;
    if (keyFailure) {
      EXPECT_EQ(keyFailure->Code, filterFailure->Code) << step.Where;
    } else {
      EXPECT_EQ(byKey.RowsAffected, filtered.RowsAffected) << step.Change << " " << step.Where;
    }
    EXPECT_EQ(Run("select * from K order by Id").Rows, Run("select * from F order by Id").Rows)
        << step.Change << " " << step.Where;
  }
  EXPECT_EQ(Run("select Id from K where Name = 'i'").Rows, (std::vector<TRow>{{TValue::Int(111)}}));
  EXPECT_EQ(Run("select Name from K where Id = 13").Rows, (std::vector<TRow>{{TValue::Str("n6")}}));

  // One prepared statement run for many keys, inside a transaction that is
  // then rolled back, and again in one that is kept.
  for (const bool keep : {false, true}) {
    Run("start transaction");
    auto* statement = new TQueryStatement(*database_);
    statement->Prepare("update K set Name = ?, Grp = Grp * 2 where Id = ?");
    for (int id = 1; id <= 45; id += 2) {
      TDataCursor* cursor = nullptr;
      Execute(*statement, {TValue::Str("p" + std::to_string(id)), TValue::Int(id)}, cursor);
      Run("update F set Name = ?, Grp = Grp * 2 where Id = ? or 1 = 0",
          {TValue::Str("p" + std::to_string(id)), TValue::Int(id)});
    }
    delete statement;
    Run(keep ? "commit" : "rollback");
    EXPECT_EQ(Run("select * from K order by Id").Rows, Run("select * from F order by Id").Rows) << keep;
  }
  EXPECT_EQ(Run("select Name from K where Id = 21").Rows, (std::vector<TRow>{{TValue::Str("p21")}}));
  // The tables' indexes still find every record.
  EXPECT_EQ(Run("select count(*) from K where Name >= ''").Rows, Run("select count(*) from F").Rows);
}

// A record another session holds locked is refused to a change by key as
// to one through a filter, and the statement changes nothing; the others
// change as ever.
TEST_F(ExecutionTest, ChangesByPrimaryKeyWaitForRecordLocksAsFilteredOnes) {
  Run("create table K (Id integer, Name varchar(10), primary key (Id))");
  for (int id = 1; id <= 5; ++id) Run("insert into K values (?, 'n')", {TValue::Int(id)});
  session_->SetLockRetryCount(1);
  TDataSession* other = engine_->CreateSession();
  other->SetLockRetryCount(1);
  TDataDirectory* elsewhere = other->OpenDirectory("", Folder(), false);
  {
    TSqlCursor holder(*elsewhere, "K");
    holder.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(holder.RecordSize()));
    holder.InitRecord(record.data());
    const std::int32_t three = 3;
    holder.WriteField(1, record.data(), &three);
    holder.SwitchIndex(PrimaryIndex);
    ASSERT_TRUE(holder.FindByKey(record.data(), record.data()));
    ASSERT_TRUE(holder.Current(record.data(), true));
    for (const char* where : {"Id = 3", "(Id = 3) or 1 = 0", "Id = ?"}) {
      const std::vector<TValue> params =
          std::string(where) == "Id = ?" ? std::vector<TValue>{TValue::Int(3)} : std::vector<TValue>{};
      const TFailure update = Fail(std::string("update K set Name = 'x' where ") + where, params);
      const TFailure remove = Fail(std::string("delete from K where ") + where, params);
      EXPECT_EQ(update.Code, Fail("update K set Name = 'x' where (Id = 3) or 1 = 0").Code) << where;
      EXPECT_EQ(remove.Code, update.Code) << where;
      EXPECT_NE(update.Code, 0u) << where;
    }
    EXPECT_EQ(Run("update K set Name = 'y' where Id = 4").RowsAffected, 1);
    holder.Cancel();
  }
  EXPECT_EQ(Run("select Id, Name from K where Name <> 'n'").Rows,
            (std::vector<TRow>{{TValue::Int(4), TValue::Str("y")}}));
  EXPECT_EQ(Run("update K set Name = 'z' where Id = 3").RowsAffected, 1);
  other->CloseDirectory(elsewhere);
  engine_->FreeSession(other);
}

TEST_F(ExecutionTest, PredicatesAndExpressions) {
  Fill(6);
  EXPECT_EQ(Ids(Run("select Id from T where Name like 'name1%' order by Id")), (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(Ids(Run("select Id from T where Id in (1, 3, 7) order by Id")), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(Ids(Run("select Id from T where upper(Name) = 'NAME2' order by Id desc")),
            (std::vector<std::int64_t>{5, 2}));
  Run("insert into T (Id) values (7)");
  EXPECT_EQ(Ids(Run("select Id from T where Name is null")), (std::vector<std::int64_t>{7}));
  TResult computed = Run("select Id * 10 + 1, Name + '!' from T where Id = 2");
  EXPECT_EQ(computed.Rows[0], (TRow{TValue::Int(21), TValue::Str("name2!")}));
  EXPECT_EQ(Ids(Run("select Id, Name from T order by Name desc, Id nocase")), (std::vector<std::int64_t>{2, 5, 1, 4, 3, 6, 7}));
}

}  // namespace
}  // namespace pictova::db::sql_test
