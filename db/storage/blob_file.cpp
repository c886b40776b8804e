// The BLOB file: blocks, header and the header checks.

#include "db/storage/blob_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/storage/byte_order.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

constexpr std::uint32_t MinBlockSize = 32;
constexpr std::uint32_t MaxBlockSize = 65536;
// A new table's BLOB block size.
constexpr std::uint32_t DefaultBlockSize = 512;
// Blocks whose links judge a block size.
constexpr std::int32_t LinkSampleBlocks = 64;

}  // namespace

// Blocks.

std::int32_t TBlock::DataSize() const { return static_cast<std::int32_t>(Owner().GetBlockDataSize()); }

// Raises the engine's invalid-length error (10029) with the file's name; as it never returns,
// ReadData and WriteData stop here on a bad count or offset.
void TBlock::RaiseInvalidLength() const {
  Owner().Engine().RaiseError(errInvalidBlobLength, Owner().GetFileName());
}

// Resets the base buffer and then all five header fields, so a reused buffer carries no links,
// identifier or sizes of the block it held before.
void TBlock::Clear(std::uint8_t indexNumber) {
  TBuffer::Clear(indexNumber);
  prevBlock_ = 0;
  nextBlock_ = 0;
  usedBytes_ = 0;
  blobID_ = 0;
  blobSize_ = 0;
}

// Decodes a full block image: the 18-byte header, little-endian, then block size minus 18 data
// bytes (a 512-byte block gives 494). The block is left clean because it now matches the file.
void TBlock::LoadFromBuffer(const std::uint8_t* image) {
  const std::uint32_t blockSize = Owner().GetBlockSize();
  auto& file = static_cast<TBlobFile&>(Owner());
  // Only an enciphered block needs a copy to decipher.
  std::vector<std::uint8_t> plain;
  const std::uint8_t* bytes = image;
  // The caller's image stays untouched; deciphering works on a copy.
  if (file.IsHeaderEncrypted()) {
    plain.assign(image, image + blockSize);
    file.Owner().DecryptBuffer(plain.data(), blockSize);
    bytes = plain.data();
  }
  prevBlock_ = GetLittleEndianInt32(bytes);
  nextBlock_ = GetLittleEndianInt32(bytes + 4);
  // The used-bytes count is a 16-bit little-endian value at offset 8.
  usedBytes_ = bytes[8] | (bytes[9] << 8);
  blobID_ = GetLittleEndianInt32(bytes + 10);
  blobSize_ = GetLittleEndianInt32(bytes + 14);
  const std::uint32_t dataSize = blockSize - static_cast<std::uint32_t>(BlockHeaderSize);
  SetDataSize(dataSize);
  std::memcpy(Data(), bytes + BlockHeaderSize, dataSize);
  SetDirty(false);
}

// Writes the same layout LoadFromBuffer reads. Enciphering covers the whole image, so it has to
// run after the header and data are in place.
void TBlock::SaveToBuffer(std::uint8_t* image) {
  const std::uint32_t blockSize = Owner().GetBlockSize();
  const std::uint32_t dataSize = blockSize - static_cast<std::uint32_t>(BlockHeaderSize);
  PutLittleEndianInt32(image, prevBlock_);
  PutLittleEndianInt32(image + 4, nextBlock_);
  image[8] = static_cast<std::uint8_t>(usedBytes_);
  image[9] = static_cast<std::uint8_t>(usedBytes_ >> 8);
  PutLittleEndianInt32(image + 10, blobID_);
  PutLittleEndianInt32(image + 14, blobSize_);
  // The allocated data area may be smaller than the block's data size; only that much is copied
  // and the rest is zero-filled below.
  const std::uint32_t held = std::min<std::uint32_t>(dataSize, AllocatedSize());
  std::memcpy(image + BlockHeaderSize, Data(), held);
  // A data area smaller than the block (freed) saves as zeros.
  std::memset(image + BlockHeaderSize + held, 0, dataSize - held);
  auto& file = static_cast<TBlobFile&>(Owner());
  if (file.IsHeaderEncrypted()) file.Owner().EncryptBuffer(image, blockSize);
  SetDirty(false);
}

