// Databases: opening and closing tables, renaming and deleting them, names,
// and transactions over all tables or over listed ones.

#include <filesystem>
#include <functional>

#include "db/core/os_layer.h"
#include "db/core/os_system.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

namespace fs = std::filesystem;

// Notes the offsets of the one-byte locks taken.
class TByteLockLayer : public TForwardingOSLayer {
 public:
  // All calls go to the default OS layer. Only LockFileRange is intercepted.
  TByteLockLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    const bool locked = target().LockFileRange(handle, offset, length);
    // Only successful one-byte locks are recorded, so the transaction test can pick out per-table
    // transaction bytes.
    if (locked && length == 1) Offsets.push_back(offset);
    return locked;
  }
  std::vector<std::int64_t> Offsets;
};

// Unlike TableFiles, every file in the folder is kept, lock file and journals included. Rollback
// checks therefore cover all of them.
std::map<std::string, std::vector<std::uint8_t>> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = FileBytes(entry.path().string());
  }
  return files;
}

class DataDirectoryTest : public test::ScratchTest {
 protected:
  void SetUp() override { engine_ = MakeEngine(3, 1); }
  std::string Folder() const { return dir_.path().string() + "/"; }
  std::unique_ptr<TDataEngine> engine_;
};

// One session opens the same folder twice. The second time it adds surrounding blanks and drops
// the trailing slash, and it must still get the same database.
TEST_F(DataDirectoryTest, SessionsShareOneDatabasePerFolder) {
  TDataSession* session = engine_->CreateSession();
  TDataDirectory* first = session->OpenDirectory("Catalogue", Folder(), true);
  TDataDirectory* second = session->OpenDirectory("Other", std::string(" ").append(dir_.path().string()).append(" "), false);
  // The second open only counts another use. The name "Catalogue" and KeepTablesOpen from the
  // first open stay as they were.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(first->DatabaseName(), "Catalogue");
  EXPECT_TRUE(first->KeepTablesOpen);
  EXPECT_EQ(first->GetDisplayName(), dir_.path().string());
  // Each CloseDirectory removes one use. The database leaves the session's list only when the
  // second close brings the count to zero.
  session->CloseDirectory(first);
  EXPECT_EQ(session->Databases().size(), 1u);
  session->CloseDirectory(first);
  EXPECT_TRUE(session->Databases().empty());

  // Two opens with an empty path, named "memory" and "Memory", must give the same in-memory
  // database.
  TDataDirectory* memory = session->OpenDirectory("memory", "", false);
  EXPECT_TRUE(memory->IsMemoryDatabase());
  EXPECT_EQ(session->OpenDirectory("Memory", "", false), memory);
  EXPECT_EQ(memory->UseCount(), 2);
  engine_->FreeSession(session);
}

