/*
 * Gives storage tests a buffered file they can drive without a real table. Two helpers catch an
 * engine error and report its code or text. An owner exposes plain fields for its flags and
 * session, and a concrete buffered file has fixed geometry and keeps its block count in its own
 * header. A cursor steers read-ahead and counts change checks, and an OS layer forwards to the
 * default layer while logging transfers and injecting failures. The file takes its encryption
 * switch from its owner, and takes its read-ahead policy from a cursor when one is passed.
 */
#pragma once
// Test doubles shared by the storage tests: a table that owns buffered
// files, a cursor, a small buffered file type with 32-byte blocks, and an
// OS layer that records transfers and fails chosen calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/storage/buffered_file.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"

namespace pictova::db::test_util {

// Runs the statement and returns the engine code it raised (0 when none).
template <class F>
std::uint32_t RaisedCode(F&& statement) {
  try {
    statement();
  } catch (const EVellumEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Works like RaisedCode but returns the error's what() text, or an empty string when nothing is
// thrown.
template <class F>
std::string RaisedText(F&& statement) {
  try {
    statement();
  } catch (const EVellumEngineError& error) {
    return error.what();
  }
  return {};
}

class TTestOwner : public TBufferedFileOwner {
 public:
  std::string GetMessageName() const override { return MessageName; }
  bool IsExclusive() const override { return Exclusive; }
  bool InTransaction() const override { return Transaction; }
  bool HasWritten() const override { return Written; }
  void SetWritten() override { Written = true; }
  TDataSession* GetSession() const override { return Session; }
  // A toy cipher: enough to tell stored bytes from plain ones.
  bool IsEncrypted() const override { return Encrypted; }
  void EncryptBuffer(void* buffer, std::uint32_t length) override { Flip(buffer, length); }
  void DecryptBuffer(void* buffer, std::uint32_t length) override { Flip(buffer, length); }
  // Only whole 8-byte groups are XORed, because length / 8 * 8 rounds down: for 29 bytes the first
  // 24 change and the last 5 stay plain. Flipping twice restores the input, so one routine serves
  // both directions.
  static void Flip(void* buffer, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length / 8 * 8; ++i) static_cast<std::uint8_t*>(buffer)[i] ^= 0xA5;
  }

  std::string MessageName = "Albums";
  bool Exclusive = false;
  bool Transaction = false;
  bool Written = false;
  bool Encrypted = false;
  TDataSession* Session = nullptr;
};

// A buffered file with a 512-byte header, 32-byte blocks and its block
// count at header offset 25 (pending-change flag at 29).
class TTestBufferedFile : public TBufferedFile {
 public:
  TTestBufferedFile(TDataEngine& engine, TTestOwner& owner) : TBufferedFile(engine, owner) {}

  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TBuffer>(*this); }
  [[noreturn]] void RaiseBuffersCorrupt() override { engine_.RaiseError(8962, GetFileName()); }
  void CheckCanGrow() override {
    // Growth is refused once the block count reaches MaxBlocks, so a test lowers MaxBlocks to
    // force the error.
    if (GetBlockCount() >= MaxBlocks) engine_.RaiseError(9479, GetFileName());
  }
  // The count is written back at header offset 25, where GetBlockCount reads it. Byte 29 is set to
  // mark a pending change, the same offset GetPendingChangeOffset reports.
  void IncBlockCount() override {
    SetHeaderInt32(Header(), 25, GetBlockCount() + 1);
    Header()[29] = 1;
  }
  std::int32_t GetMaxBufferCount() override { return MaxBuffers; }
  // Half the buffer limit, but at least 1: 64 gives 32, and 1 gives 1 rather than 0.
  std::int32_t GetBufferReserve() override { return std::max(MaxBuffers / 2, 1); }
  std::uint32_t GetBlockSize() override { return 32; }
  std::uint32_t GetBlockDataSize() override { return 32; }
  std::int64_t GetHeaderAreaSize() override { return 512; }
  std::int32_t GetBlockCount() override { return GetHeaderInt32(Header(), 25); }
  int GetRecentSearchDepth() override { return 4; }
  int GetPoolGrowth() override { return 64; }
  std::int32_t GetReadAheadCount(TCursorServices* cursor, int direction) override {
    // Without a cursor a single block is read. With a cursor, its count is asked with Reserve() as
    // the ceiling and then capped at Reserve() again.
    return cursor == nullptr ? 1 : std::min(cursor->GetReadAheadCount(Reserve(), direction), Reserve());
  }
  bool NextReadAheadWanted(TCursorServices* cursor, std::int32_t& blockNumber, std::int32_t last) override {
    // Without a cursor every block up to last is wanted. With a cursor, it may skip block numbers
    // by advancing blockNumber.
    return cursor == nullptr ? blockNumber <= last : cursor->NextReadAheadWanted(blockNumber, last);
  }
  void VerifyHeader() override {}
  bool RepairHeader(TCursorServices*, bool) override { return true; }
  std::size_t GetPendingChangeOffset() const override { return 29; }
  bool IsHeaderEncrypted() const override { return Owner().IsEncrypted(); }

  // Creates the file, fills and writes its header, then resets the buffer statistics so that the
  // counts a test checks leave out this setup.
  void CreateWithHeader() {
    CreateNew();
    InitHeader();
    WriteHeader(true);
    ResetBufferStats();
  }

  bool LoadCopiesData() const override { return CopiesData; }

  std::int32_t MaxBlocks = 1000000;
  std::int32_t MaxBuffers = 64;
  // Loads copy the image unchanged, as a data file's do: blocks may be
  // copied out for a cursor.
  bool CopiesData = false;
};

class TTestCursor : public TCursorServices {
 public:
  bool ReadLockAndCheckChanges() override {
    ++ChangeChecks;
    // With no CheckChanges function set, no change is reported. ChangeChecks is counted either
    // way.
    return CheckChanges ? CheckChanges() : false;
  }
  std::int32_t GetReadAheadCount(std::int32_t ceiling, int) override { return std::min(ReadAhead, ceiling); }
  std::int32_t GetBlobReadAheadCount(std::int32_t ceiling) override { return std::min(ReadAhead, ceiling); }
  bool NextReadAheadWanted(std::int32_t& record, std::int32_t last) override {
    while (record <= last && !Wanted.empty() && Wanted.count(record) == 0) ++record;
    return record <= last;
  }
  TDataSession* GetSession() override { return Session; }
  void DoLog(const std::string& text) override { Log.push_back(text); }
  int CompareKeys(const void* left, const void* right, std::int32_t length) override {
    return std::memcmp(left, right, static_cast<std::size_t>(length));
  }
  std::int32_t GetCurrentKeyLength() override { return KeyLength; }

