// The query component's script runs: statements one after another, the
// error actions, preparing and unpreparing, opening on results, following
// a master dataset, and the refusals that keep values in their columns.

#include "catalogue_statements.h"
#include "components_test_support.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {
namespace {

// Each test starts with an Albums table of five numbered rows, read back by the tests as "Album 1"
// to "Album 5".
class QueryScriptTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    EnsureTable(Folder(), "Albums");
    InsertNumberedAlbums(Folder(), 5);
  }

  // A query on the test folder's database, holding lines as its script.
  std::unique_ptr<TVellumQuery> Query(const std::vector<std::string>& lines) {
    auto query = std::make_unique<TVellumQuery>(nullptr);
    query->SetDatabaseName(Folder());
    AddLines(*query, lines);
    return query;
  }

  // Reads every album name in Id order through a fresh query, to check what a script left in the
  // table.
  std::vector<std::string> Names() {
    auto query = Query({"select Id, Name from Albums order by Id"});
    query->Open();
    std::vector<std::string> names;
    for (; !query->Eof(); query->Next()) names.push_back(query->FieldByName("Name").AsString());
    return names;
  }
};

TEST_F(QueryScriptTest, ADeleteAddedInTwoLinesRunsWithItsOneParameter) {
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Folder());
  // Each added line is parsed again at once, so the parameter list follows the text as it grows.
  query.SQL().Add(" delete from Albums ");
  EXPECT_EQ(query.Params().Count(), 0);
  query.SQL().Add(" where Id > :Id ");
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.Params().Item(0).Name(), "Id");
  // The lines are joined with each one ending in CRLF, and the reference is replaced by ?.
  EXPECT_EQ(query.StatementText(), " delete from Albums \r\n where Id > ? \r\n");
  query.ParamByName("Id").SetAsInteger(3);
  // A value set before a later line survives the new parse.
  query.SQL().Add(" and Id < :Top ");
  EXPECT_EQ(query.ParamByName("Id").GetAsInteger(), 3);
  query.ParamByName("Top").SetAsInteger(99);
  // The delete removes Ids 4 and 5, which gives 2 rows. A statement that returns no rows leaves
  // the query neither active nor prepared.
  query.ExecSQL();
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.RowsAffected(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Album 1", "Album 2", "Album 3"}));
}

TEST_F(QueryScriptTest, AScriptRunsEveryStatementAndStartsOverAtTheTop) {
  auto query = Query({"insert into Albums (Id, IsLocked, LastModified, Name, SortIndex)",
                      " values (:First, false, :When, 'one; two', 1);",
                      "insert into Albums (Id, IsLocked, LastModified, Name, SortIndex)",
                      " values (:Second, false, :When, 'three', 1);"});
  // Only the first statement's parameters are listed, First and When. The semicolon inside 'one;
  // two' is literal text and does not split the statement.
  ASSERT_EQ(query->Params().Count(), 2);
  query->ParamByName("First").SetAsInteger(6);
  query->ParamByName("When").SetAsDateTime(45000);
  // The second statement's parameter is read when it is reached; values
  // are carried over by name, so it is set through OnGetParams.
  query->OnGetParams = [](TDataSet& sender) {
    auto& self = static_cast<TVellumQuery&>(sender);
    // FindParam answers null while the first statement is current, so Second is set only once the
    // second statement is reached.
    if (TVellumParam* second = self.Params().FindParam("Second")) second->SetAsInteger(7);
  };
  int before = 0;
  int after = 0;
  query->BeforeExecute = [&](TDataSet&) { ++before; };
  query->AfterExecute = [&](TDataSet&) { ++after; };
  // BeforeExecute and AfterExecute fire once per statement, and RowsAffected covers the whole run:
  // 1 + 1 = 2.
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  // After the run the list is back to the first statement's parameters.
  EXPECT_EQ(query->Params().Item(0).Name(), "First");
  // 5 + 2 = 7 rows; index 5 is Id 6, the name holding the semicolon.
  EXPECT_EQ(Names().size(), 7u);
  EXPECT_EQ(Names()[5], "one; two");
}

