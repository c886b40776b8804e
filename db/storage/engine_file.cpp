/*
 * Wraps a single TBaseFile held from the engine's file tables, together with its handle. Open,
 * OpenFound and CreateNew fill the file, the handle and the open flag; Close gives them back. Each
 * operation checks for a file, delegates, and turns a negative result into an engine error named
 * after GetFileName(). A write generation noted at open and advanced by this object's own writes
 * lets ChangedElsewhere tell writes made through other engine files of the same disk file.
 */
#include "db/storage/engine_file.h"

#include "db/storage/base_file.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

TEngineFile::TEngineFile(TDataEngine& engine) : engine_(engine) {}

TEngineFile::~TEngineFile() {
  // Closing only when open_ is set means that a file that never opened, or was already closed,
  // releases nothing.
  if (open_) Close();
}

std::string TEngineFile::GetFileName() const { return fileName_; }

// GetFileName is virtual, so a derived file can report its table's name in place of the path.
void TEngineFile::RaiseFileError(std::uint16_t code) const { engine_.RaiseError(code, GetFileName()); }

void TEngineFile::RaiseIfFailed(std::int64_t result) const {
  // File-table calls return an error code negated. For example, -11010 raises 11010, while 0 and
  // positive handles pass through.
  if (result < 0) RaiseFileError(static_cast<std::uint16_t>(-result));
}

void TEngineFile::Open() {
  // Checking for existence first reports a missing file as errFileNotFound, before the file tables
  // are involved.
  if (!Exists()) RaiseFileError(errFileNotFound);
  OpenFound();
}

void TEngineFile::OpenFound() {
  TBaseFile* file = nullptr;
  // ReadOnly is passed by reference: the open may change it and sets ReadOnlyAttribute.
  const std::int32_t handle =
      engine_.OpenFile(fileName_, InMemory, Hidden, Temporary, Exclusive, ReadOnly, ReadOnlyAttribute, file);
  RaiseIfFailed(handle);
  // Members are set only after RaiseIfFailed has passed, so a failed open leaves this object
  // closed.
  file_ = file;
  handle_ = handle;
  open_ = true;
  // Taking the generation at open means ChangedElsewhere starts out false.
  seenGeneration_ = file_->WriteGeneration();
}

void TEngineFile::Close() {
  // The file is given back to the engine only when a handle was obtained. The fields are then
  // reset, so a second Close does nothing.
  if (handle_ > 0 && file_ != nullptr) engine_.CloseFile(file_, InMemory, handle_);
  handle_ = 0;
  file_ = nullptr;
  open_ = false;
  seenGeneration_ = 0;
}

void TEngineFile::CreateNew() {
  TBaseFile* file = nullptr;
  // Temporary and Hidden are passed in the order CreateFile declares, which is the reverse of
  // OpenFile's order.
  const std::int32_t handle = engine_.CreateFile(fileName_, InMemory, Temporary, Hidden, file, Durable);
  RaiseIfFailed(handle);
  file_ = file;
  handle_ = handle;
  // A freshly created file is writable, so both read-only flags are cleared.
  ReadOnly = false;
  ReadOnlyAttribute = false;
  open_ = true;
  seenGeneration_ = file_->WriteGeneration();
}

void TEngineFile::Delete() { RaiseIfFailed(engine_.DeleteFile(fileName_, InMemory)); }

void TEngineFile::Rename(const std::string& newName) {
  RaiseIfFailed(engine_.RenameFile(fileName_, InMemory, newName));
  // The name changes only after a successful rename, because RaiseIfFailed throws first.
  fileName_ = newName;
}

void TEngineFile::CopyToNewFile(const std::string& targetName, int level, int progressStep,
                                TCopyProgressEvent progress, void* owner) {
  if (file_ == nullptr) RaiseFileError(errInvalidFileHandle);
  const std::int32_t result =
      engine_.CopyFileToNew(file_, handle_, progressStep, progress, owner, level, targetName, InMemory);
  // The error names the target file, since that is the file the copy failed to create.
  if (result < 0) engine_.RaiseError(static_cast<std::uint16_t>(-result), targetName);
}

