// SQL statement benchmarks on the catalogue's kind of work, each beside
// SQLite doing the same work in the same run (on disk, SQLite with its
// rollback journal and synchronous FULL, ours flushing to the device the
// same way):
// - 1,000 single-row INSERTs with a 6 KB BLOB, each in a committed and
//   flushed transaction of its own (a photo added by a loader);
// - 10,000 single-row INSERTs in one transaction;
// - SELECT MAX(Id) over 100,000 rows, Id indexed;
// - a 5,000-row load of one collection out of 100,000 rows, ordered by an
//   indexed column;
// - a point lookup by the primary key in 100,000 rows;
// - a join of 10,000 albums with 100,000 photos on the photos' indexed
//   album column (the catalogue's shape);
// - GROUP BY of 100,000 photos into 1,000 groups;
// - a three-table join (albums, photos, tags) with a selective condition on
//   the last table, where the join order decides the work.
// - a canned SELECT of 10 rows out of 200, ordered by a column without an
//   index, prepared, run, read and freed each time, as a query component
//   does.
// - IN (SELECT ...) of a 2,000-row sub-query over 20,000 rows, the same
//   with NOT IN, and the same question asked as a join (no index on the
//   compared column on either side: each engine makes what it needs).
// Statements are otherwise prepared once and executed with new parameter
// values.
// Prints, after the table, each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/db/sql/sql_bench_support.h"
#include "bench/support/bench_support.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;
using pictova::bench::CountRows;
using pictova::bench::CreateKeyedTable;
using pictova::bench::Field;
using pictova::bench::TParams;

// Each of these rows pays for its own commit and device flush on both engines, so this count sets
// how many flushes the single-insert pair times.
constexpr int kSingleInserts = 1000;
constexpr int kBatchInserts = 10000;
constexpr int kTableRows = 100000;
// Fill and FillSqlite put row id in collection id % 20, so 100,000 rows give each of collections 0
// to 19 exactly 5,000 rows and the 200-row table gives each 10; the row-count checks divide by
// this.
constexpr int kCollections = 20;  // 5,000 rows each
constexpr std::size_t kThumbnailSize = 6 * 1024;
constexpr int kAlbums = 10000;
constexpr int kGroups = 1000;
// Tags get Tag = id % 5,000, so the value 7 used by the three-table join belongs to ids 7, 5,007,
// ..., 95,007, which is why that join expects kTableRows / kTagValues = 20 rows.
constexpr int kTagValues = 5000;  // 20 tags of each value

