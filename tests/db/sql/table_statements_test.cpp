// The table, index, maintenance and transaction statements run against
// tables on disk: what each does to the table's files, the definitions
// CREATE TABLE and CREATE INDEX write, IF EXISTS and IF NOT EXISTS,
// transactions seen from this session and from a second process, the
// whole-table rewrites, delimited text and table checks.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "db/core/field_types.h"
#include "db/core/os_layer.h"
#include "db/sql/sql_cursor.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

namespace fs = std::filesystem;

constexpr char kChildFolder[] = "PICTOVA_SQL_CHILD_FOLDER";
constexpr char kChildAnswer[] = "PICTOVA_SQL_CHILD_ANSWER";

using TFiles = std::map<std::string, std::string>;

// Every file of a folder but the lock file, by name, with its bytes.
TFiles FilesOf(const fs::path& folder) {
  TFiles files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == "vellum.lck") continue;
    if (pictova::test::IsWipedJournal(entry.path())) continue;
    files[entry.path().filename().string()] = pictova::test::ReadFile(entry.path());
  }
  return files;
}

struct TFileChanges {
  std::set<std::string> Created;
  std::set<std::string> Removed;
  std::set<std::string> Changed;
};

TFileChanges Compare(const TFiles& before, const TFiles& after) {
  TFileChanges changes;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      changes.Created.insert(name);
    } else if (old->second != bytes) {
      changes.Changed.insert(name);
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) changes.Removed.insert(name);
  }
  return changes;
}

std::string Show(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

class TableStatementsTest : public TSqlFixture {
 protected:
  // A database of its own in a new folder, with the table T of three rows.
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
  }

  void FreshDatabase(const std::string& name) {
    session_->CloseDirectory(database_);
    folder_ = Root() / name;
    fs::create_directories(folder_);
    database_ = session_->OpenDirectory("", folder_.string() + "/", false);
    Run("create table T (Id integer, Name varchar(20), Note memo, primary key (Id))");
    for (int id = 1; id <= 3; ++id) {
      Run("insert into T (Id, Name, Note) values (?, ?, ?)",
          {TValue::Int(id), TValue::Str("name" + std::to_string(id)), TValue::Memo("note")});
    }
  }

  TSqlTableDefinition Definition(const std::string& table) {
    TSqlCursor cursor(*database_, table);
    cursor.Open();
    return cursor.ReadDefinition();
  }

  std::vector<TRow> Rows(const std::string& text) { return Run(text).Rows; }

  fs::path folder_;
};

struct TFileCase {
  std::vector<const char*> Setup;
  const char* Text;
  std::set<std::string> Created;
  std::set<std::string> Removed;
  std::set<std::string> Changed;
  std::int32_t RowsAffected = 0;
  // Changed files whose change lies in their 512-byte header alone.
  std::set<std::string> HeadersOnly = {};
};

// The file's bytes after its header.
std::string Body(const std::string& bytes) { return bytes.size() > 512 ? bytes.substr(512) : std::string(); }

// Each statement kind, run on a fresh database: the table files it makes,
// removes and changes, and nothing else. An index change writes the other
// files' headers too (their change counters tell other sessions), never
// their records.
TEST_F(TableStatementsTest, EachStatementChangesItsTablesFilesOnly) {
  const std::set<std::string> t = {"T.dat", "T.idx", "T.blb"};
  const std::set<std::string> dataAndIndex = {"T.dat", "T.idx"};
  const std::set<std::string> backups = {"T.dbk", "T.ibk", "T.bbk"};
  const std::vector<TFileCase> cases = {
      {{}, "create table N (A integer, B blob)", {"N.dat", "N.idx", "N.blb"}, {}, {}},
      {{}, "create table if not exists T (X integer)", {}, {}, {}},
      {{}, "drop table T", {}, t, {}},
      {{}, "drop table if exists Missing", {}, {}, {}},
      {{}, "rename table T to U", {"U.dat", "U.idx", "U.blb"}, t, {}},
      {{}, "rename table if exists Missing to U", {}, {}, {}},
      {{}, "create index ByName on T (Name desc)", {}, {}, t, 0, {"T.dat", "T.blb"}},
      {{}, "create index if not exists ByName on T (Name)", {}, {}, t, 0, {"T.dat", "T.blb"}},
      {{"create index ByName on T (Name)"}, "create index if not exists ByName on T (Id)", {}, {}, {}},
      {{"create index ByName on T (Name)"}, "drop index T.ByName", {}, {}, dataAndIndex, 0, {"T.dat"}},
      {{}, "drop index if exists T.Nothing", {}, {}, {}},
      {{}, "drop index T.PRIMARY", {}, {}, dataAndIndex, 0, {"T.dat"}},
      {{"drop index T.PRIMARY"}, "drop index if exists T.PRIMARY", {}, {}, {}},
      {{}, "empty table T", {}, {}, {"T.dat", "T.idx", "T.blb"}, 3},
      {{}, "empty table if exists Missing", {}, {}, {}},
      {{}, "start transaction", {}, {}, {}},
      {{"start transaction"}, "commit", {}, {}, {}},
      {{"start transaction"}, "rollback work", {}, {}, {}},
      {{}, "start transaction with T", {}, {}, {}},
      {{}, "alter table T", {}, {}, {}},
      {{}, "alter table if exists Missing add C integer", {}, {}, {}},
      // The rewrite keeps the old files as backups; keys and BLOBs come out
      // as they were (the new files' headers count their own changes).
      {{}, "alter table T add C integer", backups, {}, t, 0, {"T.idx", "T.blb"}},
      {{}, "alter table T drop Note nobackup", {}, {"T.blb"}, dataAndIndex, 0, {"T.idx"}},
      // Names and texts change in place: no backups.
      {{}, "alter table T redefine Name Title description 'The title' user minor version 4", {}, {}, dataAndIndex},
      {{"create index ByName on T (Name)"}, "optimize table T on ByName", backups, {}, t, 3},
      {{}, "optimize table T nobackup", {}, {}, t, 3},
      {{}, "optimize table if exists Missing", {}, {}, {}},
      {{}, "verify table if exists Missing", {}, {}, {}},
      {{}, "repair table if exists Missing", {}, {}, {}},
      {{}, "upgrade table if exists Missing", {}, {}, {}},
      {{}, "export table if exists Missing to \"out.csv\"", {}, {}, {}},
      {{}, "export table T to \"out.csv\"", {"out.csv"}, {}, {}, 3},
      {{"export table T to \"in.csv\"", "empty table T"}, "import table T from \"in.csv\"", {}, {}, t, 3},
      {{}, "verify table T", {}, {}, {}},
      {{}, "repair table T", backups, {}, t},
      {{}, "import table if exists Missing from \"in.csv\"", {}, {}, {}},
  };
  int number = 0;
  for (const TFileCase& item : cases) {
    SCOPED_TRACE(item.Text);
    FreshDatabase("case" + std::to_string(++number));
    for (const char* setup : item.Setup) Run(setup);
    const TFiles before = FilesOf(folder_);
    const TResult result = Run(item.Text);
    const TFiles after = FilesOf(folder_);
    const TFileChanges changes = Compare(before, after);
    for (const std::string& name : item.HeadersOnly) {
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_EQ(Body(after.at(name)), Body(before.at(name))) << name;
    }
    EXPECT_EQ(changes.Created, item.Created) << Show(changes.Created);
    EXPECT_EQ(changes.Removed, item.Removed) << Show(changes.Removed);
    EXPECT_EQ(changes.Changed, item.Changed) << Show(changes.Changed);
    EXPECT_EQ(result.RowsAffected, item.RowsAffected);
    if (database_->InTransaction()) database_->Rollback();
  }
}

