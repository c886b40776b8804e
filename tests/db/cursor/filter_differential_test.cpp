// Generated filter expressions over generated tables, with and without
// indexes (ascending, descending, without case, compound): the records a
// filter leaves are the same with the optimiser serving conditions from
// indexes, with every record tested one by one, and in sqlite3.
//
// Every condition is written twice: our filter text, and an sqlite
// condition that asks for our meaning where the dialects differ on purpose:
//  - two-valued logic: a comparison with NULL is false, never unknown, and
//    NULL = NULL is true (sqlite: IS, IS NOT, COALESCE(..., 0));
//  - a NULL text reads as the empty text in <, >, <=, >= and BETWEEN
//    (sqlite: COALESCE(Name, ''));
//  - '' is stored as NULL;
//  - LIKE is case-sensitive (sqlite: PRAGMA case_sensitive_like);
//  - a filter text's trailing "*" compares a prefix (sqlite: substr).

#include <sqlite3.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cursor_test_support.h"
#include "db/core/field_types.h"

namespace pictova::db::cursor_test {
namespace {

// A generated row; the empty Name is written as NULL to both stores, and each flag set to true
// makes its number column NULL, leaving the paired value unused.
struct TRow {
  std::int32_t Id = 0;
  std::string Name;  // "" is NULL
  bool AgeNull = false;
  std::int32_t Age = 0;
  bool ScoreNull = false;
  double Score = 0;
};

// One condition in both dialects, built together so that the sqlite text asks for the rows the
// filter text selects under the rules listed in the file's opening comment.
struct TCondition {
  std::string Ours;
  std::string Sqlite;
};

// The index layouts the tables are made with.
struct TLayout {
  const char* Name;
  std::vector<TIndexDescriptor> Indexes;
};

// Fields 1 to 4 are Id, Name, Age and Score, matching the table Build creates; the first layout
// gives the optimiser nothing to serve from an index.
std::vector<TLayout> Layouts() {
  return {
      {"no indexes", {}},
      {"ascending",
       {Index("", {{1}}, true), Index("ByName", {{2}}, false), Index("ByAge", {{3}}, false),
        Index("ByScore", {{4}}, false)}},
      {"descending",
       {Index("", {{1}}, true), Index("ByName", {{2, true}}, false), Index("ByAge", {{3, true}}, false),
        Index("ByScore", {{4, true}}, false)}},
      {"without case", {Index("", {{1}}, true), Index("ByName", {{2}}, false, 0, true), Index("ByAge", {{3}}, false)}},
      {"compound and compressed",
       {Index("", {{1}}, true), Index("AgeName", {{3}, {2, true}}, false, 3),
        Index("NameAge", {{2}, {3}}, false, 1, true), Index("ByScore", {{4}}, false, 2)}},
  };
}

// Draws rows and conditions from a seeded std::mt19937, so a layout's table and its 70 conditions
// come out the same on every run for the same seed.
class TGenerator {
 public:
  explicit TGenerator(std::uint32_t seed) : random_(seed) {}

  // `n` must be positive; the result lies in 0..n-1.
  int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  // Chance(15) is true for 15 of the 100 values Below(100) can give.
  bool Chance(int percent) { return Below(100) < percent; }

  // Texts of the letters a, b, c, A, B, _ (ordered between the cases).
  std::string Text(int longest) {
    // In ASCII 'A' and 'B' sort below '_', which sorts below 'a', 'b' and 'c', so text ordering is
    // exercised on both sides of the underscore.
    static const char letters[] = "abcAB_";
    std::string text;
    // The length is from 1 to `longest`, so a generated text is never empty and never reads as
    // NULL.
    const int length = 1 + Below(longest);
    for (int i = 0; i < length; ++i) text += letters[Below(6)];
    return text;
  }
  std::string Letters(int longest) {
    // No underscore here: sqlite's LIKE takes '_' as a one-character wildcard, so LIKE prefixes
    // are drawn from these letters only.
    static const char letters[] = "abcAB";
    std::string text;
    const int length = 1 + Below(longest);
    for (int i = 0; i < length; ++i) text += letters[Below(5)];
    return text;
  }

