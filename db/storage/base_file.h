#pragma once
// TBaseFile: the one low-level file object per file name and process that
// every engine file with that name shares; TPhysicalFile (on disk) and
// TMemoryFile (in the in-memory database) derive from it.
//
// The engine's file tables own these objects and hand out handle numbers
// (from 1); callers keep the object only while they hold a handle. Every
// operation runs inside the object's access lock (a recursive critical
// section), which engine files also hold around a seek and the transfer
// that follows it. Nothing throws except std::bad_alloc: failures return a
// negated engine error code (after noting the platform error through
// TDataEngine::NoteOSError) or false.

#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "db/core/critical_section.h"
#include "db/core/os_layer.h"

namespace pictova::db {

class TDataEngine;

struct THeldRange {
  std::int64_t Start;
  std::int64_t End;  // inclusive
  std::int64_t Length;
};

struct TFileHandleEntry {
  std::int32_t Number;
  std::int64_t Position;
};

class TBaseFile {
 public:
  explicit TBaseFile(TDataEngine& engine);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  virtual std::int64_t GetSize();
  // A new handle at position 0 on a created (emptied) file, or a negated
  // error code.
  virtual std::int32_t CreateNew();
  virtual std::int32_t OpenHandle();
  // Unknown handles are ignored.
  virtual void ReleaseHandle(std::int32_t handle);
  // 0 or a negated error code.
  virtual std::int32_t Rename(const std::string& newName);
  virtual std::int32_t Delete();
  // Bytes transferred at the handle's position (which advances), or a
  // negated error code. A write of 0 bytes truncates at the position.
  virtual std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count);
  virtual std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count);
  // Seek (origin 0) and Write in one hold of the access lock. `position`
  // gets the seek's result; a negative one writes nothing and gives 0.
  virtual std::int64_t SeekAndWrite(std::int32_t handle, std::int64_t offset, const void* buffer, std::int64_t count,
                                    std::int64_t& position);
  // Seek (origin 0) and Read in one hold of the access lock. `position`
  // gets the seek's result; a negative one reads nothing and gives 0.
  virtual std::int64_t SeekAndRead(std::int32_t handle, std::int64_t offset, void* buffer, std::int64_t count,
                                   std::int64_t& position);
  // Reads the ranges whole in one hold of the access lock, leaving the
  // handle where a series of SeekAndRead calls would; false when that
  // cannot be done (always here: only files on disk can), and the caller
  // reads them one by one.
  virtual bool ReadRanges(std::span<const TReadRange> /*ranges*/) { return false; }
  // False when the data could not be made durable.
  virtual bool Flush();
  // Starts writing what a Flush would make durable of [offset, offset +
  // length) (a length of 0: to the end), without waiting (a hint; nothing
  // for files that are not on disk).
  virtual void StartFlush(std::int64_t /*offset*/, std::int64_t /*length*/) {}
  // Origin 0 start, 1 current, 2 end; the new position, or a negated error
  // code.
  virtual std::int64_t Seek(std::int32_t handle, int origin, std::int64_t offset);
  virtual bool LockRange(std::int64_t offset, std::int64_t length);
  virtual bool UnlockRange(std::int64_t offset, std::int64_t length);
  // Several ranges in one go; false, releasing none, when that cannot be
  // done (always here: only files on disk can).
  virtual bool UnlockRangesTogether(std::span<const TFileRange> /*ranges*/) { return false; }
  // OSWidenFileRangeLock / OSNarrowFileRangeLock on the file's handle;
  // false, changing nothing, for files that are not on disk.
  virtual bool WidenRangeLock(std::span<const TFileRange> /*held*/, std::int64_t /*offset*/, std::int64_t /*length*/) {
    return false;
  }
  virtual bool NarrowRangeLock(std::int64_t /*offset*/, std::int64_t /*length*/, std::span<const TFileRange> /*kept*/) {
    return false;
  }

  // The operating system's handle of a file on disk (InvalidFileHandle for
  // the others): what the OS layer's calls on an open file take.
  virtual TFileHandle SystemHandle() const { return InvalidFileHandle; }

  // Bytes of memory the file holds (a file of the in-memory database: its
  // blocks, those past its end kept for it to grow again into), and giving
  // back those past its end; nothing for files on disk.
  virtual std::int64_t HeldMemory() { return 0; }
  virtual void ReleaseSpareMemory() {}
  // The longest run of the file's bytes from `offset`, at most `length`
  // and within its size, that it holds in memory in one piece (empty for
  // files on disk). The bytes stay there until they are written, the file
  // is cut or emptied, or its last handle goes.
  virtual std::span<const std::uint8_t> HeldBytes(std::int64_t /*offset*/, std::int64_t /*length*/) { return {}; }
  // Room to make bytes in before they are written, for a file in memory
  // that one handle has open exclusively: from `offset`, at or past the
  // end, to the end of the piece of memory holding it (empty for the other
  // files; given on while that handle stays the only one). Until written
  // the bytes lie past the end, as any bytes there do. A write whose source
  // is the file's own byte at its offset takes all its bytes as made there
  // (across pieces) and moves none.
  virtual std::span<std::uint8_t> RoomPastEnd(std::int64_t /*offset*/) { return {}; }

  void LockAccess() { OSEnterCriticalSection(accessLock_); }
  void UnlockAccess() { OSLeaveCriticalSection(accessLock_); }
  // Index in the handle list, or -1.
  int FindHandle(std::int32_t handle) const;

  // Moved by every write through an engine file of this object, after the
  // bytes are out: the tables of other sessions in this process see from it
  // that their cached header and blocks may be stale. Only its changing
  // matters. NoteWrite answers the value before the move.
  std::uint64_t WriteGeneration() const { return writeGeneration_.load(std::memory_order_acquire); }
  std::uint64_t NoteWrite() { return writeGeneration_.fetch_add(1, std::memory_order_acq_rel); }

  TDataEngine& Engine() const { return engine_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::int32_t OpenHandleCount() const { return openHandleCount_; }
  std::size_t HeldRangeCount() const { return heldRanges_.size(); }

  bool Exclusive = false;
  bool ReadOnly = false;
  bool AttributeReadOnly = false;
  bool Temporary = false;
  bool Hidden = false;
  // False for a file nothing needs after a crash (a temporary table's): it
  // is made and deleted without flushing its folder.
  bool Durable = true;

 protected:
  std::int32_t AddHandle();
  std::int64_t& HandlePosition(int index) { return handles_[static_cast<std::size_t>(index)].Position; }

  TDataEngine& engine_;
  TCriticalSection* accessLock_ = nullptr;
  std::string name_;
  std::int64_t size_ = 0;

 private:
  // By first byte; ordered so that a lock meets only its neighbours.
  std::map<std::int64_t, THeldRange> heldRanges_;
  std::int32_t openHandleCount_ = 0;
  std::vector<TFileHandleEntry> handles_;
  std::int32_t lastHandleNumber_ = 0;
  std::atomic<std::uint64_t> writeGeneration_{0};
};

}  // namespace pictova::db