TEST_F(DataDirectoryTest, TablesAreOpenedOnceAndClosedWhenUnused) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Albums", PlainFields()));
  EXPECT_TRUE(db.Database->TableExists("Albums", false, false));
  EXPECT_TRUE(db.Database->TableExists("Albums.dat", false, false));
  EXPECT_FALSE(db.Database->TableExists("Albums", true, false));
  TDataTable* first = db.Database->OpenTable("Albums", "Album list", true, false, false, false, false, false);
  // Blanks around the name are trimmed, and the second open reuses the table. The message name
  // stays the one given by the first open.
  TDataTable* second = db.Database->OpenTable(" Albums ", "", true, false, false, false, false, false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(first->GetMessageName(), "Album list");
  // While the table is in use, an exclusive open, a delete, a rename and a create over it are all
  // refused with errAccessDenied.
  EXPECT_EQ(RaisedCode([&] { db.Database->OpenTable("Albums", "", true, false, false, false, false, true); }),
            errAccessDenied);
  EXPECT_EQ(RaisedCode([&] { db.Database->DeleteTable("Albums"); }), errAccessDenied);
  EXPECT_EQ(RaisedCode([&] { db.Database->RenameTable("Albums", *db.Database, false, "Old"); }), errAccessDenied);
  const std::vector<TFieldDescriptor> fields = PlainFields();
  TTableInfo info;
  EXPECT_EQ(RaisedCode([&] {
              db.Database->CreateTable("Albums", "", false, info, 2, fields.data(), 0, nullptr, nullptr);
            }),
            errAccessDenied);
  db.Database->CloseTable(second, true, false, false, false);
  EXPECT_TRUE(first->IsOpen());
  db.Database->CloseTable(first, true, false, false, false);
  EXPECT_EQ(db.Database->FindOpenTable("Albums"), nullptr);
  // A null table counts as one this database does not have open.
  EXPECT_EQ(RaisedCode([&] { db.Database->CloseTable(nullptr, true, false, false, false); }), errFileNotFound);

  // An exclusive table keeps everyone else out.
  TDataTable* exclusive = db.Database->OpenTable("Albums", "", true, false, false, false, false, true);
  // The assert shows that an exclusive open has no lock entry.
  EXPECT_EQ(exclusive->LockEntry(), nullptr);
  EXPECT_EQ(RaisedCode([&] { db.Database->OpenTable("Albums", "", true, false, false, false, false, false); }),
            errAccessDenied);
  TDatabaseFixture other(*engine_, Folder());
  // A second database on the same folder and engine is shut out as well, not just this one.
  EXPECT_EQ(RaisedCode([&] { other.Open("Albums"); }), errAccessDenied);
  db.Close(*exclusive);
  other.Close(other.Open("Albums"));
}

// Table names are the names of their files, and the file system tells
// letter cases apart: "Albums" and "albums" are two tables, each with its
// own files, rows, lock slot and part in a transaction.
TEST_F(DataDirectoryTest, TableNamesThatDifferInCaseAreTwoTables) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& upper = db.Create("Albums", PlainFields());
  AppendRow(upper, &db.Cursor, 1, "upper", {});
  // Opening "albums" before it exists fails even though "Albums" is open, so names are not matched
  // regardless of case.
  EXPECT_EQ(RaisedCode([&] { db.Open("albums"); }), errFileNotFound);
  TDataTable& lower = db.Create("albums", PlainFields());
  AppendRow(lower, &db.Cursor, 2, "lower", {});
  AppendRow(lower, &db.Cursor, 3, "lower", {});
  ASSERT_NE(&upper, &lower);
  EXPECT_EQ(db.Database->FindOpenTable("Albums"), &upper);
  EXPECT_EQ(db.Database->FindOpenTable("albums"), &lower);
  EXPECT_EQ(db.Database->FindOpenTable("ALBUMS"), nullptr);
  EXPECT_EQ(ReadRows(upper, &db.Cursor).size(), 1u);
  EXPECT_EQ(ReadRows(lower, &db.Cursor).size(), 2u);
  EXPECT_TRUE(fs::exists(Path("Albums.dat")));
  EXPECT_TRUE(fs::exists(Path("albums.dat")));
  ASSERT_NE(upper.LockEntry(), nullptr);
  ASSERT_NE(lower.LockEntry(), nullptr);
  EXPECT_NE(upper.LockEntry()->Slot(), lower.LockEntry()->Slot());

  // Only the lower-case table joins, and rollback releases it before it is closed and deleted.
  db.Database->StartTransaction({"albums"});
  EXPECT_EQ(db.Database->TransactionTables(), (std::vector<TDataTable*>{&lower}));
  EXPECT_FALSE(upper.IsInTransaction());
  db.Database->Rollback();
  db.Close(lower);
  // Deleting "Albums" is still refused because upper is open, while "albums" is closed and can be
  // deleted.
  EXPECT_EQ(RaisedCode([&] { db.Database->DeleteTable("Albums"); }), errAccessDenied);
  db.Database->DeleteTable("albums");
  EXPECT_TRUE(fs::exists(Path("Albums.dat")));
  EXPECT_FALSE(fs::exists(Path("albums.dat")));
  db.Close(upper);
}

