// The table component over the catalogue's tables: creating them from
// field definitions, reading their definitions back, and appending,
// editing, deleting and navigating records, as another process sees them.

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "components_test_support.h"
#include "db/components/vellum_engine.h"
#include "db/core/calendar.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {
namespace {

namespace fs = std::filesystem;

class TableTest : public TComponentsTest {
 protected:
  // Opens a table using the folder path as its database name. The unique_ptr lets tests close and
  // reopen it.
  std::unique_ptr<TVellumTable> OpenTable(const std::string& name) {
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName(name);
    table->Open();
    return table;
  }

  // Fills only the required Albums fields, so Note and Password stay null.
  static void AppendAlbum(TVellumTable& table, int id, const std::string& name, int sortIndex) {
    table.Append();
    table.FieldByName("Id").SetAsInteger(id);
    table.FieldByName("IsLocked").SetAsBoolean(false);
    table.FieldByName("LastModified").SetAsDateTime(45000.5);
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("SortIndex").SetAsInteger(sortIndex);
    table.Post();
  }

  // Walks from First until Eof, which leaves the cursor on the last record.
  static std::vector<std::string> Names(TVellumTable& table) {
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("Name").AsString());
    return names;
  }
};

TEST_F(TableTest, CreatesTheCatalogueTablesFromFieldDefinitions) {
  for (const std::string name : {"Albums", "Collections", "Photos1", "Photos12"}) {
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName(name);
    EXPECT_FALSE(table.Exists()) << name;
    AddCatalogueFields(table, name);
    // Creating the table writes three files for it: .dat, .idx and .blb.
    table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    EXPECT_TRUE(table.Exists()) << name;
    for (const char* extension : {".dat", ".idx", ".blb"}) EXPECT_TRUE(fs::exists(Path(name + extension))) << name;
    // Creating it again is the engine's table-exists error.
    EXPECT_EQ(EngineErrorCode([&] { table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", ""); }),
              13060u);
  }
  // The definitions read back from the files are the ones given.
  TVellumTable albums(nullptr);
  albums.SetDatabaseName(Folder());
  albums.SetTableName("Albums");
  // Update reads the definitions from the files without opening the table. Active() is still false
  // at the end, and FieldDefs is filled as well.
  albums.IndexDefs().Update();
  ASSERT_EQ(albums.FieldDefs().Count(), 7);
  struct Expected {
    const char* Name;
    TFieldType Type;
    int Size;
    bool Required;
  };
  const Expected expected[] = {{"Id", ftInteger, 0, true},         {"IsLocked", ftBoolean, 0, true},
                               {"LastModified", ftDateTime, 0, true}, {"Name", ftString, 15, true},
                               {"Note", ftMemo, 0, false},         {"Password", ftString, 15, false},
                               {"SortIndex", ftInteger, 0, true}};
  for (int i = 0; i < 7; ++i) {
    const TVellumFieldDef& def = albums.FieldDefs().Items(i);
    EXPECT_EQ(def.Name(), expected[i].Name);
    EXPECT_EQ(def.DataType(), expected[i].Type) << def.Name();
    EXPECT_EQ(def.Size(), expected[i].Size) << def.Name();
    EXPECT_EQ(def.Required(), expected[i].Required) << def.Name();
    // FieldNo counts from 1 in definition order, so "Id" is 1 and "SortIndex" is 7.
    EXPECT_EQ(def.FieldNo(), i + 1);
  }
  // Only the engine's own primary index.
  ASSERT_EQ(albums.IndexDefs().Count(), 1);
  EXPECT_EQ(albums.IndexDefs().Items(0).DisplayName(), "<Primary>");
  // The primary index is on "RecordID", which is not one of the seven defined fields.
  EXPECT_EQ(albums.IndexDefs().Items(0).Fields(), "RecordID");
  EXPECT_FALSE(albums.Active());
}

TEST_F(TableTest, AppendsEditsDeletesAndNavigates) {
  EnsureTable(Folder(), "Albums");
  auto table = OpenTable("Albums");
  // An empty table is at Bof and Eof at the same time.
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_TRUE(table->Bof());
  EXPECT_TRUE(table->Eof());
  AppendAlbum(*table, 1, "Summer", 2);
  AppendAlbum(*table, 2, "Winter", 1);
  AppendAlbum(*table, 3, "Spring", 3);
  EXPECT_EQ(table->RecordCount(), 3);
  // Records come back in append order, not by SortIndex: the SortIndex values 2, 1, 3 stay in that
  // order.
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Summer", "Winter", "Spring"}));

  // First, Next, Next, Next: Eof with the third record current; Prior from
  // the first gives Bof without an error.
  table->First();
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->RecNo(), 1);
  table->Next();
  table->Next();
  EXPECT_FALSE(table->Eof());
  table->Next();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Spring");
  EXPECT_EQ(table->RecNo(), 3);
  table->Prior();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Winter");
  table->First();
  table->Prior();
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Summer");
  table->Last();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 3);

  // Values read back in their types; the memo left out reads as null.
  table->First();
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 1);
  EXPECT_FALSE(table->FieldByName("IsLocked").AsBoolean());
  EXPECT_DOUBLE_EQ(table->FieldByName("LastModified").AsDateTime(), 45000.5);
  EXPECT_TRUE(table->FieldByName("Note").IsNull());
  // An integer field also reads as text.
  EXPECT_EQ(table->FieldByName("SortIndex").AsString(), "2");

  // Edit the second record.
  table->Next();
  table->Edit();
  EXPECT_EQ(table->State(), dsEdit);
  table->FieldByName("Name").SetAsString("Autumn");
  table->FieldByName("Note").SetAsString("Leaves and fog");
  table->Post();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Autumn");
  EXPECT_EQ(table->FieldByName("Note").AsString(), "Leaves and fog");

  // Cancel leaves the record as it was.
  table->Edit();
  table->FieldByName("Name").SetAsString("Nothing");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Autumn");

  // A bookmark finds its record again after moving away.
  const TBookmark autumn = table->GetBookmark();
  table->First();
  EXPECT_TRUE(table->BookmarkValid(autumn));
  table->GotoBookmark(autumn);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Autumn");
  const TBookmark first = [&] {
    table->First();
    return table->GetBookmark();
  }();
  // An earlier record compares as -1 and equal bookmarks as 0. Two nulls compare equal, and null
  // before a real bookmark gives 1.
  EXPECT_EQ(table->CompareBookmarks(&first, &autumn), -1);
  EXPECT_EQ(table->CompareBookmarks(&autumn, &autumn), 0);
  EXPECT_EQ(table->CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_EQ(table->CompareBookmarks(nullptr, &autumn), 1);

  // Delete the first record: the next one becomes current.
  table->First();
  table->Delete();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Autumn");
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Autumn", "Spring"}));
  // The table is closed before the other process reads its files.
  table->Close();

  // Another process sees the committed rows.
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Albums");
  // Two records plus the closing "rows 2" line make three lines.
  ASSERT_EQ(lines.size(), 3u);
  // The first nine characters cover Id "2", IsLocked "False" and the start of LastModified.
  EXPECT_EQ(lines[0].substr(0, 9), "2|False|2");
  // The reader prints a BLOB field as its size. "Leaves and fog" is 14 bytes, so Note, a memo,
  // shows as 14.
  EXPECT_NE(lines[0].find("|Autumn|14|"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("|Spring|"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "rows 2");
}

TEST_F(TableTest, PhotoRowsKeepTheirThumbnails) {
  EnsureTable(Folder(), "Photos7");
  auto table = OpenTable("Photos7");
  std::vector<std::uint8_t> thumbnail(5000);
  // The values change from byte to byte, so a byte out of place fails the comparison.
  for (std::size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = static_cast<std::uint8_t>(i * 7);
  table->Append();
  table->FieldByName("Id").SetAsInteger(1);
  table->FieldByName("CollectionId").SetAsInteger(4);
  table->FieldByName("FileDate").SetAsDateTime(44000.25);
  table->FieldByName("FileName").SetAsString("IMG_0001.JPG");
  table->FieldByName("FileSize").SetAsFloat(123456.0);
  table->FieldByName("Height").SetAsInteger(70);
  table->FieldByName("IsLocked").SetAsBoolean(false);
  table->FieldByName("IsStored").SetAsBoolean(false);
  table->FieldByName("Path").SetAsString("/home/user/Pictures/");
  table->FieldByName("SortIndex").SetAsInteger(1);
  table->FieldByName("Width").SetAsInteger(103);
  table->FieldByName("Rating").SetAsInteger(1);
  table->FieldByName("Thumbnail").SetAsBytes(thumbnail);
  table->Post();
  EXPECT_EQ(table->FieldByName("Thumbnail").AsBytes(), thumbnail);
  // "Graphic" was never set, so it reads as null.
  EXPECT_TRUE(table->FieldByName("Graphic").IsNull());
  EXPECT_DOUBLE_EQ(table->FieldByName("FileSize").AsFloat(), 123456.0);

  // Replacing the thumbnail in an edit.
  table->Edit();
  table->FieldByName("Thumbnail").SetAsBytes({1, 2, 3});
  table->Post();
  table->Close();
  // Reopening makes the replaced thumbnail come from the files, not from the record buffer.
  table->Open();
  EXPECT_EQ(table->FieldByName("Thumbnail").AsBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  table->Close();
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Photos7");
  // One row plus the "rows 1" line make two lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("|IMG_0001.JPG|"), std::string::npos) << lines[0];
}

TEST_F(TableTest, AFullPathNamesTheDatabaseToo) {
  EnsureTable(Folder(), "Albums");
  TVellumTable table(nullptr);
  // A full path splits into a database name with a trailing "/" and a bare table name.
  table.SetTableName(Folder() + "/Albums");
  EXPECT_EQ(table.DatabaseName(), Folder() + "/");
  EXPECT_EQ(table.TableName(), "Albums");
  // Backslashes in the path become slashes.
  table.SetTableName("\\data\\Collections");
  EXPECT_EQ(table.DatabaseName(), "/data/");
  EXPECT_EQ(table.TableName(), "Collections");
  table.SetTableName(Folder() + "/Albums");
  EXPECT_TRUE(table.Exists());
  table.Open();
  EXPECT_TRUE(table.Exists());
  table.SetTableName("Albums");
  // A table with no names set does not exist.
  EXPECT_FALSE(TVellumTable(nullptr).Exists());
}

TEST_F(TableTest, IndexesChosenByNameOrFieldsOrderTheRecords) {
  {
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName("Indexed");
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "Name", ftString, true, 20);
    // The index on Name ignores case.
    table.IndexDefs().Add("ByName", "Name", ixCaseInsensitive);
    // A primary index given second goes first.
    table.IndexDefs().Add("ById", "Id", ixPrimary | ixUnique);
    table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    EXPECT_EQ(table.IndexDefs().Items(0).Name(), "ById");
  }
  auto table = OpenTable("Indexed");
  table->IndexDefs().Update();
  ASSERT_EQ(table->IndexDefs().Count(), 2);
  EXPECT_EQ(table->IndexDefs().Items(0).Options() & ixPrimary, ixPrimary);
  EXPECT_EQ(table->IndexDefs().Items(1).Fields(), "Name");
  const std::pair<int, const char*> rows[] = {{3, "charlie"}, {1, "Bravo"}, {2, "alpha"}};
  for (const auto& [id, name] : rows) {
    table->Append();
    table->FieldByName("Id").SetAsInteger(id);
    table->FieldByName("Name").SetAsString(name);
    table->Post();
  }
  // With the primary index in effect, records come in Id order: 1 Bravo, 2 alpha, 3 charlie.
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"Bravo", "alpha", "charlie"}));
  table->First();
  // From the first record, Next makes "alpha" (Id 2) current.
  table->Next();
  // Choosing an index by fields clears IndexName. Choosing by name clears IndexFieldNames in turn.
  table->SetIndexFieldNames("Name");
  EXPECT_EQ(table->IndexName(), "");
  // The current record stays current across the switch.
  EXPECT_EQ(table->FieldByName("Name").AsString(), "alpha");
  // Ignoring case, "alpha" sorts before "Bravo".
  EXPECT_EQ(Names(*table), (std::vector<std::string>{"alpha", "Bravo", "charlie"}));
  table->SetIndexName("");
  table->SetIndexName("ByName");
  EXPECT_EQ(table->IndexFieldNames(), "");
  table->Last();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "charlie");
  // RecNo follows the current index, so under ByName record 2 is "Bravo".
  table->SetRecNo(2);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Bravo");
  EXPECT_EQ(table->RecNo(), 2);
  table->Close();
  // Chosen before opening, the index is resolved when the table opens.
  table->SetIndexFieldNames("Id");
  table->Open();
  // The table opens on the lowest Id first.
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 1);
}