  TDataSession* Session = nullptr;
  std::function<bool()> CheckChanges;
  int ChangeChecks = 0;
  std::int32_t ReadAhead = 1;
  // The records a read-ahead loads (empty: every one).
  std::set<std::int32_t> Wanted;
  std::int32_t KeyLength = 4;
  std::vector<std::string> Log;
};

// Records reads and writes (offset and length) and the write-back starts
// asked for, and fails the calls asked for with the errno given.
class TRecordingOSLayer : public TForwardingOSLayer {
 public:
  struct TTransfer {
    std::int64_t Offset;
    std::int64_t Length;
  };
  struct TStart {
    std::int64_t Offset;
    std::int64_t Length;
    std::size_t WritesBefore;
  };

  TRecordingOSLayer() : TForwardingOSLayer(DefaultOSLayer()) {}

  // Tracks each handle's position from successful seeks, so reads and writes can log their offset
  // without asking the OS.
  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override {
    const std::int64_t position = target().SeekFile(handle, distance, method);
    if (position >= 0) positions_[handle] = position;
    return position;
  }
  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    // A forced failure is neither logged nor passed to the real file. The last error is set before
    // -1 is returned.
    if (FailReads) return Fail(-1);
    Reads.push_back({positions_[handle], count});
    const std::int64_t done = target().ReadFile(handle, buffer, count);
    // Only bytes actually transferred advance the tracked position.
    if (done > 0) positions_[handle] += done;
    return done;
  }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    if (FailWrites) return Fail(-1);
    Writes.push_back({positions_[handle], count});
    const std::int64_t done = target().WriteFile(handle, buffer, count);
    if (done > 0) positions_[handle] += done;
    return done;
  }
  bool FlushFile(TFileHandle handle) override {
    if (FailFlushes) return Fail(false);
    ++Flushes;
    return target().FlushFile(handle);
  }
  void StartFlush(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    // WritesBefore records how many writes had been logged when this start arrived, so a test can
    // check how writes and write-back starts are ordered.
    Starts.push_back({offset, length, Writes.size()});
    target().StartFlush(handle, offset, length);
  }

  std::vector<TTransfer> Reads;
  std::vector<TTransfer> Writes;
  std::vector<TStart> Starts;
  int Flushes = 0;
  bool FailReads = false;
  bool FailWrites = false;
  bool FailFlushes = false;
  int FailErrno = 5;  // EIO

 private:
  template <class T>
  T Fail(T value) {
    OSSetLastError(FailErrno);
    return value;
  }

  // A handle that SeekFile never saw reads as position 0, because the map inserts a default value.
  std::map<TFileHandle, std::int64_t> positions_;
};

}  // namespace pictova::db::test_util