// Copies the base buffer, then the header fields; `other` must really be a TBlock, since the cast
// is unchecked.
void TBlock::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  const auto& block = static_cast<const TBlock&>(other);
  prevBlock_ = block.prevBlock_;
  nextBlock_ = block.nextBlock_;
  usedBytes_ = block.usedBytes_;
  blobID_ = block.blobID_;
  blobSize_ = block.blobSize_;
}

// Clamps to 0..data size. When the used size shrinks, the bytes between the new size and the old
// used size are zeroed: used 100 set to 40 clears bytes 40..99.
void TBlock::SetUsedSize(std::int32_t size) {
  size = std::clamp(size, 0, DataSize());
  if (size == usedBytes_) return;
  // A used size read from a damaged file may claim more than the block holds.
  const std::int32_t held = std::min(usedBytes_, DataSize());
  if (size < held) std::fill(Data() + size, Data() + held, std::uint8_t{0});
  usedBytes_ = size;
  SetDirty(true);
}

// This setter and the three below mark the block dirty only on a real change, so setting an equal
// value leaves it clean and unwritten.
void TBlock::SetBlobSize(std::int32_t size) {
  if (size == blobSize_) return;
  blobSize_ = size;
  SetDirty(true);
}

void TBlock::SetBlobID(std::int32_t id) {
  if (id == blobID_) return;
  blobID_ = id;
  SetDirty(true);
}

void TBlock::SetPrevBlock(std::int32_t block) {
  if (block == prevBlock_) return;
  prevBlock_ = block;
  SetDirty(true);
}

void TBlock::SetNextBlock(std::int32_t block) {
  if (block == nextBlock_) return;
  nextBlock_ = block;
  SetDirty(true);
}

// Only `count` is range-checked. An offset outside 0..used copies nothing and returns 0. With used
// 300, offset 250 and count 100, it copies 50 bytes.
std::int32_t TBlock::ReadData(std::int32_t offset, std::int32_t count, void* destination) {
  if (count < 0 || count > DataSize()) RaiseInvalidLength();
  // Never past the used bytes, so never past the block.
  const std::int32_t held = std::min(usedBytes_, DataSize());
  const std::int32_t available = offset >= 0 && offset < held ? held - offset : 0;
  const std::int32_t copied = std::min(count, available);
  if (copied > 0) std::memcpy(destination, Data() + offset, static_cast<std::size_t>(copied));
  return copied;
}

std::int32_t TBlock::WriteData(std::int32_t offset, std::int32_t count, const void* source) {
  // Writing `offset > DataSize() - count` rather than `offset + count > DataSize()` avoids
  // overflow on large values.
  if (count < 0 || count > DataSize() || offset < 0 || offset > DataSize() - count) RaiseInvalidLength();
  // The used size becomes the write's end even when that is less than before: with used 400,
  // writing 100 bytes at 0 leaves used 100.
  usedBytes_ = offset + count;
  if (count > 0) std::memcpy(Data() + offset, source, static_cast<std::size_t>(count));
  SetDirty(true);
  return count;
}

// The BLOB file.

TBlobFile::TBlobFile(TDataEngine& engine, TDataTable& table) : TBufferedFile(engine, table), table_(table) {}

TBlobFile::~TBlobFile() = default;

bool TBlobFile::IsHeaderEncrypted() const { return table_.IsEncrypted(); }

// A next block number of 1 means no blocks. With no free blocks, none can be unmarked, so the
// free-blocks flag is set at once.
void TBlobFile::CreateNew() {
  TEngineFile::CreateNew();
  InitHeader();
  SetHeaderInt32(Header(), blobhdr::NextBlockNumber, 1);
  SetFreeBlocksMarked();
  SetPendingChange();
}

