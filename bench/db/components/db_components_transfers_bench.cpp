// Delimited text in and out of a table of 100,000 photo rows (Id, album,
// file name, size, caption, path), through the table component as the
// program runs it (the table opened shared, on disk), each beside the
// sqlite3 shell doing the same in the same run:
// - exporting every row as comma-separated text with a header line
//   (sqlite3: ".headers on", ".mode csv", ".output"); ours flushes the
//   file before it takes its name, the shell does not flush at all;
// - importing that file into an empty table (sqlite3: ".import --csv
//   --skip 1"); both hold one transaction and commit it durably (ours
//   through its rollback journal, SQLite with its rollback journal and
//   synchronous FULL);
// - the same two through the EXPORT TABLE and IMPORT TABLE statements of
//   a query component.
// The shell runs as a child process; its start-up is a few milliseconds of
// runs that take hundreds. Prints each pair's speed ratio (anchor time /
// ours) after the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_table.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr char kDate[] = "yyyy-mm-dd";
constexpr char kTime[] = "hh:mm:ss";
constexpr char kSqliteTable[] =
    "CREATE TABLE Photos (Id INTEGER PRIMARY KEY, CollectionId INTEGER, FileName TEXT, FileSize REAL, Caption "
    "TEXT, Path TEXT)";

std::string FileNameOf(int row) { return "IMG_" + std::to_string(100000 + row * 7 % 90000) + ".jpg"; }
std::string CaptionOf(int row) { return row % 7 == 0 ? std::string() : "at the \"lake\", " + std::to_string(row % 31); }
std::string PathOf(int row) { return "/home/user/Pictures/" + std::to_string(2000 + row % 24) + "/trip/"; }

