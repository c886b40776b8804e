// The index file: header, descriptors and the file-level operations. The
// header checks of opening and of a repair are in index_file_checks.cpp.

#include "db/storage/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// Pages outside these sizes cannot hold a page header and entries, or are
// not something this engine writes: the header is taken as damaged.
constexpr std::uint32_t MinPageSize = 64;
constexpr std::uint32_t MaxPageSize = 65536;
// A new table's index page size.
constexpr std::uint32_t DefaultPageSize = 4096;
// Pages whose links judge a page size.
constexpr std::int32_t LinkSamplePages = 64;

}  // namespace

TIndexFile::TIndexFile(TDataEngine& engine, TDataTable& table) : TBufferedFile(engine, table), table_(table) {}

TIndexFile::~TIndexFile() = default;

bool TIndexFile::IsHeaderEncrypted() const { return table_.IsEncrypted(); }

void TIndexFile::CreateNew() {
  TEngineFile::CreateNew();
  InitHeader();
  NoteDefinitionsChanged();
  for (auto& descriptor : descriptors_) descriptor.Clear();
  SetHeaderInt32(Header(), indexhdr::NextPageNumber, 1);
  SetPendingChange();
  descriptorsChanged_ = false;
}

void TIndexFile::Open() {
  TBufferedFile::Open();
  NoteDefinitionsChanged();
  for (auto& descriptor : descriptors_) descriptor.Clear();
  ReadAndCheckHeader(KeepHeaderFaults);
  // A count past the last slot a repair finds a descriptor in is its to
  // mend.
  if (SecondaryCount() > MaxSecondaryIndexes && !KeepHeaderFaults) RaiseFileError(errHeaderCorrupt);
  ReadIndexDefs();
  // A wrong version or signature is a damaged byte only of a file whose
  // definitions are this table's indexes; any other file is refused.
  if (HeaderFault() != 0 && !DefinitionsHold(BorneOutSecondaryCount())) RaiseHeaderFault();
  ResetBufferStats();
}

bool TIndexFile::IsValidIndexPageSize(std::uint32_t size) { return size >= MinPageSize && size <= MaxPageSize; }

std::uint32_t TIndexFile::BorneOutIndexPageSize(std::uint32_t stored) {
  // A stored size that fills the file is judged only against the one the
  // page count gives: the few pages of a small index tell little, and a
  // wrong size costs nothing but a rebuild.
  const std::uint32_t size = BorneOutBlockSize(stored, MinPageSize, MaxPageSize, DefaultPageSize, false);
  if (size != 0) return size;
  return IsValidIndexPageSize(stored) ? stored : DefaultPageSize;
}

TBufferedFile::TLinkTally TIndexFile::TallyBlockLinks(std::uint32_t blockSize, std::int32_t blocks) {
  struct THead {
    std::uint8_t Type;
    std::int32_t Count, Prev, Next;
  };
  // The page header's 13 bytes, read in whole cipher units.
  const auto read = [&](std::int32_t page) {
    std::uint8_t bytes[16];
    ReadBlockHead(blockSize, page, bytes, sizeof bytes);
    return THead{bytes[0], GetHeaderUInt16(bytes, 1), GetHeaderInt32(bytes, 3), GetHeaderInt32(bytes, 7)};
  };
  const auto inRange = [&](std::int32_t page) { return page >= 1 && page <= blocks; };
  TLinkTally tally;
  // Each index's root is a root page with entries and no neighbours (a page
  // of zeros says nothing), the text index's parameters a parameter page.
  for (int slot = 0; slot < IndexSlotCount; ++slot) {
    if (!inRange(RootPage(slot))) continue;
    const THead root = read(RootPage(slot));
    if (root.Type == ptRoot && root.Count == 0 && root.Prev == 0 && root.Next == 0) continue;
    const bool held =
        (root.Type == ptRoot || root.Type == ptRootLeaf) && root.Count > 0 && root.Prev == 0 && root.Next == 0;
    ++(held ? tally.Held : tally.Failed);
  }
  const std::int32_t parameters = SecondPointer(TextIndexSlot);
  if (inRange(parameters)) ++(read(parameters).Type == ptTextParams ? tally.Held : tally.Failed);
  // Leaves link to their neighbours both ways.
  for (std::int32_t page = 1; page <= std::min(blocks, LinkSamplePages); ++page) {
    const THead head = read(page);
    if (head.Type != ptLeaf || head.Next == 0) continue;
    const bool held = inRange(head.Next) && head.Next != page && read(head.Next).Prev == page;
    ++(held ? tally.Held : tally.Failed);
  }
  return tally;
}

std::int32_t TIndexFile::ReadPageImages(std::int32_t first, std::int32_t count, std::uint8_t* images) {
  count = std::min(count, GetBlockCount() + 1 - first);
  if (first < 1 || count < 1) return 0;
  const std::int64_t blockSize = GetBlockSize();
  std::int64_t done = 0;
  {
    TAccessGuard guard(*this);
    Seek(0, GetHeaderAreaSize() + static_cast<std::int64_t>(first - 1) * blockSize);
    done = Read(images, static_cast<std::int64_t>(count) * blockSize, true);
  }
  return static_cast<std::int32_t>(std::max<std::int64_t>(done, 0) / blockSize);
}

