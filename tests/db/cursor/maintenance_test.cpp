// Whole-table maintenance: optimising into new files, copying, emptying,
// and the progress they report.

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

namespace fs = std::filesystem;

struct TStoredRow {
  std::int32_t RecordID = 0;
  std::string Hash;
  std::string Name;
  std::vector<std::uint8_t> Blob;
  bool BlobNull = false;
  bool operator==(const TStoredRow&) const = default;
};

std::vector<std::uint8_t> BlobOf(std::int32_t id) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(300 + id * 97 % 3000));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + id);
  return bytes;
}

// A record's ID and hash, which a rewrite must keep.
void ReadIdentity(const std::vector<std::uint8_t>& record, std::int32_t& id, std::string& hash) {
  id = TDataCursor::GetRecordID(record.data());
  TMD5Digest digest;
  TDataCursor::GetRecordHash(record.data(), digest);
  hash.assign(reinterpret_cast<const char*>(&digest), sizeof digest);
}

// Deletes the records whose first field is a multiple of 3.
void DeleteEveryThirdId(TDataCursor& cursor) {
  cursor.SetToBegin();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  while (cursor.GetNextRecord(record.data()) == crOK) {
    if (GetInt(cursor, record, 1) % 3 == 0) cursor.DeleteRecord(record.data(), true);
  }
}

void Percent(void* owner, int percent) { static_cast<std::vector<int>*>(owner)->push_back(percent); }

class MaintenanceTest : public TCursorFixture {
 protected:
  // Id, Name string(20) (index "ByName", descending), Photo BLOB; rows 1..n
  // with names in reverse, every third row deleted, every fifth BLOB NULL.
  TDataCursor& Photos(int rows, TDataDirectory* database = nullptr) {
    TTableOptions options;
    options.BlobBlockSize = 256;
    options.Description = "Holiday";
    options.UserMajorVersion = 3;
    CreateTable("Photos", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Photo", fldBlob)},
                {Index("", {{1}}, true), Index("ByName", {{2, true}}, false)}, options, database);
    TDataCursor& cursor = NewCursor("Photos", true, database);
    cursor.Open();
    for (int id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      SetText(cursor, record, 2, "n" + std::to_string(100000 - id));
      if (id % 5 != 0) PutBlob(cursor, record, 3, BlobOf(id));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      cursor.FreeRecordBlobs(record.data());
    }
    DeleteEveryThirdId(cursor);
    cursor.Close();
    return cursor;
  }

  std::map<std::int32_t, TStoredRow> Rows(TDataCursor& cursor) {
    std::map<std::int32_t, TStoredRow> rows;
    for (auto& record : ReadAll(cursor)) {
      TStoredRow row;
      ReadIdentity(record, row.RecordID, row.Hash);
      row.Name = GetText(cursor, record, 2);
      row.BlobNull = IsNull(cursor, record, 3);
      if (!row.BlobNull) row.Blob = TakeBlob(cursor, record, 3);
      rows[GetInt(cursor, record, 1)] = row;
    }
    return rows;
  }
};

