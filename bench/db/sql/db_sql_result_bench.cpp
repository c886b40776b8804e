// How the cost of a SELECT follows the size of its tables, beside SQLite
// doing the same in the same run, at 10,000, 100,000 and 1,000,000 rows:
// - a point lookup by the primary key (one row);
// - a three-table join (albums, photos, tags) selective on the last
//   table's indexed tag column, 20 rows whatever the size;
// - the join of every photo with its album (a row per photo), with the
//   album ids laid out as the other cases have them (photo i in album
//   i mod albums), drawn at random, and clustered (each album's photos one
//   after another); SQLite is given its best plan for the last two (scan
//   the photos, look each album up by its rowid:
//   "Pics p CROSS JOIN Albums a");
// - every photo ordered by a column with an index (AlbumId), and by one
//   without (Taken).
// Pics has N rows, Albums N / 10, Tags N (20 tags of each value); the
// random and clustered photo tables (N rows each, Pics' layout and index)
// are filled the first time a benchmark asks for them. Tables
// are opened shared, as the program opens them; SQLite runs with its
// rollback journal and synchronous FULL, and with a page cache that holds
// its whole database (PRAGMA cache_size, set again as tables are added), as
// the system's file cache holds our tables' files: with its default of 2 MB
// the albums table no longer fits from 100,000 rows on, and a join that
// looks its albums up reads their pages from the file again and again. Statements are prepared once and
// run again and again, their rows read, after one untimed run of each.
// Each benchmark runs ours and SQLite by turns in the same process (which
// goes first alternates), timing each run's CPU time (user and system, of
// this thread) and page faults; the counters and the closing table give
// the medians and the fastest runs, and the ratio of the medians (ours /
// SQLite, below 1 means faster). The 1,000,000-row sizes take a minute to fill both
// engines: they run only when PICTOVA_BENCH_LARGE is set.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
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
  // A photo table of Pics' layout whose photo i is in album `albums[i - 1]`.
  void AddPhotos(const char* name, const std::vector<std::int32_t>& albums) {
    CreateKeyedTable(*database, name,
                     {Field("Id", fldInteger), Field("AlbumId", fldInteger), Field("Taken", fldInteger),
                      Field("Name", fldString, 0, 30)},
                     {{"ByAlbum", 2}});
    TQueryStatement& pic = Prepare(std::string("insert into ") + name + " values (?, ?, ?, ?)");
    const auto rows = static_cast<std::int32_t>(albums.size());
    TParams params;
    database->StartTransaction(nullptr);
    for (std::int32_t id = 1; id <= rows; ++id) {
      params.Clear();
      params.Int(id);
      params.Int(albums[static_cast<std::size_t>(id - 1)]);
      params.Int(static_cast<std::int32_t>(std::int64_t{id} * 7919 % rows));
      params.Text("photo " + std::to_string(id));
      params.Execute(pic);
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

// Sizes SQLite's page cache to the pages its database has now, and a little
// more; the pages the cache is given.
std::int64_t FitSqliteCache(sqlite3* sqlite) {
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(sqlite, "PRAGMA page_count", -1, &count, nullptr);
  const std::int64_t pages = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
  sqlite3_finalize(count);
  const std::int64_t cache = pages + pages / 8 + 64;
  sqlite3_exec(sqlite, ("PRAGMA cache_size = " + std::to_string(cache)).c_str(), nullptr, nullptr, nullptr);
  return cache;
}

// The cache pages each size's SQLite database was last given, for the
// closing table.
std::map<int, std::int64_t>& SqliteCachePages() {
  static std::map<int, std::int64_t> pages;
  return pages;
}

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
  SqliteCachePages()[rows] = FitSqliteCache(made);
  return made;
}

void AddSqlitePhotos(sqlite3* sqlite, const char* name, const std::vector<std::int32_t>& albums) {
  const auto rows = static_cast<int>(albums.size());
  const std::string table(name);
  sqlite3_exec(sqlite,
               ("CREATE TABLE " + table + " (Id INTEGER PRIMARY KEY, AlbumId INTEGER, Taken INTEGER, Name TEXT); " +
                "CREATE INDEX " + table + "ByAlbum ON " + table + " (AlbumId); BEGIN")
                   .c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt* pic = nullptr;
  sqlite3_prepare_v2(sqlite, ("INSERT INTO " + table + " VALUES (?, ?, ?, ?)").c_str(), -1, &pic, nullptr);
  for (int id = 1; id <= rows; ++id) {
    const std::string photo = "photo " + std::to_string(id);
    sqlite3_bind_int(pic, 1, id);
    sqlite3_bind_int(pic, 2, albums[static_cast<std::size_t>(id - 1)]);
    sqlite3_bind_int(pic, 3, static_cast<int>(std::int64_t{id} * 7919 % rows));
    sqlite3_bind_text(pic, 4, photo.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(pic);
    sqlite3_reset(pic);
  }
  sqlite3_finalize(pic);
  sqlite3_exec(sqlite, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
  SqliteCachePages()[rows] = FitSqliteCache(sqlite);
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

// The photo tables whose album ids are laid out otherwise than Pics'.
enum TAlbumKeys { akRandom, akClustered };

// Photo i's album, for each photo: drawn at random (the same draw for both
// engines), or ten photos of album 1, then ten of album 2, and so on.
std::vector<std::int32_t> AlbumKeys(int rows, TAlbumKeys keys) {
  std::vector<std::int32_t> albums(static_cast<std::size_t>(rows));
  std::mt19937 random(17);
  std::uniform_int_distribution<std::int32_t> album(1, Albums(rows));
  for (int id = 1; id <= rows; ++id) {
    albums[static_cast<std::size_t>(id - 1)] = keys == akRandom ? album(random) : (id - 1) / 10 + 1;
  }
  return albums;
}

// The photo table of that layout in both engines, filled on first use.
const char* PhotoTable(int rows, TAlbumKeys keys) {
  static std::map<std::pair<int, int>, bool> made;
  const char* name = keys == akRandom ? "RandomPics" : "ClusteredPics";
  if (!made[{rows, keys}]) {
    const std::vector<std::int32_t> albums = AlbumKeys(rows, keys);
    Ours(rows).AddPhotos(name, albums);
    AddSqlitePhotos(Sqlite(rows), name, albums);
    made[{rows, keys}] = true;
  }
  return name;
}

constexpr char kPointLookup[] = "select Name from Pics where Id = ?";
constexpr char kTagJoin[] =
    "select a.Name, p.Name from Albums a, Pics p, Tags t where a.Id = p.AlbumId and p.Id = t.PicId and t.Tag = ?";
constexpr char kAlbumJoin[] = "select a.Name, p.Name from Albums a, Pics p where a.Id = p.AlbumId";
constexpr char kIndexedOrder[] = "select Id, Name, AlbumId from Pics order by AlbumId";
constexpr char kUnindexedOrder[] = "select Id, Name, Taken from Pics order by Taken";

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Page faults of this thread so far (the kernel time of a fresh page).
double ThreadFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Each pair's CPU times and page faults per run, by benchmark name, for the
// closing table.
struct TTimes {
  std::vector<double> Ours;
  std::vector<double> Sqlite;
  std::vector<double> OursFaults;
  std::vector<double> SqliteFaults;
};
std::map<std::string, TTimes>& AllTimes() {
  static std::map<std::string, TTimes> times;
  return times;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// One statement in both engines, run by turns: each iteration runs both,
// the first of them alternating. `keys` above 0: each run's parameter (a
// key or tag value) is drawn from 1 to `keys`, the same sequence for both.
// `anchorText`: SQLite's text when it is not ours (a plan it is given).
void RunPair(benchmark::State& state, const char* name, const std::string& text, std::int32_t expected, int keys,
             const std::string& anchorText = {}) {
  const int rows = static_cast<int>(state.range(0));
  TOurs& ours = Ours(rows);
  TQueryStatement& select = ours.Prepare(text);
  sqlite3_stmt* anchor = nullptr;
  sqlite3_prepare_v2(Sqlite(rows), (anchorText.empty() ? text : anchorText).c_str(), -1, &anchor, nullptr);
  TParams params;
  std::mt19937 oursRandom(3);
  std::mt19937 sqliteRandom(3);
  const auto runOurs = [&] {
    params.Clear();
    if (keys > 0) params.Int(static_cast<std::int32_t>(oursRandom() % keys) + 1);
    if (CountRows(params.Execute(select)) != expected) state.SkipWithError("wrong row count");
  };
  const auto runSqlite = [&] {
    if (keys > 0) sqlite3_bind_int(anchor, 1, static_cast<int>(sqliteRandom() % keys) + 1);
    int count = 0;
    while (sqlite3_step(anchor) == SQLITE_ROW) ++count;
    sqlite3_reset(anchor);
    if (count != expected) state.SkipWithError("wrong row count");
  };
  runOurs();
  runSqlite();
  TTimes& times = AllTimes()[std::string(name) + "/" + std::to_string(rows)];
  times = {};
  bool oursFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool mine = (turn == 0) == oursFirst;
      const double faults = ThreadFaults();
      const double start = ThreadSeconds();
      if (mine) {
        runOurs();
      } else {
        runSqlite();
      }
      (mine ? times.Ours : times.Sqlite).push_back(ThreadSeconds() - start);
      (mine ? times.OursFaults : times.SqliteFaults).push_back(ThreadFaults() - faults);
    }
    oursFirst = !oursFirst;
  }
  sqlite3_finalize(anchor);
  state.counters["ours_ms"] = Median(times.Ours) * 1e3;
  state.counters["sqlite_ms"] = Median(times.Sqlite) * 1e3;
  state.counters["ratio"] = Median(times.Sqlite) > 0 ? Median(times.Ours) / Median(times.Sqlite) : 0;
  state.counters["ours_faults"] = Median(times.OursFaults);
  state.counters["sqlite_faults"] = Median(times.SqliteFaults);
}

int Rows(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_PointLookup(benchmark::State& state) { RunPair(state, "PointLookup", kPointLookup, 1, Rows(state)); }
void BM_TagJoin(benchmark::State& state) {
  RunPair(state, "TagJoin", kTagJoin, kTagsPerValue, TagValues(Rows(state)) - 1);
}
void BM_AlbumJoin(benchmark::State& state) { RunPair(state, "AlbumJoin", kAlbumJoin, Rows(state), 0); }
void AlbumJoinOf(benchmark::State& state, const char* name, TAlbumKeys keys) {
  const std::string photos = PhotoTable(Rows(state), keys);
  RunPair(state, name, "select a.Name, p.Name from Albums a, " + photos + " p where a.Id = p.AlbumId", Rows(state), 0,
          "select a.Name, p.Name from " + photos + " p cross join Albums a where a.Id = p.AlbumId");
}
void BM_AlbumJoinRandom(benchmark::State& state) { AlbumJoinOf(state, "AlbumJoinRandom", akRandom); }
void BM_AlbumJoinClustered(benchmark::State& state) { AlbumJoinOf(state, "AlbumJoinClustered", akClustered); }
void BM_IndexedOrder(benchmark::State& state) { RunPair(state, "IndexedOrder", kIndexedOrder, Rows(state), 0); }
void BM_UnindexedOrder(benchmark::State& state) { RunPair(state, "UnindexedOrder", kUnindexedOrder, Rows(state), 0); }

// Whole-table statements run a fixed number of rounds per size, enough for
// a median; a point lookup or a selective join as many as a short time
// takes.
void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(10000)->Arg(100000);
  if (std::getenv("PICTOVA_BENCH_LARGE") != nullptr) bench->Arg(1000000);
}

// A count of iterations holds for a whole benchmark family, whatever
// argument it is given with: each size is registered apart.
void RegisterWholeTable(const char* name, void (*run)(benchmark::State&)) {
  std::vector<std::pair<int, int>> rounds = {{10000, 60}, {100000, 25}};
  if (std::getenv("PICTOVA_BENCH_LARGE") != nullptr) rounds.emplace_back(1000000, 11);
  for (const auto& [rows, iterations] : rounds) {
    benchmark::RegisterBenchmark(name, run)->Arg(rows)->Iterations(iterations)->Unit(benchmark::kMillisecond);
  }
}

BENCHMARK(BM_PointLookup)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagJoin)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  RegisterWholeTable("BM_AlbumJoin", BM_AlbumJoin);
  RegisterWholeTable("BM_AlbumJoinRandom", BM_AlbumJoinRandom);
  RegisterWholeTable("BM_AlbumJoinClustered", BM_AlbumJoinClustered);
  RegisterWholeTable("BM_IndexedOrder", BM_IndexedOrder);
  RegisterWholeTable("BM_UnindexedOrder", BM_UnindexedOrder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nCPU time per run, interleaved with SQLite: medians (fastest); page faults per run: medians\n");
  std::printf("  %-28s %14s %14s %8s %8s %9s %9s\n", "benchmark", "ours ms", "SQLite ms", "ratio", "best", "faults",
              "SQLite");
  for (const auto& [name, times] : AllTimes()) {
    if (times.Ours.empty() || times.Sqlite.empty()) continue;
    const double ours = Median(times.Ours);
    const double sqlite = Median(times.Sqlite);
    std::printf("  %-28s %7.3f (%5.3f) %7.3f (%5.3f) %7.2fx %7.2fx %9.0f %9.0f\n", name.c_str(), ours * 1e3,
                Fastest(times.Ours) * 1e3, sqlite * 1e3, Fastest(times.Sqlite) * 1e3, ours / sqlite,
                Fastest(times.Ours) / Fastest(times.Sqlite), Median(times.OursFaults), Median(times.SqliteFaults));
  }
  std::printf("  (ratio: ours / SQLite of the medians, best: of the fastest runs; below 1 means faster)\n");
  for (const auto& [rows, pages] : SqliteCachePages()) {
    std::printf("  SQLite page cache at %d rows: %lld pages (its whole database)\n", rows,
                static_cast<long long>(pages));
  }
  pictova::bench::RemoveScratchFolder();
  benchmark::Shutdown();
  return 0;
}
