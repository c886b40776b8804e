#pragma once
// The engine's only road to the file system.
//
// TOSLayer is the replaceable interface; the OS* free functions below call
// the layer currently installed (the POSIX layer unless a test installed
// another with SetOSLayer). A test of the storage layer derives from
// TForwardingOSLayer, overrides the calls it wants to fail and installs it
// for the duration of the test (TScopedOSLayer).
//
// Conventions of every call: names are UTF-8 paths with "/"; handles are
// those the layer handed out (InvalidFileHandle means failure); offsets,
// lengths and positions are 64-bit. Nothing throws: a failure returns false,
// -1, 255 or InvalidFileHandle and notes its errno as the thread's pending
// OS error (os_errors.h), which the caller reads at once.
//
// File semantics the engine relies on (the POSIX layer's, and any
// replacement's):
// - OpenFile opens an existing file only, never creates one. A file opened
//   exclusively excludes every other open of it, in this process or another;
//   a shared open excludes an exclusive one (EWOULDBLOCK). The POSIX layer
//   keeps share modes as an open-file-description lock on the byte at
//   ShareModeLockOffset: a read lock for a shared open, a write lock for an
//   exclusive one. A write lock needs a descriptor open for writing, so an
//   exclusive read-only open takes one when this process may write the file
//   (the handle still refuses writes); when it may not (no write permission,
//   a read-only file system) it holds the read lock only, which keeps out
//   exclusive opens but not shared ones.
// - CreateFile creates or empties a file and holds it exclusively; a
//   temporary file must not exist yet (it is created with O_EXCL).
//   Nothing needs a temporary file after a crash: neither its creation nor
//   its deletion (DeleteFile's flag) flushes its folder.
// - Each handle has its own position: SeekFile moves it, ReadFile and
//   WriteFile transfer at it and advance it, TruncateFile cuts the file there.
//   A short read or write is not a failure here.
// - LockFileRange takes a non-blocking exclusive lock on [offset, offset +
//   length); it fails at once when any part of the range is held through any
//   handle, of this process (even the same handle) or of another. Ranges may
//   lie far beyond the end of the file, but never take in the share-mode
//   byte (EINVAL). UnlockFileRange releases exactly a range this handle
//   locked; closing a handle releases its ranges.
// - FlushFile is fdatasync (the data and the length, not the times);
//   creating, renaming and deleting a file also flush its folder.
//   RenameFile never replaces an existing file; ReplaceFile does
//   (a symbolic link under the new name is replaced itself, never followed).
//   A file open through a handle cannot be deleted or renamed (EWOULDBLOCK).
// The layer keeps per-handle state only; it is safe to call from any thread,
// but one handle must not be used by two threads at once.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pictova::db {

struct TFileIdentity;

using TFileHandle = std::intptr_t;

// What every unlink, rename or new link of a file moves: its link count and
// its status-change time. Equal states of one open file mean the names
// leading to it were not touched in between (as far as the file system
// keeps the time finely enough).
struct TFileLinkState {
  std::uint64_t links = 0;
  std::int64_t changeSeconds = 0;
  std::int64_t changeNanoseconds = 0;
  bool operator==(const TFileLinkState&) const = default;
};
inline constexpr TFileHandle InvalidFileHandle = -1;

// The byte whose lock holds a handle's share mode: 2^62, far beyond the end
// of any file and outside every range of the lock scheme, which lies within
// a few gigabytes of the top of the offset range (or below 2^32).
inline constexpr std::int64_t ShareModeLockOffset = std::int64_t{1} << 62;

// A byte range [offset, offset + length).
struct TFileRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// One part of a batched read (TOSLayer::ReadFileRanges): `count` bytes at
// `offset` into `buffer`.
struct TReadRange {
  std::int64_t offset = 0;
  void* buffer = nullptr;
  std::int64_t count = 0;
};

// Origins of OSSeekFile.
inline constexpr int osSeekFromStart = 0;
inline constexpr int osSeekFromCurrent = 1;
inline constexpr int osSeekFromEnd = 2;

class TOSLayer {
 public:
  virtual ~TOSLayer() = default;

  virtual std::string GetCurrentDir() = 0;
  // Ends with "/".
  virtual std::string GetTempPath() = 0;

