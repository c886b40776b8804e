/*
 * Builds a workload of commits over two tables that is the same in every process, runs it through
 * cursors, and checks a folder after a crash. MakeStep draws step n from a generator seeded only
 * by n, using the model from before it; ApplyStep replays the same ops on the in-memory model, and
 * TModelHistory chains the two to give the model after any number of steps. TWorkloadDatabase
 * applies a step's ops through one cursor per table, rolling back and passing the error on if any
 * op fails. CheckFolder reopens the folder, uses MatchingModel to find which candidate model the
 * tables hold, then CheckAgainst checks rows, counts, headers and both index trees. The folder
 * helpers snapshot, restore and list leftover or stray files between cuts.
 */
#include "crash_workload.h"

#include "crash_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "../cursor_test_access.h"
#include "db/core/field_types.h"
#include "db/storage/commit_list.h"
#include "db/storage/data_table.h"
#include "db/storage/engine_error.h"
#include "db/storage/rollback_journal.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::crash_test {

namespace fs = std::filesystem;

namespace {

// Names from Name() are 20 to 49 characters long, so they always fit in the Name and Title fields.
constexpr std::uint16_t NameSize = 60;
constexpr std::uint32_t IndexPageSize = 1024;
constexpr std::uint32_t BlobBlockSize = 256;

const char* const TableNames[] = {"Photos", "Albums"};
const char* const SecondaryNames[] = {"ByName", "ByTitle"};

// Takes exactly one draw from `random` whatever the size, so later draws depend only on how many
// calls came before. Example: start 10, i = 33 gives 10 + 231 + 1 = 242.
std::vector<std::uint8_t> Bytes(std::mt19937& random, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  const std::uint8_t start = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(start + i * 7 + (i >> 5));
  return bytes;
}

// Takes one draw for the start, one for the length (20..49), then one per letter, with letters
// only 'a' to 'e'.
std::string Name(std::mt19937& random) {
  // Few letters and shared starts: equal keys and long common prefixes.
  static const char* const Starts[] = {"holiday ", "family ", "garden ", ""};
  std::string name = Starts[random() % 4];
  const std::size_t length = 20 + random() % 30;
  while (name.size() < length) name += static_cast<char>('a' + random() % 5);
  return name;
}

// The table must not be empty, since the draw is taken modulo its size; MakeStep turns single
// changes on an empty Photos table into appends.
std::int32_t PickId(std::mt19937& random, const TTableModel& table) {
  auto it = table.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(random() % table.size()));
  return it->first;
}

// A one-field index on the given 1-based field number; CreateTables gives the primary key an empty
// name.
TIndexDescriptor KeyOn(const char* name, std::int16_t field, bool unique) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(unique);
  index.SetFieldCount(1);
  index.SetFieldNumber(0, field);
  return index;
}

std::vector<std::uint8_t> NewRecord(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
  cursor.InitRecordDefaults(record.data());
  return record;
}

// Field 1 is Id in both tables; a null Id reads as 0.
std::int32_t GetId(TDataCursor& cursor, const std::vector<std::uint8_t>& record) {
  bool isNull = true;
  std::int32_t value = 0;
  cursor.GetFieldData(1, record.data(), isNull, &value);
  return value;
}

// Two extra chars leave room for the terminator; a null name reads as an empty string.
std::string GetName(TDataCursor& cursor, const std::vector<std::uint8_t>& record) {
  bool isNull = true;
  std::vector<char> value(NameSize + 2u, 0);
  cursor.GetFieldData(2, record.data(), isNull, value.data());
  return isNull ? std::string() : std::string(value.data());
}

// Field 3 is the Photo BLOB, which exists only in Photos; it reads the whole BLOB from offset 0,
// then frees it.
std::vector<std::uint8_t> GetBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record) {
  std::int32_t size = 0;
  cursor.OpenBlob(3, record.data(), false, bomRead, false, size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0) cursor.ReadBlob(3, record.data(), false, size, bytes.data(), 0);
  cursor.FreeBlob(3, record.data(), false);
  return bytes;
}

