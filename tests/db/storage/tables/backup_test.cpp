// Backup and restore of sets of tables: round trips, partial restores, the
// log and progress texts, and damaged or crafted backup files.

#include <filesystem>
#include <fstream>

#include "db/core/os_layer.h"
#include "db/storage/backup_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

namespace fs = std::filesystem;

// Collects what the database reports during a test. Log holds one entry per log line, and Progress
// holds one (label, percent) pair per progress call. Both handlers receive the address of events_
// as their owner, so they can write into this fixture's instance.
struct TEvents {
  std::vector<std::string> Log;
  std::vector<std::pair<std::string, int>> Progress;
};

// The owner pointer is cast back to TEvents without any check. The owner registered with
// SetLogHandler must therefore be a TEvents, which it is in SetUp.
void OnLog(void* owner, const std::string& text) { static_cast<TEvents*>(owner)->Log.push_back(text); }

void OnProgress(void* owner, const std::string& text, int percent) {
  static_cast<TEvents*>(owner)->Progress.emplace_back(text, percent);
}

// Takes a snapshot of the folder, mapping each file name to its bytes. It skips vellum.lck and
// wiped journals, so comparing two snapshots compares only the table files. A restore that leaves
// only a lock or a journal behind still compares equal.
std::map<std::string, std::vector<std::uint8_t>> TableFiles(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "vellum.lck" && !test::IsWipedJournal(entry.path())) files[name] = FileBytes(entry.path().string());
  }
  return files;
}

// Each test gets a fresh engine and a database in the scratch folder dir_. Backups go to a
// separate scratch folder, backups_, so backup files never appear in TableFiles(dir_) snapshots.
class BackupTest : public test::ScratchTest {
 protected:
  void SetUp() override {
    engine_ = MakeEngine(3, 1);
    db_ = std::make_unique<TDatabaseFixture>(*engine_, Folder());
    // Both handlers are installed before any table exists, so events_ sees every line the tests go
    // on to count.
    db_->Database->SetLogHandler(&events_, OnLog);
    db_->Database->SetProgressHandler(&events_, OnProgress);
  }
  std::string Folder() const { return dir_.path().string() + "/"; }
  // Backup files live in backups_ rather than dir_. This keeps them out of table snapshots and
  // lets AFailedBackup check that the backup folder is empty or holds exactly one file.
  std::string BackupPath(const std::string& name = "tables.vbk") const { return (backups_.path() / name).string(); }

  // Photos gets six rows whose BLOBs hold 900 × id bytes, so row 6 holds 5400 bytes and row 4
  // holds 3600. Albums gets three rows with no BLOB. Both tables are closed afterwards, so a later
  // backup or restore finds no cursor on them.
  void MakeTables() {
    TDataTable& photos = db_->Create("Photos", PhotoFields());
    for (int id = 1; id <= 6; ++id) AppendRow(photos, &db_->Cursor, id, "photo", BlobFor(id, 900 * id));
    db_->Close(photos);
    TDataTable& albums = db_->Create("Albums", PlainFields());
    for (int id = 1; id <= 3; ++id) AppendRow(albums, &db_->Cursor, id, "album", {});
    db_->Close(albums);
  }