TEST_F(QueryScriptTest, ErrorActionsContinueRetryOrEndTheRunSilently) {
  const std::vector<std::string> script{"update Albums set Name = 'changed' where Id = :Id / :Divisor;",
                                        "update Albums set SortIndex = 50 where Id = 2;"};
  {
    auto query = Query(script);
    query->ParamByName("Id").SetAsInteger(1);
    std::vector<std::string> errors;
    // aaContinue skips the failing first update and runs the second, so only the row with Id 2 is
    // counted.
    query->OnQueryError = [&](TVellumQuery&, const std::exception& error, TAbortAction& action) {
      errors.push_back(error.what());
      action = aaContinue;
    };
    query->ExecSQL();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("No parameter type for parameter 'Divisor'"), std::string::npos) << errors[0];
    EXPECT_EQ(query->RowsAffected(), 1);
  }
  {
    auto query = Query(script);
    query->ParamByName("Id").SetAsInteger(3);
    int calls = 0;
    // aaRetry runs the failing statement again after the handler sets Divisor to 1, so the handler
    // is called once. Id 3 / 1 = 3 renames Album 3, and with the second update that makes 2 rows.
    query->OnQueryError = [&](TVellumQuery& sender, const std::exception&, TAbortAction& action) {
      ++calls;
      sender.ParamByName("Divisor").SetAsInteger(1);
      action = aaRetry;
    };
    query->ExecSQL();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(query->RowsAffected(), 2);
    EXPECT_EQ(Names()[2], "changed");
  }
  {
    auto query = Query(script);
    query->ParamByName("Id").SetAsInteger(4);
    // aaAbort ends the run with "Operation aborted" and leaves the query inactive and unprepared.
    query->OnQueryError = [](TVellumQuery&, const std::exception&, TAbortAction& action) { action = aaAbort; };
    EXPECT_EQ(DatabaseErrorText([&] { query->ExecSQL(); }), "other exception: Operation aborted");
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->Prepared());
  }
  // Without a handler the error passes and the script starts over at the top.
  auto query = Query(script);
  query->ParamByName("Id").SetAsInteger(1);
  EXPECT_EQ(DatabaseErrorText([&] { query->ExecSQL(); }), "No parameter type for parameter 'Divisor'");
  // The statement text is the first statement again, placeholders included.
  EXPECT_EQ(query->StatementText(), "update Albums set Name = 'changed' where Id = ? / ?\r\n");
}

TEST_F(QueryScriptTest, AFailedScriptRollsBackOnlyTheTransactionItStarted) {
  const std::vector<std::string> script{"start transaction;", "update Albums set Name = 'gone' where Id = 1;",
                                        "update Albums set SortIndex = :Missing where Id = 2;", "commit;"};
  auto query = Query(script);
  // The script began the transaction itself, so the failure rolls it back: the database is left
  // outside a transaction and Album 1 keeps its name.
  EXPECT_EQ(DatabaseErrorText([&] { query->ExecSQL(); }), "No parameter type for parameter 'Missing'");
  ASSERT_NE(GetDefaultSession().FindDatabase(Folder()), nullptr);
  EXPECT_FALSE(GetDefaultSession().FindDatabase(Folder())->InTransaction());
  EXPECT_EQ(Names()[0], "Album 1");
  // A transaction the caller started is the caller's to end.
  TVellumDatabase database(nullptr);
  // The query reaches this component through the name "Albums", not through the folder.
  database.SetDatabaseName("Albums");
  database.SetDirectory(Folder());
  database.SetConnected(true);
  database.StartTransaction();
  auto update = std::make_unique<TVellumQuery>(nullptr);
  update->SetDatabaseName("Albums");
  AddLines(*update, {"update Albums set Name = 'kept' where Id = 1;", "update Albums set SortIndex = :Missing;"});
  // A failure inside a transaction the caller started leaves it open, and the first update is
  // still pending in it.
  EXPECT_EQ(DatabaseErrorText([&] { update->ExecSQL(); }), "No parameter type for parameter 'Missing'");
  EXPECT_TRUE(database.InTransaction());
  // Committing keeps the first update's 'kept'.
  database.Commit(false);
  update.reset();
  database.SetConnected(false);
  EXPECT_EQ(Names()[0], "kept");
  // A script that runs to its end commits what it started.
  auto whole = Query({"start transaction;", "update Albums set Name = 'done' where Id = 2;", "commit;"});
  whole->ExecSQL();
  EXPECT_EQ(whole->RowsAffected(), 1);
  EXPECT_EQ(Names()[1], "done");
}