// Emptied again and again with 0, 1 or many rows before and after, on the
// primary index, a secondary one and the natural order, on disk and in the
// in-memory database: the empty table's position reads nothing either way,
// a position taken there (or kept from before) reads the new rows from
// their first, bookmarks and record numbers of the new rows lead to them,
// and the files end at their header areas again.
TEST_F(MaintenanceTest, EmptiedTableReadsOnlyItsNewRowsFromEveryPosition) {
  const int counts[] = {3, 0, 0, 1, 150, 1, 0, 150, 40, 1};
  const std::uint8_t orders[] = {0, 1, NaturalOrder};
  for (const bool memory : {false, true}) {
    TDataDirectory* database = memory ? &MemoryDatabase() : nullptr;
    TDataCursor& cursor = Photos(0, database);
    cursor.Open();
    std::vector<std::uint8_t> bookmark;
    std::vector<std::uint8_t> record = NewRecord(cursor);
    int round = 0;
    for (const int count : counts) {
      for (const std::uint8_t order : orders) {
        ++round;
        SCOPED_TRACE(testing::Message() << (memory ? "memory" : "disk") << " round " << round << " rows " << count
                                        << " order " << int(order));
        cursor.SwitchIndex(order);
        // A position from before: on the second row, or the empty one.
        cursor.SetToBegin();
        cursor.GetNextRecord(record.data());
        cursor.GetNextRecord(record.data());
        cursor.EmptyTable();
        EXPECT_EQ(cursor.GetRecordCount(), 0);
        EXPECT_EQ(cursor.GetCurrentRecordNumber(), 0);
        EXPECT_EQ(cursor.GetNextRecord(record.data()), crEndOfTable);
        EXPECT_EQ(cursor.GetPriorRecord(record.data()), crBeginningOfTable);
        cursor.SetToEnd();
        EXPECT_EQ(cursor.GetPriorRecord(record.data()), crBeginningOfTable);
        EXPECT_EQ(cursor.GetCurRecord(record.data(), false), crNoCurrentRecord);
        for (TBufferedFile* file :
             std::initializer_list<TBufferedFile*>{&cursor.Table()->DataFile(), &cursor.Table()->IndexFile()}) {
          EXPECT_EQ(file->GetSize(), file->GetHeaderAreaSize());
        }
        // Filled from the empty position, which stays where it was.
        std::vector<std::int32_t> ids;
        for (int i = 1; i <= count; ++i) {
          const std::int32_t id = round * 1000 + (i * 37) % 997;
          std::vector<std::uint8_t> row = NewRecord(cursor);
          SetInt(cursor, row, 1, id);
          SetText(cursor, row, 2, "n" + std::to_string(5000 - id % 1000));
          cursor.AppendRecord(row.data(), false, true, false, false, false);
          ids.push_back(id);
        }
        std::vector<std::int32_t> expected = ids;
        if (order == 0) std::sort(expected.begin(), expected.end());
        if (order == 1) {
          std::stable_sort(expected.begin(), expected.end(),
                           [](std::int32_t a, std::int32_t b) { return a % 1000 < b % 1000; });
        }
        ASSERT_EQ(cursor.GetRecordCount(), count);
        std::vector<std::int32_t> read;
        while (cursor.GetNextRecord(record.data()) == crOK) read.push_back(GetInt(cursor, record, 1));
        EXPECT_EQ(read, expected) << "forward from the emptied position";
        std::vector<std::int32_t> backward;
        cursor.SetToEnd();
        while (cursor.GetPriorRecord(record.data()) == crOK) backward.push_back(GetInt(cursor, record, 1));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, expected);
        if (count == 0) continue;
        // The middle row's bookmark and sequence number lead back to it.
        cursor.SetToBegin();
        for (int i = 0; i <= count / 2; ++i) ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
        const std::int32_t middle = GetInt(cursor, record, 1);
        EXPECT_EQ(middle, expected[static_cast<std::size_t>(count / 2)]);
        bookmark.assign(static_cast<std::size_t>(cursor.GetBookmarkSize()), 0);
        cursor.GetBookmark(bookmark.data());
        // Natural order counts no sequence numbers but goes to the n-th row.
        const std::int32_t number = count / 2 + 1;
        EXPECT_EQ(cursor.GetRecNo(), order == NaturalOrder ? 0 : number);
        cursor.SetToEnd();
        ASSERT_TRUE(cursor.SetToBookmark(bookmark.data(), false, false));
        ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
        EXPECT_EQ(GetInt(cursor, record, 1), middle);
        cursor.SetToBegin();
        ASSERT_TRUE(cursor.SetToRecNo(number));
        ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
        EXPECT_EQ(GetInt(cursor, record, 1), middle);
        // Left on the middle row for the next emptying.
      }
    }
    cursor.Close();
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    cursor.Close();
  }
}

