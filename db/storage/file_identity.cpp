#include "db/storage/file_identity.h"

#include "db/core/os_layer.h"
#include "db/storage/engine_file.h"
#include "db/storage/physical_file.h"

namespace pictova::db {

bool GetPathIdentity(const std::string& name, TFileIdentity& identity) { return OSGetFileIdentity(name, identity); }

namespace {

TFileHandle SystemHandleOf(const TEngineFile& file) {
  if (!file.IsOpen() || file.InMemory) return InvalidFileHandle;
  const auto* physical = dynamic_cast<const TPhysicalFile*>(file.UnderlyingFile());
  return physical != nullptr ? physical->SystemHandle() : InvalidFileHandle;
}

}  // namespace

bool GetOpenFileIdentity(const TEngineFile& file, TFileIdentity& identity) {
  const TFileHandle handle = SystemHandleOf(file);
  return handle != InvalidFileHandle && OSGetHandleIdentity(handle, identity);
}

bool GetOpenFileLinkState(const TEngineFile& file, TFileLinkState& state) {
  const TFileHandle handle = SystemHandleOf(file);
  return handle != InvalidFileHandle && OSGetHandleLinkState(handle, state);
}

}  // namespace pictova::db