// What the statements did is what the tables show afterwards.
TEST_F(TableStatementsTest, TheTablesShowWhatTheStatementsDid) {
  FreshDatabase("data");
  Run("rename table T to Photos");
  EXPECT_EQ(Rows("select Id, Name from Photos order by Id").size(), 3u);
  EXPECT_EQ(Fail("select * from T").Code, 11010u);
  Run("create unique nocase index ByName on Photos (Name)");
  EXPECT_EQ(Fail("insert into Photos (Id, Name) values (9, 'NAME1')").Code, 9729u);
  Run("drop index Photos.ByName");
  Run("insert into Photos (Id, Name) values (9, 'NAME1')");
  EXPECT_EQ(Run("empty table Photos").RowsAffected, 4);
  EXPECT_TRUE(Rows("select * from Photos").empty());
  // The emptied table keeps its definition: the primary key still holds.
  Run("insert into Photos (Id) values (1)");
  EXPECT_EQ(Fail("insert into Photos (Id) values (1)").Code, 9729u);
  Run("drop table Photos");
  EXPECT_FALSE(fs::exists(folder_ / "Photos.dat"));
  EXPECT_EQ(Fail("drop table Photos").Code, 11010u);
}

// Every column type, column option and table option of CREATE TABLE
// reaches the table's definition.
TEST_F(TableStatementsTest, CreateTableWritesEveryOption) {
  FreshDatabase("data");
  Run("create table Full ("
      "  Id autoinc, Small smallint, W word, Big largeint, Amount decimal(12, 2) default 1.5,"
      "  Price money, Ratio float, Code char(4) charcase upper, Title varchar(40) description 'The title'"
      "    not null unique default 'untitled' min 'a' max 'zzz',"
      "  Wide widechar(10), Key guid, Raw bytes(6), Flexible varbytes(12), Day date, Hour time,"
      "  Stamp timestamp, Flag boolean nullable, Body memo compress 6, Picture graphic, Data blob,"
      "  constraint PK nocase primary key (Code desc, Id) compress full"
      "  text index (Title, Body) stop words 'a ' + 'the' space chars ' -'"
      "  include chars 'abcdefghijklmnopqrstuvwxyz'"
      "  description 'All the types' index page size 8192 blob block size 1024 locale code 0"
      "  user major version 3 user minor version 7 last autoinc 41)");
  const TSqlTableDefinition definition = Definition("Full");
  ASSERT_EQ(definition.Fields.size(), 20u);
  const auto field = [&](const char* name) -> const TFieldDescriptor& {
    for (const TFieldDescriptor& f : definition.Fields) {
      if (f.Name() == name) return f;
    }
    ADD_FAILURE() << "no field " << name;
    return definition.Fields.front();
  };
  EXPECT_EQ(field("Id").DataType(), fldInteger);
  EXPECT_EQ(field("Id").Subtype(), fldstAutoInc);
  EXPECT_EQ(field("Amount").DataType(), fldBcd);
  EXPECT_EQ(field("Amount").Scale(), 2);
  EXPECT_EQ(field("Amount").DefaultValue(), "1.5");
  EXPECT_EQ(field("Price").Subtype(), fldstMoney);
  EXPECT_EQ(field("Code").DeclaredSize(), 4);
  EXPECT_EQ(field("Code").Subtype(), fldstFixed);
  EXPECT_EQ(field("Code").CharCase(), 2);
  EXPECT_EQ(field("Title").DeclaredSize(), 40);
  EXPECT_EQ(field("Title").Description(), "The title");
  EXPECT_TRUE(field("Title").Required());
  EXPECT_EQ(field("Title").DefaultValue(), "untitled");
  EXPECT_EQ(field("Title").MinValue(), "a");
  EXPECT_EQ(field("Title").MaxValue(), "zzz");
  EXPECT_EQ(field("Wide").Subtype(), fldstWide);
  EXPECT_EQ(field("Key").Subtype(), fldstGuid);
  EXPECT_EQ(field("Raw").DataType(), fldBytes);
  EXPECT_EQ(field("Raw").DeclaredSize(), 6);
  EXPECT_EQ(field("Flexible").DataType(), fldVarBytes);
  EXPECT_EQ(field("Stamp").DataType(), fldTimestamp);
  EXPECT_FALSE(field("Flag").Required());
  EXPECT_EQ(field("Body").Subtype(), fldstMemo);
  EXPECT_EQ(field("Body").CompressionLevel(), 6);
  EXPECT_EQ(field("Picture").Subtype(), fldstGraphic);
  // The written primary key is the primary index; the UNIQUE column option
  // a secondary index named after its column.
  ASSERT_EQ(definition.Indexes.size(), 2u);
  const TIndexDescriptor& primary = definition.Indexes[0];
  EXPECT_TRUE(primary.CaseInsensitive());
  EXPECT_EQ(primary.Compression(), icFull);
  ASSERT_EQ(primary.FieldCount(), 2);
  EXPECT_EQ(definition.Fields[static_cast<std::size_t>(primary.FieldNumber(0) - 1)].Name(), "Code");
  EXPECT_TRUE(primary.FieldDescending(0));
  EXPECT_FALSE(primary.FieldDescending(1));
  EXPECT_EQ(definition.Indexes[1].Name(), "Title");
  EXPECT_TRUE(definition.Indexes[1].Unique());
  EXPECT_EQ(definition.TextIndex.FieldCount(), 2);
  EXPECT_EQ(definition.Description, "All the types");
  EXPECT_EQ(definition.IndexPageSize, 8192u);
  EXPECT_EQ(definition.BlobBlockSize, 1024u);
  EXPECT_EQ(definition.UserMajorVersion, 3);
  EXPECT_EQ(definition.UserMinorVersion, 7);
  EXPECT_EQ(definition.LastAutoIncValue, 41);
  // The next auto-increment value follows LAST AUTOINC; the text index
  // splits words at the space characters given and leaves out the stop
  // words given.
  Run("insert into Full (Code, Title, Body) values ('ab', 'the first photo', 'a walk-in the park_side 42')");
  EXPECT_EQ(Rows("select Id from Full"), (std::vector<TRow>{{TValue::Int(42)}}));
  EXPECT_EQ(Rows("select textoccurs('walk' in Body), textoccurs('parkside' in Body), textoccurs('42' in Body), "
                 "textoccurs('first' in Title), textoccurs('the' in Title) from Full"),
            (std::vector<TRow>{{TValue::Int(1), TValue::Int(1), TValue::Int(0), TValue::Int(1), TValue::Int(0)}}));
}