// Truncating to zero first means a shorter BLOB keeps no tail of the old one. The BLOB stays open;
// Apply frees it with FreeRecordBlobs after the record is stored.
void PutBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
  cursor.TruncateBlob(3, record.data(), false, 0);
  if (!bytes.empty()) cursor.WriteBlob(3, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

// Switches to the primary index and probes with only Id set; `record` is sized to match the probe.
bool FindById(TDataCursor& cursor, std::int32_t id, std::vector<std::uint8_t>& record) {
  cursor.SetIndexName("");
  std::vector<std::uint8_t> probe = NewRecord(cursor);
  cursor.SetFieldData(1, probe.data(), &id);
  record.assign(probe.size(), 0);
  return cursor.FindRecordByKey(probe.data(), record.data());
}

// Every row of a table in primary-key order, BLOBs included.
TTableModel ReadTable(TDataCursor& cursor, int table) {
  TTableModel rows;
  cursor.SetIndexName("");
  cursor.SetToBegin();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
  while (cursor.GetNextRecord(record.data()) == crOK) {
    TRowModel row;
    row.Name = GetName(cursor, record);
    // Albums has no BLOB field, so its rows keep an empty Blob, as MakeStep's Albums appends do.
    if (table == PhotosTable) row.Blob = GetBlob(cursor, record);
    rows[GetId(cursor, record)] = std::move(row);
  }
  return rows;
}

bool IsTableFile(const std::string& name) {
  const std::string extension = fs::path(name).extension().string();
  return extension == ".dat" || extension == ".idx" || extension == ".blb";
}

}  // namespace

// The kinds repeat every 8 steps; for example, step 10 is Cycle[2], skMultiTable.
TStepKind KindOfStep(int n) {
  static const TStepKind Cycle[] = {skAppend,     skGrowBlob,   skMultiTable, skRename,
                                    skBurstAppend, skShrinkBlob, skDelete,     skBurstDelete};
  return Cycle[n % 8];
}

TStep MakeStep(int n, const TModel& before) {
  // Seeded only by n, so step n is the same in every process; for example, n = 1 gives seed 7936.
  std::mt19937 random(static_cast<std::uint32_t>(n) * 7919u + 17u);
  TStep step;
  step.Kind = KindOfStep(n);
  // Each step uses ids from n*100+1 upward and appends at most 21 rows, so ids from different
  // steps never collide. For example, step 4 uses 401, 402 and so on.
  std::int32_t nextId = n * 100 + 1;
  const auto append = [&](int table, std::size_t blobSize) {
    TOp op;
    op.Table = table;
    op.Kind = okAppend;
    op.Id = nextId++;
    op.Name = Name(random);
    if (table == PhotosTable) op.Blob = Bytes(random, blobSize);
    step.Ops.push_back(std::move(op));
  };
  const auto setBlob = [&](std::int32_t id, std::size_t size) {
    TOp op;
    op.Kind = okSetBlob;
    op.Id = id;
    op.Blob = Bytes(random, size);
    step.Ops.push_back(std::move(op));
  };
  const auto single = [&](TOp op) { step.Ops.push_back(std::move(op)); };
  const TTableModel& photos = before.Photos;
  // A change of a row the table lacks becomes an append.
  TStepKind kind = step.Kind;
  // Burst deletes and single changes on an empty Photos table become an append. A burst append
  // needs no rows, and the multi-table step checks for emptiness itself.
  if (photos.empty() && kind != skBurstAppend && kind != skMultiTable) kind = skAppend;
  switch (kind) {
    case skAppend:
      append(PhotosTable, 200 + random() % 2800);
      break;
    case skGrowBlob: {
      const std::int32_t id = PickId(random, photos);
      // Always larger than before; for example, 1000 bytes becomes 2300 to 2799.
      setBlob(id, photos.at(id).Blob.size() * 2 + 300 + random() % 500);
      break;
    }
    case skShrinkBlob: {
      const std::int32_t id = PickId(random, photos);
      // A third of the old size, for example 900 becomes 300; an empty BLOB stays empty.
      setBlob(id, photos.at(id).Blob.size() / 3);
      break;
    }
    case skRename: {
      TOp op;
      op.Kind = okRename;
      op.Id = PickId(random, photos);
      op.Name = Name(random);
      single(std::move(op));
      break;
    }
    case skDelete: {
      TOp op;
      op.Kind = okDelete;
      op.Id = PickId(random, photos);
      single(std::move(op));
      break;
    }
    case skBurstAppend: {
      step.Transaction = {"Photos"};
      const int count = 12 + static_cast<int>(random() % 10);
      for (int i = 0; i < count; ++i) append(PhotosTable, random() % 400);
      break;
    }
    case skBurstDelete: {
      step.Transaction = {"Photos"};
      std::set<std::int32_t> gone;
      // About 40% of the rows, at least one, and never more than the table holds, so the loop
      // ends. The set drops repeated picks; for example, 12 rows give 4 distinct ids.
      const std::size_t count = std::max<std::size_t>(1, photos.size() * 2 / 5);
      while (gone.size() < count) gone.insert(PickId(random, photos));
      for (const std::int32_t id : gone) {
        TOp op;
        op.Kind = okDelete;
        op.Id = id;
        single(std::move(op));
      }
      break;
    }
    case skMultiTable: {
      step.Transaction = {"Photos", "Albums"};
      append(PhotosTable, 500 + random() % 1500);
      if (!photos.empty()) {
        const std::int32_t id = PickId(random, photos);
        const std::size_t size = photos.at(id).Blob.size();
        // A coin picks between doubling plus 100 and halving.
        setBlob(id, random() % 2 == 0 ? size * 2 + 100 : size / 2);
      }
      append(AlbumsTable, 0);
      if (!before.Albums.empty()) {
        TOp op;
        op.Table = AlbumsTable;
        op.Kind = okRename;
        op.Id = PickId(random, before.Albums);
        op.Name = Name(random);
        single(std::move(op));
      }
      // Once more than four albums exist, the lowest old id goes. The new album is not in
      // before.Albums, and the rename comes earlier in Ops, so both ops refer to rows that still
      // exist.
      if (before.Albums.size() > 4) {
        TOp op;
        op.Table = AlbumsTable;
        op.Kind = okDelete;
        op.Id = before.Albums.begin()->first;
        single(std::move(op));
      }
      break;
    }
  }
  return step;
}

