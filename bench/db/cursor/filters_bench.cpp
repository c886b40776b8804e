// Filters and table maintenance, each beside SQLite in the same run on the
// same rows (100,000, or PICTOVA_BENCH_ROWS: 10,000 and 1,000,000 are run
// by hand; Id primary, Value an indexed integer, Amount an unindexed
// integer, Name a string, Photo a 400-byte BLOB):
// - a range condition on Value that an index serves, returning 1,000 rows
//   (filter set, every visible row read, filter dropped), against SQLite's
//   SELECT through its index on Value;
// - a condition on Amount that no index serves, with the visible rows
//   counted, against SQLite's SELECT count(*) with the same condition;
// - optimising the table (no backups kept) against SQLite's VACUUM, both
//   on disk and flushed.
// The first two run with the table opened exclusive (_Ours) and opened
// shared (_Shared, as the program opens its tables), and the same 1,000-row
// range read through a condition on Amount, which no index serves
// (BM_UnindexedRange); each shared run's ratio to its exclusive run is
// printed beside the ratios to SQLite. Those six and their anchors run
// fifteen short times each, the runs of all benchmarks interleaved in random
// order, and the fastest run of each is set against the others' (medians
// are printed too). On a shared virtual machine a processor runs the same
// code up to 1.7 times slower for seconds at a time, by turns: a few
// medians could each fall on such a stretch for one mode only, while the
// fastest of fifteen runs spread over the whole program is one on an
// undisturbed processor for every benchmark. Noise only adds time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/db/cursor/bench_fields.h"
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

const int kRows = pictova::bench::BenchRows(2000);
constexpr int kRangeRows = 1000;
constexpr std::size_t kBlobSize = 400;

// Row i: Value and Amount two permutations of 0 .. kRows - 1.
std::vector<int> Values() {
  std::vector<int> values(kRows);
  for (int i = 0; i < kRows; ++i) values[static_cast<std::size_t>(i)] = i;
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  return values;
}
int AmountOf(int row) { return static_cast<int>((static_cast<std::int64_t>(row) * 7919) % kRows); }
std::vector<std::uint8_t> BlobOf(int row) {
  std::vector<std::uint8_t> bytes(kBlobSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + row);
  return bytes;
}

struct TOurs {
  TOurs() {
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    fs::create_directories(pictova::bench::ScratchFolder() / "ours");
    database = session->OpenDirectory("Bench", (pictova::bench::ScratchFolder() / "ours").string(), false);
    cursor = new TDataCursor(*database);
    cursor->SetTableName("Rows");
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Value", fldInteger),
                                               Field("Amount", fldInteger), Field("Name", fldString, 24),
                                               Field("Photo", fldBlob)};
    TIndexSlots slots{};
    slots[0].SetFieldCount(1);
    slots[0].SetFieldNumber(0, 1);
    slots[1].SetName("ByValue");
    slots[1].SetFieldCount(1);
    slots[1].SetFieldNumber(0, 2);
    TTableOptions options;
    options.BlobBlockSize = 512;
    cursor->CreateTable(TTableDefinition{fields, slots, 1, options}, true);
    cursor->Exclusive = true;
    cursor->Open();
    const std::vector<int> values = Values();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
    database->StartTransaction(nullptr);
    for (int row = 1; row <= kRows; ++row) {
      if (row % 10000 == 0) {
        database->Commit(false, true);
        database->StartTransaction(nullptr);
      }
      cursor->InitRecordDefaults(record.data());
      const int value = values[static_cast<std::size_t>(row - 1)];
      const int amount = AmountOf(row);
      const std::string name = "photo " + std::to_string(row);
      cursor->SetFieldData(1, record.data(), &row);
      cursor->SetFieldData(2, record.data(), &value);
      cursor->SetFieldData(3, record.data(), &amount);
      cursor->SetFieldData(4, record.data(), name.c_str());
      const std::vector<std::uint8_t> blob = BlobOf(row);
      std::int32_t size = 0;
      cursor->OpenBlob(5, record.data(), false, bomWrite, false, size);
      cursor->WriteBlob(5, record.data(), false, static_cast<std::int32_t>(blob.size()), blob.data(), 0);
      cursor->AppendRecord(record.data(), false, true, false, false, false);
      cursor->FreeRecordBlobs(record.data());
    }
    database->Commit(true, true);
  }
  ~TOurs() {
    delete cursor;
    engine.FreeSession(session);
  }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
  TDataCursor* cursor;
};

