#pragma once
// TStatementServices: what the storage layer knows of an SQL statement
// prepared on a database: only that it can be freed. The SQL engine's
// statements derive from it and register with their database
// (TDataDirectory::AddStatement), which frees the ones still registered when
// it is destroyed.

namespace pictova::db {

class TStatementServices {
 public:
  virtual ~TStatementServices() = default;
};

}  // namespace pictova::db