// The generator is seeded from the argument and each 32-bit draw is cut to its low byte, so the
// same seed gives the same 6,144 bytes and both engines store an identical blob when called with
// 1.
std::vector<std::uint8_t> Thumbnail(int seed) {
  std::vector<std::uint8_t> bytes(kThumbnailSize);
  std::mt19937 random(static_cast<unsigned>(seed));
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// One engine, session and database; the Photos table: Id (primary index),
// CollectionId, SortIndex (both indexed), Name, Thumbnail.
struct TOurs {
  // The scratch subfolder is created first because both the session's private folder and the
  // opened directory point at it, so table files and any temporary tables the session makes land
  // in the same place.
  explicit TOurs(const std::string& folder) {
    fs::create_directories(pictova::bench::ScratchFolder() / folder);
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    session->SetPrivateDir((pictova::bench::ScratchFolder() / folder).string());
    database = session->OpenDirectory("Bench", (pictova::bench::ScratchFolder() / folder).string(), false);
    // Field order fixes the 1-based numbers the index slots use below: Id 1, CollectionId 2,
    // SortIndex 3, Name 4, Thumbnail 5.
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("CollectionId", fldInteger),
                                               Field("SortIndex", fldInteger), Field("Name", fldString, 0, 30),
                                               Field("Thumbnail", fldBlob, fldstGraphic)};
    // Slot 0 is the unique index on Id; slots 1 and 2 carry the names SQLite's script gives its
    // indexes, BySort on SortIndex and ByCollection on CollectionId. The 2 passed with the
    // definition matches the two named slots filled here, as SetTables passes 0 with only slot 0
    // set.
    TIndexSlots slots{};
    slots[0].SetUnique(true);
    slots[0].SetFieldCount(1);
    slots[0].SetFieldNumber(0, 1);
    slots[1].SetName("BySort");
    slots[1].SetFieldCount(1);
    slots[1].SetFieldNumber(0, 3);
    slots[2].SetName("ByCollection");
    slots[2].SetFieldCount(1);
    slots[2].SetFieldNumber(0, 2);
    TDataCursor cursor(*database);
    cursor.SetTableName("Photos");
    cursor.CreateTable(TTableDefinition{fields, slots, 2}, true);
  }
  // Statements hold a reference to the database, so they are deleted while the session that opened
  // it still exists.
  ~TOurs() {
    for (TQueryStatement* statement : statements) delete statement;
    engine.FreeSession(session);
  }
  // The statement lives on the heap and stays owned by `statements` until the destructor, so the
  // returned reference survives later calls that grow the vector; on the shared static tables each
  // benchmark run adds one more, kept until the process ends.
  TQueryStatement& Prepare(const std::string& text) {
    auto* statement = new TQueryStatement(*database);
    statements.push_back(statement);
    statement->Prepare(text);
    return *statement;
  }
  // Writes exactly what FillSqlite writes, so both engines answer the same queries over the same
  // rows. SortIndex is (id * 7919) % rows: 7,919 shares no factor with 100,000, 10,000 or 200, so
  // over ids 1..rows it is a permutation of 0..rows-1 (id 13 of 100,000 gives 2,947, id 100,000
  // gives 0), scattering sort order away from insertion order.
  void Fill(int rows) {
    TQueryStatement& insert = Prepare("insert into Photos (Id, CollectionId, SortIndex, Name) values (?, ?, ?, ?)");
    TParams params;
    // All rows go into one transaction with a single commit at the end, matching FillSqlite's
    // BEGIN ... COMMIT.
    database->StartTransaction(nullptr);
    for (int id = 1; id <= rows; ++id) {
      params.Clear();
      params.Int(id);
      params.Int(id % kCollections);
      params.Int((id * 7919) % rows);
      params.Text("photo " + std::to_string(id));
      params.Execute(insert);
    }
    database->Commit(true, true);
  }
  TDataEngine engine;
  TDataSession* session;
  TDataDirectory* database;
  std::vector<TQueryStatement*> statements;
};

// Deleting the file first gives every call an empty database with the same schema as TOurs; Id
// INTEGER PRIMARY KEY makes Id SQLite's rowid, its counterpart of slot 0.
sqlite3* OpenSqlite(const std::string& name) {
  const fs::path path = pictova::bench::ScratchFolder() / name;
  fs::remove(path);
  sqlite3* sqlite = nullptr;
  sqlite3_open(path.string().c_str(), &sqlite);
  // Only synchronous is set, so SQLite keeps its default rollback journal and syncs at each
  // commit.
  sqlite3_exec(sqlite,
               "PRAGMA synchronous=FULL; CREATE TABLE Photos (Id INTEGER PRIMARY KEY, CollectionId INTEGER, "
               "SortIndex INTEGER, Name TEXT, Thumbnail BLOB); CREATE INDEX BySort ON Photos (SortIndex); "
               "CREATE INDEX ByCollection ON Photos (CollectionId)",
               nullptr, nullptr, nullptr);
  return sqlite;
}