// ExecSQL on a select opens it. Ids 2 to 5 in descending order give 4 rows, with Id 5 first.
TEST_F(QueryScriptTest, SelectsOpenOnTheirRowsAndOtherStatementsCannotBeOpened) {
  auto select = Query({"select * from Albums where Id >= :From order by Id desc"});
  select->ParamByName("From").SetAsInteger(2);
  select->ExecSQL();
  ASSERT_TRUE(select->Active());
  EXPECT_TRUE(select->Prepared());
  EXPECT_EQ(select->RecordCount(), 4);
  EXPECT_EQ(select->FieldByName("Id").AsInteger(), 5);
  // ExecSQL refuses a query that is already open.
  EXPECT_EQ(DatabaseErrorText([&] { select->ExecSQL(); }), "Cannot perform this operation on an open dataset");
  // Closing unprepares a query that ExecSQL prepared implicitly, and the query is not read-only.
  select->Close();
  EXPECT_FALSE(select->Prepared());
  EXPECT_FALSE(select->ReadOnly());

  // Preparing keeps the statement across runs; a row limit reaches it at once.
  select->Prepare();
  EXPECT_TRUE(select->Prepared());
  // A row limit set on a prepared query applies at the next Open: 2 of the 4 rows.
  select->SetMaxRowCount(2);
  select->Open();
  EXPECT_EQ(select->RecordCount(), 2);
  select->Close();
  EXPECT_TRUE(select->Prepared());
  select->UnPrepare();
  EXPECT_FALSE(select->Prepared());

  auto update = Query({"update Albums set Name = 'opened' where Id = 1"});
  // Open runs the update before it fails for want of a result, so the rename still lands.
  EXPECT_EQ(DatabaseErrorText([&] { update->Open(); }), "Error creating table handle");
  EXPECT_FALSE(update->Active());
  EXPECT_EQ(Names()[0], "opened");

  TVellumQuery empty(nullptr);
  empty.SetDatabaseName(Folder());
  // An empty script and a script of blanks are refused alike.
  EXPECT_EQ(DatabaseErrorText([&] { empty.ExecSQL(); }), "No SQL statement available");
  empty.SQL().Add("   ");
  EXPECT_EQ(DatabaseErrorText([&] { empty.ExecSQL(); }), "No SQL statement available");
  // A parse error names its place in the whole script.
  auto wrong = Query({"select * from Albums;", "select Name frm Albums"});
  try {
    wrong->ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const EVellumEngineError& error) {
    // The engine error code is checked as it is.
    EXPECT_EQ(error.ErrorCode(), 11949u);
    EXPECT_NE(std::string(error.what()).find("line 2, column 17"), std::string::npos) << error.what();
  }
}

TEST_F(QueryScriptTest, ValuesNeverShiftIntoOtherColumns) {
  // A colon without a name would take a value meant for the next column.
  auto unnamed = Query({"update Albums set Name = :Name,", " SortIndex = : where Id = :Id"});
  unnamed->ParamByName("Name").SetAsString("shifted");
  unnamed->ParamByName("Id").SetAsInteger(1);
  EXPECT_EQ(DatabaseErrorText([&] { unnamed->ExecSQL(); }), "Parameter reference without a name at line 2, column 14");
  // A positional mark beside named ones is refused the same way.
  auto positional = Query({"update Albums set Name = :Name, SortIndex = ? where Id = :Id"});
  positional->ParamByName("Name").SetAsString("shifted");
  positional->ParamByName("Id").SetAsInteger(1);
  EXPECT_EQ(DatabaseErrorText([&] { positional->ExecSQL(); }),
            "The statement has 3 parameter references but 2 parameter values");
  // Without ParamCheck the list is the caller's; a count that differs is refused too.
  auto manual = std::make_unique<TVellumQuery>(nullptr);
  manual->SetDatabaseName(Folder());
  // With ParamCheck off, parsing adds nothing to the list, so the one value the caller adds falls
  // short of the two references.
  manual->SetParamCheck(false);
  AddLines(*manual, {"update Albums set Name = :Name where Id = :Id"});
  EXPECT_EQ(manual->Params().Count(), 0);
  manual->Params().Add("Name").SetAsString("shifted");
  EXPECT_EQ(DatabaseErrorText([&] { manual->ExecSQL(); }),
            "The statement has 2 parameter references but 1 parameter values");
  // None of the refused statements reached the table.
  EXPECT_EQ(Names()[0], "Album 1");

  // A question mark inside a literal is text, not a placeholder.
  auto literal = Query({"update Albums set Name = 'why? ' || :Name, SortIndex = :Sort where Id = :Id"});
  literal->ParamByName("Name").SetAsString("because");
  literal->ParamByName("Sort").SetAsInteger(42);
  literal->ParamByName("Id").SetAsInteger(1);
  literal->ExecSQL();
  auto check = Query({"select Name, SortIndex from Albums where Id = 1"});
  check->Open();
  EXPECT_EQ(check->FieldByName("Name").AsString(), "why? because");
  EXPECT_EQ(check->FieldByName("SortIndex").AsInteger(), 42);
}

