#pragma once
// TEngineFile: every file the storage layer touches: a named file opened
// through the engine's shared file tables, with read, write, seek,
// truncate, byte-range lock and copy operations that raise engine errors.
//
// The file tables own the underlying TBaseFile; an engine file holds it
// (and one handle) from Open or CreateNew until Close, and closes it when
// destroyed. All handles of one disk file share its position: hold
// LockAccess across a Seek and the transfer that follows (TAccessGuard).
// Failures raise EVellumEngineError with GetFileName() as the table name:
// 11010 missing file, 11013 access denied, the file table's codes, 9217 a
// read that fails or is short (unless allowed), 9218 a write or flush that
// fails or is short.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/core/os_layer.h"
#include "db/storage/base_file.h"
#include "db/storage/data_engine.h"

namespace pictova::db {

class TBaseFile;

class TEngineFile {
 public:
  explicit TEngineFile(TDataEngine& engine);
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name used in error messages (table files give their table's name).
  virtual std::string GetFileName() const;
  virtual void Open();
  // Open without looking first whether the file exists, for a caller that
  // has just seen it there.
  void OpenFound();
  virtual void Close();
  virtual void CreateNew();
  virtual void Delete();
  virtual void Rename(const std::string& newName);
  virtual void CopyToNewFile(const std::string& targetName, int level, int progressStep,
                             TCopyProgressEvent progress, void* owner);
  virtual void CopyFromFile(const std::string& sourceName, int progressStep, TCopyProgressEvent progress,
                            void* owner);
  virtual void CopyToOpenFile(TEngineFile& target, int level, int progressStep, TCopyProgressEvent progress,
                              void* owner);
  virtual void CopyFromOpenFile(TEngineFile& source, std::int64_t length, int progressStep,
                                TCopyProgressEvent progress, void* owner);
  virtual void SkipInOpenFile(TEngineFile& source, std::int64_t length);
  // Bytes read at the current position.
  virtual std::int64_t Read(void* buffer, std::int64_t count, bool allowShort = false);
  // Seek(0, offset) and Read(buffer, count, allowShort) as one step of the
  // underlying file, which holds its access lock across both, with their
  // errors.
  std::int64_t SeekAndRead(std::int64_t offset, void* buffer, std::int64_t count, bool allowShort = false);
  // Reads every range whole in one step of the underlying file, leaving
  // the position as SeekAndRead of each in turn would; false (no error)
  // when that cannot be done: the caller then reads them one by one.
  bool ReadRanges(std::span<const TReadRange> ranges);
  // A count of 0 truncates the file at the current position.
  virtual void Write(const void* buffer, std::int64_t count);
  // Seek(0, offset) and Write(buffer, count) under one hold of the access
  // lock, with their errors: the lock is taken once, not for each step.
  void SeekAndWrite(std::int64_t offset, const void* buffer, std::int64_t count);
  // Makes the written data and length durable; a failure raises 9218. Nothing
  // for a file that is not Durable.
  virtual void Flush();
  // Starts the writes a Flush waits for, of the whole file or of `length`
  // bytes from `offset`, so that the device works while the caller goes on
  // (the flushes of several files overlap); no error, nothing made durable.
  void StartFlush(std::int64_t offset = 0, std::int64_t length = 0);

  bool SetRegionLock(bool lock, std::int64_t offset, std::int64_t length);
  // Releases several regions in one go; false, releasing none, when that
  // cannot be done.
  bool UnlockRegionsTogether(std::span<const TFileRange> ranges);
  // One lock over [offset, offset + length) in place of the regions `held`
  // inside it, and back (TBaseFile::WidenRangeLock / NarrowRangeLock).
  bool WidenRegionLock(std::span<const TFileRange> held, std::int64_t offset, std::int64_t length);
  bool NarrowRegionLock(std::int64_t offset, std::int64_t length, std::span<const TFileRange> kept);
  // Origin 0 start, 1 current, 2 end; the new position (0 without a file).
  std::int64_t Seek(int origin, std::int64_t offset);
  std::int64_t GetSize();
  bool Exists() const;
  void LockAccess();
  void UnlockAccess();

  TDataEngine& Engine() const { return engine_; }
  TBaseFile* UnderlyingFile() const { return file_; }
  std::int32_t Handle() const { return handle_; }
  bool IsOpen() const { return open_; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }

  // Whether another engine file of the same disk file in this process wrote
  // since this one opened, wrote or took in GetWriteGeneration()'s value
  // through NoteSeenGeneration. Own writes keep it false.
  bool ChangedElsewhere() const { return file_ != nullptr && file_->WriteGeneration() != seenGeneration_; }
  // 0 while closed.
  std::uint64_t GetWriteGeneration() const { return file_ != nullptr ? file_->WriteGeneration() : 0; }
  void NoteSeenGeneration(std::uint64_t generation) { seenGeneration_ = generation; }

  // Set before opening or creating.
  bool InMemory = false;
  bool Exclusive = false;
  bool ReadOnly = false;           // asked for, and set by the open
  bool ReadOnlyAttribute = false;  // set by the open
  bool Temporary = false;
  bool Hidden = false;
  // False for a file nothing needs after a crash (a temporary table's): it
  // is never flushed, nor its folder when it is made or deleted.
  bool Durable = true;

 protected:
  [[noreturn]] void RaiseFileError(std::uint16_t code) const;
  void RaiseIfFailed(std::int64_t result) const;

  TDataEngine& engine_;

 private:
  void NoteOwnWrite();

  TBaseFile* file_ = nullptr;
  std::string fileName_;
  std::int32_t handle_ = 0;
  bool open_ = false;
  std::uint64_t seenGeneration_ = 0;
};

// Holds a file's access lock for a seek and the transfer after it.
class TAccessGuard {
 public:
  explicit TAccessGuard(TEngineFile& file) : file_(file) { file_.LockAccess(); }
  ~TAccessGuard() { file_.UnlockAccess(); }
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;

 private:
  TEngineFile& file_;
};

}  // namespace pictova::db
