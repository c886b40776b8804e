#pragma once
// The BLOB file of a table (".blb"), present only when the table has BLOB
// fields: the 512-byte BLOB header, then blocks of the BLOB block size from
// the data header, numbered from 1 (block n at 512 + (n - 1) x block size).
// TBlobFile is its buffered file and TBlock the buffer of one block.
//
// BLOB header: 0 change counter, 8 version (6), 9 signature digest (16),
// 25 first free block, 29 next block number (block count + 1), 33 pending-
// change flag, 34 free-blocks-marked flag (1: every free block carries the
// free mark; files of earlier builds hold 0 and unmarked free blocks).
// Block: 0 previous block of the value, 4 next block (in a free block: the
// next free block), 8 data bytes used (2), 10 BLOB identifier, 14 total
// size of the value (first block), 18 data. For an encrypted table the
// header and every block are enciphered.
//
// The owner table outlives the file. Opening checks the header's version
// and digest (an open for repair keeps their faults, KeepHeaderFaults); the
// block size and count are the table's open checks (VerifyHeader).
// Failures raise engine errors with the table's name (10029, 8963, 8961,
// 9479, 12035, 12036, 9217, 9218).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/storage/buffered_file.h"

namespace pictova::db {

class TDataTable;

namespace blobhdr {
inline constexpr std::size_t FirstFreeBlock = 25;
inline constexpr std::size_t NextBlockNumber = 29;
inline constexpr std::size_t PendingChange = 33;
inline constexpr std::size_t FreeBlocksMarked = 34;
}  // namespace blobhdr

inline constexpr std::size_t BlockHeaderSize = 18;

// A record's BLOB field as the data file holds it: the value's first block
// and its BLOB identifier.
struct TBlobReference {
  std::int32_t First = 0;
  std::int32_t ID = 0;
};

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBufferedFile& owner) : TBuffer(owner) {}

  // Data and the 18 header bytes zero.
  void Clear(std::uint8_t indexNumber = 0) override;
  void LoadFromBuffer(const std::uint8_t* image) override;
  void SaveToBuffer(std::uint8_t* image) override;
  void Assign(const TBuffer& other) override;

  std::int32_t GetUsedSize() const { return usedBytes_; }
  // Bytes past the new size read as zeros.
  void SetUsedSize(std::int32_t size);
  std::int32_t GetBlobSize() const { return blobSize_; }
  void SetBlobSize(std::int32_t size);
  std::int32_t GetBlobID() const { return blobID_; }
  void SetBlobID(std::int32_t id);
  // The same identifier under the name the cursor layer uses (the stamp of
  // the record that owns the value).
  std::int32_t GetOwnerRecord() const { return blobID_; }
  void SetOwnerRecord(std::int32_t id) { SetBlobID(id); }
  std::int32_t GetPrevBlock() const { return prevBlock_; }
  void SetPrevBlock(std::int32_t block);
  std::int32_t GetNextBlock() const { return nextBlock_; }
  void SetNextBlock(std::int32_t block);

  // At most `count` bytes from `offset`, no further than the used bytes;
  // the number copied. 10029 when count exceeds the block data size.
  std::int32_t ReadData(std::int32_t offset, std::int32_t count, void* destination);
  // Used bytes := offset + count; 10029 when count exceeds the block data
  // size or the bytes would not fit the block.
  std::int32_t WriteData(std::int32_t offset, std::int32_t count, const void* source);

 private:
  std::int32_t DataSize() const;
  [[noreturn]] void RaiseInvalidLength() const;

  std::int32_t prevBlock_ = 0;
  std::int32_t nextBlock_ = 0;
  std::int32_t usedBytes_ = 0;
  std::int32_t blobID_ = 0;
  std::int32_t blobSize_ = 0;
};

class TBlobFile : public TBufferedFile {
 public:
  TBlobFile(TDataEngine& engine, TDataTable& table);
  ~TBlobFile() override;

  void CreateNew() override;
  void Open() override;

  std::int32_t GetInt32Item(std::size_t offset) const { return GetHeaderInt32(Header(), offset); }
  void SetInt32Item(std::size_t offset, std::int32_t value);
  void SetPendingChange() { Header()[blobhdr::PendingChange] = 1; }
  // Whether every free block carries the free mark; set once none unmarked
  // can be left (a new or emptied file, an empty free chain, a repaired one).
  bool FreeBlocksMarked() const { return Header()[blobhdr::FreeBlocksMarked] != 0; }
  void SetFreeBlocksMarked();
  // 0, or 1 to the block count.
  bool IsValidBlockNumber(std::int32_t block);
  // The BLOB block size this file's blocks and the records' references to
  // them bear out, `stored` being the data header's (BorneOutBlockSize); 0
  // when none. `sample` gives the references, asked only when the file's
  // count and length leave the size open.
  std::uint32_t BorneOutBlobBlockSize(std::uint32_t stored, const std::function<std::vector<TBlobReference>()>& sample);
  static bool IsValidBlobBlockSize(std::uint32_t size);
  // Whether the blocks' links and the records' references (`sample`) bear
  // the file out at the table's block size: more of them hold than fail, or
  // none tells anything.
  bool LinksBearOut(const std::function<std::vector<TBlobReference>()>& sample);

  // TBufferedFile.
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckCanGrow() override;
  void IncBlockCount() override;
  std::int32_t GetMaxBufferCount() override;
  std::int32_t GetBufferReserve() override { return 1; }
  std::uint32_t GetBlockSize() override;
  std::uint32_t GetBlockDataSize() override;
  std::int64_t GetHeaderAreaSize() override { return FileHeaderSize; }
  std::int32_t GetBlockCount() override { return CountBeforeNext(GetInt32Item(blobhdr::NextBlockNumber)); }
  int GetRecentSearchDepth() override { return 4; }
  int GetPoolGrowth() override { return 32; }
  std::int32_t GetReadAheadCount(TCursorServices* cursor, int direction) override;
  bool SaveFillsBlock() const override { return true; }
  void EmptyFile() override;
  void VerifyHeader() override;
  bool RepairHeader(TCursorServices* cursor, bool verifyOnly) override;
  std::size_t GetPendingChangeOffset() const override { return blobhdr::PendingChange; }
  bool IsHeaderEncrypted() const override;
  TLinkTally TallyBlockLinks(std::uint32_t blockSize, std::int32_t blocks) override;

  TDataTable& Table() const { return table_; }

 protected:
  // An empty free chain leaves no unmarked free block: the header says so.
  void StampHeader() override;

 private:
  struct TSampling;

  TDataTable& table_;
  // The records' references a judged block size is also tried on, while
  // one is judged: asked for once.
  const std::function<std::vector<TBlobReference>()>* sample_ = nullptr;
  std::optional<std::vector<TBlobReference>> references_;
};

}  // namespace pictova::db