TEST_F(DataDirectoryTest, NamesThatWouldLeaveTheFolderAreRefused) {
  TDatabaseFixture db(*engine_, Folder());
  const std::vector<TFieldDescriptor> fields = PlainFields();
  TTableInfo info;
  // The loop copies each literal into a string. Every name is refused both by CreateTable and by
  // Open.
  for (const std::string name : {"../Outside", "sub/Table", "..\\Outside", "..", ""}) {
    EXPECT_EQ(RaisedCode([&] {
                db.Database->CreateTable(name, "", false, info, 2, fields.data(), 0, nullptr, nullptr);
              }),
              errAccessDenied)
        << name;
    EXPECT_EQ(RaisedCode([&] { db.Open(name); }), errAccessDenied) << name;
  }
  // A CreateTable for "../Outside" that was wrongly accepted would leave Outside.dat in the parent
  // folder.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "Outside.dat"));
}

TEST_F(DataDirectoryTest, RenamingAndDeletingMoveAllThreeFiles) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Photos", PhotoFields()));
  // All three files are renamed together, so none of the Photos files remain.
  db.Database->RenameTable("Photos", *db.Database, false, "Pictures");
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    EXPECT_FALSE(fs::exists(Path(std::string("Photos") + extension))) << extension;
    EXPECT_TRUE(fs::exists(Path(std::string("Pictures") + extension))) << extension;
  }
  // To the backup extensions, replacing an older backup.
  test::WriteFile(Path("Pictures.dbk"), "old");
  // Passing true with an empty name moves the files to their backup extensions. The 3-byte "old"
  // file already at Pictures.dbk is replaced, which the size check confirms.
  db.Database->RenameTable("Pictures", *db.Database, true, "");
  for (const char* extension : {".dbk", ".ibk", ".bbk"}) {
    EXPECT_TRUE(fs::exists(Path(std::string("Pictures") + extension))) << extension;
  }
  EXPECT_GT(fs::file_size(Path("Pictures.dbk")), 3u);
  EXPECT_FALSE(db.Database->TableExists("Pictures", false, false));

  db.Close(db.Create("Albums", PlainFields()));
  TDataTable& open = db.Open("Albums");
  // With KeepTablesOpen set, closing the last cursor leaves the table open, and DeleteTable then
  // has to close it before removing its files.
  db.Database->KeepTablesOpen = true;
  db.Close(open);
  EXPECT_NE(db.Database->FindOpenTable("Albums"), nullptr) << "kept open";
  db.Database->DeleteTable("Albums");
  EXPECT_EQ(db.Database->FindOpenTable("Albums"), nullptr);
  EXPECT_FALSE(fs::exists(Path("Albums.dat")));
  EXPECT_FALSE(fs::exists(Path("Albums.idx")));
  // A second delete finds no files and raises errFileNotFound.
  EXPECT_EQ(RaisedCode([&] { db.Database->DeleteTable("Albums"); }), errFileNotFound);
}

