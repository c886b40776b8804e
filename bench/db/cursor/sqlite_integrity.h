#pragma once
// SQLite's check of a whole database, the anchor of the verification
// benchmarks.

#include <sqlite3.h>

#include <string>

namespace pictova::bench {

// Whether PRAGMA integrity_check finds the database sound.
inline bool SqliteIntegrityOk(sqlite3* sqlite) {
  std::string answer;
  sqlite3_exec(
      sqlite, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &answer, nullptr);
  return answer == "ok";
}

}  // namespace pictova::bench
