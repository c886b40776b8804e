// Verifying a table of many BLOBs beside SQLite's PRAGMA integrity_check of
// the same rows, in the same run: 10,000 rows (PICTOVA_BENCH_ROWS asks for
// more), each with an 8,000-byte photo stored as it is (a graphic field,
// compression level 0) and a 1,500-byte memo compressed at level 6 (the
// catalogue's 512-byte BLOB blocks, 4,096-byte index pages). Verification
// walks every record, key and BLOB chain and reads every value of a
// compressed field through its decompression; SQLite checks every page,
// overflow chains included, and decompresses nothing (its memos are
// stored as text). Our table is opened exclusively, as VERIFY TABLE opens
// it; both read files the page cache holds after one untimed run of each.
// The runs are interleaved, the order swapped every round (7 rounds,
// PICTOVA_BENCH_ROUNDS); the closing table gives the medians and the
// fastest runs of each one's CPU time (user and system, of this thread),
// its wall time, its system time and its page faults, and the ratio
// ours / SQLite.
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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

constexpr int kPhotoBytes = 8000;
constexpr int kNoteBytes = 1500;

int Rows() {
  const char* asked = std::getenv("PICTOVA_BENCH_ROWS");
  return asked != nullptr && std::atoi(asked) > 10000 ? std::atoi(asked) : 10000;
}

int Rounds() {
  const char* asked = std::getenv("PICTOVA_BENCH_ROUNDS");
  return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 7;
}

// Bytes that deflate hardly shrinks, as a JPEG's.
std::string PhotoOf(int row) {
  std::string bytes(kPhotoBytes, '\0');
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(row + 1);
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string NoteOf(int row) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(kNoteBytes)) {
    text += "taken in the garden of house " + std::to_string((row * 7919 + text.size()) % 100003) + " by the roses, ";
  }
  text.resize(kNoteBytes);
  return text;
}

void PutBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, const std::string& bytes) {
  std::int32_t size = 0;
  cursor.OpenBlob(field, record.data(), false, bomWrite, false, size);
  cursor.WriteBlob(field, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

struct TOurs {
  TOurs() {
    fs::create_directories(pictova::bench::ScratchFolder() / "ours");
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    database = session->OpenDirectory("Bench", (pictova::bench::ScratchFolder() / "ours").string(), false);
  }
  ~TOurs() { engine.FreeSession(session); }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
};

void FillOurs(TOurs& ours) {
  TFieldDescriptor notes = Field("Notes", fldBlob);
  notes.SetSubtype(fldstMemo);
  notes.SetCompressionLevel(6);
  TFieldDescriptor photo = Field("Photo", fldBlob);
  photo.SetSubtype(fldstGraphic);
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Name", fldString, 24), photo, notes};
  TIndexSlots slots{};
  slots[0].SetFieldCount(1);
  slots[0].SetFieldNumber(0, 1);
  TTableOptions options;
  options.BlobBlockSize = 512;
  options.IndexPageSize = 4096;
  TDataCursor cursor(*ours.database);
  cursor.SetTableName("Photos");
  cursor.CreateTable(TTableDefinition{fields, slots, 0, options}, true);
  cursor.Open();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  ours.database->StartTransaction(nullptr);
  for (int row = 1; row <= Rows(); ++row) {
    cursor.InitRecordDefaults(record.data());
    cursor.SetFieldData(1, record.data(), &row);
    const std::string name = "photo " + std::to_string(row);
    cursor.SetFieldData(2, record.data(), name.c_str());
    PutBlob(cursor, record, 3, PhotoOf(row));
    PutBlob(cursor, record, 4, NoteOf(row));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    cursor.FreeAllBlobs(true);
  }
  ours.database->Commit(true, true);
  cursor.Close();
}

std::string FillSqlite() {
  const std::string file = (pictova::bench::ScratchFolder() / "photos.db").string();
  sqlite3* sqlite = nullptr;
  sqlite3_open(file.c_str(), &sqlite);
  sqlite3_exec(sqlite, "CREATE TABLE Photos (Id INTEGER PRIMARY KEY, Name TEXT, Photo BLOB, Notes TEXT)", nullptr,
               nullptr, nullptr);
  sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
  for (int row = 1; row <= Rows(); ++row) {
    const std::string name = "photo " + std::to_string(row);
    const std::string photo = PhotoOf(row);
    const std::string note = NoteOf(row);
    sqlite3_bind_int(insert, 1, row);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, photo.data(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, note.c_str(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(sqlite);
  return file;
}

struct TSample {
  double Cpu = 0;
  double Wall = 0;
  double System = 0;
  double Faults = 0;
};

double Clock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TSample Now() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {Clock(CLOCK_THREAD_CPUTIME_ID), Clock(CLOCK_MONOTONIC),
          static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6,
          static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

struct TRuns {
  std::vector<double> Cpu, Wall, System, Faults;
  void Add(const TSample& before, const TSample& after) {
    Cpu.push_back(after.Cpu - before.Cpu);
    Wall.push_back(after.Wall - before.Wall);
    System.push_back(after.System - before.System);
    Faults.push_back(after.Faults - before.Faults);
  }
};

}  // namespace

int main() {
  TOurs ours;
  FillOurs(ours);
  const std::string sqliteFile = FillSqlite();
  sqlite3* sqlite = nullptr;
  sqlite3_open(sqliteFile.c_str(), &sqlite);
  const auto verifyOurs = [&] {
    TDataCursor cursor(*ours.database);
    cursor.SetTableName("Photos");
    cursor.Exclusive = true;
    if (!cursor.RepairTable(true, false, false)) {
      std::fprintf(stderr, "our table is not sound\n");
      std::exit(1);
    }
  };
  const auto verifySqlite = [&] {
    if (!pictova::bench::SqliteIntegrityOk(sqlite)) {
      std::fprintf(stderr, "SQLite's table is not sound\n");
      std::exit(1);
    }
  };
  verifyOurs();
  verifySqlite();
  TRuns mine;
  TRuns anchor;
  for (int round = 0; round < Rounds(); ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (turn == 0) == (round % 2 == 0);
      const TSample before = Now();
      if (oursNow) {
        verifyOurs();
      } else {
        verifySqlite();
      }
      (oursNow ? mine : anchor).Add(before, Now());
    }
  }
  sqlite3_close(sqlite);
  std::printf(
      "VERIFY of %d rows with a raw photo and a compressed memo each, interleaved with SQLite's "
      "integrity_check, %d rounds\n",
      Rows(), Rounds());
  std::printf("  %-8s %18s %18s %10s %10s\n", "", "CPU ms (fastest)", "wall ms (fastest)", "system ms", "faults");
  for (const auto& [name, runs] : {std::pair<const char*, const TRuns*>{"ours", &mine}, {"SQLite", &anchor}}) {
    std::printf("  %-8s %9.1f (%6.1f) %9.1f (%6.1f) %10.1f %10.0f\n", name, Median(runs->Cpu) * 1e3,
                Fastest(runs->Cpu) * 1e3, Median(runs->Wall) * 1e3, Fastest(runs->Wall) * 1e3,
                Median(runs->System) * 1e3, Median(runs->Faults));
  }
  std::printf("  ratio ours / SQLite: median %.2fx, fastest %.2fx (below 1 means faster)\n",
              Median(mine.Cpu) / Median(anchor.Cpu), Fastest(mine.Cpu) / Fastest(anchor.Cpu));
  pictova::bench::RemoveScratchFolder();
  return 0;
}
