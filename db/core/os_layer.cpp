/*
 * Routes each OS* call to the layer installed at the moment of the call, or to the POSIX layer
 * while none is installed. The base TOSLayer gives its optional calls a failing default that notes
 * EOPNOTSUPP as the pending error. FillFileList splits a mask into folder and pattern, asks the
 * current layer for the folder's files and keeps the names the pattern matches.
 */
#include "db/core/os_layer.h"

#include <atomic>
#include <cerrno>

#include "db/core/locale_string_list.h"
#include "db/core/os_errors.h"
#include "db/core/path_names.h"
#include "db/core/pattern_match.h"

namespace pictova::db {

namespace {
// Null stands for the POSIX layer. The acquire loads pair with the release half of the exchange,
// so a thread that sees a newly installed pointer also sees the layer fully built.
std::atomic<TOSLayer*> gInstalledLayer{nullptr};
}

TOSLayer& CurrentOSLayer() {
  TOSLayer* layer = gInstalledLayer.load(std::memory_order_acquire);
  // The layer is looked up anew on every call, so an install between two calls sends the second
  // one to the new layer; a handle must therefore be closed through the layer that opened it.
  return layer != nullptr ? *layer : DefaultOSLayer();
}

TOSLayer* SetOSLayer(TOSLayer* layer) {
  TOSLayer* previous = gInstalledLayer.exchange(layer, std::memory_order_acq_rel);
  // A null previous value is handed back as the POSIX layer's address. Restoring that pointer, as
  // TScopedOSLayer does, behaves like restoring null, because CurrentOSLayer treats the two alike.
  return previous != nullptr ? previous : &DefaultOSLayer();
}

std::string OSGetCurrentDir() { return CurrentOSLayer().GetCurrentDir(); }
std::string OSGetTempPath() { return CurrentOSLayer().GetTempPath(); }
std::uint8_t OSIsFileReadOnly(const std::string& name) { return CurrentOSLayer().IsFileReadOnly(name); }
std::int32_t OSGetFileDateTime(const std::string& name) { return CurrentOSLayer().GetFileDateTime(name); }
bool OSFileExists(const std::string& name) { return CurrentOSLayer().FileExists(name); }
bool OSGetFileIdentity(const std::string& name, TFileIdentity& identity) {
  return CurrentOSLayer().GetFileIdentity(name, identity);
}
bool OSGetHandleIdentity(TFileHandle handle, TFileIdentity& identity) {
  return CurrentOSLayer().GetHandleIdentity(handle, identity);
}
bool OSGetHandleLinkState(TFileHandle handle, TFileLinkState& state) {
  return CurrentOSLayer().GetHandleLinkState(handle, state);
}
bool OSMakePrivateFolder(const std::string& path) { return CurrentOSLayer().MakePrivateFolder(path); }

TFileHandle OSOpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) {
  return CurrentOSLayer().OpenFile(name, readOnly, exclusive, temporary, hidden);
}

TFileHandle OSCreateFile(const std::string& name, bool temporary, bool hidden) {
  return CurrentOSLayer().CreateFile(name, temporary, hidden);
}

bool OSCloseFile(TFileHandle handle) { return CurrentOSLayer().CloseFile(handle); }
bool OSDeleteFile(const std::string& name, bool temporary) { return CurrentOSLayer().DeleteFile(name, temporary); }

bool OSRenameFile(const std::string& oldName, const std::string& newName) {
  return CurrentOSLayer().RenameFile(oldName, newName);
}

std::int64_t OSPeekFile(const std::string& name, void* buffer, std::int64_t count) {
  return CurrentOSLayer().PeekFile(name, buffer, count);
}

bool OSReplaceFile(const std::string& oldName, const std::string& newName) {
  return CurrentOSLayer().ReplaceFile(oldName, newName);
}

TFileHandle OSCreateUnnamedFile(const std::string& folder) { return CurrentOSLayer().CreateUnnamedFile(folder); }

bool OSLinkUnnamedFile(TFileHandle handle, const std::string& name) {
  return CurrentOSLayer().LinkUnnamedFile(handle, name);
}

// The default for layers that cannot make unnamed files. The pending EOPNOTSUPP matches no case of
// OSErrorToEngineError and becomes its catch-all 11047; callers take it as the signal to fall back
// to a named temporary file.
TFileHandle TOSLayer::CreateUnnamedFile(const std::string& /*folder*/) {
  OSSetLastError(EOPNOTSUPP);
  return InvalidFileHandle;
}

