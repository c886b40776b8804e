/*
 * Binds a TBaseFile to one operating-system file handle that every handle of the file shares, so
 * each override takes the access lock and forwards to the OS layer, ignoring the handle number for
 * reads, writes and seeks. The system handle opens with the first handle and closes with the last
 * release, or when the object is destroyed. Failures come back as negative values through Failure,
 * which notes the OS error in the engine; the lock calls return the OS layer's result as is.
 */
#include "db/storage/physical_file.h"

#include <cerrno>

#include "db/core/os_errors.h"
#include "db/storage/data_engine.h"

namespace pictova::db {

TPhysicalFile::TPhysicalFile(TDataEngine& engine, const std::string& name) : TBaseFile(engine) { name_ = name; }

TPhysicalFile::~TPhysicalFile() { CloseSystemHandle(); }

// Negated so an error cannot be taken for a size or count: a noted code n comes back as -n.
std::int32_t TPhysicalFile::Failure() { return -static_cast<std::int32_t>(engine_.NoteOSError()); }

void TPhysicalFile::CloseSystemHandle() {
  // Does nothing when no handle is open, so the destructor, CreateNew and ReleaseHandle may all
  // call it.
  if (systemHandle_ == InvalidFileHandle) return;
  OSCloseFile(systemHandle_);
  systemHandle_ = InvalidFileHandle;
}

std::int64_t TPhysicalFile::GetSize() {
  TCriticalSectionGuard guard(accessLock_);
  // The position is shared by every handle: put it back where it was.
  const std::int64_t position = OSSeekFile(systemHandle_, 0, osSeekFromCurrent);
  if (position < 0) return Failure();
  const std::int64_t size = OSSeekFile(systemHandle_, 0, osSeekFromEnd);
  if (size < 0) return Failure();
  if (OSSeekFile(systemHandle_, position, osSeekFromStart) < 0) return Failure();
  return size;
}

std::int32_t TPhysicalFile::CreateNew() {
  TCriticalSectionGuard guard(accessLock_);
  CloseSystemHandle();
  // Any system handle still open is closed first so the new file takes its place; Delete passes
  // the same Temporary or not Durable flag.
  systemHandle_ = OSCreateFile(name_, Temporary || !Durable, Hidden);
  if (systemHandle_ == InvalidFileHandle) return Failure();
  // A file just created is writable, so both read-only flags are cleared.
  ReadOnly = false;
  AttributeReadOnly = false;
  return TBaseFile::CreateNew();
}

std::int32_t TPhysicalFile::OpenHandle() {
  TCriticalSectionGuard guard(accessLock_);
  // Only the first handle opens the system file; later handles share it and skip this block.
  if (OpenHandleCount() == 0) {
    AttributeReadOnly = false;
    const std::uint8_t readOnly = OSIsFileReadOnly(name_);
    // 255 means the query failed, 1 that the file carries the read-only attribute.
    if (readOnly == 255) return Failure();
    if (readOnly == 1) {
      ReadOnly = true;
      AttributeReadOnly = true;
    }
    systemHandle_ = OSOpenFile(name_, ReadOnly, Exclusive, Temporary, Hidden);
    if (systemHandle_ == InvalidFileHandle) {
      // A file this process may not write (a read-only medium, no write
      // permission) is still used for reading; any other failure (out of
      // descriptors or memory, an interrupted call) is reported as it is,
      // rather than leaving the table read-only until the process ends.
      const int error = OSGetLastError();
      // A read-only retry happens only when writing was asked for and the error is one of refused
      // permission or a read-only medium.
      if (ReadOnly || (error != EACCES && error != EROFS && error != EPERM)) return Failure();
      systemHandle_ = OSOpenFile(name_, true, Exclusive, Temporary, Hidden);
      if (systemHandle_ == InvalidFileHandle) return Failure();
      ReadOnly = true;
    }
  }
  return TBaseFile::OpenHandle();
}

void TPhysicalFile::ReleaseHandle(std::int32_t handle) {
  TCriticalSectionGuard guard(accessLock_);
  TBaseFile::ReleaseHandle(handle);
  // Closing with the last release lets the file be opened again afresh.
  if (OpenHandleCount() == 0) CloseSystemHandle();
}

std::int32_t TPhysicalFile::Rename(const std::string& newName) {
  TCriticalSectionGuard guard(accessLock_);
  if (!OSRenameFile(name_, newName)) return Failure();
  return TBaseFile::Rename(newName);
}

std::int32_t TPhysicalFile::Delete() {
  TCriticalSectionGuard guard(accessLock_);
  // Unlike Rename, this leaves the base file's bookkeeping alone.
  if (!OSDeleteFile(name_, Temporary || !Durable)) return Failure();
  return 0;
}

std::int64_t TPhysicalFile::Read(std::int32_t /*handle*/, void* buffer, std::int64_t count) {
  TCriticalSectionGuard guard(accessLock_);
  const std::int64_t done = OSReadFile(systemHandle_, buffer, count);
  if (done < 0) return Failure();
  return done;
}

std::int64_t TPhysicalFile::SeekAndRead(std::int32_t /*handle*/, std::int64_t offset, void* buffer, std::int64_t count,
                                        std::int64_t& position) {
  TCriticalSectionGuard guard(accessLock_);
  const std::int64_t done = OSSeekAndReadFile(systemHandle_, offset, buffer, count, position);
  // A negative position means the seek failed: it is reported through `position`, with no bytes
  // read; a read error comes back in the result.
  if (position < 0) {
    position = Failure();
    return 0;
  }
  if (done < 0) return Failure();
  return done;
}

bool TPhysicalFile::ReadRanges(std::span<const TReadRange> ranges) {
  TCriticalSectionGuard guard(accessLock_);
  return OSReadFileRanges(systemHandle_, ranges);
}

std::int64_t TPhysicalFile::Write(std::int32_t /*handle*/, const void* buffer, std::int64_t count) {
  TCriticalSectionGuard guard(accessLock_);
  // A zero count truncates the file at the current position instead of writing, as the in-memory
  // file does.
  if (count == 0) {
    if (!OSTruncateFile(systemHandle_)) return Failure();
    return 0;
  }
  const std::int64_t done = OSWriteFile(systemHandle_, buffer, count);
  if (done < 0) return Failure();
  // A write stops short only on a refusal (a full disk, a quota) the OS
  // layer left pending: keep it for the error the caller raises.
  if (done < count) engine_.NoteOSError();
  return done;
}

void TPhysicalFile::StartFlush(std::int64_t offset, std::int64_t length) {
  TCriticalSectionGuard guard(accessLock_);
  // Returns nothing; errors surface when Flush is called.
  OSStartFlush(systemHandle_, offset, length);
}

bool TPhysicalFile::Flush() {
  TCriticalSectionGuard guard(accessLock_);
  // On failure the OS error is noted for the caller to raise.
  if (OSFlushFile(systemHandle_)) return true;
  engine_.NoteOSError();
  return false;
}

std::int64_t TPhysicalFile::Seek(std::int32_t /*handle*/, int origin, std::int64_t offset) {
  TCriticalSectionGuard guard(accessLock_);
  // `origin` goes to the OS layer unchanged.
  const std::int64_t position = OSSeekFile(systemHandle_, offset, origin);
  if (position < 0) return Failure();
  return position;
}

bool TPhysicalFile::LockRange(std::int64_t offset, std::int64_t length) {
  TCriticalSectionGuard guard(accessLock_);
  return OSLockFileRange(systemHandle_, offset, length);
}

bool TPhysicalFile::UnlockRange(std::int64_t offset, std::int64_t length) {
  TCriticalSectionGuard guard(accessLock_);
  return OSUnlockFileRange(systemHandle_, offset, length);
}

bool TPhysicalFile::UnlockRangesTogether(std::span<const TFileRange> ranges) {
  TCriticalSectionGuard guard(accessLock_);
  return OSUnlockFileRangesTogether(systemHandle_, ranges);
}

bool TPhysicalFile::WidenRangeLock(std::span<const TFileRange> held, std::int64_t offset, std::int64_t length) {
  TCriticalSectionGuard guard(accessLock_);
  return OSWidenFileRangeLock(systemHandle_, held, offset, length);
}

bool TPhysicalFile::NarrowRangeLock(std::int64_t offset, std::int64_t length, std::span<const TFileRange> kept) {
  TCriticalSectionGuard guard(accessLock_);
  return OSNarrowFileRangeLock(systemHandle_, offset, length, kept);
}

}  // namespace pictova::db
