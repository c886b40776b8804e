// Every error a component raises on misuse, with its text.

#include <functional>

#include "components_test_support.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"

namespace pictova::db::components_test {
namespace {

// Each case has a label shown when it fails, the action to run, and the exact error text that
// action must raise.
struct TMisuse {
  const char* What;
  std::function<void()> Action;
  std::string Text;
};

// Each action goes through DatabaseErrorText and is compared with its expected text. EXPECT_EQ
// keeps going after a mismatch, so every case runs and each failure names its case.
void ExpectAll(const std::vector<TMisuse>& cases) {
  for (const TMisuse& misuse : cases) EXPECT_EQ(DatabaseErrorText(misuse.Action), misuse.Text) << misuse.What;
}

// Every test in this fixture starts with the Albums table present in the test folder.
class MisuseTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    EnsureTable(Folder(), "Albums");
  }

  // Builds a table component for Albums in the test folder and opens it unless asked not to. A
  // closed one lets the caller change properties that are refused on an open dataset.
  std::unique_ptr<TVellumTable> Albums(bool open = true) {
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName("Albums");
    if (open) table->Open();
    return table;
  }
};

// A dataset whose class makes no cursor.
class TNoCursorDataSet : public TVellumDataSet {
 public:
  // Only the import, export and stream methods are overridden, all as stubs that do nothing, so
  // Open runs the base class's own path and fails on "Error creating table handle".
  TNoCursorDataSet() : TVellumDataSet(nullptr) {}
  std::int32_t ImportTable(const std::string&, char, bool, const std::vector<std::string>*, const std::string&,
                           const std::string&, char) override {
    return 0;
  }
  std::int32_t ExportTable(const std::string&, char, bool, const std::vector<std::string>*, const std::string&,
                           const std::string&, char) override {
    return 0;
  }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
};

// The session "ActiveOne" stays active through the whole case list, so the engine is active for
// every case here.
TEST_F(MisuseTest, EngineAndSessionComponents) {
  TVellumEngine& engine = GetGlobalEngine();
  TVellumSession active(nullptr);
  active.SetSessionName("ActiveOne");
  active.SetActive(true);
  ExpectAll({
      {"setting while active", [&] { engine.SetTableDataExtension(".x"); },
       "Cannot perform this operation when the engine is active"},
      {"third engine", [] {
         // The first call returns the existing engine and raises the count. The second throws, and
         // the catch frees that extra instance before rethrowing, so the count is restored and the
         // text still reaches DatabaseErrorText.
         TVellumEngine::NewInstance();
         try {
           TVellumEngine::NewInstance();
         } catch (...) {
           TVellumEngine::FreeInstance();
           throw;
         }
       },
       "An engine component already exists"},
      {"unknown session of a table", [&] {
         // The table is left closed so its session name can be set before Open. Open then finds no
         // session of that name.
         auto table = Albums(false);
         table->SetSessionName("Nobody");
         table->Open();
       },
       "Session name 'Nobody' is not valid"},
      {"unknown session of a database", [&] {
         TVellumDatabase database(nullptr);
         database.SetDatabaseName("Somewhere");
         database.SetSessionName("Nobody");
         database.SetConnected(true);
       },
       "Session name 'Nobody' is not valid"},
      {"renaming an active session", [&] { active.SetSessionName("Renamed"); },
       "Cannot perform this operation on an active session"},
      {"auto-session switched on while active", [&] { active.SetAutoSessionName(true); },
       "Cannot perform this operation on an active session"},
      {"taken name", [] {
         // Session names are compared without regard to case, so "ACTIVEONE" collides with the
         // active "ActiveOne".
         TVellumSession session(nullptr);
         session.SetSessionName("ACTIVEONE");
       },
       "Session name 'ACTIVEONE' already exists"},
      {"activating without a name", [] {
         TVellumSession session(nullptr);
         session.SetActive(true);
       },
       "Session name is missing"},
      {"password while inactive", [] {
         TVellumSession session(nullptr);
         session.AddPassword("secret");
       },
       "Cannot perform this operation on an inactive session"},
      {"removing passwords while inactive", [] {
         TVellumSession session(nullptr);
         session.RemoveAllPasswords();
       },
       "Cannot perform this operation on an inactive session"},
  });
  // The engine is deactivated first so that the length check fails rather than the active check.
  // 300 characters exceeds the limit of 255.
  engine.SetActive(false);
  EXPECT_EQ(DatabaseErrorText([&] { engine.SetLockFileName(std::string(300, 'x')); }),
            "The value '" + std::string(300, 'x') + "' is longer than 255 characters");
}

