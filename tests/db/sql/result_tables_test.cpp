// The life of a SELECT's canned result: held in memory however large its
// tables, moved to disk once it outgrows memory, refilled on every run, and
// never shared between two statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "sql_test_support.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

constexpr int kRows = 60;
// What a result may hold in memory here: a few thousand of the wide rows.
constexpr std::int64_t kMemoryLimit = 256 << 10;

std::string NameOf(int id) { return "name " + std::to_string(id) + std::string(200, 'x'); }

// Scratch files without names: none can be made (`refuse`), or every write
// to one fails for a full disk.
class TScratchFailures : public TForwardingOSLayer {
 public:
  explicit TScratchFailures(bool refuse) : TForwardingOSLayer(DefaultOSLayer()), refuse_(refuse) {}
  TFileHandle CreateUnnamedFile(const std::string& folder) override {
    if (refuse_) {
      OSSetLastError(EOPNOTSUPP);
      return InvalidFileHandle;
    }
    const TFileHandle handle = target().CreateUnnamedFile(folder);
    unnamed_.push_back(handle);
    return handle;
  }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    if (std::find(unnamed_.begin(), unnamed_.end(), handle) != unnamed_.end()) {
      OSSetLastError(ENOSPC);
      return -1;
    }
    return target().WriteFile(handle, buffer, count);
  }
  bool CloseFile(TFileHandle handle) override {
    unnamed_.erase(std::remove(unnamed_.begin(), unnamed_.end(), handle), unnamed_.end());
    return target().CloseFile(handle);
  }

 private:
  bool refuse_;
  std::vector<TFileHandle> unnamed_;
};

class ResultTables : public TSqlFixture {
 protected:
  void SetUp() override {
    TSqlFixture::SetUp();
    CreateTable("Wide", {Field("Id", fldInteger), Field("Name", fldString, 0, 250)}, {Index("", {{1, false}}, true)});
    AddRows(1, kRows);
  }

  void AddRows(int first, int last) {
    TQueryStatement insert(*database_);
    insert.Prepare("insert into Wide values (?, ?)");
    database_->StartTransaction();
    TDataCursor* none = nullptr;
    for (int id = first; id <= last; ++id) Execute(insert, {TValue::Int(id), TValue::Str(NameOf(id))}, none);
    database_->Commit(true, true);
  }

  static std::vector<TRow> Rows(TQueryStatement& statement, const std::vector<TValue>& params,
                                std::vector<std::string>* plan = nullptr) {
    TDataCursor* cursor = nullptr;
    Execute(statement, params, cursor, plan != nullptr);
    if (plan != nullptr) *plan = statement.PlanLines();
    EXPECT_NE(cursor, nullptr);
    return cursor == nullptr ? std::vector<TRow>{} : ReadRows(*cursor);
  }

  bool ResultInMemory(const TQueryStatement& statement) const {
    return statement.GetResultCursor()->Directory().IsMemoryDatabase();
  }

  int PrivateFiles() const {
    int files = 0;
    if (!std::filesystem::exists(PrivateFolder())) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder())) files += entry.is_regular_file();
    return files;
  }

  const TResultMemoryLimit limit_{kMemoryLimit};
};

// The join's tables could give 160,000 wide rows, far past what a result
// may hold in memory; the one row asked for stays in memory all the same.
TEST_F(ResultTables, FewRowsOfLargeTablesStayInMemory) {
  AddRows(kRows + 1, 400);
  const TResultMemoryLimit limit(TDataQuery::kDefaultResultMemoryLimit);
  TQueryStatement select(*database_);
  select.Prepare("select a.Name, b.Name from Wide a, Wide b where a.Id = ? and b.Id = ?");
  for (int id : {7, 300}) {
    const std::vector<TRow> rows = Rows(select, {TValue::Int(id), TValue::Int(id + 1)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], TValue::Str(NameOf(id)));
    EXPECT_EQ(rows[0][1], TValue::Str(NameOf(id + 1)));
    EXPECT_TRUE(ResultInMemory(select));
    EXPECT_EQ(PrivateFiles(), 0);
  }
}

// A statement's result table keeps its memory from run to run; parked for
// the next statement of its kind, it gives back what its rows took.
TEST_F(ResultTables, AParkedResultGivesBackItsMemory) {
  const TResultMemoryLimit limit(TDataQuery::kDefaultResultMemoryLimit);
  const char* text = "select a.Id, b.Id, a.Name from Wide a, Wide b";
  const std::int64_t rowBytes = std::int64_t{kRows} * kRows * 250;
  {
    TQueryStatement select(*database_);
    select.Prepare(text);
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(Rows(select, {}).size(), std::size_t{kRows} * kRows);
      ASSERT_TRUE(ResultInMemory(select));
      EXPECT_GT(select.GetResultCursor()->HeldMemory(), rowBytes) << run;
    }
  }
  TQueryStatement again(*database_);
  again.Prepare(text);
  EXPECT_LT(again.GetResultCursor()->HeldMemory(), rowBytes / 4);
  EXPECT_EQ(Rows(again, {}).size(), std::size_t{kRows} * kRows);
}