// Mirrors TWorkloadDatabase::Apply on the model; at() throws for a missing id, just as Apply
// throws for a missing row.
void ApplyStep(const TStep& step, TModel& model) {
  for (const TOp& op : step.Ops) {
    TTableModel& table = op.Table == PhotosTable ? model.Photos : model.Albums;
    switch (op.Kind) {
      case okAppend:
        table[op.Id] = TRowModel{op.Name, op.Blob};
        break;
      case okSetBlob:
        table.at(op.Id).Blob = op.Blob;
        break;
      case okRename:
        table.at(op.Id).Name = op.Name;
        break;
      case okDelete:
        table.erase(op.Id);
        break;
    }
  }
}

// models_[k] is the model after k steps, and step k is built from models_[k]. For example, a fresh
// history asked for After(2) builds model 1 with step 0, then model 2 with step 1.
const TModel& TModelHistory::After(int steps) {
  while (static_cast<int>(models_.size()) <= steps) {
    const int n = static_cast<int>(models_.size()) - 1;
    TModel next = models_.back();
    ApplyStep(MakeStep(n, models_.back()), next);
    models_.push_back(std::move(next));
  }
  return models_[static_cast<std::size_t>(steps)];
}

// Loops at most seven times, since the kinds repeat every 8 steps.
int TModelHistory::NextOfKind(int from, TStepKind kind) {
  int n = from;
  while (KindOfStep(n) != kind) ++n;
  return n;
}

std::unique_ptr<TDataEngine> MakeCrashEngine() { return tables_test::MakeEngine(2000, 1); }

TWorkloadDatabase::TWorkloadDatabase(TDataEngine& engine, const std::string& folder) : engine_(engine) {
  session_ = engine_.CreateSession();
  session_->SetLockRetryCount(200);
  session_->SetLockWaitTime(1);
  database_ = session_->OpenDirectory("Data", folder, false);
}

// The cursors go before the session is freed. After a crash, freeing may throw, and a destructor
// must not let that out.
TWorkloadDatabase::~TWorkloadDatabase() {
  delete photos_;
  delete albums_;
  try {
    engine_.FreeSession(session_);
  } catch (const std::exception&) {
    // A crashed test's session goes all the same.
  }
}

