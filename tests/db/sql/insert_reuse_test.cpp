// INSERT ... VALUES statements, and UPDATE and DELETE statements of one
// table, inside a transaction reuse their target's cursor from one
// statement to the next. Each statement must behave as if
// it had opened the table afresh: after table-level changes in between,
// rollbacks, failed statements, and changes from another session or
// another process.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/sql/sql_cursor.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

namespace fs = std::filesystem;

constexpr char kChildFolder[] = "PICTOVA_SQL_CHILD_FOLDER";
constexpr char kChildAnswer[] = "PICTOVA_SQL_CHILD_ANSWER";
constexpr char kChildStatement[] = "PICTOVA_SQL_CHILD_STATEMENT";

// A step that changes the table as a whole between two inserts of one
// transaction, and what each statement of the script answers ("ok" or the
// error code), and the rows at the end.
struct TChangeCase {
  const char* Name;
  std::vector<const char*> Script;
  std::vector<const char*> Answers;
  const char* Query;
  std::vector<TRow> Rows;
};

class InsertReuseTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    Run("create table T (Id integer, Name varchar(20), primary key (Id))");
  }

  std::vector<TRow> Rows(const std::string& text) { return Run(text).Rows; }
  // Each case on a new table T (and no table U): the script's answers, then
  // the rows the query finds.
  void RunChangeCases(const std::vector<TChangeCase>& cases) {
    for (const TChangeCase& test : cases) {
      SCOPED_TRACE(test.Name);
      Run("drop table if exists T");
      Run("drop table if exists U");
      Run("create table T (Id integer, Name varchar(20), primary key (Id))");
      std::vector<std::string> answers;
      for (const char* step : test.Script) answers.push_back(Failed(step));
      if (database_->InTransaction()) Run("rollback");
      EXPECT_EQ(answers, std::vector<std::string>(test.Answers.begin(), test.Answers.end()));
      EXPECT_EQ(Rows(test.Query), test.Rows);
    }
  }
  std::string Failed(const std::string& text) {
    TResult result;
    const std::optional<TFailure> failure = TryRun(text, {}, result);
    return failure ? std::to_string(failure->Code) : std::string("ok");
  }
  // Runs the statement in a child process on this folder: "ok" or the
  // error code.
  std::string RunInChild(const std::string& statement) {
    const fs::path answer = Root() / "child.txt";
    const pid_t pid = pictova::test::SpawnSelf(
        "InsertReuseTest.DISABLED_RunsAStatementAsAChild",
        {{kChildFolder, Folder()}, {kChildAnswer, answer.string()}, {kChildStatement, statement}});
    if (pid < 0 || pictova::test::WaitFor(pid) != 0) return "<failed>";
    return pictova::test::ReadFile(answer);
  }
};

TRow IdName(int id, const std::string& name) { return {TValue::Int(id), TValue::Str(name)}; }

