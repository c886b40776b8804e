// The first append after a table's open, on a table of 1,000,000 rows
// (PICTOVA_BENCH_ROWS): the append compares the header's last record ID and
// last auto-increment value with the highest values the live records hold.
// Each iteration opens the database and the table (shared, as the program
// opens its tables), appends one row and closes, against SQLite opening its
// file and inserting one row into the same rows:
// - "Indexed": the table keyed by record ID (no primary key given) and its
//   serial indexed: both values come from the last keys of the indexes;
// - "Keyed": keyed by Id, its serial not indexed: both come from one pass
//   over the records.
// Both engines make the append durable (our commit flushes to the device,
// SQLite runs its rollback journal with synchronous FULL). The rows are
// 45 bytes in our records (Id, a 24-character name, the serial). Prints each
// pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/db/cursor/bench_database.h"
#include "bench/db/cursor/bench_fields.h"
#include "bench/support/bench_support.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace {

using namespace pictova::db;
using pictova::bench::Fail;
using pictova::bench::Field;
namespace fs = std::filesystem;

// PICTOVA_BENCH_ROWS may ask for another row count.
const int kRows = std::getenv("PICTOVA_BENCH_ROWS") != nullptr && std::atoi(std::getenv("PICTOVA_BENCH_ROWS")) > 0
                      ? std::atoi(std::getenv("PICTOVA_BENCH_ROWS"))
                      : 1000000;
constexpr int kBatch = 20000;

std::string NameOf(int row) { return "photo " + std::to_string((row * 7919) % 100003); }

fs::path Ours() { return pictova::bench::ScratchFolder() / "ours"; }
fs::path SqliteFile() { return pictova::bench::ScratchFolder() / "photos.db"; }

struct TOurs : pictova::bench::TBenchDatabase {
  TOurs() : TBenchDatabase(Ours().string()) {}
};

TTableDefinition Definition(bool keyed) {
  TTableDefinition definition;
  TFieldDescriptor serial = Field("Serial", fldInteger);
  serial.SetSubtype(fldstAutoInc);
  definition.Fields = {Field("Id", fldInteger), Field("Name", fldString, 24), serial};
  if (keyed) {
    definition.Indexes[0].SetFieldCount(1);
    definition.Indexes[0].SetFieldNumber(0, 1);
  } else {
    definition.Indexes[1].SetName("BySerial");
    definition.Indexes[1].SetFieldCount(1);
    definition.Indexes[1].SetFieldNumber(0, 3);
    definition.SecondaryCount = 1;
  }
  definition.Options.IndexPageSize = 4096;
  return definition;
}

void AppendRow(TDataCursor& cursor, std::vector<std::uint8_t>& record, int row) {
  cursor.InitRecordDefaults(record.data());
  cursor.SetFieldData(1, record.data(), &row);
  const std::string name = NameOf(row);
  cursor.SetFieldData(2, record.data(), name.c_str());
  cursor.AppendRecord(record.data(), false, true, false, false, false);
}

void FillOnce() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  fs::create_directories(Ours());
  {
    TOurs ours;
    for (const bool keyed : {true, false}) {
      TDataCursor cursor(*ours.database);
      cursor.SetTableName(keyed ? "Keyed" : "Indexed");
      cursor.CreateTable(Definition(keyed), true);
      cursor.Exclusive = true;
      cursor.Open();
      std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
      for (int row = 1; row <= kRows; ++row) {
        if (row % kBatch == 1) ours.database->StartTransaction(nullptr);
        AppendRow(cursor, record, row);
        if (row % kBatch == 0 || row == kRows) ours.database->Commit(true, true);
      }
      cursor.Close();
    }
  }
  sqlite3* sqlite = nullptr;
  sqlite3_open(SqliteFile().string().c_str(), &sqlite);
  sqlite3_exec(sqlite, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(sqlite, "CREATE TABLE Photos (Id INTEGER, Name TEXT, Serial INTEGER PRIMARY KEY AUTOINCREMENT)", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos (Id, Name) VALUES (?, ?)", -1, &insert, nullptr);
  for (int row = 1; row <= kRows; ++row) {
    if (row % kBatch == 1) sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    const std::string name = NameOf(row);
    sqlite3_bind_int(insert, 1, row);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    if (row % kBatch == 0 || row == kRows) sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close(sqlite);
}

// The Id of the next row appended, over every run and repetition.
int& NextRow() {
  static int row = kRows;
  return row;
}

void OpenAndAppendOurs(benchmark::State& state, const char* table) {
  FillOnce();
  int& row = NextRow();
  for (auto _ : state) {
    TOurs ours;
    TDataCursor cursor(*ours.database);
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    AppendRow(cursor, record, ++row);
    cursor.Close();
  }
}

void BM_OpenAndFirstAppend_Indexed_Ours(benchmark::State& state) { OpenAndAppendOurs(state, "Indexed"); }

void BM_OpenAndFirstAppend_Keyed_Ours(benchmark::State& state) { OpenAndAppendOurs(state, "Keyed"); }

void BM_OpenAndFirstAppend_SQLite(benchmark::State& state) {
  FillOnce();
  int& row = NextRow();
  for (auto _ : state) {
    sqlite3* sqlite = nullptr;
    sqlite3_open(SqliteFile().string().c_str(), &sqlite);
    sqlite3_exec(sqlite, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO Photos (Id, Name) VALUES (?, ?)", -1, &insert, nullptr);
    const std::string name = NameOf(++row);
    sqlite3_bind_int(insert, 1, row);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail(state, sqlite3_errmsg(sqlite));
    sqlite3_finalize(insert);
    sqlite3_close(sqlite);
  }
}

BENCHMARK(BM_OpenAndFirstAppend_Indexed_Ours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenAndFirstAppend_Keyed_Ours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenAndFirstAppend_SQLite)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_OpenAndFirstAppend_Indexed_Ours/iterations:10", "BM_OpenAndFirstAppend_SQLite/iterations:10"},
       {"BM_OpenAndFirstAppend_Keyed_Ours/iterations:10", "BM_OpenAndFirstAppend_SQLite/iterations:10"}});
}
