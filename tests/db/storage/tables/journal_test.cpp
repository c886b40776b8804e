// Rollback journals: what a commit that stopped half way leaves on disk is
// put back by whoever comes next under the table's write lock (an opener, a
// reader or writer of a table already open, the delete, rename or restore
// of the table); a journal cut short is never applied; a commit over two
// tables goes back whole while its commit list exists and stands once the
// list is gone; tables without a journal of their own (in memory,
// temporary) keep none.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/storage/commit_list.h"
#include "db/storage/error_codes.h"
#include "db/storage/rollback_journal.h"
#include "db/storage/tables/table_test_support.h"
#include "platform/crc32.h"

namespace pictova::db::tables_test {
namespace {

namespace fs = std::filesystem;

bool IsTableFile(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".dat" || extension == ".idx" || extension == ".blb";
}

// After `allowed` writes to table files, nothing more reaches any file: the
// process has as good as died in the middle of its commit.
class TDyingLayer : public TForwardingOSLayer {
 public:
  explicit TDyingLayer(int allowed) : TForwardingOSLayer(DefaultOSLayer()), allowed_(allowed) {}
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    if (IsTableFile(NameOf(handle)) && allowed_-- <= 0) dead_ = true;
    if (dead_) return Fail<std::int64_t>(-1);
    return target().WriteFile(handle, buffer, count);
  }
  bool TruncateFile(TFileHandle handle) override { return dead_ ? Fail(false) : target().TruncateFile(handle); }
  bool FlushFile(TFileHandle handle) override { return dead_ ? Fail(false) : target().FlushFile(handle); }
  bool DeleteFile(const std::string& name, bool temporary) override {
    return dead_ ? Fail(false) : target().DeleteFile(name, temporary);
  }
  bool Dead() const { return dead_; }

 private:
  template <class T>
  static T Fail(T value) {
    OSSetLastError(EIO);
    return value;
  }
  static fs::path NameOf(TFileHandle handle) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(handle), error);
  }

  int allowed_;
  bool dead_ = false;
};

class JournalTest : public test::ScratchTest {
 protected:
  void SetUp() override { engine_ = MakeEngine(50, 1); }
  std::string Folder() const { return dir_.path().string() + "/"; }
  std::map<std::string, std::vector<std::uint8_t>> Files(const std::vector<std::string>& names) const {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : names) files[name] = FileBytes(Folder() + name);
    return files;
  }
  std::vector<std::string> Journals() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string extension = entry.path().extension().string();
      if (extension == JournalExtension || extension == CommitListExtension) names.push_back(entry.path().filename());
    }
    return names;
  }
  // Runs `commit` under a layer that lets `allowed` table writes through;
  // true when the commit stopped (its error reached the caller).
  static bool Dies(int allowed, const std::function<void()>& commit) {
    TDyingLayer layer(allowed);
    TScopedOSLayer scoped(layer);
    return RaisedCode(commit) != 0;
  }

  std::unique_ptr<TDataEngine> engine_;
};

const std::vector<std::string> PhotoFiles = {"Photos.dat", "Photos.idx", "Photos.blb"};

TEST_F(JournalTest, AHalfDoneCommitIsPutBackByTheNextOpener) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    for (std::int32_t id = 1; id <= 3; ++id) AppendRow(table, &db.Cursor, id, "kept", BlobFor(id, 1500));
    db.Close(table);
  }
  const auto committed = Files(PhotoFiles);
  for (int allowed = 1; allowed <= 4; ++allowed) {
    SCOPED_TRACE("table writes before the end: " + std::to_string(allowed));
    {
      TDatabaseFixture db(*engine_, Folder());
      TDataTable& table = db.Open("Photos");
      const std::vector<std::string> names = {"Photos"};
      db.Database->StartTransaction(&names);
      AppendRow(table, &db.Cursor, 9, "lost", BlobFor(9, 3000));
      // The BLOB file is cut as well: the journal keeps what goes.
      EXPECT_TRUE(Dies(allowed, [&] { db.Database->Commit(true, true); }));
      db.Close(table);
    }
    EXPECT_EQ(Journals(), std::vector<std::string>{"Photos.jnl"}) << "the journal stays for the next opener";
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    TDataTable& table = db.Open("Photos");
    EXPECT_EQ(Files(PhotoFiles), committed);
    EXPECT_TRUE(Journals().empty());
    EXPECT_EQ(ReadRows(table, &db.Cursor).size(), 3u);
    db.Close(table);
  }
}