// Each table gets Id as field 1 and Name or Title as field 2, and Photos adds the BLOB as field 3.
// Slot 0 is the unique primary key on Id, and slot 1 is the non-unique secondary index on the
// name.
void TWorkloadDatabase::CreateTables() {
  for (int table = PhotosTable; table <= AlbumsTable; ++table) {
    std::vector<TFieldDescriptor> fields = {tables_test::Field("Id", fldInteger, 0, 0),
                                            tables_test::Field(table == PhotosTable ? "Name" : "Title", fldString, 0, NameSize)};
    if (table == PhotosTable) fields.push_back(tables_test::Field("Photo", fldBlob, 0, 0));
    TIndexSlots slots{};
    slots[0] = KeyOn("", 1, true);
    slots[1] = KeyOn(SecondaryNames[table], 2, false);
    TTableDefinition definition{std::move(fields), slots, 1, {}};
    definition.Options.IndexPageSize = IndexPageSize;
    definition.Options.BlobBlockSize = BlobBlockSize;
    TDataCursor cursor(*database_);
    cursor.SetTableName(TableNames[table]);
    cursor.CreateTable(definition, false);
  }
}

void TWorkloadDatabase::OpenCursors() {
  photos_ = new TDataCursor(*database_);
  photos_->SetTableName("Photos");
  photos_->Open();
  albums_ = new TDataCursor(*database_);
  albums_->SetTableName("Albums");
  albums_->Open();
}

// An append builds a fresh record; every other op first finds its row by primary key and throws if
// the row is absent.
void TWorkloadDatabase::Apply(const TOp& op) {
  TDataCursor& cursor = Cursor(op.Table);
  std::vector<std::uint8_t> record;
  if (op.Kind == okAppend) {
    record = NewRecord(cursor);
    cursor.SetFieldData(1, record.data(), &op.Id);
    cursor.SetFieldData(2, record.data(), op.Name.c_str());
    if (op.Table == PhotosTable && !op.Blob.empty()) PutBlob(cursor, record, op.Blob);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    // Releases the BLOB that PutBlob left open on this record buffer.
    cursor.FreeRecordBlobs(record.data());
    return;
  }
  if (!FindById(cursor, op.Id, record)) throw std::runtime_error("row " + std::to_string(op.Id) + " missing");
  if (op.Kind == okDelete) {
    cursor.DeleteRecord(record.data(), false);
    return;
  }
  // Re-reads the row that was found before editing it, so fields the op does not touch keep their
  // stored values.
  cursor.GetCurRecord(record.data(), true);
  if (op.Kind == okRename) cursor.SetFieldData(2, record.data(), op.Name.c_str());
  if (op.Kind == okSetBlob) PutBlob(cursor, record, op.Blob);
  cursor.ModifyRecord(record.data(), true, false, false);
  cursor.FreeRecordBlobs(record.data());
}

// Only steps with an explicit transaction start and commit one; a single op commits on its own. On
// failure, the rollback comes before the cursors drop their pending edits and BLOBs, and the
// original exception is then thrown again.
void TWorkloadDatabase::Run(const TStep& step) {
  if (!step.Transaction.empty()) database_->StartTransaction(&step.Transaction);
  try {
    for (const TOp& op : step.Ops) Apply(op);
    if (!step.Transaction.empty()) database_->Commit(true, true);
  } catch (...) {
    try {
      if (database_->InTransaction()) database_->Rollback();
    } catch (const std::exception&) {
      // The step's own failure is the one reported.
    }
    for (TDataCursor* cursor : {photos_, albums_}) {
      try {
        cursor->CancelRecord();
        cursor->FreeAllBlobs(true);
      } catch (const std::exception&) {
        // Likewise.
      }
    }
    throw;
  }
}

