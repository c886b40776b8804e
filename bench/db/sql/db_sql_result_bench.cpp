// How the cost of a SELECT follows the size of its tables, beside SQLite
// doing the same in the same run, at 10,000, 100,000 and 1,000,000 rows:
// - a point lookup by the primary key (one row);
// - a three-table join (albums, photos, tags) selective on the last
//   table's indexed tag column, 20 rows whatever the size;
// - the join of every photo with its album (a row per photo);
// - every photo ordered by a column without an index.
// Pics has N rows, Albums N / 10, Tags N (20 tags of each value). Tables
// are opened shared, as the program opens them; SQLite runs with its
// rollback journal and synchronous FULL. Statements are prepared once and
// run again and again, their rows read, after one untimed run. The 1,000,000-row sizes take a
// minute to fill both engines: they run only when PICTOVA_BENCH_LARGE is
// set. Prints, after the table, each pair's speed ratio (anchor time /
// ours, real time; the table gives CPU time as well).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/db/sql/sql_bench_support.h"
#include "bench/support/bench_support.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;
using pictova::bench::CountRows;
using pictova::bench::CreateKeyedTable;
using pictova::bench::Field;
using pictova::bench::TParams;

constexpr int kTagsPerValue = 20;

int Albums(int rows) { return rows / 10; }
int TagValues(int rows) { return rows / kTagsPerValue; }

struct TOurs {
  explicit TOurs(int rows) {
    const fs::path folder = pictova::bench::ScratchFolder() / ("result" + std::to_string(rows));
    fs::create_directories(folder);
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    session->SetPrivateDir(folder.string());
    database = session->OpenDirectory("Bench", folder.string(), false);
    CreateKeyedTable(*database, "Albums", {Field("Id", fldInteger), Field("Name", fldString, 0, 30)}, {});
    CreateKeyedTable(*database, "Pics",
                     {Field("Id", fldInteger), Field("AlbumId", fldInteger), Field("Taken", fldInteger),
                      Field("Name", fldString, 0, 30)},
                     {{"ByAlbum", 2}});
    CreateKeyedTable(*database, "Tags", {Field("Id", fldInteger), Field("PicId", fldInteger), Field("Tag", fldInteger)},
                     {{"ByPic", 2}, {"ByTag", 3}});
    TQueryStatement& album = Prepare("insert into Albums values (?, ?)");
    TQueryStatement& pic = Prepare("insert into Pics values (?, ?, ?, ?)");
    TQueryStatement& tag = Prepare("insert into Tags values (?, ?, ?)");
    TParams params;
    database->StartTransaction(nullptr);
    for (int id = 1; id <= Albums(rows); ++id) {
      params.Clear();
      params.Int(id);
      params.Text("album " + std::to_string(id));
      params.Execute(album);
    }
    for (int id = 1; id <= rows; ++id) {
      params.Clear();
      params.Int(id);
      params.Int(id % Albums(rows) + 1);
      params.Int(static_cast<std::int32_t>(std::int64_t{id} * 7919 % rows));
      params.Text("photo " + std::to_string(id));
      params.Execute(pic);
      params.Clear();
      params.Int(id);
      params.Int(id);
      params.Int(id % TagValues(rows));
      params.Execute(tag);
    }
    database->Commit(true, true);
  }
  ~TOurs() {
    statements.clear();
    engine.FreeSession(session);
  }
  TQueryStatement& Prepare(const std::string& text) {
    statements.push_back(std::make_unique<TQueryStatement>(*database));
    statements.back()->Prepare(text);
    return *statements.back();
  }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
  std::vector<std::unique_ptr<TQueryStatement>> statements;
};