  TRow Row(std::int32_t id) {
    TRow row;
    row.Id = id;
    // About 15 in 100 names are NULL; a non-NULL name has 1 to 4 letters, within the field's 8.
    row.Name = Chance(15) ? "" : Text(4);
    row.AgeNull = Chance(15);
    // Age runs from -5 to 34; Score runs from -5.0 to 14.75 in steps of 0.25, which a double holds
    // exactly.
    row.Age = Below(40) - 5;
    row.ScoreNull = Chance(10);
    row.Score = (Below(80) - 20) / 4.0;
    return row;
  }

  // At each level an atom is taken once depth reaches 0 or with a 35 in 100 chance, so
  // Expression(3) nests at most three connectives deep.
  TCondition Expression(int depth) {
    if (depth <= 0 || Chance(35)) return Atom();
    switch (Below(4)) {
      case 0: {
        TCondition a = Expression(depth - 1);
        TCondition b = Expression(depth - 1);
        return {"(" + a.Ours + " AND " + b.Ours + ")", "(" + a.Sqlite + " AND " + b.Sqlite + ")"};
      }
      case 1: {
        TCondition a = Expression(depth - 1);
        TCondition b = Expression(depth - 1);
        return {"(" + a.Ours + " OR " + b.Ours + ")", "(" + a.Sqlite + " OR " + b.Sqlite + ")"};
      }
      case 2: {
        TCondition a = Expression(depth - 1);
        // Every atom's sqlite form yields only 0 or 1, never NULL, so plain NOT, AND and OR in
        // sqlite keep the two-valued meaning of the filter text.
        return {"NOT (" + a.Ours + ")", "(NOT " + a.Sqlite + ")"};
      }
      default: {
        TCondition a = Expression(depth - 1);
        TCondition b = Expression(depth - 1);
        TCondition c = Expression(depth - 1);
        return {"(" + a.Ours + " AND (" + b.Ours + " OR " + c.Ours + "))",
                "(" + a.Sqlite + " AND (" + b.Sqlite + " OR " + c.Sqlite + "))"};
      }
    }
  }

 private:
  static std::string Quote(const std::string& text) { return "'" + text + "'"; }
  // Default stream precision is 6 significant digits, which prints every quarter value of Score
  // exactly, e.g. -4.75.
  static std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }

  const char* Operator() {
    static const char* operators[] = {"=", "<>", "<", ">", "<=", ">="};
    return operators[Below(6)];
  }

  // Our comparison of a number column with a constant (NULL too).
  TCondition NumberCompare(const std::string& column, const std::string& constant, bool isNull) {
    const std::string op = Operator();
    const bool mirrored = Chance(20);
    const std::string ours = mirrored ? constant + " " + Mirror(op) + " " + column : column + " " + op + " " + constant;
    // Against NULL, since NULL = NULL is true, =, <= and >= select the NULL rows, <> selects the
    // others, and < or > select nothing.
    if (isNull) {
      if (op == "=" || op == ">=" || op == "<=") return {ours, "(" + column + " IS NULL)"};
      if (op == "<>") return {ours, "(" + column + " IS NOT NULL)"};
      return {ours, "0"};
    }
    // IS and IS NOT give a NULL column false for = and true for <>, e.g. a NULL Age passes "Age <>
    // 3".
    if (op == "=") return {ours, "(" + column + " IS " + constant + ")"};
    if (op == "<>") return {ours, "(" + column + " IS NOT " + constant + ")"};
    return {ours, "COALESCE(" + column + " " + op + " " + constant + ", 0)"};
  }

  // = and <> read the same either way round and come back unchanged.
  static std::string Mirror(const std::string& op) {
    if (op == "<") return ">";
    if (op == ">") return "<";
    if (op == "<=") return ">=";
    if (op == ">=") return "<=";
    return op;
  }

  // The column is passed separately for each dialect; for ordering operators a NULL name compares
  // as ''.
  TCondition TextCompare(const std::string& ours, const std::string& sqlite, const std::string& constant) {
    const std::string op = Operator();
    const std::string text = ours + " " + op + " " + constant;
    if (op == "=") return {text, "(" + sqlite + " IS " + constant + ")"};
    if (op == "<>") return {text, "(" + sqlite + " IS NOT " + constant + ")"};
    return {text, "(COALESCE(" + sqlite + ", '') " + op + " " + constant + ")"};
  }