// First checks the rows read in key order and the stored record count against the model, then asks
// for the engine's header checks to report no faults.
void CheckAgainst(TWorkloadDatabase& db, const TModel& model, const std::string& context) {
  SCOPED_TRACE(context);
  for (int table = PhotosTable; table <= AlbumsTable; ++table) {
    SCOPED_TRACE(TableNames[table]);
    const TTableModel& rows = table == PhotosTable ? model.Photos : model.Albums;
    TDataCursor& cursor = db.Cursor(table);
    EXPECT_EQ(ReadTable(cursor, table), rows);
    EXPECT_EQ(cursor.GetTableRecordCount(), static_cast<std::int32_t>(rows.size()));

    EXPECT_EQ(FileHeaderFaults(cursor), "");

    for (std::uint8_t number = 0; number <= 1; ++number) {
      cursor.SetIndexName(number == 0 ? "" : SecondaryNames[table]);
      const std::int32_t root = cursor.Table()->GetIndexRootPage(number);
      // An empty table may have no root page at all (0); if it has one, the tree must check out
      // holding zero rows.
      if (rows.empty()) {
        EXPECT_TRUE(root == 0 || TCursorTestAccess::VerifyIndexSubtree(cursor, root, nullptr, 0)) << "index " << int{number};
      } else {
        EXPECT_TRUE(TCursorTestAccess::VerifyIndexSubtree(cursor, root, nullptr, static_cast<std::int64_t>(rows.size())))
            << "index " << int{number};
      }
    }
    // The secondary index holds exactly the rows, in order of their names.
    cursor.SetIndexName(SecondaryNames[table]);
    cursor.SetToBegin();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
    // A multiset of (name, id) pairs, because names repeat often given the few letters Name()
    // uses.
    std::multiset<std::pair<std::string, std::int32_t>> walked;
    std::string previous;
    bool ordered = true;
    while (cursor.GetNextRecord(record.data()) == crOK) {
      const std::string name = GetName(cursor, record);
      // Names must be non-decreasing by std::string comparison; equal names are allowed.
      ordered = ordered && previous <= name;
      previous = name;
      walked.emplace(name, GetId(cursor, record));
    }
    std::multiset<std::pair<std::string, std::int32_t>> expected;
    for (const auto& [id, row] : rows) expected.emplace(row.Name, id);
    EXPECT_TRUE(ordered) << "secondary index out of order";
    EXPECT_EQ(walked, expected) << "secondary index";
    // Every row is found by its key.
    int missing = 0;
    // FindById switches to the primary index, so each row is looked up by Id no matter which index
    // was last set.
    for (const auto& [id, row] : rows) {
      if (!FindById(cursor, id, record) || GetName(cursor, record) != row.Name) ++missing;
    }
    EXPECT_EQ(missing, 0) << "rows not found by key";
    cursor.SetIndexName("");
  }
}

// Returns the index of the first candidate equal to what both tables hold. When none matches, it
// adds a failure listing the found and expected photo ids with their BLOB sizes, plus album ids.
int MatchingModel(TWorkloadDatabase& db, const std::vector<const TModel*>& candidates) {
  // A session that read the tables before takes the read lock and looks at
  // the counters again, as it would at its next buffer miss.
  db.Cursor(PhotosTable).Refresh();
  db.Cursor(AlbumsTable).Refresh();
  TModel found;
  found.Photos = ReadTable(db.Cursor(PhotosTable), PhotosTable);
  found.Albums = ReadTable(db.Cursor(AlbumsTable), AlbumsTable);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (*candidates[i] == found) return static_cast<int>(i);
  }
  const auto describe = [](const TModel& model) {
    std::string text = "photos";
    for (const auto& [id, row] : model.Photos) text += " " + std::to_string(id) + "/" + std::to_string(row.Blob.size());
    text += "; albums";
    for (const auto& [id, row] : model.Albums) text += " " + std::to_string(id);
    return text;
  };
  std::string text = "found: " + describe(found);
  for (const TModel* candidate : candidates) text += "\nexpected: " + describe(*candidate);
  ADD_FAILURE() << text;
  return -1;
}

// With no kinds given, the fault layer counts nothing and so fails nothing. The inner scope closes
// the engine before the journal check, so whatever the closing does is already on disk.
int CheckFolder(const std::string& folder, const std::vector<const TModel*>& candidates,
                const std::string& context) {
  SCOPED_TRACE(context);
  int match = -1;
  {
    // The check needs no durability: its flushes stay in memory.
    TFaultLayer quick({}, 0, false);
    TScopedOSLayer scoped(quick);
    auto engine = MakeCrashEngine();
    TWorkloadDatabase db(*engine, folder);
    try {
      db.OpenCursors();
      match = MatchingModel(db, candidates);
      if (match < 0) {
        ADD_FAILURE() << "the tables hold neither the last acknowledged state nor the next one";
      } else {
        CheckAgainst(db, *candidates[static_cast<std::size_t>(match)], context);
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << "cannot read the tables: " << error.what();
      match = -1;
    }
  }
  EXPECT_EQ(LeftoverJournals(folder), std::vector<std::string>{});
  return match;
}

// SnapshotFolder filtered down to data, index and BLOB files.
std::map<std::string, std::vector<std::uint8_t>> TableFiles(const std::string& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& [name, bytes] : SnapshotFolder(folder)) {
    if (IsTableFile(name)) files[name] = bytes;
  }
  return files;
}

