// The catalogue's work as the application does it through the database
// components, each beside SQLite doing the same work in the same run (on
// disk, SQLite with its rollback journal and synchronous FULL):
// - 300 photo inserts with a 6 KB thumbnail, each as a loader thread makes
//   it: a session, a database and a query of its own (SQLite: a connection
//   of its own), the statement prepared, a transaction committed with a
//   flush;
// - loading one collection of 500 photo rows out of 5,000: a query per
//   load, 20 columns read field by field (SQLite: a statement prepared per
//   load and every column read);
// - reading one thumbnail by Id through a query and a BLOB stream (SQLite:
//   a statement prepared per read).
// Prints, after the table, each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "db/components/stream.h"
#include "db/components/vellum_blob_stream.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_session.h"
#include "db/components/vellum_table.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;

// Each loader insert opens and frees its own session, database and query, so this many rows means
// this many full open-and-commit cycles per side.
constexpr int kInserts = 300;
// Rows in the loaded tables; with ids 1 to 5,000 and 10 collections, each collection holds 500
// rows.
constexpr int kLoadRows = 5000;
constexpr int kCollections = 10;
// 6 KB of random bytes per row; the thumbnail read benchmarks check their byte total against this.
constexpr std::size_t kThumbnailSize = 6 * 1024;

// Order matters: InsertLines assumes Caption first and Width last, and kSqliteInsert binds
// positions 1 to 15 in this same order.
const char* const kInsertColumns[] = {"Caption", "CollectionId", "Date",    "FileDate", "FileName",
                                      "FileSize", "Height",      "Id",      "IsLocked", "IsStored",
                                      "Path",    "Rating",       "SortIndex", "Thumbnail", "Width"};
// The twenty columns read per row by the load; Graphic, Thumbnail and CollectionId are left out.
const char* const kLoadColumns[] = {"AudioFilename", "Author", "Caption", "Date",     "FileDate", "FileName", "FileSize",
                                    "Footer",        "Header", "Height",  "Id",       "IsLocked", "IsStored", "Keywords",
                                    "Note",          "Password", "Path",  "Rating",   "SortIndex", "Width"};