void TEngineFile::CopyFromFile(const std::string& sourceName, int progressStep, TCopyProgressEvent progress,
                               void* owner) {
  if (file_ == nullptr) RaiseFileError(errInvalidFileHandle);
  const std::int32_t result =
      engine_.CopyFileFrom(file_, handle_, progressStep, progress, owner, sourceName, InMemory);
  // The write is noted before the result is checked, because a failed copy may already have
  // written part of the file.
  NoteOwnWrite();
  if (result < 0) engine_.RaiseError(static_cast<std::uint16_t>(-result), sourceName);
}

void TEngineFile::CopyToOpenFile(TEngineFile& target, int level, int progressStep, TCopyProgressEvent progress,
                                 void* owner) {
  if (file_ == nullptr) RaiseFileError(errInvalidFileHandle);
  if (target.file_ == nullptr) target.RaiseFileError(errInvalidFileHandle);
  engine_.CopyFileToOpen(file_, handle_, progressStep, progress, owner, level, target.file_, target.handle_);
}

void TEngineFile::CopyFromOpenFile(TEngineFile& source, std::int64_t length, int progressStep,
                                   TCopyProgressEvent progress, void* owner) {
  if (file_ == nullptr) RaiseFileError(errInvalidFileHandle);
  if (source.file_ == nullptr) source.RaiseFileError(errInvalidFileHandle);
  engine_.CopyFileFromOpen(file_, handle_, progressStep, progress, owner, length, source.file_, source.handle_);
  // This file received bytes, so its own generation is advanced; the source is only read.
  NoteOwnWrite();
}

void TEngineFile::SkipInOpenFile(TEngineFile& source, std::int64_t length) {
  if (source.file_ == nullptr) source.RaiseFileError(errInvalidFileHandle);
  // Only the source file's handle is used; this file is not touched.
  engine_.SkipFileInOpen(source.file_, source.handle_, length);
}

std::int64_t TEngineFile::Read(void* buffer, std::int64_t count, bool allowShort) {
  if (file_ == nullptr) RaiseFileError(errReadError);
  const std::int64_t done = file_->Read(handle_, buffer, count);
  // A short read raises an error unless allowShort is set. For example, count 100 with 60 bytes
  // read raises errReadError, or returns 60 when allowShort is true.
  if (done < 0 || (done != count && !allowShort)) RaiseFileError(errReadError);
  return done;
}

std::int64_t TEngineFile::SeekAndRead(std::int64_t offset, void* buffer, std::int64_t count, bool allowShort) {
  // Without a file the seek goes nowhere and the read fails.
  if (file_ == nullptr) RaiseFileError(errReadError);
  std::int64_t position = 0;
  // The seek result comes back through position, which is negative when the seek failed.
  const std::int64_t done = file_->SeekAndRead(handle_, offset, buffer, count, position);
  // A failed seek read nothing: its own error, as Seek raises it.
  RaiseIfFailed(position);
  if (done < 0 || (done != count && !allowShort)) RaiseFileError(errReadError);
  return done;
}

bool TEngineFile::ReadRanges(std::span<const TReadRange> ranges) {
  // Without a file this returns false, so the caller falls back to single reads.
  return file_ != nullptr && file_->ReadRanges(ranges);
}

void TEngineFile::Write(const void* buffer, std::int64_t count) {
  if (file_ == nullptr) RaiseFileError(errWriteError);
  const std::int64_t done = file_->Write(handle_, buffer, count);
  // Even a failed write may have changed bytes others have cached.
  NoteOwnWrite();
  // A negative result also differs from count, so a failed write raises errWriteError as well.
  if (done != count) RaiseFileError(errWriteError);
}