TEST_F(InsertReuseTest, TableChangesBetweenStatementsAreSeen) {
  const std::vector<TChangeCase> cases = {
      // Adding an index commits the transaction.
      {"index added in the transaction",
       {"start transaction", "insert into T values (1, 'a')", "create index ByName on T (Name)",
        "insert into T values (2, 'b')", "commit"},
       {"ok", "ok", "ok", "ok", "11950"},
       "select Id, Name from T where Name = 'b'",
       {IdName(2, "b")}},
      // A table a transaction holds cannot be altered.
      {"column added in the transaction",
       {"start transaction", "insert into T values (1, 'a')", "alter table T add Extra integer",
        "insert into T values (2, 'b', 7)", "commit"},
       {"ok", "ok", "11013", "11949", "ok"},
       "select Id, Name from T",
       {IdName(1, "a")}},
      {"column added between transactions",
       {"start transaction", "insert into T values (1, 'a')", "commit", "alter table T add Extra integer",
        "start transaction", "insert into T values (2, 'b', 7)", "insert into T values (3, 'c')", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "11949", "ok"},
       "select Id, Name, Extra from T",
       {{TValue::Int(1), TValue::Str("a"), TValue::Null()}, {TValue::Int(2), TValue::Str("b"), TValue::Int(7)}}},
      {"dropped and made again between transactions",
       {"start transaction", "insert into T values (1, 'a')", "commit", "drop table T",
        "create table T (Id integer, Extra integer, Name varchar(20), primary key (Id))", "start transaction",
        "insert into T values (2, 5, 'b')", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(2, "b")}},
      {"renamed between transactions",
       {"start transaction", "insert into T values (1, 'a')", "commit", "rename table T to U",
        "create table T (Id integer, Name varchar(20), primary key (Id))", "start transaction",
        "insert into T values (2, 'b')", "insert into U values (3, 'c')", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(2, "b")}},
      {"dropped in the transaction",
       {"start transaction", "insert into T values (1, 'a')", "drop table T", "insert into T values (2, 'b')",
        "commit"},
       {"ok", "ok", "11013", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "a"), IdName(2, "b")}},
      {"rolled back between statements",
       {"start transaction", "insert into T values (1, 'a')", "rollback", "start transaction",
        "insert into T values (2, 'b')", "rollback", "insert into T values (3, 'c')"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(3, "c")}},
      {"failed statement in the middle",
       {"start transaction", "insert into T values (1, 'a')", "insert into T values (1, 'again')",
        "insert into T values (2, 'this name is longer than the column')", "insert into T values (3, 'c')", "commit"},
       {"ok", "ok", "9729", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "a"), IdName(2, "this name is longer"), IdName(3, "c")}},
      {"emptied in the transaction",
       {"start transaction", "insert into T values (1, 'a')", "empty table T", "insert into T values (2, 'b')",
        "commit"},
       {"ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(2, "b")}},
  };
  RunChangeCases(cases);
}

// The same for changes of rows: UPDATE and DELETE statements between the
// inserts, by key and through filters, failing or not.
TEST_F(InsertReuseTest, RowChangesBetweenInsertsAnswerAsOnAFreshCursor) {
  const std::vector<TChangeCase> cases = {
      {"changes by key in a load",
       {"start transaction", "insert into T values (1, 'a')", "insert into T values (2, 'b')",
        "update T set Name = 'x' where Id = 1", "delete from T where Id = 2", "insert into T values (3, 'c')",
        "update T set Name = 'y' where Id = 3", "update T set Name = 'none' where Id = 2", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "x"), IdName(3, "y")}},
      {"failed change in the middle",
       {"start transaction", "insert into T values (1, 'a')", "insert into T values (2, 'b')",
        "update T set Id = 2 where Id = 1", "update T set Name = 'this name is longer than the column' where Id = 1",
        "update T set Id = 5 where Id = 2", "delete from T where Id = 5", "commit"},
       {"ok", "ok", "ok", "9729", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "this name is longer")}},
      {"filters between changes by key",
       {"start transaction", "insert into T values (1, 'a')", "insert into T values (2, 'b')",
        "insert into T values (3, 'c')", "update T set Name = 'k' where Id = 2",
        "update T set Name = 'rest' where Name <> 'k'", "update T set Name = 'one' where Id = 1",
        "delete from T where Name = 'rest'", "update T set Name = 'two' where Id = 2", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "one"), IdName(2, "two")}},
      {"rolled back between statements",
       {"start transaction", "insert into T values (1, 'a')", "update T set Name = 'x' where Id = 1", "rollback",
        "start transaction", "insert into T values (1, 'b')", "delete from T where Id = 1",
        "update T set Name = 'gone' where Id = 1", "rollback", "insert into T values (2, 'c')",
        "update T set Name = 'd' where Id = 2"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(2, "d")}},
      {"emptied in the transaction",
       {"start transaction", "insert into T values (1, 'a')", "update T set Name = 'x' where Id = 1", "empty table T",
        "update T set Name = 'gone' where Id = 1", "insert into T values (1, 'new')",
        "update T set Name = 'again' where Id = 1", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "again")}},
      {"column added between transactions",
       {"start transaction", "insert into T values (1, 'a')", "update T set Name = 'x' where Id = 1", "commit",
        "alter table T add Extra integer", "start transaction", "update T set Extra = 5 where Id = 1",
        "insert into T values (2, 'b', 6)", "update T set Extra = Extra + 1 where Id = 2", "commit"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       "select Id, Name, Extra from T",
       {{TValue::Int(1), TValue::Str("x"), TValue::Int(5)}, {TValue::Int(2), TValue::Str("b"), TValue::Int(7)}}},
      {"dropped in the transaction",
       {"start transaction", "insert into T values (1, 'a')", "update T set Name = 'x' where Id = 1", "drop table T",
        "update T set Name = 'y' where Id = 1", "commit"},
       {"ok", "ok", "ok", "11013", "ok", "ok"},
       "select Id, Name from T",
       {IdName(1, "y")}},
  };
  RunChangeCases(cases);
}

