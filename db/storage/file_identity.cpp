#include "db/storage/file_identity.h"

#include <sys/stat.h>

#include "db/storage/engine_file.h"
#include "db/storage/physical_file.h"

namespace pictova::db {

namespace {

TFileIdentity IdentityOf(const struct stat& info) {
  TFileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  return identity;
}

}  // namespace

bool GetPathIdentity(const std::string& name, TFileIdentity& identity) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = IdentityOf(info);
  return true;
}

bool GetOpenFileIdentity(const TEngineFile& file, TFileIdentity& identity) {
  if (!file.IsOpen() || file.InMemory) return false;
  const auto* physical = dynamic_cast<const TPhysicalFile*>(file.UnderlyingFile());
  if (physical == nullptr || physical->SystemHandle() == InvalidFileHandle) return false;
  struct stat info {};
  if (::fstat(static_cast<int>(physical->SystemHandle()), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = IdentityOf(info);
  return true;
}

}  // namespace pictova::db
