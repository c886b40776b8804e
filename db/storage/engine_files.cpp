// The engine's two file tables: every create, open, close, rename and
// delete of an engine file goes through them, so that a file is open once
// per process however many engine files use it.

#include <memory>

#include "db/core/os_layer.h"
#include "db/core/os_system.h"
#include "db/core/path_names.h"
#include "db/core/pattern_match.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_table.h"
#include "db/storage/memory_file.h"
#include "db/storage/physical_file.h"

namespace pictova::db {

namespace {

// File-table functions return positive handles on success and negated engine codes on failure.
constexpr std::int32_t kAccessDenied = -static_cast<std::int32_t>(errAccessDenied);
constexpr std::int32_t kFileNotFound = -static_cast<std::int32_t>(errFileNotFound);

// The choice of in-memory or disk object depends only on which table the name belongs to.
std::unique_ptr<TBaseFile> NewFileObject(TDataEngine& engine, const std::string& name, bool inMemory) {
  if (inMemory) return std::make_unique<TMemoryFile>(engine, name);
  return std::make_unique<TPhysicalFile>(engine, name);
}

}  // namespace

// Each table has its own Lock, so calls on memory files and disk files do not block each other.
TFileTable& TDataEngine::Table(bool inMemory) const { return inMemory ? *memoryFiles_ : *physicalFiles_; }

// On a miss, index receives the position where Insert would place the name. CreateFile, OpenFile
// and RenameFile rely on this.
bool TDataEngine::FindFile(const std::string& name, bool inMemory, int& index) const {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  return table.Find(name, index);
}

bool TDataEngine::FileExists(const std::string& name, bool inMemory) const {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  int index = 0;
  if (table.Find(name, index)) return true;
  // An in-memory file exists only as a table entry; a disk file may also exist on disk without
  // being open.
  return !inMemory && OSFileExists(name);
}

std::size_t TDataEngine::FileCount(bool inMemory) const {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  return table.Count();
}

std::int32_t TDataEngine::CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden,
                                     TBaseFile*& file, bool durable) {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  file = nullptr;
  int index = 0;
  if (table.Find(name, index)) {
    TBaseFile* existing = table.At(index);
    // A name that is still open cannot be recreated. A closed entry reuses its object, which
    // starts its content afresh.
    if (existing->OpenHandleCount() > 0) return kAccessDenied;
    existing->Exclusive = true;
    existing->Temporary = temporary;
    existing->Hidden = hidden;
    existing->Durable = durable;
    const std::int32_t handle = existing->CreateNew();
    if (handle > 0) file = existing;
    return handle;
  }
  std::unique_ptr<TBaseFile> created = NewFileObject(*this, name, inMemory);
  created->Exclusive = true;
  created->Temporary = temporary;
  created->Hidden = hidden;
  created->Durable = durable;
  const std::int32_t handle = created->CreateNew();
  // The new object is added to the table only after it receives a handle, so a failed create
  // leaves no entry behind.
  if (handle <= 0) return handle;
  file = created.get();
  table.Insert(index, std::move(created));
  return handle;
}

std::int32_t TDataEngine::OpenFile(const std::string& name, bool inMemory, bool hidden, bool temporary,
                                   bool exclusive, bool& readOnly, bool& attributeReadOnly, TBaseFile*& file) {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  file = nullptr;
  int index = 0;
  TBaseFile* opened = nullptr;
  std::int32_t handle = 0;
  if (table.Find(name, index)) {
    opened = table.At(index);
    // The first opener sets the sharing flags. After that, either side asking for exclusive access
    // is refused: for example, an open made exclusively refuses any later open, and a shared open
    // refuses a later exclusive one.
    if (opened->OpenHandleCount() == 0) {
      opened->Exclusive = exclusive;
      opened->Temporary = temporary;
      opened->Hidden = hidden;
      opened->ReadOnly = readOnly;
    } else if (opened->Exclusive || exclusive) {
      return kAccessDenied;
    }
    handle = opened->OpenHandle();
    if (handle <= 0) return handle;
  } else {
    // An in-memory file not in the table cannot be found anywhere else, so it is reported as not
    // found.
    if (inMemory) return kFileNotFound;
    std::unique_ptr<TBaseFile> created = NewFileObject(*this, name, false);
    created->Exclusive = exclusive;
    created->Temporary = temporary;
    created->Hidden = hidden;
    created->ReadOnly = readOnly;
    handle = created->OpenHandle();
    if (handle <= 0) return handle;
    opened = created.get();
    table.Insert(index, std::move(created));
  }
  // Passes back the read-only state the file ended up with; a shared open reports the state of the
  // first opener.
  readOnly = opened->ReadOnly;
  attributeReadOnly = opened->AttributeReadOnly;
  file = opened;
  return handle;
}

