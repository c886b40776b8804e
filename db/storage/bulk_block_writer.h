#pragma once
// TBulkBlockWriter: appends blocks at the end of a buffered file in large
// sequential writes, for whole-table rewrites that fill a work table nobody
// else sees until it is flushed and swapped in. Each block is handed over
// as a buffer of the file's own type (a record, an index page, a BLOB
// block) whose SaveToBuffer makes the disk image (packing, cipher), so the
// blocks read back exactly as if the pool had written them.
//
// Blocks are numbered on from the file's block count; the header's count
// rises with each one (a pending header change, written by the table's next
// flush). Until Finish has run, the blocks appended may not be on disk yet:
// nothing may read them or append through the pool meanwhile. The writes go
// through TBufferedFile::WriteAt, so the table's journal sees them like any
// other. The file must stay open while the writer lives; a writer dropped
// without Finish leaves its last blocks unwritten (the work table is then
// abandoned anyway). Failures are the file's own (9479 when the file may
// not grow, 9217 / 9218 for failed writes).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/storage/buffered_file.h"

namespace pictova::db {

class TBuffer;

// The blocks waiting of a writer, kept by a caller for its next writer
// with their size. Per block of the chunk, Reached tells how far the last
// image made there reaches: its bytes from there on are zero (for blocks
// of BlockSize bytes; another size makes them all unknown).
struct TBulkBlockMemory {
  std::vector<std::uint8_t> Chunk;
  std::vector<std::uint32_t> Reached;
  std::int64_t BlockSize = 0;
};

class TBulkBlockWriter {
 public:
  // `chunkBytes`: the most a write takes at once (0: the default, large
  // enough for a whole-table rewrite). `memory`, when given, holds the
  // blocks waiting and keeps its size for the caller's next writer.
  // `trackZeros`: how far each image reaches is followed (ImageZeroFrom),
  // for callers whose images leave most of their blocks zero.
  explicit TBulkBlockWriter(TBufferedFile& file, std::size_t chunkBytes = 0, TBulkBlockMemory* memory = nullptr,
                            bool trackZeros = false);
  TBulkBlockWriter(const TBulkBlockWriter&) = delete;
  TBulkBlockWriter& operator=(const TBulkBlockWriter&) = delete;

  // The number the next block appended gets.
  std::int32_t NextBlock() const { return next_; }
  // Appends the buffer's block as block NextBlock(); the buffer is left
  // clean and may be refilled for the next block.
  void Append(TBuffer& block);
  // A block image the caller makes itself, as the file's buffer would save
  // it (cipher included): ImageRoom checks and gives the place of block
  // NextBlock()'s image (zeroed unless the file's images fill their
  // blocks), CommitImage appends it. Until then nothing is appended.
  std::uint8_t* ImageRoom() {
    // Most images go into room the chunk or the file has, as whole blocks:
    // inline.
    if (room_ != nullptr && roomEnd_ - room_ >= blockSize_ &&
        used_ + static_cast<std::size_t>(blockSize_) <= fullSize_) {
      writtenCount_ = 0;
      file_.CheckCanGrow();
      zeroFrom_ = 0;
      if (!saveFillsBlock_) std::fill(room_, room_ + blockSize_, std::uint8_t{0});
      return room_;
    }
    if (!direct_ && wholeImages_ && used_ + static_cast<std::size_t>(blockSize_) <= chunk_.size()) {
      writtenCount_ = 0;
      file_.CheckCanGrow();
      zeroFrom_ = 0;
      return chunk_.data() + used_;
    }
    return MakeRoom();
  }
  // Where the image ImageRoom gave is known zero from (0 unless the writer
  // tracks zeros): an image made by a caller that clears only up to there
  // tells CommitImage how far its own bytes reach.
  std::uint32_t ImageZeroFrom() const { return zeroFrom_; }
  void CommitImage(std::uint32_t reached) {
    if (tracking_) memory_.Reached[slot_++] = std::min(reached, static_cast<std::uint32_t>(blockSize_));
    if (room_ != nullptr) {
      if (straddling_) {
        PlaceStraddler();
      } else {
        // Images before the first one made aside lie in one piece.
        if (static_cast<std::size_t>(inOnePiece_ * blockSize_) == used_) ++inOnePiece_;
        room_ += blockSize_;
      }
    }
    used_ += static_cast<std::size_t>(blockSize_);
    file_.IncBlockCount();
    ++next_;
  }
  void CommitImage() { CommitImage(static_cast<std::uint32_t>(blockSize_)); }
  // Writes every block still waiting.
  void Finish();
  // The images of the last write, as the file now holds them, from block
  // `first` on for `count` blocks (none before a write); good until the
  // next ImageRoom or Append.
  const std::uint8_t* LastWritten(std::int32_t& first, std::int32_t& count) const {
    first = writtenFirst_;
    count = writtenCount_;
    return written_;
  }

 private:
  // ImageRoom when the chunk must grow or be written first, or the image
  // zeroed or followed.
  std::uint8_t* MakeRoom();
  // Room for the next image when the file gives it: in its bytes, or
  // aside for an image the file's room ends in. Null when it gives none.
  std::uint8_t* RoomInFile();
  // Writes the images waiting and goes on through the chunk alone: null.
  std::uint8_t* LeaveFile();
  // The image made aside into the file's bytes, across its pieces.
  void PlaceStraddler();
  void WriteWaiting();

  TBufferedFile& file_;
  std::int64_t blockSize_ = 0;
  std::int64_t headerArea_ = 0;
  // The file type's SaveFillsBlock, asked once rather than for each block.
  bool saveFillsBlock_ = false;
  bool tracking_ = false;
  // Neither followed nor zeroed first: images that fill their blocks.
  bool wholeImages_ = false;
  // Images made in the file's own bytes where it gives room for them (a
  // file in memory only this writer's table writes): each block's bytes
  // are made once, not made in the chunk and copied. An image the file's
  // room ends in is made aside (the chunk's first block) and copied. The
  // writes are those the chunk would make, from the file's bytes.
  bool direct_ = false;
  bool straddling_ = false;
  // Where the images waiting start in the file, where the next one goes,
  // and the end of the room the file gave there (all null unless direct).
  std::uint8_t* inPlace_ = nullptr;
  std::uint8_t* room_ = nullptr;
  std::uint8_t* roomEnd_ = nullptr;
  // How many of the images waiting lie in one piece from inPlace_.
  std::int64_t inOnePiece_ = 0;
  // The images of the last write.
  const std::uint8_t* written_ = nullptr;
  // Grows from a few blocks up to its full size, so a small fill takes
  // little memory.
  TBulkBlockMemory own_;
  TBulkBlockMemory& memory_;
  std::vector<std::uint8_t>& chunk_;
  std::size_t fullSize_ = 0;
  std::size_t used_ = 0;
  // The chunk block at used_ (its number in Reached).
  std::size_t slot_ = 0;
  // The block the chunk's first image belongs to.
  std::int32_t chunkFirst_ = 0;
  std::int32_t next_ = 0;
  std::int32_t writtenFirst_ = 0;
  std::int32_t writtenCount_ = 0;
  std::uint32_t zeroFrom_ = 0;
};

}  // namespace pictova::db