// A transaction that changes every other record of a table larger than
// what the journal holds in memory at once: its commit writes the records
// between them back as they were (one write for many changes), and the
// journal, written in several pieces, puts back all of it when the commit
// stops half way.
TEST_F(JournalTest, ACommitOfScatteredChangesIsPutBackWholeOrStandsWhole) {
  constexpr std::int32_t kRows = 8000;
  const std::vector<std::string> names = {"Plain"};
  const std::vector<std::string> files = {"Plain.dat", "Plain.idx"};
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Plain", PlainFields());
    db.Database->StartTransaction(&names);
    for (std::int32_t id = 1; id <= kRows; ++id) AppendRow(table, &db.Cursor, id, "kept", {});
    db.Database->Commit(true, true);
    db.Close(table);
  }
  ASSERT_GT(FileBytes(Folder() + "Plain.dat").size(), std::size_t{400} << 10);
  const auto committed = Files(files);
  const auto renameEveryOther = [&](TDatabaseFixture& db, TDataTable& table) {
    db.Database->StartTransaction(&names);
    const TFieldDescriptor& nameField = *table.GetFieldDef(NameField);
    for (std::int32_t n = 2; n <= kRows; n += 2) {
      table.BeginWrite();
      TRecord* record = nullptr;
      ASSERT_TRUE(table.GetRecordBuffer(&db.Cursor, n, rdNone, false, record));
      std::memcpy(record->Data() + nameField.NullOffset() + 1, "new!", 4);
      record->SetDirty(true);
      table.ReleaseRecordBuffer(record);
      table.EndWrite();
    }
  };
  for (const int allowed : {0, 1, 2, 3}) {
    SCOPED_TRACE("table writes before the end: " + std::to_string(allowed));
    {
      TDatabaseFixture db(*engine_, Folder());
      TDataTable& table = db.Open("Plain");
      renameEveryOther(db, table);
      EXPECT_TRUE(Dies(allowed, [&] { db.Database->Commit(true, true); }));
      db.Close(table);
    }
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    TDataTable& table = db.Open("Plain");
    EXPECT_EQ(Files(files), committed);
    db.Close(table);
  }
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Open("Plain");
  renameEveryOther(db, table);
  db.Database->Commit(true, true);
  db.Close(table);
  TDataTable& again = db.Open("Plain");
  const auto rows = ReadRows(again, &db.Cursor);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (const auto& [id, row] : rows) {
    EXPECT_EQ(row.Name, row.RecordNumber % 2 == 0 ? "new!" : "kept") << id;
  }
  db.Close(again);
}

TEST_F(JournalTest, AnOpenTableIsPutBackBeforeItsNextRead) {
  TDatabaseFixture writer(*engine_, Folder());
  TDataTable& table = writer.Create("Photos", PhotoFields());
  AppendRow(table, &writer.Cursor, 1, "kept", BlobFor(1, 900));
  auto other = MakeEngine(50, 1);
  TDatabaseFixture reader(*other, Folder());
  TDataTable& seen = reader.Open("Photos");
  ASSERT_EQ(ReadRows(seen, &reader.Cursor).size(), 1u);
  const auto committed = Files(PhotoFiles);

  const std::vector<std::string> names = {"Photos"};
  writer.Database->StartTransaction(&names);
  AppendRow(table, &writer.Cursor, 2, "lost", BlobFor(2, 900));
  // Dead after the new data header and the BLOB blocks.
  EXPECT_TRUE(Dies(2, [&] { writer.Database->Commit(true, true); }));
  EXPECT_NE(Files(PhotoFiles), committed);

  // The reader sees the counter moved, finds the journal and rolls it back
  // under the write lock before it reads.
  EXPECT_TRUE(seen.BeginRead());
  seen.EndRead();
  EXPECT_EQ(Files(PhotoFiles), committed);
  EXPECT_TRUE(Journals().empty());
  const auto rows = ReadRows(seen, &reader.Cursor);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(1).Blob, BlobFor(1, 900));
  reader.Close(seen);
  writer.Close(table);
}

TEST_F(JournalTest, OnlyTheWholeRecordsOfAJournalArePutBack) {
  std::int64_t blobLength = 0;
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    for (std::int32_t id = 1; id <= 4; ++id) AppendRow(table, &db.Cursor, id, "kept", BlobFor(id, 1500));
    blobLength = static_cast<std::int64_t>(FileBytes(Folder() + "Photos.blb").size());
    // Three records: the data header, a run of records, and all of the
    // BLOB file after its header (to be cut).
    TRollbackJournal journal(*engine_, Folder() + "Photos.jnl",
                             {&table.DataFile(), &table.IndexFile(), &table.BlobFile()}, "Photos");
    journal.Begin("");
    journal.Keep(jfData, 0, 512);
    journal.Keep(jfData, 2900, 150);
    journal.Keep(jfBlob, 512, -1);
    journal.Sync();
    db.Close(table);
  }
  const auto committed = Files(PhotoFiles);
  const std::vector<std::uint8_t> whole = FileBytes(Folder() + "Photos.jnl");
  // What a writer that died half way left: both data regions overwritten,
  // the BLOB file cut.
  auto damaged = committed;
  std::fill(damaged["Photos.dat"].begin(), damaged["Photos.dat"].begin() + 512, 0xEE);
  std::fill(damaged["Photos.dat"].begin() + 2900, damaged["Photos.dat"].begin() + 3050, 0xEE);
  damaged["Photos.blb"].resize(512);
  // The records' sizes: 13 bytes before the kept bytes, 4 after.
  ASSERT_GT(committed.at("Photos.dat").size(), 3050u);
  const std::size_t headerSize = whole.size() - (17 + 512) - (17 + 150) - (17 + static_cast<std::size_t>(blobLength - 512));
  const std::size_t secondRecord = headerSize + 17 + 512;
  const std::size_t thirdRecord = secondRecord + 17 + 150;

  const auto recover = [&](const std::vector<std::uint8_t>& journal) {
    for (const auto& [name, bytes] : damaged) test::WriteBytes(Folder() + name, bytes);
    test::WriteBytes(Folder() + "Photos.jnl", journal);
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    const std::uint32_t code = RaisedCode([&] { db.Close(db.Open("Photos")); });
    EXPECT_TRUE(Journals().empty());
    return code;
  };
  const auto cut = [&](std::size_t length) {
    return std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
  };
  const auto mangled = [&](std::size_t at) {
    std::vector<std::uint8_t> bytes = whole;
    bytes[at] ^= 0x5A;
    return bytes;
  };

  EXPECT_EQ(recover(whole), 0u);
  EXPECT_EQ(Files(PhotoFiles), committed);
  // A header cut short or changed is refused: nothing is put back (and the
  // damaged data header refuses the open).
  for (std::size_t length = 0; length < headerSize; length += 5) {
    recover(cut(length));
    EXPECT_EQ(Files(PhotoFiles), damaged) << "header cut at " << length;
  }
  recover(mangled(headerSize / 2));
  EXPECT_EQ(Files(PhotoFiles), damaged);
  // A record that fails its check ends the journal there.
  auto firstOnly = damaged;
  std::copy(committed.at("Photos.dat").begin(), committed.at("Photos.dat").begin() + 512,
            firstOnly["Photos.dat"].begin());
  // (The half-mended table then fails its checks: such journals are only
  // ever met beside tables the commit had not changed yet.)
  for (const auto& journal : {mangled(secondRecord + 20), cut(secondRecord + 100), cut(thirdRecord - 1)}) {
    recover(journal);
    EXPECT_EQ(Files(PhotoFiles), firstOnly);
  }
  auto allButLast = committed;
  allButLast["Photos.blb"].resize(512);
  recover(cut(whole.size() - 1));
  EXPECT_EQ(Files(PhotoFiles), allButLast);
}

