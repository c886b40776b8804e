/*
 * Tells which file a path name or an open engine file stands for by asking the OS layer; an open
 * file is asked through its underlying file's system handle, and one that is closed, in memory or
 * without such a handle yields nothing.
 */
#include "db/storage/file_identity.h"

#include "db/core/os_layer.h"
#include "db/storage/base_file.h"
#include "db/storage/engine_file.h"

namespace pictova::db {

bool GetPathIdentity(const std::string& name, TFileIdentity& identity) { return OSGetFileIdentity(name, identity); }

namespace {

TFileHandle SystemHandleOf(const TEngineFile& file) {
  if (!file.IsOpen() || file.InMemory) return InvalidFileHandle;
  // Asked of the lock file before every read lock: a virtual call, not a
  // type test.
  const TBaseFile* underlying = file.UnderlyingFile();
  return underlying != nullptr ? underlying->SystemHandle() : InvalidFileHandle;
}

}  // namespace

bool GetOpenFileIdentity(const TEngineFile& file, TFileIdentity& identity) {
  const TFileHandle handle = SystemHandleOf(file);
  // The short circuit keeps the OS layer from being asked about an invalid handle.
  return handle != InvalidFileHandle && OSGetHandleIdentity(handle, identity);
}

bool GetOpenFileLinkState(const TEngineFile& file, TFileLinkState& state) {
  const TFileHandle handle = SystemHandleOf(file);
  return handle != InvalidFileHandle && OSGetHandleLinkState(handle, state);
}

}  // namespace pictova::db