TEST_F(TableTest, CopyOnAppendStartsANewRecordFromTheCurrentOne) {
  EnsureTable(Folder(), "Albums");
  auto table = OpenTable("Albums");
  AppendAlbum(*table, 1, "Template", 5);
  table->SetCopyOnAppend(true);
  // With CopyOnAppend set, the new record starts with the current record's values, so Name and
  // SortIndex match the template.
  table->Append();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Template");
  EXPECT_EQ(table->FieldByName("SortIndex").AsInteger(), 5);
  // Id is given 2 before Post, so the new record has its own Id.
  table->FieldByName("Id").SetAsInteger(2);
  table->Post();
  table->SetCopyOnAppend(false);
  table->Append();
  EXPECT_TRUE(table->FieldByName("Name").IsNull());
  table->Cancel();
  // Cancelling an insert puts the record back that was current.
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 2);
  EXPECT_EQ(table->RecordCount(), 2);
}

// Ways a table's files cannot be written: no write permission at all (the
// file's read-only attribute, which holds for every user), a write the
// kernel refuses to this process, and a read-only file system. Each opens
// in a process of its own, which takes away what root may do (the
// capability to override file permissions) or mounts the files read-only
// in a private mount namespace, so every way runs as root too.
const char* const kReadOnlyWays[] = {"attribute", "permissions", "read-only mount"};

