/*
 * Runs the same SQL on an in-memory SQLite connection as the engine tests run on the engine, and
 * turns SQLite's result rows into TRow values so they can be compared with the engine's. The
 * constructor opens the connection and the destructor closes it. Exec and TryExec run statements
 * that return no rows, and Query prepares one statement and steps it to its end. Compare either
 * matches rows position by position, or first sorts both sides by the shown text of their values
 * so that row order does not count.
 */
#include "sqlite_oracle.h"

#include <algorithm>
#include <iterator>

namespace pictova::db::sql_test {

TSqliteOracle::TSqliteOracle() {
  EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
  Exec("pragma case_sensitive_like = on");
}

TSqliteOracle::~TSqliteOracle() { sqlite3_close(db_); }

void TSqliteOracle::Exec(const std::string& text) {
  char* message = nullptr;
  // EXPECT rather than ASSERT, so a refused statement is recorded with SQLite's message and the
  // test goes on; after a success the message stays null and sqlite3_free of null does nothing.
  EXPECT_EQ(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << text << ": " << (message != nullptr ? message : "");
  sqlite3_free(message);
}

bool TSqliteOracle::TryExec(const std::string& text) {
  char* message = nullptr;
  // The error text is freed unread, because callers only need to know whether SQLite accepted the
  // statement.
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  return code == SQLITE_OK;
}

std::vector<TRow> TSqliteOracle::Query(const std::string& text) {
  std::vector<TRow> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << text << ": " << sqlite3_errmsg(db_);
  // A failed prepare, or text holding no statement, leaves the handle null, so the caller gets no
  // rows.
  if (statement == nullptr) return rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    TRow row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      // Each value is converted by the type SQLite stored for that cell, not by the column's
      // declared type; TEXT and BLOB cells both become strings.
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL: row.push_back(TValue::Null()); break;
        case SQLITE_INTEGER: row.push_back(TValue::Large(sqlite3_column_int64(statement, i))); break;
        case SQLITE_FLOAT: row.push_back(TValue::Real(sqlite3_column_double(statement, i))); break;
        default: row.push_back(TValue::Str(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)))); break;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

std::string TSqliteOracle::Literal(const TValue& value) {
  switch (value.Kind) {
    case TValue::vkNull: return "null";
    case TValue::vkText: return "'" + value.Text + "'";
    default: return std::to_string(value.Integer);
  }
}

void TSqliteOracle::Compare(std::vector<TRow> ours, std::vector<TRow> theirs, bool ordered, const std::string& text) {
  if (!ordered) {
    // Values are ordered by their shown text, not numerically. That is enough here, because both
    // sides are sorted with the same key, so equal multisets end up in the same order.
    const auto less = [](const TRow& a, const TRow& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](const TValue& x, const TValue& y) { return x.Show() < y.Show(); });
    };
    std::sort(ours.begin(), ours.end(), less);
    std::sort(theirs.begin(), theirs.end(), less);
  }
  if (!ordered && ours != theirs) {
    // The rows only one side has, so that a failure shows what differs.
    std::vector<TRow> onlyOurs;
    std::vector<TRow> onlyTheirs;
    const auto less = [](const TRow& a, const TRow& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](const TValue& x, const TValue& y) { return x.Show() < y.Show(); });
    };
    // set_difference needs both inputs sorted by this same ordering, which the sorts above give.
    // Duplicates count: a row present twice here and once in SQLite appears once in onlyOurs.
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs), less);
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs), less);
    const auto show = [](const std::vector<TRow>& rows) {
      std::string text;
      for (const TRow& row : rows) {
        text += "\n   ";
        for (const TValue& value : row) text += " " + value.Show();
      }
      return text;
    };
    ADD_FAILURE() << text << "\n  only here:" << show(onlyOurs) << "\n  only in SQLite:" << show(onlyTheirs);
    return;
  }
  // Reached when the order is fixed, or when the sorted multisets already matched; ASSERT stops at
  // the first differing row and reports its index.
  ASSERT_EQ(ours.size(), theirs.size()) << text;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i], theirs[i]) << text << "\n  row " << i;
  }
}

}  // namespace pictova::db::sql_test
