// The database component: the in-memory database, transactions started,
// committed and rolled back through it (checked in the files and from
// another process), and how its names and folder are kept.

#include <filesystem>
#include <fstream>

#include "components_test_support.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"
#include "db/storage/data_directory.h"

namespace pictova::db::components_test {
namespace {

namespace fs = std::filesystem;

class DatabaseTest : public TComponentsTest {
 protected:
  // Name and directory are set before connecting, because SetDirectory on an open database throws,
  // as NamesAndFoldersAreKeptAsGiven checks.
  std::unique_ptr<TVellumDatabase> Connect(const std::string& name, const std::string& directory) {
    auto database = std::make_unique<TVellumDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDirectory(directory);
    database->SetConnected(true);
    return database;
  }

  // Writes ids first to first + count - 1 through the database named databaseName, so the rows
  // join any transaction that database has started; (10, 5) gives ids 10 to 14. Every required
  // Collections field is set, and Note and Password stay empty.
  static void AppendCollections(const std::string& databaseName, int first, int count) {
    TVellumTable table(nullptr);
    table.SetDatabaseName(databaseName);
    table.SetTableName("Collections");
    table.Open();
    for (int id = first; id < first + count; ++id) {
      table.Append();
      table.FieldByName("Id").SetAsInteger(id);
      table.FieldByName("AlbumId").SetAsInteger(1);
      table.FieldByName("IsLocked").SetAsBoolean(false);
      table.FieldByName("LastModified").SetAsDateTime(45000.0);
      table.FieldByName("Name").SetAsString("Collection " + std::to_string(id));
      table.FieldByName("ParentId").SetAsInteger(0);
      table.FieldByName("SortIndex").SetAsInteger(id);
      table.Post();
    }
  }
};

TEST_F(DatabaseTest, TheMemoryDatabaseHoldsTablesWithoutFiles) {
  // Connect gets an empty directory below; the check on Albums.dat looks in the directory that was
  // current before connecting.
  const fs::path before = fs::current_path();
  auto database = Connect("memory", "");
  ASSERT_NE(database->DataDirectory(), nullptr);
  EXPECT_TRUE(database->DataDirectory()->IsMemoryDatabase());
  {
    TVellumTable table(nullptr);
    table.SetDatabaseName("memory");
    table.SetTableName("Albums");
    EXPECT_FALSE(table.Exists());
    AddCatalogueFields(table, "Albums");
    table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    EXPECT_TRUE(table.Exists());
    table.Open();
    table.Append();
    table.FieldByName("Id").SetAsInteger(1);
    table.FieldByName("IsLocked").SetAsBoolean(true);
    table.FieldByName("LastModified").SetAsDateTime(45000.0);
    table.FieldByName("Name").SetAsString("In memory");
    table.FieldByName("SortIndex").SetAsInteger(1);
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_TRUE(table.FieldByName("IsLocked").AsBoolean());
  }
  EXPECT_FALSE(fs::exists(before / "Albums.dat"));
  // A table naming "Memory" by itself reaches the same tables.
  TVellumTable again(nullptr);
  again.SetDatabaseName("Memory");
  again.SetTableName("Albums");
  again.Open();
  EXPECT_EQ(again.FieldByName("Name").AsString(), "In memory");
}

TEST_F(DatabaseTest, CommitMakesTheTransactionDurableAndVisible) {
  EnsureTable(Folder(), "Collections");
  const std::string dataFile = Path("Collections.dat").string();
  auto database = Connect("Catalogue", Folder());
  EXPECT_FALSE(database->InTransaction());
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  AppendCollections("Catalogue", 1, 3);
  database->Commit(true);
  EXPECT_FALSE(database->InTransaction());
  // Read straight from the data file after Commit, not through the engine: the three appended rows
  // are counted.
  EXPECT_EQ(HeaderRecordCount(dataFile), 3);
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Collections");
  // Three data lines plus the closing "rows 3".
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("|Collection 1|"), std::string::npos) << lines[0];
  EXPECT_EQ(lines.back(), "rows 3");
}

TEST_F(DatabaseTest, RollbackUndoesEveryChangeSinceTheStart) {
  EnsureTable(Folder(), "Collections");
  const std::string dataFile = Path("Collections.dat").string();
  auto database = Connect("Catalogue", Folder());
  // These two rows are appended before any transaction starts, so the rollback must leave them.
  AppendCollections("Catalogue", 1, 2);
  EXPECT_EQ(HeaderRecordCount(dataFile), 2);

  // Only the listed tables take part.
  const std::vector<std::string> tables{"Collections"};
  database->StartTransaction(&tables);
  AppendCollections("Catalogue", 10, 5);
  {
    TVellumTable table(nullptr);
    table.SetDatabaseName("Catalogue");
    table.SetTableName("Collections");
    table.Open();
    // The 2 earlier rows plus the 5 with ids 10 to 14.
    EXPECT_EQ(table.RecordCount(), 7);
    // The edit and the delete below hit the two rows that existed before the transaction, so the
    // rollback must restore old rows as well as drop new ones.
    table.First();
    table.Edit();
    table.FieldByName("Name").SetAsString("Changed");
    table.Post();
    table.Next();
    table.Delete();
  }
  database->Rollback();
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(HeaderRecordCount(dataFile), 2);
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Collections");
  ASSERT_EQ(lines.size(), 3u);
  // Row 1 still reads "Collection 1", so the edit to "Changed" was undone, and row 2 is back after
  // its delete.
  EXPECT_NE(lines[0].find("|Collection 1|"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("|Collection 2|"), std::string::npos) << lines[1];
  EXPECT_EQ(lines.back(), "rows 2");
  // The database goes on as before.
  database->StartTransaction();
  AppendCollections("Catalogue", 20, 1);
  // Commit(false) here, where the commit test passed true; the other process still sees the added
  // row.
  database->Commit(false);
  EXPECT_EQ(ReadInOtherProcess(Folder(), "Collections").back(), "rows 3");
}

TEST_F(DatabaseTest, NamesAndFoldersAreKeptAsGiven) {
  TVellumDatabase database(nullptr);
  // Trailing separators are dropped, so Folder() + "//" reads back as Folder().
  database.SetDirectory(Folder() + "//");
  EXPECT_EQ(database.Directory(), Folder());
  // Backslashes become '/' and the trailing one is dropped: "\\data\\photos\\" reads back as
  // "/data/photos".
  database.SetDirectory("\\data\\photos\\");
  EXPECT_EQ(database.Directory(), "/data/photos");
  database.SetDirectory(Folder());
  database.SetDatabaseName("Photos12");
  // With no session given, the database joins the default session, whose name is "Default".
  EXPECT_EQ(database.Session(), &GetDefaultSession());
  EXPECT_EQ(database.SessionName(), "Default");
  database.SetConnected(true);
  EXPECT_EQ(DatabaseErrorText([&] { database.SetDirectory(Folder() + "/"); }),
            "Cannot perform this operation on an open database");
  // One name per session; another session may use it again.
  EXPECT_EQ(DatabaseErrorText([] {
              // This database also joins the default session, and the name check ignores case, so
              // "photos12" clashes with "Photos12".
              TVellumDatabase other(nullptr);
              other.SetDatabaseName("photos12");
            }),
            "Database name 'photos12' already exists");
  TVellumSession session(nullptr);
  session.SetSessionName("Other");
  // A database in another session may reuse the name and folder while the first is still
  // connected.
  TVellumDatabase other(&session);
  other.SetDatabaseName("Photos12");
  other.SetDirectory(Folder());
  other.SetConnected(true);
  EXPECT_TRUE(other.Connected());
}

TEST_F(DatabaseTest, DisconnectingClosesTheDataSetsFirst) {
  EnsureTable(Folder(), "Albums");
  auto database = Connect("Catalogue", Folder());
  TVellumTable first(nullptr);
  first.SetDatabaseName("Catalogue");
  first.SetTableName("Albums");
  first.Open();
  TVellumTable second(nullptr);
  second.SetDatabaseName("Catalogue");
  second.SetTableName("Albums");
  second.Open();
  // Both tables count as datasets of the database and as open ones.
  EXPECT_EQ(database->DataSetCount(), 2);
  EXPECT_EQ(database->OpenCount(), 2);
  // Disconnecting closes both tables and leaves both counts at zero.
  database->SetConnected(false);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(database->DataSetCount(), 0);
  EXPECT_EQ(database->OpenCount(), 0);
  // Opening a dataset connects it again.
  first.Open();
  EXPECT_TRUE(database->Connected());
}

TEST_F(DatabaseTest, ATemporaryDatabaseOutlivesItsOwnDisconnect) {
  EnsureTable(Folder(), "Albums");
  TVellumSession session(nullptr);
  session.SetSessionName("NotKeeping");
  session.SetKeepConnections(false);
  // The tables name the folder, not a database component, so the session supplies a temporary
  // database for it, found below by its path.
  TVellumTable first(nullptr);
  first.SetSessionName("NotKeeping");
  first.SetDatabaseName(Folder());
  first.SetTableName("Albums");
  first.Open();
  TVellumTable second(nullptr);
  second.SetSessionName("NotKeeping");
  second.SetDatabaseName(Folder());
  second.SetTableName("Albums");
  second.Open();
  TVellumDatabase* temporary = session.FindDatabase(Folder());
  ASSERT_NE(temporary, nullptr);
  EXPECT_FALSE(temporary->KeepConnection());
  // Closing its datasets lets go of the last hold while it disconnects:
  // it must not be freed under its own feet.
  temporary->SetConnected(false);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(session.FindDatabase(Folder()), temporary);
  // Without a hold and without keeping connections, the next user frees it.
  first.Open();
  first.Close();
  EXPECT_EQ(session.FindDatabase(Folder()), nullptr);
}

TEST_F(DatabaseTest, FoldersThatDifferInCaseAreDifferentDatabases) {
  fs::create_directories(Path("Data"));
  fs::create_directories(Path("data"));
  TVellumSession session(nullptr);
  session.SetSessionName("Folders");
  // Two folders whose names differ only in case; opening each by its path gives a database of its
  // own.
  TVellumDatabase& upper = session.OpenDatabase(Path("Data").string());
  TVellumDatabase& lower = session.OpenDatabase(Path("data").string());
  EXPECT_NE(&upper, &lower);
  EXPECT_EQ(session.FindDatabase(Path("Data").string()), &upper);
  EXPECT_EQ(session.FindDatabase(Path("data").string()), &lower);
  // Plain names still compare without case.
  TVellumDatabase named(&session);
  named.SetDatabaseName("Catalogue");
  EXPECT_EQ(session.FindDatabase("CATALOGUE"), &named);
}

// A photo row whose thumbnail finds the BLOB file full: the post fails after
// the row's slot and keys went in. The failed row leaves nothing, the
// dataset takes the next row and the transaction commits them whole.
TEST_F(DatabaseTest, APostThatFailsInsideATransactionLeavesNothingOfItself) {
  EnsureTable(Folder(), "Photos3");
  // Fills every required photo field and Rating. Rows 1 and 2 carry a 3000-byte thumbnail, and row
  // 3 has none, so its post does not use the BLOB file.
  const auto photo = [](TVellumTable& table, int id, bool withThumbnail) {
    table.Append();
    table.FieldByName("Id").SetAsInteger(id);
    table.FieldByName("CollectionId").SetAsInteger(4);
    table.FieldByName("FileName").SetAsString("IMG_" + std::to_string(id) + ".JPG");
    table.FieldByName("IsLocked").SetAsBoolean(false);
    table.FieldByName("IsStored").SetAsBoolean(false);
    table.FieldByName("SortIndex").SetAsInteger(id);
    table.FieldByName("FileDate").SetAsDateTime(44000.25);
    table.FieldByName("FileSize").SetAsFloat(1000.0);
    table.FieldByName("Height").SetAsInteger(70);
    table.FieldByName("Width").SetAsInteger(103);
    table.FieldByName("Rating").SetAsInteger(1);
    table.FieldByName("Path").SetAsString("/home/user/Pictures/");
    if (withThumbnail) table.FieldByName("Thumbnail").SetAsBytes(std::vector<std::uint8_t>(3000, 7));
    table.Post();
  };
  {
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName("Photos3");
    table.Open();
    // Row 1 is posted before the BLOB file is changed, so that file already holds a thumbnail.
    photo(table, 1, true);
  }
  // The BLOB file as long as the engine lets a file be: no block can be
  // added (what lies past the table's own blocks reads as zeros).
  std::uint32_t blockSize = 0;
  {
    std::ifstream data(Path("Photos3.dat"), std::ios::binary);
    // The block size is the four bytes at offset 51 of the data file, read in host byte order.
    data.seekg(51);
    data.read(reinterpret_cast<char*>(&blockSize), 4);
  }
  ASSERT_GT(blockSize, 0u);
  // 512 + blocks * blockSize is the first whole-block length past 4,000,000,000 bytes. With a
  // block size of 4096, blocks is 976563 and the length 4,000,002,560. The 64-bit type keeps the
  // product from overflowing.
  const std::int64_t blocks = (4000000000LL - 512) / blockSize + 1;
  {
    std::fstream blob(Path("Photos3.blb"), std::ios::in | std::ios::out | std::ios::binary);
    blob.seekp(29);
    // Stores blocks + 1 at offset 29, one more than the blocks the resize below gives the file.
    const std::int32_t next = static_cast<std::int32_t>(blocks + 1);
    blob.write(reinterpret_cast<const char*>(&next), 4);
  }
  fs::resize_file(Path("Photos3.blb"), static_cast<std::uintmax_t>(512 + blocks * blockSize));

  auto database = Connect("Catalogue", Folder());
  TVellumTable table(nullptr);
  table.SetDatabaseName("Catalogue");
  table.SetTableName("Photos3");
  table.Open();
  // The table was opened through the database named "Catalogue", so the posts below belong to this
  // transaction.
  database->StartTransaction();
  // Posting row 2 with a thumbnail raises engine error 9479 because the BLOB file has no room
  // left.
  EXPECT_EQ(EngineErrorCode([&] { photo(table, 2, true); }), 9479u);
  // Cancel drops the row the failed post left unposted, so the Append for row 3 starts from a
  // clean state.
  table.Cancel();
  photo(table, 3, false);
  database->Commit(true);
  table.Close();
  // Header count 2 means rows 1 and 3, with nothing of row 2 in the committed file.
  EXPECT_EQ(HeaderRecordCount(Path("Photos3.dat").string()), 2);
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Photos3");
  // Two data lines and "rows 2": the reader sees row 1, then row 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("|IMG_1.JPG|"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("|IMG_3.JPG|"), std::string::npos) << lines[1];
  EXPECT_EQ(lines.back(), "rows 2");
}

}  // namespace
}  // namespace pictova::db::components_test