// 3,600 rows outgrow memory part way: the run starts again on disk and
// gives every row in order once, its plan written once; later runs, and
// later statements of the same result, stay on disk; runs see the tables as
// they are then.
TEST_F(ResultTables, ResultOutgrowingMemoryMovesToDisk) {
  TQueryStatement select(*database_);
  select.Prepare("select a.Id, b.Id, a.Name from Wide a, Wide b order by b.Id, a.Id");
  std::vector<std::string> plan;
  std::vector<TRow> rows = Rows(select, {}, &plan);
  EXPECT_FALSE(ResultInMemory(select));
  ASSERT_EQ(rows.size(), std::size_t{kRows} * kRows);
  for (std::size_t at : {std::size_t{0}, std::size_t{kRows + 5}, rows.size() - 1}) {
    const int a = static_cast<int>(at % kRows) + 1;
    const int b = static_cast<int>(at / kRows) + 1;
    EXPECT_EQ(rows[at], (TRow{TValue::Int(a), TValue::Int(b), TValue::Str(NameOf(a))})) << at;
  }
  EXPECT_EQ(std::count(plan.begin(), plan.end(), "Tables Involved"), 1);
  // The next statement of that result starts on disk, as one prepared
  // again for every use by a query component.
  TQueryStatement again(*database_);
  again.Prepare("select a.Id, b.Id, a.Name from Wide a, Wide b order by b.Id, a.Id");
  EXPECT_FALSE(ResultInMemory(again));
  TQueryStatement other(*database_);
  other.Prepare("select a.Id, b.Id, a.Name from Wide a, Wide b where a.Id = 1 order by b.Id, a.Id");
  EXPECT_TRUE(ResultInMemory(other));

  TResult deleted = Run("delete from Wide where Id = 1");
  EXPECT_EQ(deleted.RowsAffected, 1);
  rows = Rows(select, {});
  EXPECT_FALSE(ResultInMemory(select));
  ASSERT_EQ(rows.size(), std::size_t{kRows - 1} * (kRows - 1));
  EXPECT_EQ(rows[0], (TRow{TValue::Int(2), TValue::Int(2), TValue::Str(NameOf(2))}));
}

// A sub-query's result and a set operation's result that outgrow memory
// move to disk within the statement that runs them.
TEST_F(ResultTables, SubQueryAndSetResultsOutgrowingMemory) {
  TQueryStatement in(*database_);
  in.Prepare("select Id from Wide where Id < 4 and Name in (select a.Name from Wide a, Wide b)");
  std::vector<TRow> rows = Rows(in, {});
  EXPECT_EQ(rows, (std::vector<TRow>{{TValue::Int(1)}, {TValue::Int(2)}, {TValue::Int(3)}}));

  TQueryStatement unite(*database_);
  unite.Prepare("select a.Name from Wide a, Wide b union all select Name from Wide where Id = ?");
  rows = Rows(unite, {TValue::Int(kRows)});
  EXPECT_FALSE(ResultInMemory(unite));
  EXPECT_EQ(rows.size(), std::size_t{kRows} * kRows + 1);
}

TEST_F(ResultTables, RerunShowsSourceChanges) {
  TQueryStatement select(*database_);
  select.Prepare("select Name from Wide where Id = ? order by Name");
  EXPECT_EQ(Rows(select, {TValue::Int(5)}), (std::vector<TRow>{{TValue::Str(NameOf(5))}}));
  Run("update Wide set Name = 'changed' where Id = 5");
  EXPECT_EQ(Rows(select, {TValue::Int(5)}), (std::vector<TRow>{{TValue::Str("changed")}}));
  Run("delete from Wide where Id = 5");
  EXPECT_TRUE(Rows(select, {TValue::Int(5)}).empty());
}

// Statements of one shape each fill a result of their own, also when one
// of them takes the table a freed statement left for reuse.
TEST_F(ResultTables, SameShapeStatementsKeepTheirOwnRows) {
  const char* text = "select Id, Name from Wide where Id < ? order by Name";
  auto first = std::make_unique<TQueryStatement>(*database_);
  TQueryStatement second(*database_);
  first->Prepare(text);
  second.Prepare(text);
  TDataCursor* firstResult = nullptr;
  TDataCursor* secondResult = nullptr;
  Execute(*first, {TValue::Int(3)}, firstResult);
  Execute(second, {TValue::Int(6)}, secondResult);
  ASSERT_NE(firstResult, secondResult);
  EXPECT_EQ(ReadRows(*firstResult).size(), 2u);
  EXPECT_EQ(ReadRows(*secondResult).size(), 5u);
  first.reset();
  TQueryStatement third(*database_);
  third.Prepare(text);
  TDataCursor* thirdResult = nullptr;
  Execute(third, {TValue::Int(10)}, thirdResult);
  EXPECT_EQ(ReadRows(*thirdResult).size(), 9u);
  EXPECT_EQ(ReadRows(*secondResult).size(), 5u);
  Execute(second, {TValue::Int(2)}, secondResult);
  EXPECT_EQ(ReadRows(*secondResult).size(), 1u);
  EXPECT_EQ(ReadRows(*thirdResult).size(), 9u);
}

