// Trigger and write-error events of the engine component: the record they
// receive, what a before-trigger changes, and how their failures surface.

#include "components_test_support.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_record.h"
#include "db/components/vellum_session.h"
#include "db/cursor/cursor_types.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {
namespace {

// Tests the engine's global trigger and insert-error hooks against a small indexed table. Each
// test assigns lambdas to the shared engine, drives Append, Edit, Post and Delete through a
// TVellumTable, and checks what the hooks saw and how a failure came back. The hooks live on the
// engine from GetGlobalEngine, so a hook set by one test would still be set in the next; TearDown
// clears them before the base teardown runs. IndexedTable gives each test its open table, and Add
// posts one row, so every hook under test fires inside Add's Post.
class TriggerTest : public TComponentsTest {
 protected:
  // Clears every hook these tests assign, and the after-update and after-delete ones as well, so
  // no lambda that captured a finished test's locals by reference is left on the engine for later
  // tests.
  void TearDown() override {
    TVellumEngine& engine = GetGlobalEngine();
    engine.BeforeInsertTrigger = nullptr;
    engine.AfterInsertTrigger = nullptr;
    engine.BeforeUpdateTrigger = nullptr;
    engine.AfterUpdateTrigger = nullptr;
    engine.BeforeDeleteTrigger = nullptr;
    engine.AfterDeleteTrigger = nullptr;
    engine.OnInsertError = nullptr;
    TComponentsTest::TearDown();
  }

  // Creates "Tagged" in Folder() with key Id, a 20-character Name and a unique primary index ById,
  // then opens it through a second object; the creating object sits in its own block, so it is
  // destroyed before the second one opens the table.
  std::unique_ptr<TVellumTable> IndexedTable() {
    {
      TVellumTable table(nullptr);
      table.SetDatabaseName(Folder());
      table.SetTableName("Tagged");
      AddFieldDef(table, "Id", ftInteger, true);
      AddFieldDef(table, "Name", ftString, false, 20);
      table.IndexDefs().Add("ById", "Id", ixPrimary | ixUnique);
      table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    }
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName("Tagged");
    table->Open();
    return table;
  }

  // Appends and posts one row; a before-insert trigger or insert-error handler runs inside Post,
  // and when Post throws, the table is left in insert state for the caller to Cancel.
  static void Add(TVellumTable& table, int id, const std::string& name) {
    table.Append();
    table.FieldByName("Id").SetAsInteger(id);
    table.FieldByName("Name").SetAsString(name);
    table.Post();
  }
};

// The before-insert trigger sees the record still in edit state, an active session and a connected
// database, and the test expects a record count of 1 while the first row is being inserted.
TEST_F(TriggerTest, TriggersSeeTheRecordAndBeforeTriggersChangeIt) {
  TVellumEngine& engine = GetGlobalEngine();
  std::vector<std::string> seen;
  engine.BeforeInsertTrigger = [&](TVellumEngine&, TVellumSession& session, TVellumDatabase& database,
                                   const std::string& tableName, TVellumRecord& record) {
    seen.push_back("before insert " + tableName + " " + record.FieldByName("Name").AsString());
    EXPECT_TRUE(record.IsEditing());
    EXPECT_TRUE(session.Active());
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(record.DataSet().RecordCount(), 1);
    record.FieldByName("Name").SetAsString(record.FieldByName("Name").AsString() + "!");
  };
  engine.AfterInsertTrigger = [&](TVellumEngine&, TVellumSession&, TVellumDatabase&, const std::string&,
                                  TVellumRecord& record) {
    seen.push_back("after insert " + record.FieldByName("Name").AsString());
    EXPECT_FALSE(record.IsEditing());
  };
  engine.BeforeUpdateTrigger = [&](TVellumEngine&, TVellumSession&, TVellumDatabase&, const std::string&,
                                   TVellumRecord& record) {
    std::string previous;
    // Field reads inside the ReadOldValues callback give the values from before the edit, so
    // previous is "one!" while the current value is "uno".
    record.ReadOldValues([&] { previous = record.FieldByName("Name").AsString(); });
    seen.push_back("before update " + previous + " -> " + record.FieldByName("Name").AsString());
  };
  engine.BeforeDeleteTrigger = [&](TVellumEngine&, TVellumSession&, TVellumDatabase&, const std::string&,
                                   TVellumRecord& record) {
    seen.push_back("before delete " + record.FieldByName("Name").AsString());
  };
  auto table = IndexedTable();
  Add(*table, 1, "one");
  EXPECT_EQ(table->FieldByName("Name").AsString(), "one!");
  table->Edit();
  table->FieldByName("Name").SetAsString("uno");
  table->Post();
  // The before-delete trigger sees "uno", which shows the update was stored; with no after-update
  // or after-delete hook set, the list holds exactly four entries in call order.
  table->Delete();
  EXPECT_EQ(seen, (std::vector<std::string>{"before insert Tagged one", "after insert one!",
                                            "before update one! -> uno", "before delete uno"}));
}

// An exception thrown by a trigger reaches the caller as EVellumEngineError with code 11314, the
// table name and the thrown text as its message.
TEST_F(TriggerTest, AFailingTriggerStopsTheWriteWithTheEngineError) {
  TVellumEngine& engine = GetGlobalEngine();
  engine.BeforeInsertTrigger = [](TVellumEngine&, TVellumSession&, TVellumDatabase&, const std::string&,
                                  TVellumRecord& record) {
    // Only Id 2 throws, so the first Add stores one row.
    if (record.FieldByName("Id").AsInteger() == 2) throw std::runtime_error("no twos");
  };
  auto table = IndexedTable();
  Add(*table, 1, "one");
  try {
    Add(*table, 2, "two");
    // Reached only if Post did not throw; any exception other than EVellumEngineError escapes the
    // catch and fails the test.
    FAIL() << "the trigger let the record through";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11314u);
    EXPECT_EQ(error.ErrorTableName(), "Tagged");
    EXPECT_EQ(error.ErrorMessage(), "no twos");
    EXPECT_NE(std::string(error.what()).find("no twos"), std::string::npos) << error.what();
  }
  // The failed Post leaves the row pending in insert state; Cancel drops it, so only row 1
  // remains.
  EXPECT_EQ(table->State(), dsInsert);
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 1);
}