  // Searches for a substring in every log line, not just the last one, so the test passes wherever
  // in the run the text appeared.
  bool Contains(const std::string& needle) const {
    for (const std::string& line : events_.Log) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<TDataEngine> engine_;
  std::unique_ptr<TDatabaseFixture> db_;
  test::ScratchDir backups_;
  TEvents events_;
};

TEST_F(BackupTest, RestoreGivesBackTheTablesByteForByte) {
  MakeTables();
  const auto original = TableFiles(dir_.path());
  // Photos has .dat, .idx and .blb files, and Albums, whose fields hold no BLOB, has only .dat and
  // .idx, giving five files.
  ASSERT_EQ(original.size(), 5u);
  // Level 0 and level 6 both have to restore the same bytes. The size check after the loop shows
  // that level 6 actually shrinks the file.
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    const std::string file = BackupPath("level" + std::to_string(level) + ".vbk");
    // One table is named bare and the other with its data file extension. The header check at the
    // end shows that both are stored under their plain table names.
    ASSERT_TRUE(db_->Database->Backup(file, "Nightly", level, {"Photos", "Albums.dat"})) << events_.Log.back();
    // The tables change, and one loses its index file.
    TDataTable& photos = db_->Open("Photos");
    AppendRow(photos, &db_->Cursor, 99, "late", BlobFor(99, 5000));
    db_->Close(photos);
    // Removing the index file shows that a restore recreates a missing file as well as overwriting
    // changed ones.
    fs::remove(Path("Albums.idx"));
    ASSERT_TRUE(db_->Database->Restore(file, {"Photos", "Albums"})) << events_.Log.back();
    EXPECT_EQ(TableFiles(dir_.path()), original);
    TDataTable& restored = db_->Open("Photos");
    // Row 6 must come back with its original 5400-byte BLOB, not the 5000-byte value added by row
    // 99 after the backup.
    EXPECT_EQ(ReadRows(restored, &db_->Cursor).at(6).Blob, BlobFor(6, 5400));
    db_->Close(restored);
  }
  EXPECT_LT(fs::file_size(BackupPath("level6.vbk")), fs::file_size(BackupPath("level0.vbk")));

  std::string description;
  double time = 0;
  std::vector<std::string> names;
  ASSERT_TRUE(db_->Database->GetBackupInfo(BackupPath("level6.vbk"), description, time, names));
  EXPECT_EQ(description, "Nightly");
  EXPECT_EQ(names, (std::vector<std::string>{"Photos", "Albums"}));
  EXPECT_GT(time, 40000.0);
}

TEST_F(BackupTest, ALogLineAndProgressForEveryStep) {
  TDataTable& albums = db_->Create("Albums", PlainFields());
  AppendRow(albums, &db_->Cursor, 1, "album", {});
  db_->Close(albums);
  const auto dataSize = fs::file_size(Path("Albums.dat"));
  // Level 0 with one plain table keeps the log to the seven lines asserted below. The data size is
  // read from disk rather than written as a constant.
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 0, {"Albums"}));
  const std::string display = dir_.path().string();
  ASSERT_EQ(events_.Log.size(), 7u);
  EXPECT_EQ(events_.Log[0].rfind("Backup of database " + display + " started at ", 0), 0u) << events_.Log[0];
  EXPECT_EQ(events_.Log[1], "Backup file " + BackupPath() + " created");
  EXPECT_EQ(events_.Log[2], "Starting backup of table Albums");
  // The backup log says "(index)", while the restore log and the last progress label say
  // "(indexes)". Each text is pinned exactly.
  EXPECT_EQ(events_.Log[3], "Backing up table Albums (data) " + std::to_string(dataSize) + " bytes");
  EXPECT_EQ(events_.Log[4], "Backing up table Albums (index) 25088 bytes");
  EXPECT_EQ(events_.Log[5], "Backup of table Albums completed");
  EXPECT_EQ(events_.Log[6].rfind("Backup of database " + display + " completed at ", 0), 0u) << events_.Log[6];
  ASSERT_FALSE(events_.Progress.empty());
  EXPECT_EQ(events_.Progress.front(), std::make_pair(std::string("Albums (data)"), 0));
  EXPECT_EQ(events_.Progress.back(), std::make_pair(std::string("Albums (indexes)"), 100));

  // Clearing the events makes the restore's lines start again at index 0.
  events_ = {};
  ASSERT_TRUE(db_->Database->Restore(BackupPath(), {"Albums"}));
  ASSERT_EQ(events_.Log.size(), 7u);
  EXPECT_EQ(events_.Log[0].rfind("Restore of database " + display + " started at ", 0), 0u);
  EXPECT_EQ(events_.Log[1], "Backup file " + BackupPath() + " read");
  EXPECT_EQ(events_.Log[2], "Starting restore of table Albums");
  EXPECT_EQ(events_.Log[3], "Restoring table Albums (data) " + std::to_string(dataSize) + " bytes");
  EXPECT_EQ(events_.Log[4], "Restoring table Albums (indexes) 25088 bytes");
  EXPECT_EQ(events_.Log[5], "Restore of table Albums completed");
  EXPECT_EQ(events_.Log[6].rfind("Restore of database " + display + " completed at ", 0), 0u);
}