TEST_F(MaintenanceTest, OptimizeKeepsRecordsIDsHashesAndBlobsAndLeavesBackups) {
  TDataCursor& cursor = Photos(40);
  cursor.Open();
  const auto before = Rows(cursor);
  const std::int32_t lastAutoInc = cursor.GetLastAutoIncValue();
  cursor.Close();
  std::vector<int> percents;
  cursor.SetProgressHandler(&percents, Percent);
  EXPECT_EQ(cursor.OptimizeTable("byname", false), static_cast<std::int32_t>(before.size()));
  EXPECT_FALSE(cursor.IsOpen());
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  for (const char* extension : {".dbk", ".ibk", ".bbk", ".dat", ".idx", ".blb"}) {
    EXPECT_TRUE(fs::exists(Folder() + "Photos" + extension)) << extension;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) ++files;
  EXPECT_LE(files, 7u) << "work files left behind";

  cursor.Open();
  EXPECT_EQ(Rows(cursor), before);
  EXPECT_EQ(cursor.GetTableDescription(), "Holiday");
  EXPECT_EQ(cursor.GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), lastAutoInc);
  // The records now lie in the index's order: natural order reads them so.
  cursor.SetActiveIndex(NaturalOrder);
  std::vector<std::string> natural;
  for (auto& record : ReadAll(cursor)) natural.push_back(GetText(cursor, record, 2));
  EXPECT_TRUE(std::is_sorted(natural.rbegin(), natural.rend()));
  // New records continue after the old record IDs.
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1000);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  std::int32_t highest = 0;
  for (const auto& [id, row] : before) highest = std::max(highest, row.RecordID);
  cursor.SetActiveIndex(0);
  EXPECT_GT(Rows(cursor).at(1000).RecordID, highest);
  cursor.Close();

  // Without backups: the backups of the first run go too.
  EXPECT_EQ(cursor.OptimizeTable("", true), static_cast<std::int32_t>(before.size() + 1));
  EXPECT_FALSE(fs::exists(Folder() + "Photos.dbk"));
  EXPECT_FALSE(fs::exists(Folder() + "Photos.bbk"));
}

TEST_F(MaintenanceTest, OptimizeChecksItsPreconditions) {
  TDataCursor& cursor = Photos(3);
  EXPECT_EQ(RaisedCode([&] { cursor.OptimizeTable("NoSuchIndex", false); }), errInvalidIndexName);
  EXPECT_FALSE(cursor.IsOpen());
  cursor.Open();
  EXPECT_EQ(RaisedCode([&] { cursor.OptimizeTable("", false); }), errTableInUse);
  cursor.Close();
  TDataCursor& shared = NewCursor("Photos", false);
  EXPECT_EQ(RaisedCode([&] { shared.OptimizeTable("", false); }), errExclusiveRequired);
  // A failed run leaves the table as it was and nothing beside it.
  EXPECT_FALSE(fs::exists(Folder() + "Photos.dbk"));
  cursor.Open();
  EXPECT_EQ(ReadAll(cursor).size(), 2u);
}

TEST_F(MaintenanceTest, OptimizeInTheMemoryDatabaseKeepsNoBackups) {
  TDataDirectory& memory = MemoryDatabase();
  TDataCursor& cursor = Photos(12, &memory);
  cursor.Open();
  const auto before = Rows(cursor);
  cursor.Close();
  EXPECT_EQ(cursor.OptimizeTable("", true), static_cast<std::int32_t>(before.size()));
  cursor.Open();
  EXPECT_EQ(Rows(cursor), before);
}

TEST_F(MaintenanceTest, RepairInTheMemoryDatabaseSwapsTheMendedCopyIn) {
  TDataDirectory& memory = MemoryDatabase();
  TDataCursor& cursor = Photos(12, &memory);
  cursor.Open();
  const auto before = Rows(cursor);
  cursor.Close();
  EXPECT_TRUE(cursor.RepairTable(false, false, true));
  TDataEngine& engine = memory.Engine();
  const std::string table = memory.Directory() + "Photos";
  EXPECT_TRUE(engine.FileExists(table + engine.TableDataBackupExtension, true)) << "the original stays as the backup";
  cursor.Open();
  EXPECT_EQ(Rows(cursor), before);
}