// The form's first session becomes its auto-session. The component "other" gets two plain
// sessions, so switching the second one to auto-session finds another session beside it.
TEST_F(MisuseTest, AutoSessions) {
  TComponent form(nullptr);
  auto* automatic = new TVellumSession(&form);
  automatic->SetName("Auto");
  automatic->SetAutoSessionName(true);
  TComponent other(nullptr);
  new TVellumSession(&other);
  auto* second = new TVellumSession(&other);
  ExpectAll({
      {"renaming an auto-session", [&] { automatic->SetSessionName("Manual"); },
       "Cannot perform this operation on the active auto-session"},
      {"second session beside an auto-session", [&] { new TVellumSession(&form); },
       "This auto-session already exists"},
      {"auto-session beside another session", [&] { second->SetAutoSessionName(true); },
       "The active auto-session can be the only active session"},
  });
}

// "Catalogue" is registered before the cases run, so a later name can collide with it. "Closed" is
// never connected, so transaction calls on it are refused.
TEST_F(MisuseTest, DatabaseComponent) {
  TVellumDatabase database(nullptr);
  database.SetDatabaseName("Catalogue");
  database.SetDirectory(Folder());
  TVellumDatabase closed(nullptr);
  closed.SetDatabaseName("Closed");
  ExpectAll({
      {"transaction while closed", [&] { closed.StartTransaction(); },
       "Cannot perform this operation on a closed database"},
      {"commit while closed", [&] { closed.Commit(true); }, "Cannot perform this operation on a closed database"},
      {"rollback while closed", [&] { closed.Rollback(); }, "Cannot perform this operation on a closed database"},
      {"path as name", [] {
         TVellumDatabase other(nullptr);
         other.SetDatabaseName("/home/user/data");
       },
       "Database name '/home/user/data' is not valid"},
      {"path with backslashes as name", [] {
         // Backslashes are turned into forward slashes before the name is checked, which is why
         // the expected text shows "/home/user/data".
         TVellumDatabase other(nullptr);
         other.SetDatabaseName("\\home\\user\\data");
       },
       "Database name '/home/user/data' is not valid"},
      {"name taken in the session", [] {
         // Database names are also compared without regard to case, so "CATALOGUE" collides with
         // "Catalogue".
         TVellumDatabase other(nullptr);
         other.SetDatabaseName("CATALOGUE");
       },
       "Database name 'CATALOGUE' already exists"},
      {"connecting without a name", [] {
         TVellumDatabase other(nullptr);
         other.SetConnected(true);
       },
       "Database name is missing"},
  });
  // Connecting and starting a transaction puts the next list in an open database with a
  // transaction running.
  database.SetConnected(true);
  database.StartTransaction();
  ExpectAll({
      {"renaming while open", [&] { database.SetDatabaseName("Other"); },
       "Cannot perform this operation on an open database"},
      {"moving while open", [&] { database.SetDirectory("/elsewhere"); },
       "Cannot perform this operation on an open database"},
      {"another session while open", [&] { database.SetSessionName("Other"); },
       "Cannot perform this operation on an open database"},
      {"tables kept open while open", [&] { database.SetKeepTablesOpen(true); },
       "Cannot perform this operation on an open database"},
      {"second transaction", [&] { database.StartTransaction(); },
       "Database 'Catalogue' already has an active transaction"},
  });
  // After the commit there is no transaction left, so a second commit and a rollback are both
  // refused.
  database.Commit(true);
  ExpectAll({
      {"second commit", [&] { database.Commit(true); }, "Database 'Catalogue' has no active transaction"},
      {"rollback without transaction", [&] { database.Rollback(); },
       "Database 'Catalogue' has no active transaction"},
  });
}

