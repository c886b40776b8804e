// Faulty statements are refused at Prepare with the engine's parse error:
// code 11949, the line and column of the offending token and the message
// text, before any table is opened or changed.

#include "sql_test_support.h"

#include "db/core/field_types.h"

namespace pictova::db::sql_test {
namespace {

// The statement keywords the parser lists when a text begins with none of them; the empty text and
// "frob" both expect this list.
constexpr char kStatements[] =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, "
    "UPGRADE, START, ROLLBACK, or COMMIT";

// One refused statement: Message holds the error message and the statement context joined by '|',
// which the loop splits to build the full expected text with Parse.
struct TFaultCase {
  const char* Text;
  std::uint32_t Code;
  std::int32_t Line;
  std::int32_t Column;
  // A std::string so that entries can be built by concatenating kStatements.
  std::string Message;
};

// Albums mixes integer, 15-character string, memo, graphic and boolean fields so each type check
// can be provoked; Other is a second table for joins, sub-queries and duplicate-name cases.
class ErrorsTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    CreateTable("Albums", {Field("Id", fldInteger), Field("Name", fldString, 0, 15), Field("Note", fldBlob, fldstMemo),
                           Field("Pic", fldBlob, fldstGraphic), Field("IsLocked", fldBoolean)});
    CreateTable("Other", {Field("Id", fldInteger), Field("X", fldInteger)});
  }
};