sqlite3* MakeSqlite(int rows) {
  const fs::path path = pictova::bench::ScratchFolder() / ("result" + std::to_string(rows) + ".db");
  fs::remove(path);
  sqlite3* made = nullptr;
  sqlite3_open(path.string().c_str(), &made);
  sqlite3_exec(made,
               "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
               "CREATE TABLE Albums (Id INTEGER PRIMARY KEY, Name TEXT); "
               "CREATE TABLE Pics (Id INTEGER PRIMARY KEY, AlbumId INTEGER, Taken INTEGER, Name TEXT); "
               "CREATE INDEX ByAlbum ON Pics (AlbumId); "
               "CREATE TABLE Tags (Id INTEGER PRIMARY KEY, PicId INTEGER, Tag INTEGER); "
               "CREATE INDEX ByPic ON Tags (PicId); CREATE INDEX ByTag ON Tags (Tag); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* album = nullptr;
  sqlite3_stmt* pic = nullptr;
  sqlite3_stmt* tag = nullptr;
  sqlite3_prepare_v2(made, "INSERT INTO Albums VALUES (?, ?)", -1, &album, nullptr);
  sqlite3_prepare_v2(made, "INSERT INTO Pics VALUES (?, ?, ?, ?)", -1, &pic, nullptr);
  sqlite3_prepare_v2(made, "INSERT INTO Tags VALUES (?, ?, ?)", -1, &tag, nullptr);
  const auto run = [](sqlite3_stmt* statement) {
    sqlite3_step(statement);
    sqlite3_reset(statement);
  };
  for (int id = 1; id <= Albums(rows); ++id) {
    const std::string name = "album " + std::to_string(id);
    sqlite3_bind_int(album, 1, id);
    sqlite3_bind_text(album, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    run(album);
  }
  for (int id = 1; id <= rows; ++id) {
    const std::string name = "photo " + std::to_string(id);
    sqlite3_bind_int(pic, 1, id);
    sqlite3_bind_int(pic, 2, id % Albums(rows) + 1);
    sqlite3_bind_int(pic, 3, static_cast<int>(std::int64_t{id} * 7919 % rows));
    sqlite3_bind_text(pic, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    run(pic);
    sqlite3_bind_int(tag, 1, id);
    sqlite3_bind_int(tag, 2, id);
    sqlite3_bind_int(tag, 3, id % TagValues(rows));
    run(tag);
  }
  for (sqlite3_stmt* statement : {album, pic, tag}) sqlite3_finalize(statement);
  sqlite3_exec(made, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
  return made;
}

// One pair of databases per size, filled on first use and kept for the run.
TOurs& Ours(int rows) {
  static std::map<int, std::unique_ptr<TOurs>> made;
  auto& ours = made[rows];
  if (ours == nullptr) ours = std::make_unique<TOurs>(rows);
  return *ours;
}

sqlite3* Sqlite(int rows) {
  static std::map<int, sqlite3*> made;
  sqlite3*& sqlite = made[rows];
  if (sqlite == nullptr) sqlite = MakeSqlite(rows);
  return sqlite;
}

constexpr char kPointLookup[] = "select Name from Pics where Id = ?";
constexpr char kTagJoin[] =
    "select a.Name, p.Name from Albums a, Pics p, Tags t where a.Id = p.AlbumId and p.Id = t.PicId and t.Tag = ?";
constexpr char kAlbumJoin[] = "select a.Name, p.Name from Albums a, Pics p where a.Id = p.AlbumId";
constexpr char kUnindexedOrder[] = "select Id, Name, Taken from Pics order by Taken";

// Each run's parameter (a key or tag value) when `keys` is above 0. One
// run before the timed ones warms both engines' caches (and lets a result
// too large for memory find its place on disk).
void RunOurs(benchmark::State& state, const char* text, std::int32_t expected, int keys) {
  const int rows = static_cast<int>(state.range(0));
  TOurs& ours = Ours(rows);
  TQueryStatement& select = ours.Prepare(text);
  TParams params;
  std::mt19937 random(3);
  const auto run = [&] {
    params.Clear();
    if (keys > 0) params.Int(static_cast<std::int32_t>(random() % keys) + 1);
    if (CountRows(params.Execute(select)) != expected) state.SkipWithError("wrong row count");
  };
  run();
  for (auto _ : state) run();
}

void RunSqlite(benchmark::State& state, const char* text, std::int32_t expected, int keys) {
  const int rows = static_cast<int>(state.range(0));
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(Sqlite(rows), text, -1, &select, nullptr);
  std::mt19937 random(3);
  const auto run = [&] {
    if (keys > 0) sqlite3_bind_int(select, 1, static_cast<int>(random() % keys) + 1);
    int count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++count;
    sqlite3_reset(select);
    if (count != expected) state.SkipWithError("wrong row count");
  };
  run();
  for (auto _ : state) run();
  sqlite3_finalize(select);
}

int Rows(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_PointLookup_Ours(benchmark::State& state) { RunOurs(state, kPointLookup, 1, Rows(state)); }
void BM_PointLookup_SQLite(benchmark::State& state) { RunSqlite(state, kPointLookup, 1, Rows(state)); }
void BM_TagJoin_Ours(benchmark::State& state) { RunOurs(state, kTagJoin, kTagsPerValue, TagValues(Rows(state)) - 1); }
void BM_TagJoin_SQLite(benchmark::State& state) {
  RunSqlite(state, kTagJoin, kTagsPerValue, TagValues(Rows(state)) - 1);
}
void BM_AlbumJoin_Ours(benchmark::State& state) { RunOurs(state, kAlbumJoin, Rows(state), 0); }
void BM_AlbumJoin_SQLite(benchmark::State& state) { RunSqlite(state, kAlbumJoin, Rows(state), 0); }
void BM_UnindexedOrder_Ours(benchmark::State& state) { RunOurs(state, kUnindexedOrder, Rows(state), 0); }
void BM_UnindexedOrder_SQLite(benchmark::State& state) { RunSqlite(state, kUnindexedOrder, Rows(state), 0); }

void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(10000)->Arg(100000);
  if (std::getenv("PICTOVA_BENCH_LARGE") != nullptr) bench->Arg(1000000);
}

BENCHMARK(BM_PointLookup_Ours)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointLookup_SQLite)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagJoin_Ours)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagJoin_SQLite)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumJoin_Ours)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumJoin_SQLite)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnindexedOrder_Ours)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnindexedOrder_SQLite)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(argc, argv,
                                            {
#define PICTOVA_PAIR(name, rows) {"BM_" name "_Ours/" rows, "BM_" name "_SQLite/" rows}
#define PICTOVA_PAIRS(name) PICTOVA_PAIR(name, "10000"), PICTOVA_PAIR(name, "100000"), PICTOVA_PAIR(name, "1000000")
                                                PICTOVA_PAIRS("PointLookup"),
                                                PICTOVA_PAIRS("TagJoin"),
                                                PICTOVA_PAIRS("AlbumJoin"),
                                                PICTOVA_PAIRS("UnindexedOrder"),
#undef PICTOVA_PAIRS
#undef PICTOVA_PAIR
                                            });
}