TEST_F(BackupTest, ARestoreOfOneTableSkipsTheOthers) {
  TDataTable& first = db_->Create("First", PlainFields());
  AppendRow(first, &db_->Cursor, 1, "first", {});
  db_->Close(first);
  TDataTable& second = db_->Create("Second", PlainFields());
  AppendRow(second, &db_->Cursor, 1, "second", {});
  db_->Close(second);
  const auto original = TableFiles(dir_.path());
  // The snapshot is taken before the backup, so original holds the state the restore should bring
  // back for Second only.
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 6, {"First", "Second"}));
  for (const char* table : {"First", "Second"}) {
    TDataTable& opened = db_->Open(table);
    AppendRow(opened, &db_->Cursor, 2, "more", {});
    db_->Close(opened);
  }
  const auto changed = TableFiles(dir_.path());
  events_ = {};
  // Only Second is requested. First must keep the row added after the backup, and the log must not
  // mention First at all.
  ASSERT_TRUE(db_->Database->Restore(BackupPath(), {"Second"}));
  const auto now = TableFiles(dir_.path());
  EXPECT_EQ(now.at("First.dat"), changed.at("First.dat"));
  EXPECT_EQ(now.at("First.idx"), changed.at("First.idx"));
  EXPECT_EQ(now.at("Second.dat"), original.at("Second.dat"));
  EXPECT_EQ(now.at("Second.idx"), original.at("Second.idx"));
  EXPECT_FALSE(Contains("First"));
}