std::string Parse(const std::string& message, const std::string& context, int line, int column) {
  return "SQL parsing error - " + message + " in " + context + " at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

// Every case must fail with its code, line, column and text all matching, and the table must still
// be empty after them.
TEST_F(ErrorsTest, FaultyStatementsRaiseTheParseErrorAtTheOffendingToken) {
  const std::vector<TFaultCase> cases = {
      {"", 11949, 1, 1, "Missing " + std::string(kStatements) + "|SQL statement"},
      {"frob", 11949, 1, 1, "Expected " + std::string(kStatements) + " but instead found frob|SQL statement"},
      {"CREATE foo", 11949, 1, 8, "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found foo|SQL statement"},
      {"DROP x", 11949, 1, 6, "Expected TABLE or INDEX but instead found x|SQL statement"},
      {"alter index", 11949, 1, 7, "Expected TABLE but instead found index|SQL statement"},
      {"START x", 11949, 1, 7, "Expected TRANSACTION but instead found x|SQL statement"},
      {"( insert", 11949, 1, 3, "Expected SELECT but instead found insert|SQL statement"},
      {"select *", 11949, 1, 9, "Missing FROM|SELECT SQL statement"},
      {"select * from", 11949, 1, 14, "Missing table name|SELECT SQL statement"},
      {"select TOP 10 Id from Albums", 11949, 1, 12, "Expected FROM but instead found 10|SELECT SQL statement"},
      {"select @@ x", 11949, 1, 11, "Expected IDENTITY but instead found x|SELECT SQL statement"},
      {"select @@identity x", 11949, 1, 19, "Expected end of statement but instead found x|SELECT SQL statement"},
      {"select * from Albums order by Name union select * from Albums", 11949, 1, 36,
       "Expected end of statement but instead found union|SELECT SQL statement"},
      {"select * from Albums a, Other a", 11949, 1, 15,
       "Duplicate table or table correlation name a|SELECT SQL statement"},
      {"select * from Albums, Albums", 11949, 1, 15,
       "Duplicate table or table correlation name Albums|SELECT SQL statement"},
      {"select * from Albums a inner join Other b on a.Id = b.Id full join Other c on a.Id = c.Id", 11949, 1, 58,
       "Invalid expression full found |SELECT SQL statement"},
      {"select * from Albums full outer join Other on 1 = 1", 11949, 1, 27,
       "Expected end of statement but instead found outer|SELECT SQL statement"},
      {"select * from Albums a join Other b", 11949, 1, 36, "Missing ON|SELECT SQL statement"},
      {"select * from ((Albums a join Other b on a.Id = b.Id) where Id = 1", 11949, 1, 55,
       "Expected ) but instead found where|SELECT SQL statement"},
      {"select * from Albums as", 11949, 1, 24, "Missing table correlation name|SELECT SQL statement"},
      {"select Id into t from Albums union select Id into u from Other", 11949, 1, 46,
       "Invalid expression into found |SELECT SQL statement"},
      {"select Id, ? from Albums", 11949, 1, 12, "Invalid expression ? found |SELECT SQL statement"},
      {"select count(*) from Albums group by Id having count(*) between 1 and 5", 11949, 1, 57,
       "Invalid expression between found |SELECT SQL statement"},
      {"select Id from Albums group x", 11949, 1, 29, "Expected BY but instead found x|SELECT SQL statement"},
      {"select Id from Albums order by Id + 1", 11949, 1, 35,
       "Expected end of statement but instead found +|SELECT SQL statement"},
      {"select Id from Albums order by 'x'", 11949, 1, 32,
       "Expected column name, or constant value but instead found 'x'|SELECT SQL statement"},
      {"select Id from Albums top x", 11949, 1, 27, "Expected Integer but instead found x|SELECT SQL statement"},
      {"select Id from Albums locale code 99999", 11949, 1, 35,
       "Expected locale code but instead found 99999|SELECT SQL statement"},
      {"select Id from Albums locale nonsense", 11949, 1, 30,
       "Expected locale constant but instead found nonsense|SELECT SQL statement"},
      // What stands where a password belongs is never shown.
      {"select Id from Albums encrypted 'x'", 11949, 1, 33,
       "Expected WITH but instead found ********|SELECT SQL statement"},
      {"select Id from Albums encrypted with 5", 11949, 1, 38,
       "Expected String but instead found ********|SELECT SQL statement"},
      {"select Id from Albums encrypted with ;", 11949, 1, 38,
       "Expected String but instead found ;|SELECT SQL statement"},
      {"insert Albums values (1)", 11949, 1, 8, "Expected INTO but instead found Albums|INSERT SQL statement"},
      {"insert into Albums Id", 11949, 1, 22, "Missing VALUES or SELECT|INSERT SQL statement"},
      {"insert into Albums (Id) (select Id from Other)", 11949, 1, 25,
       "Expected VALUES or SELECT but instead found (|INSERT SQL statement"},
      {"insert into Albums (Id) values (1) commit", 11949, 1, 42, "Missing INTERVAL and/or FLUSH|INSERT SQL statement"},
      {"insert into Albums (Id) values (1) commit interval x", 11949, 1, 52,
       "Expected Integer but instead found x|INSERT SQL statement"},
      {"update 5 set Id = 1", 11949, 1, 8, "Expected table name but instead found 5|UPDATE SQL statement"},
      {"update Albums Id = 1", 11949, 1, 18, "Expected SET but instead found =|UPDATE SQL statement"},
      {"update Albums set Id 1", 11949, 1, 22, "Expected = but instead found 1|UPDATE SQL statement"},
      {"update Albums set Id = 1 from Other", 11949, 1, 31,
       "Expected UPDATE table name but instead found Other|UPDATE SQL statement"},
      {"update Albums a set a.Id = 1 from Albums b", 11949, 1, 42,
       "Expected UPDATE table correlation name but instead found b|UPDATE SQL statement"},
      {"delete Albums", 11949, 1, 8, "Expected FROM but instead found Albums|DELETE SQL statement"},
      {"delete from Albums where Id = 1 nojoinoptimize x", 11949, 1, 48,
       "Expected end of statement but instead found x|DELETE SQL statement"},
      // Validation.
      {"select Nope from Albums", 11949, 1, 8, "Expected column name but instead found Nope|SELECT SQL statement"},
      {"select Id\r\nfrom Albums\r\n  where Nope = 1", 11949, 3, 9,
       "Expected column name but instead found Nope|SELECT SQL statement"},
      {"select a.* from Albums b", 11949, 1, 8, "Expected column name but instead found a.*|SELECT SQL statement"},
      {"select * x from Albums", 11949, 1, 10, "Invalid use of column correlation name x|SELECT SQL statement"},
      {"select NULL from Albums", 11949, 1, 8, "Invalid column expression|SELECT SQL statement"},
      // A NULL constant leaves an arithmetic result without a type too.
      {"select Id + NULL from Albums", 11949, 1, 13, "Invalid column expression|SELECT SQL statement"},
      {"select NULL + 5 from Albums", 11949, 1, 15, "Invalid column expression|SELECT SQL statement"},
      {"select Id, -NULL from Albums", 11949, 1, 13, "Invalid column expression|SELECT SQL statement"},
      {"select Name from Albums having count(*) > 1", 11949, 1, 32,
       "A GROUP BY clause must exist in order to use the HAVING clause|SELECT SQL statement"},
      {"select Id, count(*) from Albums", 11949, 1, 12,
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing|SELECT SQL statement"},
      {"select sum(Id) + Id from Albums", 11949, 1, 18,
       "Invalid use of non-aggregated column in expression|SELECT SQL statement"},
      {"select sum(max(Id)) from Albums", 11949, 1, 12, "Invalid nesting of aggregate functions|SELECT SQL statement"},
      {"select Id from Albums order by 3", 11949, 1, 32,
       "Expected column number but instead found 3|SELECT SQL statement"},
      {"select Id from Albums order by Name", 11949, 1, 32,
       "Expected column name but instead found Name|SELECT SQL statement"},
      {"select Pic from Albums order by Pic", 11949, 1, 33, "Invalid ORDER BY BLOB column name|SELECT SQL statement"},
      {"select Pic from Albums order by 1", 11949, 1, 33, "Invalid ORDER BY BLOB column number|SELECT SQL statement"},
      {"select Id, Pic from Albums group by Id, Pic", 11949, 1, 41,
       "Invalid GROUP BY BLOB column name|SELECT SQL statement"},
      {"select distinct Pic from Albums", 11949, 1, 17, "Invalid DISTINCT BLOB column|SELECT SQL statement"},
      {"select Id, count(*) from Albums group by Id having sum(Id) > 1", 11949, 1, 52,
       "Expression in HAVING clause not found in source columns|SELECT SQL statement"},
      {"select Id from Albums group by Id having count(*) > 1", 11949, 1, 42,
       "Expression in HAVING clause not found in source columns|SELECT SQL statement"},
      {"select a.Id from Albums a, Other f where a.Id = f.Id group by f.X having count(*) > 1", 11949, 1, 74,
       "Expression in HAVING clause not found in source columns|SELECT SQL statement"},
      {"select Id from Albums where Id in (select Id, X from Other)", 11949, 1, 47,
       "The number of columns in an IN sub-query cannot be more than 1|SELECT SQL statement"},
      {"select Id from Albums where Name", 11949, 1, 29,
       "Expected NULL, Boolean expression but instead found Name|SELECT SQL statement"},
      {"select Id from Albums where Id = 'x'", 11949, 1, 34,
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'x'|SELECT SQL statement"},
      {"insert into Albums values (1, 'x')", 11949, 1, 20,
       "The number of columns must match match the number of values|INSERT SQL statement"},
      // Each column "*" stands for checks its own value.
      {"insert into Albums values (1, 'x', 'n', 'p', true)", 11949, 1, 41,
       "Expected NULL, Memo, Graphic, or BLOB expression but instead found 'p'|INSERT SQL statement"},
      {"insert into Albums values (1, 'x', 'n', null, 'y')", 11949, 1, 47,
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "'y'|INSERT SQL statement"},
      {"insert into Albums values ('1', 'x', 'n', null, true)", 11949, 1, 28,
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found '1'|INSERT SQL statement"},
      {"insert into Albums (Id, Name) values (1)", 11949, 1, 25,
       "The number of columns must match match the number of values|INSERT SQL statement"},
      {"insert into Albums (Nope) values (1)", 11949, 1, 21,
       "Expected column name but instead found Nope|INSERT SQL statement"},
      {"insert into Albums (Id) values (Id)", 11949, 1, 33,
       "Expected column name but instead found Id|INSERT SQL statement"},
      {"update Albums set Pic = 'x'", 11949, 1, 25,
       "Expected NULL, Memo, Graphic, or BLOB expression but instead found 'x'|UPDATE SQL statement"},
      {"update Albums set Other.Id = 1", 11949, 1, 19,
       "Expected column name but instead found Other.Id|UPDATE SQL statement"},
  };
  // SCOPED_TRACE tags each failed expectation with the statement text, since one loop runs all the
  // cases.
  for (const TFaultCase& fault : cases) {
    SCOPED_TRACE(fault.Text);
    const TFailure failure = Fail(fault.Text);
    // Splits at the first '|': the part before it is the message and the part after it is the
    // context; no message here contains a '|' of its own.
    const std::size_t bar = fault.Message.find('|');
    EXPECT_EQ(failure.Code, fault.Code);
    EXPECT_EQ(failure.Line, fault.Line);
    EXPECT_EQ(failure.Column, fault.Column);
    // Line and column appear twice, in their own fields and inside the text, so both must agree
    // with the case.
    EXPECT_EQ(failure.Text,
              Parse(fault.Message.substr(0, bar), fault.Message.substr(bar + 1), fault.Line, fault.Column));
  }
  // Nothing was written by the refused statements.
  EXPECT_TRUE(Run("select * from Albums").Rows.empty());
}

TEST_F(ErrorsTest, PositionsCountFromTheScriptOrigin) {
  // A fresh statement object for each case, so the second Prepare does not follow a failed one.
  auto* statement = new TQueryStatement(*database_);
  try {
    statement->Prepare("select Id\nfrom Albums where Nope = 1", 7, 12);
    ADD_FAILURE() << "not refused";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorLine(), 8);
    EXPECT_EQ(error.ErrorColumn(), 19);
  }
  delete statement;
  statement = new TQueryStatement(*database_);
  try {
    statement->Prepare("select Nope from Albums", 7, 12);
    ADD_FAILURE() << "not refused";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorLine(), 7);
    EXPECT_EQ(error.ErrorColumn(), 19);
  }
  delete statement;
}

// The database and the statement's kind an error names are those of the
// text being prepared or run, whichever part of the engine raised it, also
// when one statement object is prepared again after an error or after a
// text of another kind.
TEST_F(ErrorsTest, ErrorsNameTheDatabaseAndTheKindOfTheTextAtHand) {
  // A text to prepare and run, the parameter values Execute binds, and the context the error must
  // name, or nullptr when the text must succeed.
  struct TStep {
    const char* Text;
    std::vector<TValue> Params;
    const char* Context;
  };
  // The steps share one statement object, and their order matters: each one follows a failure or a
  // text of another kind. The UPDATE with a bad sub-query must name SELECT, the kind of the part
  // that failed. The string parameter for an integer column can only be refused once Execute
  // supplies it, after Prepare.
  const std::vector<TStep> steps = {
      {"insert into Albums (Id) values ('x')", {}, "in INSERT SQL statement"},
      {"select Nope from Albums", {}, "in SELECT SQL statement"},
      {"insert into Albums (Id) values (1)", {}, nullptr},
      {"update Albums set Id = 'x'", {}, "in UPDATE SQL statement"},
      {"update Albums set Id = 1 where Id in (select Nope from Other)", {}, "in SELECT SQL statement"},
      {"create\r\n table Albums (Id frob)", {}, "in CREATE TABLE SQL statement"},
      {"insert into Albums (Id) values (?)", {TValue::Str("x")}, "in INSERT SQL statement"},
      {"frob", {}, "in SQL statement"},
  };
  // Read once; the error from every failing step must carry this same name.
  const std::string database = database_->GetDisplayName();
  // A blank name here would make the name comparisons below prove nothing.
  ASSERT_FALSE(database.empty());
  auto* statement = new TQueryStatement(*database_);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Text);
    try {
      // Prepare and Execute run inside one try, so an error from either is caught and checked the
      // same way.
      statement->Prepare(step.Text);
      TDataCursor* cursor = nullptr;
      Execute(*statement, step.Params, cursor);
      // Reached only when nothing was thrown, which is right only for a step with no context.
      EXPECT_EQ(step.Context, nullptr) << "not refused";
    } catch (const EVellumEngineError& error) {
      // A step meant to succeed must not throw; if it does, its error text is shown.
      ASSERT_NE(step.Context, nullptr) << error.ErrorText();
      EXPECT_EQ(error.ErrorDatabaseName(), database);
      // Only the context is matched, as a substring, since the text also carries the message and
      // position.
      EXPECT_NE(error.ErrorText().find(step.Context), std::string::npos) << error.ErrorText();
    }
  }
  delete statement;
}