// Whatever the sizes of the regions kept, and wherever their records fall
// across the journal's writes, the file holds the format's bytes: the
// header, then per region records of at most JournalRecordLimit bytes, each
// the file, offset and length, the old bytes and a CRC-32 of the salt and
// the record; and a region larger than any one write is put back whole.
TEST_F(JournalTest, AJournalHoldsEachRegionAsWholeRecordsOfItsOldBytes) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::size_t kBlobBytes = std::size_t{2600} * 1024;
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    AppendRow(table, &db.Cursor, 1, "kept", BlobFor(1, kBlobBytes));
    db.Close(table);
  }
  const auto committed = Files(PhotoFiles);
  const std::vector<std::uint8_t>& blob = committed.at("Photos.blb");
  const auto blobLength = static_cast<std::int64_t>(blob.size());
  ASSERT_GT(blobLength, 2 * JournalRecordLimit);
  struct TRegion {
    std::int64_t Offset;
    std::int64_t Length;  // -1: to the end
  };
  const std::vector<std::vector<TRegion>> cases = {
      {{512, 100}},
      {{512, 256 * kKiB - 70}, {600 * kKiB, 40}},
      {{700, 256 * kKiB}, {300 * kKiB, 256 * kKiB + 1}},
      {{512, JournalRecordLimit + 5}},
      {{512, -1}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Open("Photos");
    {
      TRollbackJournal journal(*engine_, Folder() + "Photos.jnl",
                               {&table.DataFile(), &table.IndexFile(), &table.BlobFile()}, "Photos");
      journal.Begin("");
      for (const TRegion& region : cases[n]) journal.Keep(jfBlob, region.Offset, region.Length);
      journal.Sync();
    }
    db.Close(table);
    const std::vector<std::uint8_t> written = FileBytes(Folder() + "Photos.jnl");
    constexpr std::size_t kHeader = 8 + 8 + 3 * 8 + 1 + 4;
    ASSERT_GE(written.size(), kHeader);
    std::vector<std::uint8_t> expected(written.begin(), written.begin() + kHeader);
    const std::uint32_t saltCrc = platform::Crc32Update(0xFFFFFFFFu, written.data() + 8, 8);
    const auto put = [&](std::uint64_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) expected.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (const TRegion& region : cases[n]) {
      std::int64_t offset = region.Offset;
      const std::int64_t end = region.Length < 0 ? blobLength : region.Offset + region.Length;
      while (offset < end) {
        const std::int64_t piece = std::min(end - offset, JournalRecordLimit);
        const std::size_t start = expected.size();
        put(jfBlob, 1);
        put(static_cast<std::uint64_t>(offset), 8);
        put(static_cast<std::uint64_t>(piece), 4);
        expected.insert(expected.end(), blob.begin() + offset, blob.begin() + offset + piece);
        put(~platform::Crc32Update(saltCrc, expected.data() + start, expected.size() - start), 4);
        offset += piece;
      }
    }
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
  // The last journal kept all of the BLOB file after its header: a writer
  // that died after cutting it and writing over the rest is undone.
  auto damaged = committed;
  damaged["Photos.blb"].resize(512 + 3000);
  std::fill(damaged["Photos.blb"].begin() + 512, damaged["Photos.blb"].end(), 0xEE);
  for (const auto& [name, bytes] : damaged) test::WriteBytes(Folder() + name, bytes);
  auto other = MakeEngine(50, 1);
  TDatabaseFixture db(*other, Folder());
  EXPECT_EQ(RaisedCode([&] { db.Close(db.Open("Photos")); }), 0u);
  EXPECT_TRUE(Journals().empty());
  EXPECT_EQ(Files(PhotoFiles), committed);
}

// Records the writes (their ends) and the write-back starts asked for of
// the journal, and whether its flush came yet.
class TJournalStartsLayer : public TForwardingOSLayer {
 public:
  TJournalStartsLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  struct TStart {
    std::int64_t Offset;
    std::int64_t Length;
    std::int64_t WrittenTo;  // the journal's bytes written before it
  };
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    const TFileHandle handle = target().CreateFile(name, temporary, hidden);
    if (fs::path(name).extension() == JournalExtension) journal_ = handle;
    return handle;
  }
  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override {
    const std::int64_t position = target().SeekFile(handle, distance, method);
    if (handle == journal_ && position >= 0) position_ = position;
    return position;
  }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    const std::int64_t done = target().WriteFile(handle, buffer, count);
    if (handle == journal_ && done > 0) {
      position_ += done;
      WrittenTo = std::max(WrittenTo, position_);
    }
    return done;
  }
  void StartFlush(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    if (handle == journal_) Starts.push_back({offset, length, WrittenTo});
    target().StartFlush(handle, offset, length);
  }
  bool FlushFile(TFileHandle handle) override {
    if (handle == journal_) StartsBeforeFlush = std::min(StartsBeforeFlush, Starts.size());
    return target().FlushFile(handle);
  }
  std::vector<TStart> Starts;
  std::size_t StartsBeforeFlush = static_cast<std::size_t>(-1);
  std::int64_t WrittenTo = 0;

 private:
  TFileHandle journal_ = -1;
  std::int64_t position_ = 0;
};

