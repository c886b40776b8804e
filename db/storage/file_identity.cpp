#include "db/storage/file_identity.h"

#include "db/core/os_layer.h"
#include "db/storage/engine_file.h"
#include "db/storage/physical_file.h"

namespace pictova::db {

bool GetPathIdentity(const std::string& name, TFileIdentity& identity) { return OSGetFileIdentity(name, identity); }

bool GetOpenFileIdentity(const TEngineFile& file, TFileIdentity& identity) {
  if (!file.IsOpen() || file.InMemory) return false;
  const auto* physical = dynamic_cast<const TPhysicalFile*>(file.UnderlyingFile());
  if (physical == nullptr || physical->SystemHandle() == InvalidFileHandle) return false;
  return OSGetHandleIdentity(physical->SystemHandle(), identity);
}

}  // namespace pictova::db