// A run of changes of rows is served by one cursor as a load is. A cursor
// of the other kind opened on the table closes the parked one (the table is
// opened again); a change that fails leaves none.
TEST_F(InsertReuseTest, OneCursorServesARunOfChangesAndGoesWithTheTransaction) {
  const std::size_t before = database_->CursorCount();
  Run("start transaction");
  Run("insert into T values (1, 'a')");
  Run("insert into T values (2, 'a')");
  EXPECT_EQ(database_->CursorCount(), before + 1);
  Run("update T set Name = 'b' where Id = 1");
  Run("delete from T where Id = 2");
  Run("update T set Name = 'c' where Id = 1");
  EXPECT_EQ(database_->CursorCount(), before + 1);
  Run("insert into T values (3, 'a')");
  EXPECT_EQ(database_->CursorCount(), before + 1);
  EXPECT_EQ(Failed("update T set Id = 3 where Id = 1"), "9729");
  EXPECT_EQ(database_->CursorCount(), before);
  Run("update T set Name = 'e' where Id = 3");
  EXPECT_EQ(database_->CursorCount(), before + 1);
  Run("commit");
  EXPECT_EQ(database_->CursorCount(), before);
  // Outside a transaction every statement closes its cursor.
  Run("update T set Name = 'd' where Id = 3");
  EXPECT_EQ(database_->CursorCount(), before);
  EXPECT_EQ(Rows("select Id, Name from T"), (std::vector<TRow>{IdName(1, "c"), IdName(3, "d")}));
}

// Inside a transaction one cursor serves the statements loading a table;
// none is left open past the transaction or after a failed statement.
TEST_F(InsertReuseTest, OneCursorServesALoadAndGoesWithTheTransaction) {
  const std::size_t before = database_->CursorCount();
  Run("start transaction");
  for (int id = 1; id <= 3; ++id) Run("insert into T values (" + std::to_string(id) + ", 'a')");
  EXPECT_EQ(database_->CursorCount(), before + 1);
  EXPECT_EQ(Failed("insert into T values (3, 'again')"), "9729");
  EXPECT_EQ(database_->CursorCount(), before);
  Run("insert into T values (4, 'a')");
  EXPECT_EQ(database_->CursorCount(), before + 1);
  Run("commit");
  EXPECT_EQ(database_->CursorCount(), before);
  // Outside a transaction every statement closes its cursor.
  Run("insert into T values (5, 'a')");
  EXPECT_EQ(database_->CursorCount(), before);
  EXPECT_EQ(Rows("select count(*) from T"), (std::vector<TRow>{{TValue::Int(5)}}));
}

