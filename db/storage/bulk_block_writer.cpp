#include "db/storage/bulk_block_writer.h"

#include <algorithm>

#include "db/storage/buffer.h"
#include "db/storage/buffered_file.h"

namespace pictova::db {

namespace {

// Large enough that the files of a rewrite go out in few writes, small
// enough to stay cheap beside the pools.
constexpr std::int64_t ChunkBytes = 1 << 20;

}  // namespace

TBulkBlockWriter::TBulkBlockWriter(TBufferedFile& file)
    : file_(file),
      blockSize_(file.GetBlockSize()),
      headerArea_(file.GetHeaderAreaSize()),
      next_(file.GetBlockCount() + 1) {
  const std::int64_t blocks = std::max<std::int64_t>(1, ChunkBytes / std::max<std::int64_t>(blockSize_, 1));
  chunk_.resize(static_cast<std::size_t>(blocks * blockSize_));
  chunkFirst_ = next_;
}

void TBulkBlockWriter::Append(TBuffer& block) {
  if (used_ + static_cast<std::size_t>(blockSize_) > chunk_.size()) WriteWaiting();
  file_.CheckCanGrow();
  std::uint8_t* image = chunk_.data() + used_;
  // Images shorter than the block leave the rest zero, as on a fresh block.
  if (!file_.SaveFillsBlock()) std::fill(image, image + blockSize_, std::uint8_t{0});
  block.SaveToBuffer(image);
  used_ += static_cast<std::size_t>(blockSize_);
  file_.IncBlockCount();
  ++next_;
}

void TBulkBlockWriter::Finish() { WriteWaiting(); }

void TBulkBlockWriter::WriteWaiting() {
  if (used_ > 0) {
    file_.WriteAt(headerArea_ + static_cast<std::int64_t>(chunkFirst_ - 1) * blockSize_, chunk_.data(),
                  static_cast<std::int64_t>(used_));
  }
  used_ = 0;
  chunkFirst_ = next_;
}

}  // namespace pictova::db
