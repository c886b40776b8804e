// Restructuring a table of 100,000 rows (PICTOVA_BENCH_ROWS), each with a
// BLOB of 300 to 800 bytes, beside its anchors in the same run on the same rows:
// - adding a secondary index on Name through ALTER (which builds only that
//   index), against SQLite's CREATE INDEX on the same column;
// - ALTER adding a column (which writes the table anew), against OPTIMIZE
//   of the same table and against SQLite's ALTER TABLE ... ADD COLUMN
//   followed by an UPDATE giving every row the column's value, in one
//   transaction.
// Our table has the catalogue's settings (4,096-byte index pages, 512-byte
// BLOB blocks) and every rewrite runs without keeping backups (SQLite keeps
// none); both engines make their work durable (our commits and swaps flush
// to the device, SQLite runs its rollback journal with synchronous FULL).
// Each iteration starts from a copy of the same filled files, made outside
// the timing. Prints each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/db/cursor/bench_database.h"
#include "bench/db/cursor/bench_fields.h"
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

// PICTOVA_BENCH_ROWS may ask for fewer rows (a run of older code, whose
// rewrites commit every record on its own, would take hours).
const int kRows = pictova::bench::BenchRows(0);
constexpr int kBatch = 10000;

std::string NameOf(int row) { return "photo " + std::to_string((row * 7919) % 100003); }

std::vector<std::uint8_t> PhotoOf(int row) {
  std::vector<std::uint8_t> bytes(300 + static_cast<std::size_t>(row % 501));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(row * 31 + i * 7);
  return bytes;
}

fs::path Ours() { return pictova::bench::ScratchFolder() / "ours"; }
fs::path Filled() { return pictova::bench::ScratchFolder() / "filled"; }
fs::path SqliteFile() { return pictova::bench::ScratchFolder() / "photos.db"; }
fs::path SqliteFilled() { return pictova::bench::ScratchFolder() / "filled.db"; }

struct TOurs : pictova::bench::TBenchDatabase {
  TOurs() : TBenchDatabase(Ours().string()) {}
};

TTableDefinition PhotosDefinition() {
  TTableDefinition definition;
  definition.Fields = {Field("Id", fldInteger), Field("Name", fldString, 24), Field("Rating", fldInteger),
                       Field("Photo", fldBlob)};
  // Numbered as the table numbers them: ALTER carries values by number.
  for (std::size_t i = 0; i < definition.Fields.size(); ++i) {
    definition.Fields[i].SetFieldNumber(static_cast<std::int16_t>(i + 1));
  }
  definition.Indexes[0].SetFieldCount(1);
  definition.Indexes[0].SetFieldNumber(0, 1);
  definition.SecondaryCount = 0;
  definition.Options.IndexPageSize = 4096;
  definition.Options.BlobBlockSize = 512;
  return definition;
}