  TCondition Atom() {
    switch (Below(15)) {
      case 0:
      case 1: {
        const bool isNull = Chance(10);
        return NumberCompare("Age", isNull ? "NULL" : std::to_string(Below(40) - 5), isNull);
      }
      case 2: {
        const bool isNull = Chance(10);
        return NumberCompare("Score", isNull ? "NULL" : Number((Below(80) - 20) / 4.0), isNull);
      }
      case 3:
      case 4: return TextCompare("Name", "Name", Quote(Text(3)));
      // Both sides go through the same case function, and sqlite's upper and lower map these ASCII
      // letters the same way.
      case 5: {
        const std::string function = Chance(50) ? "UPPER" : "LOWER";
        const std::string value = Quote(Text(3));
        const std::string op = Operator();
        const std::string ours = function + "(Name) " + op + " " + function + "(" + value + ")";
        const std::string column = (function == "UPPER" ? "upper(Name)" : "lower(Name)");
        const std::string constant = (function == "UPPER" ? "upper(" : "lower(") + value + ")";
        if (op == "=") return {ours, "(" + column + " IS " + constant + ")"};
        if (op == "<>") return {ours, "(" + column + " IS NOT " + constant + ")"};
        return {ours, "(COALESCE(" + column + ", '') " + op + " " + constant + ")"};
      }
      case 6: {
        const std::string prefix = Letters(2);
        const bool negated = Chance(30);
        // A NULL name fails LIKE but passes NOT LIKE, which the COALESCE to 0 under NOT
        // reproduces.
        const std::string ours = "Name " + std::string(negated ? "NOT LIKE " : "LIKE ") + Quote(prefix + "%");
        const std::string like = "COALESCE(Name LIKE " + Quote(prefix + "%") + ", 0)";
        return {ours, negated ? "(NOT " + like + ")" : like};
      }
      case 7: {
        // A filter text's own prefix compare.
        const std::string prefix = Text(2);
        const bool negated = Chance(30);
        // A trailing "*" makes this a prefix test; e.g. prefix "aB" is checked in sqlite as
        // substr(Name, 1, 2) = 'aB', and a '_' in the prefix is matched literally because substr
        // has no wildcards.
        const std::string ours = "Name " + std::string(negated ? "<> " : "= ") + Quote(prefix + "*");
        const std::string match =
            "COALESCE(substr(Name, 1, " + std::to_string(prefix.size()) + ") = " + Quote(prefix) + ", 0)";
        return {ours, negated ? "(NOT " + match + ")" : match};
      }
      case 8: {
        int low = Below(40) - 5;
        // `high` can fall up to 2 below `low`; such a range selects no row, and its negation
        // selects every row, NULL ages included.
        int high = low + Below(15) - 2;
        const bool negated = Chance(30);
        const std::string range = std::to_string(low) + " AND " + std::to_string(high);
        const std::string inside = "COALESCE(Age BETWEEN " + range + ", 0)";
        return {"Age " + std::string(negated ? "NOT BETWEEN " : "BETWEEN ") + range,
                negated ? "(NOT " + inside + ")" : inside};
      }
      case 9: {
        // The two bounds are drawn apart, so they are often reversed, giving an empty range.
        const std::string low = Quote(Text(2));
        const std::string high = Quote(Text(2));
        const bool negated = Chance(30);
        const std::string inside = "(COALESCE(Name, '') BETWEEN " + low + " AND " + high + ")";
        return {"Name " + std::string(negated ? "NOT BETWEEN " : "BETWEEN ") + low + " AND " + high,
                negated ? "(NOT " + inside + ")" : inside};
      }
      // Each of the 1 to 4 values may be NULL; chaining IS makes a NULL in the list select the
      // NULL ages, and NOT IN then excludes them.
      case 10: {
        std::string ours;
        std::string sqlite;
        const int count = 1 + Below(4);
        for (int i = 0; i < count; ++i) {
          const bool isNull = Chance(10);
          const std::string value = isNull ? "NULL" : std::to_string(Below(40) - 5);
          ours += (i > 0 ? ", " : "") + value;
          sqlite += std::string(i > 0 ? " OR " : "") + "Age IS " + value;
        }
        const bool negated = Chance(30);
        return {"Age " + std::string(negated ? "NOT IN (" : "IN (") + ours + ")",
                negated ? "(NOT (" + sqlite + "))" : "(" + sqlite + ")"};
      }
      case 11: {
        std::string ours;
        std::string sqlite;
        const int count = 1 + Below(3);
        for (int i = 0; i < count; ++i) {
          const std::string value = Quote(Text(3));
          ours += (i > 0 ? ", " : "") + value;
          sqlite += std::string(i > 0 ? " OR " : "") + "Name IS " + value;
        }
        return {"Name IN (" + ours + ")", "(" + sqlite + ")"};
      }
      case 12: {
        const bool negated = Chance(50);
        const std::string column = Chance(50) ? "Age" : "Name";
        return {column + (negated ? " IS NOT NULL" : " IS NULL"),
                "(" + column + (negated ? " IS NOT NULL)" : " IS NULL)")};
      }
      // The divisor runs from 2 to 6; Age + Id is at least -4, and a zero remainder is the same
      // whichever sign convention the remainder takes, while a NULL Age makes the whole test
      // false.
      case 13: {
        // Conditions no index serves.
        const int n = Below(5) + 2;
        return {"(Age + Id) MOD " + std::to_string(n) + " = 0",
                "COALESCE((Age + Id) % " + std::to_string(n) + " = 0, 0)"};
      }
      default: {
        static const char* constants[][2] = {{"1 = 1", "1"}, {"2 < 1", "0"}, {"TRUE", "1"}};
        const int which = Below(3);
        return {constants[which][0], constants[which][1]};
      }
    }
  }

