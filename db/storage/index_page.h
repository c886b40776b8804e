#pragma once
// TPage: the buffer of one index page. On disk a page is a 13-byte header
//   0 type (0 root node, 1 inner node, 2 leaf, 3 root that is a leaf,
//     4 text-index parameter page)
//   1 entry count (2)   3 previous page (4)   7 next page (4)
//  11 packed size of a compressed leaf's entries (2; 0 otherwise)
// followed by the entries, packed by the index's compression mode (see
// index_page.cpp); the rest of the page is zero.
//
// In memory the entries of a page lie EntrySize() bytes apart, numbered from
// 1: key (K bytes), pointer (4: record number in a leaf, child page in a
// node), then the keys below (4) on a node with key statistics, or key count
// (4), L (1) and T (1) on a compressed leaf. Other pages hold their entries
// as the disk does, so loading and saving them is one copy. A parameter page
// (type 4), and a page read without key settings, keeps its data area as it
// stands.
//
// A page whose bytes do not fit its index's layout is marked corrupt when it
// is loaded (it then holds no entries); TDataTable::GetIndexPage raises 8965
// for it. Saving a page whose entries do not fit raises 8965. The owner
// index file outlives its pages.

#include <cstdint>
#include <memory>

#include "db/storage/buffer.h"
#include "db/storage/byte_order.h"
#include "db/storage/index_descriptor.h"

namespace pictova::db {

class TIndexFile;

inline constexpr std::uint8_t ptRoot = 0;
inline constexpr std::uint8_t ptInner = 1;
inline constexpr std::uint8_t ptLeaf = 2;
inline constexpr std::uint8_t ptRootLeaf = 3;
inline constexpr std::uint8_t ptTextParams = 4;
inline constexpr std::size_t PageHeaderSize = 13;
// Index numbers of pages without key settings.
inline constexpr std::uint8_t PlainPageIndex = 128;
inline constexpr std::uint8_t NaturalOrderIndex = 255;

class TPage : public TBuffer {
 public:
  explicit TPage(TBufferedFile& owner);
  // A cleared page for index `indexNumber`, as Clear makes it.
  TPage(TBufferedFile& owner, std::uint8_t indexNumber);
  // A page for index `indexNumber` as ClearForLoad leaves one: shaped, its
  // area not zeroed.
  TPage(TBufferedFile& owner, std::uint8_t indexNumber, TUnzeroedArea);

  // Zero data and header; takes the key settings of the index's slot
  // (none for 128, 255 or an unknown number).
  void Clear(std::uint8_t indexNumber = 0) override;
  // The shape only: a load writes every byte of the entries it unpacks.
  void ClearForLoad(std::uint8_t indexNumber) override;
  // Zeroed only when raw: a keyed page is read as far as its entries, and
  // each entry is zeroed as it is made.
  void ClearForNewBlock(std::uint8_t indexNumber) override;
  // Whether the entries were laid out with the key size of index
  // `indexNumber`; a damaged file can hand one page to two indexes. Inline
  // (index_file.h): every page a descent fetches is checked.
  inline bool MatchesIndex(std::uint8_t indexNumber) const;
  void LoadFromBuffer(const std::uint8_t* image) override;
  void SaveToBuffer(std::uint8_t* image) override;
  // SaveToBuffer into an image whose bytes from `zeroFrom` on are zero
  // already; gives how far the bytes it wrote may reach.
  std::uint32_t SaveToImage(std::uint8_t* image, std::uint32_t zeroFrom);
  void Assign(const TBuffer& other) override;
  // A keyed page's changes are logged entry by entry.
  bool LogsChanges() const override { return !Raw(); }
  // A write shifts a leaf's entries; it only searches an inner page (and
  // changes a count), whose few lines every descent keeps in the cache.
  bool WarmWhenLogged() const override { return IsLeaf(); }
  void AssignShape(const TBuffer& other) override;

  std::uint8_t GetPageType() const { return pageType_; }
  void SetPageType(std::uint8_t type);
  std::int32_t GetKeyCount() const { return keyCount_; }
  // Also resizes the entries to count x (K + 10) bytes.
  void SetKeyCount(std::int32_t count);
  std::int32_t GetPrevPage() const { return prevPage_; }
  void SetPrevPage(std::int32_t page);
  std::int32_t GetNextPage() const { return nextPage_; }
  void SetNextPage(std::int32_t page);
  std::int32_t GetUsedSize() const { return packedSize_; }