TEST_F(DataDirectoryTest, TableErrorsNameTheTableAndTheDatabase) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& busy = db.Create("Busy", PlainFields());
  db.Close(db.Create("Idle", PlainFields()));
  const std::vector<TFieldDescriptor> fields = PlainFields();
  TTableInfo info;
  TDataTable* stranger = nullptr;
  TDatabaseFixture other(*engine_, Folder(), "Other");
  struct TCase {
    const char* What;
    std::function<void()> Statement;
    std::uint32_t Code;
    std::string Table;
  };
  // Every case must raise an error carrying the table name and the database's display path. The
  // order matters: the read-only flag set in the sixth case is still set for the seventh.
  const std::vector<TCase> cases = {
      {"renaming a table a cursor uses", [&] { db.Database->RenameTable("Busy", *db.Database, false, "Moved"); },
       errAccessDenied, "Busy"},
      {"deleting a table a cursor uses", [&] { db.Database->DeleteTable("Busy"); }, errAccessDenied, "Busy"},
      {"creating a table a cursor uses",
       [&] { db.Database->CreateTable("Busy", "", false, info, 2, fields.data(), 0, nullptr, nullptr); },
       errAccessDenied, "Busy"},
      {"opening a used table exclusively",
       [&] { db.Database->OpenTable("Busy", "", true, false, false, false, false, true); }, errAccessDenied, "Busy"},
      {"closing a table this database has not open",
       [&] {
         // stranger is opened by the other database, so closing it through db is refused. It is
         // closed by its owner after the loop.
         stranger = &other.Open("Idle");
         db.Database->CloseTable(stranger, true, false, false, false);
       },
       errFileNotFound, "Idle"},
      {"creating in a read-only database",
       [&] {
         db.Database->ReadOnly = true;
         db.Database->CreateTable("New", "", false, info, 2, fields.data(), 0, nullptr, nullptr);
       },
       errAccessDenied, "New"},
      {"deleting in a read-only database", [&] { db.Database->DeleteTable("Idle"); }, errAccessDenied, "Idle"},
  };
  for (const TCase& c : cases) {
    try {
      c.Statement();
      ADD_FAILURE() << c.What << ": nothing raised";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), c.Code) << c.What;
      EXPECT_EQ(error.Context().TableName, c.Table) << c.What;
      EXPECT_EQ(error.Context().DatabaseName, dir_.path().string()) << c.What;
    }
  }
  // The read-only flag is reset and the other database's table is closed before cleanup runs.
  db.Database->ReadOnly = false;
  if (stranger != nullptr) other.Close(*stranger);
  db.Close(busy);
  EXPECT_TRUE(fs::exists(Path("Busy.dat")));
  EXPECT_TRUE(fs::exists(Path("Idle.dat")));
}

TEST_F(DataDirectoryTest, TemporaryTableNamesStartWithTheThreadId) {
  TDatabaseFixture db(*engine_, Folder());
  // Temporary names are the first five digits of the thread id followed by a counter. Once the
  // first name exists, the next call moves on to the next number.
  const std::string prefix = std::to_string(OSGetThreadID()).substr(0, 5);
  EXPECT_EQ(db.Database->MakeTempTableName(), prefix + "0.dat");
  test::WriteFile(Path(prefix + "0.dat"), "");
  EXPECT_EQ(db.Database->MakeTempTableName(), prefix + "1.dat");
}

TEST_F(DataDirectoryTest, ARestrictedTransactionOpensItsTablesAndLocksThemInSlotOrder) {
  TDatabaseFixture setup(*engine_, Folder());
  setup.Close(setup.Create("Collections", PlainFields()));
  setup.Close(setup.Create("Albums", PlainFields()));
  TDatabaseFixture db(*engine_, Folder());
  TByteLockLayer layer;
  {
    // The layer is installed only around StartTransaction, so Offsets holds only the locks taken
    // by the start.
    TScopedOSLayer scoped(layer);
    // The tables are listed as Albums then Collections.dat, yet they are locked in slot order, as
    // the expected offsets show.
    db.Database->StartTransaction({"Albums", "Collections.dat"});
  }
  ASSERT_EQ(db.Database->TransactionTables().size(), 2u);
  TDataTable* albums = db.Database->FindOpenTable("Albums");
  TDataTable* collections = db.Database->FindOpenTable("Collections");
  ASSERT_NE(albums, nullptr);
  ASSERT_NE(collections, nullptr);
  EXPECT_TRUE(albums->IsInTransaction());
  // Collections was created first and has the lower slot.
  ASSERT_LT(collections->LockEntry()->Slot(), albums->LockEntry()->Slot());
  const TDataDirectoryLocks& locks = *db.Database->Locks();
  std::vector<std::int64_t> transBytes;
  for (std::int64_t offset : layer.Offsets) {
    // Only offsets from DatabaseTransBase up to LockFileBase are kept, which are the table
    // transaction bytes.
    if (offset >= locks.DatabaseTransBase() && offset < locks.LockFileBase()) transBytes.push_back(offset);
  }
  EXPECT_EQ(transBytes, (std::vector<std::int64_t>{locks.TableTransOffset(collections->LockEntry()->Slot()),
                                                   locks.TableTransOffset(albums->LockEntry()->Slot())}));
  // A table opened now is not part of it.
  setup.Close(setup.Create("Photos1", PlainFields()));
  // Photos1 is created after the start by another fixture, and it does not join the transaction.
  TDataTable& photos = db.Open("Photos1");
  EXPECT_FALSE(photos.IsInTransaction());
  db.Close(photos);
  db.Database->Commit(true, true, false);
  EXPECT_FALSE(db.Database->InTransaction());
  // Nobody used the tables: they are closed with the transaction.
  EXPECT_EQ(db.Database->FindOpenTable("Albums"), nullptr);
}