TEST_F(MaintenanceTest, CopyTakesTheVisibleRecordsAndOptionallyTheIndexes) {
  TDataCursor& cursor = Photos(20);
  cursor.Open();
  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, "Id < 10", filter, false, false, false, false, nullptr, false, nullptr);
  cursor.ActivateFilter(filter);
  const auto visible = Rows(cursor);
  std::vector<int> percents;
  cursor.SetProgressHandler(&percents, Percent);
  cursor.CopyTable("", "Copied", 0, true);
  const fs::path other = Folder() + "other";
  fs::create_directories(other);
  cursor.CopyTable(other.string(), "Bare", 0, false);
  cursor.Close();
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);

  TDataCursor& copied = NewCursor("Copied");
  copied.Open();
  EXPECT_EQ(Rows(copied), visible);
  EXPECT_TRUE(copied.IndexExists("ByName"));
  TDataSession* session = nullptr;
  TDataDirectory& otherDatabase = OpenDatabase(session, other.string());
  TDataCursor& bare = NewCursor("Bare", false, &otherDatabase);
  bare.Open();
  EXPECT_EQ(Rows(bare), visible);
  EXPECT_FALSE(bare.IndexExists("ByName"));
  EXPECT_TRUE(bare.HasDefaultPrimaryIndex());
}

TEST_F(MaintenanceTest, EmptyKeepsTheDefinitionsAndDropsEveryRecordAndBlob) {
  TDataCursor& cursor = Photos(10);
  cursor.Open();
  EXPECT_EQ(RaisedCode([&] { cursor.EmptyTable(); }), 0u);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(cursor.GetBlobBlockCount(), 0);
  EXPECT_TRUE(cursor.IndexExists("ByName"));
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 5);
  PutBlob(cursor, record, 3, BlobOf(5));
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  cursor.Close();
  cursor.Open();
  const auto rows = Rows(cursor);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(5).Blob, BlobOf(5));
  cursor.Close();
  TDataCursor& shared = NewCursor("Photos", false);
  shared.Open();
  EXPECT_EQ(RaisedCode([&] { shared.EmptyTable(); }), errExclusiveRequired);
}

// A table emptied and filled again in one opening (a statement's result
// each run) reads back only its new rows, in the primary and the secondary
// order, with their BLOBs, and passes verification.
TEST_F(MaintenanceTest, EmptiedAndRefilledTableHoldsOnlyTheNewRows) {
  TDataCursor& cursor = Photos(60);
  cursor.Open();
  for (int round = 1; round <= 3; ++round) {
    cursor.EmptyTable();
    // Rounds of different sizes: fewer and more pages than before.
    const int count = round == 2 ? 7 : round * 40;
    std::map<std::int32_t, std::string> names;
    for (int i = 1; i <= count; ++i) {
      const std::int32_t id = round * 1000 + i;
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      names[id] = "r" + std::to_string(round) + "-" + std::to_string(500 - i);
      SetText(cursor, record, 2, names[id]);
      if (i % 4 != 0) PutBlob(cursor, record, 3, BlobOf(id));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      cursor.FreeRecordBlobs(record.data());
    }
    const auto rows = Rows(cursor);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count)) << "round " << round;
    for (const auto& [id, row] : rows) {
      ASSERT_EQ(names.count(id), 1u) << id;
      EXPECT_EQ(row.Name, names[id]);
      EXPECT_EQ(row.BlobNull, (id % 1000) % 4 == 0);
      if (!row.BlobNull) EXPECT_EQ(row.Blob, BlobOf(id));
    }
    cursor.SetActiveIndex(1);
    std::vector<std::string> byName;
    for (auto& record : ReadAll(cursor)) byName.push_back(GetText(cursor, record, 2));
    cursor.SetActiveIndex(0);
    ASSERT_EQ(byName.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(std::is_sorted(byName.rbegin(), byName.rend())) << "round " << round;
  }
  cursor.Close();
  std::vector<std::string> findings;
  cursor.SetLogHandler(&findings, [](void* owner, const std::string& text) {
    static_cast<std::vector<std::string>*>(owner)->push_back(text);
  });
  EXPECT_TRUE(cursor.RepairTable(true, false, false));
  for (std::size_t i = 1; i + 1 < findings.size(); ++i) ADD_FAILURE() << findings[i];
}

// Optimizing fills the new table in one pass and builds each index tree
// from its sorted keys: the table that comes out must hold the same rows,
// BLOBs, counters and key orders as the one that went in, pass verification,
// and go on working under appends, changes and deletes.