  // Entries, numbered from 1. The readers are inline: every search and
  // descent calls them once per entry it looks at.
  const std::uint8_t* GetEntryKey(std::int32_t position) const {
    if (!HasEntries() || position < 1 || position > keyCount_) return nullptr;
    return Entry(position);
  }
  void SetEntryKey(std::int32_t position, const std::uint8_t* key);
  std::int32_t GetEntryPointer(std::int32_t position) const {
    if (!HasEntries() || position < 1 || position > keyCount_) return 0;
    return GetLittleEndianInt32(Entry(position) + keySize_);
  }
  void SetEntryPointer(std::int32_t position, std::int32_t pointer);
  std::int32_t GetEntryKeyCount(std::int32_t position) const;
  void SetEntryKeyCount(std::int32_t position, std::int32_t count);
  void IncEntryKeyCount(std::int32_t position);
  void DecEntryKeyCount(std::int32_t position);
  std::int64_t GetSubtreeKeyCount() const;
  std::int64_t GetKeysBefore(std::int32_t position) const;
  // `position` in: entries that stay before the new one; out: its number.
  void InsertEntry(const std::uint8_t* key, std::int32_t& position);
  // Adds an entry after the last with its record or page number and keys
  // below (kept by nodes with key statistics), and on a compressed leaf its
  // L, T and packed size: the page InsertEntry at the end, SetEntryPointer,
  // SetEntryKeyCount and CompressEntry would leave, for a page filled in
  // key order.
  void AppendEntry(const std::uint8_t* key, std::int32_t pointer, std::int32_t count);
  // AppendEntry(key, pointer, 1) for leaf entries in turn while the page
  // holds them (IsOverfull stays false): entry i's key is at
  // `entries + order[i] * stride` (`entries + i * stride` when `order` is
  // null), its record number (in host order)
  // `pointerAt` bytes after it. Gives how many went in; the first that did not fit is not
  // in the page.
  std::size_t AppendLeafEntries(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order,
                                std::size_t count, std::size_t pointerAt);
  // The leaf page AppendLeafEntries would fill from an empty one with
  // `count` entries at most (same arguments), saved: its whole image but
  // the bytes past its entries goes to `image`, linked to `prev` and
  // `next`, without the page's own entries being touched. Gives how many
  // entries it holds and, in `end`, how far its bytes reach. Not for a
  // raw or enciphered page.
  std::size_t SaveLeafImage(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order,
                            std::size_t count, std::size_t pointerAt, std::int32_t prev, std::int32_t next,
                            std::uint8_t* image, std::uint32_t& end) const;
  // The most leaf entries a page of this index can hold.
  std::int32_t GetMaxLeafEntryCount() const;
  // `position` out: clipped to the new count.
  void DeleteEntry(std::int32_t& position);
  // Moves the entries after the first `keep` of `source`, a page of the
  // same index, whole to the end of this one. L, T and the packed size are
  // left for a repack of both pages.
  void TakeEntriesAfter(TPage& source, std::int32_t keep);
  // Keeps L, T and the packed size of a compressed leaf right after an
  // insert (inserted) or before a removal; other pages get packed size 0.
  void CompressEntry(std::int32_t position, bool inserted);
  void RecalcUsedSize();
  void ResetDataSize();
  std::int32_t GetMaxEntryCount() const;
  bool IsOverfull() const;

  std::int32_t KeySize() const { return keySize_; }
  // The key size a page of index `indexNumber` of `file` takes, without
  // making one (inline, index_file.h).
  static inline std::int32_t KeySizeFor(const TIndexFile& file, std::uint8_t indexNumber);
  // Entries lie EntrySize() bytes apart from GetEntryKey(1) on, each
  // key followed by its little-endian record or page number; the size
  // follows the page type, compression and key statistics.
  std::int32_t EntrySize() const { return entrySize_; }
  bool Unique() const { return unique_; }
  bool NoKeyStats() const { return noKeyStats_; }
  std::uint8_t Compression() const { return compression_; }
  std::uint8_t GetEntryL(std::int32_t position) const;
  std::uint8_t GetEntryT(std::int32_t position) const;
  bool IsLeaf() const { return pageType_ == ptLeaf || pageType_ == ptRootLeaf; }
  bool IsCorrupt() const { return corrupt_; }