// Only a handle from CreateUnnamedFile can reach this, and the default never hands one out, so it
// just fails the same way.
bool TOSLayer::LinkUnnamedFile(TFileHandle /*handle*/, const std::string& /*name*/) {
  OSSetLastError(EOPNOTSUPP);
  return false;
}

bool OSReplaceHeldFile(TFileHandle handle, const std::string& oldName, const std::string& newName) {
  return CurrentOSLayer().ReplaceHeldFile(handle, oldName, newName);
}

// A layer without this call fails without touching either name, leaving the caller to close the
// handle and use ReplaceFile.
bool TOSLayer::ReplaceHeldFile(TFileHandle /*handle*/, const std::string& /*oldName*/,
                               const std::string& /*newName*/) {
  OSSetLastError(EOPNOTSUPP);
  return false;
}

bool OSTruncateFile(TFileHandle handle) { return CurrentOSLayer().TruncateFile(handle); }
bool OSFlushFile(TFileHandle handle) { return CurrentOSLayer().FlushFile(handle); }
void OSStartFlush(TFileHandle handle, std::int64_t offset, std::int64_t length) {
  CurrentOSLayer().StartFlush(handle, offset, length);
}

bool OSLockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) {
  return CurrentOSLayer().LockFileRange(handle, offset, length);
}

bool OSUnlockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) {
  return CurrentOSLayer().UnlockFileRange(handle, offset, length);
}

// Like the other batched lock calls, this returns whatever the layer says; the base default of
// false means nothing was done, and the caller then works range by range.
bool OSUnlockFileRangesTogether(TFileHandle handle, std::span<const TFileRange> ranges) {
  return CurrentOSLayer().UnlockFileRangesTogether(handle, ranges);
}

bool OSWidenFileRangeLock(TFileHandle handle, std::span<const TFileRange> held, std::int64_t offset,
                          std::int64_t length) {
  return CurrentOSLayer().WidenFileRangeLock(handle, held, offset, length);
}

bool OSNarrowFileRangeLock(TFileHandle handle, std::int64_t offset, std::int64_t length,
                           std::span<const TFileRange> kept) {
  return CurrentOSLayer().NarrowFileRangeLock(handle, offset, length, kept);
}

std::int64_t OSSeekFile(TFileHandle handle, std::int64_t distance, int method) {
  return CurrentOSLayer().SeekFile(handle, distance, method);
}

std::int64_t OSReadFile(TFileHandle handle, void* buffer, std::int64_t count) {
  return CurrentOSLayer().ReadFile(handle, buffer, count);
}

std::int64_t OSWriteFile(TFileHandle handle, const void* buffer, std::int64_t count) {
  return CurrentOSLayer().WriteFile(handle, buffer, count);
}

std::int64_t OSSeekAndReadFile(TFileHandle handle, std::int64_t offset, void* buffer, std::int64_t count,
                               std::int64_t& position) {
  return CurrentOSLayer().SeekAndReadFile(handle, offset, buffer, count, position);
}

bool OSReadFileRanges(TFileHandle handle, std::span<const TReadRange> ranges) {
  return CurrentOSLayer().ReadFileRanges(handle, ranges);
}

// The list is cleared before the folder is read, so a folder that cannot be listed leaves it
// empty.
void FillFileList(std::vector<std::string>& list, const std::string& mask, bool keepExtensions) {
  list.clear();
  // The cut falls at the last "/" or "\": "data/t*.db" lists folder "data" with pattern "t*.db",
  // "/x*" lists "/" with "x*", and a mask without a separator lists "." with the whole mask as
  // pattern.
  const std::size_t cut = mask.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : mask.substr(0, cut));
  const std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
  std::vector<std::string> names;
  // The pending OS error from a failed listing is left as the layer set it.
  if (!CurrentOSLayer().ListFolderFiles(folder, names)) return;
  for (const std::string& name : names) {
    if (!MatchWildcardPattern(name, pattern, false, "", false)) continue;
    list.push_back(keepExtensions ? name : StripFileExtension(name, ""));
  }
}

// Fills a vector first, so the parsing and filtering above serve both overloads. The engine list
// is cleared even when the folder cannot be listed, and names are added one by one through Add.
void FillFileList(TLocaleStringList& list, const std::string& mask, bool keepExtensions) {
  std::vector<std::string> names;
  FillFileList(names, mask, keepExtensions);
  list.Clear();
  for (const std::string& name : names) list.Add(name);
}

}  // namespace pictova::db
