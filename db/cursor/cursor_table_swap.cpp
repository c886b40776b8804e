// The safe rewrite of a whole table: the work happens on a flushed copy
// beside the table while the original is held open exclusively; only then
// do the original's files take the backup extensions and the copy the
// table's name. A crash before the renames leaves the original untouched
// (and a stray copy); a crash between them leaves the original whole under
// its backup names.

#include "db/core/path_names.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"

namespace pictova::db {

namespace {

struct TTableFiles {
  std::string Data;
  std::string Index;
  std::string Blob;
};

TTableFiles FilesOf(const TDataEngine& engine, const std::string& base, bool backup) {
  if (backup) {
    return {base + engine.TableDataBackupExtension, base + engine.TableIndexBackupExtension,
            base + engine.TableBlobBackupExtension};
  }
  return {base + engine.TableDataExtension, base + engine.TableIndexExtension, base + engine.TableBlobExtension};
}

void DeleteIfThere(TDataEngine& engine, const std::string& name, bool inMemory) {
  if (engine.FileExists(name, inMemory)) engine.DeleteFile(name, inMemory);
}

}  // namespace

bool TDataCursor::RewriteThroughCopy(const std::function<bool(TDataCursor& work)>& rewrite) {
  TDataEngine& engine = Engine();
  const bool inMemory = directory_.IsMemoryDatabase();
  const std::string folder = directory_.Directory();
  const std::string work = StripFileExtension(directory_.MakeTempTableName(), engine.TableDataExtension);
  const TTableFiles copy = FilesOf(engine, folder + work, false);
  const auto dropCopy = [&] {
    for (const std::string* name : {&copy.Data, &copy.Index, &copy.Blob}) DeleteIfThere(engine, *name, inMemory);
  };

  // The original stays open, and so closed to everyone else, until the
  // copy is made and mended.
  OpenOnly = true;
  bool result = false;
  try {
    Open();
    table_->FlushBuffers(false, false, true, false, false);
    const int step = GetProgressStep();
    table_->DataFile().CopyToNewFile(copy.Data, 0, step, nullptr, nullptr);
    table_->IndexFile().CopyToNewFile(copy.Index, 0, step, nullptr, nullptr);
    if (table_->BlobFile().Exists()) table_->BlobFile().CopyToNewFile(copy.Blob, 0, step, nullptr, nullptr);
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
  } catch (...) {
    OpenOnly = false;
    UndoAfterFailure([&] {
      Close(true);
      directory_.CloseUnusedTables();
      dropCopy();
    });
    throw;
  }
  OpenOnly = false;
  Close(true);
  directory_.CloseUnusedTables();

  directory_.RenameTable(tableName_, directory_, true, {});
  try {
    directory_.RenameTable(work, directory_, false, tableName_);
  } catch (...) {
    // The original goes back under its name; the mended copy stays beside it.
    UndoAfterFailure([&] {
      const TTableFiles backup = FilesOf(engine, folder + tableName_, true);
      const TTableFiles own = FilesOf(engine, folder + tableName_, false);
      const std::pair<const std::string*, const std::string*> moves[] = {
          {&backup.Data, &own.Data}, {&backup.Index, &own.Index}, {&backup.Blob, &own.Blob}};
      for (const auto& [from, to] : moves) {
        if (engine.FileExists(*from, inMemory) && !engine.FileExists(*to, inMemory)) {
          engine.RenameFile(*from, inMemory, *to);
        }
      }
    });
    throw;
  }
  return result;
}

}  // namespace pictova::db