TEST_F(JournalTest, ALargeJournalStartsTheDeviceOnEachMegabyteItHasWritten) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    AppendRow(table, &db.Cursor, 1, "kept", BlobFor(1, std::size_t{2600} * 1024));
    db.Close(table);
  }
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Open("Photos");
  std::filesystem::remove(Folder() + "Photos.jnl");
  TJournalStartsLayer layer;
  {
    TScopedOSLayer scoped(layer);
    TRollbackJournal journal(*engine_, Folder() + "Photos.jnl",
                             {&table.DataFile(), &table.IndexFile(), &table.BlobFile()}, "Photos");
    journal.Begin("");
    journal.Keep(jfBlob, 512, -1);
    journal.Sync();
  }
  db.Close(table);
  const auto size = static_cast<std::int64_t>(fs::file_size(Folder() + "Photos.jnl"));
  ASSERT_EQ(layer.WrittenTo, size);
  ASSERT_GE(layer.Starts.size(), 2u);
  EXPECT_EQ(layer.StartsBeforeFlush, layer.Starts.size()) << "every start comes before the flush";
  // One after the other from the start, each over bytes written whole and
  // a megabyte or more; what the last one leaves, the flush writes.
  std::int64_t from = 0;
  for (const auto& start : layer.Starts) {
    EXPECT_EQ(start.Offset, from);
    EXPECT_GE(start.Length, std::int64_t{1} << 20);
    EXPECT_LE(start.Offset + start.Length, start.WrittenTo);
    from = start.Offset + start.Length;
  }
  EXPECT_LT(size - from, std::int64_t{1} << 20);
}

TEST_F(JournalTest, AJournalThatWouldChangeAReadOnlyTableRefusesTheOpen) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    AppendRow(table, &db.Cursor, 1, "kept", BlobFor(1, 700));
    const std::vector<std::string> names = {"Photos"};
    db.Database->StartTransaction(&names);
    AppendRow(table, &db.Cursor, 2, "lost", BlobFor(2, 700));
    EXPECT_TRUE(Dies(2, [&] { db.Database->Commit(true, true); }));
    db.Close(table);
  }
  auto other = MakeEngine(50, 1);
  TDatabaseFixture db(*other, Folder());
  db.Database->ReadOnly = true;
  EXPECT_EQ(RaisedCode([&] { db.Database->OpenTable("Photos", "", true, false, false, false, false, false); }),
            errAccessDenied);
  db.Database->ReadOnly = false;
  TDataTable& table = db.Open("Photos");
  EXPECT_EQ(ReadRows(table, &db.Cursor).size(), 1u);
  db.Close(table);
}

TEST_F(JournalTest, ACommitOverTwoTablesGoesBackWholeUntilItsListIsRemoved) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& photos = db.Create("Photos", PhotoFields());
    TDataTable& albums = db.Create("Albums", PlainFields());
    AppendRow(photos, &db.Cursor, 1, "kept", BlobFor(1, 700));
    AppendRow(albums, &db.Cursor, 1, "kept", {});
    db.Close(photos);
    db.Close(albums);
  }
  const std::vector<std::string> all = {"Photos.dat", "Photos.idx", "Photos.blb", "Albums.dat", "Albums.idx"};
  const auto before = Files(all);
  // The commit stops after each of its table writes in turn, until it
  // goes through.
  int tableWrites = -1;
  for (int allowed = 0; allowed < 40 && tableWrites < 0; ++allowed) {
    SCOPED_TRACE("table writes before the end: " + std::to_string(allowed));
    {
      TDatabaseFixture writer(*engine_, Folder());
      TDataTable& photos = writer.Open("Photos");
      TDataTable& albums = writer.Open("Albums");
      writer.Database->StartTransaction(nullptr);
      AppendRow(photos, &writer.Cursor, 2, "new", BlobFor(2, 700));
      AppendRow(albums, &writer.Cursor, 2, "new", {});
      const bool died = Dies(allowed, [&] { writer.Database->Commit(true, true); });
      writer.Close(photos);
      writer.Close(albums);
      if (!died) {
        tableWrites = allowed;
        EXPECT_NE(Files(all), before);
        EXPECT_TRUE(Journals().empty());
        break;
      }
    }
    // Whichever table is opened first, both go back.
    auto other = MakeEngine(50, 1);
    TDatabaseFixture reader(*other, Folder());
    reader.Close(reader.Open(allowed % 2 == 0 ? "Photos" : "Albums"));
    reader.Close(reader.Open(allowed % 2 == 0 ? "Albums" : "Photos"));
    EXPECT_EQ(Files(all), before);
    EXPECT_TRUE(Journals().empty()) << ::testing::PrintToString(Journals());
  }
  EXPECT_GT(tableWrites, 4) << "the commit writes both tables";
}