// A table created with ENCRYPTED WITH opens with its password only.
TEST_F(TableStatementsTest, EncryptedTablesNeedTheirPassword) {
  FreshDatabase("data");
  Run("create table Secret (Id integer encrypted with 'Open Sesame')");
  EXPECT_EQ(Fail("select * from Secret").Code, 10498u);
  session_->AddPassword("Open Sesame");
  Run("insert into Secret values (1)");
  EXPECT_EQ(Rows("select * from Secret").size(), 1u);
  EXPECT_TRUE(Definition("Secret").Encrypted);
  // The password text is not in the table's files.
  for (const auto& [name, bytes] : FilesOf(folder_)) EXPECT_EQ(bytes.find("Open Sesame"), std::string::npos) << name;
}

int ProgressCalls = 0;
int LastPercent = 0;
void CountProgress(void*, int percent) {
  ++ProgressCalls;
  LastPercent = percent;
}

// An index build reports its progress through the statement, and a large
// table empties in a few transactions of its own.
TEST_F(TableStatementsTest, IndexBuildReportsProgressAndLargeTablesEmpty) {
  FreshDatabase("data");
  Run("create table Big (Id integer, Name varchar(20), Note memo)");
  Run("start transaction");
  for (int id = 1; id <= 3000; ++id) {
    Run("insert into Big (Id, Name, Note) values (?, ?, ?)",
        {TValue::Int(id), TValue::Str("n" + std::to_string(id % 97)), TValue::Memo(std::string(id % 700, 'm'))});
  }
  Run("commit");
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("create index ByName on Big (Name)");
  statement->SetProgressHandler(nullptr, CountProgress);
  TDataCursor* cursor = nullptr;
  Execute(*statement, {}, cursor);
  delete statement;
  EXPECT_GT(ProgressCalls, 1);
  EXPECT_EQ(LastPercent, 100);
  EXPECT_EQ(Run("empty table Big").RowsAffected, 3000);
  EXPECT_EQ(Rows("select count(*) from Big"), (std::vector<TRow>{{TValue::Int(0)}}));
  EXPECT_FALSE(database_->InTransaction());
  // Emptied, the table takes new rows under its index as before.
  Run("insert into Big (Id, Name) values (1, 'again')");
  EXPECT_EQ(Rows("select Name from Big order by Name"), (std::vector<TRow>{{TValue::Str("again")}}));
}

int DataLostCalls = 0;
void KeepGoing(void*, std::uint8_t cause, const std::string&, bool&, bool& continueWork) {
  EXPECT_EQ(cause, 1);
  ++DataLostCalls;
  continueWork = true;
}