// OnInsertError is called once for each failed insert, with the record and the error; the action
// it sets picks the outcome. Inserting Id 1 again breaks the unique index ById, and the test
// expects code 9729.
TEST_F(TriggerTest, AnInsertErrorEventChoosesWhatFollows) {
  TVellumEngine& engine = GetGlobalEngine();
  int calls = 0;
  TDataAction answer = daFail;
  engine.OnInsertError = [&](TVellumEngine&, TVellumSession&, TVellumDatabase&, const std::string& tableName,
                             TVellumRecord& record, const std::exception& error, TDataAction& action) {
    ++calls;
    EXPECT_EQ(tableName, "Tagged");
    EXPECT_EQ(record.FieldByName("Id").AsInteger(), 1);
    // The error text handed to the handler contains the code's digits.
    EXPECT_NE(std::string(error.what()).find("9729"), std::string::npos) << error.what();
    action = answer;
  };
  auto table = IndexedTable();
  Add(*table, 1, "one");
  // With the action left at daFail, the engine error itself reaches the caller.
  EXPECT_EQ(EngineErrorCode([&] { Add(*table, 1, "again"); }), 9729u);
  EXPECT_EQ(calls, 1);
  // Cancel is needed because the failed Post left the table in insert state, and the next Add
  // appends again.
  table->Cancel();
  answer = daAbort;
  // With daAbort, the same failure surfaces as EAbort instead of the engine error.
  EXPECT_THROW(Add(*table, 1, "again"), EAbort);
  EXPECT_EQ(calls, 2);
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 1);
}

// Opening the password-protected Secret table through session "Owner" must call Owner's own
// OnPassword handler exactly once, even after a global trigger has run for a write made through
// that session.
TEST_F(TriggerTest, ATriggerLeavesTheSessionsPasswordRequestAlone) {
  TVellumSession session(nullptr);
  session.SetSessionName("Owner");
  int asked = 0;
  // Setting continueAsking to false makes the handler answer only once, so the open fails instead
  // of asking again.
  session.OnPassword = [&](TVellumSession& sender, bool& continueAsking) {
    EXPECT_EQ(&sender, &session);
    ++asked;
    continueAsking = false;
  };
  {
    // Made through the default session, so that "Owner" knows no password.
    TVellumTable secret(nullptr);
    secret.SetDatabaseName(Folder());
    secret.SetTableName("Secret");
    AddFieldDef(secret, "Id", ftInteger, true);
    secret.CreateTable(0, 1, 0, true, "pass word", "", 4096, 512, -1, "", nullptr, "", "");
  }
  // This empty trigger is enough to make the engine run trigger code for the Albums post below.
  GetGlobalEngine().AfterInsertTrigger = [](TVellumEngine&, TVellumSession&, TVellumDatabase&, const std::string&,
                                            TVellumRecord&) {};
  {
    TVellumTable plain(nullptr);
    plain.SetSessionName("Owner");
    plain.SetDatabaseName(Folder());
    plain.SetTableName("Albums");
    // Albums may already exist in the folder, so it is created only when it is missing;
    // AddCatalogueFields supplies the fields set below.
    if (!plain.Exists()) {
      AddCatalogueFields(plain, "Albums");
      plain.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    }
    plain.Open();
    plain.Append();
    plain.FieldByName("Id").SetAsInteger(1);
    plain.FieldByName("IsLocked").SetAsBoolean(false);
    plain.FieldByName("LastModified").SetAsDateTime(45000.0);
    plain.FieldByName("Name").SetAsString("x");
    plain.FieldByName("SortIndex").SetAsInteger(1);
    plain.Post();
  }
  // After a trigger ran on the session, its own handler still answers.
  TVellumTable secret(nullptr);
  secret.SetSessionName("Owner");
  secret.SetDatabaseName(Folder());
  secret.SetTableName("Secret");
  // Owner holds no password and the handler declines, so the open fails with code 10498 after a
  // single request.
  EXPECT_EQ(EngineErrorCode([&] { secret.Open(); }), 10498u);
  EXPECT_EQ(asked, 1);
  session.AddPassword("pass word");
  secret.Open();
  EXPECT_TRUE(secret.Active());
}

}  // namespace
}  // namespace pictova::db::components_test