// Made once and left to the end of the process: the scratch folder goes
// before static objects would be destroyed.
TOurs& Ours() {
  static TOurs* ours = new TOurs();
  return *ours;
}

// The filled table's cursor, reopened exclusive or shared as asked. Both
// modes start from a table opened afresh, as the program opens it: the
// pool the filling left behind would serve one mode's reads from memory.
TDataCursor& OursOpened(bool exclusive) {
  TDataCursor& cursor = *Ours().cursor;
  cursor.Close();
  cursor.Exclusive = exclusive;
  cursor.Open();
  return cursor;
}

sqlite3* Sqlite() {
  static sqlite3* db = [] {
    const fs::path path = pictova::bench::ScratchFolder() / "anchor.db";
    sqlite3* sqlite = nullptr;
    sqlite3_open(path.string().c_str(), &sqlite);
    sqlite3_exec(sqlite, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite,
                 "CREATE TABLE Rows (Id INTEGER PRIMARY KEY, Value INTEGER, Amount INTEGER, Name TEXT, Photo BLOB);"
                 "CREATE INDEX ByValue ON Rows (Value)",
                 nullptr, nullptr, nullptr);
    const std::vector<int> values = Values();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO Rows VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    for (int row = 1; row <= kRows; ++row) {
      const std::string name = "photo " + std::to_string(row);
      const std::vector<std::uint8_t> blob = BlobOf(row);
      sqlite3_bind_int(insert, 1, row);
      sqlite3_bind_int(insert, 2, values[static_cast<std::size_t>(row - 1)]);
      sqlite3_bind_int(insert, 3, AmountOf(row));
      sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    return sqlite;
  }();
  return db;
}

// Reads every row of a 1,000-row range of `column`.
void RangeRead(benchmark::State& state, bool exclusive, const char* column) {
  TDataCursor& cursor = OursOpened(exclusive);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  int low = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    const std::string text = std::string(column) + " >= " + std::to_string(low) + " AND " + column + " < " +
                             std::to_string(low + kRangeRows);
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text.c_str(), filter, false, false, false, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) ++rows;
    cursor.DropFilter(filter);
    low = (low + 7919) % (kRows - kRangeRows);
  }
  if (rows != state.iterations() * kRangeRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

void RangeReadSqlite(benchmark::State& state, const char* query) {
  sqlite3* sqlite = Sqlite();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(sqlite, query, -1, &select, nullptr);
  int low = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, low);
    sqlite3_bind_int(select, 2, low + kRangeRows);
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(select, 4));
      ++rows;
    }
    sqlite3_reset(select);
    low = (low + 7919) % (kRows - kRangeRows);
  }
  sqlite3_finalize(select);
  if (rows != state.iterations() * kRangeRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

void BM_IndexRange_Ours(benchmark::State& state) { RangeRead(state, true, "Value"); }
void BM_IndexRange_Shared(benchmark::State& state) { RangeRead(state, false, "Value"); }
void BM_IndexRange_SQLite(benchmark::State& state) {
  RangeReadSqlite(state, "SELECT * FROM Rows WHERE Value >= ? AND Value < ?");
}
void BM_UnindexedRange_Ours(benchmark::State& state) { RangeRead(state, true, "Amount"); }
void BM_UnindexedRange_Shared(benchmark::State& state) { RangeRead(state, false, "Amount"); }
void BM_UnindexedRange_SQLite(benchmark::State& state) {
  RangeReadSqlite(state, "SELECT * FROM Rows WHERE Amount >= ? AND Amount < ?");
}

void UnindexedFilter(benchmark::State& state, bool exclusive) {
  TDataCursor& cursor = OursOpened(exclusive);
  int bound = kRows / 10;
  for (auto _ : state) {
    const std::string text = "Amount > " + std::to_string(bound);
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text.c_str(), filter, false, false, false, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    benchmark::DoNotOptimize(cursor.GetRecordCount());
    cursor.DropFilter(filter);
    bound = (bound + 7919) % kRows;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_UnindexedFilter_Ours(benchmark::State& state) { UnindexedFilter(state, true); }
void BM_UnindexedFilter_Shared(benchmark::State& state) { UnindexedFilter(state, false); }

void BM_UnindexedFilter_SQLite(benchmark::State& state) {
  sqlite3* sqlite = Sqlite();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(sqlite, "SELECT count(*) FROM Rows WHERE Amount > ?", -1, &select, nullptr);
  int bound = kRows / 10;
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, bound);
    sqlite3_step(select);
    benchmark::DoNotOptimize(sqlite3_column_int(select, 0));
    sqlite3_reset(select);
    bound = (bound + 7919) % kRows;
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Optimize_Ours(benchmark::State& state) {
  TDataCursor& cursor = OursOpened(true);
  cursor.Close();
  for (auto _ : state) {
    if (cursor.OptimizeTable("", true) != kRows) state.SkipWithError("wrong row count");
  }
  cursor.Open();
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Optimize_SQLite(benchmark::State& state) {
  sqlite3* sqlite = Sqlite();
  for (auto _ : state) {
    if (sqlite3_exec(sqlite, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("VACUUM failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

constexpr int kRepetitions = 15;
constexpr double kRunSeconds = 0.2;

double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// One of the interleaved benchmarks set against each other by their fastest
// runs.
void Repeated(benchmark::internal::Benchmark* benchmark, benchmark::TimeUnit unit) {
  benchmark->Unit(unit)
      ->MinTime(kRunSeconds)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("fastest", Fastest)
      ->DisplayAggregatesOnly();
}

BENCHMARK(BM_IndexRange_Ours)->Apply([](auto* b) { Repeated(b, benchmark::kNanosecond); });
BENCHMARK(BM_IndexRange_Shared)->Apply([](auto* b) { Repeated(b, benchmark::kNanosecond); });
BENCHMARK(BM_IndexRange_SQLite)->Apply([](auto* b) { Repeated(b, benchmark::kNanosecond); });
BENCHMARK(BM_UnindexedRange_Ours)->Apply([](auto* b) { Repeated(b, benchmark::kMillisecond); });
BENCHMARK(BM_UnindexedRange_Shared)->Apply([](auto* b) { Repeated(b, benchmark::kMillisecond); });
BENCHMARK(BM_UnindexedRange_SQLite)->Apply([](auto* b) { Repeated(b, benchmark::kMillisecond); });
BENCHMARK(BM_UnindexedFilter_Ours)->Apply([](auto* b) { Repeated(b, benchmark::kMillisecond); });
BENCHMARK(BM_UnindexedFilter_Shared)->Apply([](auto* b) { Repeated(b, benchmark::kMillisecond); });
BENCHMARK(BM_UnindexedFilter_SQLite)->Apply([](auto* b) { Repeated(b, benchmark::kMillisecond); });
BENCHMARK(BM_Optimize_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Optimize_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  // Interleaved unless the command line says otherwise (a later flag wins).
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + std::min(argc, 1), interleave.data());
  int count = static_cast<int>(args.size());
  // Named as the library names the runs: the time with three decimals.
  char seconds[16];
  const auto written = std::to_chars(seconds, seconds + sizeof seconds, kRunSeconds, std::chars_format::fixed, 3);
  const std::string suffix =
      "/min_time:" + std::string(seconds, written.ptr) + "/repeats:" + std::to_string(kRepetitions) + "_fastest";
  const auto fastest = [&](const char* name) { return std::string(name) + suffix; };
  static const std::string names[] = {
      fastest("BM_IndexRange_Ours"),      fastest("BM_IndexRange_Shared"),      fastest("BM_IndexRange_SQLite"),
      fastest("BM_UnindexedRange_Ours"),  fastest("BM_UnindexedRange_Shared"),  fastest("BM_UnindexedRange_SQLite"),
      fastest("BM_UnindexedFilter_Ours"), fastest("BM_UnindexedFilter_Shared"), fastest("BM_UnindexedFilter_SQLite")};
  const auto at = [&](int i) { return names[i].c_str(); };
  return pictova::bench::RunWithSpeedRatios(count, args.data(),
                                            {{at(0), at(2)},
                                             {at(1), at(2)},
                                             {at(1), at(0)},
                                             {at(3), at(5)},
                                             {at(4), at(5)},
                                             {at(4), at(3)},
                                             {at(6), at(8)},
                                             {at(7), at(8)},
                                             {at(7), at(6)},
                                             {"BM_Optimize_Ours/iterations:2", "BM_Optimize_SQLite/iterations:2"}});
}
