/*
 * Spills rows too many to sort in memory into an unnamed scratch file as sorted runs, then merges
 * them back into a result cursor's bulk fill. Open creates the file. Each WriteRun appends one
 * run's rows in the given order and records where the run starts and how many rows it has. Merge
 * reads every run back through its own chunk buffer and uses a priority queue over each run's
 * current key to append rows in key order. The calls go Open, then WriteRun any number of times,
 * then Merge; every failure goes through Fail to the raise callback.
 */
#include "db/sql/sql_sorted_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>
#include <stdexcept>

#include "db/core/os_errors.h"
#include "db/cursor/staged_file.h"
#include "db/sql/sql_cursor.h"

namespace pictova::db {

namespace {

// Bytes a run is written in and read back in: few calls, and the merge's
// buffers stay small however many runs there are.
constexpr std::size_t kRunChunkBytes = std::size_t{256} << 10;

}  // namespace

// The file has no name, so closing the handle is the only cleanup it needs.
TSortedRuns::~TSortedRuns() {
  if (handle_ != InvalidFileHandle) OSCloseFile(handle_);
}

bool TSortedRuns::Open(const std::string& folder) {
  if (folder.empty()) return false;
  folder_ = folder;
  handle_ = OSCreateUnnamedFile(folder);
  return handle_ != InvalidFileHandle;
}

void TSortedRuns::Fail(bool writing, int osError) const {
  // `raise_` is expected to throw; if it returns, the logic_error keeps the [[noreturn]] promise.
  raise_(FileErrorText(writing, folder_, osError));
  throw std::logic_error("a failed file operation was not raised");
}

void TSortedRuns::Write(const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t written = OSWriteFile(handle_, bytes + done, static_cast<std::int64_t>(count - done));
    // A write may take fewer bytes than asked, so this loops. A return of zero counts as an EIO
    // failure, so the loop cannot spin without progress.
    if (written <= 0) Fail(true, written < 0 ? OSGetLastError() : EIO);
    done += static_cast<std::size_t>(written);
  }
  // `written_` is the end of the file so far, which is where the next run starts.
  written_ += static_cast<std::int64_t>(count);
}

void TSortedRuns::WriteRun(const std::uint8_t* rows, std::size_t rowSize,
                           const std::vector<std::pair<std::uint64_t, std::uint32_t>>& order) {
  if (order.empty()) return;
  // The run's offset is taken before its bytes are written, and its row count is the number of
  // entries in `order`.
  runs_.push_back({written_, order.size()});
  std::vector<std::uint8_t> chunk;
  // The capacity is at least one row. A 300 KiB row therefore still fits, and is written one per
  // chunk.
  chunk.reserve(std::max(kRunChunkBytes, rowSize));
  for (const auto& [head, at] : order) {
    // The chunk is flushed when the next row would not fit. With 1000-byte rows and 256 KiB
    // chunks, that is 262 rows per write.
    if (chunk.size() + rowSize > chunk.capacity()) {
      Write(chunk.data(), chunk.size());
      chunk.clear();
    }
    const std::uint8_t* row = rows + static_cast<std::size_t>(at) * rowSize;
    chunk.insert(chunk.end(), row, row + rowSize);
  }
  // `order` is not empty, so this writes at least the last row.
  Write(chunk.data(), chunk.size());
}

void TSortedRuns::Merge(TSqlCursor& result, std::size_t rowSize, std::size_t memory) {
  if (runs_.empty()) return;
  // The key size is at least 1, so each reader's key buffer is never empty.
  const auto keySize = static_cast<std::size_t>(std::max(result.KeyLength(), 1));
  // With plain keys, a bytewise memcmp orders the keys; otherwise the cursor's own CompareKeys
  // does.
  const bool plain = result.PlainKeys();
  // Each run's rows come in chunks; its current row's key is kept.
  struct TReader {
    std::int64_t offset = 0;
    std::size_t left = 0;
    std::vector<std::uint8_t> rows;
    std::size_t count = 0;
    std::size_t at = 0;
    std::vector<std::uint8_t> key;
  };
  // Many runs share the memory: each reads smaller chunks.
  const std::size_t chunkBytes = std::min(kRunChunkBytes, memory / runs_.size());
  // For example, 64 MiB over 1000 runs gives each run about 67 KB. A run still reads at least one
  // row per refill, even when that exceeds its share.
  const std::size_t chunkRows = std::max<std::size_t>(1, chunkBytes / std::max<std::size_t>(rowSize, 1));
  std::vector<TReader> readers(runs_.size());
  const auto refill = [&](TReader& reader) {
    // Reads the next batch of the run's rows from its file offset, in a loop, because a read may
    // return short.
    reader.count = std::min(chunkRows, reader.left);
    reader.at = 0;
    const std::size_t bytes = reader.count * rowSize;
    reader.rows.resize(bytes);
    std::size_t done = 0;
    while (done < bytes) {
      std::int64_t position = 0;
      const std::int64_t read =
          OSSeekAndReadFile(handle_, reader.offset + static_cast<std::int64_t>(done), reader.rows.data() + done,
                            static_cast<std::int64_t>(bytes - done), position);
      if (read <= 0) Fail(false, read < 0 ? OSGetLastError() : EIO);
      done += static_cast<std::size_t>(read);
    }
    reader.offset += static_cast<std::int64_t>(bytes);
    reader.left -= reader.count;
  };
  const auto current = [&](const TReader& reader) { return reader.rows.data() + reader.at * rowSize; };
  // Whether run `a`'s current row goes after run `b`'s: the queue's top is
  // the first in order, ties to the earlier run.
  const auto after = [&](std::size_t a, std::size_t b) {
    const std::uint8_t* left = readers[a].key.data();
    const std::uint8_t* right = readers[b].key.data();
    const int compared = plain ? std::memcmp(left, right, keySize) : result.CompareKeys(left, right);
    // The priority queue keeps on top the element that goes after no other, which is the smallest
    // key. On equal keys, after(2, 0) is true, so run 0 comes out before run 2.
    return compared != 0 ? compared > 0 : a > b;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(after)> queue(after);
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    TReader& reader = readers[run];
    reader.offset = runs_[run].offset;
    reader.left = runs_[run].rows;
    reader.key.resize(keySize);
    // No run is empty, since WriteRun skips an empty order, so the first refill always yields a
    // current row.
    refill(reader);
    result.BuildKey(current(reader), reader.key.data());
    queue.push(run);
  }
  while (!queue.empty()) {
    const std::size_t run = queue.top();
    queue.pop();
    TReader& reader = readers[run];
    result.BulkAppend(current(reader));
    if (++reader.at == reader.count) {
      // A run with no rows left leaves the queue for good.
      if (reader.left == 0) continue;
      refill(reader);
    }
    // The queue compares the stored keys, so the key must be rebuilt for the new current row
    // before the run goes back in.
    result.BuildKey(current(reader), reader.key.data());
    queue.push(run);
  }
}

}  // namespace pictova::db