// Our Photos and SQLite's, filled once; every iteration copies them.
void FillOnce() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  fs::create_directories(Ours());
  {
    TOurs ours;
    TDataCursor cursor(*ours.database);
    cursor.SetTableName("Photos");
    cursor.CreateTable(PhotosDefinition(), true);
    // Shared, as the program opens its tables.
    cursor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    for (int row = 1; row <= kRows; ++row) {
      if (row % kBatch == 1) ours.database->StartTransaction(nullptr);
      cursor.InitRecordDefaults(record.data());
      cursor.SetFieldData(1, record.data(), &row);
      const std::string name = NameOf(row);
      cursor.SetFieldData(2, record.data(), name.c_str());
      const std::int32_t rating = row % 5;
      cursor.SetFieldData(3, record.data(), &rating);
      const std::vector<std::uint8_t> photo = PhotoOf(row);
      std::int32_t size = 0;
      cursor.OpenBlob(4, record.data(), false, bomWrite, false, size);
      cursor.WriteBlob(4, record.data(), false, static_cast<std::int32_t>(photo.size()), photo.data(), 0);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      cursor.FreeRecordBlobs(record.data());
      if (row % kBatch == 0 || row == kRows) ours.database->Commit(true, true);
    }
    cursor.Close();
  }
  fs::create_directories(Filled());
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    fs::copy_file(Ours() / (std::string("Photos") + extension), Filled() / (std::string("Photos") + extension));
  }

  sqlite3* sqlite = nullptr;
  sqlite3_open(SqliteFilled().string().c_str(), &sqlite);
  sqlite3_exec(sqlite, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(sqlite, "CREATE TABLE Photos (Id INTEGER PRIMARY KEY, Name TEXT, Rating INTEGER, Photo BLOB)", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  for (int row = 1; row <= kRows; ++row) {
    if (row % kBatch == 1) sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    const std::string name = NameOf(row);
    const std::vector<std::uint8_t> photo = PhotoOf(row);
    sqlite3_bind_int(insert, 1, row);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, row % 5);
    sqlite3_bind_blob(insert, 4, photo.data(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    if (row % kBatch == 0 || row == kRows) sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close(sqlite);
}

// Our folder holds the filled table again, and nothing else.
void ResetOurs() {
  fs::remove_all(Ours());
  fs::create_directories(Ours());
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    fs::copy_file(Filled() / (std::string("Photos") + extension), Ours() / (std::string("Photos") + extension));
  }
}

sqlite3* ResetSqlite() {
  fs::remove(SqliteFile());
  fs::copy_file(SqliteFilled(), SqliteFile());
  sqlite3* sqlite = nullptr;
  sqlite3_open(SqliteFile().string().c_str(), &sqlite);
  sqlite3_exec(sqlite, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return sqlite;
}

// `work` on an exclusive cursor of Photos (closed), from the filled files.
template <class Work>
void RunOurs(benchmark::State& state, Work&& work) {
  for (auto _ : state) {
    state.PauseTiming();
    FillOnce();
    ResetOurs();
    state.ResumeTiming();
    TOurs ours;
    TDataCursor cursor(*ours.database);
    cursor.SetTableName("Photos");
    cursor.Exclusive = true;
    work(cursor);
    state.PauseTiming();
    cursor.Open();
    if (cursor.GetTableRecordCount() != kRows) Fail(state, "rows lost");
    cursor.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Photos' definition as it stands, changed by `change`, altered.
template <class Change>
void AlterOurs(benchmark::State& state, Change&& change) {
  RunOurs(state, [&](TDataCursor& cursor) {
    TTableDefinition definition = PhotosDefinition();
    change(definition);
    cursor.AlterTable(definition, true);
  });
}

template <class Statements>
void RunSqlite(benchmark::State& state, Statements&& statements) {
  for (auto _ : state) {
    state.PauseTiming();
    FillOnce();
    sqlite3* sqlite = ResetSqlite();
    state.ResumeTiming();
    for (const char* text : statements) {
      if (sqlite3_exec(sqlite, text, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(state, sqlite3_errmsg(sqlite));
    }
    sqlite3_close(sqlite);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_AddIndex_Ours(benchmark::State& state) {
  AlterOurs(state, [](TTableDefinition& definition) {
    definition.Indexes[1].SetName("ByName");
    definition.Indexes[1].SetFieldCount(1);
    definition.Indexes[1].SetFieldNumber(0, 2);
    definition.SecondaryCount = 1;
  });
}

void BM_AddIndex_SQLite(benchmark::State& state) {
  RunSqlite(state, std::vector<const char*>{"CREATE INDEX ByName ON Photos (Name)"});
}

void BM_AlterAddColumn_Ours(benchmark::State& state) {
  AlterOurs(state, [](TTableDefinition& definition) { definition.Fields.push_back(Field("Note", fldString, 20)); });
}

void BM_Optimize_Ours(benchmark::State& state) {
  RunOurs(state, [](TDataCursor& cursor) { cursor.OptimizeTable("", true); });
}

void BM_AlterAddColumn_SQLite(benchmark::State& state) {
  RunSqlite(state, std::vector<const char*>{"BEGIN", "ALTER TABLE Photos ADD COLUMN Note TEXT",
                                            "UPDATE Photos SET Note = ''", "COMMIT"});
}

BENCHMARK(BM_AddIndex_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AddIndex_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AlterAddColumn_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Optimize_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AlterAddColumn_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_AddIndex_Ours/iterations:2", "BM_AddIndex_SQLite/iterations:2"},
       {"BM_AlterAddColumn_Ours/iterations:2", "BM_Optimize_Ours/iterations:2"},
       {"BM_AlterAddColumn_Ours/iterations:2", "BM_AlterAddColumn_SQLite/iterations:2"}});
}