TEST_F(BackupTest, AFileWithAnotherSignatureIsNotABackup) {
  MakeTables();
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 0, {"Albums"}));
  std::vector<std::uint8_t> bytes = FileBytes(BackupPath());
  // Byte 3 lies inside the leading signature, which TCraftedBackup::Header also writes first.
  // Flipping it makes the file unrecognisable as a backup.
  bytes[3] ^= 0xFF;
  test::WriteBytes(BackupPath(), bytes);
  std::string description;
  double time = 0;
  // names is filled in advance to show that a failed GetBackupInfo empties it rather than leaving
  // stale entries.
  std::vector<std::string> names = {"stale"};
  EXPECT_FALSE(db_->Database->GetBackupInfo(BackupPath(), description, time, names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(db_->Database->Restore(BackupPath(), {"Albums"}));
  // A failed restore ends its log with a line naming the database by its display path, followed by
  // the error text, which must include the code checked next.
  EXPECT_EQ(events_.Log.back().rfind("Error during restore of database " + dir_.path().string() + " - ", 0), 0u);
  EXPECT_TRUE(Contains("12036")) << events_.Log.back();
  EXPECT_FALSE(db_->Database->GetBackupInfo(BackupPath("missing.vbk"), description, time, names));
}

// A backup file written by hand: header and sections as given.
class TCraftedBackup {
 public:
  // Appends raw bytes unchanged. Every builder method returns *this so that calls can be chained.
  TCraftedBackup& Bytes(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Writes the low size bytes of value, least significant first. For example, Int(100, 8) gives
  // 100 followed by seven zero bytes, and Int(0x4000000000000000, 8) ends in 0x40.
  TCraftedBackup& Int(std::int64_t value, int size) {
    for (int i = 0; i < size; ++i) data_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    return *this;
  }
  // The length goes in a single byte, so a text of 256 bytes or more would have its length wrapped
  // modulo 256. Callers here keep texts short.
  TCraftedBackup& Text(const std::string& text) {
    data_.push_back(static_cast<std::uint8_t>(text.size()));
    data_.insert(data_.end(), text.begin(), text.end());
    return *this;
  }
  // Writes the engine's signature digest, two 8-byte numbers, the one-byte-length description
  // "crafted", a 4-byte table count and the table names. The sections the caller appends
  // afterwards must match this layout.
  TCraftedBackup& Header(const std::vector<std::string>& names) {
    Bytes(std::vector<std::uint8_t>(TDataEngine::DefaultSignatureDigest().begin(),
                                    TDataEngine::DefaultSignatureDigest().end()));
    Int(42300, 8).Int(0, 8).Text("crafted").Int(static_cast<std::int64_t>(names.size()), 4);
    for (const std::string& name : names) Text(name);
    return *this;
  }
  void Save(const std::string& path) const { test::WriteBytes(path, data_); }

 private:
  std::vector<std::uint8_t> data_;
};

TEST_F(BackupTest, SectionsMayOnlyNameTheirOwnTablesFiles) {
  MakeTables();
  const auto original = TableFiles(dir_.path());
  const std::vector<std::uint8_t> content(100, 'x');
  struct TCase {
    const char* What;
    std::vector<std::string> Names;
    std::string DataName;
    std::vector<std::string> Restore;
  };
  // Each case names a data file that is not in the folder or that belongs to another table. If a
  // restore accepted it, it would write outside dir_ or into the wrong table's files.
  const std::vector<TCase> cases = {
      {"a table named ../x", {"../x"}, "../x.dat", {"../x"}},
      {"a data file outside the folder", {"Albums"}, "../Albums.dat", {"Albums"}},
      {"a data file of another table", {"Albums"}, "Photos.dat", {"Albums"}},
      {"a data file with a folder", {"Albums"}, "sub/Albums.dat", {"Albums"}},
  };
  for (const TCase& c : cases) {
    TCraftedBackup backup;
    // The data section holds its file name, a 4-byte zero, an 8-byte length of 100 and then 100
    // bytes. The following index section differs only in having no 4-byte field.
    backup.Header(c.Names).Text(c.DataName).Int(0, 4).Int(100, 8).Bytes(content);
    backup.Text(c.Names[0] + ".idx").Int(100, 8).Bytes(content);
    backup.Save(BackupPath());
    events_ = {};
    EXPECT_FALSE(db_->Database->Restore(BackupPath(), c.Restore)) << c.What;
    EXPECT_TRUE(Contains("12036")) << c.What << ": " << events_.Log.back();
    // The folder must be byte-identical after each refusal. A restore that wrote Albums.idx before
    // rejecting the data section would fail this check.
    EXPECT_EQ(TableFiles(dir_.path()), original) << c.What;
  }
  // These paths are where "../x.dat" and "../Albums.dat" would resolve if they were taken at face
  // value.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "x.dat"));
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "Albums.dat"));
}

