// The databases a session has open.

#include <algorithm>

#include "db/core/os_layer.h"
#include "db/core/path_names.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"
#include "db/storage/file_table.h"

namespace pictova::db {

// Passes open flags of 0. Flags and keepTablesOpen are applied only when a new directory object is
// created; a reused one keeps the settings it was made with.
TDataDirectory* TDataSession::OpenDirectory(const std::string& databaseName, const std::string& directory,
                                            bool keepTablesOpen) {
  return OpenDirectory(databaseName, directory, 0, keepTablesOpen);
}

TDataDirectory* TDataSession::OpenDirectory(const std::string& databaseName, const std::string& directory,
                                            std::uint8_t openFlags, bool keepTablesOpen) {
  // Statements open their databases by folders already in this form
  // (trimmed, forward slashes, ending in one): those are used as given.
  const bool normal = !directory.empty() && static_cast<unsigned char>(directory.front()) > ' ' &&
                      directory.back() == '/' && directory.find('\\') == std::string::npos;
  // Memory and disk databases are kept apart in the lookup below, so a memory database and a disk
  // one in the same folder are never shared.
  const bool memory = IsMemoryDatabaseName(databaseName);
  std::string normalized;
  if (!normal) {
    normalized = TrimBlanks(directory);
    // An empty folder means the process's current directory, but only for disk databases; a memory
    // database keeps its empty folder.
    if (normalized.empty() && !memory) normalized = TrimBlanks(OSGetCurrentDir());
    normalized = AppendPathBackslash(NormalizePathDelimiters(normalized));
  }
  const std::string& folder = normal ? directory : normalized;
  // A match needs the same folder, by CompareFileNames, and the same kind. The database name is
  // not compared, so two names for one folder share one object.
  for (TDataDirectory* database : databases_) {
    if (CompareFileNames(database->Directory(), folder) == 0 &&
        IsMemoryDatabaseName(database->DatabaseName()) == memory) {
      database->IncUse();
      return database;
    }
  }
  // A new directory starts with a use count of 1 for this caller.
  auto* database = new TDataDirectory(*this, folder, databaseName);
  databases_.push_back(database);
  database->IncUse();
  database->KeepTablesOpen = keepTablesOpen;
  database->OpenFlags = openFlags;
  return database;
}

void TDataSession::CloseDirectory(TDataDirectory* database) {
  const auto it = std::find(databases_.begin(), databases_.end(), database);
  // A pointer not in the list, or one already at zero uses, is ignored, so an extra close never
  // deletes twice.
  if (it == databases_.end() || database->UseCount() <= 0) return;
  database->DecUse();
  // Only the last close takes the directory out of the list and deletes it.
  if (database->UseCount() > 0) return;
  databases_.erase(it);
  delete database;
}

// Deletes every directory whatever its use count, taking each out of the list before deleting it.
void TDataSession::FreeAllDirectories() {
  while (!databases_.empty()) {
    TDataDirectory* database = databases_.back();
    databases_.pop_back();
    delete database;
  }
}

}  // namespace pictova::db
