#pragma once
// TStatementServices: what the storage layer knows of an SQL statement
// prepared on a database: that it can be freed, and that it may keep
// cursors open between its statements. The SQL engine's statements derive
// from it and register with their database (TDataDirectory::AddStatement),
// which frees the ones still registered when it is destroyed.

#include <string>

namespace pictova::db {

class TStatementServices {
 public:
  virtual ~TStatementServices() = default;
  // Closes the cursors kept open between statements: those on the table
  // `tableName`, or all of them when null. Never raises.
  virtual void ReleaseIdleCursors(const std::string* /*tableName*/) {}
};

}  // namespace pictova::db