TEST_F(DataDirectoryTest, CommitWithoutEndKeepsTheTransactionAndRollbackUndoesTheRest) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  AppendRow(table, &db.Cursor, 1, "one", BlobFor(1, 600));
  db.Database->StartTransaction();
  AppendRow(table, &db.Cursor, 2, "two", BlobFor(2, 600));
  // Committing without ending keeps the transaction and the table's part in it, so later changes
  // can still be rolled back.
  db.Database->Commit(true, false);
  EXPECT_TRUE(db.Database->InTransaction());
  EXPECT_TRUE(table.IsInTransaction());
  const auto committed = FolderBytes(dir_.path());
  AppendRow(table, &db.Cursor, 3, "three", BlobFor(3, 600));
  table.LockRecord(1);
  // Inside a transaction a record lock is kept until the transaction ends, so this unlock returns
  // false.
  EXPECT_FALSE(table.UnlockRecord(1));
  db.Database->Rollback(false);
  // The files are as the first commit left them, byte for byte.
  EXPECT_EQ(FolderBytes(dir_.path()), committed);
  const auto rows = ReadRows(table, &db.Cursor);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.count(3), 0u);
  EXPECT_EQ(table.GetRecordCount(), 2);
  db.Close(table);
}

TEST_F(DataDirectoryTest, RollbackLeavesTheFilesByteIdentical) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& photos = db.Create("Photos", PhotoFields());
  TDataTable& albums = db.Create("Albums", PlainFields());
  AppendRow(photos, &db.Cursor, 1, "one", BlobFor(1, 1500));
  AppendRow(albums, &db.Cursor, 1, "one", {});
  const auto before = FolderBytes(dir_.path());
  const std::vector<std::string> listed = {"Photos", "Albums"};
  // The same steps run first for a transaction over all tables (null) and then for one over the
  // listed tables.
  for (const std::vector<std::string>* tables : {static_cast<const std::vector<std::string>*>(nullptr), &listed}) {
    db.Database->StartTransaction(tables);
    for (int id = 2; id < 30; ++id) {
      AppendRow(photos, &db.Cursor, id, "p", BlobFor(id, 3000));
      AppendRow(albums, &db.Cursor, id, "a", {});
    }
    // The flush runs before the rollback, so rollback also has to undo what the flush wrote, not
    // just drop buffers.
    photos.FlushBuffers(false, true, true, true, true);
    db.Database->Rollback();
    EXPECT_EQ(FolderBytes(dir_.path()), before) << (tables == nullptr ? "all tables" : "listed tables");
    EXPECT_EQ(ReadRows(photos, &db.Cursor).size(), 1u);
    EXPECT_EQ(albums.GetRecordCount(), 1);
  }
  db.Close(photos);
  db.Close(albums);
}

TEST_F(DataDirectoryTest, ATableOpenedDuringATransactionOverAllTablesJoinsIt) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Albums", PlainFields()));
  // The transaction starts before the table is opened. A table opened during a transaction over
  // all tables joins it.
  db.Database->StartTransaction(nullptr);
  TDataTable& table = db.Open("Albums");
  EXPECT_TRUE(table.IsInTransaction());
  AppendRow(table, &db.Cursor, 1, "one", {});
  db.Close(table);
  // Closing its last cursor leaves a table of the transaction open.
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(db.Database->FindOpenTable("Albums"), &table);
  TDatabaseFixture other(*engine_, Folder());
  // A second transaction over all tables, even from another database on the folder, fails while
  // the first one holds the table.
  EXPECT_EQ(RaisedCode([&] { other.Database->StartTransaction(nullptr); }), errTransactionLock);
  db.Database->Rollback();
  EXPECT_EQ(db.Database->FindOpenTable("Albums"), nullptr);
  TDataTable& reopened = db.Open("Albums");
  EXPECT_EQ(reopened.GetRecordCount(), 0);
  db.Close(reopened);
  // Once the rollback has released everything, the other database can start and commit.
  other.Database->StartTransaction(nullptr);
  other.Database->Commit(false, true);
}