std::int32_t TDataEngine::CloseFile(TBaseFile* file, bool inMemory, std::int32_t handle) {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  const int index = table.IndexOf(file);
  // A file that is not in this table, or that has no handles left, is reported as not found.
  if (index < 0 || file->OpenHandleCount() == 0) return kFileNotFound;
  file->ReleaseHandle(handle);
  if (file->OpenHandleCount() == 0) {
    // A temporary file is deleted when its last handle closes.
    if (file->Temporary) file->Delete();
    // A file of the in-memory database keeps its bytes in the table until
    // it is deleted.
    if (!inMemory || file->Temporary) table.Remove(index);
  }
  return 0;
}

std::int32_t TDataEngine::RenameFile(const std::string& name, bool inMemory, const std::string& newName) {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  int newIndex = 0;
  // The new name is refused if it is already in the table, even when that file is closed.
  if (table.Find(newName, newIndex)) return kAccessDenied;
  int index = 0;
  if (table.Find(name, index)) {
    TBaseFile* file = table.At(index);
    if (file->OpenHandleCount() > 0) return kAccessDenied;
    const std::int32_t result = file->Rename(newName);
    if (result < 0) return result;
    // The entry is taken out and looked up again under its new name, so that it is reinserted at
    // the position that name sorts to.
    std::unique_ptr<TBaseFile> moved = table.Remove(index);
    table.Find(newName, newIndex);
    table.Insert(newIndex, std::move(moved));
    return 0;
  }
  if (inMemory) return kFileNotFound;
  // A file that is not open is renamed on disk through a short-lived object that holds no handle.
  TPhysicalFile closed(*this, name);
  return closed.Rename(newName);
}

std::int32_t TDataEngine::DeleteFile(const std::string& name, bool inMemory) {
  TFileTable& table = Table(inMemory);
  TCriticalSectionGuard guard(table.Lock);
  int index = 0;
  if (table.Find(name, index)) {
    TBaseFile* file = table.At(index);
    // An open file cannot be deleted; a failed delete keeps its table entry.
    if (file->OpenHandleCount() > 0) return kAccessDenied;
    const std::int32_t result = file->Delete();
    if (result < 0) return result;
    table.Remove(index);
    return 0;
  }
  if (inMemory) return kFileNotFound;
  TPhysicalFile closed(*this, name);
  return closed.Delete();
}

void TDataEngine::ListFiles(bool inMemory, const std::string& mask, std::vector<std::string>& list,
                            bool keepExtensions) const {
  if (!inMemory) {
    // Disk files are listed from the disk, not from the table.
    FillFileList(list, mask, keepExtensions);
    return;
  }
  list.clear();
  TFileTable& table = Table(true);
  TCriticalSectionGuard guard(table.Lock);
  for (std::size_t i = 0; i < table.Count(); ++i) {
    const std::string& fullName = table.At(static_cast<int>(i))->Name();
    if (!MatchWildcardPattern(fullName, mask, false, "", false)) continue;
    std::string name = ExtractFileBaseName(fullName, "");
    if (keepExtensions) {
      // With keepExtensions the name is everything after the last slash or backslash. For example,
      // "db/tmp/a.dat" gives "a.dat".
      const std::size_t cut = fullName.find_last_of("/\\");
      name = cut == std::string::npos ? fullName : fullName.substr(cut + 1);
    }
    list.push_back(name);
  }
}

std::string TDataEngine::MakeUniqueFileName(const std::string& directory, const std::string& extension,
                                            bool inMemory) const {
  const std::string folder = AppendPathBackslash(directory);
  // The first five digits of the thread ID keep names from different threads apart.
  const std::string thread = std::to_string(OSGetThreadID()).substr(0, 5);
  for (std::uint64_t counter = 0;; ++counter) {
    // With thread ID 1234567 and extension ".tmp", the loop tries folder + "123450.tmp", then
    // "123451.tmp", and so on, until one does not exist.
    std::string name = folder + thread + std::to_string(counter) + extension;
    if (!FileExists(name, inMemory)) return name;
  }
}

}  // namespace pictova::db