// A unique index over duplicate keys gives up records only when the caller
// answers the data-lost question; without anyone to ask it is refused and
// every record stays.
TEST_F(TableStatementsTest, UniqueIndexOverDuplicatesKeepsRecordsUnlessAsked) {
  FreshDatabase("data");
  Run("update T set Name = 'same'");
  const TFailure failure = Fail("create unique index ByName on T (Name)");
  EXPECT_EQ(failure.Code, 9729u);
  EXPECT_EQ(Rows("select * from T").size(), 3u);
  EXPECT_EQ(Definition("T").Indexes.size(), 1u);
  EXPECT_FALSE(fs::exists(folder_ / "T.ibk"));
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("create unique index ByName on T (Name)");
  statement->SetDataLostHandler(nullptr, KeepGoing);
  TDataCursor* cursor = nullptr;
  Execute(*statement, {}, cursor);
  delete statement;
  EXPECT_EQ(DataLostCalls, 2);
  EXPECT_EQ(Rows("select * from T").size(), 1u);
  EXPECT_EQ(Definition("T").Indexes.size(), 2u);
}

int LossQuestions = 0;
void LetValuesGo(void*, std::uint8_t, const std::string&, bool&, bool& continueWork) {
  ++LossQuestions;
  continueWork = true;
}

// ALTER TABLE carries every value into the new layout by column, not by
// place; a change that would lose values is refused whole unless the
// caller lets them go, and a rewrite leaves the old files as backups.
TEST_F(TableStatementsTest, AlterTableKeepsValuesAndRefusesToLoseThem) {
  FreshDatabase("data");
  Run("update T set Name = 'a much longer name' where Id = 2");
  Run("alter table T add Rating integer at 1, redefine Name Title varchar(40), drop Note, "
      "redefine primary key (Title) description 'Renamed' user major version 2");
  const TSqlTableDefinition definition = Definition("T");
  ASSERT_EQ(definition.Fields.size(), 3u);
  EXPECT_EQ(definition.Fields[0].Name(), "Rating");
  EXPECT_EQ(definition.Fields[1].Name(), "Id");
  EXPECT_EQ(definition.Fields[2].Name(), "Title");
  EXPECT_EQ(definition.Fields[2].DeclaredSize(), 40);
  EXPECT_EQ(definition.Description, "Renamed");
  EXPECT_EQ(definition.UserMajorVersion, 2);
  const std::vector<TRow> kept = {{TValue::Null(), TValue::Int(2), TValue::Str("a much longer name")},
                                  {TValue::Null(), TValue::Int(1), TValue::Str("name1")},
                                  {TValue::Null(), TValue::Int(3), TValue::Str("name3")}};
  // The new primary key orders the rows.
  EXPECT_EQ(Rows("select * from T"), kept);
  for (const char* backup : {"T.dbk", "T.ibk", "T.bbk"}) EXPECT_TRUE(fs::exists(folder_ / backup)) << backup;

  // Narrowing that would cut a value, and a unique key over duplicates, are
  // refused with nothing changed.
  const TFiles before = FilesOf(folder_);
  EXPECT_EQ(Fail("alter table T redefine Title varchar(6) nobackup").Code, 10000u);
  Run("update T set Rating = 5");
  const TFiles rated = FilesOf(folder_);
  EXPECT_EQ(Fail("alter table T redefine constraint ByRating unique primary key (Rating) nobackup").Code, 9729u);
  EXPECT_EQ(FilesOf(folder_), rated);
  EXPECT_NE(before, rated);
  EXPECT_EQ(Definition("T").Fields[2].DeclaredSize(), 40);
  EXPECT_EQ(Rows("select Title from T where Id = 2"), (std::vector<TRow>{{TValue::Str("a much longer name")}}));

  // Asked, the caller may let the cut value go; the rest stays.
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("alter table T redefine Title varchar(6) nobackup");
  statement->SetDataLostHandler(nullptr, LetValuesGo);
  TDataCursor* cursor = nullptr;
  Execute(*statement, {}, cursor);
  delete statement;
  EXPECT_EQ(LossQuestions, 1);
  EXPECT_EQ(Definition("T").Fields[2].DeclaredSize(), 6);
  EXPECT_EQ(Rows("select Id, Title from T order by Id"),
            (std::vector<TRow>{{TValue::Int(1), TValue::Str("name1")},
                               {TValue::Int(2), TValue::Null()},
                               {TValue::Int(3), TValue::Str("name3")}}));
}

// OPTIMIZE TABLE rewrites the table in an index's order and keeps every
// record, its ID and its BLOBs; an unknown index is the cursor's error.
TEST_F(TableStatementsTest, OptimizeTableKeepsEveryRecord) {
  FreshDatabase("data");
  Run("update T set Name = 'zulu' where Id = 1");
  Run("update T set Name = 'alpha' where Id = 3");
  Run("delete from T where Id = 2");
  Run("create index ByName on T (Name)");
  const std::vector<TRow> before = Rows("select Id, Name, Note, RecordID from T order by Id");
  const std::string old = pictova::test::ReadFile(folder_ / "T.dat");
  ASSERT_LT(old.find("zulu"), old.find("alpha"));
  EXPECT_EQ(Run("optimize table T on ByName").RowsAffected, 2);
  EXPECT_EQ(Rows("select Id, Name, Note, RecordID from T order by Id"), before);
  // The records now lie in the index's order.
  const std::string data = pictova::test::ReadFile(folder_ / "T.dat");
  ASSERT_NE(data.find("zulu"), std::string::npos);
  EXPECT_LT(data.find("alpha"), data.find("zulu"));
  EXPECT_TRUE(fs::exists(folder_ / "T.dbk"));
  const TFailure failure = Fail("optimize table T on Nothing");
  EXPECT_NE(failure.Code, 0u);
  EXPECT_NE(failure.Text.find("Nothing"), std::string::npos) << failure.Text;
  EXPECT_EQ(Rows("select Id, Name, Note, RecordID from T order by Id"), before);
}

