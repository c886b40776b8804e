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
  // Zero-tracked images rely on what the chunk's blocks held before.
  direct_ = !tracking_ && blockSize_ > 0 && file.InMemory && file.Exclusive;
}

void TBulkBlockWriter::Append(TBuffer& block) {
  std::uint8_t* image = ImageRoom();
  block.SaveToBuffer(image);
  CommitImage();
}

std::uint8_t* TBulkBlockWriter::LeaveFile() {
  // A file that gives no room (any more) takes the chunk's writes.
  WriteWaiting();
  direct_ = false;
  room_ = roomEnd_ = nullptr;
  return nullptr;
}

std::uint8_t* TBulkBlockWriter::RoomInFile() {
  const auto size = static_cast<std::size_t>(blockSize_);
  // Written where the chunk would be full.
  if (used_ + size > fullSize_) WriteWaiting();
  // Before the file takes memory for a block it may not have.
  file_.CheckCanGrow();
  const std::int64_t offset = headerArea_ + static_cast<std::int64_t>(next_ - 1) * blockSize_;
  if (room_ == roomEnd_) {
    TBaseFile* held = file_.UnderlyingFile();
    const std::span<std::uint8_t> room = held != nullptr ? held->RoomPastEnd(offset) : std::span<std::uint8_t>{};
    if (room.empty()) return LeaveFile();
    room_ = room.data();
    roomEnd_ = room.data() + room.size();
  }
  // An image the room ends in goes on in the pieces after it: they are
  // taken now, while the images waiting can still be written as they are.
  for (std::int64_t at = offset + (roomEnd_ - room_); at < offset + blockSize_;) {
    const std::span<std::uint8_t> room = file_.UnderlyingFile()->RoomPastEnd(at);
    if (room.empty()) return LeaveFile();
    at += static_cast<std::int64_t>(room.size());
  }
  if (used_ == 0) inPlace_ = room_;
  writtenCount_ = 0;
  zeroFrom_ = 0;
  std::uint8_t* image = room_;
  if (roomEnd_ - room_ < blockSize_) {
    if (chunk_.size() < size) chunk_.resize(size);
    image = chunk_.data();
    straddling_ = true;
  }
  if (!saveFillsBlock_) std::fill(image, image + blockSize_, std::uint8_t{0});
  return image;
}

void TBulkBlockWriter::PlaceStraddler() {
  straddling_ = false;
  TBaseFile& held = *file_.UnderlyingFile();
  std::int64_t at = headerArea_ + static_cast<std::int64_t>(next_ - 1) * blockSize_;
  const std::uint8_t* from = chunk_.data();
  std::int64_t left = blockSize_;
  for (;;) {
    const std::int64_t piece = std::min<std::int64_t>(left, roomEnd_ - room_);
    std::copy_n(from, piece, room_);
    room_ += piece;
    from += piece;
    at += piece;
    left -= piece;
    if (left == 0) return;
    // Past the end still: the file gives the room RoomInFile took.
    const std::span<std::uint8_t> room = held.RoomPastEnd(at);
    room_ = room.data();
    roomEnd_ = room.data() + room.size();
  }
}

std::uint8_t* TBulkBlockWriter::MakeRoom() {
  const auto size = static_cast<std::size_t>(blockSize_);
  if (direct_) {
    if (std::uint8_t* image = RoomInFile()) return image;
  }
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
    // Images made in the file's bytes are written from there: the file
    // moves none of them.
    const std::uint8_t* images = inPlace_ != nullptr ? inPlace_ : chunk_.data();
    file_.WriteAt(headerArea_ + static_cast<std::int64_t>(chunkFirst_ - 1) * blockSize_, images,
                  static_cast<std::int64_t>(used_));
    written_ = images;
    writtenFirst_ = chunkFirst_;
    writtenCount_ =
        static_cast<std::int32_t>(inPlace_ != nullptr ? inOnePiece_ : used_ / static_cast<std::size_t>(blockSize_));
  }
  inPlace_ = nullptr;
  inOnePiece_ = 0;
  used_ = 0;
  slot_ = 0;
  chunkFirst_ = next_;
}

}  // namespace pictova::db