void TBlobFile::Open() {
  TBufferedFile::Open();
  // A version or signature kept here is the table's to judge by the
  // blocks' links (LinksBearOut), once the block size is known.
  ReadAndCheckHeader(KeepHeaderFaults);
  ResetBufferStats();
}

bool TBlobFile::IsValidBlobBlockSize(std::uint32_t size) { return size >= MinBlockSize && size <= MaxBlockSize; }

// The records' references serve the tallies while it lives, asked for at
// most once.
struct TBlobFile::TSampling {
  // Points the file at `sample` and drops cached references, both on construction and destruction.
  // One judging asks for references at most once, and none outlive it.
  TSampling(TBlobFile& file, const std::function<std::vector<TBlobReference>()>& sample) : File(file) {
    File.sample_ = &sample;
    File.references_.reset();
  }
  ~TSampling() {
    File.sample_ = nullptr;
    File.references_.reset();
  }
  TBlobFile& File;
};

// TallyBlockLinks, called from within BorneOutBlockSize, sees `sample_` only while `sampling`
// lives.
std::uint32_t TBlobFile::BorneOutBlobBlockSize(std::uint32_t stored,
                                               const std::function<std::vector<TBlobReference>()>& sample) {
  const TSampling sampling(*this, sample);
  // A wrong size reads BLOBs wrongly for good: every size that fills the
  // file is judged.
  return BorneOutBlockSize(stored, MinBlockSize, MaxBlockSize, DefaultBlockSize, true);
}

bool TBlobFile::LinksBearOut(const std::function<std::vector<TBlobReference>()>& sample) {
  const std::uint32_t blockSize = GetBlockSize();
  // A size outside 32..65536 fails before any block is read.
  if (!IsValidBlobBlockSize(blockSize)) return false;
  const TSampling sampling(*this, sample);
  // Counts only whole blocks after the header, capped at the int32 maximum. A 512-byte header plus
  // 10 x 512 + 100 bytes at block size 512 gives 10 blocks.
  const std::int64_t area = std::max<std::int64_t>(GetSize() - GetHeaderAreaSize(), 0);
  const auto blocks = static_cast<std::int32_t>(std::min<std::int64_t>(area / blockSize, 0x7FFFFFFF));
  // A tie with at least one vote, such as 3 held and 3 failed, does not bear the file out.
  const TLinkTally tally = TallyBlockLinks(blockSize, blocks);
  // Blocks and references that tell nothing leave nothing to lose.
  return tally.Held > tally.Failed || (tally.Held == 0 && tally.Failed == 0);
}