TEST_F(QueryScriptTest, ChangingTheDatabaseOrSessionNameUnpreparesTheQuery) {
  auto query = Query({"select * from Albums"});
  query->Prepare();
  ASSERT_TRUE(query->Prepared());
  ASSERT_NE(query->Database(), nullptr);
  // Any new database name unprepares the query and drops its database, even a name for the same
  // folder with a trailing slash.
  query->SetDatabaseName(Folder() + "/");
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  query->Prepare();
  TVellumSession session(nullptr);
  session.SetSessionName("QuerySession");
  // Changing the session name also unprepares the query, and it still opens through the new
  // session.
  query->SetSessionName("QuerySession");
  EXPECT_FALSE(query->Prepared());
  query->Open();
  EXPECT_EQ(query->RecordCount(), 5);
  query->Close();
  // A database that disconnects closes and unprepares its queries.
  query->Prepare();
  TVellumDatabase* database = query->Database();
  ASSERT_NE(database, nullptr);
  // Disconnecting the query's database unprepares the query.
  database->SetConnected(false);
  EXPECT_FALSE(query->Prepared());
}

TEST_F(QueryScriptTest, ADetailQueryFollowsItsMaster) {
  EnsureTable(Folder(), "Collections");
  auto insert = Query({"insert into Collections (Id, AlbumId, IsLocked, LastModified, Name, ParentId, SortIndex)",
                       " values (:Id, :AlbumId, false, :When, :Name, 0, :Id)"});
  insert->ParamByName("When").SetAsDateTime(45000);
  for (int id = 1; id <= 6; ++id) {
    insert->ParamByName("Id").SetAsInteger(id);
    // (id + 1) / 2 gives Album Ids 1, 1, 2, 2, 3, 3 to Collections 1 to 6.
    insert->ParamByName("AlbumId").SetAsInteger((id + 1) / 2);
    insert->ParamByName("Name").SetAsString("Collection " + std::to_string(id));
    insert->ExecSQL();
  }
  auto master = Query({"select Id from Albums order by Id"});
  auto detail = Query({"select Id, Name from Collections where AlbumId = :Id order by Id"});
  // The detail's :Id comes from the master's current row.
  detail->SetDataSource(master.get());
  // A query cannot be its own data source.
  EXPECT_EQ(DatabaseErrorText([&] { detail->SetDataSource(detail.get()); }), "Circular data links are not allowed");
  master->Open();
  detail->Open();
  const auto names = [&] {
    std::vector<std::string> list;
    for (detail->First(); !detail->Eof(); detail->Next()) list.push_back(detail->FieldByName("Name").AsString());
    return list;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Collection 1", "Collection 2"}));
  master->Next();
  EXPECT_EQ(names(), (std::vector<std::string>{"Collection 3", "Collection 4"}));
  // The last album, Id 5, has no collections.
  master->Last();
  EXPECT_TRUE(names().empty());
  // A value given explicitly wins over the master's.
  detail->Close();
  // A value set on the detail's own parameter takes the place of the master's Id.
  detail->ParamByName("Id").SetAsInteger(3);
  detail->Open();
  EXPECT_EQ(names(), (std::vector<std::string>{"Collection 5", "Collection 6"}));
  master.reset();
  // Destroying the master clears the detail's DataSource.
  EXPECT_EQ(detail->DataSource(), nullptr);
}

}  // namespace
}  // namespace pictova::db::components_test
