#include "db/storage/bulk_block_writer.h"

#include <algorithm>

#include "db/storage/buffer.h"
#include "db/storage/buffered_file.h"

namespace pictova::db {

namespace {

// Large enough that the files of a rewrite go out in few writes, small
// enough to stay cheap beside the pools.
constexpr std::int64_t ChunkBytes = 1 << 20;
constexpr std::size_t FirstChunkBlocks = 16;

}  // namespace

TBulkBlockWriter::TBulkBlockWriter(TBufferedFile& file, std::size_t chunkBytes, std::vector<std::uint8_t>* memory)
    : file_(file),
      blockSize_(file.GetBlockSize()),
      headerArea_(file.GetHeaderAreaSize()),
      saveFillsBlock_(file.SaveFillsBlock()),
      chunk_(memory != nullptr ? *memory : own_),
      next_(file.GetBlockCount() + 1) {
  const std::int64_t bytes = chunkBytes != 0 ? static_cast<std::int64_t>(chunkBytes) : ChunkBytes;
  const std::int64_t blocks = std::max<std::int64_t>(1, bytes / std::max<std::int64_t>(blockSize_, 1));
  fullSize_ = static_cast<std::size_t>(blocks * blockSize_);
  chunkFirst_ = next_;
}

void TBulkBlockWriter::Append(TBuffer& block) {
  std::uint8_t* image = ImageRoom();
  block.SaveToBuffer(image);
  CommitImage();
}

std::uint8_t* TBulkBlockWriter::ImageRoom() {
  const auto size = static_cast<std::size_t>(blockSize_);
  if (used_ + size > chunk_.size() && chunk_.size() < fullSize_) {
    chunk_.resize(std::min(fullSize_, std::max(chunk_.size() * 2, size * FirstChunkBlocks)));
  }
  if (used_ + size > chunk_.size()) WriteWaiting();
  if (size > chunk_.size()) chunk_.resize(size);
  file_.CheckCanGrow();
  std::uint8_t* image = chunk_.data() + used_;
  // Images shorter than the block leave the rest zero, as on a fresh block.
  if (!saveFillsBlock_) std::fill(image, image + blockSize_, std::uint8_t{0});
  return image;
}

void TBulkBlockWriter::CommitImage() {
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
