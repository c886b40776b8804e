// Table benchmarks, each beside its anchor in the same run (SQLite with its
// rollback journal in DELETE mode and synchronous FULL, the safety our
// commits give):
// - appending 2000 rows with a 1 KB BLOB each in one transaction, committed
//   with a flush to disk, against SQLite inserting the same rows in one
//   transaction;
// - 50 rows appended in 50 commits of their own, each flushed to disk,
//   against SQLite inserting them without a transaction (a commit each):
//   what each commit's journal costs;
// - a backup of that table into a backup file, against SQLite's online
//   backup of the same rows into a new database file.
// Prints, after the table, each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/db/storage/bench_cursor.h"
#include "bench/support/bench_support.h"
#include "db/core/field_types.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/field_sizes.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;
using pictova::bench::ScratchFolder;

// Each fill writes 2000 rows, and each row carries a 1024-byte BLOB.
constexpr int kRows = 2000;
constexpr std::size_t kBlobSize = 1024;

// Each byte is (row * 31 + i * 7) >> 2, truncated to 8 bits, so each row's BLOB is deterministic
// and different from the others. For example, row 1 starts with the bytes 7 and 9.
std::vector<std::uint8_t> Blob(int row) {
  std::vector<std::uint8_t> bytes(kBlobSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((row * 31 + i * 7) >> 2);
  return bytes;
}

// Three fields are numbered from 1. Only Name has a declared size (20). Each field's null offset
// is the flag byte placed just before its value, so the next offset steps past the flag and the
// physical size. ComputeFieldPhysicalSize must run before PhysicalSize is read.
std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields(3);
  const std::uint8_t types[3] = {fldInteger, fldString, fldBlob};
  const char* names[3] = {"Id", "Name", "Photo"};
  std::uint16_t offset = RecordFieldsOffset;
  for (int i = 0; i < 3; ++i) {
    fields[i].SetFieldNumber(static_cast<std::int16_t>(i + 1));
    fields[i].SetName(names[i]);
    fields[i].SetDataType(types[i]);
    fields[i].SetDeclaredSize(i == 1 ? 20 : 0);
    ComputeFieldPhysicalSize(fields[i]);
    fields[i].SetNullOffset(offset);
    offset = static_cast<std::uint16_t>(offset + fields[i].PhysicalSize() + 1);
  }
  return fields;
}

// What a cursor does to append a row with its BLOB.
void AppendRow(TDataTable& table, TCursorServices* cursor, std::int32_t id, const std::vector<std::uint8_t>& blob) {
  // Every step between BeginWrite and EndWrite writes the record, its BLOB blocks and the count as
  // one write.
  table.BeginWrite();
  const std::int32_t number = table.GetFreeRecord();
  TRecord* record = nullptr;
  table.GetRecordBuffer(cursor, number, rdNone, false, record);
  std::uint8_t* data = record->Data();
  record->SetStatus(rsActive);
  record->PutNextFreeRecord(number);
  record->SetRecordID(table.TakeNextRecordID());
  // The offsets written here are fixed and must agree with the null offsets that Fields()
  // computes. At each one, a flag byte of 1 comes first and the field's value follows. If a
  // field's order or size changes, these offsets move.
  data[25] = 1;
  std::memcpy(data + 26, &id, 4);
  data[30] = 1;
  std::memcpy(data + 31, "photo", 5);
  const std::int32_t blobID = table.TakeNextBlobID();
  const std::int32_t first = table.GetFreeBlobBlock();
  const std::size_t dataSize = table.GetBlobBlockSize() - BlockHeaderSize;
  // Rounds up to whole blocks. For example, if the block size is 1024 as CreateFreshTable asks, a
  // 1024-byte BLOB needs two blocks whenever BlockHeaderSize is between 1 and 512.
  const std::size_t blocks = (blob.size() + dataSize - 1) / dataSize;
  for (std::size_t k = 0; k < blocks; ++k) {
    // Blocks are chained as consecutive numbers from first. The previous link of the first block
    // and the next link of the last block are 0.
    const auto blockNumber = static_cast<std::int32_t>(first + static_cast<std::int32_t>(k));
    TBlock* block = nullptr;
    table.GetBlobBlock(cursor, blockNumber, false, block);
    block->SetPrevBlock(k == 0 ? 0 : blockNumber - 1);
    block->SetNextBlock(k + 1 < blocks ? blockNumber + 1 : 0);
    block->SetBlobID(blobID);
    if (k == 0) block->SetBlobSize(static_cast<std::int32_t>(blob.size()));
    // Every block is full except the last, which takes whatever remains of the BLOB.
    const std::size_t count = std::min(dataSize, blob.size() - k * dataSize);
    block->WriteData(0, static_cast<std::int32_t>(count), blob.data() + k * dataSize);
    table.ReleaseBlobBlock(block);
  }
  // The BLOB field stores its first block number and then its BLOB id.
  data[52] = 1;
  std::memcpy(data + 53, &first, 4);
  std::memcpy(data + 57, &blobID, 4);
  // The record is marked dirty so that the flush below writes it. The record count goes up before
  // the buffer is released.
  record->SetDirty(true);
  table.IncRecordCount();
  table.ReleaseRecordBuffer(record);
  // The table's buffers are flushed after every row, inside the write.
  table.FlushBuffers(false, false, false, false, false);
  table.EndWrite();
}

