// Cursor benchmarks, each beside its anchor in the same run on the same
// data:
// - point lookups by a unique integer key in a table of 1,000,000 rows,
//   against SQLite's SELECT by INTEGER PRIMARY KEY;
// - 100,000 appends to a table with one secondary index, in one
//   transaction, against SQLite inserting the same rows into a table with
//   the same index in one transaction (both on disk, committed with a
//   flush to the device);
// - updating every other row of a table of 5,000, 40,000 and 400,000 rows
//   in one transaction (so each update holds a record lock of its own until
//   the commit; the cost must grow linearly with the rows), against
//   SQLite's UPDATE of the same rows in one transaction;
// - reading a 20 KB BLOB whole, against SQLite's SELECT of the same BLOB;
// - 100,000 appends of a 10-field record in one transaction, 100,000
//   primary-key look-ups in that table, and 10,000 appends of a record
//   with a 20 KB BLOB, each committed on its own, against SQLite with its
//   rollback journal (journal DELETE) and synchronous FULL.
// Prints, after the table, each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/db/cursor/bench_fields.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace {

using namespace pictova::db;
using pictova::bench::Field;
namespace fs = std::filesystem;

// Row counts for the lookup and append tables; PointLookup fills kLookupRows rows before timing,
// and Appends writes kAppendRows rows in each timed iteration.
constexpr int kLookupRows = 1000000;
constexpr int kAppendRows = 100000;
constexpr std::size_t kBlobSize = 20 * 1024;

// One scratch folder for the whole process, made on the first call and removed at the end of main.
// The process id in its name keeps two runs at once from sharing files. The "ours" subfolder holds
// our tables, while the SQLite files sit beside it.
const fs::path& BenchFolder() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("pictova-cursor-bench-" + std::to_string(getpid()));
    fs::create_directories(path / "ours");
    return path;
  }();
  return folder;
}

// Gives each row a name derived from its number, so both engines store the same text; for row 2 it
// is "photo 15838" (2 × 7919 = 15838, below the modulus).
std::string NameOf(int row) { return "photo " + std::to_string((row * 7919) % 100003); }

// One engine, session and database in the bench folder.
struct TOurs {
  // Activates the engine, opens a session and opens the bench folder's "ours" subfolder as the
  // directory "Bench"; every cursor made through this object is built on that directory.
  TOurs() {
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    database = session->OpenDirectory("Bench", (BenchFolder() / "ours").string(), false);
  }
  // Cursors are deleted first, while the directory they were built on is still open, and only then
  // is the session freed.
  ~TOurs() {
    for (TDataCursor* cursor : cursors) delete cursor;
    engine.FreeSession(session);
  }
  // Id integer (primary), Name string(24) (secondary when asked), Photo BLOB.
  TDataCursor& Create(const std::string& name, bool secondary) {
    // Field numbers are 1-based in the calls below: Id is 1, Name 2, Photo 3.
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Name", fldString, 24),
                                               Field("Photo", fldBlob)};
    // Slot 0 is the primary index, on field 1 (Id); slot 1 is filled only when a secondary index
    // on Name is asked for.
    TIndexSlots slots{};
    slots[0].SetFieldCount(1);
    slots[0].SetFieldNumber(0, 1);
    if (secondary) {
      slots[1].SetName("ByName");
      slots[1].SetFieldCount(1);
      slots[1].SetFieldNumber(0, 2);
    }
    // Each call adds a new cursor that stays alive until this object is destroyed, so a benchmark
    // that calls Create on every iteration keeps them all and closes each one itself.
    auto* cursor = new TDataCursor(*database);
    cursors.push_back(cursor);
    cursor->SetTableName(name);
    TTableOptions options;
    options.BlobBlockSize = 4096;
    // The third member of the definition is the number of secondary slots in use, 1 or 0, matching
    // whether slot 1 was filled; BLOBs get 4,096-byte blocks.
    cursor->CreateTable(TTableDefinition{fields, slots, secondary ? 1 : 0, options}, true);
    cursor->Open();
    return *cursor;
  }
  // Appends the rows in transactions of `batch` rows.
  void Fill(TDataCursor& cursor, int rows, int batch) {
    // One record buffer, sized by the cursor, is reset with InitRecordDefaults and reused for
    // every row.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    database->StartTransaction(nullptr);
    for (int row = 1; row <= rows; ++row) {
      // The commit comes before the row is written, so with batch 10,000 the first transaction
      // holds rows 1 to 9,999 and the next starts at row 10,000. A batch larger than `rows` never
      // triggers it, so all rows go into the one transaction opened above and committed at the
      // end.
      if (row % batch == 0) {
        database->Commit(false, true);
        database->StartTransaction(nullptr);
      }
      cursor.InitRecordDefaults(record.data());
      cursor.SetFieldData(1, record.data(), &row);
      const std::string name = NameOf(row);
      cursor.SetFieldData(2, record.data(), name.c_str());
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // The final commit passes true as its first argument, unlike the intermediate commits, which
    // pass false.
    database->Commit(true, true);
  }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
  std::vector<TDataCursor*> cursors;
};