// Statements made one after another on a thread take over the memory the
// earlier ones left (statement text, clause lists, record buffers): each
// must answer as it does on a thread where none ran before. The script
// mixes kinds, texts of growing and shrinking length and failures at every
// stage; it runs on one statement prepared again for each text, and, on a
// second database, on a new statement on a new thread for each text.
TEST_F(InsertReuseTest, StatementsAnswerAsOnAFreshThread) {
  const std::vector<std::string> script = {
      "create table W (Id integer, Grp integer, Name varchar(40), primary key (Id))",
      "start transaction",
      "insert into W values (1, 10, 'one')",
      "insert into W (Name, Id) values ('two, with a longer text than the first', 2)",
      "insert into W values (3, 30)",
      "insert into W values (4, 40, 'four', 5)",
      "insert into W values ('x', 40, 'text for a number')",
      "insert into W values (5, 50, 'five'",
      "insert into W values (1, 11, 'key taken')",
      "insert into W (Nope) values (6)",
      "insert into W values (6, 2147483648, 'too large')",
      "insert into W values (7, 70, 'seven')",
      "insert into W select Id + 100, Grp, Name from W where Id < 3",
      "update W set Name = 'changed' where Id = 3",
      "insert into Missing values (1)",
      "select Id, Grp, Name from W order by Id",
      "delete from W where Id = 101",
      "insert into W values (8, 80, '')",
      "commit",
      "insert into W values (9, 90, 'outside a transaction')",
      "select count(*), sum(Grp) from W",
  };
  // "ok", the rows affected and the rows read, or the error's code and text.
  const auto answer = [](const std::optional<TFailure>& failure, const TResult& result) {
    if (failure) return std::to_string(failure->Code) + " " + failure->Text;
    std::string text = "ok " + std::to_string(result.RowsAffected);
    for (const TRow& row : result.Rows) {
      for (const TValue& value : row) text += " " + value.Show();
      text += ";";
    }
    return text;
  };
  const auto runOn = [&](TQueryStatement& statement, const std::string& text) {
    TResult result;
    std::optional<TFailure> failure;
    try {
      statement.Prepare(text);
      TDataCursor* cursor = nullptr;
      Execute(statement, {}, cursor);
      result.RowsAffected = statement.RowsAffected();
      if (cursor != nullptr) result.Rows = ReadRows(*cursor);
    } catch (const EVellumEngineError& error) {
      failure = TFailure{error.ErrorCode(), error.ErrorText(), error.ErrorLine(), error.ErrorColumn()};
    }
    return answer(failure, result);
  };

  std::vector<std::string> reused;
  {
    TQueryStatement statement(*database_);
    for (const std::string& text : script) reused.push_back(runOn(statement, text));
  }
  const fs::path second = Root() / "second";
  fs::create_directories(second);
  TDataDirectory* fresh = session_->OpenDirectory("Second", second.string() + "/", false);
  for (std::size_t i = 0; i < script.size(); ++i) {
    SCOPED_TRACE(script[i]);
    std::string got;
    std::thread([&] {
      TQueryStatement statement(*fresh);
      got = runOn(statement, script[i]);
    }).join();
    EXPECT_EQ(reused[i], got);
  }
  session_->CloseDirectory(fresh);
  // The script reaches every kind of answer.
  EXPECT_EQ(reused[6].substr(0, 5), "11949");
  EXPECT_EQ(reused[8].substr(0, 4), "9729");
  EXPECT_EQ(reused.back(), "ok 1 6 250;");
}

