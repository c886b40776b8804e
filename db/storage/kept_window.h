#pragma once
// TKeptWindow: a cursor's own copy of the blocks one forward read took.
// TKeptRecords: a cursor's own copy of the scattered records an index walk
// reads next.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictova::db {

// A forward scan's read-ahead window, kept whole by its cursor beside the
// pool instead of loaded into it block by block (TBufferedFile::
// ReadKeptWindow): blocks First..Last (none while Last < First) as the disk
// held them at the read, each BlockSize bytes. The read takes the same lock
// and change check as a read into the pool and spans the same blocks. It is
// good while its file's pool generation (unique to the file) and the file's
// write generation stay as they were: a change by another process drops
// the pool, and any write in this process moves the write generation. A
// pooled buffer of a block is newer than the window: readers ask the pool
// first. Of a file in memory that only its table has open, the window may
// lie on the file's own bytes (Held) instead of a copy: nothing else
// writes them, and whatever writes, cuts or frees them moves one of the
// generations first.
struct TKeptWindow {
  std::vector<std::uint8_t> Bytes;
  const std::uint8_t* Held = nullptr;
  std::int32_t First = 1;
  std::int32_t Last = 0;
  std::size_t BlockSize = 0;
  std::uint64_t PoolGeneration = 0;
  std::uint64_t WriteGeneration = 0;
};

// The next records of a walk in index order, whose numbers lie scattered
// over the file, read together under one lock and change check
// (TBufferedFile::ReadKeptRecords) instead of one read, or one pool load,
// each. Numbers ascend; record Numbers[i] is BlockSize bytes at
// i * BlockSize, as the disk held it at the read (never a pooled copy, which
// a rollback could take back). Good while the file's pool generation and
// write generation stay as they were, as TKeptWindow.
struct TKeptRecords {
  std::vector<std::int32_t> Numbers;
  std::vector<std::uint8_t> Bytes;
  std::size_t BlockSize = 0;
  std::uint64_t PoolGeneration = 0;
  std::uint64_t WriteGeneration = 0;
  // The records in the order the walk reads them and each one's place in
  // Numbers (kNoPlace: not kept), the next of them at WalkAt: the walk's
  // next record is found without a search. Empty: every record is searched.
  static constexpr std::uint32_t kNoPlace = 0xFFFFFFFF;
  std::vector<std::int32_t> Walk;
  std::vector<std::uint32_t> WalkPlaces;
  mutable std::size_t WalkAt = 0;
};

}  // namespace pictova::db
