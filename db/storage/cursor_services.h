#pragma once
// TCursorServices: what the storage layer asks of the table cursor that is
// working through it. The cursor library's TDataCursor implements it; the
// storage layer never sees more of a cursor than this.
//
// A cursor passed to a storage call stays alive for that call. Every
// operation runs on the cursor's own thread.

#include <algorithm>
#include <cstdint>
#include <string>

namespace pictova::db {

class TDataSession;

// Read-ahead directions of buffered reads.
inline constexpr int rdNone = 0;
inline constexpr int rdForward = 1;
inline constexpr int rdBackward = 2;

class TCursorServices {
 public:
  virtual ~TCursorServices() = default;

  // Takes the table's read lock (held until the cursor's operation ends)
  // and re-checks the table for changes by other processes; true when it
  // had changed, in which case its buffers were dropped and its headers
  // re-read. False at once for a table the cursor holds exclusively.
  virtual bool ReadLockAndCheckChanges() = 0;
  // Records worth reading at once from the current record in a direction,
  // between 1 and the ceiling.
  virtual std::int32_t GetReadAheadCount(std::int32_t ceiling, int direction) = 0;
  // The blocks one read takes from the current record in a direction to
  // reach the records GetReadAheadCount would name (at most `ceiling` of
  // them, over at most `span` blocks, never fewer than one); the blocks in
  // between that the cursor does not want are read past, not loaded (see
  // NextReadAheadWanted). Base: every block of the count is wanted.
  virtual std::int32_t GetReadAheadSpan(std::int32_t ceiling, std::int32_t span, int direction) {
    return std::min(GetReadAheadCount(ceiling, direction), std::max(span, 1));
  }
  // The first record from `record` through `last` of the window the last
  // GetReadAheadSpan gave that the cursor will read, into `record`; false
  // when there is none. A sparse window is walked by its wanted records
  // only, not block by block.
  virtual bool NextReadAheadWanted(std::int32_t& record, std::int32_t last) { return record <= last; }
  // The smaller of the BLOB blocks still wanted and the ceiling.
  virtual std::int32_t GetBlobReadAheadCount(std::int32_t ceiling) = 0;
  // The session of the cursor's database; never null.
  virtual TDataSession* GetSession() = 0;
  // Passes a line (at most 255 bytes) to the cursor's log handler, if any.
  virtual void DoLog(const std::string& text) = 0;
  // Compares two keys of the active index over at most `length` bytes:
  // negative, 0 or positive.
  virtual int CompareKeys(const void* left, const void* right, std::int32_t length) = 0;
  // The key length of the active index.
  virtual std::int32_t GetCurrentKeyLength() = 0;
};

}  // namespace pictova::db
