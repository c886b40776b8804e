#pragma once
// The index file of a table (".idx"): the 512-byte index header, 32 index
// descriptors of 768 bytes (slot n at 512 + 768 x n) and, from byte 25088,
// the pages of every index's B-tree, numbered from 1 and shared by all
// indexes. TIndexFile is its buffered file; TPage (index_page.h) the buffer
// of one page.
//
// Index header (little-endian):
//   0 change counter   8 version (6)   9 signature digest (16)
//  25 first free page  29 next page number (page count + 1)
//  33 number of secondary indexes (0 to 30)
//  34 root page of each slot 0 to 31 (4 bytes each)
// 162 second page pointer of each slot (slot 31: the text index's parameter
//     pages)                          290 pending-change flag
// For an encrypted table the header, the descriptor area (one 24576-byte
// image) and every page are enciphered.
//
// The data file must be open first (page size and encryption come from the
// data header). The owner table outlives the file. Failures raise engine
// errors with the table's name (8961, 8965, 9479, 12035, 12036, 9217, 9218).

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "db/storage/buffered_file.h"
#include "db/storage/definitions_epoch.h"
#include "db/storage/index_descriptor.h"
#include "db/storage/index_page.h"

namespace pictova::db {

class TDataTable;

namespace indexhdr {
inline constexpr std::size_t FirstFreePage = 25;
inline constexpr std::size_t NextPageNumber = 29;
inline constexpr std::size_t SecondaryCount = 33;
inline constexpr std::size_t RootPages = 34;
inline constexpr std::size_t SecondPointers = 162;
inline constexpr std::size_t PendingChange = 290;
}  // namespace indexhdr

inline constexpr std::int64_t IndexDescriptorAreaSize = IndexSlotCount * TIndexDescriptor::Size;
inline constexpr std::int64_t IndexHeaderAreaSize = 512 + IndexDescriptorAreaSize;

class TIndexFile : public TBufferedFile {
 public:
  TIndexFile(TDataEngine& engine, TDataTable& table);
  ~TIndexFile() override;

  // Creates the file: header and descriptors zero, version 6, the signature
  // digest, next page 1, pending change.
  void CreateNew() override;
  void Open() override;
  void Close() override;

  void ReadIndexDefs();
  // Writes slots 0 to the secondary count and slot 31 when forced or
  // changed; true when written.
  bool WriteIndexDefs(bool force);
  const TIndexDescriptor& Descriptor(int slot) const { return descriptors_[static_cast<std::size_t>(slot)]; }
  // For a writer: the descriptors count as changed.
  TIndexDescriptor& Descriptor(int slot) {
    NoteDefinitionsChanged();
    return descriptors_[static_cast<std::size_t>(slot)];
  }
  void MarkIndexDefsChanged() { descriptorsChanged_ = true; }
  bool IndexDefsChanged() const { return descriptorsChanged_; }

  std::int32_t GetInt32Item(std::size_t offset) const { return GetHeaderInt32(Header(), offset); }
  void SetInt32Item(std::size_t offset, std::int32_t value);
  std::int32_t RootPage(int slot) const { return GetInt32Item(indexhdr::RootPages + 4 * static_cast<std::size_t>(slot)); }
  void SetRootPage(int slot, std::int32_t page) {
    SetInt32Item(indexhdr::RootPages + 4 * static_cast<std::size_t>(slot), page);
  }
  std::int32_t SecondPointer(int slot) const {
    return GetInt32Item(indexhdr::SecondPointers + 4 * static_cast<std::size_t>(slot));
  }
  void SetSecondPointer(int slot, std::int32_t page) {
    SetInt32Item(indexhdr::SecondPointers + 4 * static_cast<std::size_t>(slot), page);
  }
  int SecondaryCount() const { return Header()[indexhdr::SecondaryCount]; }
  void SetSecondaryCount(int count);
  void SetPendingChange() { Header()[indexhdr::PendingChange] = 1; }
  // 0, or 1 to the page count.
  bool IsValidPageNumber(std::int32_t page);
  // Whether `page` is a root or second pointer of a slot in use (0 to the
  // secondary count, and 31), other than `except`'s root.
  bool IsClaimedPage(std::int32_t page, int except = -1) const;
  // A root that cannot hold the table's keys: none while the table has
  // records (every record has a key in every index), or a page another
  // pointer or the free chain's head claims as well.
  bool RootCannotHoldKeys(int slot, std::int32_t records) const;
  // The secondary count the descriptors bear out: the stored one, at most
  // 30, less the empty descriptors that end it.
  int BorneOutSecondaryCount() const;
  // Whether slots 0 to `count` and slot 31 hold definitions of this
  // table's indexes as the open checks them (names, key fields, key sizes).
  bool DefinitionsHold(int count);
  // The index page size this file's pages bear out, `stored` being the data
  // header's (BorneOutBlockSize): a file whose pages bear out none is
  // rebuilt, so it takes `stored` when valid, else a new table's size.
  std::uint32_t BorneOutIndexPageSize(std::uint32_t stored);
  static bool IsValidIndexPageSize(std::uint32_t size);
  // The disk images of up to `count` pages from `first` on, in one read, for
  // a walk that keeps them outside the pool: how many whole pages the disk
  // gave. A pooled page may be newer than its image: look in the pool first.
  std::int32_t ReadPageImages(std::int32_t first, std::int32_t count, std::uint8_t* images);

  // TBufferedFile.
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckCanGrow() override;
  void IncBlockCount() override;
  std::int32_t GetMaxBufferCount() override;
  std::int32_t GetBufferReserve() override { return 1; }
  std::uint32_t GetBlockSize() override;
  std::uint32_t GetBlockDataSize() override;
  std::int64_t GetHeaderAreaSize() override { return IndexHeaderAreaSize; }
  // Every page's save clears its whole image before packing into it.
  bool SaveFillsBlock() const override { return true; }
  std::int32_t GetBlockCount() override { return CountBeforeNext(GetInt32Item(indexhdr::NextPageNumber)); }
  int GetRecentSearchDepth() override { return 2; }
  int GetPoolGrowth() override { return 4; }
  void AddPendingRegions(std::vector<TFileRegion>& regions) override;
  bool HasPendingWrites() override {
    return descriptorsChanged_ || TBufferedFile::HasPendingWrites();
  }
  void EmptyFile() override;
  void VerifyHeader() override;
  bool RepairHeader(TCursorServices* cursor, bool verifyOnly) override;
  std::size_t GetPendingChangeOffset() const override { return indexhdr::PendingChange; }
  bool IsHeaderEncrypted() const override;
  TLinkTally TallyBlockLinks(std::uint32_t blockSize, std::int32_t blocks) override;

  TDataTable& Table() const { return table_; }

 private:
  TDataTable& table_;
  bool descriptorsChanged_ = false;
  std::array<TIndexDescriptor, IndexSlotCount> descriptors_{};
};

inline std::int32_t TPage::KeySizeFor(const TIndexFile& file, std::uint8_t indexNumber) {
  if (indexNumber >= IndexSlotCount) return 0;
  return std::min<std::int32_t>(file.Descriptor(indexNumber).KeySize(), MaxKeySize);
}

inline bool TPage::MatchesIndex(std::uint8_t indexNumber) const {
  if (Raw() || indexNumber >= IndexSlotCount) return true;
  return keySize_ == KeySizeFor(static_cast<const TIndexFile&>(Owner()), indexNumber);
}

}  // namespace pictova::db