// Deletes any file of that name first, so every call starts from an empty database holding only
// the table that `create` makes; the default is the three-column Photos table the cursor tables
// mirror.
sqlite3* OpenSqlite(const std::string& name,
                    const char* create = "CREATE TABLE Photos (Id INTEGER PRIMARY KEY, Name TEXT, Photo BLOB)") {
  const fs::path path = BenchFolder() / name;
  fs::remove(path);
  sqlite3* sqlite = nullptr;
  sqlite3_open(path.string().c_str(), &sqlite);
  // The rollback journal in DELETE mode with synchronous FULL: the safety
  // our commits give.
  sqlite3_exec(sqlite, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(sqlite, create, nullptr, nullptr, nullptr);
  return sqlite;
}

// Splits rows into transactions exactly as TOurs::Fill does, committing just before each row whose
// number is a multiple of `batch`, so both engines commit at the same rows. The Photo column is
// left NULL.
void FillSqlite(sqlite3* sqlite, int rows, int batch) {
  sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos (Id, Name) VALUES (?, ?)", -1, &insert, nullptr);
  for (int row = 1; row <= rows; ++row) {
    if (row % batch == 0) {
      sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    }
    const std::string name = NameOf(row);
    sqlite3_bind_int(insert, 1, row);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
}

// Point lookups.

void BM_PointLookup_Ours(benchmark::State& state) {
  // The table is built and filled before the loop, so only the look-ups are timed.
  TOurs ours;
  TDataCursor& cursor = ours.Create("Lookup", false);
  ours.Fill(cursor, kLookupRows, 10000);
  std::vector<std::uint8_t> probe(static_cast<std::size_t>(cursor.RecordBufferSize()));
  std::vector<std::uint8_t> found(probe.size());
  // Both engines seed their generator with 1, so they probe the same key sequence. Each key falls
  // in 1..kLookupRows and so names a row that exists.
  std::mt19937 random(1);
  std::int64_t hits = 0;
  for (auto _ : state) {
    const std::int32_t key = static_cast<std::int32_t>(random() % kLookupRows) + 1;
    cursor.SetFieldData(1, probe.data(), &key);
    hits += cursor.FindRecordByKey(probe.data(), found.data()) ? 1 : 0;
  }
  // Every key names an existing row, so a count of hits below the number of iterations means a
  // look-up failed.
  if (hits != state.iterations()) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations());
}

void BM_PointLookup_SQLite(benchmark::State& state) {
  sqlite3* sqlite = OpenSqlite("lookup.db");
  FillSqlite(sqlite, kLookupRows, 10000);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(sqlite, "SELECT Name FROM Photos WHERE Id = ?", -1, &select, nullptr);
  std::mt19937 random(1);
  std::int64_t hits = 0;
  // The statement is prepared once; binding and reset are the only per-look-up work beside the
  // step.
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, static_cast<int>(random() % kLookupRows) + 1);
    hits += sqlite3_step(select) == SQLITE_ROW ? 1 : 0;
    sqlite3_reset(select);
  }
  if (hits != state.iterations()) state.SkipWithError("a key was not found");
  sqlite3_finalize(select);
  sqlite3_close(sqlite);
  state.SetItemsProcessed(state.iterations());
}

// Appends with a secondary index.

void BM_Appends_Ours(benchmark::State& state) {
  // Table creation and Close run with timing paused, so each iteration times only the appends and
  // their single commit.
  TOurs ours;
  for (auto _ : state) {
    state.PauseTiming();
    TDataCursor& cursor = ours.Create("Appends", true);
    state.ResumeTiming();
    // A batch of kAppendRows + 1 is never reached, so all 100,000 rows land in one transaction.
    ours.Fill(cursor, kAppendRows, kAppendRows + 1);
    state.PauseTiming();
    cursor.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAppendRows);
}