TEST_F(MisuseTest, TableComponentAndDefinitions) {
  auto open = Albums();
  auto closed = Albums(false);
  ExpectAll({
      {"opening without a table name", [] {
         // A database name without a table name fails on Open with "Missing table name".
         TVellumTable table(nullptr);
         table.SetDatabaseName("/tmp");
         table.Open();
       },
       "Missing table name"},
      {"renaming an open table", [&] { open->SetTableName("Other"); },
       "Cannot perform this operation on an open dataset"},
      {"moving an open table", [&] { open->SetDatabaseName("/elsewhere"); },
       "Cannot perform this operation on an open dataset"},
      {"exclusive switched while open", [&] { open->SetExclusive(true); },
       "Cannot perform this operation on an open dataset"},
      {"read-only switched while open", [&] { open->SetReadOnly(true); },
       "Cannot perform this operation on an open dataset"},
      {"creating an open table", [&] { open->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", ""); },
       "Cannot perform this operation on an open dataset"},
      {"deleting an open table", [&] { open->DeleteTable(); }, "Cannot perform this operation on an open dataset"},
      {"index for fields no index has", [&] {
         // The missing index is only noticed at Open. The open fails, so "closed" stays closed for
         // the cases after it.
         closed->SetIndexFieldNames("Name");
         closed->Open();
       },
       "No index for fields 'Name'"},
      {"two primary indexes", [&] {
         TVellumTable table(nullptr);
         table.SetDatabaseName(Folder());
         table.SetTableName("TwoPrimaries");
         AddFieldDef(table, "Id", ftInteger, true);
         AddFieldDef(table, "Name", ftString, false, 10);
         // Two definitions marked ixPrimary are refused only when CreateTable is called, not as
         // they are added.
         table.IndexDefs().Add("ById", "Id", ixPrimary);
         table.IndexDefs().Add("ByName", "Name", ixPrimary);
         table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
       },
       "Only one primary index allowed per table"},
      {"index over an unknown field", [&] {
         TVellumTable table(nullptr);
         table.SetDatabaseName(Folder());
         table.SetTableName("BadIndex");
         AddFieldDef(table, "Id", ftInteger, true);
         table.IndexDefs().Add("ByName", "Name", ixUnique);
         table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
       },
       "Field 'Name' not found"},
      {"field definition without a name", [&] { closed->FieldDefs().Add(1, "", ftInteger, 0, false); },
       "Field name missing"},
      {"string field too large", [&] { closed->FieldDefs().Add(1, "Text", ftString, 513, false); },
       "Invalid field size"},
      {"integer field with a size", [&] {
         // An integer field takes no size, so setting 4 after the type is refused.
         TVellumFieldDef& def = closed->FieldDefs().AddFieldDef();
         def.SetDataType(ftInteger);
         def.SetSize(4);
       },
       "Invalid field size"},
      {"unknown field definition", [&] { closed->FieldDefs().Find("Nope"); }, "Field 'Nope' not found"},
      {"duplicate index name", [&] {
         closed->IndexDefs().Add("ByName", "Name", 0);
         // Index names are compared without regard to case, and the message quotes the name that
         // was being added.
         closed->IndexDefs().Add("BYNAME", "Id", 0);
       },
       "Duplicate index name 'BYNAME'"},
      {"unknown index", [&] { closed->IndexDefs().Find("Nope"); }, "Index 'Nope' not found"},
      {"index for unknown fields", [&] { closed->IndexDefs().FindIndexForFields("Nope"); },
       "No index for fields 'Nope'"},
  });
}

TEST_F(MisuseTest, DataSetRecordsAndFields) {
  auto table = Albums();
  auto readOnly = Albums(false);
  // ReadOnly has to be set before Open, because it is refused on an open dataset.
  readOnly->SetReadOnly(true);
  readOnly->Open();
  auto closed = Albums(false);
  ExpectAll({
      {"moving a closed dataset", [&] { closed->First(); }, "Cannot perform this operation on a closed dataset"},
      {"deleting from an empty table", [&] { table->Delete(); }, "Cannot perform this operation on an empty dataset"},
      {"appending to a read-only table", [&] { readOnly->Append(); }, "Cannot modify a read-only dataset"},
      {"posting while browsing", [&] { table->Post(); }, "Dataset not in edit or insert mode"},
      {"writing while browsing", [&] { table->FieldByName("Id").SetAsInteger(1); }, "Table is not in edit or insert mode"},
      {"unknown field", [&] { table->FieldByName("Nope"); }, "Field 'Nope' not found"},
      {"no cursor", [] {
         TNoCursorDataSet dataSet;
         dataSet.Open();
       },
       "Error creating table handle"},
  });
  // Every field except Name is filled, so the first Post below fails only on the required Name.
  table->Append();
  table->FieldByName("Id").SetAsInteger(1);
  table->FieldByName("IsLocked").SetAsBoolean(false);
  table->FieldByName("LastModified").SetAsDateTime(45000.0);
  table->FieldByName("SortIndex").SetAsInteger(1);
  TField& id = table->FieldByName("Id");
  ExpectAll({
      {"required field left empty", [&] { table->Post(); }, "Field 'Name' must have a value"},
      {"text too long for its field", [&] { table->FieldByName("Name").SetAsString("Sixteen chars..."); },
       "Value of field 'Name' is longer than its 15 bytes"},
      {"text that is no number", [&] { id.SetAsString("abc"); }, "Invalid value for field 'Id'"},
      {"number beyond the field's range", [&] { id.SetAsLargeInt(1LL << 40); }, "Invalid value for field 'Id'"},
      {"read-only field", [&] {
         // ReadOnly is reset in the catch before rethrowing, so that the Post at the end can still
         // write Id.
         id.SetReadOnly(true);
         try {
           id.SetAsInteger(2);
         } catch (...) {
           id.SetReadOnly(false);
           throw;
         }
       },
       "Field 'Id' cannot be modified"},
  });
  // Nothing of the refused values was written.
  table->FieldByName("Name").SetAsString("Fifteen chars..");
  // The Post succeeds with a name of exactly 15 bytes. Id still reads 1, so none of the refused
  // writes went through.
  table->Post();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Fifteen chars..");
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 1);
}

}  // namespace
}  // namespace pictova::db::components_test
