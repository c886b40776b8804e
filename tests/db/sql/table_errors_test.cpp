// Faults of the table, index, maintenance and transaction statements: the
// parse error of each at the line and column of the offending text, the
// table layer's errors passed on, names and files that would reach outside
// the database, and passwords that no error text or statement text shows.

#include <unistd.h>

#include <filesystem>

#include "db/core/field_types.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

namespace fs = std::filesystem;

// One parse fault: the statement text, the column the error is expected at (counted from 1 within
// Text), and the message and statement name the expected error text is built from.
struct TFault {
  const char* Text;
  // For "create table t a int)" this is 16, the position of the stray a; for "create table" it is
  // 13, one past the end, where the missing name should start.
  std::int32_t Column;
  const char* Message;
  const char* Context;
};

// Each test starts from a fresh fixture holding one table, T, with an integer key, a varchar and a
// memo column.
class TableErrorsTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    // Note is a memo column, so the table layer's refusal to index it can be checked below.
    Run("create table T (Id integer, Name varchar(20), Note memo, primary key (Id))");
  }

  // The parse error of a statement on line 2 of a script, after a blank.
  void ExpectFault(const TFault& fault) {
    SCOPED_TRACE(fault.Text);
    const std::string text = std::string("\n ") + fault.Text;
    const TFailure failure = Fail(text);
    // The same code is expected for every fault in the table, whichever statement raised it.
    EXPECT_EQ(failure.Code, 11949u);
    EXPECT_EQ(failure.Line, 2);
    EXPECT_EQ(failure.Column, fault.Column + 1);
    // The full text is compared, so the message, the statement name and the reported position must
    // all agree with the Column field.
    EXPECT_EQ(failure.Text, "SQL parsing error - " + std::string(fault.Message) + " in " + fault.Context +
                                " SQL statement at line 2, column " + std::to_string(fault.Column + 1));
  }
};