void BM_Appends_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite("appends.db");
    // The index is made before any row goes in, so every insert also maintains it, just as our
    // secondary slot does.
    sqlite3_exec(sqlite, "CREATE INDEX ByName ON Photos (Name)", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    FillSqlite(sqlite, kAppendRows, kAppendRows + 1);
    state.PauseTiming();
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAppendRows);
}

// Updates of every other row.

void BM_ScatteredUpdates_Ours(benchmark::State& state) {
  // The table size comes from Arg, as 5,000, 40,000 or 400,000; only even ids are updated, so
  // 5,000 rows give 2,500 updates per iteration.
  const int kUpdateRows = static_cast<int>(state.range(0));
  TOurs ours;
  TDataCursor& cursor = ours.Create("Updates", true);
  ours.Fill(cursor, kUpdateRows, kUpdateRows + 1);
  std::vector<std::uint8_t> probe(static_cast<std::size_t>(cursor.RecordBufferSize()));
  std::vector<std::uint8_t> record(probe.size());
  std::int64_t updated = 0;
  // `round` shifts each new name by the iteration number, so every pass writes values that differ
  // from the ones already stored and the Name index really changes.
  int round = 0;
  for (auto _ : state) {
    ++round;
    ours.database->StartTransaction(nullptr);
    for (std::int32_t id = 2; id <= kUpdateRows; id += 2) {
      cursor.SetFieldData(1, probe.data(), &id);
      // A row that is not found is skipped without counting, which the check after the loop turns
      // into an error.
      if (!cursor.FindRecordByKey(probe.data(), record.data())) continue;
      cursor.GetCurRecord(record.data(), true);
      const std::string name = NameOf(id + round);
      cursor.SetFieldData(2, record.data(), name.c_str());
      cursor.ModifyRecord(record.data(), true, false, false);
      ++updated;
    }
    ours.database->Commit(true, true);
  }
  // Expected count: iterations times half the rows, rounded down, the number of even ids in
  // 2..kUpdateRows.
  if (updated != state.iterations() * (kUpdateRows / 2)) state.SkipWithError("a row was not updated");
  state.SetItemsProcessed(updated);
}

void BM_ScatteredUpdates_SQLite(benchmark::State& state) {
  const int kUpdateRows = static_cast<int>(state.range(0));
  sqlite3* sqlite = OpenSqlite("updates.db");
  sqlite3_exec(sqlite, "CREATE INDEX ByName ON Photos (Name)", nullptr, nullptr, nullptr);
  FillSqlite(sqlite, kUpdateRows, kUpdateRows + 1);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(sqlite, "UPDATE Photos SET Name = ? WHERE Id = ?", -1, &update, nullptr);
  std::int64_t updated = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
    for (int id = 2; id <= kUpdateRows; id += 2) {
      const std::string name = NameOf(id + round);
      sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, id);
      sqlite3_step(update);
      sqlite3_reset(update);
      // sqlite3_changes reports the rows the last UPDATE changed, 1 when the id exists, so
      // `updated` counts the same thing as ours.
      updated += sqlite3_changes(sqlite);
    }
    sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
  }
  if (updated != state.iterations() * (kUpdateRows / 2)) state.SkipWithError("a row was not updated");
  sqlite3_finalize(update);
  sqlite3_close(sqlite);
  state.SetItemsProcessed(updated);
}

// Reading a BLOB.

std::vector<std::uint8_t> BlobBytes() {
  // Seed 2 makes the 20 KB of bytes the same on every call, so both engines store identical BLOBs
  // and each result can be compared with a fresh copy.
  std::vector<std::uint8_t> bytes(kBlobSize);
  std::mt19937 random(2);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void BM_ReadBlob_Ours(benchmark::State& state) {
  TOurs ours;
  TDataCursor& cursor = ours.Create("Blob", false);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  cursor.InitRecordDefaults(record.data());
  const std::int32_t id = 1;
  cursor.SetFieldData(1, record.data(), &id);
  const std::vector<std::uint8_t> bytes = BlobBytes();
  std::int32_t size = 0;
  // The BLOB is opened for writing on the record buffer, written whole at offset 0 and then
  // appended with the record; all of this runs once before the timed loop.
  cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
  cursor.WriteBlob(3, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  cursor.FreeAllBlobs(true);
  // GetCurRecord fills the buffer from the cursor's current record, and the timed loop opens the
  // BLOB through that buffer.
  cursor.GetCurRecord(record.data(), false);
  std::vector<std::uint8_t> out(kBlobSize);
  for (auto _ : state) {
    // OpenBlob in read mode sets `size`, which ReadBlob then uses as the number of bytes to copy
    // into `out`.
    cursor.OpenBlob(3, record.data(), false, bomRead, false, size);
    cursor.ReadBlob(3, record.data(), false, size, out.data(), 0);
    cursor.FreeBlob(3, record.data(), false);
  }
  // Only the last read is checked against the bytes that were written.
  if (out != bytes) state.SkipWithError("the BLOB read back differs");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlobSize));
}