 private:
  // The page's settings besides its entries and sizes, from another page.
  void AssignFields(const TPage& page);
  // Room for at least `size` bytes of entries and for a full page.
  void ReserveEntries(std::size_t size);
  // Sizes the area for `count` more entries; gives the entry size.
  std::size_t GrowByEntries(std::int32_t count);
  // Clear's header settings and sizes, for an empty page of the index;
  // the area's bytes are left as they are.
  void ResetShape(std::uint8_t indexNumber);
  std::uint8_t* Entry(std::int32_t position) {
    return Data() + static_cast<std::size_t>(position - 1) * static_cast<std::size_t>(EntrySize());
  }
  const std::uint8_t* Entry(std::int32_t position) const {
    return Data() + static_cast<std::size_t>(position - 1) * static_cast<std::size_t>(EntrySize());
  }
  bool HasEntries() const { return !Raw() && keyCount_ > 0; }
  // BeforeChange for entries `first` to `last`, numbered from 1 (they may
  // lie past the entries, within the area).
  void BeforeEntriesChange(std::int32_t first, std::int32_t last) {
    if (first > last) return;
    const auto size = static_cast<std::uint32_t>(entrySize_);
    BeforeChange(static_cast<std::uint32_t>(first - 1) * size, static_cast<std::uint32_t>(last) * size);
  }
  bool IsCompressedLeaf() const { return IsLeaf() && compression_ != 0 && !Raw(); }
  // The data area holds the page's bytes as they stand, not entries.
  bool Raw() const { return keySize_ == 0 || pageType_ == ptTextParams; }
  std::int32_t PageDataSize() const;
  // The entry size the page's type and its index's settings give.
  std::int32_t EntrySizeOfShape() const;
  // Lays the entries out again at EntrySizeOfShape() apart after a change
  // of page type, keeping each key, pointer and key count.
  void RelayEntries(std::int32_t oldSize, bool wasLeaf);
  // Leading bytes shared with the entry before (0 for the first).
  int PrefixWith(std::int32_t position, std::int32_t before) const;
  int TrailingZeros(std::int32_t position, int lead) const;
  // Sets the entry's L and T from the keys; gives its packed size. `key`,
  // when given, holds the entry's key bytes as just written into it.
  std::int32_t Recompute(std::int32_t position, std::int32_t before, const std::uint8_t* key = nullptr);
  std::int32_t Share(std::int32_t position) const;
  std::int32_t ShareOf(std::int32_t lead, std::int32_t trail) const;
  // Marks a change that leaves every entry's key, L and T as they were.
  void SetDirtyKeepingForm();
  bool UnpackEntries(const std::uint8_t* area, std::int32_t areaSize);
  // Adds `delta` to the key count of entry `position` of a node with key
  // statistics (nothing otherwise); SetEntryKeyCount goes through it.
  void AddToEntryKeyCount(std::int32_t position, std::int32_t delta);
  // The key counts of entries `from` to `to` of a node with key statistics.
  std::int64_t SumKeyCounts(std::int32_t from, std::int32_t to) const;
  // Whether subtreeKeys_ still holds the page's total; keeping one stamps it.
  bool SubtreeTotalKnown() const;
  void KeepSubtreeTotal(std::int64_t total) const;
  std::int32_t PackEntries(std::uint8_t* area, std::int32_t areaSize);
  std::uint8_t pageType_ = 0;
  std::int32_t keyCount_ = 0;
  std::int32_t prevPage_ = 0;
  std::int32_t nextPage_ = 0;
  std::int32_t packedSize_ = 0;
  std::int32_t keySize_ = 0;
  std::int32_t entrySize_ = 10;
  bool unique_ = false;
  bool noKeyStats_ = false;
  std::uint8_t compression_ = 0;
  bool corrupt_ = false;
  // GetSubtreeKeyCount of a node as of change stamp subtreeStamp_ (asked
  // after every write, it would sum the root's entries each time).
  mutable bool subtreeKnown_ = false;
  // The change stamp at which every entry's L and T were known to follow
  // from the keys (0: not known): a pack then need not work them out again.
  std::uint64_t packedFormStamp_ = 0;
  mutable std::uint64_t subtreeStamp_ = 0;
  mutable std::int64_t subtreeKeys_ = 0;
};

}  // namespace pictova::db