// Makes the table's files unwritable for this process in the given way;
// "" when done, else why it cannot be done here.
std::string MakeUnwritable(const std::string& way, const std::vector<std::string>& files) {
  if (way == "attribute") {
    // Only owner and group may read, and no one has the write bit.
    for (const std::string& file : files) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    return {};
  }
  if (way == "permissions") {
    // Writable for the group only: the owner (this process) may not write.
    for (const std::string& file : files) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write);
    }
    // A process that is not root is already refused. Root also needs its capabilities dropped.
    if (::geteuid() != 0) return {};
    // Capability version 3 uses two 32-bit data words. A pid of 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return "capget failed";
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      // capability / 32 picks the word and capability % 32 the bit. For example, CAP_FOWNER (3) is
      // word 0, bit 3. Only the effective set is cleared.
      data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    if (::syscall(SYS_capset, &header, data) != 0) return "capset failed";
    return {};
  }
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // A process that is not root needs a new user namespace to be allowed to mount in its new mount
  // namespace.
  if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("no private mount namespace here: ") + std::strerror(errno);
  }
  // setgroups must be denied before gid_map can be written. The maps make this uid and gid root
  // inside the namespace.
  if (uid != 0) {
    pictova::test::WriteFile("/proc/self/setgroups", "deny");
    pictova::test::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    pictova::test::WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Making mounts private keeps the read-only binds below from spreading to the parent namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make / private";
  for (const std::string& file : files) {
    // Each file is bind-mounted onto itself and then remounted read-only. The read-only flag only
    // takes effect through such a remount.
    if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, file.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("cannot mount read-only: ") + std::strerror(errno);
    }
  }
  return {};
}