// The connection must already hold the empty Photos table from OpenSqlite; the values mirror
// TOurs::Fill row for row.
void FillSqlite(sqlite3* sqlite, int rows) {
  sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(sqlite, "INSERT INTO Photos (Id, CollectionId, SortIndex, Name) VALUES (?, ?, ?, ?)", -1,
                     &insert, nullptr);
  for (int id = 1; id <= rows; ++id) {
    const std::string name = "photo " + std::to_string(id);
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_int(insert, 2, id % kCollections);
    sqlite3_bind_int(insert, 3, (id * 7919) % rows);
    // SQLITE_TRANSIENT makes SQLite copy the name now, since `name` is destroyed at the end of the
    // iteration.
    sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // Reset rewinds the statement for the next row; the old bindings remain, but all four are
    // rebound on each pass.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
}

// 1,000 photos, each in a committed, flushed transaction.

void BM_PhotoInserts_Ours(benchmark::State& state) {
  for (auto _ : state) {
    // Pausing keeps engine startup, table creation, statement preparation and the thumbnail out of
    // the measured time, so only the 1,000 transactions count.
    state.PauseTiming();
    // Made and freed outside the timing, as SQLite's connection is.
    auto made = std::make_unique<TOurs>("inserts");
    TOurs& ours = *made;
    TQueryStatement& insert =
        ours.Prepare("insert into Photos (Id, CollectionId, SortIndex, Name, Thumbnail) values (?, ?, ?, ?, ?)");
    const std::vector<std::uint8_t> thumbnail = Thumbnail(1);
    TParams params;
    state.ResumeTiming();
    // Each row builds its parameters, then runs in a transaction of its own that is committed
    // before the next starts, the same BEGIN, step, COMMIT rhythm as the SQLite twin; all rows use
    // collection 1 and a SortIndex equal to Id.
    for (int id = 1; id <= kSingleInserts; ++id) {
      params.Clear();
      params.Int(id);
      params.Int(1);
      params.Int(id);
      params.Text("photo " + std::to_string(id));
      params.Blob(thumbnail);
      ours.database->StartTransaction(nullptr);
      params.Execute(insert);
      ours.database->Commit(true, true);
    }
    // Tear-down is paused too; Iterations(1) at registration means this body runs once.
    state.PauseTiming();
    made.reset();
    state.ResumeTiming();
  }
  // Items are rows, so the reported rate is inserted photos per second.
  state.SetItemsProcessed(state.iterations() * kSingleInserts);
}

// Mirror of the benchmark above with the same 1,000 rows; the connection and statement are made
// before, and freed after, the timed loop.
void BM_PhotoInserts_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite("inserts.db");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite, "INSERT INTO Photos (Id, CollectionId, SortIndex, Name, Thumbnail) VALUES (?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const std::vector<std::uint8_t> thumbnail = Thumbnail(1);
    state.ResumeTiming();
    for (int id = 1; id <= kSingleInserts; ++id) {
      const std::string name = "photo " + std::to_string(id);
      // BEGIN before binding and COMMIT after stepping give each row its own transaction, and with
      // synchronous=FULL each COMMIT waits for the write to reach the device.
      sqlite3_exec(sqlite, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, 1);
      sqlite3_bind_int(insert, 3, id);
      sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      // SQLITE_TRANSIENT copies the 6 KB blob into SQLite on every row.
      sqlite3_bind_blob(insert, 5, thumbnail.data(), static_cast<int>(thumbnail.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      sqlite3_exec(sqlite, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSingleInserts);
}

// 10,000 rows in one transaction.

void BM_BatchInserts_Ours(benchmark::State& state) {
  // Fill prepares its insert statement inside the timed part, as FillSqlite does, so both sides
  // pay for one prepare, 10,000 inserts and one commit.
  for (auto _ : state) {
    state.PauseTiming();
    // Made and freed outside the timing, as SQLite's connection is.
    auto ours = std::make_unique<TOurs>("batch");
    state.ResumeTiming();
    ours->Fill(kBatchInserts);
    state.PauseTiming();
    // Freeing happens untimed; with Iterations(2) the body runs twice, each time on a new TOurs.
    ours.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatchInserts);
}

// Each iteration opens a new file through OpenSqlite, so both runs start from an empty table.
void BM_BatchInserts_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sqlite = OpenSqlite("batch.db");
    state.ResumeTiming();
    FillSqlite(sqlite, kBatchInserts);
    state.PauseTiming();
    sqlite3_close(sqlite);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatchInserts);
}

// Queries over 100,000 rows, made once for each engine.

TOurs& QueryTable() {
  // Built on the first call and shared by the max, collection and lookup benchmarks, never
  // deleted; each caller reaches it before its timed loop, so the 100,000-row fill is never
  // measured.
  static TOurs* ours = [] {
    auto* made = new TOurs("queries");
    made->Fill(kTableRows);
    return made;
  }();
  return *ours;
}

// The same for SQLite: one connection, filled once and left open for the rest of the process.
sqlite3* QuerySqlite() {
  static sqlite3* sqlite = [] {
    sqlite3* made = OpenSqlite("queries.db");
    FillSqlite(made, kTableRows);
    return made;
  }();
  return sqlite;
}

void BM_MaxId_Ours(benchmark::State& state) {
  TOurs& ours = QueryTable();
  TQueryStatement& select = ours.Prepare("select max(Id) Id from Photos");
  TParams params;
  for (auto _ : state) {
    // Execute runs with the empty parameter list, since the query has no placeholders; exactly one
    // row is expected.
    if (CountRows(params.Execute(select)) != 1) state.SkipWithError("no maximum");
  }
}

void BM_MaxId_SQLite(benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(QuerySqlite(), "SELECT MAX(Id) Id FROM Photos", -1, &select, nullptr);
  for (auto _ : state) {
    // An aggregate without GROUP BY yields one row even over an empty table, so only a failing
    // step trips this check.
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("no maximum");
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

// The collection cycles 0, 1, ..., 19, 0, ... across iterations, so consecutive runs read
// different 5,000-row sets, each ordered by SortIndex.
void BM_CollectionLoad_Ours(benchmark::State& state) {
  TOurs& ours = QueryTable();
  TQueryStatement& select =
      ours.Prepare("select Id, Name, SortIndex from Photos where CollectionId = ? order by SortIndex");
  TParams params;
  int collection = 0;
  for (auto _ : state) {
    params.Clear();
    params.Int(collection++ % kCollections);
    // Every collection of the 100,000-row table holds 100,000 / 20 = 5,000 rows, so any other
    // count marks a wrong result.
    if (CountRows(params.Execute(select)) != kTableRows / kCollections) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * (kTableRows / kCollections));
}

void BM_CollectionLoad_SQLite(benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(QuerySqlite(), "SELECT Id, Name, SortIndex FROM Photos WHERE CollectionId = ? ORDER BY SortIndex",
                     -1, &select, nullptr);
  int collection = 0;
  for (auto _ : state) {
    // Binding replaces the previous value; SQLite only accepts a bind on a statement that has been
    // reset, which the previous iteration did.
    sqlite3_bind_int(select, 1, collection++ % kCollections);
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++rows;
    // Reset comes only after all rows are drained, so the next iteration starts the query afresh.
    sqlite3_reset(select);
    if (rows != kTableRows / kCollections) state.SkipWithError("wrong row count");
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * (kTableRows / kCollections));
}

void BM_PointLookup_Ours(benchmark::State& state) {
  TOurs& ours = QueryTable();
  TQueryStatement& select = ours.Prepare("select Name from Photos where Id = ?");
  TParams params;
  // Both lookup benchmarks seed with 3, so they draw the same sequence of ids.
  std::mt19937 random(3);
  for (auto _ : state) {
    params.Clear();
    // random() % 100,000 lies in 0..99,999, so adding 1 gives an id in 1..100,000, all of which
    // Fill created; a miss therefore means a wrong answer.
    params.Int(static_cast<std::int32_t>(random() % kTableRows) + 1);
    if (CountRows(params.Execute(select)) != 1) state.SkipWithError("not found");
  }
}

void BM_PointLookup_SQLite(benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(QuerySqlite(), "SELECT Name FROM Photos WHERE Id = ?", -1, &select, nullptr);
  std::mt19937 random(3);
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, static_cast<int>(random() % kTableRows) + 1);
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("not found");
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

// Joins and grouping: Albums (10,000), Pics (100,000, AlbumId indexed) and
// Tags (100,000, PicId and Tag indexed), made once for each engine.

void CreateJoinTables(TDataDirectory& database) {
  // The index pairs use the same 1-based field numbers as TOurs: 2 is AlbumId in Pics, and 2 and 3
  // are PicId and Tag in Tags; Albums gets no extra index.
  CreateKeyedTable(database, "Albums", {Field("Id", fldInteger), Field("Name", fldString, 0, 30)}, {});
  CreateKeyedTable(database, "Pics",
                   {Field("Id", fldInteger), Field("AlbumId", fldInteger), Field("Grp", fldInteger),
                    Field("Size", fldInteger), Field("Name", fldString, 0, 30)},
                   {{"ByAlbum", 2}});
  CreateKeyedTable(database, "Tags", {Field("Id", fldInteger), Field("PicId", fldInteger), Field("Tag", fldInteger)},
                   {{"ByPic", 2}, {"ByTag", 3}});
}

// One transaction loads 10,000 albums and, for each of 100,000 ids, one pic and one tag with that
// id, using the same formulas as JoinSqlite so both engines hold equal data.
TOurs& JoinTables() {
  static TOurs* ours = [] {
    auto* made = new TOurs("joins");
    CreateJoinTables(*made->database);
    TQueryStatement& album = made->Prepare("insert into Albums values (?, ?)");
    TQueryStatement& pic = made->Prepare("insert into Pics values (?, ?, ?, ?, ?)");
    TQueryStatement& tag = made->Prepare("insert into Tags values (?, ?, ?)");
    TParams params;
    made->database->StartTransaction(nullptr);
    for (int id = 1; id <= kAlbums; ++id) {
      params.Clear();
      params.Int(id);
      params.Text("album " + std::to_string(id));
      params.Execute(album);
    }
    for (int id = 1; id <= kTableRows; ++id) {
      params.Clear();
      params.Int(id);
      // AlbumId = id % 10,000 + 1 stays in 1..10,000 (id 9,999 gives 10,000, id 10,000 gives 1),
      // so every pic has an album and each album gets 10 pics.
      params.Int(id % kAlbums + 1);
      // Grp = id % 1,000 gives 1,000 groups of 100 pics, the 1,000 rows the grouping benchmark
      // expects.
      params.Int(id % kGroups);
      params.Int(id * 37 % 100000);
      params.Text("photo " + std::to_string(id));
      params.Execute(pic);
      params.Clear();
      params.Int(id);
      // PicId equals the tag's own id, so each pic carries exactly one tag.
      params.Int(id);
      params.Int(id % kTagValues);
      params.Execute(tag);
    }
    made->database->Commit(true, true);
    return made;
  }();
  return *ours;
}

// A new SQLite database file of the scratch folder, the script run on it.
sqlite3* FreshSqlite(const char* name, const char* script) {
  // Removing the file makes the script run on an empty database; a script may end with BEGIN and
  // leave its transaction open for the caller to commit.
  const fs::path path = pictova::bench::ScratchFolder() / name;
  fs::remove(path);
  sqlite3* made = nullptr;
  sqlite3_open(path.string().c_str(), &made);
  sqlite3_exec(made, script, nullptr, nullptr, nullptr);
  return made;
}

sqlite3* JoinSqlite() {
  static sqlite3* sqlite = [] {
    // The trailing BEGIN opens the transaction the row loops below write into; the COMMIT after
    // them closes it.
    sqlite3* made = FreshSqlite(
        "joins.db",
        "PRAGMA synchronous=FULL; CREATE TABLE Albums (Id INTEGER PRIMARY KEY, Name TEXT); "
        "CREATE TABLE Pics (Id INTEGER PRIMARY KEY, AlbumId INTEGER, Grp INTEGER, Size INTEGER, Name TEXT); "
        "CREATE INDEX ByAlbum ON Pics (AlbumId); "
        "CREATE TABLE Tags (Id INTEGER PRIMARY KEY, PicId INTEGER, Tag INTEGER); "
        "CREATE INDEX ByPic ON Tags (PicId); CREATE INDEX ByTag ON Tags (Tag); BEGIN");
    for (int id = 1; id <= kAlbums; ++id) {
      // Rows are spliced into SQL text and run with sqlite3_exec, which parses each statement;
      // this happens once, outside any timing.
      sqlite3_exec(made, ("INSERT INTO Albums VALUES (" + std::to_string(id) + ", 'album " + std::to_string(id) + "')").c_str(),
                   nullptr, nullptr, nullptr);
    }
    for (int id = 1; id <= kTableRows; ++id) {
      const std::string n = std::to_string(id);
      sqlite3_exec(made,
                   ("INSERT INTO Pics VALUES (" + n + ", " + std::to_string(id % kAlbums + 1) + ", " +
                    std::to_string(id % kGroups) + ", " + std::to_string(id * 37 % 100000) + ", 'photo " + n +
                    "'); INSERT INTO Tags VALUES (" + n + ", " + n + ", " + std::to_string(id % kTagValues) + ")")
                       .c_str(),
                   nullptr, nullptr, nullptr);
    }
    // ANALYZE gathers the table and index statistics SQLite's planner uses when choosing a join
    // order, which matters to the three-table join.
    sqlite3_exec(made, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    return made;
  }();
  return sqlite;
}

// A prepared statement run again and again, its rows counted; `items`: the
// rows each run reads, for the rate (0: none).
void RunOurs(benchmark::State& state, TOurs& ours, const char* text, std::int32_t rows, std::int64_t items = 0) {
  // The statement is prepared once, before the timed loop, then run with the same empty parameter
  // list each iteration, and its row count is compared with `rows`.
  TQueryStatement& select = ours.Prepare(text);
  TParams params;
  for (auto _ : state) {
    if (CountRows(params.Execute(select)) != rows) state.SkipWithError("wrong row count");
  }
  if (items > 0) state.SetItemsProcessed(state.iterations() * items);
}

// Mirror of RunOurs: each iteration steps through every row, then resets so the next iteration
// reruns the query.
void RunSqlite(benchmark::State& state, sqlite3* sqlite, const char* text, std::int32_t rows, std::int64_t items = 0) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(sqlite, text, -1, &select, nullptr);
  for (auto _ : state) {
    int count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++count;
    sqlite3_reset(select);
    if (count != rows) state.SkipWithError("wrong row count");
  }
  sqlite3_finalize(select);
  if (items > 0) state.SetItemsProcessed(state.iterations() * items);
}

// Each of the 100,000 pics matches one album, so the join returns 100,000 rows.
constexpr char kAlbumJoin[] = "select a.Name, p.Name from Albums a, Pics p where a.Id = p.AlbumId";
// Grp takes 1,000 values, so there is one row per group, each group counting 100 pics.
constexpr char kGrouping[] = "select Grp, count(*), sum(Size), max(Name) from Pics group by Grp";
// Tag = 7 holds 20 tags; each points to one pic and each pic to one album, so the result has 20
// rows. Starting from the tags reads those 20, while starting from Albums touches every row: this
// is the join-order difference the pair measures.
constexpr char kTagJoin[] =
    "select a.Name, p.Name from Albums a, Pics p, Tags t where a.Id = p.AlbumId and p.Id = t.PicId and t.Tag = 7";

// No items argument here, so these pairs report time only.
void BM_AlbumJoin_Ours(benchmark::State& state) { RunOurs(state, JoinTables(), kAlbumJoin, kTableRows); }
void BM_AlbumJoin_SQLite(benchmark::State& state) { RunSqlite(state, JoinSqlite(), kAlbumJoin, kTableRows); }
void BM_Grouping_Ours(benchmark::State& state) { RunOurs(state, JoinTables(), kGrouping, kGroups); }
void BM_Grouping_SQLite(benchmark::State& state) { RunSqlite(state, JoinSqlite(), kGrouping, kGroups); }
void BM_TagJoin_Ours(benchmark::State& state) { RunOurs(state, JoinTables(), kTagJoin, kTableRows / kTagValues); }
void BM_TagJoin_SQLite(benchmark::State& state) { RunSqlite(state, JoinSqlite(), kTagJoin, kTableRows / kTagValues); }

// A query made and freed for each use, over a table of 200 rows (a
// catalogue's album list): ours creates its canned result, a temporary
// table of the session's private folder, and deletes it again.

constexpr int kSmallTableRows = 200;
// Name has no index in either engine, so each run sorts its matching rows; with 200 rows and 20
// collections, each run returns 10.
constexpr char kCannedSelect[] = "select Id, Name from Photos where CollectionId = ? order by Name";

// A separate folder keeps this 200-row Photos table apart from the 100,000-row one.
TOurs& SmallTable() {
  static TOurs* ours = [] {
    auto* made = new TOurs("canned");
    made->Fill(kSmallTableRows);
    return made;
  }();
  return *ours;
}

sqlite3* SmallSqlite() {
  static sqlite3* sqlite = [] {
    sqlite3* made = OpenSqlite("canned.db");
    FillSqlite(made, kSmallTableRows);
    return made;
  }();
  return sqlite;
}

// Preparation, execution and destruction of the statement all fall inside the timed loop.
void BM_CannedSelect_Ours(benchmark::State& state) {
  TOurs& ours = SmallTable();
  TParams params;
  int collection = 0;
  for (auto _ : state) {
    // Built directly rather than through ours.Prepare, so it is destroyed at the end of each
    // iteration instead of accumulating in ours.statements.
    TQueryStatement statement(*ours.database);
    statement.Prepare(kCannedSelect);
    params.Clear();
    params.Int(collection++ % kCollections);
    if (CountRows(params.Execute(statement)) != kSmallTableRows / kCollections) {
      state.SkipWithError("wrong row count");
    }
  }
}

// The SQLite twin prepares, binds, drains and finalizes a new statement in every iteration.
void BM_CannedSelect_SQLite(benchmark::State& state) {
  int collection = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(SmallSqlite(), "SELECT Id, Name FROM Photos WHERE CollectionId = ? ORDER BY Name", -1,
                       &select, nullptr);
    sqlite3_bind_int(select, 1, collection++ % kCollections);
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++rows;
    // Finalize takes the place of the reset used elsewhere, since the statement is not reused.
    sqlite3_finalize(select);
    if (rows != kSmallTableRows / kCollections) state.SkipWithError("wrong row count");
  }
}

// IN (SELECT ...): Outer (20,000 rows, V = Id mod 4,000) against Inner
// (2,000 rows, V the even numbers below 4,000): half the outer rows match.

constexpr int kOuterRows = 20000;
// Outer's V = id % 4,000 takes each value 0..3,999 five times.
constexpr int kInnerRows = 2000;
// Inner holds each even value 0..3,998 once, so the outer rows with even V match: 2,000 values × 5
// = 10,000 rows, half of 20,000.
constexpr int kSetMatches = kOuterRows / 2;

// Both tables get only the unique Id index and leave V unindexed; the definition's count is 0
// because no other slot is filled.
TOurs& SetTables() {
  static TOurs* ours = [] {
    auto* made = new TOurs("subqueries");
    for (const char* name : {"Outer", "Inner"}) {
      TIndexSlots slots{};
      slots[0].SetUnique(true);
      slots[0].SetFieldCount(1);
      slots[0].SetFieldNumber(0, 1);
      TDataCursor cursor(*made->database);
      cursor.SetTableName(name);
      cursor.CreateTable(TTableDefinition{{Field("Id", fldInteger), Field("V", fldInteger)}, slots, 0}, true);
    }
    TQueryStatement& outer = made->Prepare("insert into Outer values (?, ?)");
    TQueryStatement& inner = made->Prepare("insert into Inner values (?, ?)");
    TParams params;
    made->database->StartTransaction(nullptr);
    for (int id = 1; id <= kOuterRows; ++id) {
      params.Clear();
      params.Int(id);
      // With id % 4,000, id 4,000 gives 0 and id 4,001 gives 1.
      params.Int(id % (2 * kInnerRows));
      params.Execute(outer);
    }
    for (int id = 1; id <= kInnerRows; ++id) {
      params.Clear();
      params.Int(id);
      // With 2 × (id − 1), id 1 gives 0 and id 2,000 gives 3,998.
      params.Int(2 * (id - 1));
      params.Execute(inner);
    }
    made->database->Commit(true, true);
    return made;
  }();
  return *ours;
}

sqlite3* SetSqlite() {
  static sqlite3* sqlite = [] {
    // Same tables and rows as SetTables, with no index on V, loaded in one transaction and then
    // analyzed.
    sqlite3* made = FreshSqlite("subqueries.db",
                                "PRAGMA synchronous=FULL; CREATE TABLE Outer (Id INTEGER PRIMARY KEY, V INTEGER); "
                                "CREATE TABLE Inner (Id INTEGER PRIMARY KEY, V INTEGER); BEGIN");
    for (int id = 1; id <= kOuterRows; ++id) {
      sqlite3_exec(
          made,
          ("INSERT INTO Outer VALUES (" + std::to_string(id) + ", " + std::to_string(id % (2 * kInnerRows)) + ")")
              .c_str(),
          nullptr, nullptr, nullptr);
    }
    for (int id = 1; id <= kInnerRows; ++id) {
      sqlite3_exec(
          made, ("INSERT INTO Inner VALUES (" + std::to_string(id) + ", " + std::to_string(2 * (id - 1)) + ")").c_str(),
          nullptr, nullptr, nullptr);
    }
    sqlite3_exec(made, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    return made;
  }();
  return sqlite;
}

// Inner.V holds no NULL, so NOT IN is the plain complement of IN: the 10,000 rows with odd V. A
// NULL there would make NOT IN yield no rows.
constexpr char kInSubQuery[] = "select o.Id from Outer o where o.V in (select i.V from Inner i)";
constexpr char kNotInSubQuery[] = "select o.Id from Outer o where o.V not in (select i.V from Inner i)";
// Inner.V is distinct, so each matching outer row joins exactly one inner row, and the join
// returns the same 10,000 rows as IN.
constexpr char kInAsJoin[] = "select o.Id from Outer o, Inner i where o.V = i.V";

// The rate counts the 20,000 outer rows examined per run.
void BM_InSubQuery_Ours(benchmark::State& state) { RunOurs(state, SetTables(), kInSubQuery, kSetMatches, kOuterRows); }
void BM_InSubQuery_SQLite(benchmark::State& state) {
  RunSqlite(state, SetSqlite(), kInSubQuery, kSetMatches, kOuterRows);
}
void BM_NotInSubQuery_Ours(benchmark::State& state) {
  RunOurs(state, SetTables(), kNotInSubQuery, kOuterRows - kSetMatches, kOuterRows);
}
void BM_NotInSubQuery_SQLite(benchmark::State& state) {
  RunSqlite(state, SetSqlite(), kNotInSubQuery, kOuterRows - kSetMatches, kOuterRows);
}
void BM_InAsJoin_Ours(benchmark::State& state) { RunOurs(state, SetTables(), kInAsJoin, kSetMatches, kOuterRows); }
void BM_InAsJoin_SQLite(benchmark::State& state) { RunSqlite(state, SetSqlite(), kInAsJoin, kSetMatches, kOuterRows); }

// A fixed iteration count adds "/iterations:N" to the reported name, which is why main pairs these
// benchmarks by their suffixed names.
BENCHMARK(BM_PhotoInserts_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PhotoInserts_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BatchInserts_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BatchInserts_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);
// Without Iterations, the library picks the count for each remaining benchmark.
BENCHMARK(BM_MaxId_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaxId_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectionLoad_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionLoad_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointLookup_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointLookup_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CannedSelect_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CannedSelect_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumJoin_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumJoin_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grouping_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grouping_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagJoin_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagJoin_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InSubQuery_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InSubQuery_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotInSubQuery_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotInSubQuery_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InAsJoin_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InAsJoin_SQLite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each pair lists ours first and its SQLite anchor second, spelled exactly as reported, with the
  // suffix included for fixed-iteration runs.
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_PhotoInserts_Ours/iterations:1", "BM_PhotoInserts_SQLite/iterations:1"},
       {"BM_BatchInserts_Ours/iterations:2", "BM_BatchInserts_SQLite/iterations:2"},
       {"BM_MaxId_Ours", "BM_MaxId_SQLite"},
       {"BM_CollectionLoad_Ours", "BM_CollectionLoad_SQLite"},
       {"BM_PointLookup_Ours", "BM_PointLookup_SQLite"},
       {"BM_CannedSelect_Ours", "BM_CannedSelect_SQLite"},
       {"BM_AlbumJoin_Ours", "BM_AlbumJoin_SQLite"},
       {"BM_Grouping_Ours", "BM_Grouping_SQLite"},
       {"BM_TagJoin_Ours", "BM_TagJoin_SQLite"},
       {"BM_InSubQuery_Ours", "BM_InSubQuery_SQLite"},
       {"BM_NotInSubQuery_Ours", "BM_NotInSubQuery_SQLite"},
       {"BM_InAsJoin_Ours", "BM_InAsJoin_SQLite"}});
}