// A table that closes at the end of a transaction holds nothing of its
// files: another process opens them exclusively, changes or deletes them
// meanwhile, and the next open and look find what the folder holds then.
TEST_F(DataDirectoryTest, ATableClosedAtTheEndOfATransactionHoldsNothingOfItsFiles) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Albums", PlainFields()));
  db.Database->StartTransaction(nullptr);
  TDataTable& first = db.Open("Albums");
  AppendRow(first, &db.Cursor, 1, "ours", {});
  db.Close(first);
  db.Database->Commit(true, true);
  const TDataTable* kept = db.Database->FindOpenTable("Albums");
  EXPECT_TRUE(kept == nullptr || !kept->IsOpen());
  // A second engine plays the other process, with its own table objects and locks.
  auto other = MakeEngine(3, 1);
  {
    TDatabaseFixture elsewhere(*other, Folder());
    // This exclusive open succeeds only if db kept no open handle or lock on Albums after its
    // commit.
    TDataTable* exclusive = elsewhere.Database->OpenTable("Albums", "", true, false, false, false, false, true);
    AppendRow(*exclusive, &elsewhere.Cursor, 2, "theirs", {});
    elsewhere.Close(*exclusive);
  }
  db.Database->StartTransaction(nullptr);
  TDataTable& table = db.Open("Albums");
  // The row added by the other engine is seen, so this open reads the files as they are now.
  EXPECT_EQ(ReadRows(table, &db.Cursor).size(), 2u);
  db.Close(table);
  db.Database->Commit(true, true);
  {
    TDatabaseFixture elsewhere(*other, Folder());
    elsewhere.Database->DeleteTable("Albums");
  }
  EXPECT_FALSE(db.Database->TableExists("Albums", false, false));
  // Any raised code counts, because only the failure of the open is checked.
  EXPECT_NE(RaisedCode([&] { db.Open("Albums"); }), 0);
  db.Close(db.Create("Albums", PlainFields()));
  EXPECT_TRUE(db.Database->TableExists("Albums", false, false));
}

// A table opened again after a transaction closed it opens in the mode and
// under the name the new open asks for, not those of its last open (an
// exclusive one): another process reads beside it.
TEST_F(DataDirectoryTest, ATableOpenedAgainAfterATransactionTakesTheModeAskedNow) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Albums", PlainFields()));
  auto other = MakeEngine(3, 1);
  const std::vector<std::string> names = {"Albums"};
  struct TCase {
    const char* What;
    bool KeepTablesOpen;
    std::function<TDataTable*()> Reopen;
  };
  // Each case reopens the table in a different way: through a restricted transaction, through a
  // plain open, and through a plain open with tables kept open.
  const std::vector<TCase> cases = {
      {"a transaction over the table", false,
       [&] {
         db.Database->StartTransaction(&names);
         return db.Database->FindOpenTable("Albums");
       }},
      {"a shared open", false, [&] { return &db.Open("Albums"); }},
      {"a shared open, tables kept open", true, [&] { return &db.Open("Albums"); }},
  };
  for (const TCase& c : cases) {
    db.Database->KeepTablesOpen = c.KeepTablesOpen;
    // Its last open was exclusive, inside a transaction.
    db.Database->StartTransaction(nullptr);
    // An exclusive open under a message name other than the table's own, made inside a
    // transaction, sets up the state the reopen must not inherit.
    TDataTable* exclusive = db.Database->OpenTable("Albums", "Exclusive", true, false, false, false, false, true);
    db.Close(*exclusive);
    db.Database->Commit(true, true);
    const TDataTable* closed = db.Database->FindOpenTable("Albums");
    ASSERT_TRUE(closed == nullptr || !closed->IsOpen()) << c.What;
    TDataTable* table = nullptr;
    EXPECT_EQ(RaisedCode([&] { table = c.Reopen(); }), 0) << c.What;
    ASSERT_NE(table, nullptr) << c.What;
    EXPECT_FALSE(table->Exclusive) << c.What;
    EXPECT_EQ(table->GetMessageName(), "Albums") << c.What;
    {
      // Another process reads beside it.
      TDatabaseFixture elsewhere(*other, Folder());
      EXPECT_EQ(RaisedCode([&] { elsewhere.Close(elsewhere.Open("Albums")); }), 0) << c.What;
    }
    // A reopen through a transaction ends with its commit, and the other reopens by closing the
    // table. An empty transaction then leaves the table closed for the next case.
    if (db.Database->InTransaction()) {
      db.Database->Commit(true, true);
    } else {
      db.Close(*table);
    }
    db.Database->KeepTablesOpen = false;
    db.Database->StartTransaction(nullptr);
    db.Database->Commit(true, true);
  }
}

