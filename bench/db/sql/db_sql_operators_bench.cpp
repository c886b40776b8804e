// SQL operator benchmarks on 20,000-30,000 rows, each beside SQLite doing
// the same work in the same run (on disk, SQLite with its rollback journal
// and synchronous FULL; ours with its tables opened the way SQL opens them,
// shared):
// - UNION of two overlapping tables into 5,000 distinct rows;
// - LEFT JOIN of 3,000 albums with 30,000 photos on the photos' indexed
//   album column, 500 albums without photos;
// - the same join of a filtered range of 300 albums;
// - ORDER BY an unindexed column, first 50 rows only (TOP / LIMIT);
// - DISTINCT of 30,000 rows into 5,000;
// - a comma join grouped by album and ordered by the group's count;
// - 60,000 rows loaded through INSERT statements of literal values, each
//   statement text prepared and run, in transactions of 500;
// - every other row of 40,000 (400,000 when PICTOVA_BENCH_LARGE is set)
//   updated through UPDATE statements by primary key, all in one
//   transaction: each statement text prepared and run, and one prepared
//   statement run with parameters.
// Both engines run the same statement texts (TOP for LIMIT); ours checks
// its row count against SQLite's. Prints, after the table, each pair's
// speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/db/sql/sql_bench_support.h"
#include "bench/support/bench_support.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;

constexpr int kFirstRows = 30000;
constexpr int kSecondRows = 20000;
constexpr int kAlbums = 3000;
constexpr int kPhotos = 30000;
constexpr int kLoadRows = 60000;
constexpr int kLoadBatch = 500;
// The rows of the table the updates change.
int UpdateRows() {
  static const int rows = std::getenv("PICTOVA_BENCH_LARGE") != nullptr ? 400000 : 40000;
  return rows;
}

const char* const kSchema[] = {
    "create table T1 (Id integer, Grp integer, Bytes integer, Name varchar(30), primary key (Id))",
    "create table T2 (Id integer, Grp integer, Bytes integer, Name varchar(30), primary key (Id))",
    "create table Albums (Id integer, Name varchar(30), primary key (Id))",
    "create table Pics (Id integer, AlbumId integer, Bytes integer, Name varchar(30), primary key (Id))",
    "create index ByAlbum on Pics (AlbumId)",
    "create table Load (Id integer, Grp integer, Name varchar(30), primary key (Id))",
    "create table Upd (Id integer, Grp integer, Name varchar(30), primary key (Id))",
    "create index ByName on Upd (Name)",
};

// Row `id` of a table of the T1/T2 shape: pairs (Grp, Name) repeat every
// 5,000 ids, so the two tables overlap in them.
std::string NumberedRow(const char* table, int id) {
  return std::string("insert into ") + table + " values (" + std::to_string(id) + ", " + std::to_string(id % 1000) +
         ", " + std::to_string(id * 37 % kFirstRows) + ", 'n" + std::to_string(id % 5000) + "')";
}

template <typename Run>
void FillTables(Run&& run) {
  for (int id = 1; id <= kFirstRows; ++id) run(NumberedRow("T1", id));
  for (int id = 1; id <= kSecondRows; ++id) run(NumberedRow("T2", id + 10000));
  for (int id = 1; id <= kAlbums; ++id) {
    run("insert into Albums values (" + std::to_string(id) + ", 'album " + std::to_string(id) + "')");
  }
  // Album ids 1..2,500: the last 500 albums have no photos.
  for (int id = 1; id <= kPhotos; ++id) {
    run("insert into Pics values (" + std::to_string(id) + ", " + std::to_string(id % 2500 + 1) + ", " +
        std::to_string(id * 7 % 1000) + ", 'photo " + std::to_string(id) + "')");
  }
  for (int id = 1; id <= UpdateRows(); ++id) {
    run("insert into Upd values (" + std::to_string(id) + ", " + std::to_string(id % 1000) + ", 'name " +
        std::to_string(id) + "')");
  }
}

struct TOurs {
  TOurs() {
    const fs::path folder = pictova::bench::ScratchFolder() / "operators";
    fs::create_directories(folder);
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    session->SetPrivateDir(folder.string());
    database = session->OpenDirectory("Operators", folder.string(), false);
    for (const char* text : kSchema) Run(text);
    database->StartTransaction(nullptr);
    FillTables([this](const std::string& text) { Run(text); });
    database->Commit(true, true);
  }
  ~TOurs() { engine.FreeSession(session); }
  // Prepares and runs one statement; its result's row count.
  std::int32_t Run(const std::string& text) {
    TQueryStatement statement(*database);
    statement.Prepare(text);
    return Execute(statement);
  }
  static std::int32_t Execute(TQueryStatement& statement) {
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, 0, false, false, false, plan, false, nullptr, 0, nullptr);
    return cursor == nullptr ? 0 : pictova::bench::CountRows(cursor);
  }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
};

