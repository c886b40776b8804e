/*
 * Keeps cursors on tables in the current transaction parked for reuse, one holder per database. Of
 * makes the holder lazily, registers it with the database as a statement and sets it as the
 * database's holder. Park cancels a cursor and appends it, evicting the oldest past four. Take
 * removes the first match. ReleaseIdleCursors closes all parked cursors, or those of one table.
 */
#include "db/sql/sql_idle_cursors.h"

#include "db/sql/sql_cursor.h"
#include "db/storage/data_directory.h"

namespace pictova::db {

namespace {

// A few target tables loaded in turn inside one transaction.
constexpr std::size_t kMaxParked = 4;

}  // namespace

TIdleCursors::TIdleCursors(TDataDirectory& database) : database_(database) {}

TIdleCursors* TIdleCursors::Of(TDataDirectory& database, bool make) {
  // Only this class sets the database's holder.
  auto* holder = static_cast<TIdleCursors*>(database.IdleCursorHolder());
  if (holder != nullptr || !make) return holder;
  // The unique_ptr frees the holder if registering it with the database throws.
  std::unique_ptr<TIdleCursors> made(new TIdleCursors(database));
  database.AddStatement(made.get());
  database.SetIdleCursorHolder(made.get());
  return made.release();
}

TIdleCursors::~TIdleCursors() {
  database_.RemoveStatement(this);
  ReleaseIdleCursors(nullptr);
}

std::unique_ptr<TSqlCursor> TIdleCursors::Take(const std::string& tableName, bool appendOnly) {
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    if (!(*it)->IsAlive() || (*it)->AppendOnly() != appendOnly || !(*it)->OnTable(tableName)) continue;
    std::unique_ptr<TSqlCursor> cursor = std::move(*it);
    parked_.erase(it);
    // The search stops at the first match; a match no longer open or in the transaction is closed
    // here and null returned.
    if (cursor->IsOpen() && cursor->TableInTransaction()) return cursor;
    return nullptr;
  }
  return nullptr;
}

bool TIdleCursors::Park(std::unique_ptr<TSqlCursor>& cursor) {
  if (cursor == nullptr || !cursor->IsAlive() || !cursor->IsOpen() ||
      cursor->ActiveIndex() != (cursor->AppendOnly() ? PrimaryIndex : NaturalOrder) ||
      &cursor->Database() != &database_ || !database_.InTransaction() || !cursor->TableInTransaction() ||
      cursor->HasFilters() || cursor->RangeActive()) {
    return false;
  }
  try {
    cursor->Cancel();
  } catch (const std::exception&) {
    // A failed cancel leaves the cursor with the caller.
    return false;
  }
  // The oldest parked cursor goes first; destroying it closes it.
  if (parked_.size() >= kMaxParked) parked_.erase(parked_.begin());
  parked_.push_back(std::move(cursor));
  return true;
}

void TIdleCursors::ReleaseIdleCursors(const std::string* tableName) {
  // Each cursor leaves the list before it closes: closing reaches the
  // database, which may call back here. Nothing is allocated on the way.
  for (std::size_t at = parked_.size(); at-- > 0;) {
    // A close may call back and shrink the list, so the index is checked again.
    if (at >= parked_.size()) continue;
    // A cursor that is no longer alive is released even when a table is named.
    if (tableName != nullptr && parked_[at]->IsAlive() && !parked_[at]->OnTable(*tableName)) continue;
    std::unique_ptr<TSqlCursor> closing = std::move(parked_[at]);
    parked_.erase(parked_.begin() + static_cast<std::ptrdiff_t>(at));
    closing.reset();
  }
}

}  // namespace pictova::db