// Same seed, same bytes: the inserts use seed 1 and the loaded tables seed 2.
std::vector<std::uint8_t> Thumbnail(int seed) {
  std::vector<std::uint8_t> bytes(kThumbnailSize);
  std::mt19937 random(static_cast<unsigned>(seed));
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Deletes and recreates the scratch subfolder, so each caller starts from an empty folder.
std::string Folder(const std::string& name) {
  const fs::path path = pictova::bench::ScratchFolder() / name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path.string();
}

void AddField(TVellumTable& table, const char* name, TFieldType type, bool required, int size = 0) {
  TVellumFieldDef& def = table.FieldDefs().AddFieldDef();
  def.SetName(name);
  def.SetDataType(type);
  def.SetRequired(required);
  if (def.Size() > 0) def.SetSize(size);
}

// Table Photos1 with 23 fields, the same columns and required flags as the SQLite schema
// kSqliteTable.
void CreatePhotoTable(const std::string& folder) {
  TVellumTable table(nullptr);
  table.SetDatabaseName(folder);
  table.SetTableName("Photos1");
  AddField(table, "Id", ftInteger, true);
  AddField(table, "CollectionId", ftInteger, true);
  AddField(table, "AudioFilename", ftString, false, 255);
  AddField(table, "Author", ftString, false, 50);
  AddField(table, "Caption", ftString, false, 20);
  AddField(table, "Date", ftDateTime, false);
  AddField(table, "FileDate", ftDateTime, true);
  AddField(table, "FileName", ftString, true, 255);
  AddField(table, "FileSize", ftFloat, true);
  AddField(table, "Footer", ftString, false, 64);
  AddField(table, "Graphic", ftGraphic, false);
  AddField(table, "Header", ftString, false, 64);
  AddField(table, "Height", ftInteger, true);
  AddField(table, "IsLocked", ftBoolean, true);
  AddField(table, "IsStored", ftBoolean, true);
  AddField(table, "Keywords", ftString, false, 64);
  AddField(table, "Note", ftMemo, false);
  AddField(table, "Password", ftString, false, 15);
  AddField(table, "Path", ftString, true, 255);
  AddField(table, "Rating", ftInteger, false);
  AddField(table, "SortIndex", ftInteger, true);
  AddField(table, "Thumbnail", ftGraphic, false);
  AddField(table, "Width", ftInteger, true);
  table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
}

std::vector<std::string> InsertLines() {
  // Builds the statement as separate lines: " insert into Photos1 ( ", " Caption, " and so on up
  // to " Width ) ", then " values ( :Caption, ", " :CollectionId, " and so on up to " :Width ) ".
  std::vector<std::string> lines{" insert into Photos1 ( "};
  for (const char* column : kInsertColumns) lines.push_back(std::string(" ") + column + ", ");
  // The last column line is overwritten to close the list, which is right only while Width is the
  // last name.
  lines.back() = " Width ) ";
  lines.push_back(" values ( :Caption, ");
  // Starts at 1 because :Caption is already written; the final name, index 14, gets the closing
  // parenthesis.
  for (std::size_t i = 1; i < std::size(kInsertColumns); ++i)
    lines.push_back(std::string(" :") + kInsertColumns[i] + (i + 1 < std::size(kInsertColumns) ? ", " : " ) "));
  return lines;
}

// Sets every one of the 15 named parameters the insert text uses; values follow the id so rows
// differ.
void SetInsertParams(TVellumQuery& query, int id, int collection, const std::vector<std::uint8_t>& thumbnail) {
  query.ParamByName("Caption").SetAsString("IMG_" + std::to_string(id));
  query.ParamByName("CollectionId").SetAsInteger(collection);
  query.ParamByName("Date").SetAsDateTime(44000.5);
  query.ParamByName("FileDate").SetAsDateTime(44001.5);
  query.ParamByName("FileName").SetAsString("IMG_" + std::to_string(id) + ".JPG");
  query.ParamByName("FileSize").SetAsFloat(1234.0 + id);
  query.ParamByName("Height").SetAsInteger(70);
  query.ParamByName("Id").SetAsInteger(id);
  query.ParamByName("IsLocked").SetAsBoolean(false);
  query.ParamByName("IsStored").SetAsBoolean(false);
  query.ParamByName("Path").SetAsString("/home/user/Pictures/2024/");
  query.ParamByName("Rating").SetAsInteger(1);
  // Counts down as id rises, so id 1 gets 4,999 and id 5,000 gets 0, and the load's order by
  // SortIndex returns rows in descending Id.
  query.ParamByName("SortIndex").SetAsInteger(kLoadRows - id);
  TMemoryStream stream(thumbnail);
  // The thumbnail goes in through a memory stream over its bytes, typed as a graphic field.
  query.ParamByName("Thumbnail").LoadFromStream(stream, ftGraphic);
  query.ParamByName("Width").SetAsInteger(103);
}

// The loader's insert: everything made for the one row and freed after it.
void InsertOnOwnSession(const std::string& folder, int id, const std::vector<std::uint8_t>& thumbnail) {
  auto session = std::make_unique<TVellumSession>(nullptr);
  // A name unique per id, which the database and the query then use to find this session.
  session->SetSessionName("InsertPhotoSession" + std::to_string(id));
  auto database = std::make_unique<TVellumDatabase>(nullptr);
  database->SetSessionName(session->SessionName());
  database->SetDatabaseName("Photos1");
  // The alias Photos1 is bound to the folder; the query refers to the alias, not the path.
  database->SetDirectory(folder);
  database->SetConnected(true);
  auto query = std::make_unique<TVellumQuery>(nullptr);
  query->SetSessionName(session->SessionName());
  query->SetDatabaseName("Photos1");
  for (const std::string& line : InsertLines()) query->SQL().Add(line);
  SetInsertParams(*query, id, id % kCollections, thumbnail);
  // One transaction per row, committed before the three objects are freed at scope end: query
  // first, then database, then session, the reverse of their creation.
  database->StartTransaction();
  query->ExecSQL();
  database->Commit(true);
}

// Mirrors CreatePhotoTable's fields: strings as VARCHAR, dates and FileSize as REAL, booleans as
// INTEGER, graphics as BLOB, NOT NULL where the field is required.
const char kSqliteTable[] =
    "CREATE TABLE Photos1 (Id INTEGER PRIMARY KEY, CollectionId INTEGER NOT NULL, AudioFilename VARCHAR(255), "
    "Author VARCHAR(50), Caption VARCHAR(20), Date REAL, FileDate REAL NOT NULL, FileName VARCHAR(255) NOT NULL, "
    "FileSize REAL NOT NULL, Footer VARCHAR(64), Graphic BLOB, Header VARCHAR(64), Height INTEGER NOT NULL, "
    "IsLocked INTEGER NOT NULL, IsStored INTEGER NOT NULL, Keywords VARCHAR(64), Note TEXT, Password VARCHAR(15), "
    "Path VARCHAR(255) NOT NULL, Rating INTEGER, SortIndex INTEGER NOT NULL, Thumbnail BLOB, Width INTEGER NOT NULL)";
// Column order equals kInsertColumns, which SqliteInsert's bind positions follow.
const char kSqliteInsert[] =
    "INSERT INTO Photos1 (Caption, CollectionId, Date, FileDate, FileName, FileSize, Height, Id, IsLocked, IsStored, "
    "Path, Rating, SortIndex, Thumbnail, Width) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

sqlite3* OpenSqlite(const std::string& path) {
  sqlite3* sqlite = nullptr;
  sqlite3_open(path.c_str(), &sqlite);
  // synchronous is a per-connection setting, so every open sets it again.
  sqlite3_exec(sqlite, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return sqlite;
}

void SqliteInsert(const std::string& path, int id, const std::vector<std::uint8_t>& thumbnail) {
  sqlite3* sqlite = OpenSqlite(path);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, kSqliteInsert, -1, &insert, nullptr);
  const std::string caption = "IMG_" + std::to_string(id);
  const std::string file = caption + ".JPG";
  // An explicit transaction per row, committed after the single step, as the other side commits
  // one row at a time.
  sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
  // SQLITE_TRANSIENT makes SQLite copy the text and blob; the literal path can stay SQLITE_STATIC.
  sqlite3_bind_text(insert, 1, caption.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(insert, 2, id % kCollections);
  sqlite3_bind_double(insert, 3, 44000.5);
  sqlite3_bind_double(insert, 4, 44001.5);
  sqlite3_bind_text(insert, 5, file.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(insert, 6, 1234.0 + id);
  sqlite3_bind_int(insert, 7, 70);
  sqlite3_bind_int(insert, 8, id);
  sqlite3_bind_int(insert, 9, 0);
  sqlite3_bind_int(insert, 10, 0);
  sqlite3_bind_text(insert, 11, "/home/user/Pictures/2024/", -1, SQLITE_STATIC);
  sqlite3_bind_int(insert, 12, 1);
  sqlite3_bind_int(insert, 13, kLoadRows - id);
  sqlite3_bind_blob(insert, 14, thumbnail.data(), static_cast<int>(thumbnail.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(insert, 15, 103);
  sqlite3_step(insert);
  sqlite3_finalize(insert);
  sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(sqlite);
}

void BM_LoaderInserts_Ours(benchmark::State& state) {
  const std::vector<std::uint8_t> thumbnail = Thumbnail(1);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh folder and table before each pass, untimed, so every pass inserts into an empty
    // table.
    const std::string folder = Folder("inserts");
    CreatePhotoTable(folder);
    state.ResumeTiming();
    for (int id = 1; id <= kInserts; ++id) InsertOnOwnSession(folder, id, thumbnail);
    state.PauseTiming();
    // The engine is deactivated outside the timed span, before the next pass wipes the folder.
    GetGlobalEngine().SetActive(false);
    state.ResumeTiming();
  }
}

void BM_LoaderInserts_SQLite(benchmark::State& state) {
  const std::vector<std::uint8_t> thumbnail = Thumbnail(1);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = Folder("inserts-sqlite") + "/photos.db";
    sqlite3* sqlite = OpenSqlite(path);
    // The table is created on a connection of its own; each insert then opens another.
    sqlite3_exec(sqlite, kSqliteTable, nullptr, nullptr, nullptr);
    sqlite3_close(sqlite);
    state.ResumeTiming();
    for (int id = 1; id <= kInserts; ++id) SqliteInsert(path, id, thumbnail);
  }
}

// The loaded tables, made once.
const std::string& LoadFolder() {
  // Built once on first use and shared by the load and thumbnail benchmarks; unlike the loader
  // path, all 5,000 rows go through one prepared query in one transaction.
  static const std::string folder = [] {
    const std::string made = Folder("load");
    CreatePhotoTable(made);
    const std::vector<std::uint8_t> thumbnail = Thumbnail(2);
    TVellumDatabase database(nullptr);
    database.SetDatabaseName("LoadPhotos");
    database.SetDirectory(made);
    database.SetConnected(true);
    TVellumQuery query(nullptr);
    query.SetDatabaseName("LoadPhotos");
    for (const std::string& line : InsertLines()) query.SQL().Add(line);
    query.Prepare();
    database.StartTransaction();
    for (int id = 1; id <= kLoadRows; ++id) {
      SetInsertParams(query, id, id % kCollections, thumbnail);
      query.ExecSQL();
    }
    database.Commit(true);
    return made;
  }();
  return folder;
}

const std::string& LoadSqlite() {
  static const std::string path = [] {
    // Built once; the rows go in one connection and one transaction each through SqliteInsert,
    // untimed.
    const std::string made = Folder("load-sqlite") + "/photos.db";
    sqlite3* sqlite = OpenSqlite(made);
    sqlite3_exec(sqlite, kSqliteTable, nullptr, nullptr, nullptr);
    sqlite3_close(sqlite);
    const std::vector<std::uint8_t> thumbnail = Thumbnail(2);
    for (int id = 1; id <= kLoadRows; ++id) SqliteInsert(made, id, thumbnail);
    return made;
  }();
  return path;
}

std::string LoadStatement(bool named) {
  std::string text = "select ";
  for (const char* column : kLoadColumns) text += std::string(column) + ", ";
  // Drops the trailing ", " after the last column.
  text.resize(text.size() - 2);
  // Named parameter for our query, positional for SQLite; the SQLite text ends "… Width from
  // Photos1 where CollectionId = ? order by SortIndex".
  return text + " from Photos1 where CollectionId = " + (named ? ":CollectionId" : "?") + " order by SortIndex";
}

void BM_CollectionLoad_Ours(benchmark::State& state) {
  const std::string& folder = LoadFolder();
  int collection = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new query per iteration, so setting up and running it falls inside the timing.
    TVellumQuery query(nullptr);
    // Names the folder directly rather than the LoadPhotos alias used when the rows were made.
    query.SetDatabaseName(folder);
    query.SQL().Add(LoadStatement(true));
    // Cycles collections 0 to 9, 500 rows each.
    query.ParamByName("CollectionId").SetAsInteger(collection++ % kCollections);
    query.ExecSQL();
    for (; !query.Eof(); query.Next()) {
      // Every field is read as a string and its length summed, so no read can be skipped.
      for (const char* column : kLoadColumns) bytes += query.FieldByName(column).AsString().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_CollectionLoad_SQLite(benchmark::State& state) {
  sqlite3* sqlite = OpenSqlite(LoadSqlite());
  const std::string text = LoadStatement(false);
  int collection = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(sqlite, text.c_str(), -1, &select, nullptr);
    // Same collection sequence as our load.
    sqlite3_bind_int(select, 1, collection++ % kCollections);
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int i = 0; i < static_cast<int>(std::size(kLoadColumns)); ++i) {
        // sqlite3_column_text comes first so that sqlite3_column_bytes returns the length of the
        // text form; NULL columns add nothing.
        const unsigned char* value = sqlite3_column_text(select, i);
        if (value != nullptr) bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, i));
      }
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(sqlite);
  benchmark::DoNotOptimize(bytes);
}

void BM_ThumbnailRead_Ours(benchmark::State& state) {
  const std::string& folder = LoadFolder();
  // Same seed on both sides, so both read the same sequence of ids from 1 to 5,000.
  std::mt19937 random(3);
  std::size_t bytes = 0;
  for (auto _ : state) {
    TVellumQuery query(nullptr);
    query.SetDatabaseName(folder);
    query.SQL().Add(" select Thumbnail, FileName, Id ");
    query.SQL().Add(" from Photos1 ");
    query.SQL().Add(" where Id = :Id ");
    query.ParamByName("Id").SetAsInteger(static_cast<int>(random() % kLoadRows) + 1);
    query.Open();
    // Reads the whole thumbnail of the opened row through a BLOB stream.
    TVellumBlobStream stream(query.FieldByName("Thumbnail"), bmRead);
    bytes += stream.ReadAll().size();
  }
  // Every read must return 6,144 bytes; a missing row or a short blob makes the total fall short.
  if (bytes != state.iterations() * kThumbnailSize) state.SkipWithError("short thumbnail");
}

void BM_ThumbnailRead_SQLite(benchmark::State& state) {
  sqlite3* sqlite = OpenSqlite(LoadSqlite());
  std::mt19937 random(3);
  std::size_t bytes = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(sqlite, "select Thumbnail, FileName, Id from Photos1 where Id = ?", -1, &select, nullptr);
    sqlite3_bind_int(select, 1, static_cast<int>(random() % kLoadRows) + 1);
    if (sqlite3_step(select) == SQLITE_ROW) {
      const void* blob = sqlite3_column_blob(select, 0);
      // The blob is copied into a vector before finalize, which ends the pointer's validity.
      std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(blob),
                                     static_cast<const std::uint8_t*>(blob) + sqlite3_column_bytes(select, 0));
      bytes += copy.size();
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(sqlite);
  if (bytes != state.iterations() * kThumbnailSize) state.SkipWithError("short thumbnail");
}

// One pass each, of 300 complete inserts; the name gains "/iterations:1", which main's pairs use.
BENCHMARK(BM_LoaderInserts_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoaderInserts_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
// Iteration counts are left to the library here, so these names carry no suffix.
BENCHMARK(BM_CollectionLoad_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionLoad_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailRead_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailRead_SQLite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Pairs of ours against SQLite, by the exact registered benchmark names.
  const int code = pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_LoaderInserts_Ours/iterations:1", "BM_LoaderInserts_SQLite/iterations:1"},
       {"BM_CollectionLoad_Ours", "BM_CollectionLoad_SQLite"},
       {"BM_ThumbnailRead_Ours", "BM_ThumbnailRead_SQLite"}});
  return code;
}