TOurs& Ours() {
  static TOurs* ours = new TOurs;
  return *ours;
}

void ExecSqlite(sqlite3* sqlite, const std::string& text) {
  if (sqlite3_exec(sqlite, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(sqlite));
  }
}

sqlite3* Sqlite() {
  static sqlite3* sqlite = [] {
    const fs::path path = pictova::bench::ScratchFolder() / "operators.db";
    fs::remove(path);
    sqlite3* made = nullptr;
    sqlite3_open(path.string().c_str(), &made);
    ExecSqlite(made, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    for (const char* text : kSchema) ExecSqlite(made, text);
    ExecSqlite(made, "BEGIN");
    FillTables([made](const std::string& text) { ExecSqlite(made, text); });
    ExecSqlite(made, "COMMIT; ANALYZE");
    return made;
  }();
  return sqlite;
}

std::int32_t CountSqlite(sqlite3_stmt* select) {
  std::int32_t rows = 0;
  while (sqlite3_step(select) == SQLITE_ROW) ++rows;
  sqlite3_reset(select);
  return rows;
}

struct TQuery {
  const char* Ours;
  const char* Sqlite;
};

const TQuery kUnion{"select Grp, Name from T1 union select Grp, Name from T2",
                    "select Grp, Name from T1 union select Grp, Name from T2"};
const TQuery kLeftJoin{"select a.Name, p.Name from Albums a left outer join Pics p on a.Id = p.AlbumId",
                       "select a.Name, p.Name from Albums a left outer join Pics p on a.Id = p.AlbumId"};
const TQuery kFilteredJoin{
    "select a.Name, p.Name from Albums a inner join Pics p on a.Id = p.AlbumId where a.Id between 1001 and 1300",
    "select a.Name, p.Name from Albums a inner join Pics p on a.Id = p.AlbumId where a.Id between 1001 and 1300"};
const TQuery kTopOrder{"select Id, Name, Bytes from T1 order by Bytes desc top 50",
                       "select Id, Name, Bytes from T1 order by Bytes desc limit 50"};
const TQuery kDistinct{"select distinct Name from T1", "select distinct Name from T1"};
const TQuery kGroupOrder{
    "select a.Name, count(*) from Albums a, Pics p where a.Id = p.AlbumId group by a.Name order by 2 desc",
    "select a.Name, count(*) from Albums a, Pics p where a.Id = p.AlbumId group by a.Name order by 2 desc"};

void RunOurs(benchmark::State& state, const TQuery& query) {
  sqlite3_stmt* anchor = nullptr;
  sqlite3_prepare_v2(Sqlite(), query.Sqlite, -1, &anchor, nullptr);
  const std::int32_t expected = CountSqlite(anchor);
  sqlite3_finalize(anchor);
  TQueryStatement select(*Ours().database);
  select.Prepare(query.Ours);
  for (auto _ : state) {
    if (TOurs::Execute(select) != expected) state.SkipWithError("wrong row count");
  }
}

void RunSqlite(benchmark::State& state, const TQuery& query) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(Sqlite(), query.Sqlite, -1, &select, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(CountSqlite(select));
  sqlite3_finalize(select);
}

void BM_Union_Ours(benchmark::State& state) { RunOurs(state, kUnion); }
void BM_Union_SQLite(benchmark::State& state) { RunSqlite(state, kUnion); }
void BM_LeftJoin_Ours(benchmark::State& state) { RunOurs(state, kLeftJoin); }
void BM_LeftJoin_SQLite(benchmark::State& state) { RunSqlite(state, kLeftJoin); }
void BM_FilteredJoin_Ours(benchmark::State& state) { RunOurs(state, kFilteredJoin); }
void BM_FilteredJoin_SQLite(benchmark::State& state) { RunSqlite(state, kFilteredJoin); }
void BM_TopOrder_Ours(benchmark::State& state) { RunOurs(state, kTopOrder); }
void BM_TopOrder_SQLite(benchmark::State& state) { RunSqlite(state, kTopOrder); }
void BM_Distinct_Ours(benchmark::State& state) { RunOurs(state, kDistinct); }
void BM_Distinct_SQLite(benchmark::State& state) { RunSqlite(state, kDistinct); }
void BM_GroupOrder_Ours(benchmark::State& state) { RunOurs(state, kGroupOrder); }
void BM_GroupOrder_SQLite(benchmark::State& state) { RunSqlite(state, kGroupOrder); }

std::string LoadRow(int id) {
  return "insert into Load values (" + std::to_string(id) + ", " + std::to_string(id % 1000) + ", 'row " +
         std::to_string(id) + "')";
}

// Out of line so that a profiler can count the load apart from the tables'
// first fill (callgrind --toggle-collect=*LoadRows*).
[[gnu::noinline]] void LoadRows(TOurs& ours, int first) {
  for (int id = 1; id <= kLoadRows; id += kLoadBatch) {
    ours.database->StartTransaction(nullptr);
    for (int row = id; row < id + kLoadBatch; ++row) ours.Run(LoadRow(first + row));
    ours.database->Commit(true, true);
  }
}

void BM_InsertLoad_Ours(benchmark::State& state) {
  TOurs& ours = Ours();
  // Each run, repetitions included, loads rows of new ids.
  static int next = 0;
  for (auto _ : state) {
    LoadRows(ours, next);
    next += kLoadRows;
  }
  state.SetItemsProcessed(state.iterations() * kLoadRows);
}

void BM_InsertLoad_SQLite(benchmark::State& state) {
  sqlite3* sqlite = Sqlite();
  // Each run, repetitions included, loads rows of new ids.
  static int next = 0;
  for (auto _ : state) {
    for (int id = 1; id <= kLoadRows; id += kLoadBatch) {
      ExecSqlite(sqlite, "BEGIN");
      for (int row = id; row < id + kLoadBatch; ++row) ExecSqlite(sqlite, LoadRow(next + row));
      ExecSqlite(sqlite, "COMMIT");
    }
    next += kLoadRows;
  }
  state.SetItemsProcessed(state.iterations() * kLoadRows);
}

// Each run writes names it has not written before.
std::string UpdatedName(int round, int id) {
  std::string name = "r";
  name += std::to_string(round);
  name += ' ';
  name += std::to_string(id);
  return name;
}

void BM_UpdateText_Ours(benchmark::State& state) {
  TOurs& ours = Ours();
  static int round = 0;
  for (auto _ : state) {
    ++round;
    ours.database->StartTransaction(nullptr);
    for (int id = 2; id <= UpdateRows(); id += 2) {
      ours.Run("update Upd set Name = '" + UpdatedName(round, id) + "' where Id = " + std::to_string(id));
    }
    ours.database->Commit(true, true);
  }
  state.SetItemsProcessed(state.iterations() * UpdateRows() / 2);
}

void BM_UpdateText_SQLite(benchmark::State& state) {
  sqlite3* sqlite = Sqlite();
  static int round = 0;
  for (auto _ : state) {
    ++round;
    ExecSqlite(sqlite, "BEGIN");
    for (int id = 2; id <= UpdateRows(); id += 2) {
      ExecSqlite(sqlite, "update Upd set Name = '" + UpdatedName(round, id) + "' where Id = " + std::to_string(id));
    }
    ExecSqlite(sqlite, "COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * UpdateRows() / 2);
}

void BM_UpdatePrepared_Ours(benchmark::State& state) {
  TOurs& ours = Ours();
  TQueryStatement update(*ours.database);
  update.Prepare("update Upd set Name = ? where Id = ?");
  pictova::bench::TParams params;
  static int round = 1000;
  for (auto _ : state) {
    ++round;
    ours.database->StartTransaction(nullptr);
    for (int id = 2; id <= UpdateRows(); id += 2) {
      params.Clear();
      params.Text(UpdatedName(round, id));
      params.Int(id);
      params.Execute(update);
    }
    ours.database->Commit(true, true);
  }
  state.SetItemsProcessed(state.iterations() * UpdateRows() / 2);
}

void BM_UpdatePrepared_SQLite(benchmark::State& state) {
  sqlite3* sqlite = Sqlite();
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(sqlite, "update Upd set Name = ? where Id = ?", -1, &update, nullptr);
  static int round = 1000;
  for (auto _ : state) {
    ++round;
    ExecSqlite(sqlite, "BEGIN");
    for (int id = 2; id <= UpdateRows(); id += 2) {
      const std::string name = UpdatedName(round, id);
      sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, id);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    ExecSqlite(sqlite, "COMMIT");
  }
  sqlite3_finalize(update);
  state.SetItemsProcessed(state.iterations() * UpdateRows() / 2);
}

BENCHMARK(BM_Union_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Union_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftJoin_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftJoin_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredJoin_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredJoin_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopOrder_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopOrder_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Distinct_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Distinct_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupOrder_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupOrder_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertLoad_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertLoad_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UpdateText_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateText_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdatePrepared_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdatePrepared_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_Union_Ours", "BM_Union_SQLite"},
       {"BM_LeftJoin_Ours", "BM_LeftJoin_SQLite"},
       {"BM_FilteredJoin_Ours", "BM_FilteredJoin_SQLite"},
       {"BM_TopOrder_Ours", "BM_TopOrder_SQLite"},
       {"BM_Distinct_Ours", "BM_Distinct_SQLite"},
       {"BM_GroupOrder_Ours", "BM_GroupOrder_SQLite"},
       {"BM_InsertLoad_Ours/iterations:1", "BM_InsertLoad_SQLite/iterations:1"},
       {"BM_UpdateText_Ours/iterations:3", "BM_UpdateText_SQLite/iterations:3"},
       {"BM_UpdatePrepared_Ours/iterations:3", "BM_UpdatePrepared_SQLite/iterations:3"}});
}
