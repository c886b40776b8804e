// The safe rewrite of a whole table through a copy: the work happens on a
// flushed copy beside the table while the original is held open
// exclusively; the table rewrite then swaps the copy in, keeping the
// original's files as backups. A failure or a crash at any moment leaves
// the original or the rewritten table whole, and no copy once the table is
// next opened.

#include <optional>

#include "db/cursor/cursor_internal.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

bool TDataCursor::RewriteThroughCopy(const std::function<bool(TDataCursor& work)>& rewrite) {
  const std::string work = FreeWorkTableName();
  // Declared first so that it outlives the open tables: abandoning removes
  // the copy only once nothing holds it.
  std::optional<TTableRewrite> swap;
  bool result = false;
  // The original stays open, and so closed to everyone else, until the
  // copy is made and mended.
  OpenOnly = true;
  try {
    Open();
    swap.emplace(directory_, tableName_, work);
    table_->FlushBuffers(false, false, true, false, false);
    const std::string copy = directory_.Directory() + work;
    const int step = GetProgressStep();
    table_->DataFile().CopyToNewFile(copy + Engine().TableDataExtension, 0, step, nullptr, nullptr);
    table_->IndexFile().CopyToNewFile(copy + Engine().TableIndexExtension, 0, step, nullptr, nullptr);
    TBlobFile& blobs = table_->BlobFile();
    if (blobs.IsOpen()) {
      blobs.CopyToNewFile(copy + Engine().TableBlobExtension, 0, step, nullptr, nullptr);
    } else if (blobs.Exists()) {
      // A BLOB file a damaged header kept closed goes with the copy as it
      // is: the header's repair may make it the table's again.
      TEngineFile raw(Engine());
      raw.SetFileName(blobs.FileName());
      raw.InMemory = blobs.InMemory;
      raw.ReadOnly = true;
      raw.Open();
      raw.CopyToNewFile(copy + Engine().TableBlobExtension, 0, step, nullptr, nullptr);
      raw.Close();
    }
    {
      TDataCursor worker(directory_);
      worker.SetTableName(work);
      worker.SetDisplayTableName(GetDisplayTableName());
      worker.Exclusive = true;
      worker.logOwner_ = logOwner_;
      worker.log_ = log_;
      worker.repairProgressOwner_ = repairProgressOwner_;
      worker.repairProgress_ = repairProgress_;
      worker.progressOwner_ = progressOwner_;
      worker.progress_ = progress_;
      worker.dataLostOwner_ = dataLostOwner_;
      worker.dataLost_ = dataLost_;
      // The rewrite flushes the copy and closes its cursor.
      result = rewrite(worker);
    }
    OpenOnly = false;
    Close(true);
    directory_.CloseUnusedTables();
    // The original's files stay as the backups.
    swap->Commit(true);
  } catch (...) {
    OpenOnly = false;
    UndoAfterFailure([&] {
      Close(true);
      directory_.CloseUnusedTables();
    });
    throw;
  }
  return result;
}

}  // namespace pictova::db