// ALTER TABLE ... ENCRYPTED WITH encrypts the records; the password is in
// no file and no error text.
TEST_F(TableStatementsTest, AlterTableEncryptsWithoutShowingThePassword) {
  FreshDatabase("data");
  Run("alter table T encrypted with 'Pa55-Secret' nobackup");
  EXPECT_EQ(Fail("select * from T").Code, 10498u);
  for (const auto& [name, bytes] : FilesOf(folder_)) {
    EXPECT_EQ(bytes.find("Pa55-Secret"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("name2"), std::string::npos) << name;
  }
  session_->AddPassword("Pa55-Secret");
  EXPECT_EQ(Rows("select Name from T where Id = 2"), (std::vector<TRow>{{TValue::Str("name2")}}));
  const TFailure failure = Fail("alter table T redefine Name varchar(2) encrypted with 'Pa55-Other'");
  EXPECT_EQ(failure.Code, 10000u);
  EXPECT_EQ(failure.Text.find("Pa55"), std::string::npos) << failure.Text;
}

// Each ALTER that changes only names, texts or versions updates an
// encrypted table's headers in place: the table stays encrypted under the
// same password, opens in a fresh session with it and with no other one,
// and every header field the statement does not mean to change stays.
TEST_F(TableStatementsTest, InPlaceAltersOfAnEncryptedTableKeepItsPassword) {
  struct TAlter {
    const char* Text;
    const char* Check;
    TRow Expected;
  };
  const TAlter alters[] = {
      {"alter table T redefine Name description 'the name'", "select Name from T where Id = 2", {TValue::Str("name2")}},
      {"alter table T redefine Name Title", "select Title from T where Id = 2", {TValue::Str("name2")}},
      {"alter table T description 'all the names'", "select Name from T where Id = 2", {TValue::Str("name2")}},
      {"alter table T user major version 7", "select Name from T where Id = 2", {TValue::Str("name2")}},
      {"alter table T user minor version 3", "select Name from T where Id = 2", {TValue::Str("name2")}},
      {"alter table T redefine Id description 'key', description 'both' user major version 2 user minor version 9",
       "select Note from T where Id = 3",
       {TValue::Memo("note")}},
      {"alter table T last autoinc 50", "select Name from T where Id = 1", {TValue::Str("name1")}},
  };
  int number = 0;
  for (const TAlter& alter : alters) {
    SCOPED_TRACE(alter.Text);
    FreshDatabase("encrypted" + std::to_string(++number));
    Run("alter table T encrypted with 'Pa55-Secret' nobackup");
    session_->AddPassword("Pa55-Secret");
    const TSqlTableDefinition before = Definition("T");
    const std::string header = pictova::test::ReadFile(folder_ / "T.dat").substr(0, 512);
    Run(alter.Text);
    const TSqlTableDefinition after = Definition("T");
    EXPECT_TRUE(after.Encrypted);
    // In place: no backup files, the records and BLOBs untouched.
    EXPECT_FALSE(fs::exists(folder_ / "T.dbk"));
    const std::string written = pictova::test::ReadFile(folder_ / "T.dat").substr(0, 512);
    EXPECT_EQ(written.substr(172, 17), header.substr(172, 17)) << "encryption flag and password digest";
    EXPECT_EQ(written.substr(25, 12), header.substr(25, 12)) << "record counters";
    EXPECT_EQ(written.substr(41, 22), header.substr(41, 22)) << "record count, sizes and BLOB stamps";
    if (std::string(alter.Text).find("autoinc") == std::string::npos) {
      EXPECT_EQ(after.LastAutoIncValue, before.LastAutoIncValue);
    } else {
      EXPECT_EQ(after.LastAutoIncValue, 50);
    }
    EXPECT_EQ(after.Locale, before.Locale);
    session_->CloseDirectory(database_);
    database_ = nullptr;
    for (const char* password : {"", "Pa55-Other", "Pa55-Secret"}) {
      SCOPED_TRACE(std::string("password '") + password + "'");
      TDataSession* fresh = engine_->CreateSession();
      if (*password != 0) fresh->AddPassword(password);
      TDataSession* own = std::exchange(session_, fresh);
      database_ = session_->OpenDirectory("", folder_.string() + "/", false);
      if (std::string(password) == "Pa55-Secret") {
        EXPECT_EQ(Rows(alter.Check), std::vector<TRow>{alter.Expected});
        EXPECT_EQ(Rows("select Id from T").size(), 3u);
      } else {
        EXPECT_EQ(Fail(alter.Check).Code, 10498u);
      }
      session_->CloseDirectory(database_);
      database_ = nullptr;
      session_ = own;
      engine_->FreeSession(fresh);
    }
    database_ = session_->OpenDirectory("", folder_.string() + "/", false);
    if (HasFailure()) return;
  }
}

// EXPORT writes the table as delimited text that IMPORT reads back into
// another table; an existing file is replaced whole.
TEST_F(TableStatementsTest, ExportAndImportCarryTheRows) {
  FreshDatabase("data");
  Run("update T set Name = 'with, comma' where Id = 2");
  EXPECT_EQ(Run("export table T to \"t.csv\" delimiter ';' with headers").RowsAffected, 3);
  const std::string text = pictova::test::ReadFile(folder_ / "t.csv");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Id;Name;Note\r\n") << text;
  EXPECT_NE(text.find("with, comma"), std::string::npos) << text;

  pictova::test::WriteFile(folder_ / "t.csv", "an older export");
  EXPECT_EQ(Run("export table T to \"t.csv\" delimiter ';' with headers").RowsAffected, 3);
  EXPECT_EQ(pictova::test::ReadFile(folder_ / "t.csv"), text);

  Run("create table U (Id integer, Name varchar(20), Note memo, primary key (Id))");
  EXPECT_EQ(Run("import table U exclusive from \"t.csv\" delimiter ';' with headers").RowsAffected, 3);
  EXPECT_EQ(Rows("select * from U order by Id"), Rows("select * from T order by Id"));

  // Named columns, in their order.
  EXPECT_EQ(Run("export table T to [sub.csv] columns (Name, Id)").RowsAffected, 3);
  Run("create table V (Id integer, Name varchar(20))");
  EXPECT_EQ(Run("import table V from [sub.csv] columns (Name, Id)").RowsAffected, 3);
  EXPECT_EQ(Rows("select Id, Name from V order by Id"), Rows("select Id, Name from T order by Id"));
  EXPECT_EQ(Fail("export table T to [nope.csv] columns (Id, Nope)").Code, 9985u);
  EXPECT_FALSE(fs::exists(folder_ / "nope.csv"));
}

// Whatever delimiter and decimal separator EXPORT is given, IMPORT with the
// same reads its file back as the rows it was made of: values whose text
// holds the delimiter are quoted.
TEST_F(TableStatementsTest, AnExportWithAnyDelimiterImportsBack) {
  FreshDatabase("data");
  Run("create table F (Id integer, Qty integer, Price float, Day date, At time, Name varchar(10), primary key (Id))");
  Run("insert into F values (1, 1, 1.5, '2024-01-02', '10:20:30', 'x')");
  Run("insert into F values (2, -3, -0.25, '1999-12-31', '00:00:01', 'a,b-c')");
  Run("insert into F values (3, null, null, null, null, null)");
  Run("create table G (Id integer, Qty integer, Price float, Day date, At time, Name varchar(10), primary key (Id))");
  for (const char* options : {"delimiter ',' decimal ','", "delimiter '-'", "delimiter ':'", "delimiter '.'",
                              "delimiter '/' date 'mm/dd/yyyy' decimal '/'", "delimiter '1' with headers"}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(Run(std::string("export table F to \"f.csv\" ") + options).RowsAffected, 3);
    Run("delete from G");
    EXPECT_EQ(Run(std::string("import table G from \"f.csv\" ") + options).RowsAffected, 3)
        << pictova::test::ReadFile(folder_ / "f.csv");
    EXPECT_EQ(Rows("select * from G order by Id"), Rows("select * from F order by Id"));
  }
  EXPECT_EQ(pictova::test::ReadFile(folder_ / "f.csv"),
            "Id1Qty1Price1Day1At1Name\r\n\"1\"1\"1\"1\"1.5\"1\"2024-01-02\"1\"10:20:30.000 AM\"1\"x\"\r\n"
            "21-31-0.251\"1999-12-31\"1\"12:00:01.000 AM\"1\"a,b-c\"\r\n311111\r\n");
  const TFailure refused = Fail("export table F to \"blank.csv\" delimiter ' '");
  EXPECT_EQ(refused.Code, 11310u);
  EXPECT_FALSE(fs::exists(folder_ / "blank.csv"));
}

// A decimal separator that a number's text cannot be told from (a sign, a
// digit, an exponent letter) is refused before a file is made; with any
// other, IMPORT of the same settings reads the file back as the rows
// exported.
TEST_F(TableStatementsTest, ADecimalSeparatorThatCannotBeReadBackIsRefused) {
  FreshDatabase("data");
  Run("create table F (Id integer, Price float, Amount decimal(10, 2), Day date, primary key (Id))");
  Run("insert into F values (1, -1.5, -12.25, '2024-01-02')");
  Run("insert into F values (2, 1e20, 0.5, null)");
  Run("insert into F values (3, -2.5e-7, null, '1999-12-31')");
  Run("insert into F values (4, 3, 7, '2000-01-01')");
  Run("create table G (Id integer, Price float, Amount decimal(10, 2), Day date, primary key (Id))");
  const std::string refused = "+-0123456789eE";
  for (const char delimiter : {',', ';', '-', '.', 'e', '\t'}) {
    for (int decimal = ' '; decimal <= '~'; ++decimal) {
      if (decimal == delimiter) continue;
      const std::string quoted = decimal == '\'' ? "''''" : std::string("'") + static_cast<char>(decimal) + "'";
      const std::string options = "delimiter '" + std::string(1, delimiter) + "' decimal " + quoted;
      SCOPED_TRACE(options);
      fs::remove(folder_ / "f.csv");
      const std::string exported = "export table F to \"f.csv\" " + options;
      if (refused.find(static_cast<char>(decimal)) != std::string::npos) {
        const TFailure failure = Fail(exported);
        EXPECT_EQ(failure.Code, 11310u);
        EXPECT_NE(failure.Text.find("The decimal separator cannot be a sign, a digit or an exponent letter"),
                  std::string::npos)
            << failure.Text;
        EXPECT_FALSE(fs::exists(folder_ / "f.csv"));
        continue;
      }
      EXPECT_EQ(Run(exported).RowsAffected, 4);
      Run("delete from G");
      TResult imported;
      const std::optional<TFailure> failure = TryRun("import table G from \"f.csv\" " + options, {}, imported);
      ASSERT_FALSE(failure.has_value()) << failure->Text << "\n" << pictova::test::ReadFile(folder_ / "f.csv");
      EXPECT_EQ(imported.RowsAffected, 4);
      EXPECT_EQ(Rows("select * from G order by Id"), Rows("select * from F order by Id"));
    }
  }
}

// IMPORT TABLE appends a whole file in one transaction of the table (not
// one durable commit per record); the records before a failing line stay,
// as they would one by one. Inside the caller's transaction they are the
// caller's to commit or roll back.
TEST_F(TableStatementsTest, ImportTableCommitsOnceAndKeepsTheRecordsBeforeAFailure) {
  FreshDatabase("data");
  Run("create table U (Id integer, Name varchar(20), primary key (Id))");
  std::string text;
  for (int id = 1; id <= 500; ++id) text += std::to_string(id) + ",\"name " + std::to_string(id) + "\"\r\n";
  pictova::test::WriteFile(folder_ / "good.csv", text);
  pictova::test::WriteFile(folder_ / "bad.csv", text + "six hundred,\"not a number\"\r\n");

  struct TFlushCounter : TForwardingOSLayer {
    TFlushCounter() : TForwardingOSLayer(CurrentOSLayer()) {}
    bool FlushFile(TFileHandle handle) override {
      ++Flushes;
      return TForwardingOSLayer::FlushFile(handle);
    }
    int Flushes = 0;
  } counter;
  {
    TScopedOSLayer layer(counter);
    EXPECT_EQ(Run("import table U from \"good.csv\"").RowsAffected, 500);
  }
  EXPECT_LT(counter.Flushes, 20);
  EXPECT_EQ(Rows("select count(*) from U"), (std::vector<TRow>{{TValue::Int(500)}}));

  Run("empty table U");
  EXPECT_EQ(Fail("import table U from \"bad.csv\"").Code, 11309u);
  EXPECT_EQ(Rows("select count(*) from U"), (std::vector<TRow>{{TValue::Int(500)}}));
  EXPECT_EQ(Fail("import table U from \"good.csv\"").Code, 9729u) << "a duplicate key";
  EXPECT_EQ(Rows("select count(*) from U"), (std::vector<TRow>{{TValue::Int(500)}}));

  Run("empty table U");
  Run("start transaction");
  EXPECT_EQ(Fail("import table U from \"bad.csv\"").Code, 11309u);
  EXPECT_EQ(Rows("select count(*) from U"), (std::vector<TRow>{{TValue::Int(500)}}));
  Run("rollback");
  EXPECT_EQ(Rows("select count(*) from U"), (std::vector<TRow>{{TValue::Int(0)}}));
}

// A transaction rolled back leaves an export of the table byte for byte as
// before.
TEST_F(TableStatementsTest, RollbackLeavesTheExportAsItWas) {
  FreshDatabase("data");
  Run("export table T to \"before.csv\" with headers");
  Run("start transaction");
  Run("update T set Name = 'changed', Note = 'another note'");
  Run("insert into T (Id, Name) values (9, 'added')");
  Run("export table T to \"during.csv\" with headers");
  Run("rollback");
  Run("export table T to \"after.csv\" with headers");
  const std::string before = pictova::test::ReadFile(folder_ / "before.csv");
  EXPECT_NE(pictova::test::ReadFile(folder_ / "during.csv"), before);
  EXPECT_EQ(pictova::test::ReadFile(folder_ / "after.csv"), before);
}

std::vector<std::string> LoggedLines;
void KeepLog(void*, const std::string& message) { LoggedLines.push_back(message); }
int RepairSteps = 0;
void CountRepairSteps(void*, const std::string&, int) { ++RepairSteps; }

// VERIFY, REPAIR and UPGRADE TABLE report through the statement's log and
// repair progress; verification changes nothing, repair mends a damaged
// index.
TEST_F(TableStatementsTest, VerifyRepairAndUpgradeReportThroughTheStatement) {
  FreshDatabase("data");
  const auto RunLogged = [&](TDataDirectory& database, const std::string& text) {
    LoggedLines.clear();
    RepairSteps = 0;
    auto* statement = new TQueryStatement(database);
    std::string failure;
    try {
      statement->Prepare(text);
      statement->SetLogHandler(nullptr, KeepLog);
      statement->SetRepairProgressHandler(nullptr, CountRepairSteps);
      TDataCursor* cursor = nullptr;
      Execute(*statement, {}, cursor);
    } catch (const EVellumEngineError& error) {
      failure = error.what();
    }
    delete statement;
    return failure;
  };
  Run("create index ByName on T (Name)");
  const TFiles sound = FilesOf(folder_);
  EXPECT_EQ(RunLogged(*database_, "verify table T"), "");
  const std::vector<std::string> soundLog = LoggedLines;
  for (const char* text : {"verify table T", "upgrade table T"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RunLogged(*database_, text), "");
    EXPECT_FALSE(LoggedLines.empty());
    EXPECT_EQ(FilesOf(folder_), sound);
  }
  // The index pages zeroed past the header: verification finds it, repair
  // builds the indexes again and the keys answer as before.
  {
    std::string index = sound.at("T.idx");
    std::fill(index.begin() + 512, index.end(), '\0');
    pictova::test::WriteFile(folder_ / "T.idx", index);
  }
  EXPECT_EQ(RunLogged(*database_, "verify table T"), "");
  EXPECT_NE(LoggedLines, soundLog);
  EXPECT_EQ(FilesOf(folder_).at("T.idx"), std::string(sound.at("T.idx").substr(0, 512)) +
                                              std::string(sound.at("T.idx").size() - 512, '\0'));
  std::string log;
  for (const std::string& line : LoggedLines) log += line + "\n";
  const TFiles damaged = FilesOf(folder_);
  EXPECT_EQ(RunLogged(*database_, "repair table T forceindexrebuild"), "") << log;
  EXPECT_GT(RepairSteps, 0);
  EXPECT_NE(FilesOf(folder_).at("T.idx"), damaged.at("T.idx")) << log;
  EXPECT_EQ(Rows("select Id from T where Name = 'name2'"), (std::vector<TRow>{{TValue::Int(2)}}));
  EXPECT_EQ(Rows("select Id from T order by Id").size(), 3u);
}

// Transactions: the messages of a wrong order, and a rollback that leaves
// the table's files as they were.
TEST_F(TableStatementsTest, RollbackLeavesTheTableFilesAsTheyWere) {
  FreshDatabase("data");
  const std::string database = folder_.string();
  EXPECT_EQ(Fail("commit").Text, "SQL execution error - No transaction in progress for " + database + " database");
  EXPECT_EQ(Fail("rollback").Text, "SQL execution error - No transaction in progress for " + database + " database");
  for (const char* start : {"start transaction", "start transaction with T"}) {
    SCOPED_TRACE(start);
    const TFiles before = FilesOf(folder_);
    Run(start);
    EXPECT_EQ(Fail(start).Text,
              "SQL execution error - Transaction already in progress for " + database + " database");
    EXPECT_EQ(Run("update T set Name = 'changed', Note = 'a longer note than before' where Id < 3").RowsAffected, 2);
    Run("insert into T (Id, Name) values (7, 'new')");
    Run("delete from T where Id = 3");
    EXPECT_EQ(Rows("select Name from T where Id = 1"), (std::vector<TRow>{{TValue::Str("changed")}}));
    EXPECT_EQ(Run("empty table T").RowsAffected, 3);
    Run("rollback");
    EXPECT_FALSE(database_->InTransaction());
    EXPECT_EQ(FilesOf(folder_), before);
    EXPECT_EQ(Rows("select Id, Name from T order by Id"),
              (std::vector<TRow>{{TValue::Int(1), TValue::Str("name1")},
                                 {TValue::Int(2), TValue::Str("name2")},
                                 {TValue::Int(3), TValue::Str("name3")}}));
  }
}

// An index change first ends an open transaction: what it changed is
// committed (and stays after the database is opened again), the index holds
// those rows, and a later ROLLBACK finds no transaction.
TEST_F(TableStatementsTest, IndexChangesCommitTheOpenTransactionFirst) {
  const char* setups[] = {nullptr, "create index ByName on T (Name)", "create index ByName on T (Name)", nullptr};
  const char* changes[] = {"create index ByName on T (Name)", "drop index T.ByName", "drop index T.PRIMARY",
                           "create unique index ByNote on T (Name)"};
  int id = 10;
  for (const char* start : {"start transaction", "start transaction with T"}) {
    for (std::size_t n = 0; n < std::size(changes); ++n) {
      SCOPED_TRACE(std::string(start) + "; " + changes[n]);
      FreshDatabase("case" + std::to_string(++id));
      if (setups[n] != nullptr) Run(setups[n]);
      Run(start);
      Run("insert into T (Id, Name) values (?, 'kept')", {TValue::Int(id)});
      Run(changes[n]);
      EXPECT_FALSE(database_->InTransaction());
      EXPECT_EQ(Fail("rollback").Text,
                "SQL execution error - No transaction in progress for " + folder_.string() + " database");
      EXPECT_EQ(Rows("select Id from T where Name = 'kept'"), (std::vector<TRow>{{TValue::Int(id)}}));
      session_->CloseDirectory(database_);
      database_ = session_->OpenDirectory("", folder_.string() + "/", false);
      EXPECT_EQ(Rows("select Id from T where Name = 'kept'"), (std::vector<TRow>{{TValue::Int(id)}}));
      EXPECT_EQ(Rows("select count(*) from T"), (std::vector<TRow>{{TValue::Int(4)}}));
    }
  }
}

// DROP TABLE and RENAME TABLE of a table a transaction holds are refused
// with 11013 and touch nothing: the rollback still undoes the transaction,
// and the next one starts clean.
TEST_F(TableStatementsTest, DroppingOrRenamingATableHeldByATransactionIsRefused) {
  FreshDatabase("data");
  for (const char* start : {"start transaction", "start transaction with T"}) {
    for (const char* change : {"drop table T", "rename table T to U", "rename table T to U", "drop table T"}) {
      SCOPED_TRACE(std::string(start) + "; " + change);
      const TFiles before = FilesOf(folder_);
      Run(start);
      Run("insert into T (Id, Name) values (9, 'undone')");
      EXPECT_EQ(Fail(change).Code, 11013u);
      EXPECT_TRUE(database_->InTransaction());
      Run("rollback");
      EXPECT_EQ(FilesOf(folder_), before);
      EXPECT_EQ(Rows("select count(*) from T"), (std::vector<TRow>{{TValue::Int(3)}}));
    }
  }
  Run("rename table T to U");
  EXPECT_EQ(Rows("select count(*) from U"), (std::vector<TRow>{{TValue::Int(3)}}));
  Run("drop table U");
  EXPECT_FALSE(fs::exists(folder_ / "U.dat"));
}

// The child: reads T's row 1 in the folder it is given, through an engine
// of its own, and writes the name it finds to the answer file.
TEST_F(TableStatementsTest, DISABLED_ReadsTheCommittedNameAsAChild) {
  const char* folder = std::getenv(kChildFolder);
  const char* answer = std::getenv(kChildAnswer);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(answer, nullptr);
  session_->CloseDirectory(database_);
  database_ = session_->OpenDirectory("", std::string(folder) + "/", false);
  TResult result;
  const std::optional<TFailure> failure = TryRun("select Name from T where Id = 1", {}, result);
  std::string name = failure ? failure->Text : result.Rows.size() == 1 ? result.Rows[0][0].Text : "<none>";
  pictova::test::WriteFile(answer, name);
}

std::string NameSeenByAnotherProcess(const fs::path& folder, const fs::path& answer) {
  const pid_t pid = pictova::test::SpawnSelf("TableStatementsTest.DISABLED_ReadsTheCommittedNameAsAChild",
                                             {{kChildFolder, folder.string()}, {kChildAnswer, answer.string()}});
  if (pid < 0) return "<not started>";
  if (pictova::test::WaitFor(pid) != 0) return "<failed>";
  return pictova::test::ReadFile(answer);
}

// What a transaction changed reaches another process once it commits.
TEST_F(TableStatementsTest, CommitMakesTheChangeVisibleToAnotherProcess) {
  FreshDatabase("data");
  Run("start transaction");
  Run("update T set Name = 'committed' where Id = 1");
  EXPECT_EQ(NameSeenByAnotherProcess(folder_, Root() / "before.txt"), "name1");
  Run("commit flush");
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(NameSeenByAnotherProcess(folder_, Root() / "after.txt"), "committed");
}

}  // namespace
}  // namespace pictova::db::sql_test