void BM_ReadBlob_SQLite(benchmark::State& state) {
  sqlite3* sqlite = OpenSqlite("blob.db");
  const std::vector<std::uint8_t> bytes = BlobBytes();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (1, 'photo', ?)", -1, &insert, nullptr);
  sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  sqlite3_step(insert);
  sqlite3_finalize(insert);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(sqlite, "SELECT Photo FROM Photos WHERE Id = 1", -1, &select, nullptr);
  std::vector<std::uint8_t> out(kBlobSize);
  for (auto _ : state) {
    sqlite3_step(select);
    const void* blob = sqlite3_column_blob(select, 0);
    // The pointer from sqlite3_column_blob is valid only until the statement is reset, so the
    // bytes are copied out first.
    std::memcpy(out.data(), blob, static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    sqlite3_reset(select);
  }
  if (out != bytes) state.SkipWithError("the BLOB read back differs");
  sqlite3_finalize(select);
  sqlite3_close(sqlite);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlobSize));
}

// Ten-field records: appends in one transaction and primary-key look-ups.

constexpr int kWideRows = 100000;
// Each of these appends is committed on its own, so this count is also the number of durable
// commits in one iteration.
constexpr int kBlobAppends = 10000;

// SetFieldData gets only an address, so each member's width pairs with its column in CreateWide:
// int16 for the small int, double for the float, int64 for the large int, uint16 for the boolean.
struct TWideRow {
  std::int32_t Id;
  std::string Name;
  std::string Caption;
  std::int32_t Width;
  std::int32_t Height;
  std::int16_t Rating;
  double Exposure;
  std::int64_t Bytes;
  std::uint16_t Flag;
  std::string Camera;
};

// Row 3, for example, gives Width 1027, Height 771, Rating 3, Exposure 0.25, Bytes 1,000,111, Flag
// 1 and Camera "camera A".
TWideRow WideRow(int row) {
  return {row,
          NameOf(row),
          "caption of photo " + std::to_string(row),
          1024 + row % 3000,
          768 + row % 2000,
          static_cast<std::int16_t>(row % 6),
          1.0 / (1 + row % 500),
          1000000LL + row * 37LL,
          static_cast<std::uint16_t>(row & 1),
          row % 3 == 0 ? "camera A" : "camera B"};
}

// Ten fields with only a primary index on Id (slot 0); the definition names no secondary count or
// options, leaving those at their defaults.
TDataCursor& CreateWide(TOurs& ours, const std::string& name) {
  const std::vector<TFieldDescriptor> fields{
      Field("Id", fldInteger),      Field("Name", fldString, 24),   Field("Caption", fldString, 60),
      Field("Width", fldInteger),   Field("Height", fldInteger),    Field("Rating", fldSmallInt),
      Field("Exposure", fldFloat),  Field("Bytes", fldLargeInt),    Field("Flag", fldBoolean),
      Field("Camera", fldString, 20)};
  TIndexSlots slots{};
  slots[0].SetFieldCount(1);
  slots[0].SetFieldNumber(0, 1);
  auto* cursor = new TDataCursor(*ours.database);
  ours.cursors.push_back(cursor);
  cursor->SetTableName(name);
  cursor->CreateTable(TTableDefinition{fields, slots}, true);
  cursor->Open();
  return *cursor;
}