// What a SELECT keeps between its rows and runs (held rows, column copies,
// the key look-up, an IN sub-query's values, the scratch value) is made at
// its first run. One statement object that ran an INSERT and a DELETE
// first, prepared again as each kind of SELECT, answers each run as a new
// statement would, and again when the prepared SELECT runs a second time.
TEST_F(InsertReuseTest, SelectsAfterChangesOnOneStatementAnswerEachRun) {
  Run("insert into T values (1, 'n1')");
  Run("insert into T values (2, 'n2')");
  Run("insert into T values (3, 'n3')");
  struct TCase {
    const char* Select;
    std::vector<TValue> Params;
    std::vector<TRow> Rows;
  };
  const std::vector<TCase> cases = {
      {"select Id, Name from T order by Name desc", {}, {IdName(3, "n3"), IdName(2, "n2"), IdName(1, "n1")}},
      {"select Id, Name from T where Id = ?", {TValue::Int(2)}, {IdName(2, "n2")}},
      {"select Id, Name from T where Id in (select Id from T where Name <> 'n1') order by Id",
       {},
       {IdName(2, "n2"), IdName(3, "n3")}},
      {"select distinct Name from T where Id < 3 order by Name", {}, {{TValue::Str("n1")}, {TValue::Str("n2")}}},
      {"select Name from T where Id = 1 union all select Name from T where Id = 3",
       {},
       {{TValue::Str("n1")}, {TValue::Str("n3")}}},
      {"select Id, Name || '!' from T where Id > 2", {}, {IdName(3, "n3!")}},
  };
  TQueryStatement statement(*database_);
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Select);
    TDataCursor* cursor = nullptr;
    statement.Prepare("insert into T values (9, 'n9')");
    Execute(statement, {}, cursor);
    EXPECT_EQ(statement.RowsAffected(), 1);
    statement.Prepare("delete from T where Id = 9");
    Execute(statement, {}, cursor);
    EXPECT_EQ(statement.RowsAffected(), 1);
    statement.Prepare(test.Select);
    for (int run = 1; run <= 2; ++run) {
      Execute(statement, test.Params, cursor);
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(ReadRows(*cursor), test.Rows) << "run " << run;
    }
  }
}

// An INSERT ... VALUES target only appends, so it stands on the primary
// index rather than in natural order. Nothing else may read through it:
// after rows loaded out of key order on one statement object, in a
// transaction (the cursor is kept) and outside one, the same statement
// prepared as each other kind reads the rows in the order a fresh one does
// (the key's, or the order of loading on a table without a primary key)
// and sees each row once while it changes their keys.
TEST_F(InsertReuseTest, StatementsAfterALoadReadInNaturalOrder) {
  const std::vector<int> ids = {5, 2, 9, 1, 7};
  bool keyed = true;
  const auto loaded = [&](int add) {
    std::vector<int> order = ids;
    if (keyed) std::sort(order.begin(), order.end());
    std::vector<TRow> rows;
    for (const int id : order) rows.push_back(IdName(id + add, "n" + std::to_string(id)));
    return rows;
  };
  struct TCase {
    const char* Statement;
    std::int32_t Affected;
    std::vector<TRow> Rows;  // then: select Id, Name from the table
  };
  const auto cases = [&] {
    return std::vector<TCase>{
        {"select Id, Name from %", 0, loaded(0)},
        {"update % set Id = Id + 100", 5, loaded(100)},
        {"update % set Id = Id + 100 where Id > 0", 5, loaded(100)},
        {"delete from %", 5, {}},
        {"delete from % where Id > 0", 5, {}},
        {"insert into % select Id + 1000, Name from %", 5,
         [&] {
           std::vector<TRow> rows = loaded(0);
           for (const TRow& row : loaded(1000)) rows.push_back(row);
           return rows;
         }()},
    };
  };
  const auto named = [](std::string text, const std::string& table) {
    for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, table);
    return text;
  };
  TDataCursor* cursor = nullptr;
  for (const char* table : {"T", "N"}) {
    for (const bool transaction : {true, false}) {
      keyed = table == std::string("T");
      for (const TCase& test : cases()) {
        SCOPED_TRACE(std::string(table) + (transaction ? ", in a transaction: " : ": ") + test.Statement);
        Run("drop table if exists " + std::string(table));
        Run(table == std::string("T") ? "create table T (Id integer, Name varchar(20), primary key (Id))"
                                      : "create table N (Id integer, Name varchar(20))");
        TQueryStatement statement(*database_);
        if (transaction) Run("start transaction");
        for (const int id : ids) {
          statement.Prepare(
              named("insert into % values (" + std::to_string(id) + ", 'n" + std::to_string(id) + "')", table));
          Execute(statement, {}, cursor);
        }
        statement.Prepare(named(test.Statement, table));
        Execute(statement, {}, cursor);
        if (test.Affected == 0) {
          ASSERT_NE(cursor, nullptr);
          EXPECT_EQ(ReadRows(*cursor), loaded(0));
        } else {
          EXPECT_EQ(statement.RowsAffected(), test.Affected);
        }
        statement.Prepare(named("select Id, Name from %", table));
        Execute(statement, {}, cursor);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(ReadRows(*cursor), test.Rows);
        if (transaction) Run("commit");
      }
    }
  }
}