// A commit over two tables never holds one table's write lock while it
// waits for the other's: a reader that holds the second table's read lock
// and then asks for the first one's gets it.
TEST_F(JournalTest, ACommitOverTwoTablesTakesTheirWriteLocksAllAtOnce) {
  auto patient = MakeEngine(0x8000, 1);
  TDatabaseFixture writer(*patient, Folder());
  TDataTable& first = writer.Create("First", PlainFields());
  TDataTable& second = writer.Create("Second", PlainFields());
  ASSERT_LT(first.LockEntry()->Slot(), second.LockEntry()->Slot());
  const std::vector<std::string> both = {"First", "Second"};
  writer.Database->StartTransaction(&both);
  AppendRow(first, &writer.Cursor, 1, "one", {});
  AppendRow(second, &writer.Cursor, 1, "one", {});

  auto impatient = MakeEngine(200, 1);
  TDatabaseFixture reader(*impatient, Folder());
  TDataTable& readFirst = reader.Open("First");
  TDataTable& readSecond = reader.Open("Second");
  readSecond.BeginRead();
  std::thread commit([&] { writer.Database->Commit(true, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Still waiting for the second table, the commit holds nothing of the
  // first.
  EXPECT_EQ(RaisedCode([&] { readFirst.BeginRead(); }), 0u);
  readFirst.EndRead();
  readSecond.EndRead();
  commit.join();
  for (TDataTable* table : {&readFirst, &readSecond}) {
    EXPECT_TRUE(table->BeginRead()) << "the commit went through";
    EXPECT_EQ(ReadRows(*table, &reader.Cursor).size(), 1u);
    table->EndRead();
  }
  reader.Close(readFirst);
  reader.Close(readSecond);
  writer.Close(first);
  writer.Close(second);
}

TEST_F(JournalTest, AJournalWhoseListIsGoneBelongsToACommitThatStands) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& photos = db.Create("Photos", PhotoFields());
  AppendRow(photos, &db.Cursor, 1, "kept", BlobFor(1, 700));
  db.Close(photos);
  const auto committed = Files(PhotoFiles);
  // A journal naming a list that no longer exists: the commit it belonged
  // to reached its commit point.
  {
    TDataTable& table = db.Open("Photos");
    TRollbackJournal journal(*engine_, Folder() + "Photos.jnl",
                             {&table.DataFile(), &table.IndexFile(), &table.BlobFile()}, "Photos");
    journal.Begin("0123456789abcdef.jcl");
    journal.Keep(jfData, 0, 4096);
    journal.Keep(jfBlob, 0, -1);
    journal.Sync();
    db.Close(table);
  }
  test::WriteBytes(Folder() + "Photos.dat", std::vector<std::uint8_t>(committed.at("Photos.dat").size(), 0x77));
  const auto changed = Files(PhotoFiles);
  {
    auto other = MakeEngine(50, 1);
    TDatabaseFixture reader(*other, Folder());
    EXPECT_NE(RaisedCode([&] { reader.Open("Photos"); }), 0u) << "the commit stands, whatever it wrote";
  }
  EXPECT_EQ(Files(PhotoFiles), changed);
  EXPECT_TRUE(Journals().empty());
}

TEST_F(JournalTest, DeletingRenamingOrMakingATableDealsWithItsJournalFirst) {
  const auto leaveHalfDone = [&](const std::string& name) {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Open(name);
    const std::vector<std::string> names = {name};
    db.Database->StartTransaction(&names);
    AppendRow(table, &db.Cursor, 5, "lost", BlobFor(5, 700));
    EXPECT_TRUE(Dies(2, [&] { db.Database->Commit(true, true); }));
    db.Close(table);
  };
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    AppendRow(table, &db.Cursor, 1, "kept", BlobFor(1, 700));
    db.Close(table);
  }
  const auto committed = Files(PhotoFiles);

  // Renamed: the files go back first, then take the new name.
  leaveHalfDone("Photos");
  {
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    db.Database->RenameTable("Photos", *db.Database, false, "Pictures");
  }
  EXPECT_TRUE(Journals().empty());
  EXPECT_EQ(FileBytes(Folder() + "Pictures.dat"), committed.at("Photos.dat"));
  EXPECT_EQ(FileBytes(Folder() + "Pictures.blb"), committed.at("Photos.blb"));

  // Deleted: nothing of the table or its journal stays.
  leaveHalfDone("Pictures");
  {
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    db.Database->DeleteTable("Pictures");
  }
  EXPECT_TRUE(Journals().empty());
  EXPECT_FALSE(fs::exists(Folder() + "Pictures.dat"));

  // Made anew over a journal of a table of that name: the old journal
  // must not put its bytes into the new files.
  test::WriteBytes(Folder() + "Photos.jnl", FileBytes(Folder() + "vellum.lck"));
  {
    TDatabaseFixture db(*engine_, Folder());
    db.Close(db.Create("Photos", PhotoFields()));
  }
  EXPECT_TRUE(Journals().empty());
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Open("Photos");
  EXPECT_EQ(table.GetRecordCount(), 0);
  db.Close(table);
}

TEST_F(JournalTest, ARestoredTableDropsTheJournalOfTheTableItReplaces) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    AppendRow(table, &db.Cursor, 1, "kept", BlobFor(1, 700));
    db.Close(table);
    ASSERT_TRUE(db.Database->Backup(Folder() + "photos.vbk", "", 0, {"Photos"}));
    TDataTable& again = db.Open("Photos");
    AppendRow(again, &db.Cursor, 2, "later", BlobFor(2, 700));
    const std::vector<std::string> names = {"Photos"};
    db.Database->StartTransaction(&names);
    AppendRow(again, &db.Cursor, 3, "lost", BlobFor(3, 700));
    EXPECT_TRUE(Dies(2, [&] { db.Database->Commit(true, true); }));
    db.Close(again);
  }
  auto other = MakeEngine(50, 1);
  TDatabaseFixture db(*other, Folder());
  ASSERT_TRUE(db.Database->Restore(Folder() + "photos.vbk", {"Photos"}));
  EXPECT_TRUE(Journals().empty());
  TDataTable& table = db.Open("Photos");
  const auto rows = ReadRows(table, &db.Cursor);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(1).Blob, BlobFor(1, 700));
  db.Close(table);
}