bool IsWipedJournal(const fs::path& path) {
  return path.extension().string() == JournalExtension && pictova::test::JournalHeaderWiped(path);
}

// A commit list always counts as a leftover; a journal counts only if its header was not wiped.
// Sorting the names gives a stable comparison with the expected list.
std::vector<std::string> LeftoverJournals(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension == CommitListExtension) names.push_back(entry.path().filename());
    // A journal whose header was wiped stays for the next commit.
    if (extension == JournalExtension && !IsWipedJournal(entry.path())) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Skips anything that is not a regular file and keys each file's bytes by its bare name.
std::map<std::string, std::vector<std::uint8_t>> SnapshotFolder(const std::string& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

// First removes files missing from the snapshot, then rewrites each snapshot file with trunc, so
// lengths match too.
void RestoreFolder(const std::string& folder, const std::map<std::string, std::vector<std::uint8_t>>& files) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (files.count(entry.path().filename()) == 0) fs::remove(entry.path());
  }
  for (const auto& [name, bytes] : files) {
    std::ofstream out(fs::path(folder) / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// The layer is installed before the engine exists and removed after it is gone, so the engine's
// closing also runs under the layer. The session is freed on both paths before the error is passed
// on.
void RunDatabaseUnder(TOSLayer& layer, const std::string& folder, const std::function<void(TDataDirectory&)>& work) {
  TScopedOSLayer scoped(layer);
  auto engine = MakeCrashEngine();
  TDataSession* session = engine->CreateSession();
  TDataDirectory* database = session->OpenDirectory("Data", folder, false);
  try {
    work(*database);
  } catch (...) {
    engine->FreeSession(session);
    throw;
  }
  engine->FreeSession(session);
}

// Skips lock files, wiped journals, and files of either table with a table or backup extension;
// anything else, including a journal still holding a commit, is returned.
std::vector<std::string> StrayFiles(const std::string& folder) {
  std::vector<std::string> strays;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    const bool table = name.starts_with("Photos.") || name.starts_with("Albums.");
    const bool known = IsTableFile(name) || extension == ".dbk" || extension == ".ibk" || extension == ".bbk";
    if (extension == ".lck" || (table && known) || IsWipedJournal(entry.path())) continue;
    strays.push_back(name);
  }
  return strays;
}

// The folder path ends in a slash. The tables are made with no layer, and the engine closes before
// SetUp returns.
void CrashFolderTest::SetUp() {
  folder_ = dir_.path().string() + "/";
  auto engine = MakeCrashEngine();
  TWorkloadDatabase db(*engine, folder_);
  db.CreateTables();
}

// done_ moves forward one step at a time, so a later call goes on from there; if a step throws,
// done_ stays at that step. Each step is built from history_.After(done_), the model the folder
// holds before it.
void CrashFolderTest::RunUpTo(int target) {
  TFaultLayer quick({}, 0, false);
  TScopedOSLayer scoped(quick);
  auto engine = MakeCrashEngine();
  TWorkloadDatabase db(*engine, folder_);
  db.OpenCursors();
  for (; done_ < target; ++done_) db.Run(MakeStep(done_, history_.After(done_)));
}

// Does not move done_ forward. `scoped` is declared before the engine, so the engine and cursors
// are torn down while the layer is still installed.
void CrashFolderTest::RunStepUnder(TOSLayer& layer, int step) {
  TScopedOSLayer scoped(layer);
  auto engine = MakeCrashEngine();
  TWorkloadDatabase db(*engine, folder_);
  db.OpenCursors();
  db.Run(MakeStep(step, history_.After(step)));
}

}  // namespace pictova::db::crash_test