  // 1 when the file may not be written (no write permission bit, or no write
  // access for this process), 0 when it may, 255 when it cannot be found
  // (pending error ENOENT).
  virtual std::uint8_t IsFileReadOnly(const std::string& name) = 0;
  // Last modification as a 32-bit DOS date-time in local time; -1 when there
  // is no such file, the name is a folder or the date is outside 1980-2107.
  virtual std::int32_t GetFileDateTime(const std::string& name) = 0;
  // True for an existing name that is not a folder, whatever its date.
  virtual bool FileExists(const std::string& name) = 0;
  // The names (without folder) of the files in a folder that are not
  // folders themselves, in the order the file system gives them.
  virtual bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names) = 0;
  // Device and inode of a regular file, by name (links followed) or by an
  // open handle; false for a folder or anything that cannot be examined.
  virtual bool GetFileIdentity(const std::string& name, TFileIdentity& identity) = 0;
  virtual bool GetHandleIdentity(TFileHandle handle, TFileIdentity& identity) = 0;
  // The link state of an open file (no name is looked up); false when it
  // cannot be examined, and always for a layer without it.
  virtual bool GetHandleLinkState(TFileHandle /*handle*/, TFileLinkState& /*state*/) { return false; }
  // Makes a folder with mode 0700 unless the name exists; true when the
  // name then is a real folder (never a link) owned by this user and closed
  // to everyone else.
  virtual bool MakePrivateFolder(const std::string& path) = 0;

  virtual TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                               bool hidden) = 0;
  virtual TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) = 0;
  virtual bool CloseFile(TFileHandle handle) = 0;
  virtual bool DeleteFile(const std::string& name, bool temporary) = 0;
  virtual bool RenameFile(const std::string& oldName, const std::string& newName) = 0;
  virtual bool ReplaceFile(const std::string& oldName, const std::string& newName) = 0;
  // A file without a name in `folder`, held exclusively, that only
  // LinkUnnamedFile names: a process that dies while writing it leaves
  // nothing behind. InvalidFileHandle where the file system cannot make
  // one, and always for a layer without it (EOPNOTSUPP); the caller then
  // writes a named temporary file instead.
  virtual TFileHandle CreateUnnamedFile(const std::string& folder);
  // Names an unnamed file, never replacing an existing name (EEXIST), and
  // flushes the folder.
  virtual bool LinkUnnamedFile(TFileHandle handle, const std::string& name);
  // ReplaceFile for the file that `handle` holds under `oldName` (EINVAL
  // when the name leads elsewhere): the handle goes on holding it through
  // the rename, so nobody takes the file between its last write and its
  // new name. EOPNOTSUPP for a layer without it: the caller then closes
  // the handle and calls ReplaceFile.
  virtual bool ReplaceHeldFile(TFileHandle handle, const std::string& oldName, const std::string& newName);
  virtual bool TruncateFile(TFileHandle handle) = 0;
  virtual bool FlushFile(TFileHandle handle) = 0;
  // Starts writing the file's changed pages in [offset, offset + length)
  // (a length of 0: to the end of the file) without waiting for them, so
  // that the flushes that follow find the device at work already. Only a
  // hint: it makes nothing durable (FlushFile does) and never fails.
  virtual void StartFlush(TFileHandle /*handle*/, std::int64_t /*offset*/, std::int64_t /*length*/) {}
  virtual bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) = 0;
  virtual bool UnlockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) = 0;
  // Releases several ranges this handle locked in one go; false, releasing
  // none, when it cannot (always for a layer without it): the caller then
  // gives them back one by one.
  virtual bool UnlockFileRangesTogether(TFileHandle /*handle*/, std::span<const TFileRange> /*ranges*/) {
    return false;
  }
  // Takes [offset, offset + length) in place of the ranges `held` (in
  // ascending order) that the handle holds inside it, none of which is let
  // go in between; false, changing nothing, when anybody else holds a byte
  // of it (always for a layer without it).
  virtual bool WidenFileRangeLock(TFileHandle /*handle*/, std::span<const TFileRange> /*held*/, std::int64_t /*offset*/,
                                  std::int64_t /*length*/) {
    return false;
  }
  // Gives back a range taken by WidenFileRangeLock except the ranges `kept`
  // (in ascending order, inside it), which stay held, each as if locked on
  // its own, without being let go in between.
  virtual bool NarrowFileRangeLock(TFileHandle /*handle*/, std::int64_t /*offset*/, std::int64_t /*length*/,
                                   std::span<const TFileRange> /*kept*/) {
    return false;
  }
  // The new position, or -1 for a bad handle or a position before 0.
  virtual std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) = 0;
  // Bytes transferred (fewer at the end of the file), or -1 when nothing
  // could be transferred.
  virtual std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) = 0;
  virtual std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) = 0;
  // SeekFile(handle, offset, osSeekFromStart) into `position`, then, when
  // that worked, ReadFile: its result (-1 without a read after a failed
  // seek). A layer that can do both in one step overrides it; the others
  // (a forwarding layer among them) keep the two calls, so that what they
  // see of seeks and reads stays as it was.
  virtual std::int64_t SeekAndReadFile(TFileHandle handle, std::int64_t offset, void* buffer, std::int64_t count,
                                       std::int64_t& position) {
    position = SeekFile(handle, offset, osSeekFromStart);
    if (position < 0) return -1;
    return ReadFile(handle, buffer, count);
  }
  // Reads every range whole in one step, each as SeekAndReadFile would,
  // and leaves the position where that series would: after the last range.
  // False when it cannot (a range the layer cannot serve at once, and
  // always for a layer without it): the buffers may then hold anything, and
  // the caller reads the ranges one by one, which reports any error.
  virtual bool ReadFileRanges(TFileHandle /*handle*/, std::span<const TReadRange> /*ranges*/) { return false; }
  // Reads up to `count` bytes from the start of a file without opening it
  // in any share mode, so that a glance at a file another writer is about to
  // open, replace or delete never stands in its way. Bytes read (fewer for a
  // shorter file), or -1.
  virtual std::int64_t PeekFile(const std::string& name, void* buffer, std::int64_t count) = 0;
};