void TIndexFile::Close() {
  NoteDefinitionsChanged();
  for (auto& descriptor : descriptors_) descriptor.Clear();
  descriptorsChanged_ = false;
  TBufferedFile::Close();
}

void TIndexFile::ReadIndexDefs() {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(IndexDescriptorAreaSize));
  {
    TAccessGuard guard(*this);
    Seek(0, FileHeaderSize);
    Read(image.data(), IndexDescriptorAreaSize);
  }
  if (IsHeaderEncrypted()) table_.DecryptBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  const int count = std::min(SecondaryCount(), MaxSecondaryIndexes);
  NoteDefinitionsChanged();
  for (int slot = 0; slot < IndexSlotCount; ++slot) {
    TIndexDescriptor& descriptor = descriptors_[static_cast<std::size_t>(slot)];
    if (slot <= count || slot == TextIndexSlot) {
      std::memcpy(descriptor.Bytes, image.data() + static_cast<std::size_t>(slot) * TIndexDescriptor::Size,
                  TIndexDescriptor::Size);
    } else {
      descriptor.Clear();
    }
  }
  descriptorsChanged_ = false;
}

bool TIndexFile::WriteIndexDefs(bool force) {
  if (!force && !descriptorsChanged_) return false;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(IndexDescriptorAreaSize), 0);
  const int count = std::min(SecondaryCount(), MaxSecondaryIndexes);
  for (int slot = 0; slot < IndexSlotCount; ++slot) {
    if (slot <= count || slot == TextIndexSlot) {
      std::memcpy(image.data() + static_cast<std::size_t>(slot) * TIndexDescriptor::Size,
                  descriptors_[static_cast<std::size_t>(slot)].Bytes, TIndexDescriptor::Size);
    }
  }
  if (IsHeaderEncrypted()) table_.EncryptBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  WriteAt(FileHeaderSize, image.data(), IndexDescriptorAreaSize);
  table_.SetWritten();
  FlushIfForced();
  descriptorsChanged_ = false;
  return true;
}

void TIndexFile::SetInt32Item(std::size_t offset, std::int32_t value) {
  if (GetInt32Item(offset) == value) return;
  SetHeaderInt32(Header(), offset, value);
  SetPendingChange();
}

void TIndexFile::SetSecondaryCount(int count) {
  if (SecondaryCount() == count) return;
  Header()[indexhdr::SecondaryCount] = static_cast<std::uint8_t>(count);
  SetPendingChange();
}

bool TIndexFile::IsValidPageNumber(std::int32_t page) { return page == 0 || (page >= 1 && page <= GetBlockCount()); }

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }

void TIndexFile::RaiseBuffersCorrupt() { RaiseFileError(errPageBuffersCorrupt); }

void TIndexFile::CheckCanGrow() {
  // Asked for every page appended: the sizes come from this type's own
  // header items, not through the file type's getters.
  const std::int64_t expected = FileSizeFor(
      IndexHeaderAreaSize, CountBeforeNext(GetInt32Item(indexhdr::NextPageNumber)), table_.GetIndexPageSize());
  if (expected > engine_.Limits().MaxFileSize) RaiseFileError(errTableFull);
}

void TIndexFile::IncBlockCount() {
  SetHeaderInt32(Header(), indexhdr::NextPageNumber, GetInt32Item(indexhdr::NextPageNumber) + 1);
  SetPendingChange();
}

std::int32_t TIndexFile::GetMaxBufferCount() {
  return BufferCountWithin(engine_.MaxTableIndexBufferCount, engine_.MaxTableIndexBufferSize, sizeof(TPage),
                           TIndexFile::GetBlockDataSize());
}

std::uint32_t TIndexFile::GetBlockSize() { return table_.GetIndexPageSize(); }

std::uint32_t TIndexFile::GetBlockDataSize() {
  const std::uint32_t pageSize = table_.GetIndexPageSize();
  return pageSize > PageHeaderSize ? pageSize - static_cast<std::uint32_t>(PageHeaderSize) : 0;
}

void TIndexFile::AddPendingRegions(std::vector<TFileRegion>& regions) {
  TBufferedFile::AddPendingRegions(regions);
  if (descriptorsChanged_) regions.push_back({static_cast<std::int64_t>(FileHeaderSize), IndexDescriptorAreaSize});
}

void TIndexFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  // The change counter keeps rising (see the data file).
  Header()[HeaderVersionOffset] = CurrentTableVersion;
  SetHeaderInt32(Header(), indexhdr::NextPageNumber, 1);
  SetHeaderInt32(Header(), indexhdr::FirstFreePage, 0);
  // Every slot's root page and second pointer: two runs of zero words.
  constexpr std::size_t kSlotWords = 4 * static_cast<std::size_t>(IndexSlotCount);
  std::memset(Header() + indexhdr::RootPages, 0, kSlotWords);
  std::memset(Header() + indexhdr::SecondPointers, 0, kSlotWords);
  SetPendingChange();
}

}  // namespace pictova::db
