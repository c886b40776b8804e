// Equi-joins whose larger side picks its keys at random, as photos pick the
// albums they belong to: whichever side is hashed, every layout of the keys
// (ids counted up from 1, ids far apart and negative, 64-bit ids) with keys
// repeated on both sides, NULL keys and keys that only one side has must
// give SQLite's rows, the unmatched ones of an outer join included, and a
// prepared statement's next run must follow a key added outside the range
// the hashed keys had.

#include <random>

#include "db/core/field_types.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

constexpr int kAlbums = 300;
constexpr int kPhotos = 3000;
// Photos pick albums up to this number: the last ones exist on no album.
constexpr int kPicked = 330;

// Album number n's key in each column: Dense n, Spread far apart and of
// either sign, Wide over 64 bits.
TValue DenseKey(int n) { return TValue::Int(n); }
TValue SpreadKey(int n) { return TValue::Int((n % 2 != 0 ? -1 : 1) * std::int64_t{n} * 7919); }
TValue WideKey(int n) { return TValue::Large(static_cast<std::int64_t>(std::uint64_t(n) * 0x9E3779B97F4A7C15ULL)); }

class RandomKeyJoinTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    for (const char* name : {"Albums", "Photos"}) {
      CreateTable(name, {Field("Id", fldInteger), Field("Dense", fldInteger), Field("Spread", fldInteger),
                         Field("Wide", fldLargeInt)});
      oracle_.Exec(std::string("create table ") + name + " (Id integer, Dense integer, Spread integer, Wide integer)");
    }
    database_->StartTransaction();
    oracle_.Exec("begin");
    // Every seventh album shares the number of the one before; every
    // 23rd has no key.
    for (int id = 1; id <= kAlbums; ++id) Insert("Albums", id, id % 23 == 0 ? 0 : id % 7 == 0 ? id - 1 : id);
    std::mt19937 random(88);
    std::uniform_int_distribution<int> album(1, kPicked);
    for (int id = 1; id <= kPhotos; ++id) Insert("Photos", id, id % 20 == 0 ? 0 : album(random));
    database_->Commit(false, true);
    oracle_.Exec("commit");
  }

  // A row whose keys are album number n's (n 0: NULL keys).
  void Insert(const std::string& table, int id, int n) {
    const TRow row = n == 0 ? TRow{TValue::Int(id), TValue::Null(), TValue::Null(), TValue::Null()}
                            : TRow{TValue::Int(id), DenseKey(n), SpreadKey(n), WideKey(n)};
    Run("insert into " + table + " values (?, ?, ?, ?)", row);
    std::string values;
    for (const TValue& value : row) values += (values.empty() ? "" : ", ") + TSqliteOracle::Literal(value);
    oracle_.Exec("insert into " + table + " values (" + values + ")");
  }

  TSqliteOracle oracle_;
};

// Two NULLs are equal under "=" here: SQLite's side says IS.
TEST_F(RandomKeyJoinTest, RowsAgreeWithSqliteWhicheverSideIsHashed) {
  struct TShape {
    const char* Ours;
    const char* Theirs;
  };
  // The albums drive (the photos are hashed, or the albums where the
  // smaller side is), or the photos drive (the albums are hashed).
  const TShape shapes[] = {
      {"select a.Id, p.Id from Albums a, Photos p where a.$ = p.$",
       "select a.Id, p.Id from Albums a, Photos p where a.$ is p.$"},
      {"select a.Id, p.Id from Photos p, Albums a where p.$ = a.$",
       "select a.Id, p.Id from Photos p, Albums a where p.$ is a.$"},
      {"select a.Id, p.Id from Albums a, Photos p where a.$ = p.$ and a.Id < p.Id",
       "select a.Id, p.Id from Albums a, Photos p where a.$ is p.$ and a.Id < p.Id"},
      {"select a.Id, p.Id from Albums a left outer join Photos p on a.$ = p.$",
       "select a.Id, p.Id from Albums a left join Photos p on a.$ is p.$"},
      {"select a.Id, p.Id from Photos p left outer join Albums a on p.$ = a.$",
       "select a.Id, p.Id from Photos p left join Albums a on p.$ is a.$"},
  };
  const auto with = [](std::string text, const std::string& column) {
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at)) {
      text.replace(at, 1, column);
    }
    return text;
  };
  for (const char* column : {"Dense", "Spread", "Wide"}) {
    for (const TShape& shape : shapes) {
      const std::string ours = with(shape.Ours, column);
      const std::vector<TRow> theirs = oracle_.Query(with(shape.Theirs, column));
      // Limit 0: the smaller side is hashed wherever that serves.
      for (const std::size_t limit : {TJoin::kDefaultKeptHashLimit, std::size_t{0}}) {
        const TKeptHashLimit kept(limit);
        TSqliteOracle::Compare(Run(ours).Rows, theirs, false, ours + " (kept limit " + std::to_string(limit) + ")");
      }
    }
  }
}

// A key outside the range of the keys hashed before (above, below, a NULL)
// reaches the next run of the prepared statement.
TEST_F(RandomKeyJoinTest, PreparedRunsFollowKeysOutsideTheHashedRange) {
  for (const std::size_t limit : {TJoin::kDefaultKeptHashLimit, std::size_t{0}}) {
    const TKeptHashLimit kept(limit);
    TQueryStatement select(*database_);
    select.Prepare("select a.Id, p.Id from Albums a, Photos p where a.Dense = p.Dense");
    const std::string theirs = "select a.Id, p.Id from Albums a, Photos p where a.Dense is p.Dense";
    const auto agree = [&](const std::string& step) {
      TDataCursor* cursor = nullptr;
      Execute(select, {}, cursor);
      ASSERT_NE(cursor, nullptr);
      TSqliteOracle::Compare(ReadRows(*cursor), oracle_.Query(theirs), false,
                             step + " (kept limit " + std::to_string(limit) + ")");
    };
    agree("first run");
    agree("second run");
    const int base = limit == 0 ? 1000 : 2000;
    Insert("Albums", base + 1, kPicked);
    Insert("Photos", base + 2, kPicked + 500);
    Insert("Albums", base + 3, kPicked + 500);
    agree("after keys above the range");
    Run("update Albums set Dense = -5 where Id = 2");
    Run("update Photos set Dense = -5 where Id = 3");
    oracle_.Exec("update Albums set Dense = -5 where Id = 2");
    oracle_.Exec("update Photos set Dense = -5 where Id = 3");
    agree("after a key below the range");
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