TEST_F(TableErrorsTest, EachStatementsFaultsAreRaisedAtTheirToken) {
  // Each entry is scanned independently, so entries may name tables that do not exist. Checks of
  // what exists, such as T's columns in CREATE INDEX, are expected only where the message is about
  // a column name.
  const std::vector<TFault> faults = {
      {"create table", 13, "Missing table name", "CREATE TABLE"},
      {"create table t a int)", 16, "Expected ( but instead found a", "CREATE TABLE"},
      {"create table if x (a int)", 17, "Expected NOT but instead found x", "CREATE TABLE"},
      {"create table if not x (a int)", 21, "Expected EXISTS but instead found x", "CREATE TABLE"},
      {"create table t (a int not nul)", 27, "Expected NULL but instead found nul", "CREATE TABLE"},
      {"create table t (a int primary kee)", 31, "Expected KEY but instead found kee", "CREATE TABLE"},
      {"create table t (a int, unique key (a))", 31, "Expected PRIMARY but instead found key", "CREATE TABLE"},
      {"create table t (a int, text idx (a))", 29, "Expected INDEX but instead found idx", "CREATE TABLE"},
      {"create table t (a int index page 10)", 34, "Expected SIZE but instead found 10", "CREATE TABLE"},
      {"create table t (a int index size 10)", 29, "Expected PAGE but instead found size", "CREATE TABLE"},
      // INDEX PAGE SIZE cannot follow a comma: INDEX is read as a column.
      {"create table t (a int, index page size 10)", 30, "Expected SQL data type but instead found page",
       "CREATE TABLE"},
      {"create table t (a int blob size 10)", 28, "Expected BLOCK but instead found size", "CREATE TABLE"},
      {"create table t (a int user major 3)", 34, "Expected VERSION but instead found 3", "CREATE TABLE"},
      {"create table t (a int user 3)", 28, "Expected MAJOR or MINOR but instead found 3", "CREATE TABLE"},
      {"create table t (a int user major version 70000)", 42, "Version number out of range", "CREATE TABLE"},
      {"create table t (a int last 3)", 28, "Expected AUTOINC but instead found 3", "CREATE TABLE"},
      {"create table t (a int text index (a) stop 'x')", 43, "Expected WORDS but instead found 'x'", "CREATE TABLE"},
      {"create table t (a int text index (a) space 'x')", 44, "Expected CHARS but instead found 'x'", "CREATE TABLE"},
      {"create table t (a int text index (a) stop words 5)", 49,
       "Expected NULL, FixedChar, GUID, or String expression but instead found 5", "CREATE TABLE"},
      {"create table t (a int text index (a) stop words a)", 49, "Expected column name but instead found a",
       "CREATE TABLE"},
      {"create table t (a int index page size x)", 39, "Expected Integer but instead found x", "CREATE TABLE"},
      {"create table t (a int default null)", 31, "Expected default expression but instead found null",
       "CREATE TABLE"},
      {"create table t (a int min x)", 27, "Expected minimum expression but instead found x", "CREATE TABLE"},
      {"create table t (a int max ,)", 27, "Expected maximum expression but instead found ,", "CREATE TABLE"},
      {"create table t (a varchar(5) charcase big)", 39, "Expected UPPER, LOWER, or NOCHANGE but instead found big",
       "CREATE TABLE"},
      {"create table t (a int, primary key (a) compress some)", 49,
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found some", "CREATE TABLE"},
      {"create table t (a foo)", 19, "Expected SQL data type but instead found foo", "CREATE TABLE"},
      {"create table t (a", 18, "Missing SQL data type", "CREATE TABLE"},
      {"create table t (a varchar(0))", 19,
       "Length argument must be greater than 0 and less than or equal to 512", "CREATE TABLE"},
      {"create table t (a varchar)", 19, "Length argument must be greater than 0 and less than or equal to 512",
       "CREATE TABLE"},
      {"create table t (a decimal(10, 5))", 31,
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0", "CREATE TABLE"},
      {"create table t (a int, primary key (b))", 37, "Expected column name but instead found b", "CREATE TABLE"},
      {"create table t (a int primary key, b int primary key)", 42, "Duplicate primary key not allowed",
       "CREATE TABLE"},
      {"create table t (a int description)", 35, "Missing )", "CREATE TABLE"},
      {"create unique i on T (a)", 15, "Expected INDEX but instead found i", "CREATE UNIQUE"},
      {"create index i t (a)", 16, "Expected ON but instead found t", "CREATE INDEX"},
      {"create index i on T (Nope)", 22, "Expected column name but instead found Nope", "CREATE INDEX"},
      {"drop index T.", 14, "Missing index name", "DROP INDEX"},
      {"export table T \"x.csv\"", 16, "Expected TO but instead found \"x.csv\"", "EXPORT TABLE"},
      {"import table T to \"x\"", 16, "Expected FROM but instead found to", "IMPORT TABLE"},
      {"export table T to 'x.csv'", 19, "Expected file name but instead found 'x.csv'", "EXPORT TABLE"},
      {"export table T to x with", 25, "Missing HEADERS", "EXPORT TABLE"},
      {"export table T to x date 5", 26, "Expected date format string but instead found 5", "EXPORT TABLE"},
      {"import table T from x time y", 28, "Expected time format string but instead found y", "IMPORT TABLE"},
      {"export table T to x delimiter ''", 31, "Expected character but instead found ''", "EXPORT TABLE"},
      {"import table T from x columns (1)", 32, "Expected column name but instead found 1", "IMPORT TABLE"},
      {"rename table T U", 16, "Expected TO but instead found U", "RENAME TABLE"},
      {"optimize table T on", 20, "Missing index name", "OPTIMIZE TABLE"},
      {"drop table if T", 15, "Expected EXISTS but instead found T", "DROP TABLE"},
      {"alter table T add", 18, "Missing column name", "ALTER TABLE"},
      {"alter table T add c", 20, "Missing SQL data type", "ALTER TABLE"},
      {"alter table T add c int, add c int", 30, "Duplicate c column not allowed", "ALTER TABLE"},
      {"alter table T drop Nope", 20, "Expected column name but instead found Nope", "ALTER TABLE"},
      {"alter table T redefine Nope x int", 24, "Expected column name but instead found Nope", "ALTER TABLE"},
      {"alter table T add primary key (Id)", 19, "Cannot REDEFINE an existing primary index using the ADD keyword",
       "ALTER TABLE"},
      {"alter table T add c int at x", 28, "Expected Integer but instead found x", "ALTER TABLE"},
      {"alter table T add c int at 70000", 28, "Column position out of range", "ALTER TABLE"},
      {"start transaction with", 23, "Missing table name", "START TRANSACTION"},
      {"rollback x", 10, "Expected end of statement but instead found x", "ROLLBACK"},
      {"commit flush x", 14, "Expected end of statement but instead found x", "COMMIT"},
      {"empty table T x", 15, "Expected end of statement but instead found x", "EMPTY TABLE"},
      {"repair table T force", 16, "Expected end of statement but instead found force", "REPAIR TABLE"},
      {"verify table", 13, "Missing table name", "VERIFY TABLE"},
      {"upgrade table T.x", 16, "Expected end of statement but instead found .", "UPGRADE TABLE"},
  };
  // Every entry runs against the same fixture, so a fault that did create or change something
  // would show up in the checks after the loop.
  for (const TFault& fault : faults) ExpectFault(fault);
  // Nothing was made or changed by the refused statements.
  EXPECT_FALSE(fs::exists(Folder() + "t.dat"));
  // T must still be empty and readable after the whole batch of refused statements.
  EXPECT_EQ(Run("select * from T").Rows.size(), 0u);
}

// A definition beyond the table's limits is refused before anything is
// written, at the first column or index too many.
TEST_F(TableErrorsTest, DefinitionsBeyondTheLimitsAreRefused) {
  // Builds "c1 int, c2 int, ..., c1025 int": one column past the limit named in the expected
  // message.
  std::string columns = "create table Wide (";
  for (int i = 1; i <= 1025; ++i) columns += (i > 1 ? ", c" : "c") + std::to_string(i) + " int";
  columns += ")";
  TFailure failure = Fail(columns);
  // find gives a 0-based offset, so +1 turns it into the 1-based column of c1025, where the error
  // is expected.
  EXPECT_EQ(failure.Column, static_cast<std::int32_t>(columns.find("c1025")) + 1);
  EXPECT_NE(failure.Text.find("A table can have at most 1024 columns"), std::string::npos) << failure.Text;
  std::string indexes = "create table Many (";
  // Each of the 32 columns carries its own unique constraint, so each one asks for a secondary
  // index.
  for (int i = 1; i <= 32; ++i) indexes += (i > 1 ? ", c" : "c") + std::to_string(i) + " int unique";
  indexes += ")";
  failure = Fail(indexes);
  // The error is expected at the unique keyword of column c32, not at the start of the statement;
  // searching from "c32" skips the earlier unique keywords.
  EXPECT_EQ(failure.Column, static_cast<std::int32_t>(indexes.find("unique", indexes.find("c32"))) + 1);
  EXPECT_NE(failure.Text.find("A table can have at most 30 secondary indexes"), std::string::npos) << failure.Text;
  // A 61-character column name, one more than the limit in the message.
  EXPECT_NE(Fail("create table Long (" + std::string(61, 'n') + " int)").Text.find("is longer than 60 characters"),
            std::string::npos);
  // A 101-character description, one more than the limit in the message.
  EXPECT_NE(Fail("create table Long (a int description '" + std::string(101, 'd') + "')")
                .Text.find("Description of column a is longer than 100 characters"),
            std::string::npos);
  // Refused definitions leave no data file behind, so the table layer was never asked to create
  // them.
  EXPECT_FALSE(fs::exists(Folder() + "Wide.dat"));
  EXPECT_FALSE(fs::exists(Folder() + "Many.dat"));
  EXPECT_FALSE(fs::exists(Folder() + "Long.dat"));
}

// The table layer's own errors come through unchanged.
TEST_F(TableErrorsTest, TableLayerErrorsPassThrough) {
  // The table layer's messages are passed on word for word, not wrapped in a parse error.
  EXPECT_EQ(Fail("create table T (a int)").Text, "The table 'T' already exists");
  EXPECT_EQ(Fail("empty table Missing").Text, "Table or backup file 'Missing' does not exist");
  // A missing table gives the same code for index creation, drop and rename alike.
  EXPECT_EQ(Fail("create index i on Missing (a)").Code, 11010u);
  EXPECT_EQ(Fail("drop table Missing").Code, 11010u);
  EXPECT_EQ(Fail("rename table Missing to Other").Code, 11010u);
  EXPECT_EQ(Fail("drop index T.Nope").Text, "Invalid secondary index name 'Nope' specified for the table 'T'");
  // Note is the memo column from SetUp.
  EXPECT_EQ(Fail("create index i on T (Note)").Text, "Invalid field 'Note' specified for the index 'i' in the table 'T'");
  // A rename never replaces another table.
  Run("create table U (a int)");
  Run("insert into U values (5)");
  // U already exists, so the rename is refused with the access code instead of overwriting U; the
  // next two checks show that both tables survive as they were.
  EXPECT_EQ(Fail("rename table T to U").Code, 11013u);
  EXPECT_EQ(Run("select * from U").Rows.size(), 1u);
  EXPECT_EQ(Run("select * from T").Rows.size(), 0u);
}

// Table names of every statement, and the files of EXPORT and IMPORT, stay
// inside the database's folder (or the folders the caller allows).
TEST_F(TableErrorsTest, NamesAndFilesStayInside) {
  // Each name tries to leave the database folder through a parent reference, an absolute path, a
  // backslash path or the folder itself, written as a bracketed, quoted or qualified name and in
  // each kind of statement that takes a table name.
  for (const char* text :
       {"create table [../x] (a int)", "create table \"/tmp/x\" (a int)", "drop table [..]", "rename table T to [../U]",
        "rename table [sub\\T] to U", "create index i on [../T] (a)", "drop index [/tmp/T].i", "empty table [..\\T]",
        "start transaction with T, [../T]", "alter table [../T] add c int", "upgrade table [.]",
        "export table [../T] to \"t.csv\""}) {
    SCOPED_TRACE(text);
    const TFailure failure = Fail(text);
    EXPECT_EQ(failure.Code, 11013u);
    // The refusal happens before any file work, which the checks after the loop confirm.
    EXPECT_NE(failure.Text.find("Access denied to table or backup file"), std::string::npos) << failure.Text;
  }
  // Neither the parent folder nor /tmp gains the file the first CREATE named.
  EXPECT_FALSE(fs::exists(Root() / "x.dat"));
  EXPECT_FALSE(fs::exists("/tmp/x.dat"));

  // sub is a real folder inside, and elsewhere lies beside the database folder, outside it.
  fs::create_directories(Folder() + "sub");
  fs::create_directories(Root() / "elsewhere");
  // away looks like a folder inside but leads outside; passwd.csv looks like a file inside but
  // points at a system file.
  fs::create_symlink(Root() / "elsewhere", Folder() + "away");
  fs::create_symlink("/etc/passwd", Folder() + "passwd.csv");
  const std::string inside = Folder() + "sub/t.csv";
  const std::string outside = (Root() / "elsewhere/t.csv").string();
  // Each name reaches outside the database folder, directly or through a link, or is empty.
  for (const std::string& file : {std::string("../t.csv"), std::string("sub/../../t.csv"), std::string("/tmp/t.csv"),
                                   std::string("away/t.csv"), std::string("passwd.csv"), outside,
                                   std::string("..\\t.csv"), std::string("")}) {
    // Both the double-quoted form and the bracketed form of a file name are checked, for export
    // and for import.
    for (const char* form : {"export table T to \"%s\"", "import table T from [%s]"}) {
      char text[512];
      // 512 bytes is enough for the longest form with the longest name, the absolute path to
      // elsewhere.
      std::snprintf(text, sizeof text, form, file.c_str());
      SCOPED_TRACE(text);
      const TFailure failure = Fail(text);
      // Unlike a bad table name, a file outside the allowed folders is reported with the parse
      // error code, at the file name.
      EXPECT_EQ(failure.Code, 11949u);
      EXPECT_NE(failure.Text.find("lies outside the folders allowed for EXPORT and IMPORT"), std::string::npos)
          << failure.Text;
      // The column is that of the opening quote or bracket of the file name, the first such
      // character in either form; +1 turns the 0-based offset into a column.
      EXPECT_EQ(failure.Column, std::string(text).find_first_of("\"[") + 1);
    }
  }
  // Files inside are written where they were named; one that exists is
  // replaced whole, and a dangling link at the name is replaced itself.
  for (const auto& [file, written] : std::vector<std::pair<std::string, std::string>>{
           {"t.csv", Folder() + "t.csv"},
           {"sub/t.csv", inside},
           {"sub\\u.csv", Folder() + "sub/u.csv"},
           {Folder() + "sub/v.csv", Folder() + "sub/v.csv"}}) {
    SCOPED_TRACE(file);
    Run("export table T to \"" + file + "\"");
    // A regular file, not a folder or link, must now exist at the expected path.
    EXPECT_TRUE(fs::is_regular_file(written));
  }
  pictova::test::WriteFile(inside, "old");
  // inside is sub/t.csv, already written by the loop above and then overwritten with "old".
  Run("export table T to \"" + inside + "\"");
  EXPECT_NE(pictova::test::ReadFile(inside), "old");
  // The link points at a file outside that does not exist yet.
  fs::create_symlink(Root() / "elsewhere/new.csv", Folder() + "dangling.csv");
  Run("export table T to \"dangling.csv\"");
  // symlink_status does not follow links, so this checks that the name itself became a regular
  // file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Folder() + "dangling.csv")));
  // Nothing was written through the link into the outside folder.
  EXPECT_FALSE(fs::exists(Root() / "elsewhere/new.csv"));
  // The refused exports to passwd.csv left the link itself in place.
  EXPECT_TRUE(fs::is_symlink(Folder() + "passwd.csv"));
  // A failure of the file names the file, not the table alone.
  fs::create_directories(Folder() + "folder.csv");
  // The message carries the full path of the file and the reason, after the table's name.
  EXPECT_EQ(Fail("export table T to \"folder.csv\"").Text,
            "An error occurred during the export from the table 'T' - Error writing the file '" + Folder() +
                "folder.csv': it is a folder");
  // A caller may allow other folders; names then start from the first.
  auto* statement = new TQueryStatement(*database_);
  statement->FileFolders = {(Root() / "elsewhere").string()};
  // With an allowed folder given, the relative name is taken from elsewhere, so preparing raises
  // no error.
  EXPECT_NO_THROW(statement->Prepare("import table T from \"t.csv\""));
  delete statement;
  statement = new TQueryStatement(*database_);
  statement->FileFolders = {(Root() / "elsewhere").string()};
  // Once folders are given, the database folder is no longer allowed, so a path inside it is
  // refused at Prepare.
  EXPECT_THROW(statement->Prepare("import table T from \"" + inside + "\""), EVellumEngineError);
  delete statement;
  // The in-memory database has no folder of its own: only allowed folders.
  UseMemoryDatabase();
  CreateTable("M", {Field("Id", fldInteger)});
  // With no folder and no allowed folders, even a plain relative name is refused.
  EXPECT_EQ(Fail("export table M to \"m.csv\"").Code, 11949u);
}

// A password written with ENCRYPTED WITH is never part of an error text,
// of the engine's last error, or of a statement's text.
TEST_F(TableErrorsTest, PasswordsAreNeverShown) {
  // The checks search for the first four characters only, so a cut-off echo of the password would
  // also be caught.
  const std::string password = "Pa55-Secret";
  // The cases cover each way of quoting the password, ENCRYPTED with and without WITH, an
  // unterminated literal, an overlong literal, a fault after the password, an existing table,
  // SELECT, a sub-query, and unterminated quoted names that swallow the password.
  for (const std::string& text : {
           "create table S (a int encrypted with '" + password + "' x)",
           "create table S (a int encrypted '" + password + "')",
           "create table S (a int encrypted with \"" + password + "\")",
           "create table S (a int encrypted with [" + password + "])",
           "create table S (a int encrypted with '" + password,
           "create table S (a int encrypted with '" + password + std::string(300, 'x') + "')",
           "create table S (a int, primary key (b) encrypted with '" + password + "')",
           "create table T (a int encrypted with '" + password + "')",
           "select Nope from T encrypted with '" + password + "'",
           "select Id from T encrypted " + password,
           "select Id from T where Id in (select Id from T encrypted with '" + password + "') x",
           // An unterminated quoted name runs over the password, and the
           // scanner's error echoes what it read.
           "create table S (Id\"autoinc, Name varchar(20)) encrypted with '" + password + "' user major version 2",
           "alter table T add \"\"\" x encrypted with '" + password,
           "alter table T add 'x encrypted  WITH \"" + password + "\" encrypted with '" + password + "'",
           "alter table T add \"x encrypted with [" + password + "] description 'd'",
       }) {
    SCOPED_TRACE(text);
    TResult result;
    // TryRun returns the failure instead of failing the test, so its text can be searched.
    const std::optional<TFailure> failure = TryRun(text, {}, result);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Text.find("Pa55"), std::string::npos) << failure->Text;
    // The engine keeps a last error apart from the failure returned, and both it and the message
    // looked up by its code are searched.
    const TEngineErrorContext last = engine_->LastErrorContext();
    EXPECT_EQ(last.MessageText.find("Pa55"), std::string::npos) << last.MessageText;
    EXPECT_EQ(engine_->GetErrorMessage(last.ErrorCode).find("Pa55"), std::string::npos);
  }
  // The echoed text keeps the password's place and the error its position.
  TResult result;
  const std::optional<TFailure> echoed =
      TryRun("create table S (Id\"autoinc) encrypted with 'It''s-" + password + "' user major version 2", {}, result);
  ASSERT_TRUE(echoed.has_value());
  EXPECT_NE(echoed->Text.find("encrypted with '********"), std::string::npos) << echoed->Text;
  EXPECT_NE(echoed->Text.find("user major version"), std::string::npos) << echoed->Text;
  EXPECT_EQ(echoed->Code, 11949u);
  EXPECT_EQ(echoed->Line, 1);
  // Column 19 is the opening double quote after Id, the unterminated quoted name the scanner
  // failed on; there is no leading newline, so the line is 1.
  EXPECT_EQ(echoed->Column, 19);
  // The statement's text keeps the password's place, not the password.
  auto* statement = new TQueryStatement(*database_);
  statement->Prepare("select Id into Copy from T encrypted with '" + password + "'");
  // The stored text replaces the quoted password with asterisks and drops the quotes, while the
  // rest of the statement stays as written.
  EXPECT_EQ(statement->Query()->StatementText(), "select Id into Copy from T encrypted with ********");
  // The password itself is still kept on the query for use, apart from its displayed text.
  EXPECT_EQ(statement->Query()->Password(), password);
  delete statement;
}

}  // namespace
}  // namespace pictova::db::sql_test
