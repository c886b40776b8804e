// Whole-table text and check benchmarks, each beside its anchor in the
// same run on the same 20,000 rows (Id integer, Name string, Price float,
// Notes string), both on disk:
// - exporting the table as comma-separated text, against the sqlite3 shell
//   writing the same table with ".mode csv";
// - importing that text into an empty table in one transaction, against
//   the sqlite3 shell's ".import --csv" (which holds one transaction too);
// - verifying the table (records, checksums, keys of the primary and one
//   secondary index, index trees), against PRAGMA integrity_check.
// The shell runs as a child process; its start-up is a few milliseconds of
// runs that take hundreds. Prints each pair's speed ratio (anchor / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/db/cursor/bench_fields.h"
#include "bench/db/cursor/sqlite_integrity.h"
#include "bench/support/bench_support.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace {

using namespace pictova::db;
using pictova::bench::Field;
namespace fs = std::filesystem;

// Both tables hold this many rows. Each export and import is checked against it, and it sets the
// items-per-second figures.
constexpr int kRows = 20000;

// The folder is built once per process and named with the process ID, so two runs at once keep
// apart. The "ours" subfolder is made here because TOurs opens it as a directory. main removes the
// whole folder at the end.
const fs::path& BenchFolder() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("pictova-text-io-bench-" + std::to_string(getpid()));
    fs::create_directories(path / "ours");
    return path;
  }();
  return folder;
}

// Names are scattered by multiplying by 7919 modulo 100003, so the ByName index gets its keys out
// of order: row 1 gives "photo 7919", and row 13 gives 102947 - 100003 = "photo 2944".
std::string NameOf(int row) { return "photo " + std::to_string((row * 7919) % 100003); }
// Every note holds a comma and double quotes, so both exporters meet fields that CSV has to quote.
std::string NotesOf(int row) { return "taken in the garden, \"roses\" " + std::to_string(row % 977); }

// Owns the engine, its one session and the directory over the "ours" folder. The constructor
// activates the engine, then creates the session, then opens the directory, and each step needs
// the one before it. The destructor frees the session.
struct TOurs {
  TOurs() {
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    database = session->OpenDirectory("Bench", (BenchFolder() / "ours").string(), false);
  }
  ~TOurs() { engine.FreeSession(session); }

  // A fresh table with a primary index on Id and a secondary one on Name.
  std::unique_ptr<TDataCursor> Create(const std::string& name) {
    // Fields are numbered from 1 in the index slots below, so field 1 is Id and field 2 is Name.
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Name", fldString, 24),
                                               Field("Price", fldFloat), Field("Notes", fldString, 60)};
    TIndexSlots slots{};
    slots[0].SetFieldCount(1);
    slots[0].SetFieldNumber(0, 1);
    slots[1].SetName("ByName");
    slots[1].SetFieldCount(1);
    slots[1].SetFieldNumber(0, 2);
    auto cursor = std::make_unique<TDataCursor>(*database);
    cursor->SetTableName(name);
    // The 1 beside the slots counts the one secondary index, set in slot 1. The table with no
    // secondary index passes 0 here.
    cursor->CreateTable(TTableDefinition{fields, slots, 1, TTableOptions{}}, true);
    return cursor;
  }

  // Every row goes in under one transaction with one commit. The cursor is left open, and Source()
  // keeps it that way.
  void Fill(TDataCursor& cursor) {
    cursor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    database->StartTransaction(nullptr);
    for (int row = 1; row <= kRows; ++row) {
      // The buffer is reset to defaults for each row before its four fields are set.
      cursor.InitRecordDefaults(record.data());
      cursor.SetFieldData(1, record.data(), &row);
      const std::string name = NameOf(row);
      cursor.SetFieldData(2, record.data(), name.c_str());
      // Multiples of 0.25 are exact binary fractions; for example, row 3 stores 0.75.
      const double price = row * 0.25;
      cursor.SetFieldData(3, record.data(), &price);
      const std::string notes = NotesOf(row);
      cursor.SetFieldData(4, record.data(), notes.c_str());
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    database->Commit(true, true);
  }

  // Returns pointers into the cursor's own descriptors for fields 1 to 4, in order. They serve as
  // the export's column list while the cursor lives.
  std::vector<const TFieldDescriptor*> Columns(TDataCursor& cursor) {
    std::vector<const TFieldDescriptor*> columns;
    for (int n = 1; n <= 4; ++n) columns.push_back(&cursor.FieldByNumber(n));
    return columns;
  }

  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
};

TOurs& Ours() {
  static TOurs ours;
  return ours;
}

// The source table, made once.
TDataCursor& Source() {
  // The first benchmark to call Source() pays for creating and filling the table. Each caller
  // calls it before its timed loop.
  static std::unique_ptr<TDataCursor> cursor = [] {
    auto made = Ours().Create("Source");
    Ours().Fill(*made);
    return made;
  }();
  return *cursor;
}

// INTEGER PRIMARY KEY makes Id the rowid, matching our primary index on Id.
const char* const kSqliteTable = "CREATE TABLE Photos (Id INTEGER PRIMARY KEY, Name TEXT, Price REAL, Notes TEXT)";

