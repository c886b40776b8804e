#pragma once
// TIdleCursors: the cursors INSERT ... VALUES statements, and UPDATE and
// DELETE statements of one table, leave open on their target tables inside
// a transaction, kept for the next such statement on the same table.
// Opening and closing a table's cursor costs more than appending or changing
// one row, and a load of literal statements prepares a new statement for
// every row.
//
// Only a cursor whose table takes part in the database's transaction is
// parked: the database keeps such a table open to the end of the
// transaction whether or not a cursor is on it, so a parked cursor holds
// nothing a closed one would not. The database has the holder close its
// cursors before every commit and rollback and before a table of theirs is
// opened, created, renamed, deleted or released (TDataDirectory's idle
// cursor holder), so every other statement and cursor finds the table as
// if the parked cursor had been closed. A parked cursor sees other
// sessions' and processes' changes as any open cursor does, at its next
// write.
//
// Ownership: one holder per database, made with its first parked cursor
// and registered with the database as a statement, so that the database
// frees it (and with it every parked cursor) when it is destroyed. Not
// thread-safe: it belongs to its database's session.

#include <memory>
#include <string>
#include <vector>

#include "db/storage/statement_services.h"

namespace pictova::db {

class TDataDirectory;
class TSqlCursor;

class TIdleCursors : public TStatementServices {
 public:
  // The holder of `database`; made and registered when `make`, else null
  // when the database has none.
  static TIdleCursors* Of(TDataDirectory& database, bool make);
  ~TIdleCursors() override;
  TIdleCursors(const TIdleCursors&) = delete;
  TIdleCursors& operator=(const TIdleCursors&) = delete;

  // The parked writable, shared cursor on `tableName` that is append-only
  // or not as `appendOnly` says, taken out; null when none is parked or its
  // table has left the transaction. An append-only cursor stands on the
  // primary index, the others in natural order, as each kind opens.
  std::unique_ptr<TSqlCursor> Take(const std::string& tableName, bool appendOnly);
  // Parks an open writable, shared cursor of this database whose table is
  // in the transaction, cleared of any edit, filter and range, on the index
  // its kind opens on; false, with the cursor left to the caller, when it
  // may not be parked.
  bool Park(std::unique_ptr<TSqlCursor>& cursor);

  // TStatementServices
  void ReleaseIdleCursors(const std::string* tableName) override;

 private:
  explicit TIdleCursors(TDataDirectory& database);

  TDataDirectory& database_;
  std::vector<std::unique_ptr<TSqlCursor>> parked_;
};

}  // namespace pictova::db