TEST_F(TableTest, ATableWhoseFilesCannotBeWrittenOpensReadOnly) {
  for (const std::string way : kReadOnlyWays) {
    SCOPED_TRACE(way);
    // Each way gets its own subfolder.
    const fs::path folder = Path(way == "attribute" ? "a" : way == "permissions" ? "p" : "m");
    fs::create_directories(folder);
    EnsureTable(folder.string(), "Albums");
    GetGlobalEngine().SetActive(false);
    int report[2];
    // O_CLOEXEC keeps the pipe's descriptors from leaking into the spawned child by default.
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = pictova::test::SpawnSelf(
        "TableChild.DISABLED_OpensUnwritableFilesReadOnly",
        {{"PICTOVA_READONLY_FOLDER", folder.string()}, {"PICTOVA_READONLY_WAY", way}}, report[1]);
    ::close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
      said.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    ASSERT_GT(child, 0);
    // The child's report is attached to any failure message.
    EXPECT_EQ(pictova::test::WaitFor(child), 0) << said;
    // A way that cannot be set up on this machine is logged and skipped, not failed.
    if (said.rfind("skipped", 0) == 0) {
      std::cerr << way << ": " << said << "\n";
      continue;
    }
    EXPECT_EQ(said, "read-only");
    // Nothing was written: the table still opens and writes here.
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      // These permissions undo the "attribute" and "permissions" ways. The read-only mounts
      // existed only in the child's namespace.
      fs::permissions(folder / (std::string("Albums") + extension), fs::perms::owner_read | fs::perms::owner_write);
    }
    auto albums = std::make_unique<TVellumTable>(nullptr);
    albums->SetDatabaseName(folder.string());
    albums->SetTableName("Albums");
    albums->Open();
    EXPECT_FALSE(albums->ReadOnly());
    // The table is writable again and still empty, which shows the child's failed Append wrote
    // nothing.
    EXPECT_EQ(albums->RecordCount(), 0);
  }
}