TEST_F(JournalTest, AJournalWrittenOverALongerOnePutsBackOnlyItsOwnCommit) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  for (std::int32_t id = 1; id <= 6; ++id) AppendRow(table, &db.Cursor, id, "gone", BlobFor(id, 3000));
  // Emptying keeps every byte of the files: a long journal, kept on disk
  // for the next commit to write over.
  table.BeginWrite();
  table.Empty();
  table.FlushBuffers(false, true, true, true, true);
  table.EndWrite();
  const std::size_t longJournal = FileBytes(Folder() + "Photos.jnl").size();
  AppendRow(table, &db.Cursor, 7, "kept", BlobFor(7, 500));
  EXPECT_EQ(FileBytes(Folder() + "Photos.jnl").size(), longJournal) << "the journal is written over";
  const auto committed = Files(PhotoFiles);
  const std::vector<std::string> names = {"Photos"};
  db.Database->StartTransaction(&names);
  AppendRow(table, &db.Cursor, 9, "lost", BlobFor(9, 500));
  EXPECT_TRUE(Dies(2, [&] { db.Database->Commit(true, true); }));
  db.Close(table);
  EXPECT_FALSE(JournalHoldsNoCommit(Folder() + "Photos.jnl")) << "the journal stays for the next opener";
  // The earlier commit's records behind this one's must not be put back.
  auto other = MakeEngine(50, 1);
  TDatabaseFixture next(*other, Folder());
  TDataTable& reopened = next.Open("Photos");
  EXPECT_EQ(Files(PhotoFiles), committed);
  const auto rows = ReadRows(reopened, &next.Cursor);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(7).Blob, BlobFor(7, 500));
  next.Close(reopened);
}

// Runs `during` once, on the thread given, right after that thread began a
// look at a journal and while the look still holds what it opened.
class TJournalLookLayer : public TForwardingOSLayer {
 public:
  TJournalLookLayer(std::thread::id looker, std::function<void()> during)
      : TForwardingOSLayer(DefaultOSLayer()), looker_(looker), during_(std::move(during)) {}
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                       bool hidden) override {
    const TFileHandle handle = target().OpenFile(name, readOnly, exclusive, temporary, hidden);
    if (IsJournal(name) && readOnly) During();
    return handle;
  }
  std::int64_t PeekFile(const std::string& name, void* buffer, std::int64_t count) override {
    const std::int64_t read = target().PeekFile(name, buffer, count);
    if (IsJournal(name)) During();
    return read;
  }
  bool Ran() const { return ran_; }

 private:
  static bool IsJournal(const std::string& name) { return fs::path(name).extension() == JournalExtension; }
  void During() {
    if (ran_ || std::this_thread::get_id() != looker_) return;
    ran_ = true;
    during_();
  }

  std::thread::id looker_;
  std::function<void()> during_;
  bool ran_ = false;
};

TEST_F(JournalTest, ALookAtAKeptJournalNeverKeepsItsWriterOut) {
  // The writer's first commit leaves its wiped journal beside the open
  // table. Another process opening the table looks at it; the writer's next
  // commit, right then, writes over it.
  TDatabaseFixture writer(*engine_, Folder());
  TDataTable& table = writer.Create("Photos", PhotoFields());
  AppendRow(table, &writer.Cursor, 1, "first", BlobFor(1, 700));
  ASSERT_TRUE(JournalHoldsNoCommit(Folder() + "Photos.jnl"));
  std::uint32_t writerError = 0xFFFF;
  TJournalLookLayer layer(std::this_thread::get_id(), [&] {
    std::thread commit([&] {
      writerError = RaisedCode([&] { AppendRow(table, &writer.Cursor, 2, "second", BlobFor(2, 700)); });
    });
    commit.join();
  });
  auto other = MakeEngine(50, 1);
  {
    TScopedOSLayer scoped(layer);
    TDatabaseFixture reader(*other, Folder());
    TDataTable& opened = reader.Open("Photos");
    EXPECT_EQ(ReadRows(opened, &reader.Cursor).size(), 2u);
    reader.Close(opened);
  }
  ASSERT_TRUE(layer.Ran());
  EXPECT_EQ(writerError, 0);
  EXPECT_EQ(ReadRows(table, &writer.Cursor).size(), 2u);
  writer.Close(table);
}

// Counts the opens of journal files, with how each was asked for, and the
// looks whether one exists.
class TJournalOpenLayer : public TForwardingOSLayer {
 public:
  TJournalOpenLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
    if (fs::path(name).extension() == JournalExtension) {
      ++Opens;
      if (!readOnly && exclusive) ++WritableExclusiveOpens;
    }
    return target().OpenFile(name, readOnly, exclusive, temporary, hidden);
  }
  bool FileExists(const std::string& name) override {
    if (fs::path(name).extension() == JournalExtension) ++ExistenceLooks;
    return target().FileExists(name);
  }
  int Opens = 0;
  int WritableExclusiveOpens = 0;
  int ExistenceLooks = 0;
};