struct TRewriteCase {
  std::uint8_t Compression;
  bool Encrypted;
};

struct TRow {
  std::int32_t RecordID = 0;
  std::string Hash;
  std::string Name;
  std::string Tag;
  std::int32_t Amount = 0;
  bool BlobNull = false;
  std::vector<std::uint8_t> Blob;
  bool operator==(const TRow&) const = default;
};

constexpr int kIndexes = 4;

class BulkRewriteTest : public TCursorFixture, public ::testing::WithParamInterface<TRewriteCase> {
 protected:
  // Id (primary), Name (descending, non-unique), Tag (case-insensitive),
  // Amount descending then Name; small pages so that every tree has inner
  // levels, a small BLOB block so that values take chains, one BLOB field
  // compressed. Every third row is deleted before the run.
  TDataCursor& Album(int rows) {
    const std::uint8_t c = GetParam().Compression;
    TTableOptions options;
    options.IndexPageSize = 1024;
    options.BlobBlockSize = 128;
    if (GetParam().Encrypted) {
      options.Encrypted = true;
      options.Password = "bulk secret";
      session_->AddPassword("bulk secret");
    }
    TFieldDescriptor packed = Field("Packed", fldBlob);
    packed.SetCompressionLevel(6);
    CreateTable("Album",
                {Field("Id", fldInteger), Field("Name", fldString, 0, 24), Field("Tag", fldString, 0, 12),
                 Field("Amount", fldInteger), Field("Photo", fldBlob), packed},
                {Index("", {{1}}, true, c), Index("ByName", {{2, true}}, false, c),
                 Index("ByTag", {{3}}, false, c, true), Index("ByAmountName", {{4, true}, {2}}, false, c)},
                options);
    TDataCursor& cursor = NewCursor("Album", true);
    cursor.Open();
    // One commit for the setup: a flushed commit per row is slow on disk.
    database_->StartTransaction(nullptr);
    std::mt19937 random(77u + c);
    for (int id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      if (id % 11 != 0) SetText(cursor, record, 2, "photo " + std::to_string(random() % 300));
      std::string tag = "tag" + std::to_string(id % 7);
      if (id % 2 == 0) tag[0] = 'T';
      SetText(cursor, record, 3, tag);
      SetInt(cursor, record, 4, static_cast<std::int32_t>(random() % 40));
      if (id % 5 != 0) {
        std::vector<std::uint8_t> bytes(1 + random() % 900);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(random());
        PutBlob(cursor, record, 5, bytes);
        PutBlob(cursor, record, 6, std::vector<std::uint8_t>(bytes.size() * 3, static_cast<std::uint8_t>(id)));
      }
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      cursor.FreeRecordBlobs(record.data());
    }
    DeleteEveryThirdId(cursor);
    database_->Commit(true, true);
    cursor.Close();
    return cursor;
  }

  std::map<std::int32_t, TRow> Rows(TDataCursor& cursor) {
    std::map<std::int32_t, TRow> rows;
    cursor.SetActiveIndex(0);
    for (auto& record : ReadAll(cursor)) {
      TRow row;
      ReadIdentity(record, row.RecordID, row.Hash);
      row.Name = GetText(cursor, record, 2);
      row.Tag = GetText(cursor, record, 3);
      row.Amount = GetInt(cursor, record, 4);
      row.BlobNull = IsNull(cursor, record, 5);
      if (!row.BlobNull) {
        row.Blob = TakeBlob(cursor, record, 5);
        const std::vector<std::uint8_t> packed = TakeBlob(cursor, record, 6);
        row.Blob.insert(row.Blob.end(), packed.begin(), packed.end());
      }
      rows[GetInt(cursor, record, 1)] = row;
    }
    return rows;
  }

  // The Ids in the order of each index.
  std::vector<std::vector<std::int32_t>> Orders(TDataCursor& cursor) {
    std::vector<std::vector<std::int32_t>> orders(kIndexes);
    for (int index = 0; index < kIndexes; ++index) {
      cursor.SetActiveIndex(static_cast<std::uint8_t>(index));
      for (auto& record : ReadAll(cursor)) orders[static_cast<std::size_t>(index)].push_back(GetInt(cursor, record, 1));
    }
    cursor.SetActiveIndex(0);
    return orders;
  }

