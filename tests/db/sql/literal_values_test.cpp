// Literal values of INSERT statements, as a load of statement texts writes
// them: each text's answer (the row it stored, read back, or the error it
// raised with its position) for odd numbers, texts and names.

#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

// Fixture that runs one INSERT text at a time against two fixed tables and turns each outcome into
// a single string, so a case's whole result compares with one EXPECT_EQ.
class LiteralValuesTest : public TSqlFixture {
 protected:
  void SetUp() override {
    // The flag is set before the base SetUp is called, so that setup already sees it.
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    // Table L has one column for each kind of literal the cases write. Name holds 12 characters,
    // so 'longer than twelve' is expected back as its first twelve characters without the trailing
    // blank: 'longer than'.
    CreateTable("L", {Field("Id", fldInteger), Field("Big", fldLargeInt), Field("Amount", fldFloat),
                      Field("Name", fldString, 0, 12), Field("Note", fldBlob, fldstMemo), Field("Day", fldDate),
                      Field("Flag", fldBoolean)});
    // The table and both of its columns are named by SQL keywords, so the cases can check quoted,
    // bracketed and bare spellings of such names. Values holds 10 characters.
    CreateTable("Select", {Field("From", fldInteger), Field("Values", fldString, 0, 10)});
  }

  // The rows stored in both tables, or the error's code, position and text.
  std::string Answer(const std::string& text) {
    TResult result;
    // When TryRun reports a failure, the answer is "code line:column text". The cases show parsing
    // errors (11949) with a position, and execution errors (11950) and missing tables (11010) at
    // 0:0.
    if (const std::optional<TFailure> failure = TryRun(text, {}, result)) {
      return std::to_string(failure->Code) + " " + std::to_string(failure->Line) + ":" +
             std::to_string(failure->Column) + " " + failure->Text;
    }
    // Each value is followed by a space and each row ends with ";". A row of Select reads "1
    // 'from' ;".
    std::string rows;
    // Both tables are read into one string, L first. Each case inserts into at most one table, so
    // the other table adds nothing to the answer.
    for (const char* query : {"select * from L", "select * from \"Select\""}) {
      for (const TRow& row : Run(query).Rows) {
        // Show writes texts in single quotes with inner quotes undoubled, and it writes NULL for
        // empty texts. In the cases, '''' comes back as ''' and '' comes back as NULL.
        for (const TValue& value : row) rows += value.Show() + " ";
        rows += ";";
      }
    }
    // Both tables are emptied after a stored row is read, so the next case's answer holds only its
    // own row.
    Run("delete from L");
    Run("delete from \"Select\"");
    return rows;
  }
};

// One case: the statement text and the exact string that Answer must return for it.
struct TLiteralCase {
  std::string Text;
  std::string Answer;
};