// Judges at most the first 64 blocks, then every sampled reference. Each counts once as held or
// failed.
TBufferedFile::TLinkTally TBlobFile::TallyBlockLinks(std::uint32_t blockSize, std::int32_t blocks) {
  struct THead {
    std::int32_t Prev, Next, Used, ID, Total;
  };
  // The block header's 18 bytes, read in whole cipher units.
  const auto read = [&](std::int32_t block) {
    std::uint8_t bytes[24];
    ReadBlockHead(blockSize, block, bytes, sizeof bytes);
    return THead{GetHeaderInt32(bytes, 0), GetHeaderInt32(bytes, 4), GetHeaderUInt16(bytes, 8),
                 GetHeaderInt32(bytes, 10), GetHeaderInt32(bytes, 14)};
  };
  // 0 is in range here, because it stands for "no link".
  const auto inRange = [&](std::int32_t block) { return block >= 0 && block <= blocks; };
  TLinkTally tally;
  for (std::int32_t block = 1; block <= std::min(blocks, LinkSampleBlocks); ++block) {
    const THead head = read(block);
    // A cleared block, or a free one, tells nothing of the size.
    if (head.ID == 0 && head.Used == 0 && head.Total == 0 && head.Prev == 0) continue;
    bool held = false;
    if (head.Used <= static_cast<std::int32_t>(blockSize) - static_cast<std::int32_t>(BlockHeaderSize) &&
        inRange(head.Prev) && inRange(head.Next) && head.Prev != block && head.Next != block) {
      // A block with a successor is judged by that successor linking back with the same
      // identifier. Only a last block is judged by its predecessor.
      if (head.Next != 0) {
        const THead next = read(head.Next);
        held = next.Prev == block && next.ID == head.ID;
      } else if (head.Prev != 0) {
        const THead previous = read(head.Prev);
        held = previous.Next == block && previous.ID == head.ID;
      } else {
        // A block with neither link is a one-block value, so its total size must equal its used
        // bytes.
        held = head.Used > 0 && head.Total == head.Used;
      }
    }
    ++(held ? tally.Held : tally.Failed);
  }
  // A record's value starts at a first block of its identifier.
  if (sample_ != nullptr) {
    // The sample is called the first time any tally reaches here. Later tallies under the same
    // TSampling reuse the cached vector.
    if (!references_) references_ = (*sample_)();
    for (const TBlobReference& reference : *references_) {
      bool held = false;
      // A first block outside 1..blocks fails without any read.
      if (reference.First >= 1 && reference.First <= blocks) {
        const THead first = read(reference.First);
        held = first.ID == reference.ID && first.Prev == 0 && first.Total > 0;
      }
      ++(held ? tally.Held : tally.Failed);
    }
  }
  return tally;
}

// Equal values leave the header and its pending-change flag alone.
void TBlobFile::SetInt32Item(std::size_t offset, std::int32_t value) {
  if (GetInt32Item(offset) == value) return;
  SetHeaderInt32(Header(), offset, value);
  SetPendingChange();
}

void TBlobFile::SetFreeBlocksMarked() {
  if (FreeBlocksMarked()) return;
  Header()[blobhdr::FreeBlocksMarked] = 1;
  SetPendingChange();
}

// Sets the mark directly, without SetPendingChange, before the base stamping. The flag is never
// cleared here.
void TBlobFile::StampHeader() {
  if (GetInt32Item(blobhdr::FirstFreeBlock) == 0) Header()[blobhdr::FreeBlocksMarked] = 1;
  TBufferedFile::StampHeader();
}

bool TBlobFile::IsValidBlockNumber(std::int32_t block) { return block == 0 || (block >= 1 && block <= GetBlockCount()); }

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }

void TBlobFile::RaiseBuffersCorrupt() { RaiseFileError(errBlobBuffersCorrupt); }

// Raises table-full when the expected size would pass the engine's file size limit.
void TBlobFile::CheckCanGrow() {
  if (GetExpectedFileSize() > engine_.Limits().MaxFileSize) RaiseFileError(errTableFull);
}

// The block count is the next block number minus one, so it grows through that number.
void TBlobFile::IncBlockCount() {
  SetHeaderInt32(Header(), blobhdr::NextBlockNumber, GetInt32Item(blobhdr::NextBlockNumber) + 1);
  SetPendingChange();
}

std::int32_t TBlobFile::GetMaxBufferCount() {
  return BufferCountWithin(engine_.MaxTableBlobBufferCount, engine_.MaxTableBlobBufferSize, sizeof(TBlock),
                           TBlobFile::GetBlockDataSize());
}

// The block size comes from the table, not from this file's header.
std::uint32_t TBlobFile::GetBlockSize() { return table_.GetBlobBlockSize(); }

std::uint32_t TBlobFile::GetBlockDataSize() {
  const std::uint32_t blockSize = table_.GetBlobBlockSize();
  // A block size not above 18 gives 0 instead of an unsigned wrap-around.
  return blockSize > BlockHeaderSize ? blockSize - static_cast<std::uint32_t>(BlockHeaderSize) : 0;
}