TEST_F(JournalTest, ACommitOverAKeptJournalOpensItOnceForItsWrites) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  AppendRow(table, &db.Cursor, 1, "first", BlobFor(1, 5000));
  ASSERT_TRUE(JournalHoldsNoCommit(Folder() + "Photos.jnl"));
  TJournalOpenLayer layer;
  {
    TScopedOSLayer scoped(layer);
    AppendRow(table, &db.Cursor, 2, "second", BlobFor(2, 5000));
  }
  EXPECT_EQ(layer.Opens, 1) << "the look at the kept journal is the open its commit writes through";
  EXPECT_EQ(layer.WritableExclusiveOpens, 1);
  EXPECT_EQ(layer.ExistenceLooks, 1) << "the open does not look again for the journal it was given";
  EXPECT_TRUE(JournalHoldsNoCommit(Folder() + "Photos.jnl"));
  // The commit written through that open stays, and so does the first.
  db.Close(table);
  auto other = MakeEngine(50, 1);
  TDatabaseFixture next(*other, Folder());
  TDataTable& reopened = next.Open("Photos");
  const auto rows = ReadRows(reopened, &next.Cursor);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(2).Blob, BlobFor(2, 5000));
  next.Close(reopened);
}

// Counts the journal files made and deleted.
class TJournalFileLayer : public TForwardingOSLayer {
 public:
  TJournalFileLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    if (fs::path(name).extension() == JournalExtension) ++Creates;
    return target().CreateFile(name, temporary, hidden);
  }
  bool DeleteFile(const std::string& name, bool temporary) override {
    if (fs::path(name).extension() == JournalExtension) ++Deletes;
    return target().DeleteFile(name, temporary);
  }
  int Creates = 0;
  int Deletes = 0;
};

TEST_F(JournalTest, AWipedJournalOutlivesItsTableUntilTheDatabaseCloses) {
  auto db = std::make_unique<TDatabaseFixture>(*engine_, Folder());
  TDataTable& table = db->Create("Photos", PhotoFields());
  AppendRow(table, &db->Cursor, 1, "first", BlobFor(1, 900));
  db->Close(table);
  EXPECT_EQ(Journals(), std::vector<std::string>{"Photos.jnl"}) << "kept for the table's next commit";
  EXPECT_TRUE(JournalHoldsNoCommit(Folder() + "Photos.jnl"));
  // Each later transaction opens the table again and writes over the kept
  // journal: no journal is made or deleted (nor its folder flushed).
  TJournalFileLayer layer;
  {
    TScopedOSLayer scoped(layer);
    for (std::int32_t id = 2; id <= 3; ++id) {
      TDataTable& reopened = db->Open("Photos");
      AppendRow(reopened, &db->Cursor, id, "next", BlobFor(id, 900));
      db->Close(reopened);
    }
  }
  EXPECT_EQ(layer.Creates, 0);
  EXPECT_EQ(layer.Deletes, 0);
  {
    // Another process reads every commit, and leaves the journal that is
    // not its own.
    auto other = MakeEngine(50, 1);
    TDatabaseFixture reader(*other, Folder());
    TDataTable& opened = reader.Open("Photos");
    EXPECT_EQ(ReadRows(opened, &reader.Cursor).size(), 3u);
    reader.Close(opened);
  }
  EXPECT_EQ(Journals(), std::vector<std::string>{"Photos.jnl"});
  db.reset();
  EXPECT_TRUE(Journals().empty()) << "the database deletes the journals it kept";

  // Held exclusively elsewhere when the database closes, the journal is
  // that writer's to write over: it stays.
  db = std::make_unique<TDatabaseFixture>(*engine_, Folder());
  TDataTable& again = db->Open("Photos");
  AppendRow(again, &db->Cursor, 4, "ours", BlobFor(4, 900));
  db->Close(again);
  auto other = MakeEngine(50, 1);
  TDatabaseFixture writer(*other, Folder());
  TDataTable* exclusive = writer.Database->OpenTable("Photos", "", true, false, false, false, false, true);
  db.reset();
  EXPECT_EQ(Journals(), std::vector<std::string>{"Photos.jnl"});
  AppendRow(*exclusive, &writer.Cursor, 5, "theirs", BlobFor(5, 900));
  EXPECT_EQ(ReadRows(*exclusive, &writer.Cursor).size(), 5u);
  writer.Close(*exclusive);
}

TEST_F(JournalTest, AKeptJournalGoesWithItsTableWhenTheTableIsRenamedOrDeleted) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  AppendRow(table, &db.Cursor, 1, "first", BlobFor(1, 900));
  db.Close(table);
  ASSERT_EQ(Journals(), std::vector<std::string>{"Photos.jnl"});
  db.Database->RenameTable("Photos", *db.Database, false, "Pictures");
  EXPECT_TRUE(Journals().empty()) << "no journal left under the old name";
  TDataTable& renamed = db.Open("Pictures");
  AppendRow(renamed, &db.Cursor, 2, "second", BlobFor(2, 900));
  db.Close(renamed);
  ASSERT_EQ(Journals(), std::vector<std::string>{"Pictures.jnl"});
  db.Database->DeleteTable("Pictures");
  EXPECT_TRUE(Journals().empty());
}