const fs::path& Ours() {
  static const fs::path folder = [] {
    const fs::path path = pictova::bench::ScratchFolder() / "ours";
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

void CreateTable(const std::string& name) {
  TVellumTable table(nullptr);
  table.SetDatabaseName(Ours().string());
  table.SetTableName(name);
  const auto add = [&](const char* field, TFieldType type, bool required, int size) {
    TVellumFieldDef& def = table.FieldDefs().AddFieldDef();
    def.SetName(field);
    def.SetDataType(type);
    def.SetRequired(required);
    if (size > 0) def.SetSize(size);
  };
  add("Id", ftInteger, true, 0);
  add("CollectionId", ftInteger, true, 0);
  add("FileName", ftString, true, 60);
  add("FileSize", ftFloat, true, 0);
  add("Caption", ftString, false, 40);
  add("Path", ftString, true, 120);
  table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
  table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
}

// The source table, made and filled once, in one transaction.
const std::string& Source() {
  static const std::string name = [] {
    CreateTable("Source");
    TVellumTable table(nullptr);
    table.SetDatabaseName(Ours().string());
    table.SetTableName("Source");
    table.Open();
    table.Database()->StartTransaction(nullptr);
    for (int row = 1; row <= kRows; ++row) {
      table.Append();
      table.FieldByName("Id").SetAsInteger(row);
      table.FieldByName("CollectionId").SetAsInteger(row % 40);
      table.FieldByName("FileName").SetAsString(FileNameOf(row));
      table.FieldByName("FileSize").SetAsFloat(1000.5 + row);
      if (!CaptionOf(row).empty()) table.FieldByName("Caption").SetAsString(CaptionOf(row));
      table.FieldByName("Path").SetAsString(PathOf(row));
      table.Post();
    }
    table.Database()->Commit(true);
    return std::string("Source");
  }();
  return name;
}

const fs::path& SqliteSource() {
  static const fs::path path = [] {
    const fs::path file = pictova::bench::ScratchFolder() / "source.db";
    sqlite3* sqlite = nullptr;
    sqlite3_open(file.string().c_str(), &sqlite);
    sqlite3_exec(sqlite, kSqliteTable, nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int row = 1; row <= kRows; ++row) {
      const std::string name = FileNameOf(row), caption = CaptionOf(row), path = PathOf(row);
      sqlite3_bind_int(insert, 1, row);
      sqlite3_bind_int(insert, 2, row % 40);
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, 1000.5 + row);
      if (caption.empty()) {
        sqlite3_bind_null(insert, 5);
      } else {
        sqlite3_bind_text(insert, 5, caption.c_str(), -1, SQLITE_TRANSIENT);
      }
      sqlite3_bind_text(insert, 6, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(sqlite);
    return file;
  }();
  return path;
}

std::string OurFile() { return (Ours() / "photos.csv").string(); }

void RunStatement(const std::string& text) {
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Ours().string());
  query.SQL().Add(text);
  query.ExecSQL();
  if (query.RowsAffected() != kRows) std::abort();
}

void BM_Export_Ours(benchmark::State& state) {
  TVellumTable table(nullptr);
  table.SetDatabaseName(Ours().string());
  table.SetTableName(Source());
  for (auto _ : state) {
    if (table.ExportTable(OurFile(), ',', true, nullptr, kDate, kTime, '.') != kRows) {
      state.SkipWithError("not every row was written");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ExportStatement_Ours(benchmark::State& state) {
  Source();
  for (auto _ : state) RunStatement("EXPORT TABLE Source TO \"statement.csv\" WITH HEADERS");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Export_SQLite(benchmark::State& state) {
  const std::string database = SqliteSource().string();
  const std::string file = (pictova::bench::ScratchFolder() / "sqlite.csv").string();
  for (auto _ : state)
    pictova::bench::RunSqliteShell(database, ".headers on\n.mode csv\n.output " + file + "\nSELECT * FROM Photos;\n");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The file our export writes, which every import reads.
const std::string& SourceFile() {
  static const std::string file = [] {
    TVellumTable source(nullptr);
    source.SetDatabaseName(Ours().string());
    source.SetTableName(Source());
    source.ExportTable(OurFile(), ',', true, nullptr, kDate, kTime, '.');
    return OurFile();
  }();
  return file;
}

// Times `import` into a fresh empty table each round, made by `prepare`
// (given the round) outside the timing.
template <class Prepare, class Import>
void TimeImports(benchmark::State& state, Prepare&& prepare, Import&& import) {
  SourceFile();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = prepare(++round);
    state.ResumeTiming();
    import(target);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Import_Ours(benchmark::State& state) {
  TimeImports(
      state,
      [](int round) {
        const std::string name = "Target" + std::to_string(round);
        CreateTable(name);
        return name;
      },
      [&](const std::string& name) {
        TVellumTable target(nullptr);
        target.SetDatabaseName(Ours().string());
        target.SetTableName(name);
        if (target.ImportTable(SourceFile(), ',', true, nullptr, kDate, kTime, '.') != kRows) {
          state.SkipWithError("not every row was read");
        }
      });
}

void BM_ImportStatement_Ours(benchmark::State& state) {
  TimeImports(
      state,
      [](int round) {
        const std::string name = "Statement" + std::to_string(round);
        CreateTable(name);
        return name;
      },
      [](const std::string& name) { RunStatement("IMPORT TABLE " + name + " FROM \"photos.csv\" WITH HEADERS"); });
}

void BM_Import_SQLite(benchmark::State& state) {
  TimeImports(
      state,
      [](int round) {
        const std::string database =
            (pictova::bench::ScratchFolder() / ("import" + std::to_string(round) + ".db")).string();
        sqlite3* sqlite = nullptr;
        sqlite3_open(database.c_str(), &sqlite);
        sqlite3_exec(sqlite, kSqliteTable, nullptr, nullptr, nullptr);
        sqlite3_close(sqlite);
        return database;
      },
      [](const std::string& database) {
        pictova::bench::RunSqliteShell(database, ".import --csv --skip 1 " + SourceFile() + " Photos\n");
      });
}

BENCHMARK(BM_Export_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportStatement_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Export_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportStatement_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_Export_Ours/iterations:3", "BM_Export_SQLite/iterations:3"},
       {"BM_ExportStatement_Ours/iterations:3", "BM_Export_SQLite/iterations:3"},
       {"BM_Import_Ours/iterations:3", "BM_Import_SQLite/iterations:3"},
       {"BM_ImportStatement_Ours/iterations:3", "BM_Import_SQLite/iterations:3"}});
}
