/*
 * Reads blocks for a pass over a file. A block held in the file's pool is copied from there.
 * Otherwise one disk read fills a window of consecutive blocks, starting at the requested one.
 * Later requests inside that window are served from it without another read.
 */
#include "db/storage/bulk_block_reader.h"

#include <algorithm>

#include "db/storage/buffer.h"
#include "db/storage/buffered_file.h"

namespace pictova::db {

namespace {

constexpr std::int64_t WindowBytes = 1 << 20;

}  // namespace

TBulkBlockReader::TBulkBlockReader(TBufferedFile& file) : file_(file), blockSize_(file.GetBlockSize()) {}

void TBulkBlockReader::Read(std::int32_t number, TBuffer& block) {
  const std::int32_t count = file_.GetBlockCount();
  if (number < 1 || number > count) file_.RaiseBuffersCorrupt();
  if (const TBuffer* pooled = file_.PeekBuffer(number)) {
    block.Assign(*pooled);
    return;
  }
  if (number < windowFirst_ || number >= windowFirst_ + windowCount_) {
    // With 4096-byte blocks, this gives 256 blocks per window. The window is then cut at the
    // file's last block: block 900 of 1000 gets 101 blocks.
    const std::int64_t most = std::max<std::int64_t>(1, WindowBytes / std::max<std::int64_t>(blockSize_, 1));
    windowCount_ = static_cast<std::int32_t>(std::min<std::int64_t>(most, count - number + 1));
    windowFirst_ = number;
    const std::int64_t length = windowCount_ * blockSize_;
    window_.assign(static_cast<std::size_t>(length), 0);
    TAccessGuard guard(file_);
    // Block numbers start at 1, so block n lies (n - 1) blocks past the header area.
    file_.Seek(0, file_.GetHeaderAreaSize() + static_cast<std::int64_t>(number - 1) * blockSize_);
    file_.Read(window_.data(), length, true);
  }
  block.LoadFromBuffer(window_.data() + static_cast<std::int64_t>(number - windowFirst_) * blockSize_);
}

}  // namespace pictova::db