// Passes every call on to another layer; the base of fault-injecting layers.
// Batched reads are not passed on: such a layer sees every read on its own.
class TForwardingOSLayer : public TOSLayer {
 public:
  explicit TForwardingOSLayer(TOSLayer& target) : target_(target) {}

  std::string GetCurrentDir() override { return target_.GetCurrentDir(); }
  std::string GetTempPath() override { return target_.GetTempPath(); }
  std::uint8_t IsFileReadOnly(const std::string& name) override { return target_.IsFileReadOnly(name); }
  std::int32_t GetFileDateTime(const std::string& name) override { return target_.GetFileDateTime(name); }
  bool FileExists(const std::string& name) override { return target_.FileExists(name); }
  bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names) override {
    return target_.ListFolderFiles(folder, names);
  }
  bool GetFileIdentity(const std::string& name, TFileIdentity& identity) override {
    return target_.GetFileIdentity(name, identity);
  }
  bool GetHandleIdentity(TFileHandle handle, TFileIdentity& identity) override {
    return target_.GetHandleIdentity(handle, identity);
  }
  bool GetHandleLinkState(TFileHandle handle, TFileLinkState& state) override {
    return target_.GetHandleLinkState(handle, state);
  }
  bool MakePrivateFolder(const std::string& path) override { return target_.MakePrivateFolder(path); }
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                       bool hidden) override {
    return target_.OpenFile(name, readOnly, exclusive, temporary, hidden);
  }
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    return target_.CreateFile(name, temporary, hidden);
  }
  bool CloseFile(TFileHandle handle) override { return target_.CloseFile(handle); }
  bool DeleteFile(const std::string& name, bool temporary) override { return target_.DeleteFile(name, temporary); }
  bool RenameFile(const std::string& oldName, const std::string& newName) override {
    return target_.RenameFile(oldName, newName);
  }
  bool ReplaceFile(const std::string& oldName, const std::string& newName) override {
    return target_.ReplaceFile(oldName, newName);
  }
  TFileHandle CreateUnnamedFile(const std::string& folder) override { return target_.CreateUnnamedFile(folder); }
  bool LinkUnnamedFile(TFileHandle handle, const std::string& name) override {
    return target_.LinkUnnamedFile(handle, name);
  }
  bool ReplaceHeldFile(TFileHandle handle, const std::string& oldName, const std::string& newName) override {
    return target_.ReplaceHeldFile(handle, oldName, newName);
  }
  bool TruncateFile(TFileHandle handle) override { return target_.TruncateFile(handle); }
  bool FlushFile(TFileHandle handle) override { return target_.FlushFile(handle); }
  void StartFlush(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    target_.StartFlush(handle, offset, length);
  }
  bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    return target_.LockFileRange(handle, offset, length);
  }
  bool UnlockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    return target_.UnlockFileRange(handle, offset, length);
  }
  bool UnlockFileRangesTogether(TFileHandle handle, std::span<const TFileRange> ranges) override {
    return target_.UnlockFileRangesTogether(handle, ranges);
  }
  bool WidenFileRangeLock(TFileHandle handle, std::span<const TFileRange> held, std::int64_t offset,
                          std::int64_t length) override {
    return target_.WidenFileRangeLock(handle, held, offset, length);
  }
  bool NarrowFileRangeLock(TFileHandle handle, std::int64_t offset, std::int64_t length,
                           std::span<const TFileRange> kept) override {
    return target_.NarrowFileRangeLock(handle, offset, length, kept);
  }
  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override {
    return target_.SeekFile(handle, distance, method);
  }
  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    return target_.ReadFile(handle, buffer, count);
  }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    return target_.WriteFile(handle, buffer, count);
  }
  std::int64_t PeekFile(const std::string& name, void* buffer, std::int64_t count) override {
    return target_.PeekFile(name, buffer, count);
  }

 protected:
  TOSLayer& target() { return target_; }

 private:
  TOSLayer& target_;
};