// A key taken is refused with the text it always had, by the first insert
// of a transaction and by one that reuses the kept cursor, on the primary
// index and on a unique secondary one.
TEST_F(InsertReuseTest, KeyTakenIsRefusedWithItsText) {
  Run("create unique index ByName on T (Name)");
  Run("insert into T values (1, 'a')");
  const std::string primary = Fail("insert into T values (1, 'b')").Text;
  const std::string secondary = Fail("insert into T values (2, 'a')").Text;
  EXPECT_NE(primary.find("Primary"), std::string::npos) << primary;
  EXPECT_NE(secondary.find("ByName"), std::string::npos) << secondary;
  for (const char* first : {"insert into T values (1, 'b')", "insert into T values (3, 'c')"}) {
    SCOPED_TRACE(first);
    Run("start transaction");
    TResult result;
    const std::optional<TFailure> refused = TryRun(first, {}, result);
    const std::string again = Fail("insert into T values (1, 'b')").Text;
    const std::string other = Fail("insert into T values (2, 'a')").Text;
    Run("rollback");
    EXPECT_EQ(again, primary);
    EXPECT_EQ(other, secondary);
    if (refused) EXPECT_EQ(refused->Text, primary);
  }
  EXPECT_EQ(Rows("select Id, Name from T"), (std::vector<TRow>{IdName(1, "a")}));
}

// A cursor kept between statements must not keep the table held once the
// transaction ends: another session may then open it exclusively and
// write to it, as it may after statements that close their cursors; and
// its rows are there for the next transaction's key checks.
TEST_F(InsertReuseTest, AnotherSessionWritesBetweenTransactions) {
  // Writes refused while the transaction holds the table fail at once.
  engine_->TableWriteLockRetryCount = 1;
  engine_->TableTransLockRetryCount = 1;
  TDataSession* other = engine_->CreateSession();
  TDataDirectory* elsewhere = other->OpenDirectory("", Folder(), false);
  const auto openExclusive = [&] {
    TSqlCursor cursor(*elsewhere, "T");
    TSqlOpenFlags flags;
    flags.Exclusive = true;
    cursor.SetOpenFlags(flags);
    try {
      cursor.Open();
      return std::string("ok");
    } catch (const EVellumEngineError& error) {
      return std::to_string(error.Context().ErrorCode);
    }
  };
  const auto insertElsewhere = [&](const std::string& text) {
    TQueryStatement statement(*elsewhere);
    TDataCursor* cursor = nullptr;
    try {
      statement.Prepare(text);
      Execute(statement, {}, cursor);
      return std::string("ok");
    } catch (const EVellumEngineError& error) {
      return std::to_string(error.Context().ErrorCode);
    }
  };
  int id = 0;
  for (const char* end : {"commit", "rollback"}) {
    SCOPED_TRACE(end);
    Run("start transaction");
    Run("insert into T values (" + std::to_string(++id) + ", 'a')");
    Run("insert into T values (" + std::to_string(++id) + ", 'b')");
    EXPECT_NE(openExclusive(), "ok");
    EXPECT_NE(insertElsewhere("insert into T values (100, 'other')"), "ok");
    Run(end);
    EXPECT_EQ(openExclusive(), "ok");
    EXPECT_EQ(insertElsewhere("insert into T values (" + std::to_string(++id) + ", 'other')"), "ok");
    Run("start transaction");
    EXPECT_EQ(Failed("insert into T values (" + std::to_string(id) + ", 'again')"), "9729");
    Run("insert into T values (" + std::to_string(++id) + ", 'c')");
    Run("commit");
  }
  EXPECT_EQ(Rows("select Id, Name from T"), (std::vector<TRow>{IdName(1, "a"), IdName(2, "b"), IdName(3, "other"),
                                                               IdName(4, "c"), IdName(7, "other"), IdName(8, "c")}));
  other->CloseDirectory(elsewhere);
  engine_->FreeSession(other);
}

