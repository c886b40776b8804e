#pragma once
// SQLite as the differential oracle of the SQL engine tests: an in-memory
// database with case-sensitive LIKE, statements run on it, and result rows
// compared with this engine's in order or as multisets.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "sql_test_support.h"

namespace pictova::db::sql_test {

class TSqliteOracle {
 public:
  TSqliteOracle();
  ~TSqliteOracle();
  TSqliteOracle(const TSqliteOracle&) = delete;
  TSqliteOracle& operator=(const TSqliteOracle&) = delete;

  void Exec(const std::string& text);
  // False when SQLite refuses the statement.
  bool TryExec(const std::string& text);
  std::vector<TRow> Query(const std::string& text);
  int Changes() const { return sqlite3_changes(db_); }

  // A value written as SQLite literal text.
  static std::string Literal(const TValue& value);
  // Compares in order, or as multisets when the order is not fixed.
  static void Compare(std::vector<TRow> ours, std::vector<TRow> theirs, bool ordered, const std::string& text);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace pictova::db::sql_test