// The record-lock bitmaps a table object leaves behind when its
// transaction closes it serve the next object of the database: sized by
// the far records the first locked, they hold none of those locks. Every
// case runs twice: the second object takes the first's bitmaps.
TEST_F(DataDirectoryTest, ATableMadeAgainHoldsNoLockOfTheObjectBefore) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Albums", PlainFields()));
  auto other = MakeEngine(3, 1);
  // Retry count and wait time are set to 1, so a lock still held makes elsewhere's LockRecord fail
  // quickly instead of waiting.
  TDatabaseFixture elsewhere(*other, Folder());
  elsewhere.Session->SetLockRetryCount(1);
  elsewhere.Session->SetLockWaitTime(1);
  const std::vector<std::string> names = {"Albums"};
  // 70000 and 200000 make the first object's bitmaps large, so a later object that takes them over
  // would still carry those records' bits if they were not cleared.
  const std::int32_t records[] = {3, 70000, 200000};
  // The middle pass also unlocks inside the transaction. Every pass after the first runs on
  // bitmaps left by the previous object.
  for (const bool unlockInside : {false, true, false}) {
    db.Database->StartTransaction(&names);
    TDataTable* table = db.Database->FindOpenTable("Albums");
    ASSERT_NE(table, nullptr);
    for (const std::int32_t record : records) {
      EXPECT_FALSE(table->IsRecordLocked(record)) << record;
      EXPECT_EQ(RaisedCode([&] { table->LockRecord(record); }), 0) << record;
      // Released inside the transaction, a record's range is kept to its end.
      if (unlockInside) table->UnlockRecord(record);
    }
    db.Database->Commit(true, true);
    TDataTable& theirs = elsewhere.Open("Albums");
    for (const std::int32_t record : records) {
      // Once db has committed, the other engine must be able to lock every record the transaction
      // locked.
      EXPECT_EQ(RaisedCode([&] { theirs.LockRecord(record); }), 0) << record;
      theirs.UnlockRecord(record);
    }
    elsewhere.Close(theirs);
  }
}