  std::mt19937 random_;
};

// Each layout has one engine table and one in-memory sqlite database, kept in `cursor_` and
// `sqlite_`; TearDown closes a database left open when the test stops early.
class FilterDifferentialTest : public TCursorFixture {
 protected:
  void TearDown() override {
    if (sqlite_ != nullptr) sqlite3_close(sqlite_);
    TCursorFixture::TearDown();
  }

  // Fills both stores with the same 150 to 349 rows; an empty name or a NULL flag leaves the field
  // unset on our side and writes NULL on sqlite's.
  void Build(const std::string& table, const TLayout& layout, TGenerator& generator) {
    CreateTable(table,
                {Field("Id", fldInteger), Field("Name", fldString, 0, 8), Field("Age", fldInteger),
                 Field("Score", fldFloat)},
                layout.Indexes);
    cursor_ = &NewCursor(table, true);
    cursor_->Open();
    ASSERT_EQ(sqlite3_open(":memory:", &sqlite_), SQLITE_OK);
    Exec("PRAGMA case_sensitive_like = ON");
    Exec("CREATE TABLE t (Id INTEGER, Name TEXT, Age INTEGER, Score REAL)");
    const int count = 150 + generator.Below(200);
    // One commit for all rows.
    const std::vector<std::string> tables{table};
    database_->StartTransaction(&tables);
    for (int id = 1; id <= count; ++id) {
      const TRow row = generator.Row(id);
      std::vector<std::uint8_t> record = NewRecord(*cursor_);
      SetInt(*cursor_, record, 1, row.Id);
      if (!row.Name.empty()) SetText(*cursor_, record, 2, row.Name);
      if (!row.AgeNull) SetInt(*cursor_, record, 3, row.Age);
      if (!row.ScoreNull) cursor_->SetFieldData(4, record.data(), &row.Score);
      cursor_->AppendRecord(record.data(), false, true, false, false, false);
      std::ostringstream insert;
      insert << "INSERT INTO t VALUES (" << row.Id << ", "
             << (row.Name.empty() ? std::string("NULL") : "'" + row.Name + "'") << ", "
             << (row.AgeNull ? std::string("NULL") : std::to_string(row.Age)) << ", "
             << (row.ScoreNull ? std::string("NULL") : std::to_string(row.Score)) << ")";
      Exec(insert.str());
    }
    database_->Commit(false, true);
    // Empty record slots among the records: every fifth record goes.
    cursor_->SwitchIndex(NaturalOrder);
    cursor_->SetToBegin();
    std::vector<std::uint8_t> record = NewRecord(*cursor_);
    database_->StartTransaction(&tables);
    while (cursor_->GetNextRecord(record.data()) == crOK) {
      const std::int32_t id = GetInt(*cursor_, record, 1);
      if (id % 5 != 3) continue;
      cursor_->DeleteRecord(record.data(), true);
      Exec("DELETE FROM t WHERE Id = " + std::to_string(id));
    }
    database_->Commit(false, true);
    // Rebuilt after the deletes: it maps each live record number to its Id, which TestedIds needs
    // to turn bitmap bits into ids.
    numbers_.clear();
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(record.data()) == crOK) {
      numbers_[cursor_->GetCurrentRecordNumber()] = GetInt(*cursor_, record, 1);
    }
  }

