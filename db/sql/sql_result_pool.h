#pragma once
// TResultTablePool: the emptied canned results of one database's
// statements, kept open in memory for the next statement whose result has
// the same definition. Creating, opening and closing a result table costs
// more than running most small queries, and a query component frees and
// prepares its statement again on every use.
//
// Ownership: one pool per database, made on the first canned result and
// registered with the database as a statement, so that the database frees
// it (and with it every parked table) when it is destroyed. A parked entry
// owns its cursor and one use of the in-memory database holding the table.
// Only tables private to their statement are parked: in memory, not
// encrypted, without INTO, emptied first.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/storage/statement_services.h"

namespace pictova::db {

class TDataDirectory;
class TDataSession;
class TSqlCursor;
struct TSqlTableDefinition;

class TResultTablePool : public TStatementServices {
 public:
  // The pool of `database`; made and registered when `make`, else null
  // when the database has none.
  static TResultTablePool* Of(TDataDirectory& database, bool make);
  ~TResultTablePool() override;
  TResultTablePool(const TResultTablePool&) = delete;
  TResultTablePool& operator=(const TResultTablePool&) = delete;

  // Whether a table of this definition may ever be parked.
  static bool Parkable(const TSqlTableDefinition& definition);
  // What a result table's definition and open settings must match to be
  // reused; empty when such a table is never parked.
  static std::string KeyOf(const TSqlTableDefinition& definition);
  // A parked table of a parkable `definition` held in `memory`, or null.
  // The caller gets the cursor; the entry's use of `memory` is given back
  // (the caller holds its own). `key` becomes the definition's key, for
  // parking the table again.
  std::unique_ptr<TSqlCursor> Take(const TSqlTableDefinition& definition, TDataDirectory* memory, std::string& key);
  // Empties the open table and parks it, with `key`, under the caller's use
  // of `memory`; false, with nothing taken, when it cannot be parked.
  bool Park(std::string& key, std::unique_ptr<TSqlCursor>& cursor, TDataDirectory* memory);
  // Remembers that the result of `key` of the statement `text` outgrew
  // memory, so that the next such statement starts on disk: a query
  // component prepares its statement again for every use. Other statements
  // of the same result definition may give few rows and keep memory.
  void NoteOutgrown(const std::string& key, const std::string& text);
  bool Outgrown(const std::string& key, const std::string& text) const;

 private:
  struct TEntry;
  TResultTablePool(TDataDirectory& database);
  void Free(TEntry& entry);

  TDataDirectory& database_;
  TDataSession& session_;
  std::vector<TEntry> entries_;
  std::vector<std::pair<std::string, std::string>> outgrown_;
};

}  // namespace pictova::db