// Activate must run before CreateSession. The session is freed on destruction, and the directory
// it opened belongs to it.
struct TOurDatabase {
  TOurDatabase() {
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    database = session->OpenDirectory("Bench", (ScratchFolder() / "ours").string(), false);
  }
  ~TOurDatabase() { engine.FreeSession(session); }
  // Any old Photos table is deleted, a new one is created with three fields, closed, and then
  // reopened. The caller must close the returned table.
  TDataTable& CreateFreshTable() {
    if (database->TableExists("Photos", false, false)) database->DeleteTable("Photos");
    const std::vector<TFieldDescriptor> fields = Fields();
    TTableInfo info;
    info.BlobBlockSize = 1024;
    TDataTable* table = database->CreateTable("Photos", "", false, info, 3, fields.data(), 0, nullptr, nullptr);
    database->CloseTable(table, true, false, false, false);
    return *database->OpenTable("Photos", "", true, false, false, false, false, false);
  }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
};

// All 2000 rows go into one transaction, which the commit closes with a flush to disk.
void FillOurs(TOurDatabase& db, TDataTable& table) {
  TBenchCursor cursor(db.session);
  db.database->StartTransaction(nullptr);
  for (int row = 1; row <= kRows; ++row) AppendRow(table, &cursor, row, Blob(row));
  db.database->Commit(true, true);
}

void BM_AppendRows_Ours(benchmark::State& state) {
  // The folder must exist before TOurDatabase opens its directory there.
  fs::create_directories(ScratchFolder() / "ours");
  TOurDatabase db;
  for (auto _ : state) {
    // Only filling and committing are timed. Creating and closing the table are excluded.
    state.PauseTiming();
    TDataTable& table = db.CreateFreshTable();
    state.ResumeTiming();
    FillOurs(db, table);
    state.PauseTiming();
    db.database->CloseTable(&table, true, false, false, false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

sqlite3* OpenSqlite(const fs::path& path) {
  fs::remove(path);
  sqlite3* sqlite = nullptr;
  sqlite3_open(path.string().c_str(), &sqlite);
  sqlite3_exec(sqlite,
               "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
               "CREATE TABLE Photos (Id INTEGER, Name TEXT, Photo BLOB)",
               nullptr, nullptr, nullptr);
  return sqlite;
}

void FillSqlite(sqlite3* sqlite) {
  sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, 'photo', ?)", -1, &insert, nullptr);
  for (int row = 1; row <= kRows; ++row) {
    const std::vector<std::uint8_t> blob = Blob(row);
    sqlite3_bind_int(insert, 1, row);
    // SQLITE_TRANSIENT makes SQLite copy the BLOB, because blob is destroyed at the end of each
    // row.
    sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_AppendRows_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite(ScratchFolder() / "anchor.db");
    state.ResumeTiming();
    FillSqlite(sqlite);
    state.PauseTiming();
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

constexpr int kSmallCommits = 50;

// Each row gets its own transaction, limited to the Photos table, and its own commit with a flush.
// That is 50 commits per pass.
void BM_SmallCommits_Ours(benchmark::State& state) {
  fs::create_directories(ScratchFolder() / "ours");
  TOurDatabase db;
  const std::vector<std::string> tables = {"Photos"};
  for (auto _ : state) {
    state.PauseTiming();
    TDataTable& table = db.CreateFreshTable();
    TBenchCursor cursor(db.session);
    state.ResumeTiming();
    for (int row = 1; row <= kSmallCommits; ++row) {
      db.database->StartTransaction(&tables);
      AppendRow(table, &cursor, row, Blob(row));
      db.database->Commit(true, true);
    }
    state.PauseTiming();
    db.database->CloseTable(&table, true, false, false, false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSmallCommits);
}

void BM_SmallCommits_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite(ScratchFolder() / "commits.db");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, 'photo', ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    // With no BEGIN, each insert commits by itself, which gives the same 50 commits.
    for (int row = 1; row <= kSmallCommits; ++row) {
      const std::vector<std::uint8_t> blob = Blob(row);
      sqlite3_bind_int(insert, 1, row);
      sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSmallCommits);
}

// The table is filled once, before timing. Each pass writes the backup to the same file, and the
// byte count uses the final file's size.
void BM_Backup_Ours(benchmark::State& state) {
  fs::create_directories(ScratchFolder() / "ours");
  TOurDatabase db;
  TDataTable& table = db.CreateFreshTable();
  FillOurs(db, table);
  db.database->CloseTable(&table, true, false, false, false);
  const std::string file = (ScratchFolder() / "photos.vbk").string();
  for (auto _ : state) {
    if (!db.database->Backup(file, "", 0, {"Photos"})) state.SkipWithError("backup failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_Backup_SQLite(benchmark::State& state) {
  sqlite3* source = OpenSqlite(ScratchFolder() / "source.db");
  FillSqlite(source);
  const fs::path copy = ScratchFolder() / "copy.db";
  for (auto _ : state) {
    // Removing the target makes each backup write a new database file.
    fs::remove(copy);
    sqlite3* target = nullptr;
    sqlite3_open(copy.string().c_str(), &target);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    // A step count of -1 copies every page in one step.
    sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    sqlite3_close(target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(copy)));
  sqlite3_close(source);
}

// The registration order here keeps each pair's rows next to each other in the output.
BENCHMARK(BM_AppendRows_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendRows_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallCommits_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallCommits_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup_SQLite)->Unit(benchmark::kMillisecond);

}  // namespace

// Each pair names our benchmark first and its SQLite anchor second. The names must match the
// functions registered above.
int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(argc, argv, {
      {"BM_AppendRows_Ours", "BM_AppendRows_SQLite"},
      {"BM_SmallCommits_Ours", "BM_SmallCommits_SQLite"},
      {"BM_Backup_Ours", "BM_Backup_SQLite"},
  });
}