  // A failing ASSERT here returns from Exec only; the sqlite message is printed with the statement
  // and then freed.
  void Exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message != nullptr ? message : "");
    sqlite3_free(message);
  }

  std::set<std::int32_t> SqliteIds(const std::string& condition) {
    std::set<std::int32_t> ids;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT Id FROM t WHERE " + condition;
    EXPECT_EQ(sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(statement) == SQLITE_ROW) ids.insert(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    return ids;
  }

  // Reads through the active filter and index, so these are the ids the optimised path leaves.
  std::set<std::int32_t> VisibleIds() {
    std::set<std::int32_t> ids;
    for (const auto& record : ReadAll(*cursor_)) ids.insert(GetInt(*cursor_, record, 1));
    return ids;
  }

  // Every record tested one by one through the filter's own tree.
  std::set<std::int32_t> TestedIds(TFilter& filter) {
    TRecordsBitmap bitmap;
    cursor_->FilterBitmapRecords(bitmap, filter.Tree(), nullptr, nullptr, fmAllRecords);
    std::set<std::int32_t> ids;
    std::int32_t number = 0;
    while (bitmap.FindNext(number, 1)) ids.insert(numbers_.at(number));
    return ids;
  }

  TDataCursor* cursor_ = nullptr;
  sqlite3* sqlite_ = nullptr;
  std::map<std::int32_t, std::int32_t> numbers_;
};

TEST_F(FilterDifferentialTest, OptimisedTestedAndSqliteAgree) {
  int served = 0;
  int checked = 0;
  const std::vector<TLayout> layouts = Layouts();
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE(layouts[l].Name);
    // Each layout gets its own seed, 17 to 21, and so a different table and set of conditions.
    TGenerator generator(static_cast<std::uint32_t>(17 + l));
    Build("T" + std::to_string(l), layouts[l], generator);
    const std::uint8_t orders[] = {NaturalOrder, 1, 0};
    for (int round = 0; round < 70; ++round) {
      const TCondition condition = generator.Expression(3);
      SCOPED_TRACE(condition.Ours);
      const std::set<std::int32_t> expected = SqliteIds(condition.Sqlite);
      TFilter* filter = nullptr;
      // Rounds cycle through natural order, index 1 and index 0; index 1 falls back to natural
      // order when GetIndexCount() is below 1.
      cursor_->SwitchIndex(orders[round % 3] <= cursor_->GetIndexCount() || orders[round % 3] == NaturalOrder
                               ? orders[round % 3]
                               : NaturalOrder);
      cursor_->AddFilter(nullptr, condition.Ours.c_str(), filter, false, false, true, false, nullptr, false, nullptr);
      cursor_->ActivateFilter(filter);
      // Counts the filters the optimiser served in part or in full from an index.
      if (filter->OptimizeLevel() > olUnoptimized) ++served;
      EXPECT_EQ(VisibleIds(), expected) << "optimised";
      EXPECT_EQ(cursor_->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(TestedIds(*filter), expected) << "tested one by one";
      // Dropped each round, so the next filter is the only one active.
      cursor_->DropFilter(filter);
      ++checked;
      if (HasFailure()) return;
    }
    Drop(*cursor_);
    // Closed and set to null here, so TearDown does not close it a second time.
    sqlite3_close(sqlite_);
    sqlite_ = nullptr;
  }
  // 5 layouts times 70 rounds; any earlier return on failure ends the test before this line.
  EXPECT_EQ(checked, 350);
  // With 350 checked, more than 116 conditions must have been served from an index.
  EXPECT_GT(served, checked / 3) << "most conditions were tested record by record";
}

}  // namespace
}  // namespace pictova::db::cursor_test