// Rows ordered by columns no index serves, more than memory holds while the
// order is made: the rows go to disk in sorted runs, merged into the
// result. The rows and their order are SQLite's (ties of the ORDER BY
// columns in arrival order), and the result's records lie in that order.
TEST_F(ResultTables, OrderedRowsBeyondMemoryMergeInOrder) {
  CreateTable("Sorted", {Field("Id", fldInteger), Field("K", fldInteger), Field("S", fldString, 0, 20),
                         Field("Pad", fldString, 0, 120)});
  TSqliteOracle oracle;
  oracle.Exec("create table Sorted (Id integer, K integer, S text, Pad text)");
  constexpr int kSorted = 3000;
  TQueryStatement insert(*database_);
  insert.Prepare("insert into Sorted values (?, ?, ?, ?)");
  database_->StartTransaction();
  oracle.Exec("begin");
  TDataCursor* none = nullptr;
  for (int id = 1; id <= kSorted; ++id) {
    // Few distinct keys, so that many ties cross run boundaries; NULLs in
    // both columns.
    const TValue k = id % 17 == 0 ? TValue::Null() : TValue::Int((id * 7919) % 40 - 20);
    const TValue text = id % 13 == 0 ? TValue::Null() : TValue::Str("s" + std::to_string((id * 31) % 23));
    const TValue pad = TValue::Str(std::string(100, static_cast<char>('a' + id % 26)));
    Execute(insert, {TValue::Int(id), k, text, pad}, none);
    oracle.Exec("insert into Sorted values (" + std::to_string(id) + ", " + TSqliteOracle::Literal(k) + ", " +
                TSqliteOracle::Literal(text) + ", " + TSqliteOracle::Literal(pad) + ")");
  }
  database_->Commit(true, true);
  oracle.Exec("commit");
  struct TCase {
    const char* Ours;
    const char* Theirs;
  };
  const TCase cases[] = {
      {"select Id, K, Pad from Sorted order by K", "select Id, K, Pad from Sorted order by K, Id"},
      {"select Id, S, K from Sorted order by S desc, K", "select Id, S, K from Sorted order by S desc, K, Id"},
      {"select K, S from Sorted where Id > 100 order by K desc, S",
       "select K, S from Sorted where Id > 100 order by K desc, S, Id"},
      {"select Id, K from Sorted where Id < 0 order by K", "select Id, K from Sorted where Id < 0 order by K"},
  };
  // The memory a result may take: the fixture's, and one that makes
  // runs of a few hundred rows.
  for (const std::int64_t bytes : {kMemoryLimit, std::int64_t{64} << 10}) {
    const TResultMemoryLimit limit(bytes);
    for (const TCase& test : cases) {
      TQueryStatement select(*database_);
      select.Prepare(test.Ours);
      TDataCursor* cursor = nullptr;
      Execute(select, {}, cursor);
      ASSERT_NE(cursor, nullptr) << test.Ours;
      const std::vector<TRow> rows = ReadRows(*cursor);
      TSqliteOracle::Compare(rows, oracle.Query(test.Theirs), true, test.Ours);
      // The records, read in the order they were stored, are the rows in
      // result order.
      cursor->SwitchIndex(NaturalOrder);
      EXPECT_EQ(ReadRows(*cursor), rows) << test.Ours;
    }
  }
}

// Without a scratch file the ordered rows are stored all the same; a
// scratch file that cannot be written fails the statement with the cause,
// and the next run gives every row.
TEST_F(ResultTables, OrderedRowsBeyondMemoryWithoutScratchFile) {
  AddRows(kRows + 1, 2000);
  const char* text = "select Id, Name from Wide order by Name desc";
  const std::vector<TRow> expected = Run(text).Rows;
  ASSERT_EQ(expected.size(), 2000u);
  EXPECT_EQ(expected.front()[0], TValue::Int(9));  // "name 9x..." sorts last
  {
    TScratchFailures refused(true);
    TScopedOSLayer scoped(refused);
    EXPECT_EQ(Run(text).Rows, expected);
  }
  {
    TScratchFailures full(false);
    TScopedOSLayer scoped(full);
    const TFailure failure = Fail(text);
    EXPECT_NE(failure.Text.find("Error writing the file"), std::string::npos) << failure.Text;
  }
  EXPECT_EQ(Run(text).Rows, expected);
}

}  // namespace
}  // namespace pictova::db::sql_test