// The tables the SQL engine opens for its statements take part like any
// other, so that a rollback undoes what the statements changed; result
// tables and temporary tables (which the engine opens exclusively) stay
// out.
TEST_F(DataDirectoryTest, EngineTablesJoinATransactionOverAllTablesAndResultTablesStayOut) {
  TDatabaseFixture db(*engine_, Folder());
  struct TCase {
    const char* Table;
    bool EngineCursor;
    bool ResultTable;
    bool Temporary;
    bool Exclusive;
    bool Joins;
  };
  // Result tables, "into" tables and temporary tables are opened exclusively and stay out of the
  // transaction. Plain tables and tables opened by an engine cursor join it.
  const TCase cases[] = {
      {"Plain", false, false, false, false, true},       {"Source", true, false, false, false, true},
      {"Result", false, true, true, true, false},        {"Into", false, true, false, true, false},
      {"Temporary", false, false, true, true, false},
  };
  const std::vector<TFieldDescriptor> fields = PlainFields();
  const TIndexDescriptor primary = DefaultPrimaryIndexDescriptor();
  const TIndexDescriptor text = TextIndex();
  for (const TCase& c : cases) {
    TTableInfo info;
    TDataTable* created = db.Database->CreateTable(c.Table, "", c.Temporary, info, 2, fields.data(), 0, &primary, &text);
    db.Database->CloseTable(created, true, false, false, false);
  }
  db.Database->StartTransaction(nullptr);
  std::vector<TDataTable*> tables;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table);
    tables.push_back(
        db.Database->OpenTable(c.Table, "", true, false, c.EngineCursor, c.ResultTable, c.Temporary, c.Exclusive));
    EXPECT_EQ(tables.back()->IsInTransaction(), c.Joins);
    AppendRow(*tables.back(), &db.Cursor, 1, "one", {});
  }
  db.Database->Rollback();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(cases[i].Table);
    // The rollback removes the row from tables that joined, while the others keep theirs.
    EXPECT_EQ(tables[i]->GetRecordCount(), cases[i].Joins ? 0 : 1);
    // CloseTable is given the same engine-cursor and result flags as the open.
    db.Database->CloseTable(tables[i], true, false, cases[i].EngineCursor, cases[i].ResultTable);
  }
}

TEST_F(DataDirectoryTest, TablesKeptOpenTakePartInTransactions) {
  TDatabaseFixture db(*engine_, Folder());
  db.Database->KeepTablesOpen = true;
  db.Close(db.Create("Albums", PlainFields()));
  db.Close(db.Open("Albums"));
  ASSERT_NE(db.Database->FindOpenTable("Albums"), nullptr);
  TDatabaseFixture other(*engine_, Folder());
  // The other database's lock object for Albums tests directly whether db's transaction holds the
  // table.
  TDataTableLocks* albums = other.Database->Locks()->GetTableLocks("Albums");
  for (const bool restricted : {true, false}) {
    const std::vector<std::string> names = {"Albums"};
    db.Database->StartTransaction(restricted ? &names : nullptr);
    TDataTable& table = db.Open("Albums");
    EXPECT_TRUE(table.IsInTransaction()) << restricted;
    // Each pass runs once with a restricted transaction and once with one over all tables. In
    // both, the kept-open table joins, and other's TransLock fails until the rollback.
    EXPECT_EQ(RaisedCode([&] { albums->TransLock(); }), errTransactionLock) << restricted;
    db.Close(table);
    db.Database->Rollback();
    EXPECT_TRUE(albums->TransLock());
    // The lock is released so that the next pass can start db's transaction.
    albums->TransUnlock();
  }
}

TEST_F(DataDirectoryTest, AFailedStartLeavesNoTransactionAndNoLocks) {
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Create("Albums", PlainFields()));
  TDatabaseFixture holder(*engine_, Folder());
  const std::vector<std::string> names = {"Albums"};
  holder.Database->StartTransaction(&names);
  // Both a restricted start and a start over all tables fail while holder's transaction covers
  // Albums.
  EXPECT_EQ(RaisedCode([&] { db.Database->StartTransaction(&names); }), errTransactionLock);
  EXPECT_FALSE(db.Database->InTransaction());
  EXPECT_EQ(RaisedCode([&] { db.Database->StartTransaction(nullptr); }), errTransactionLock);
  EXPECT_FALSE(db.Database->InTransaction());
  // A failed start releases whatever locks it took before failing.
  EXPECT_FALSE(db.Database->Locks()->HoldsAnyLock());
  holder.Database->Rollback();
  // After holder rolls back, the same restricted start succeeds.
  db.Database->StartTransaction(&names);
  db.Database->Commit(false, true);
}

}  // namespace
}  // namespace pictova::db::tables_test