void TEngineFile::SeekAndWrite(std::int64_t offset, const void* buffer, std::int64_t count) {
  if (file_ == nullptr) RaiseFileError(errWriteError);
  std::int64_t position = 0;
  const std::int64_t done = file_->SeekAndWrite(handle_, offset, buffer, count, position);
  // A failed seek wrote nothing.
  RaiseIfFailed(position);
  NoteOwnWrite();
  if (done != count) RaiseFileError(errWriteError);
}

// Callers have already checked file_, so the file exists here.
void TEngineFile::NoteOwnWrite() {
  // This file's view stays current only when no other engine file wrote
  // since it was last brought up to date.
  const std::uint64_t before = file_->NoteWrite();
  // NoteWrite returns the counter's value before this write. For example, with seen 5 and before
  // 5, seen becomes 6 and the file stays current. If another file had already advanced the counter
  // to 6, seen stays 5 and ChangedElsewhere remains true.
  if (before == seenGeneration_) seenGeneration_ = before + 1;
}

void TEngineFile::StartFlush(std::int64_t offset, std::int64_t length) {
  // A file that is not Durable never starts flushing, matching Flush.
  if (file_ != nullptr && Durable) file_->StartFlush(offset, length);
}

void TEngineFile::Flush() {
  if (file_ == nullptr || !Durable) return;
  // A failed flush is reported as errWriteError (9218), like a failed write.
  if (!file_->Flush()) RaiseFileError(errWriteError);
}

bool TEngineFile::SetRegionLock(bool lock, std::int64_t offset, std::int64_t length) {
  // Without a file no lock can be taken or released, and false is returned with no error.
  if (file_ == nullptr) return false;
  return lock ? file_->LockRange(offset, length) : file_->UnlockRange(offset, length);
}

bool TEngineFile::UnlockRegionsTogether(std::span<const TFileRange> ranges) {
  return file_ != nullptr && file_->UnlockRangesTogether(ranges);
}

bool TEngineFile::WidenRegionLock(std::span<const TFileRange> held, std::int64_t offset, std::int64_t length) {
  return file_ != nullptr && file_->WidenRangeLock(held, offset, length);
}

bool TEngineFile::NarrowRegionLock(std::int64_t offset, std::int64_t length, std::span<const TFileRange> kept) {
  return file_ != nullptr && file_->NarrowRangeLock(offset, length, kept);
}

std::int64_t TEngineFile::Seek(int origin, std::int64_t offset) {
  // Without a file this returns 0 and raises no error.
  if (file_ == nullptr) return 0;
  const std::int64_t position = file_->Seek(handle_, origin, offset);
  // A failed seek is never taken for a position: the transfer after it
  // would land elsewhere.
  RaiseIfFailed(position);
  return position;
}

std::int64_t TEngineFile::GetSize() {
  if (file_ == nullptr) return 0;
  TAccessGuard guard(*this);
  // Origin 1 with offset 0 reads the current position and origin 2 gives the size. The access
  // guard keeps other handles, which share that position, from moving it in between.
  const std::int64_t position = file_->Seek(handle_, 1, 0);
  const std::int64_t size = file_->Seek(handle_, 2, 0);
  // The position is restored before any error is raised. For example, position 40 in a 1000-byte
  // file seeks back to 40 and returns 1000.
  if (position >= 0) file_->Seek(handle_, 0, position);
  RaiseIfFailed(position);
  RaiseIfFailed(size);
  return size;
}

// The file tables are checked first, and for disk files the disk as well.
bool TEngineFile::Exists() const { return engine_.FileExists(fileName_, InMemory); }

void TEngineFile::LockAccess() {
  // Without a file there is nothing to lock, and this silently does nothing, as UnlockAccess does.
  if (file_ != nullptr) file_->LockAccess();
}

void TEngineFile::UnlockAccess() {
  if (file_ != nullptr) file_->UnlockAccess();
}

}  // namespace pictova::db