// The SQLite copy of the source rows, made once.
const fs::path& SqliteSource() {
  // Holds the same rows and the same ByName index as our source table, written in one transaction.
  static const fs::path path = [] {
    const fs::path file = BenchFolder() / "source.db";
    sqlite3* sqlite = nullptr;
    sqlite3_open(file.string().c_str(), &sqlite);
    sqlite3_exec(sqlite, kSqliteTable, nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite, "CREATE INDEX ByName ON Photos (Name)", nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int row = 1; row <= kRows; ++row) {
      const std::string name = NameOf(row);
      const std::string notes = NotesOf(row);
      sqlite3_bind_int(insert, 1, row);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, row * 0.25);
      sqlite3_bind_text(insert, 4, notes.c_str(), -1, SQLITE_TRANSIENT);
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

const std::string& OurExportFile() {
  static const std::string file = (BenchFolder() / "ours.csv").string();
  return file;
}

void BM_Export_Ours(benchmark::State& state) {
  TDataCursor& cursor = Source();
  const auto columns = Ours().Columns(cursor);
  for (auto _ : state) {
    // ExportTable returns the number of rows it wrote. The 4 is the length of the columns list.
    const std::int32_t written =
        cursor.ExportTable(OurExportFile(), ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, columns.data(), 4);
    if (written != kRows) state.SkipWithError("not every row was written");
  }
  // Both sides count rows, so their items-per-second figures compare directly.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Export_SQLite(benchmark::State& state) {
  const std::string database = SqliteSource().string();
  const std::string file = (BenchFolder() / "sqlite.csv").string();
  for (auto _ : state) {
    // Each iteration starts the shell as a child process, which both opens the database and writes
    // the file.
    pictova::bench::RunSqliteShell(database, ".headers on\n.mode csv\n.output " + file + "\nSELECT * FROM Photos;\n");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Import_Ours(benchmark::State& state) {
  // The file the export wrote.
  TDataCursor& source = Source();
  const auto sourceColumns = Ours().Columns(source);
  // Exporting here means the file exists even when BM_Export_Ours is filtered out of the run.
  source.ExportTable(OurExportFile(), ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, sourceColumns.data(), 4);
  // The counter gives each iteration its own empty table (Target1, Target2 and so on). Creating
  // and opening that table is left out of the timing.
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto target = Ours().Create("Target" + std::to_string(++round));
    target->Open();
    state.ResumeTiming();
    // The transaction and its commit are inside the timing, matching the shell's
    // single-transaction import.
    Ours().database->StartTransaction(nullptr);
    const std::int32_t read = target->ImportTable(OurExportFile(), ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd",
                                                  1023, nullptr, 0);
    Ours().database->Commit(true, true);
    if (read != kRows) state.SkipWithError("not every row was read");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Import_SQLite(benchmark::State& state) {
  const std::string file = (BenchFolder() / "sqlite.csv").string();
  // This writes sqlite.csv itself, so the import does not depend on BM_Export_SQLite having run
  // first.
  pictova::bench::RunSqliteShell(SqliteSource().string(),
                                 ".headers on\n.mode csv\n.output " + file + "\nSELECT * FROM Photos;\n");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round builds a new database file with the same table and index. It is closed before the
    // shell opens it, so only the shell's import is timed.
    const std::string database = (BenchFolder() / ("import" + std::to_string(++round) + ".db")).string();
    sqlite3* sqlite = nullptr;
    sqlite3_open(database.c_str(), &sqlite);
    sqlite3_exec(sqlite, kSqliteTable, nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite, "CREATE INDEX ByName ON Photos (Name)", nullptr, nullptr, nullptr);
    sqlite3_close(sqlite);
    state.ResumeTiming();
    // The file's header line is skipped, as our import takes it as names.
    pictova::bench::RunSqliteShell(database, ".import --csv --skip 1 " + file + " Photos\n");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Verify_Ours(benchmark::State& state) {
  // Verification needs the table to itself.
  Source().Close();
  for (auto _ : state) {
    // Each round makes a fresh cursor marked exclusive. A false result from RepairTable marks the
    // run as failed.
    TDataCursor cursor(*Ours().database);
    cursor.SetTableName("Source");
    cursor.Exclusive = true;
    if (!cursor.RepairTable(true, false, false)) state.SkipWithError("the table is not sound");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Verify_SQLite(benchmark::State& state) {
  sqlite3* sqlite = nullptr;
  // One connection is opened outside the loop, so the timing holds only the checks.
  sqlite3_open(SqliteSource().string().c_str(), &sqlite);
  for (auto _ : state) {
    if (!pictova::bench::SqliteIntegrityOk(sqlite)) state.SkipWithError("the table is not sound");
  }
  sqlite3_close(sqlite);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A fixed count of three iterations adds "/iterations:3" to each run's name, and the pairs in main
// look the runs up by those names.
BENCHMARK(BM_Export_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Export_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Verify_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Verify_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the runs as the console reporter does and also records each run's adjusted real time by
// name. Runs with zero iterations are left out.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // This time is per iteration, in the benchmark's unit (milliseconds for all six), so each
      // ratio has no unit.
      if (run.iterations > 0) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_Export_Ours/iterations:3", "BM_Export_SQLite/iterations:3"},
      {"BM_Import_Ours/iterations:3", "BM_Import_SQLite/iterations:3"},
      {"BM_Verify_Ours/iterations:3", "BM_Verify_SQLite/iterations:3"},
  };
  std::printf("\nspeed ratio (anchor time / ours; above 1 means faster)\n");
  for (const auto& [ours, anchor] : pairs) {
    const auto a = reporter.seconds.find(ours), b = reporter.seconds.find(anchor);
    // A pair is skipped when either side did not run, for example when filtered out, or when our
    // time is not positive, so the division below never fails.
    if (a == reporter.seconds.end() || b == reporter.seconds.end() || a->second <= 0) continue;
    // For example, ours at 100 ms against the anchor at 250 ms prints 2.50 and then 0.40x.
    std::printf("  %-40s %.2f (ours / anchor %.2fx)\n", ours, b->second / a->second, a->second / b->second);
  }
  // Removes both databases, both CSV files and our tables. After that the support library's
  // scratch folder is removed as well.
  fs::remove_all(BenchFolder());
  pictova::bench::RemoveScratchFolder();
  benchmark::Shutdown();
  return 0;
}