TEST_F(LiteralValuesTest, StatementsStoreTheirLiteralsOrRaiseTheirErrors) {
  // A 700-character text is written into the memo column Note and is expected back whole, unlike
  // Name, which is cut at 12 characters.
  const std::string longText(700, 'x');
  // The expected strings also fix the error positions. For example, column 43 is where the Day
  // literal starts in "insert into L values (1, 2, 3, 'a', null, ".
  const std::vector<TLiteralCase> cases = {
      // Integers: leading zeros, nine and ten digits, the ends of each width.
      {"insert into L values (007, 0, 0, 'a', null, null, true)", "7 0 0 'a' NULL NULL TRUE ;"},
      {"insert into L values (999999999, 999999999, 1, 'a', null, null, false)",
       "999999999 999999999 1 'a' NULL NULL FALSE ;"},
      {"insert into L values (1000000000, 2147483647, 1, 'a', null, null, null)",
       "1000000000 2147483647 1 'a' NULL NULL NULL ;"},
      {"insert into L values (2147483648, 1, 1, 'a', null, null, null)",
       "11950 0:0 SQL execution error - Integer overflow"},
      {"insert into L values (-2147483648, -9223372036854775808, -0, 'a', null, null, null)",
       "-2147483648 -9223372036854775808 0 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 9223372036854775807, 1, 'a', null, null, null)",
       "1 9223372036854775807 1 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 9223372036854775808, 1, 'a', null, null, null)",
       "11950 0:0 SQL execution error - Integer overflow"},
      {"insert into L values (-5, +6, - 7, 'a', null, null, null)", "-5 6 -7 'a' NULL NULL NULL ;"},
      // Floats and exponents.
      {"insert into L values (1, 2, 1e3, 'a', null, null, null)", "1 2 1000 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 2, 1.5E+2, 'a', null, null, null)", "1 2 150 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 2, .5, 'a', null, null, null)", "1 2 0.5 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 2, 2.5e-3, 'a', null, null, null)", "1 2 0.0025000000000000001 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 2, 1e, 'a', null, null, null)",
       "11949 1:29 SQL parsing error - Expected numeric expression but instead found 1e in INSERT SQL statement at "
       "line 1, column 29"},
      {"insert into L values (1.0, 2, 3, 'a', null, null, null)", "1 2 3 'a' NULL NULL NULL ;"},
      {"insert into L values (1, 2.5, 3, 'a', null, null, null)", "1 2 3 'a' NULL NULL NULL ;"},
      // Texts: quotes inside, empty, too long for the column, long memos.
      {"insert into L values (1, 2, 3, 'it''s', 'a ''quoted'' word', null, null)",
       "1 2 3 'it's' 'a 'quoted' word' NULL NULL ;"},
      {"insert into L values (1, 2, 3, '''', '''''', null, null)", "1 2 3 ''' '''' NULL NULL ;"},
      {"insert into L values (1, 2, 3, '', '', null, null)", "1 2 3 NULL NULL NULL NULL ;"},
      {"insert into L values (1, 2, 3, 'longer than twelve', null, null, null)",
       "1 2 3 'longer than' NULL NULL NULL ;"},
      {"insert into L values (1, 2, 3, 'a', '" + longText + "', null, null)",
       "1 2 3 'a' '" + longText + "' NULL NULL ;"},
      {"insert into L values (1, 2, 3, 'a\"b', 'c]d', null, null)", "1 2 3 'a\"b' 'c]d' NULL NULL ;"},
      {"insert into L values (1, 2, 3, 'unterminated, null, null, null)",
       "11949 1:32 SQL parsing error - Expected ' but instead found 'unterminated, null, null, null in INSERT SQL "
       "statement at line 1, column 32"},
      // Dates written as texts.
      {"insert into L values (1, 2, 3, 'a', null, '2024-02-29', null)", "1 2 3 'a' NULL 738945 NULL ;"},
      {"insert into L values (1, 2, 3, 'a', null, '2023-02-29', null)",
       "11949 1:43 SQL parsing error - Expected NULL, Date, Time, or Timestamp expression but instead found "
       "'2023-02-29' in INSERT SQL statement at line 1, column 43"},
      {"insert into L values (1, 2, 3, 'a', null, 20240229, null)",
       "11949 1:43 SQL parsing error - Expected NULL, Date, or Timestamp expression but instead found 20240229 in "
       "INSERT SQL statement at line 1, column 43"},
      // Values that do not suit their column, and counts that do not match.
      {"insert into L values ('1', 2, 3, 'a', null, null, null)",
       "11949 1:23 SQL parsing error - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
       "Float, or BCD expression but instead found '1' in INSERT SQL statement at line 1, column 23"},
      {"insert into L values (1, 2, 3, 4, null, null, null)",
       "11949 1:32 SQL parsing error - Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead "
       "found 4 in INSERT SQL statement at line 1, column 32"},
      {"insert into L values (1, 2, 3, 'a', null, null, 'yes')",
       "11949 1:49 SQL parsing error - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt "
       "expression but instead found 'yes' in INSERT SQL statement at line 1, column 49"},
      {"insert into L values (1, 2, 3, 'a', null, null)",
       "11949 1:15 SQL parsing error - The number of columns must match match the number of values in INSERT SQL "
       "statement at line 1, column 15"},
      {"insert into L values (1, 2, 3, 'a', null, null, null, 8)",
       "11949 1:15 SQL parsing error - The number of columns must match match the number of values in INSERT SQL "
       "statement at line 1, column 15"},
      {"insert into L (Name, Id) values ('named', 9)", "9 NULL NULL 'named' NULL NULL NULL ;"},
      {"insert into L (Name, Id) values (9, 'named')",
       "11949 1:34 SQL parsing error - Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead "
       "found 9 in INSERT SQL statement at line 1, column 34"},
      // Keywords as quoted names, and names of a table written otherwise.
      {"insert into \"Select\" values (1, 'from')", "1 'from' ;"},
      {"insert into [Select] (\"Values\", [From]) values ('v', 2)", "2 'v' ;"},
      {"insert into \"Select.dat\" values (3, 'dat')", "3 'dat' ;"},
      {"insert into Select values (1, 'x')", "1 'x' ;"},
      {"insert into Memory\\Nowhere values (1)", "11010 0:0 Table or backup file 'Nowhere' does not exist"},
      {"insert into Nowhere values (1)", "11010 0:0 Table or backup file 'Nowhere' does not exist"},
  };
  // The cases run in order on one fixture. Each case relies on the previous one having left both
  // tables empty.
  for (const TLiteralCase& test : cases) {
    // The statement text is attached to any failure, so a mismatch names its case.
    SCOPED_TRACE(test.Text);
    // EXPECT rather than ASSERT, so every case still runs after one fails.
    EXPECT_EQ(Answer(test.Text), test.Answer);
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