// The POSIX layer, alive for the whole process.
TOSLayer& DefaultOSLayer();
// The layer the OS* functions use now.
TOSLayer& CurrentOSLayer();
// Installs a layer (null: the POSIX layer again) and returns the previous
// one. Files opened through one layer must be closed through the same one.
TOSLayer* SetOSLayer(TOSLayer* layer);

// Installs a layer for the lifetime of the object.
class TScopedOSLayer {
 public:
  explicit TScopedOSLayer(TOSLayer& layer) : previous_(SetOSLayer(&layer)) {}
  ~TScopedOSLayer() { SetOSLayer(previous_); }
  TScopedOSLayer(const TScopedOSLayer&) = delete;
  TScopedOSLayer& operator=(const TScopedOSLayer&) = delete;

 private:
  TOSLayer* previous_;
};

// The engine's calls; each forwards to CurrentOSLayer().
std::string OSGetCurrentDir();
std::string OSGetTempPath();
std::uint8_t OSIsFileReadOnly(const std::string& name);
std::int32_t OSGetFileDateTime(const std::string& name);
bool OSFileExists(const std::string& name);
bool OSGetFileIdentity(const std::string& name, TFileIdentity& identity);
bool OSGetHandleIdentity(TFileHandle handle, TFileIdentity& identity);
bool OSGetHandleLinkState(TFileHandle handle, TFileLinkState& state);
bool OSMakePrivateFolder(const std::string& path);
TFileHandle OSOpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden);
TFileHandle OSCreateFile(const std::string& name, bool temporary, bool hidden);
bool OSCloseFile(TFileHandle handle);
bool OSDeleteFile(const std::string& name, bool temporary = false);
bool OSRenameFile(const std::string& oldName, const std::string& newName);
std::int64_t OSPeekFile(const std::string& name, void* buffer, std::int64_t count);
bool OSReplaceFile(const std::string& oldName, const std::string& newName);
TFileHandle OSCreateUnnamedFile(const std::string& folder);
bool OSLinkUnnamedFile(TFileHandle handle, const std::string& name);
bool OSReplaceHeldFile(TFileHandle handle, const std::string& oldName, const std::string& newName);
bool OSTruncateFile(TFileHandle handle);
bool OSFlushFile(TFileHandle handle);
void OSStartFlush(TFileHandle handle, std::int64_t offset = 0, std::int64_t length = 0);
bool OSLockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length);
bool OSUnlockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length);
bool OSUnlockFileRangesTogether(TFileHandle handle, std::span<const TFileRange> ranges);
bool OSWidenFileRangeLock(TFileHandle handle, std::span<const TFileRange> held, std::int64_t offset,
                          std::int64_t length);
bool OSNarrowFileRangeLock(TFileHandle handle, std::int64_t offset, std::int64_t length,
                           std::span<const TFileRange> kept);
std::int64_t OSSeekFile(TFileHandle handle, std::int64_t distance, int method);
std::int64_t OSReadFile(TFileHandle handle, void* buffer, std::int64_t count);
std::int64_t OSWriteFile(TFileHandle handle, const void* buffer, std::int64_t count);
std::int64_t OSSeekAndReadFile(TFileHandle handle, std::int64_t offset, void* buffer, std::int64_t count,
                               std::int64_t& position);
bool OSReadFileRanges(TFileHandle handle, std::span<const TReadRange> ranges);

// Clears the list, then adds the name of every file (not folder) that the
// mask matches: a folder path, "/", and a pattern where "*" stands for any
// run of characters, compared without case. Without keepExtensions each name
// loses its extension. Names keep the file system's order.
void FillFileList(std::vector<std::string>& list, const std::string& mask, bool keepExtensions);
// The same into an engine string list (cleared first; a sorted list keeps
// its own order).
class TLocaleStringList;
void FillFileList(TLocaleStringList& list, const std::string& mask, bool keepExtensions);

}  // namespace pictova::db