  bool Verified(TDataCursor& cursor) {
    std::vector<std::string> findings;
    cursor.SetLogHandler(&findings, [](void* owner, const std::string& text) {
      static_cast<std::vector<std::string>*>(owner)->push_back(text);
    });
    const bool sound = cursor.RepairTable(true, false, false);
    // Past the opening and closing lines, every line is a finding.
    for (std::size_t i = 1; i + 1 < findings.size(); ++i) ADD_FAILURE() << findings[i];
    cursor.SetLogHandler(nullptr, nullptr);
    return sound;
  }
};

TEST_P(BulkRewriteTest, OptimizedTableHoldsTheSameRowsKeysAndCountersAndVerifies) {
  TDataCursor& cursor = Album(900);
  cursor.Open();
  const auto rows = Rows(cursor);
  const auto orders = Orders(cursor);
  const std::int32_t lastAutoInc = cursor.GetLastAutoIncValue();
  cursor.Close();
  ASSERT_EQ(rows.size(), 600u);

  ASSERT_EQ(cursor.OptimizeTable("ByTag", true), 600);
  EXPECT_TRUE(Verified(cursor));
  cursor.Open();
  EXPECT_EQ(Rows(cursor), rows);
  EXPECT_EQ(Orders(cursor), orders);
  // The deleted rows' slots are gone, and the slots follow the order asked for.
  EXPECT_EQ(cursor.GetPhysicalRecordCount(), 600);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), lastAutoInc);
  cursor.SetActiveIndex(NaturalOrder);
  std::vector<std::int32_t> natural;
  for (auto& record : ReadAll(cursor)) natural.push_back(GetInt(cursor, record, 1));
  EXPECT_EQ(natural, orders[2]);

  // The built trees take appends, changes and deletes like any other, and
  // new records continue after the old record IDs.
  std::int32_t highest = 0;
  for (const auto& [id, row] : rows) highest = std::max(highest, row.RecordID);
  cursor.SetActiveIndex(0);
  database_->StartTransaction(nullptr);
  for (int id = 1000; id < 1200; ++id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "added " + std::to_string(id % 13));
    SetText(cursor, record, 3, id % 2 == 0 ? "TAG1" : "tag9");
    SetInt(cursor, record, 4, id % 17);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  cursor.SetToBegin();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  std::size_t kept = 0;
  while (cursor.GetNextRecord(record.data()) == crOK) {
    const std::int32_t id = GetInt(cursor, record, 1);
    if (id % 4 == 0) {
      cursor.DeleteRecord(record.data(), true);
      continue;
    }
    ++kept;
    if (id % 4 == 1) {
      SetText(cursor, record, 2, "changed " + std::to_string(id % 29));
      cursor.ModifyRecord(record.data(), true, true, false);
    }
  }
  database_->Commit(true, true);
  const auto changed = Rows(cursor);
  EXPECT_EQ(changed.size(), kept);
  EXPECT_GT(changed.at(1001).RecordID, highest);
  EXPECT_EQ(changed.at(1001).Name, "changed " + std::to_string(1001 % 29));
  cursor.Close();
  EXPECT_TRUE(Verified(cursor));
  cursor.Open();
  // An empty table comes out empty and sound.
  cursor.EmptyTable();
  cursor.Close();
  EXPECT_EQ(cursor.OptimizeTable("", true), 0);
  EXPECT_TRUE(Verified(cursor));
}

INSTANTIATE_TEST_SUITE_P(Compressions, BulkRewriteTest,
                         ::testing::Values(TRewriteCase{0, false}, TRewriteCase{1, false}, TRewriteCase{2, false},
                                           TRewriteCase{3, false}, TRewriteCase{3, true}),
                         [](const ::testing::TestParamInfo<TRewriteCase>& info) {
                           return "Compression" + std::to_string(info.param.Compression) +
                                  (info.param.Encrypted ? "Encrypted" : "");
                         });

}  // namespace
}  // namespace pictova::db::cursor_test
