#pragma once
// Which file a name or an open engine file stands for (device and inode),
// so that a lock file replaced behind the engine's back can be told from the
// one it holds open. Only files on disk opened through a layer whose handles
// are system descriptors have an identity; the calls answer false otherwise.
// Nothing here throws.

#include <string>

#include "db/core/os_layer.h"
#include "db/core/range_lock_table.h"

namespace pictova::db {

class TEngineFile;

// False when there is no such file (or it cannot be examined).
bool GetPathIdentity(const std::string& name, TFileIdentity& identity);
// False when the file is not open, is in memory or has no system handle.
bool GetOpenFileIdentity(const TEngineFile& file, TFileIdentity& identity);
// The link state of an open engine file, on the same terms.
bool GetOpenFileLinkState(const TEngineFile& file, TFileLinkState& state);

}  // namespace pictova::db