std::int32_t TBlobFile::GetReadAheadCount(TCursorServices* cursor, int /*direction*/) {
  if (cursor == nullptr) return 1;
  // The blocks a BLOB being read still has follow in one read, up to a
  // quarter of the pool: a thumbnail's chain costs two reads, not one per
  // block.
  constexpr std::int32_t kMostAhead = 32;
  // The ceiling is at least 1 and at least the reserve; otherwise it is the smaller of 32 and a
  // quarter of the pool. With 64 buffers and reserve 1 that is 16, and the cursor's wish is
  // clamped to 1..16.
  const std::int32_t ceiling = std::max({Reserve(), std::min(kMostAhead, GetMaxBufferCount() / 4), 1});
  return std::clamp(cursor->GetBlobReadAheadCount(ceiling), 1, ceiling);
}

// Leaves a file with no blocks, an empty free chain, the mark set and the current version.
void TBlobFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  // The change counter keeps rising (see the data file).
  Header()[HeaderVersionOffset] = CurrentTableVersion;
  SetHeaderInt32(Header(), blobhdr::NextBlockNumber, 1);
  SetHeaderInt32(Header(), blobhdr::FirstFreeBlock, 0);
  SetFreeBlocksMarked();
  SetPendingChange();
}

void TBlobFile::VerifyHeader() {
  // The block size was checked with the data header.
  if (!IsValidBlockNumber(GetInt32Item(blobhdr::FirstFreeBlock))) RaiseFileError(errHeaderCorrupt);
  CheckBlockCountMatchesFile();
}

// Each fault is logged through `fixed`, with ", error fixed" added unless verifyOnly, and clears
// the result. A misaligned tail is cut first, so the count below uses the trimmed size.
bool TBlobFile::RepairHeader(TCursorServices* cursor, bool verifyOnly) {
  bool sound = true;
  const auto fixed = [&](const std::string& text) {
    sound = false;
    if (cursor != nullptr) cursor->DoLog(verifyOnly ? text : text + ", error fixed");
  };
  std::int64_t size = GetSize();
  const std::int64_t blockSize = GetBlockSize();
  if (blockSize > 0 && size > static_cast<std::int64_t>(FileHeaderSize)) {
    // Example: block size 512, file 512 + 3 x 512 + 40 bytes. The remainder 40 is cut, leaving 3
    // blocks, so the next block number must be 4.
    const std::int64_t remainder = (size - static_cast<std::int64_t>(FileHeaderSize)) % blockSize;
    if (remainder != 0) {
      fixed("BLOB blocks not aligned on even block size boundaries");
      if (!verifyOnly) {
        CutFileAt(size - remainder);
        size -= remainder;
      }
    }
  }
  const std::int64_t blocks =
      blockSize > 0 && size > static_cast<std::int64_t>(FileHeaderSize) ? (size - static_cast<std::int64_t>(FileHeaderSize)) / blockSize : 0;
  if (GetInt32Item(blobhdr::NextBlockNumber) != blocks + 1) {
    fixed("Physical BLOB block count not correct");
    if (!verifyOnly) SetHeaderInt32(Header(), blobhdr::NextBlockNumber, static_cast<std::int32_t>(blocks + 1));
  }
  // When not verifyOnly, this check uses the block count just corrected above.
  if (!IsValidBlockNumber(GetInt32Item(blobhdr::FirstFreeBlock))) {
    fixed("Invalid free BLOB block pointer in header");
    if (!verifyOnly) SetHeaderInt32(Header(), blobhdr::FirstFreeBlock, 0);
  }
  MendVersionAndSignature("BLOB", verifyOnly, fixed);
  // The version is stamped current after any repair, even one that found no fault.
  if (!verifyOnly) {
    Header()[HeaderVersionOffset] = CurrentTableVersion;
    SetPendingChange();
  }
  return sound;
}

}  // namespace pictova::db