// The child: runs the statement the parent names on the folder it is given
// and writes "ok" or the error code to the answer file.
TEST_F(InsertReuseTest, DISABLED_RunsAStatementAsAChild) {
  const char* folder = std::getenv(kChildFolder);
  const char* answer = std::getenv(kChildAnswer);
  const char* statement = std::getenv(kChildStatement);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(statement, nullptr);
  engine_->TableWriteLockRetryCount = 1;
  engine_->TableTransLockRetryCount = 1;
  session_->CloseDirectory(database_);
  database_ = session_->OpenDirectory("", std::string(folder), false);
  pictova::test::WriteFile(answer, Failed(statement));
}

// Inserts without a column list take the columns of the table as another
// process last defined it: added, or dropped and made again in another
// order and types.
TEST_F(InsertReuseTest, InsertsFollowATableAnotherProcessRedefines) {
  Run("start transaction");
  Run("insert into T values (1, 'a')");
  Run("commit");
  EXPECT_EQ(RunInChild("alter table T add Extra integer"), "ok");
  Run("start transaction");
  EXPECT_EQ(Failed("insert into T values (2, 'b')"), "11949");
  Run("insert into T values (2, 'b', 7)");
  Run("commit");
  EXPECT_EQ(Rows("select Id, Name, Extra from T"),
            (std::vector<TRow>{{TValue::Int(1), TValue::Str("a"), TValue::Null()},
                               {TValue::Int(2), TValue::Str("b"), TValue::Int(7)}}));
  EXPECT_EQ(RunInChild("drop table T"), "ok");
  EXPECT_EQ(RunInChild("create table T (Name varchar(20), Id integer, Day date, primary key (Id))"), "ok");
  Run("start transaction");
  EXPECT_EQ(Failed("insert into T values (3, 'c', '2024-05-06')"), "11949");
  Run("insert into T values ('c', 3, '2024-05-06')");
  Run("commit");
  EXPECT_EQ(Rows("select Id, Name from T where Day = '2024-05-06'"), (std::vector<TRow>{IdName(3, "c")}));
}

// Another process cannot write the table between two statements of a
// transaction; between two transactions it can, and its row is there for
// the next one's key check.
TEST_F(InsertReuseTest, AnotherProcessWritesBetweenTransactions) {
  const auto child = [&](const std::string& id) { return RunInChild("insert into T values (" + id + ", 'child')"); };
  Run("start transaction");
  Run("insert into T values (1, 'a')");
  Run("insert into T values (2, 'b')");
  EXPECT_NE(child("100"), "ok");
  Run("commit");
  EXPECT_EQ(child("3"), "ok");
  Run("start transaction");
  EXPECT_EQ(Failed("insert into T values (3, 'c')"), "9729");
  Run("insert into T values (4, 'd')");
  Run("commit");
  EXPECT_EQ(Rows("select Id, Name from T"),
            (std::vector<TRow>{IdName(1, "a"), IdName(2, "b"), IdName(3, "child"), IdName(4, "d")}));
}

}  // namespace
}  // namespace pictova::db::sql_test
