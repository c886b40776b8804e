#pragma once
// TBulkBlockReader: reads blocks of a buffered file for a pass over much of
// it (the source of a whole-table rewrite), taking from disk a window of
// consecutive blocks in one read instead of one block at a time, and
// leaving the file's pool alone. A block the pool holds is taken from the
// pool, which is never older than the disk; so the reader sees what the
// pool's own readers see, provided nobody else changes the file meanwhile
// (the table is open exclusively).
//
// The file must stay open while the reader lives. A block number outside
// the file raises the file's "buffers corrupt" error; the part of a window
// the disk does not hold reads as zeros; load failures are the buffer's
// (a cipher hook).

#include <cstdint>
#include <vector>

namespace pictova::db {

class TBuffer;
class TBufferedFile;

class TBulkBlockReader {
 public:
  explicit TBulkBlockReader(TBufferedFile& file);
  TBulkBlockReader(const TBulkBlockReader&) = delete;
  TBulkBlockReader& operator=(const TBulkBlockReader&) = delete;

  // Loads block `number` into `block`, a buffer of the file's type.
  void Read(std::int32_t number, TBuffer& block);

 private:
  TBufferedFile& file_;
  std::int64_t blockSize_ = 0;
  std::vector<std::uint8_t> window_;
  std::int32_t windowFirst_ = 0;
  std::int32_t windowCount_ = 0;
};

}  // namespace pictova::db
