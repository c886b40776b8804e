// A canned result starts in memory whatever its tables' sizes: most
// statements give a few rows from large tables, and a table in memory
// needs no file, lock, journal or flush. A result that outgrows memory
// moves to a table of the session's private folder, once for the life of
// its statement, and the run starts again there; later statements of the
// same text and result start there.
#include <atomic>
#include <cstdint>

#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_result_pool.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

std::atomic<std::int64_t> memoryResultLimit{TDataQuery::kDefaultResultMemoryLimit};

}  // namespace

std::int64_t TDataQuery::SetResultMemoryLimit(std::int64_t bytes) { return memoryResultLimit.exchange(bytes); }

std::int64_t TDataQuery::ResultMemoryLimit() { return memoryResultLimit.load(); }

void TDataQuery::ExecuteSelectSpilling() {
  if (liveResult_ || !resultInMemory_ || result_ == nullptr) {
    ExecuteSelect();
    return;
  }
  const std::size_t planLines = owner_.PlanLines().size();
  result_->LimitGrowth(memoryResultLimit.load());
  try {
    ExecuteSelect();
  } catch (const TResultOutgrewMemory&) {
    // The run left nothing behind but its plan lines and the result it
    // filled; a SELECT changes nothing else.
    owner_.DropPlanLinesFrom(planLines);
    SpillResult();
    ExecuteSelect();
  }
}

void TDataQuery::SpillResult() {
  TResultTablePool* pool = TResultTablePool::Of(GetDirectory(), false);
  if (pool != nullptr) pool->NoteOutgrown(resultKey_, StatementText());
  MoveResultToDisk();
  CreateResultTable();
}

// The result's table in memory goes; the statement's result is a table of
// the private folder from here on (a cursor on a new name, not created).
void TDataQuery::MoveResultToDisk() {
  result_ = nullptr;
  resultOwned_.reset();
  if (resultDirectory_ != nullptr) GetSession().CloseDirectory(resultDirectory_);
  resultDirectory_ = nullptr;
  pooledResult_ = false;
  resultKey_.clear();
  resultSpilled_ = true;
  OpenResultCursor();
}

bool TDataQuery::ResultOutgrewBefore() const {
  const TResultTablePool* pool = TResultTablePool::Of(GetDirectory(), false);
  return pool != nullptr && !resultKey_.empty() && pool->Outgrown(resultKey_, StatementText());
}

}  // namespace pictova::db