// Table names written in a statement name tables of its own database (or
// of the in-memory database): a folder part, "." or ".." is refused with
// the engine's access error before any file is touched.
TEST_F(ErrorsTest, TableNamesStayInsideTheDatabase) {
  // Relative and absolute paths with either separator, a drive path, bare "." and "..", a path out
  // of the in-memory database, and INTO targets, across SELECT, INSERT, UPDATE and DELETE.
  for (const char* text :
       {"select * from [../Albums]", "select * from \"/tmp/Albums\"", "select * from [C:\\data\\Albums]",
        "select * from [..]", "select * from [.]", "select * from data\\Albums", "select * from [Memory\\..]",
        "select Id into [../copy] from Albums", "select Id into [/tmp/copy] from Albums",
        "insert into [../Albums] (Id) values (1)", "update [sub/Albums] set Id = 1", "delete from [..\\Albums]"}) {
    SCOPED_TRACE(text);
    const TFailure failure = Fail(text);
    // 11013 is the engine's access error, distinct from the 11949 parse error the other tests
    // expect.
    EXPECT_EQ(failure.Code, 11013u);
    EXPECT_NE(failure.Text.find("Access denied to table or backup file"), std::string::npos) << failure.Text;
  }
  // Neither refused SELECT INTO left a file in the test root or in /tmp.
  EXPECT_FALSE(std::filesystem::exists(Root() / "copy.dat"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/copy.dat"));
  // The in-memory database stays reachable by its name.
  UseMemoryDatabase();
  // T is created while the in-memory database is in use, then reached through that database's name
  // as a prefix.
  CreateTable("T", {Field("Id", fldInteger)});
  // Both a backslash and, inside brackets, a forward slash after Memory reach T, while [Memory\..]
  // above was refused.
  EXPECT_EQ(Run("insert into Memory\\T values (4)").RowsAffected, 1);
  EXPECT_EQ(Run("select * from [Memory/T]").Rows.size(), 1u);
}

}  // namespace
}  // namespace pictova::db::sql_test