TEST_F(JournalTest, AHalfDoneCommitOverAJournalKeptFromAClosedTableIsPutBack) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    for (std::int32_t id = 1; id <= 3; ++id) AppendRow(table, &db.Cursor, id, "kept", BlobFor(id, 1500));
    db.Close(table);
  }
  for (int allowed = 1; allowed <= 4; ++allowed) {
    SCOPED_TRACE("table writes before the end: " + std::to_string(allowed));
    std::map<std::string, std::vector<std::uint8_t>> committed;
    {
      TDatabaseFixture db(*engine_, Folder());
      TDataTable& first = db.Open("Photos");
      AppendRow(first, &db.Cursor, 10 + allowed, "kept", BlobFor(10 + allowed, 700));
      db.Close(first);
      ASSERT_EQ(Journals(), std::vector<std::string>{"Photos.jnl"});
      committed = Files(PhotoFiles);
      TDataTable& table = db.Open("Photos");
      const std::vector<std::string> names = {"Photos"};
      db.Database->StartTransaction(&names);
      AppendRow(table, &db.Cursor, 9, "lost", BlobFor(9, 3000));
      EXPECT_TRUE(Dies(allowed, [&] { db.Database->Commit(true, true); }));
      db.Close(table);
    }
    EXPECT_FALSE(JournalHoldsNoCommit(Folder() + "Photos.jnl")) << "the journal stays for the next opener";
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    TDataTable& table = db.Open("Photos");
    EXPECT_EQ(Files(PhotoFiles), committed);
    EXPECT_TRUE(Journals().empty());
    EXPECT_EQ(ReadRows(table, &db.Cursor).size(), static_cast<std::size_t>(3 + allowed));
    db.Close(table);
  }
}

TEST_F(JournalTest, EmptyingATableIsJournaledLikeAnyChange) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  for (std::int32_t id = 1; id <= 4; ++id) AppendRow(table, &db.Cursor, id, "kept", BlobFor(id, 1500));
  const auto committed = Files(PhotoFiles);
  table.BeginWrite();
  table.Empty();
  // The cuts are made, but the operation ends without the flush that would
  // commit them: they go back.
  table.EndWrite();
  EXPECT_EQ(Files(PhotoFiles), committed);
  EXPECT_EQ(ReadRows(table, &db.Cursor).size(), 4u);
  table.BeginWrite();
  table.Empty();
  table.FlushBuffers(false, true, true, true, true);
  table.EndWrite();
  EXPECT_TRUE(JournalHoldsNoCommit(Folder() + "Photos.jnl"));
  db.Close(table);
  TDataTable& reopened = db.Open("Photos");
  EXPECT_EQ(reopened.GetRecordCount(), 0);
  db.Close(reopened);
}

// Emptying a large table journals every byte it cuts: past the commit
// point the journal is cut back, so that it holds no disk space while it
// waits for the next commit. One a writer that died left at full length
// (between its commit point and the cut) goes at the next open of the
// table; one of a kept journal's length stays for the next commit.
TEST_F(JournalTest, ALargeJournalIsCutBackAtItsCommitAndOneLeftAtFullLengthGoesAtTheNextOpen) {
  const std::string journal = Folder() + "Photos.jnl";
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    const std::vector<std::string> names = {"Photos"};
    db.Database->StartTransaction(&names);
    for (std::int32_t id = 1; id <= 800; ++id) AppendRow(table, &db.Cursor, id, "row", BlobFor(id, 1500));
    db.Database->Commit(true, true);
    ASSERT_GT(fs::file_size(Folder() + "Photos.blb"), static_cast<std::uintmax_t>(KeptJournalLimit));
    table.BeginWrite();
    table.Empty();
    table.FlushBuffers(false, true, true, true, true);
    table.EndWrite();
    EXPECT_TRUE(JournalHoldsNoCommit(journal));
    EXPECT_LE(fs::file_size(journal), static_cast<std::uintmax_t>(KeptJournalLimit)) << "cut back once committed";
    db.Close(table);
  }
  const auto leave = [&](std::size_t length) {
    std::vector<std::uint8_t> bytes(length, 0x5A);
    std::fill(bytes.begin(), bytes.begin() + 8, std::uint8_t{0});
    pictova::test::WriteBytes(journal, bytes);
  };
  for (const bool dead : {true, false}) {
    SCOPED_TRACE(dead ? "left at full length" : "kept");
    leave(dead ? static_cast<std::size_t>(3 * KeptJournalLimit) : 100);
    auto other = MakeEngine(50, 1);
    TDatabaseFixture db(*other, Folder());
    TDataTable& table = db.Open("Photos");
    EXPECT_EQ(fs::exists(journal), !dead);
    EXPECT_EQ(table.GetRecordCount(), 0);
    db.Close(table);
  }
}

TEST_F(JournalTest, TablesInMemoryAndTemporaryTablesKeepNoJournal) {
  TDatabaseFixture memory(*engine_, "", "Memory");
  TDataTable& inMemory = memory.Create("Photos", PhotoFields());
  AppendRow(inMemory, &memory.Cursor, 1, "one", BlobFor(1, 900));
  EXPECT_FALSE(inMemory.KeepsJournal());
  EXPECT_EQ(engine_->FileCount(true), 4u) << "the lock file and the three table files only";
  memory.Close(inMemory);

  TDatabaseFixture db(*engine_, Folder());
  TDataTable* temporary =
      db.Database->CreateTable("Scratch", "", true, TTableInfo{}, 2, PlainFields().data(), 0, nullptr, nullptr);
  EXPECT_FALSE(temporary->KeepsJournal());
  AppendRow(*temporary, &db.Cursor, 1, "one", {});
  EXPECT_TRUE(Journals().empty());
  db.Database->CloseTable(temporary, true, true, false, false);
}

}  // namespace
}  // namespace pictova::db::tables_test