// All kWideRows rows go in one transaction with a single commit, matching FillWideSqlite's one
// BEGIN and COMMIT.
void FillWide(TOurs& ours, TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  ours.database->StartTransaction(nullptr);
  for (int row = 1; row <= kWideRows; ++row) {
    const TWideRow values = WideRow(row);
    cursor.InitRecordDefaults(record.data());
    cursor.SetFieldData(1, record.data(), &values.Id);
    cursor.SetFieldData(2, record.data(), values.Name.c_str());
    cursor.SetFieldData(3, record.data(), values.Caption.c_str());
    cursor.SetFieldData(4, record.data(), &values.Width);
    cursor.SetFieldData(5, record.data(), &values.Height);
    cursor.SetFieldData(6, record.data(), &values.Rating);
    cursor.SetFieldData(7, record.data(), &values.Exposure);
    cursor.SetFieldData(8, record.data(), &values.Bytes);
    cursor.SetFieldData(9, record.data(), &values.Flag);
    cursor.SetFieldData(10, record.data(), values.Camera.c_str());
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  ours.database->Commit(true, true);
}

// The SQLite counterpart of CreateWide's ten fields, in the same order, so the insert's positional
// binds line up with them.
constexpr const char* kWideCreate =
    "CREATE TABLE Photos (Id INTEGER PRIMARY KEY, Name TEXT, Caption TEXT, Width INTEGER, Height INTEGER, "
    "Rating INTEGER, Exposure REAL, Bytes INTEGER, Flag INTEGER, Camera TEXT)";

void FillWideSqlite(sqlite3* sqlite) {
  sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
  for (int row = 1; row <= kWideRows; ++row) {
    const TWideRow values = WideRow(row);
    sqlite3_bind_int(insert, 1, values.Id);
    sqlite3_bind_text(insert, 2, values.Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, values.Caption.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, values.Width);
    sqlite3_bind_int(insert, 5, values.Height);
    sqlite3_bind_int(insert, 6, values.Rating);
    sqlite3_bind_double(insert, 7, values.Exposure);
    sqlite3_bind_int64(insert, 8, values.Bytes);
    sqlite3_bind_int(insert, 9, values.Flag);
    sqlite3_bind_text(insert, 10, values.Camera.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_WideAppends_Ours(benchmark::State& state) {
  // Creation and Close are paused, so only the fill and its commit are timed; each pass creates
  // "Wide" again on a new cursor.
  TOurs ours;
  for (auto _ : state) {
    state.PauseTiming();
    TDataCursor& cursor = CreateWide(ours, "Wide");
    state.ResumeTiming();
    FillWide(ours, cursor);
    state.PauseTiming();
    cursor.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWideRows);
}

void BM_WideAppends_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite("wide.db", kWideCreate);
    state.ResumeTiming();
    FillWideSqlite(sqlite);
    state.PauseTiming();
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWideRows);
}

// 100,000 look-ups by primary key per iteration, in random order.
void BM_PrimaryLookups_Ours(benchmark::State& state) {
  TOurs ours;
  TDataCursor& cursor = CreateWide(ours, "WideLookup");
  FillWide(ours, cursor);
  std::vector<std::uint8_t> probe(static_cast<std::size_t>(cursor.RecordBufferSize()));
  std::vector<std::uint8_t> found(probe.size());
  // Seed 3 on both sides, so each engine probes the same 100,000 keys in the same order.
  std::mt19937 random(3);
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWideRows; ++i) {
      const std::int32_t key = static_cast<std::int32_t>(random() % kWideRows) + 1;
      cursor.SetFieldData(1, probe.data(), &key);
      hits += cursor.FindRecordByKey(probe.data(), found.data()) ? 1 : 0;
    }
  }
  // Each iteration makes kWideRows look-ups, so the expected hit count is iterations times
  // 100,000.
  if (hits != state.iterations() * kWideRows) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(hits);
}

void BM_PrimaryLookups_SQLite(benchmark::State& state) {
  sqlite3* sqlite = OpenSqlite("widelookup.db", kWideCreate);
  FillWideSqlite(sqlite);
  sqlite3_stmt* select = nullptr;
  // SELECT * makes SQLite build all ten columns, as our FindRecordByKey fills a whole record.
  sqlite3_prepare_v2(sqlite, "SELECT * FROM Photos WHERE Id = ?", -1, &select, nullptr);
  std::mt19937 random(3);
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWideRows; ++i) {
      sqlite3_bind_int(select, 1, static_cast<int>(random() % kWideRows) + 1);
      hits += sqlite3_step(select) == SQLITE_ROW ? 1 : 0;
      sqlite3_reset(select);
    }
  }
  if (hits != state.iterations() * kWideRows) state.SkipWithError("a key was not found");
  sqlite3_finalize(select);
  sqlite3_close(sqlite);
  state.SetItemsProcessed(hits);
}