// The child's side: makes the files unwritable in its way, opens the table
// and tells what it found on descriptor 3.
class TableChild : public TComponentsTest {};

TEST_F(TableChild, DISABLED_OpensUnwritableFilesReadOnly) {
  const char* folder = std::getenv("PICTOVA_READONLY_FOLDER");
  const char* way = std::getenv("PICTOVA_READONLY_WAY");
  // Skips when started directly instead of by TableTest.
  if (folder == nullptr || way == nullptr) GTEST_SKIP() << "started by TableTest only";
  // (void)! discards write's result. The reply goes to descriptor 3.
  const auto say = [](const std::string& text) { (void)!::write(3, text.data(), text.size()); };
  std::vector<std::string> files;
  for (const char* extension : {".dat", ".idx", ".blb"}) files.push_back(std::string(folder) + "/Albums" + extension);
  // A non-empty result means the way could not be set up here. The child reports "skipped" and
  // stops.
  const std::string cannot = MakeUnwritable(way, files);
  if (!cannot.empty()) {
    say("skipped: " + cannot);
    return;
  }
  TVellumTable table(nullptr);
  table.SetDatabaseName(folder);
  table.SetTableName("Albums");
  table.Open();
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_FALSE(table.CanModify());
  // Append on the read-only table must raise a database error.
  EXPECT_NE(DatabaseErrorText([&] { table.Append(); }), "");
  say(table.ReadOnly() && !table.CanModify() ? "read-only" : "writable");
}

TEST_F(TableTest, DeleteTableRemovesTheFiles) {
  EnsureTable(Folder(), "Photos3");
  TVellumTable table(nullptr);
  table.SetDatabaseName(Folder());
  table.SetTableName("Photos3");
  // The table is deleted without ever having been opened.
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());
  EXPECT_FALSE(fs::exists(Path("Photos3.dat")));
  // After deletion, opening the table fails with engine error code 11010.
  EXPECT_EQ(EngineErrorCode([&] { table.Open(); }), 11010u);
}

}  // namespace
}  // namespace pictova::db::components_test
