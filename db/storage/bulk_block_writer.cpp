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

TBulkBlockWriter::TBulkBlockWriter(TBufferedFile& file, std::size_t chunkBytes, TBulkBlockMemory* memory,
                                   bool trackZeros)
    : file_(file),
      blockSize_(file.GetBlockSize()),
      headerArea_(file.GetHeaderAreaSize()),
      saveFillsBlock_(file.SaveFillsBlock()),
      tracking_(trackZeros && blockSize_ > 0),
      wholeImages_(!tracking_ && saveFillsBlock_),
      memory_(memory != nullptr ? *memory : own_),
      chunk_(memory_.Chunk),
      next_(file.GetBlockCount() + 1) {
  if (!tracking_) {
    // What this writer leaves in the chunk is not followed.
    memory_.Reached.clear();
    memory_.BlockSize = 0;
  } else {
    // Kept for blocks of another size, or by a writer that did not follow
    // its images, the chunk's bytes are all unknown.
    const std::size_t kept = chunk_.size() / static_cast<std::size_t>(blockSize_);
    if (memory_.BlockSize != blockSize_ || memory_.Reached.size() != kept) {
      memory_.Reached.assign(kept, static_cast<std::uint32_t>(blockSize_));
      memory_.BlockSize = blockSize_;
    }
  }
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

std::uint8_t* TBulkBlockWriter::MakeRoom() {
  const auto size = static_cast<std::size_t>(blockSize_);
  // The chunk's images are about to change.
  writtenCount_ = 0;
  // Bytes the chunk grows by are zero.
  const auto grow = [&](std::size_t bytes) {
    chunk_.resize(bytes);
    if (tracking_) memory_.Reached.resize(chunk_.size() / size, 0);
  };
  if (used_ + size > chunk_.size() && chunk_.size() < fullSize_) {
    grow(std::min(fullSize_, std::max(chunk_.size() * 2, size * FirstChunkBlocks)));
  }
  if (used_ + size > chunk_.size()) WriteWaiting();
  if (size > chunk_.size()) grow(size);
  file_.CheckCanGrow();
  std::uint8_t* image = chunk_.data() + used_;
  zeroFrom_ = 0;
  if (!tracking_) {
    // Images shorter than the block leave the rest zero, as on a fresh block.
    if (!saveFillsBlock_) std::fill(image, image + blockSize_, std::uint8_t{0});
    return image;
  }
  std::uint32_t& reached = memory_.Reached[slot_];
  if (!saveFillsBlock_) {
    std::fill(image, image + reached, std::uint8_t{0});
    reached = 0;
  }
  zeroFrom_ = reached;
  // Until the image is committed, whatever is made in it may reach anywhere.
  reached = static_cast<std::uint32_t>(blockSize_);
  return image;
}

void TBulkBlockWriter::Finish() { WriteWaiting(); }

void TBulkBlockWriter::WriteWaiting() {
  if (used_ > 0) {
    writtenCount_ = 0;
    file_.WriteAt(headerArea_ + static_cast<std::int64_t>(chunkFirst_ - 1) * blockSize_, chunk_.data(),
                  static_cast<std::int64_t>(used_));
    writtenFirst_ = chunkFirst_;
    writtenCount_ = static_cast<std::int32_t>(used_ / static_cast<std::size_t>(blockSize_));
  }
  used_ = 0;
  slot_ = 0;
  chunkFirst_ = next_;
}

}  // namespace pictova::db