// 10,000 appends of a record with a 20 KB BLOB, each committed with a flush.
void BM_BlobAppends_Ours(benchmark::State& state) {
  TOurs ours;
  const std::vector<std::uint8_t> bytes = BlobBytes();
  for (auto _ : state) {
    state.PauseTiming();
    TDataCursor& cursor = ours.Create("BlobAppends", false);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    state.ResumeTiming();
    for (std::int32_t id = 1; id <= kBlobAppends; ++id) {
      // One transaction per row, so each append pays its own commit with the same arguments as
      // Fill's last commit.
      ours.database->StartTransaction(nullptr);
      cursor.InitRecordDefaults(record.data());
      cursor.SetFieldData(1, record.data(), &id);
      std::int32_t size = 0;
      cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
      cursor.WriteBlob(3, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      // The record's BLOBs are freed after the append and before the commit, so the next row's
      // BLOB starts from a cleared buffer.
      cursor.FreeAllBlobs(true);
      ours.database->Commit(true, true);
    }
    state.PauseTiming();
    cursor.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlobAppends);
}

void BM_BlobAppends_SQLite(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = BlobBytes();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite("blobappends.db");
    sqlite3_stmt* insert = nullptr;
    // The NULL fills the Name column; the BLOB goes in Photo.
    sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, NULL, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    // With no BEGIN, SQLite runs each INSERT as its own transaction, so it commits as often as our
    // loop does.
    for (int id = 1; id <= kBlobAppends; ++id) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlobAppends);
}

BENCHMARK(BM_PointLookup_Ours);
BENCHMARK(BM_PointLookup_SQLite);
// Iterations fixes the count and adds "/iterations:N" to the reported name, which is why main's
// pair names carry that suffix.
BENCHMARK(BM_Appends_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Appends_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
// Each Arg becomes state.range(0) and adds "/5000", "/40000" or "/400000" to the name ahead of the
// iterations suffix.
BENCHMARK(BM_ScatteredUpdates_Ours)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(5000)->Arg(40000)->Arg(400000);
BENCHMARK(BM_ScatteredUpdates_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(5000)->Arg(40000)->Arg(400000);
BENCHMARK(BM_ReadBlob_Ours);
BENCHMARK(BM_ReadBlob_SQLite);
BENCHMARK(BM_WideAppends_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WideAppends_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrimaryLookups_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrimaryLookups_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BlobAppends_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BlobAppends_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps each run's time per iteration so the ratios can be printed.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // The console output is printed as usual first; then each run's adjusted real time, which is its
  // time per iteration in its own display unit, is stored under its full name. Each pair in main
  // uses one unit, so their ratio carries no unit.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Runs with no iterations, such as those skipped before they start, are left out, so a pair
      // missing a side is not printed.
      if (run.iterations > 0) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

// The reporter is handed to RunSpecifiedBenchmarks, so its map holds every run that ran before the
// ratios below are computed.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_PointLookup_Ours", "BM_PointLookup_SQLite"},
      {"BM_Appends_Ours/iterations:3", "BM_Appends_SQLite/iterations:3"},
      {"BM_ScatteredUpdates_Ours/5000/iterations:3", "BM_ScatteredUpdates_SQLite/5000/iterations:3"},
      {"BM_ScatteredUpdates_Ours/40000/iterations:3", "BM_ScatteredUpdates_SQLite/40000/iterations:3"},
      {"BM_ScatteredUpdates_Ours/400000/iterations:3", "BM_ScatteredUpdates_SQLite/400000/iterations:3"},
      {"BM_ReadBlob_Ours", "BM_ReadBlob_SQLite"},
      {"BM_WideAppends_Ours/iterations:1", "BM_WideAppends_SQLite/iterations:1"},
      {"BM_PrimaryLookups_Ours/iterations:3", "BM_PrimaryLookups_SQLite/iterations:3"},
      {"BM_BlobAppends_Ours/iterations:1", "BM_BlobAppends_SQLite/iterations:1"},
  };
  std::printf("\nspeed ratio (anchor time / ours; above 1 means faster)\n");
  for (const auto& [ours, anchor] : pairs) {
    const auto a = reporter.seconds.find(ours), b = reporter.seconds.find(anchor);
    // A pair is skipped when either side did not run, for instance when a filter left it out, or
    // when our time is zero, which would divide by zero.
    if (a == reporter.seconds.end() || b == reporter.seconds.end() || a->second <= 0) continue;
    // For ours 2 ms and anchor 5 ms this prints 2.50 and then 0.40x.
    std::printf("  %-40s %.2f (ours / anchor %.2fx)\n", ours, b->second / a->second, a->second / b->second);
  }
  // The whole scratch folder, ours and SQLite's files alike, is removed once the ratios are
  // printed.
  fs::remove_all(BenchFolder());
  benchmark::Shutdown();
  return 0;
}