TEST_F(BackupTest, DamagedBackupsChangeNothing) {
  MakeTables();
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 0, {"Albums", "Photos"}));
  const std::vector<std::uint8_t> good = FileBytes(BackupPath());
  TDataTable& photos = db_->Open("Photos");
  AppendRow(photos, &db_->Cursor, 50, "new", BlobFor(50, 100));
  db_->Close(photos);
  const auto before = TableFiles(dir_.path());

  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<std::uint8_t> hugeLength = good;
  // The first section's data length, after the header and the name.
  const std::size_t lengthAt = 16 + 8 + 8 + 1 + 4 + 7 + 7 + 11 + 4;
  // The 8-byte length is little-endian, so byte 7 is its top byte. Setting it to 0x40 makes the
  // length at least 2^62 bytes. The sum assumes a 16-byte signature, two 8-byte numbers, a 1-byte
  // empty description, a 4-byte count, "Albums" and "Photos" at 7 bytes each, "Albums.dat" at 11
  // bytes, and a 4-byte field.
  hugeLength[lengthAt + 7] = 0x40;
  std::vector<std::uint8_t> tooManyTables = good;
  // This is the top byte of the little-endian 4-byte table count, which follows the 1-byte empty
  // description. Setting it to 0x7F makes the count at least 2,130,706,432.
  tooManyTables[16 + 8 + 8 + 1 + 3] = 0x7F;
  const std::vector<TCase> cases = {
      {"cut in the last section", std::vector<std::uint8_t>(good.begin(), good.end() - 600)},
      {"cut in the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
      {"a section longer than any file", hugeLength},
      {"more tables than a database holds", tooManyTables},
  };
  for (const TCase& c : cases) {
    test::WriteBytes(BackupPath(), c.Bytes);
    events_ = {};
    EXPECT_FALSE(db_->Database->Restore(BackupPath(), {"Albums", "Photos"})) << c.What;
    // before includes row 50, which was added after the backup. Equality therefore shows that a
    // failed restore wrote no part of either table.
    EXPECT_EQ(TableFiles(dir_.path()), before) << c.What << ": " << events_.Log.back();
  }
  // Whole again, it restores.
  test::WriteBytes(BackupPath(), good);
  // The whole file is written back, and the restore removes row 50, so the folder differs from
  // before.
  EXPECT_TRUE(db_->Database->Restore(BackupPath(), {"Albums", "Photos"}));
  EXPECT_NE(TableFiles(dir_.path()), before);
}

TEST_F(BackupTest, ATableInUseIsNotReplaced) {
  MakeTables();
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 0, {"Albums", "Photos"}));
  // A second fixture on the same engine and folder opens Photos and adds a row. It keeps a cursor
  // on the table for the whole restore attempt.
  TDatabaseFixture other(*engine_, Folder());
  TDataTable& busy = other.Open("Photos");
  AppendRow(busy, &other.Cursor, 77, "busy", {});
  const auto before = TableFiles(dir_.path());
  // Albums on its own could be restored. The failure and the unchanged snapshot together show the
  // all-or-nothing rule.
  EXPECT_FALSE(db_->Database->Restore(BackupPath(), {"Albums", "Photos"}));
  EXPECT_TRUE(Contains("Error during restore"));
  // Neither table was touched: the set goes in whole or not at all.
  EXPECT_EQ(TableFiles(dir_.path()), before);
  other.Close(busy);
}

TEST_F(BackupTest, ATableFileAnotherProcessHoldsOpenEndsTheRestore) {
  // TOutsideHolder depends on python3. The test starts only when the tool is available.
  PICTOVA_REQUIRE_TOOL("python3");
  MakeTables();
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 0, {"Albums", "Photos"}));
  TDataTable& photos = db_->Open("Photos");
  AppendRow(photos, &db_->Cursor, 77, "later", {});
  db_->Close(photos);
  const auto before = TableFiles(dir_.path());
  {
    // What another process that has the file open holds.
    TOutsideHolder holder(Path("Photos.blb").string(), ShareModeLockOffset, 1, true);
    events_ = {};
    // Only Photos.blb is held, yet Albums must not change either, as the snapshot check below
    // confirms.
    EXPECT_FALSE(db_->Database->Restore(BackupPath(), {"Albums", "Photos"}));
    EXPECT_TRUE(Contains("Error during restore of database " + dir_.path().string() + " - ")) << events_.Log.back();
    EXPECT_TRUE(Contains("11013")) << events_.Log.back();
    EXPECT_EQ(TableFiles(dir_.path()), before);
  }
  // Once the holder's scope has ended, the same backup restores without error.
  EXPECT_TRUE(db_->Database->Restore(BackupPath(), {"Albums", "Photos"})) << events_.Log.back();
  EXPECT_NE(TableFiles(dir_.path()), before);
}

TEST_F(BackupTest, SectionsAreFoundByTheirDataFileName) {
  MakeTables();
  const auto original = TableFiles(dir_.path());
  // Asked for with its extension and blanks while open, the table keeps its
  // own name in the sections and the header.
  TDataTable& albums = db_->Open("Albums");
  // The table is open in this session while it is backed up, and its name is given with padding
  // blanks and an extension. The backup must trim the name, strip the extension and still read the
  // open table.
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 6, {" Albums.dat "})) << events_.Log.back();
  AppendRow(albums, &db_->Cursor, 9, "more", {});
  db_->Close(albums);
  const std::vector<std::uint8_t> bytes = FileBytes(BackupPath());
  const std::string text(bytes.begin(), bytes.end());
  // The backup's raw bytes include the data file name, which is what restores match sections by.
  EXPECT_NE(text.find("Albums.dat"), std::string::npos);
  // A table name is the name of its files, and the file system tells
  // letter cases apart: "albums" names no table of the backup.
  const auto changed = TableFiles(dir_.path());
  events_ = {};
  // "albums" matches no section, so the restore succeeds but does nothing, and no table restore is
  // logged.
  ASSERT_TRUE(db_->Database->Restore(BackupPath(), {"albums"})) << events_.Log.back();
  EXPECT_EQ(TableFiles(dir_.path()), changed);
  EXPECT_FALSE(Contains("Starting restore of table"));
  events_ = {};
  ASSERT_TRUE(db_->Database->Restore(BackupPath(), {"Albums.dat"})) << events_.Log.back();
  EXPECT_EQ(TableFiles(dir_.path()), original);
  EXPECT_EQ(events_.Log[2], "Starting restore of table Albums");
}

TEST_F(BackupTest, AFailedBackupLeavesNoFileAndKeepsAnOlderOne) {
  MakeTables();
  // One missing table fails the whole backup, and no partial file is left in the backup folder.
  EXPECT_FALSE(db_->Database->Backup(BackupPath(), "", 0, {"Albums", "Missing"}));
  EXPECT_TRUE(Contains("Error during backup of database " + dir_.path().string() + " - "));
  EXPECT_TRUE(fs::is_empty(backups_.path()));

  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "first", 0, {"Albums"}));
  const std::vector<std::uint8_t> first = FileBytes(BackupPath());
  // A failed backup over an existing file leaves the older backup byte-identical.
  EXPECT_FALSE(db_->Database->Backup(BackupPath(), "second", 0, {"Missing"}));
  EXPECT_EQ(FileBytes(BackupPath()), first);
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "third", 0, {"Albums"}));
  std::string description;
  double time = 0;
  std::vector<std::string> names;
  ASSERT_TRUE(db_->Database->GetBackupInfo(BackupPath(), description, time, names));
  EXPECT_EQ(description, "third");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(backups_.path())) {
    (void)entry;
    ++files;
  }
  // After the third backup replaces the first, the folder holds exactly one file, so no temporary
  // file is left behind.
  EXPECT_EQ(files, 1u);
}

TEST_F(BackupTest, TablesOnDiskRestoreIntoTheInMemoryDatabase) {
  MakeTables();
  ASSERT_TRUE(db_->Database->Backup(BackupPath(), "", 6, {"Photos"}));
  TDataSession* session = engine_->CreateSession();
  // An empty path gives the in-memory database, so a backup made from disk tables can be restored
  // into memory.
  TDataDirectory* memory = session->OpenDirectory("Memory", "", false);
  ASSERT_TRUE(memory->Restore(BackupPath(), {"Photos"}));
  TTestCursor cursor;
  cursor.Session = session;
  // The in-memory table is read through a cursor built by hand, which carries only the session.
  TDataTable* table = memory->OpenTable("Photos", "", true, false, false, false, false, false);
  const auto rows = ReadRows(*table, &cursor);
  ASSERT_EQ(rows.size(), 6u);
  // Row 4's BLOB is 900 × 4 = 3600 bytes, as MakeTables wrote it.
  EXPECT_EQ(rows.at(4).Blob, BlobFor(4, 3600));
  memory->CloseTable(table, true, false, false, false);
  engine_->FreeSession(session);
}

}  // namespace
}  // namespace pictova::db::tables_test
