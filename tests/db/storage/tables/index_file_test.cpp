// The index file and its pages: entry compression, page round trips,
// descriptor slots, header checks, and when an index file is made anew.

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <random>

#include "db/core/field_types.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

// The entries a compressed leaf's area holds, read a byte at a time as the
// disk form describes them (each as a page holds it: key, record number,
// key count 1, L, T), or nothing when the area does not hold `count` of
// them that fit the key size.
std::optional<std::vector<std::uint8_t>> ReadLeafArea(const std::uint8_t* area, std::int32_t areaSize,
                                                      std::int32_t count, std::int32_t k, bool unique,
                                                      std::uint8_t mode) {
  // The mode decides which header bytes each entry starts with: icDuplicates stores only L,
  // icTrailing only T, and icFull both, so a compressed entry begins with one or two bytes before
  // its key bytes.
  const bool withLead = mode != icTrailing;
  const bool withTrail = mode != icDuplicates;
  // Every entry takes at least its header bytes plus a 4-byte pointer: six bytes under icFull and
  // five otherwise. A count above that bound is refused before any byte is read. With a 1011-byte
  // area and icFull, 168 entries pass and 169 do not.
  if (count > areaSize / (mode == icFull ? 6 : 5)) return std::nullopt;
  // Each unpacked entry is laid out as the page keeps it: k key bytes, a 4-byte pointer, a 4-byte
  // key count, then L and T, hence k + 10 bytes. The vector starts zeroed, and the upper bytes of
  // the count rely on that.
  const std::int32_t stride = k + 10;
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(count * stride));
  std::int32_t at = 0;
  // Gives the next header byte, or nothing once the area is used up, so a header that would start
  // past the area makes the whole read fail.
  const auto next = [&]() -> std::optional<std::uint8_t> {
    if (at >= areaSize) return std::nullopt;
    return area[at++];
  };
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* entry = entries.data() + static_cast<std::ptrdiff_t>(i) * stride;
    std::int32_t lead = 0;
    std::int32_t trail = 0;
    if (withLead) {
      const auto byte = next();
      if (!byte) return std::nullopt;
      lead = *byte;
    }
    if (withTrail) {
      const auto byte = next();
      if (!byte) return std::nullopt;
      trail = *byte;
    }
    // A lead longer than the key cannot be copied, and the first entry has no key before it to
    // share bytes with.
    if (lead > k || (i == 0 && lead != 0)) return std::nullopt;
    // A non-unique key under a mode with trails keeps its last 4 bytes apart when at least 5 bytes
    // follow the lead, and then the trail only covers the bytes before them. For k = 10 and lead 0
    // the trail ends at byte 6. With lead 6 only 4 bytes remain, nothing is kept apart, and the
    // trail may reach byte 10.
    const bool apart = !unique && mode != icDuplicates && k - lead >= 5;
    const std::int32_t end = apart ? k - 4 : k;
    // Lead and trail together may not exceed the bytes they cut from. With k = 10 and a unique
    // key, lead 4 with trail 7 is refused.
    if (lead + trail > end) return std::nullopt;
    // Checks before copying that the stored key bytes, the 4 bytes kept apart (if any) and the
    // 4-byte pointer all lie inside the area, so none of the copies below reads past it.
    if (at + end - lead - trail + (apart ? 8 : 4) > areaSize) return std::nullopt;
    // The shared lead is copied from the previous unpacked entry, one stride back. The check above
    // lets this happen only from the second entry on.
    for (std::int32_t b = 0; b < lead; ++b) entry[b] = entry[b - stride];
    for (std::int32_t b = lead; b < end - trail; ++b) entry[b] = area[at++];
    // The trail stands for zero bytes the packing dropped, so they are restored as zeros.
    for (std::int32_t b = end - trail; b < end; ++b) entry[b] = 0;
    // From end up to k + 4 the area holds, in order, the bytes kept apart (when end is k - 4) and
    // the pointer, so they are copied as one run.
    for (std::int32_t b = end; b < k + 4; ++b) entry[b] = area[at++];
    // A leaf entry reads as a key count of one; the other three count bytes keep the zeros the
    // vector started with.
    entry[k + 4] = 1;
    entry[k + 8] = static_cast<std::uint8_t>(lead);
    entry[k + 9] = static_cast<std::uint8_t>(trail);
  }
  return entries;
}

// Loads the image into `page` and checks it holds exactly what the area
// reads as: the same entries, or none and corrupt.
void ExpectLoadsAsRead(TPage& page, std::uint8_t slot, const std::vector<std::uint8_t>& image, bool unique,
                       std::uint8_t mode) {
  // The entry count sits little-endian in header bytes 1 and 2, the same place where the model
  // images and the damage cases below write it.
  const std::int32_t count = image[1] | (image[2] << 8);
  const std::int32_t k = page.KeySize();
  // ReadLeafArea decides what a correct load is: either these exact unpacked entries or a refusal.
  const auto expected = ReadLeafArea(image.data() + PageHeaderSize,
                                     static_cast<std::int32_t>(image.size() - PageHeaderSize), count, k, unique, mode);
  // The same page object may have held an earlier image, so whatever ClearForLoad leaves behind is
  // part of what gets checked.
  page.ClearForLoad(slot);
  page.LoadFromBuffer(image.data());
  // An area the reader refuses must leave the page marked corrupt and without entries, never
  // partly loaded.
  if (!expected) {
    EXPECT_TRUE(page.IsCorrupt());
    EXPECT_EQ(page.GetKeyCount(), 0);
    return;
  }
  ASSERT_FALSE(page.IsCorrupt());
  ASSERT_EQ(page.GetKeyCount(), count);
  if (count == 0) return;
  // Entries are numbered from 1. Each is compared over its full k + 10 bytes, so the page's
  // in-memory entry must match the reader's key, pointer, count, L, T layout byte for byte.
  for (std::int32_t i = 1; i <= count; ++i) {
    const std::uint8_t* want = expected->data() + static_cast<std::ptrdiff_t>(i - 1) * (k + 10);
    ASSERT_EQ(std::vector<std::uint8_t>(page.GetEntryKey(i), page.GetEntryKey(i) + k + 10),
              std::vector<std::uint8_t>(want, want + k + 10))
        << "entry " << i;
  }
}

class IndexFileTest : public test::ScratchTest {
 protected:
  void SetUp() override { engine_ = MakeEngine(4, 1); }
  std::string Folder() const { return dir_.path().string() + "/"; }

  // A secondary index on Id with the given layout.
  static TIndexDescriptor IdIndex(const std::string& name, std::uint16_t keySize, bool unique, std::uint8_t mode) {
    // The key size is set on its own, apart from the field, so each test picks a layout without
    // regard to the Id field's width.
    TIndexDescriptor index;
    index.SetName(name);
    index.SetKeySize(keySize);
    index.SetUnique(unique);
    index.SetCompression(mode);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, IdField);
    return index;
  }

  // The table "Keys" with a wide index on Id and, as index 2, a narrow one
  // (keys of 6 bytes) of the given layout.
  static TDataTable& WithNarrowIndex(TDatabaseFixture& db, std::uint8_t mode, bool unique, bool noKeyStats) {
    // The wide index takes slot 1 and the narrow one slot 2. FullWidePage fills slot-1 pages, so
    // readying such a page for slot 2 also changes its key size from 12 bytes to 6.
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("Wide", 12, false, icFull));
    TIndexDescriptor narrow = IdIndex("Narrow", 6, unique, mode);
    narrow.SetNoKeyStats(noKeyStats);
    table.AddSecondaryIndexDef(narrow);
    return table;
  }

  // Makes a leaf of the index, fills it with the keys, writes it and reads
  // it back from the file.
  std::vector<std::vector<std::uint8_t>> RoundTrip(TDataTable& table, TCursorServices* cursor, std::uint8_t slot,
                                                   const std::vector<std::vector<std::uint8_t>>& keys,
                                                   std::int32_t& packed) {
    // A page number from the free list; below, the page becomes the root of the index in this
    // slot.
    const std::int32_t number = table.GetFreeIndexPage();
    TPage* page = nullptr;
    EXPECT_TRUE(table.GetIndexPage(cursor, slot, number, page));
    page->SetPageType(ptRootLeaf);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // InsertEntry takes the number of entries that precede the new one and returns the new
      // entry's number, counted from 1, in position. So the key at index i is read back with
      // pointer 99 + i.
      std::int32_t position = static_cast<std::int32_t>(i);
      page->InsertEntry(keys[i].data(), position);
      page->SetEntryPointer(position, static_cast<std::int32_t>(100 + i));
      // Each entry is compressed as it is inserted, so the packed size recorded below is the
      // page's running value.
      page->CompressEntry(position, true);
    }
    packed = page->GetUsedSize();
    table.SetIndexRootPage(slot, number);
    table.ReleaseIndexPage(page);
    // The flush writes the page to the index file and the discard empties the buffers, so the next
    // GetIndexPage has to decode the page from disk.
    table.FlushBuffers(false, false, false, false, false);
    table.DiscardBuffers(true, true, true);
    EXPECT_TRUE(table.GetIndexPage(cursor, slot, number, page));
    std::vector<std::vector<std::uint8_t>> read;
    for (std::int32_t i = 1; i <= page->GetKeyCount(); ++i) {
      read.emplace_back(page->GetEntryKey(i), page->GetEntryKey(i) + page->KeySize());
      EXPECT_EQ(page->GetEntryPointer(i), 99 + i);
    }
    // The packed size worked out while loading must equal the one counted while building.
    EXPECT_EQ(page->GetUsedSize(), packed);
    table.ReleaseIndexPage(page);
    return read;
  }

  // A full page of the wide index (slot 1), which leaves no zero byte in
  // its area: a buffer that held it shows whatever a readying fails to set.
  static std::unique_ptr<TPage> FullWidePage(TDataTable& table) {
    // NewPage gives a page of its own, outside the buffer pool. The keys differ only in their last
    // byte, so appending them at position i keeps them in ascending order.
    std::unique_ptr<TPage> page = table.NewPage(1);
    page->SetPageType(ptRootLeaf);
    for (std::int32_t i = 0; i < 60; ++i) {
      std::uint8_t key[12];
      std::memset(key, 0xA5, sizeof key);
      key[11] = static_cast<std::uint8_t>(i);
      std::int32_t position = i;
      page->InsertEntry(key, position);
      page->SetEntryPointer(position, -1);
    }
    return page;
  }

  // A page of the narrow index (slot 2) saved as the disk holds it, then
  // loaded into a cleared page and into a buffer that held a full page.
  struct TLoadedImage {
    std::vector<std::uint8_t> Image;
    std::unique_ptr<TPage> Cleared;
    std::unique_ptr<TPage> Reused;
  };
  // Cleared is zeroed by Clear before its load, while Reused is a slot-1 page full of nonzero
  // bytes readied only by ClearForLoad. The tests compare the two to show that a load sets every
  // byte it later reads.
  static TLoadedImage SaveAndLoad(TDataTable& table, TPage& source) {
    TLoadedImage loaded;
    // One index block, the size at which every image here is saved and compared.
    loaded.Image.resize(static_cast<std::size_t>(table.IndexFile().GetBlockSize()));
    source.SaveToBuffer(loaded.Image.data());
    loaded.Cleared = table.NewPage(2);
    loaded.Cleared->Clear(2);
    loaded.Cleared->LoadFromBuffer(loaded.Image.data());
    loaded.Reused = FullWidePage(table);
    loaded.Reused->ClearForLoad(2);
    loaded.Reused->LoadFromBuffer(loaded.Image.data());
    return loaded;
  }

  std::unique_ptr<TDataEngine> engine_;
};

TEST_F(IndexFileTest, DuplicateCompressionPacksSharedLeadingBytes) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 4, true, icDuplicates));
  const std::vector<std::vector<std::uint8_t>> keys = {{1, 2, 3, 4}, {1, 2, 3, 9}, {1, 2, 7, 7}};
  std::int32_t packed = 0;
  // Each entry stores one L byte, its key bytes after the lead, and a 4-byte pointer. The first
  // entry keeps all 4 key bytes, the second shares 3 bytes with the first, and the third shares 2
  // with the second.
  EXPECT_EQ(RoundTrip(table, &db.Cursor, 1, keys, packed), keys);
  // 9, 6 and 7 bytes.
  EXPECT_EQ(packed, 22);
  db.Close(table);
}

TEST_F(IndexFileTest, TrailingCompressionKeepsTheRecordIdBytesOfANonUniqueKey) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 10, false, icTrailing));
  const std::vector<std::vector<std::uint8_t>> keys = {{1, 5, 0, 0, 0, 0, 0, 0, 0, 0},
                                                       {1, 6, 0, 0, 0, 0, 0, 0, 0, 2}};
  std::int32_t packed = 0;
  // The second key's nonzero last byte lies in the 4 bytes kept apart, so it does not shorten that
  // key's trail: both keys drop bytes 2 to 5.
  EXPECT_EQ(RoundTrip(table, &db.Cursor, 1, keys, packed), keys);
  // Four zeros dropped from each key's first six bytes, none from its last
  // four: 10 - 4 + 5 bytes each.
  EXPECT_EQ(packed, 22);
  db.Close(table);
}

TEST_F(IndexFileTest, EveryModeRoundTripsAndKeepsItsPackedSize) {
  // A fixed seed makes the random keys the same on every run, so a failure can be replayed.
  std::mt19937 random(20240611);
  for (std::uint8_t mode : {icNone, icDuplicates, icTrailing, icFull}) {
    for (bool unique : {true, false}) {
      test::ScratchDir folder;
      TDatabaseFixture db(*engine_, folder.path().string() + "/");
      TDataTable& table = db.Create("Keys", PlainFields());
      const std::uint16_t keySize = 12;
      table.AddSecondaryIndexDef(IdIndex("ById", keySize, unique, mode));
      std::vector<std::vector<std::uint8_t>> keys;
      for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> key(keySize, 0);
        // Only the first `used` bytes get values 0 to 2, leaving zero tails of varying length and
        // frequent shared leads for the compressed modes to pack.
        const int used = static_cast<int>(random() % keySize);
        for (int b = 0; b < used; ++b) key[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(random() % 3);
        // Each non-unique key carries its position in its last byte, so no two are equal, and that
        // byte lies among the 4 a non-unique key keeps apart.
        if (!unique) key[keySize - 1] = static_cast<std::uint8_t>(i);
        keys.push_back(key);
      }
      // The entries go in at the end of the leaf one after another, so the keys are first sorted
      // as memcmp orders their bytes.
      std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return std::memcmp(a.data(), b.data(), keySize) < 0;
      });
      std::int32_t packed = 0;
      EXPECT_EQ(RoundTrip(table, &db.Cursor, 1, keys, packed), keys) << int(mode) << " " << unique;

      // Removing entries keeps the packed size what a recount gives.
      const std::int32_t root = table.GetIndexRootPage(1);
      TPage* page = nullptr;
      ASSERT_TRUE(table.GetIndexPage(&db.Cursor, 1, root, page));
      // Entries are removed from the start, middle and end of the page. Each one is decompressed
      // with CompressEntry(position, false) before DeleteEntry, the order every deletion in these
      // tests keeps.
      for (std::int32_t position : {5, 1, 20, 33}) {
        page->CompressEntry(position, false);
        page->DeleteEntry(position);
      }
      const std::int32_t kept = page->GetUsedSize();
      page->RecalcUsedSize();
      // Under icNone a recount gives zero, so only the compressed modes can compare the running
      // size kept during the deletes with the recount.
      if (mode == icNone) {
        EXPECT_EQ(page->GetUsedSize(), 0);
      } else {
        EXPECT_EQ(page->GetUsedSize(), kept) << int(mode) << " " << unique;
      }
      table.ReleaseIndexPage(page);
      db.Close(table);
    }
  }
}

// A page's image is the same whatever the memory it is saved into held:
// every byte the header and entries leave is written as zero.
TEST_F(IndexFileTest, APageImageDoesNotDependOnTheMemoryItIsSavedInto) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("None", 12, true, icNone));
  table.AddSecondaryIndexDef(IdIndex("Full", 12, false, icFull));
  table.AddSecondaryIndexDef(IdIndex("Lead", 12, true, icDuplicates));
  struct TCase {
    std::uint8_t Slot;
    std::uint8_t Type;
    std::int32_t Keys;
  };
  const TCase cases[] = {{1, ptRootLeaf, 7}, {2, ptLeaf, 40},    {3, ptRootLeaf, 1},
                         {1, ptRoot, 5},     {2, ptRootLeaf, 0}, {1, ptTextParams, 0}};
  // Saving always covers a whole block, so both buffers below are one block long.
  const std::size_t size = table.IndexFile().GetBlockSize();
  for (const TCase& shape : cases) {
    std::unique_ptr<TPage> page = table.NewPage(shape.Slot);
    page->SetPageType(shape.Type);
    for (std::int32_t i = 0; i < shape.Keys; ++i) {
      std::uint8_t key[12] = {};
      key[0] = 1;
      key[2] = static_cast<std::uint8_t>(i / 3);
      key[11] = static_cast<std::uint8_t>(i);
      std::int32_t position = i;
      page->InsertEntry(key, position);
      page->SetEntryPointer(position, 100 + i);
      // Only nodes get key counts. Leaves never receive SetEntryKeyCount here.
      if (!page->IsLeaf()) page->SetEntryKeyCount(position, 2);
      page->CompressEntry(position, true);
    }
    // A raw page has no entries. Its first 40 data bytes are set directly, to check that raw
    // content is saved as it is and followed by zeros.
    if (shape.Type == ptTextParams) std::memset(page->Data(), 0x5A, 40);
    std::vector<std::uint8_t> fromZeros(size, 0);
    std::vector<std::uint8_t> fromStale(size, 0xEE);
    // The same page is saved once over zeros and once over 0xEE bytes. If any byte of the block
    // were left unwritten, the two buffers would differ.
    page->SaveToBuffer(fromZeros.data());
    page->SaveToBuffer(fromStale.data());
    EXPECT_EQ(fromZeros, fromStale) << int(shape.Slot) << " " << int(shape.Type) << " " << shape.Keys;
    EXPECT_EQ(fromZeros[0], shape.Type);
    // Nothing past the entries but zeros.
    const std::size_t end = shape.Type == ptTextParams ? PageHeaderSize + 40
                                                       : PageHeaderSize + static_cast<std::size_t>(page->GetUsedSize());
    // Slots 2 and 3 pack their leaves.
    if ((page->IsLeaf() && shape.Slot != 1) || shape.Type == ptTextParams) {
      // Only packed leaves and the raw page get this check, since for them GetUsedSize or the 40
      // raw bytes mark where the written content stops. Slot 1 is uncompressed, and nodes are not
      // checked this way.
      EXPECT_TRUE(std::all_of(fromZeros.begin() + static_cast<std::ptrdiff_t>(end), fromZeros.end(),
                              [](std::uint8_t byte) { return byte == 0; }));
    }
  }
  db.Close(table);
}

// A compressed leaf's image is its entries packed as the format lays them
// out, byte for byte, with zeros after them, for every mode, unique or not,
// key sizes around the 4 kept bytes and the word size, filled by appends
// (leads and trails known) and by inserts, saved over stale memory.
TEST_F(IndexFileTest, ACompressedLeafImageIsItsEntriesInTheFormatsLayout) {
  // The image the format gives for `keys` (sorted) with pointers 500 + i.
  const auto model = [](std::uint8_t mode, bool unique, std::int32_t k,
                        const std::vector<std::vector<std::uint8_t>>& keys, std::size_t pageSize) {
    // The model builds the area directly from the format. For each entry it writes L if the mode
    // stores leads, T if it stores trails, the key bytes left over, the 4 bytes a non-unique key
    // keeps apart, then the pointer little-endian.
    std::vector<std::uint8_t> area;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::vector<std::uint8_t>& key = keys[i];
      int lead = 0;
      if ((mode == icDuplicates || mode == icFull) && i > 0) {
        // The lead counts the leading bytes equal to the previous key, capped at the key size and
        // at 254.
        while (lead < k && lead < 254 &&
               keys[i - 1][static_cast<std::size_t>(lead)] == key[static_cast<std::size_t>(lead)])
          ++lead;
      }
      // The last 4 bytes of a non-unique key stay out of the trail (kept
      // apart when bytes before them are stored).
      const bool apart = !unique && mode != icDuplicates && k - lead >= 5;
      const int end = apart ? k - 4 : k;
      int trail = 0;
      // A non-unique key that keeps nothing apart gets no trail at all, since its last 4 bytes
      // must stay whole. A unique key, or one with bytes kept apart, trails over the zeros just
      // before end.
      if ((mode == icTrailing || mode == icFull) && (unique || apart)) {
        while (trail < end - lead && trail < 254 && key[static_cast<std::size_t>(end - 1 - trail)] == 0) ++trail;
      }
      if (mode == icDuplicates || mode == icFull) area.push_back(static_cast<std::uint8_t>(lead));
      if (mode == icTrailing || mode == icFull) area.push_back(static_cast<std::uint8_t>(trail));
      area.insert(area.end(), key.begin() + lead, key.begin() + (end - trail));
      if (apart) area.insert(area.end(), key.end() - 4, key.end());
      const std::int32_t pointer = 500 + static_cast<std::int32_t>(i);
      // The pointer goes in low byte first.
      for (int b = 0; b < 4; ++b) area.push_back(static_cast<std::uint8_t>(pointer >> (8 * b)));
    }
    std::vector<std::uint8_t> image(pageSize, 0);
    // When the packed area would not fit, an all-zero image is returned instead of writing past
    // the buffer, so the comparison fails.
    if (area.size() > pageSize - PageHeaderSize) return image;
    image[0] = ptRootLeaf;
    // Header bytes 1–2 hold the entry count and bytes 11–12 the area's length, both little-endian.
    // Every other header byte is expected to be zero.
    image[1] = static_cast<std::uint8_t>(keys.size());
    image[2] = static_cast<std::uint8_t>(keys.size() >> 8);
    image[11] = static_cast<std::uint8_t>(area.size());
    image[12] = static_cast<std::uint8_t>(area.size() >> 8);
    std::copy(area.begin(), area.end(), image.begin() + PageHeaderSize);
    return image;
  };
  std::mt19937 random(31);
  for (const std::uint8_t mode : {icDuplicates, icTrailing, icFull}) {
    for (const bool unique : {true, false}) {
      for (const std::uint16_t keySize : {4, 5, 6, 9, 12, 37}) {
        test::ScratchDir folder;
        TDatabaseFixture db(*engine_, folder.path().string() + "/");
        TDataTable& table = db.Create("Keys", PlainFields());
        table.AddSecondaryIndexDef(IdIndex("Packed", keySize, unique, mode));
        const std::size_t pageSize = table.IndexFile().GetBlockSize();
        std::vector<std::vector<std::uint8_t>> keys;
        // As many as the page holds whatever their packing.
        const auto count = static_cast<int>((pageSize - PageHeaderSize) / (keySize + 8u));
        // A packed entry takes at most key + 6 bytes: two header bytes and the pointer, plus at
        // most the whole key. So key + 8 bytes per entry leaves room to spare; a 1011-byte area
        // gives 50 keys of 12 bytes.
        for (int i = 0; i < count; ++i) {
          std::vector<std::uint8_t> key(keySize, 0);
          // used runs from 0 up to the whole key, so some keys are all zeros and some have no zero
          // tail.
          const int used = static_cast<int>(random() % (keySize + 1u));
          for (int b = 0; b < used; ++b) key[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(random() % 3);
          // Only about half of the non-unique keys get a distinct last byte, so equal keys can
          // occur; they are removed after sorting.
          if (!unique && random() % 2 == 0) key[keySize - 1] = static_cast<std::uint8_t>(i);
          keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        // Dropping equal keys leaves a strictly ascending list.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        const std::vector<std::uint8_t> expected = model(mode, unique, keySize, keys, pageSize);
        // A leaf made the root once full, as a bulk build makes a level of
        // one page, and one that was the root from the start.
        for (const auto& [appended, promoted] :
             {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
          // Each of the four builds starts from a new page. A promoted page is typed ptLeaf while
          // it fills and turned into ptRootLeaf only after its last key, and all four builds must
          // give the single model image.
          std::unique_ptr<TPage> page = table.NewPage(1);
          page->SetPageType(promoted ? ptLeaf : ptRootLeaf);
          for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto pointer = static_cast<std::int32_t>(500 + i);
            if (appended) {
              page->AppendEntry(keys[i].data(), pointer, 1);
              continue;
            }
            std::int32_t position = static_cast<std::int32_t>(i);
            page->InsertEntry(keys[i].data(), position);
            page->SetEntryPointer(position, pointer);
            page->CompressEntry(position, true);
          }
          if (promoted) page->SetPageType(ptRootLeaf);
          // Stale bytes in the target show whether anything outside the model's layout is left
          // unwritten.
          std::vector<std::uint8_t> image(pageSize, 0xEE);
          page->SaveToBuffer(image.data());
          EXPECT_EQ(image, expected) << int(mode) << " " << unique << " " << keySize << " " << appended << promoted;
          // Saved again over its own image, as a kept chunk is reused.
          page->SaveToBuffer(image.data());
          EXPECT_EQ(image, expected) << int(mode) << " " << unique << " " << keySize << " " << appended << promoted;
        }
        db.Close(table);
      }
    }
  }
}

// Packed entries let a leaf hold far more keys than whole ones would; the
// room it takes grows past that count in steps, with every key kept.
TEST_F(IndexFileTest, ACompressedLeafHoldsMoreKeysThanWholeEntriesWouldFit) {
  for (std::uint8_t mode : {icDuplicates, icFull}) {
    test::ScratchDir folder;
    TDatabaseFixture db(*engine_, folder.path().string() + "/");
    TDataTable& table = db.Create("Keys", PlainFields());
    const std::uint16_t keySize = 12;
    table.AddSecondaryIndexDef(IdIndex("ById", keySize, true, mode));
    // The room for entries is the page size less the page header.
    const auto area = static_cast<std::int32_t>(table.GetIndexPageSize()) - static_cast<std::int32_t>(PageHeaderSize);
    // Keys sharing all but their last byte pack to 7 or 8 bytes.
    const std::int32_t count = 2 * (area / (keySize + 4));
    // Twice as many keys as whole 16-byte entries (key and pointer) would hold. With a 1011-byte
    // area that is 2 × 63 = 126 keys, and at 8 packed bytes each they take 1008 bytes, within the
    // area.
    ASSERT_LT(count * 8, area);
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::int32_t i = 0; i < count; ++i) {
      std::vector<std::uint8_t> key(keySize, 1);
      // Keys differ only in their last two bytes, which hold i with its high byte first. So they
      // ascend and share at least 10 leading bytes.
      key[keySize - 2] = static_cast<std::uint8_t>(i >> 8);
      key[keySize - 1] = static_cast<std::uint8_t>(i);
      keys.push_back(key);
    }
    std::int32_t packed = 0;
    EXPECT_EQ(RoundTrip(table, &db.Cursor, 1, keys, packed), keys) << int(mode);
    // The packed size stays within the area, although the same entries unpacked would exceed it.
    EXPECT_LE(packed, area);
    db.Close(table);
  }
}

// Appending in key order leaves the page, and its disk image, that inserts
// at the end with their pointer, count and compression steps leave; so do
// dropping the last entry and linking the page to its neighbours after.
TEST_F(IndexFileTest, AnAppendedEntryIsTheInsertedOne) {
  std::mt19937 random(20261213);
  for (std::uint8_t mode : {icNone, icDuplicates, icTrailing, icFull}) {
    for (bool unique : {true, false}) {
      for (const auto& [type, keySize] :
           {std::pair<std::uint8_t, std::uint16_t>{ptLeaf, 12}, {ptInner, 12}, {ptLeaf, 4}, {ptLeaf, 21}}) {
        test::ScratchDir folder;
        TDatabaseFixture db(*engine_, folder.path().string() + "/");
        TDataTable& table = db.Create("Keys", PlainFields());
        table.AddSecondaryIndexDef(IdIndex("ById", keySize, unique, mode));
        // As many as fit whole: every packed form is at most 8 bytes more
        // than the key.
        const auto area = static_cast<int>(table.GetIndexPageSize()) - static_cast<int>(PageHeaderSize);
        // Capped at 60 keys, and one fewer than whole packed entries of key + 8 bytes would fit,
        // so neither page can overflow. The assert keeps at least 11 keys even for 21-byte keys.
        const int count = std::min(60, area / (keySize + 8) - 1);
        ASSERT_GT(count, 10);
        std::vector<std::vector<std::uint8_t>> keys;
        for (int i = 0; i < count; ++i) {
          std::vector<std::uint8_t> key(keySize, 0);
          const int used = static_cast<int>(random() % keySize);
          for (int b = 0; b < used; ++b) key[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(random() % 3);
          keys.push_back(key);
        }
        // Keys are sorted but may repeat, so the pages also see equal neighbouring keys.
        std::sort(keys.begin(), keys.end());
        std::unique_ptr<TPage> inserted = table.NewPage(1);
        std::unique_ptr<TPage> appended = table.NewPage(1);
        inserted->SetPageType(type);
        appended->SetPageType(type);
        for (std::size_t i = 0; i < keys.size(); ++i) {
          // Inserting after the last entry and then setting its pointer, key count and compression
          // one by one must give the same page as a single AppendEntry with those values.
          std::int32_t position = inserted->GetKeyCount();
          inserted->InsertEntry(keys[i].data(), position);
          inserted->SetEntryPointer(position, static_cast<std::int32_t>(1000 + i));
          inserted->SetEntryKeyCount(position, static_cast<std::int32_t>(3 + i));
          inserted->CompressEntry(position, true);
          appended->AppendEntry(keys[i].data(), static_cast<std::int32_t>(1000 + i), static_cast<std::int32_t>(3 + i));
          // The packed size and the overfull flag are compared after every step, so a difference
          // in how either is tracked shows at the entry that caused it.
          ASSERT_EQ(appended->GetUsedSize(), inserted->GetUsedSize()) << int(mode) << " " << unique << " " << i;
          ASSERT_EQ(appended->IsOverfull(), inserted->IsOverfull());
        }
        EXPECT_EQ(appended->GetKeyCount(), inserted->GetKeyCount());
        EXPECT_EQ(appended->GetSubtreeKeyCount(), inserted->GetSubtreeKeyCount());
        for (std::int32_t e = 1; e <= inserted->GetKeyCount(); ++e) {
          // Leads and trails must match entry by entry, not only in the packed total.
          EXPECT_EQ(appended->GetEntryL(e), inserted->GetEntryL(e));
          EXPECT_EQ(appended->GetEntryT(e), inserted->GetEntryT(e));
        }
        const std::size_t pageSize = table.GetIndexPageSize();
        std::vector<std::uint8_t> fromInserts(pageSize), fromAppends(pageSize);
        inserted->SaveToBuffer(fromInserts.data());
        appended->SaveToBuffer(fromAppends.data());
        EXPECT_EQ(fromAppends, fromInserts) << int(mode) << " " << unique << " " << int(type) << " " << keySize;
        // Both pages lose their last entry and get the same neighbour links, then must save
        // identical images again.
        for (TPage* page : {inserted.get(), appended.get()}) {
          std::int32_t last = page->GetKeyCount();
          page->CompressEntry(last, false);
          page->DeleteEntry(last);
          page->SetPrevPage(7);
          page->SetNextPage(9);
        }
        inserted->SaveToBuffer(fromInserts.data());
        appended->SaveToBuffer(fromAppends.data());
        EXPECT_EQ(fromAppends, fromInserts) << int(mode) << " " << unique << " " << int(type) << " " << keySize;
        // A copy works its leads and trails out afresh when it packs.
        std::unique_ptr<TPage> copy = table.NewPage(1);
        // Assign copies the appended page into a fresh one, and the copy's save must equal the
        // original's.
        copy->Assign(*appended);
        std::vector<std::uint8_t> fromCopy(pageSize);
        copy->SaveToBuffer(fromCopy.data());
        EXPECT_EQ(fromCopy, fromAppends) << int(mode) << " " << unique << " " << int(type) << " " << keySize;
        db.Close(table);
      }
    }
  }
}

TEST_F(IndexFileTest, NodePagesCarryChildrenAndKeyCounts) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
  TPage* page = nullptr;
  const std::int32_t number = table.GetFreeIndexPage();
  ASSERT_TRUE(table.GetIndexPage(&db.Cursor, 1, number, page));
  // A root node: each entry's pointer is a child page number, and its key count is the number of
  // keys below that child.
  page->SetPageType(ptRoot);
  const std::uint8_t first[5] = {1, 0, 0, 0, 1};
  const std::uint8_t second[5] = {1, 0, 0, 0, 9};
  std::int32_t position = 0;
  page->InsertEntry(first, position);
  page->SetEntryPointer(position, 2);
  page->SetEntryKeyCount(position, 30);
  page->InsertEntry(second, position);
  page->SetEntryPointer(position, 3);
  page->SetEntryKeyCount(position, 12);
  // Entry 2's count goes from 12 to 13, so the subtree holds 30 + 13 = 43 keys and 30 keys lie
  // before entry 2.
  page->IncEntryKeyCount(2);
  EXPECT_EQ(page->GetSubtreeKeyCount(), 43);
  EXPECT_EQ(page->GetKeysBefore(2), 30);
  // A node entry holds the 5-byte key, a 4-byte pointer and a 4-byte count. So 1024 bytes less a
  // 13-byte header hold 1011 / 13 = 77 entries.
  EXPECT_EQ(page->GetMaxEntryCount(), (1024 - 13) / (5 + 8));
  table.ReleaseIndexPage(page);
  table.FlushBuffers(false, false, false, false, false);
  // Discarding after the flush makes the checks below read the page as decoded from the file.
  table.DiscardBuffers(true, true, true);
  ASSERT_TRUE(table.GetIndexPage(&db.Cursor, 1, number, page));
  EXPECT_EQ(page->GetPageType(), ptRoot);
  EXPECT_EQ(page->GetKeyCount(), 2);
  EXPECT_EQ(page->GetEntryPointer(2), 3);
  EXPECT_EQ(page->GetEntryKeyCount(1), 30);
  EXPECT_EQ(page->GetEntryKeyCount(2), 13);
  table.ReleaseIndexPage(page);
  db.Close(table);
}

// The keys before an entry of a node are summed from either end of the
// page; every answer is the plain sum, whether the page's total is known,
// kept through a count's change or stale after another change.
TEST_F(IndexFileTest, KeysBeforeAnEntryOfANodeAreThePlainSum) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
  TPage* page = nullptr;
  ASSERT_TRUE(table.GetIndexPage(&db.Cursor, 1, table.GetFreeIndexPage(), page));
  page->SetPageType(ptRoot);
  std::vector<std::int32_t> counts;
  // add inserts after `before` entries and puts the count at the same place in counts, which
  // therefore holds the expected key counts in page order.
  const auto add = [&](std::int32_t before, std::uint8_t last, std::int32_t count) {
    const std::uint8_t key[5] = {1, 0, 0, 0, last};
    std::int32_t position = before;
    page->InsertEntry(key, position);
    page->SetEntryPointer(position, 2);
    page->SetEntryKeyCount(position, count);
    counts.insert(counts.begin() + (position - 1), count);
  };
  // Twenty-one entries appended in order, with counts 1, 4, …, 61; their total is 651.
  for (std::uint8_t i = 0; i < 21; ++i) add(i, static_cast<std::uint8_t>(2 * i + 2), 3 * i + 1);
  const auto expectPlainSums = [&](const char* step) {
    // Positions 0 and 1 must give 0, and positions past the last entry the whole total; the capped
    // inner loop computes exactly that.
    for (std::int32_t position = 0; position <= page->GetKeyCount() + 2; ++position) {
      std::int64_t sum = 0;
      for (std::int32_t i = 1; i < position && i <= static_cast<std::int32_t>(counts.size()); ++i) sum += counts[i - 1];
      EXPECT_EQ(page->GetKeysBefore(position), sum) << step << " " << position;
    }
  };
  // From the last entry first: the total is not known yet.
  EXPECT_EQ(page->GetKeysBefore(page->GetKeyCount()),
            std::accumulate(counts.begin(), counts.end() - 1, std::int64_t{0}));
  // The first query, for the last entry, had to sum all but that entry: 651 - 61 = 590. The sweep
  // then checks every position against the plain sum.
  expectPlainSums("known total");
  // Entry 3's count becomes 1000 after the total has been worked out, so every later answer
  // depends on that total being updated.
  page->SetEntryKeyCount(3, 1000);
  counts[2] = 1000;
  expectPlainSums("changed count");
  add(0, 1, 77);  // a new first entry: every position moves
  expectPlainSums("new entry");
  // The subtree total must reflect both the changed count and the new first entry.
  EXPECT_EQ(page->GetSubtreeKeyCount(), std::accumulate(counts.begin(), counts.end(), std::int64_t{0}));
  table.ReleaseIndexPage(page);
  db.Close(table);
}

TEST_F(IndexFileTest, ANewPageIsShapedAsAUsedPageClearedForTheSameIndex) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icFull));
  const auto zeroed = [](const TPage& page) {
    const std::uint8_t* data = page.Data();
    return std::all_of(data, data + page.AllocatedSize(), [](std::uint8_t b) { return b == 0; });
  };
  // Slot 0, a secondary slot, PlainPageIndex and NaturalOrderIndex each shape a new page. A used
  // slot-1 page cleared for the same index must end up identical to it.
  for (const std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}, PlainPageIndex, NaturalOrderIndex}) {
    SCOPED_TRACE(static_cast<int>(index));
    const std::unique_ptr<TPage> fresh = table.NewPage(index);
    const std::unique_ptr<TPage> used = table.NewPage(1);
    used->SetPageType(ptRootLeaf);
    const std::uint8_t key[5] = {1, 0, 0, 0, 7};
    std::int32_t position = 0;
    used->InsertEntry(key, position);
    used->SetEntryPointer(position, 42);
    used->CompressEntry(position, true);
    // Clear is given the index it readies the page for. The checks below require it to take every
    // setting of the page from that index, not from the page's former one.
    used->Clear(index);
    EXPECT_EQ(fresh->GetPageType(), used->GetPageType());
    EXPECT_EQ(fresh->GetKeyCount(), used->GetKeyCount());
    EXPECT_EQ(fresh->KeySize(), used->KeySize());
    // KeySizeFor, read from the index file's definitions, must agree with the key size of a page
    // made for that index.
    EXPECT_EQ(TPage::KeySizeFor(table.IndexFile(), index), fresh->KeySize());
    EXPECT_EQ(fresh->Unique(), used->Unique());
    EXPECT_EQ(fresh->NoKeyStats(), used->NoKeyStats());
    EXPECT_EQ(fresh->Compression(), used->Compression());
    EXPECT_EQ(fresh->GetUsedSize(), used->GetUsedSize());
    EXPECT_EQ(fresh->UsedSize(), used->UsedSize());
    EXPECT_GE(fresh->AllocatedSize(), fresh->UsedSize());
    EXPECT_FALSE(fresh->Dirty());
    EXPECT_FALSE(used->Dirty());
    // Both pages must be zero over their whole allocation, not only over their used part.
    EXPECT_TRUE(zeroed(*fresh));
    EXPECT_TRUE(zeroed(*used));
  }
  db.Close(table);
}

// A reused page buffer is cleared for its next page, keyed or raw: every
// byte of its area reads as zero and it is clean.
TEST_F(IndexFileTest, AClearedPageIsCleanAndZeroWhateverItHeld) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Keys", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
  // The page is cleared once for slot 1 and once for IndexSlotCount, and must come out the same
  // both times.
  for (const std::uint8_t clearedFor : {std::uint8_t{1}, static_cast<std::uint8_t>(IndexSlotCount)}) {
    SCOPED_TRACE(static_cast<int>(clearedFor));
    std::unique_ptr<TPage> page = table.NewPage(1);
    page->SetPageType(ptRootLeaf);
    for (std::uint8_t i = 1; i <= 20; ++i) {
      const std::uint8_t key[5] = {1, 0, 0, 0, i};
      std::int32_t position = i - 1;
      page->InsertEntry(key, position);
      page->SetEntryPointer(position, 100 + i);
    }
    // Twenty inserts must have marked the page dirty, so the check after Clear shows that Clear
    // resets the flag.
    ASSERT_TRUE(page->Dirty());
    page->Clear(clearedFor);
    EXPECT_FALSE(page->Dirty());
    EXPECT_EQ(page->GetKeyCount(), 0);
    EXPECT_TRUE(std::all_of(page->Data(), page->Data() + page->AllocatedSize(), [](std::uint8_t b) { return b == 0; }));
  }
  db.Close(table);
}

// A buffer that held a page of another index, readied for a load without
// being zeroed, reads every kind of page as a cleared buffer reads it.
TEST_F(IndexFileTest, APageLoadedIntoABufferOfAnotherIndexReadsAsOneLoadedIntoAClearedBuffer) {
  struct TCase {
    const char* Name;
    std::uint8_t Mode;
    bool Unique;
    bool NoKeyStats;
    std::uint8_t Type;
  };
  // Every page kind the narrow index can hold: leaves of each compression mode, nodes with and
  // without key counts, and a raw parameter page.
  const TCase cases[] = {
      {"plain leaf", icNone, true, false, ptRootLeaf},       {"shared-lead leaf", icDuplicates, true, false, ptLeaf},
      {"trailing-zero leaf", icTrailing, false, false, ptLeaf}, {"fully packed leaf", icFull, false, false, ptLeaf},
      {"node with key counts", icFull, true, false, ptRoot}, {"node without key counts", icFull, true, true, ptInner},
      {"raw page", icNone, true, false, ptTextParams},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::ScratchDir folder;
    TDatabaseFixture db(*engine_, folder.path().string() + "/");
    TDataTable& table = WithNarrowIndex(db, c.Mode, c.Unique, c.NoKeyStats);
    const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());

    // The page as the disk holds it.
    const std::unique_ptr<TPage> source = table.NewPage(2);
    source->SetPageType(c.Type);
    if (c.Type == ptTextParams) {
      // The raw page is filled over its whole used size with a pattern whose bytes differ from
      // their neighbours, so any byte left from the wide page would show.
      std::vector<std::uint8_t> bytes(source->UsedSize());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
      source->SetData(bytes.data());
    } else {
      for (std::uint8_t i = 0; i < 30; ++i) {
        // Neighbouring keys share their first bytes, so the lead-based modes have something to
        // pack. The keys are added at the end whatever their order.
        const std::uint8_t key[6] = {1, 0, static_cast<std::uint8_t>(i / 4), 0, static_cast<std::uint8_t>(i % 3), i};
        std::int32_t position = i;
        source->InsertEntry(key, position);
        source->SetEntryPointer(position, 500 + i);
        source->SetEntryKeyCount(position, 3 + i);
        source->CompressEntry(position, true);
      }
    }
    const TLoadedImage loaded = SaveAndLoad(table, *source);
    const std::vector<std::uint8_t>& image = loaded.Image;
    const std::unique_ptr<TPage>& cleared = loaded.Cleared;
    const std::unique_ptr<TPage>& reused = loaded.Reused;

    // The reused buffer must match the cleared one in every part a reader sees: flags, settings,
    // raw data up to the used size, and each entry's key, pointer, count, L and T.
    EXPECT_FALSE(reused->Dirty());
    EXPECT_FALSE(reused->IsCorrupt());
    EXPECT_EQ(reused->GetPageType(), cleared->GetPageType());
    EXPECT_EQ(reused->GetKeyCount(), cleared->GetKeyCount());
    EXPECT_EQ(reused->KeySize(), cleared->KeySize());
    EXPECT_EQ(reused->Compression(), cleared->Compression());
    EXPECT_EQ(reused->NoKeyStats(), cleared->NoKeyStats());
    EXPECT_EQ(reused->GetUsedSize(), cleared->GetUsedSize());
    ASSERT_EQ(reused->UsedSize(), cleared->UsedSize());
    EXPECT_EQ(std::memcmp(reused->Data(), cleared->Data(), cleared->UsedSize()), 0);
    for (std::int32_t i = 1; i <= cleared->GetKeyCount(); ++i) {
      EXPECT_EQ(std::memcmp(reused->GetEntryKey(i), cleared->GetEntryKey(i), 6), 0) << i;
      EXPECT_EQ(reused->GetEntryPointer(i), cleared->GetEntryPointer(i)) << i;
      EXPECT_EQ(reused->GetEntryKeyCount(i), cleared->GetEntryKeyCount(i)) << i;
      EXPECT_EQ(reused->GetEntryL(i), cleared->GetEntryL(i)) << i;
      EXPECT_EQ(reused->GetEntryT(i), cleared->GetEntryT(i)) << i;
    }
    EXPECT_EQ(reused->GetSubtreeKeyCount(), cleared->GetSubtreeKeyCount());
    // Written back, both give the disk's image.
    std::vector<std::uint8_t> fromReused(blockSize);
    std::vector<std::uint8_t> fromCleared(blockSize);
    reused->SaveToBuffer(fromReused.data());
    cleared->SaveToBuffer(fromCleared.data());
    // Both must save back to the exact image they were loaded from.
    EXPECT_EQ(fromReused, image);
    EXPECT_EQ(fromCleared, image);
    db.Close(table);
  }
}

// A buffer readied for a new page without being zeroed is filled and
// written as a new page is; one readied for a raw page reads as zeros.
TEST_F(IndexFileTest, ABufferReadiedForANewPageFillsAndWritesAsAFreshPage) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = WithNarrowIndex(db, icFull, true, false);
  const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());
  // The same 30 keys, pointers and counts go into each page, so any difference in the saved images
  // comes from how the page was readied.
  const auto fill = [](TPage& page, std::uint8_t type) {
    page.SetPageType(type);
    for (std::uint8_t i = 0; i < 30; ++i) {
      const std::uint8_t key[6] = {1, 0, static_cast<std::uint8_t>(i / 4), 0, static_cast<std::uint8_t>(i % 3), i};
      std::int32_t position = i;
      page.InsertEntry(key, position);
      page.SetEntryPointer(position, 500 + i);
      page.SetEntryKeyCount(position, 3 + i);
      page.CompressEntry(position, true);
    }
  };
  for (const std::uint8_t type : {ptRootLeaf, ptLeaf, ptRoot, ptInner}) {
    SCOPED_TRACE(static_cast<int>(type));
    const std::unique_ptr<TPage> fresh = table.NewPage(2);
    const std::unique_ptr<TPage> readied = FullWidePage(table);
    // Even before any fill, the readied page must already be clean, empty and sized for slot 2's
    // 6-byte keys.
    readied->ClearForNewBlock(2);
    EXPECT_FALSE(readied->Dirty());
    EXPECT_EQ(readied->GetKeyCount(), 0);
    EXPECT_EQ(readied->KeySize(), fresh->KeySize());
    fill(*fresh, type);
    fill(*readied, type);
    std::vector<std::uint8_t> fromFresh(blockSize);
    std::vector<std::uint8_t> fromReadied(blockSize);
    fresh->SaveToBuffer(fromFresh.data());
    readied->SaveToBuffer(fromReadied.data());
    EXPECT_EQ(fromReadied, fromFresh);
  }
  // Raw pages: an index without key settings, and a keyed page turned into
  // a parameter page.
  const std::unique_ptr<TPage> plain = FullWidePage(table);
  // Readied for PlainPageIndex, the whole allocation must read as zero straight away.
  plain->ClearForNewBlock(PlainPageIndex);
  EXPECT_TRUE(std::all_of(plain->Data(), plain->Data() + plain->AllocatedSize(), [](std::uint8_t b) { return b == 0; }));
  const std::unique_ptr<TPage> params = FullWidePage(table);
  params->ClearForNewBlock(2);
  // Turning a readied keyed page into a parameter page must leave no key or entry bytes behind.
  params->SetPageType(ptTextParams);
  EXPECT_TRUE(
      std::all_of(params->Data(), params->Data() + params->AllocatedSize(), [](std::uint8_t b) { return b == 0; }));
  db.Close(table);
}

// Pages of every shape, filled from a model of keys, pointers and key
// counts (keys sharing leads, ending in zeros, equal ones), read back from
// their images into a cleared page and into a reused one: each entry reads
// as the model has it, and the loaded page saves the same image. Entries
// kept as the disk holds them lie key + pointer (+ count on a node with key
// statistics) apart; a compressed leaf's keep their L and T.
TEST_F(IndexFileTest, EveryPageShapeReadsBackAsItsModel) {
  struct TCase {
    const char* Name;
    std::uint8_t Mode;
    bool Unique;
    bool NoKeyStats;
    std::uint8_t Type;
    std::int32_t Keys;
    std::int32_t Stride;  // for keys of 6 bytes
  };
  // Strides for 6-byte keys: 10 is key plus pointer, 14 adds a 4-byte key count, and 16 adds the
  // count plus L and T for a compressed leaf. The cases also cover a page with one entry and one
  // with none.
  const TCase cases[] = {
      {"plain leaf", icNone, true, false, ptRootLeaf, 60, 10},
      {"plain non-unique leaf", icNone, false, false, ptLeaf, 1, 10},
      {"shared-lead leaf", icDuplicates, true, false, ptLeaf, 90, 16},
      {"trailing-zero leaf", icTrailing, false, false, ptLeaf, 70, 16},
      {"fully packed leaf", icFull, false, false, ptRootLeaf, 95, 16},
      {"fully packed unique leaf", icFull, true, false, ptLeaf, 0, 16},
      {"node with key counts", icFull, true, false, ptRoot, 40, 14},
      {"inner node with key counts", icNone, false, false, ptInner, 70, 14},
      {"node without key counts", icFull, true, true, ptInner, 60, 10},
  };
  std::mt19937 random(20261214);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::ScratchDir folder;
    TDatabaseFixture db(*engine_, folder.path().string() + "/");
    TDataTable& table = WithNarrowIndex(db, c.Mode, c.Unique, c.NoKeyStats);
    const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());

    struct TEntry {
      std::array<std::uint8_t, 6> Key;
      std::int32_t Pointer;
      std::int32_t Count;
    };
    std::vector<TEntry> model;
    std::array<std::uint8_t, 6> key{};
    for (std::int32_t i = 0; i < c.Keys; ++i) {
      // Mostly small steps (shared leads), some equal keys, zero tails.
      const int step = static_cast<int>(random() % 8);
      if (step > 0 || i == 0) {
        const std::size_t at = step < 4 ? 5 : step < 6 ? 3 : 1;
        if (++key[at] == 0) key[at - 1]++;
        std::fill(key.begin() + static_cast<std::ptrdiff_t>(at) + 1, key.end(), std::uint8_t{0});
        if (step == 7) key[5] = static_cast<std::uint8_t>(random());
      }
      // Pointers are random and counts are below 5000. The counts survive only on nodes with key
      // statistics.
      model.push_back({key, static_cast<std::int32_t>(random()), static_cast<std::int32_t>(random() % 5000)});
    }
    const std::unique_ptr<TPage> source = table.NewPage(2);
    source->SetPageType(c.Type);
    for (const TEntry& entry : model) source->AppendEntry(entry.Key.data(), entry.Pointer, entry.Count);
    // The model must fit the page; otherwise the entry checks would compare against a truncated
    // page.
    ASSERT_FALSE(source->IsOverfull());
    EXPECT_EQ(source->EntrySize(), c.Stride);
    const TLoadedImage loaded = SaveAndLoad(table, *source);
    const std::vector<std::uint8_t>& image = loaded.Image;
    const std::unique_ptr<TPage>& cleared = loaded.Cleared;
    const std::unique_ptr<TPage>& reused = loaded.Reused;
    // The source page, the cleared load and the reused load are all held to the model by the same
    // rules.
    for (TPage* page : {source.get(), cleared.get(), reused.get()}) {
      ASSERT_FALSE(page->IsCorrupt());
      ASSERT_EQ(page->GetKeyCount(), c.Keys);
      EXPECT_EQ(page->EntrySize(), c.Stride);
      EXPECT_EQ(page->GetUsedSize(), source->GetUsedSize());
      std::int64_t below = 0;
      for (std::int32_t i = 1; i <= c.Keys; ++i) {
        const TEntry& expected = model[static_cast<std::size_t>(i - 1)];
        ASSERT_EQ(std::memcmp(page->GetEntryKey(i), expected.Key.data(), 6), 0) << i;
        // Entries lie a stride apart from the first.
        ASSERT_EQ(page->GetEntryKey(i), page->GetEntryKey(1) + static_cast<std::ptrdiff_t>(i - 1) * c.Stride);
        EXPECT_EQ(page->GetEntryPointer(i), expected.Pointer) << i;
        // The expected count follows the page kind: a leaf reads one key per entry, a node without
        // key statistics reads zero, and any other node reads the model's count.
        const std::int32_t count = page->IsLeaf() ? 1 : c.NoKeyStats ? 0 : expected.Count;
        EXPECT_EQ(page->GetEntryKeyCount(i), count) << i;
        EXPECT_EQ(page->GetKeysBefore(i), below) << i;
        below += count;
        const std::uint8_t lead = page->GetEntryL(i);
        const std::uint8_t trail = page->GetEntryT(i);
        // Nodes and uncompressed leaves keep no L or T. In the lead modes, from entry 2 on, L must
        // equal the length of the prefix shared with the previous model key.
        if (!page->IsLeaf() || c.Mode == icNone) {
          EXPECT_EQ(lead + trail, 0) << i;
        } else if (c.Mode != icTrailing && i > 1) {
          const std::uint8_t* previous = model[static_cast<std::size_t>(i - 2)].Key.data();
          EXPECT_EQ(static_cast<int>(lead),
                    static_cast<int>(std::mismatch(previous, previous + 6, expected.Key.data()).first - previous))
              << i;
        }
      }
      // A leaf's subtree count is its number of keys. A node's is the sum of its key counts, which
      // is zero without key statistics.
      EXPECT_EQ(page->GetSubtreeKeyCount(), page->IsLeaf() ? c.Keys : below);
      // Asking for the entry one past the last gives a null pointer.
      EXPECT_EQ(page->GetEntryKey(c.Keys + 1), nullptr);
      // Each of the three pages, saved over 0xEE bytes, must give the original image.
      std::vector<std::uint8_t> again(blockSize, 0xEE);
      page->SaveToBuffer(again.data());
      EXPECT_EQ(again, image);
    }
    db.Close(table);
  }
}

// A page with entries that turns from a leaf into a node or back keeps
// every key and pointer; a node's key counts start at one key per leaf
// entry, and the page saves and reads back as one built in its new form.
TEST_F(IndexFileTest, APageChangingBetweenLeafAndNodeKeepsItsEntries) {
  for (const std::uint8_t mode : {icNone, icDuplicates, icFull}) {
    for (const bool noKeyStats : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (noKeyStats ? " without key counts" : " with key counts"));
      test::ScratchDir folder;
      TDatabaseFixture db(*engine_, folder.path().string() + "/");
      TDataTable& table = db.Create("Keys", PlainFields());
      TIndexDescriptor index = IdIndex("Narrow", 6, true, mode);
      index.SetNoKeyStats(noKeyStats);
      table.AddSecondaryIndexDef(index);
      const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());
      const std::unique_ptr<TPage> page = table.NewPage(1);
      page->SetPageType(ptLeaf);
      for (std::uint8_t i = 0; i < 25; ++i) {
        const std::uint8_t key[6] = {1, 0, static_cast<std::uint8_t>(i / 4), 0, static_cast<std::uint8_t>(i % 3), i};
        // Entries are appended with key count 0; once the page is a leaf, every count reads as
        // one.
        page->AppendEntry(key, 700 + i, 0);
      }
      const auto check = [&](const TPage& shaped, std::int32_t count) {
        for (std::uint8_t i = 0; i < 25; ++i) {
          const std::uint8_t key[6] = {1, 0, static_cast<std::uint8_t>(i / 4), 0, static_cast<std::uint8_t>(i % 3), i};
          ASSERT_EQ(std::memcmp(shaped.GetEntryKey(i + 1), key, 6), 0) << int(i);
          EXPECT_EQ(shaped.GetEntryPointer(i + 1), 700 + i);
          EXPECT_EQ(shaped.GetEntryKeyCount(i + 1), count);
        }
      };
      // As an inner node, each entry starts out counting one key, or zero without key statistics,
      // so the subtree totals 25 or 0.
      page->SetPageType(ptInner);
      check(*page, noKeyStats ? 0 : 1);
      EXPECT_EQ(page->GetSubtreeKeyCount(), noKeyStats ? 0 : 25);
      page->SetPageType(ptLeaf);
      // Back as a leaf, each entry is compressed again and the packed size recounted, since the
      // node form carried no L or T.
      for (std::int32_t i = 1; i <= page->GetKeyCount(); ++i) page->CompressEntry(i, true);
      page->RecalcUsedSize();
      check(*page, 1);
      // As a leaf built in that form.
      const std::unique_ptr<TPage> built = table.NewPage(1);
      built->SetPageType(ptLeaf);
      for (std::uint8_t i = 0; i < 25; ++i) {
        const std::uint8_t key[6] = {1, 0, static_cast<std::uint8_t>(i / 4), 0, static_cast<std::uint8_t>(i % 3), i};
        built->AppendEntry(key, 700 + i, 0);
      }
      // The leaf that passed through the node form must match a leaf built directly from the same
      // appends, both in packed size and in its saved image.
      EXPECT_EQ(page->GetUsedSize(), built->GetUsedSize());
      std::vector<std::uint8_t> fromChanged(blockSize);
      std::vector<std::uint8_t> fromBuilt(blockSize);
      page->SaveToBuffer(fromChanged.data());
      built->SaveToBuffer(fromBuilt.data());
      EXPECT_EQ(fromChanged, fromBuilt);
      db.Close(table);
    }
  }
}

// Damaged images of compressed leaves (bytes changed, entry counts raised,
// whole areas of noise), each in a buffer of exactly one page: a load
// reads nothing past the image and gives either a corrupt page without
// entries or entries as their L and T describe them, the lead shared with
// the key before and the trail's bytes zero.
TEST_F(IndexFileTest, ADamagedCompressedLeafLoadsAsCorruptOrAsItsEntriesSay) {
  std::mt19937 random(20261215);
  for (const std::uint8_t mode : {icDuplicates, icTrailing, icFull}) {
    for (const bool unique : {true, false}) {
      for (const std::uint16_t keySize : {std::uint16_t{5}, std::uint16_t{13}}) {
        SCOPED_TRACE(std::to_string(mode) + (unique ? " unique " : " non-unique ") + std::to_string(keySize));
        test::ScratchDir folder;
        TDatabaseFixture db(*engine_, folder.path().string() + "/");
        TDataTable& table = db.Create("Keys", PlainFields());
        table.AddSecondaryIndexDef(IdIndex("Packed", keySize, unique, mode));
        const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());
        const std::unique_ptr<TPage> source = table.NewPage(1);
        source->SetPageType(ptLeaf);
        std::vector<std::uint8_t> key(keySize, 0);
        for (std::int32_t i = 0; i < 45; ++i) {
          // Each step puts a value from 0 to 3 into one of the last three bytes and then sorts the
          // key's bytes, so zeros gather at the front and small nonzero values at the end.
          key[keySize - 1 - static_cast<std::size_t>(random() % 3)] = static_cast<std::uint8_t>(random() % 4);
          std::sort(key.begin(), key.end());
          source->AppendEntry(key.data(), i + 1, 0);
        }
        std::vector<std::uint8_t> image(blockSize);
        source->SaveToBuffer(image.data());
        const std::unique_ptr<TPage> page = table.NewPage(1);
        int corrupt = 0;
        int loaded = 0;
        // Three kinds of damage take turns: up to four random bytes in the area; an entry count
        // raised to 45–244 over an intact area; or the area replaced by bytes 0 to 7 with a random
        // count below 150.
        for (int trial = 0; trial < 1500; ++trial) {
          std::vector<std::uint8_t> damaged = image;
          const int how = trial % 3;
          if (how == 0) {
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
              damaged[PageHeaderSize + random() % (blockSize - PageHeaderSize)] = static_cast<std::uint8_t>(random());
            }
          } else if (how == 1) {
            const auto count = static_cast<std::uint16_t>(45 + random() % 200);
            damaged[1] = static_cast<std::uint8_t>(count);
            damaged[2] = static_cast<std::uint8_t>(count >> 8);
          } else {
            for (std::size_t i = PageHeaderSize; i < blockSize; ++i)
              damaged[i] = static_cast<std::uint8_t>(random() % 8);
            const auto count = static_cast<std::uint16_t>(random() % 150);
            damaged[1] = static_cast<std::uint8_t>(count);
            damaged[2] = static_cast<std::uint8_t>(count >> 8);
          }
          // The same page object takes every damaged image and is readied by ClearForLoad each
          // time, so nothing left from an earlier load may leak into the next.
          page->ClearForLoad(1);
          page->LoadFromBuffer(damaged.data());
          if (page->IsCorrupt()) {
            ASSERT_EQ(page->GetKeyCount(), 0);
            ++corrupt;
            continue;
          }
          ++loaded;
          // A page that loads keeps the image's count exactly; no entry is dropped.
          ASSERT_EQ(page->GetKeyCount(), damaged[1] | (damaged[2] << 8));
          for (std::int32_t i = 1; i <= page->GetKeyCount(); ++i) {
            const std::uint8_t lead = page->GetEntryL(i);
            const std::uint8_t trail = page->GetEntryT(i);
            ASSERT_LE(lead + trail, keySize) << i;
            // icTrailing stores no lead and icDuplicates no trail, so a loaded entry must show
            // zero for whichever one its mode lacks.
            ASSERT_TRUE(mode != icTrailing || lead == 0) << i;
            ASSERT_TRUE(mode != icDuplicates || trail == 0) << i;
            ASSERT_TRUE(i > 1 || lead == 0);
            const std::uint8_t* entry = page->GetEntryKey(i);
            // Any lead must repeat the previous entry's first bytes. The trail's bytes, up to
            // where the bytes kept apart begin, must be zero.
            ASSERT_TRUE(lead == 0 || std::memcmp(entry, page->GetEntryKey(i - 1), lead) == 0) << i;
            // The trail ends where the key's kept-apart last 4 bytes start.
            const bool apart = !unique && mode != icDuplicates && keySize - lead >= 5;
            const std::int32_t end = apart ? keySize - 4 : keySize;
            for (std::int32_t b = end - trail; b < end; ++b) ASSERT_EQ(entry[b], 0) << i << " " << b;
          }
        }
        // Both outcomes were met.
        EXPECT_GT(corrupt, 100);
        // More than 100 of each outcome out of 1500 trials shows the damage reaches both the
        // refusing path and the loading path.
        EXPECT_GT(loaded, 100);
        db.Close(table);
      }
    }
  }
}

// Leaves of every mode and key size, filled with random runs of keys that
// share leads and end in zeros, some full to the last byte: a load gives
// back exactly the entries put in; damaged copies of them load as the area
// reads, or as corrupt exactly when it does not hold its entries.
TEST_F(IndexFileTest, EveryCompressedLeafUnpacksToExactlyItsEntries) {
  // Twenty-nine key sizes, from 1 byte to 330, each get their own secondary slot, 1 to 29, in one
  // table. SlotsAreAddedCheckedAndRemoved shows a table takes 30 secondary indexes.
  const std::uint16_t keySizes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14, 15,
                                    16, 17, 18, 20, 23, 24, 31, 32, 33, 47, 64, 100, 200, 330};
  std::mt19937 random(20261217);
  for (const std::uint8_t mode : {icDuplicates, icTrailing, icFull}) {
    for (const bool unique : {true, false}) {
      test::ScratchDir folder;
      TDatabaseFixture db(*engine_, folder.path().string() + "/");
      TDataTable& table = db.Create("Keys", PlainFields());
      for (const std::uint16_t k : keySizes) {
        std::string name = "K";
        name += std::to_string(k);
        table.AddSecondaryIndexDef(IdIndex(name, k, unique, mode));
      }
      const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());
      for (std::size_t index = 0; index < std::size(keySizes); ++index) {
        const std::uint16_t k = keySizes[index];
        const auto slot = static_cast<std::uint8_t>(index + 1);
        for (int leaf = 0; leaf < 6; ++leaf) {
          SCOPED_TRACE(std::to_string(mode) + (unique ? " unique " : " non-unique ") + std::to_string(k) + " leaf " +
                       std::to_string(leaf));
          const std::unique_ptr<TPage> source = table.NewPage(slot);
          source->SetPageType(leaf % 2 == 0 ? ptLeaf : ptRootLeaf);
          // Half the leaves are filled until the next key does not fit.
          const std::size_t wanted = leaf % 2 == 0 ? blockSize : random() % (blockSize / 8);
          std::vector<std::uint8_t> key(k, 0);
          std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> model;
          // An even leaf asks for a block's worth of entries, more than any page holds, so it
          // fills until AppendEntry makes it overfull. An odd leaf takes a random count below an
          // eighth of the block.
          while (model.size() < wanted) {
            // About one key in eight repeats the previous one, which gives equal neighbours with a
            // lead as long as the key allows.
            if (model.empty() || random() % 8 != 0) {
              // A change at one byte (mostly late), then zeros, bytes, or
              // bytes ending in zeros.
              const std::size_t at = k - 1 - random() % std::min<unsigned>(k, 1 + random() % 24);
              // The changed byte lies within the last 1 to 24 bytes of the key. The bytes after it
              // are random up to a random point and zero from there on, so trails of every length
              // occur.
              key[at] = static_cast<std::uint8_t>(random());
              const std::size_t zerosFrom = at + 1 + random() % (k - at);
              for (std::size_t b = at + 1; b < k; ++b) key[b] = b < zerosFrom ? static_cast<std::uint8_t>(random()) : 0;
            }
            const auto pointer = static_cast<std::int32_t>(random());
            source->AppendEntry(key.data(), pointer, 0);
            // The entry that made the page overfull is taken back out and never enters the model,
            // leaving the page as full as it can get.
            if (source->IsOverfull()) {
              std::int32_t last = source->GetKeyCount();
              source->CompressEntry(last, false);
              source->DeleteEntry(last);
              break;
            }
            model.emplace_back(key, pointer);
          }
          std::vector<std::uint8_t> image(blockSize);
          source->SaveToBuffer(image.data());
          // ReadLeafArea must recover exactly the model from the saved image, which checks what
          // the page saved before the page's own load is judged.
          const auto read =
              ReadLeafArea(image.data() + PageHeaderSize, static_cast<std::int32_t>(blockSize - PageHeaderSize),
                           static_cast<std::int32_t>(model.size()), k, unique, mode);
          ASSERT_TRUE(read.has_value());
          for (std::size_t i = 0; i < model.size(); ++i) {
            const std::uint8_t* entry = read->data() + i * (k + 10u);
            ASSERT_EQ(std::vector<std::uint8_t>(entry, entry + k), model[i].first) << i;
            // In each unpacked entry the pointer follows the key, little-endian.
            ASSERT_EQ(GetLittleEndianInt32(entry + k), model[i].second) << i;
          }
          const std::unique_ptr<TPage> page = table.NewPage(slot);
          ExpectLoadsAsRead(*page, slot, image, unique, mode);
          ASSERT_FALSE(page->IsCorrupt());
          for (int trial = 0; trial < 30; ++trial) {
            std::vector<std::uint8_t> damaged = image;
            // Two of the damage kinds below, changed bytes and a cut tail, aim at the header plus
            // the packed area, the bytes the page actually wrote.
            const std::size_t used = PageHeaderSize + static_cast<std::size_t>(source->GetUsedSize());
            switch (trial % 4) {
              case 0:  // bytes changed among the entries
                for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips) {
                  // Most damaged bytes are below k + 3, small enough to pass as leads and trails;
                  // now and then one is fully random.
                  damaged[PageHeaderSize + random() % std::max<std::size_t>(used - PageHeaderSize, 1)] =
                      static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % (k + 3));
                }
                break;
              // The new count lies within four of the true one and never below zero.
              case 1: {  // a count raised or lowered
                const auto count =
                    static_cast<std::uint16_t>(std::max<int>(0, int(model.size()) + int(random() % 9) - 4));
                damaged[1] = static_cast<std::uint8_t>(count);
                damaged[2] = static_cast<std::uint8_t>(count >> 8);
                break;
              }
              case 2:  // the area cut short: its end zeroed
                // The area is zeroed from a random point within its written part, which cuts the
                // entries short.
                std::fill(damaged.begin() +
                              static_cast<std::ptrdiff_t>(PageHeaderSize + random() % (used - PageHeaderSize + 1)),
                          damaged.end(), std::uint8_t{0});
                break;
              // Small bytes across the whole area make many headers look valid while their lengths
              // disagree.
              default:  // small bytes throughout
                for (std::size_t b = PageHeaderSize; b < blockSize; ++b)
                  damaged[b] = static_cast<std::uint8_t>(random() % 6);
                break;
            }
            ExpectLoadsAsRead(*page, slot, damaged, unique, mode);
          }
        }
      }
      db.Close(table);
    }
  }
}

// Areas made byte by byte, at the edges of what a leaf may hold.
TEST_F(IndexFileTest, ACompressedLeafAreaIsRefusedExactlyWhereItDoesNotHoldItsEntries) {
  struct TEntry {
    int Lead;
    int Trail;
  };
  struct TCase {
    const char* Name;
    std::uint8_t Mode;
    bool Unique;
    std::uint16_t KeySize;
    std::vector<TEntry> Entries;  // empty: entries up to the area's very end
    int CountChange;              // on the entries' count
    int LastTrailChange;          // on the last entry's trail
    bool Holds;
  };
  // With k = 10 and a non-unique key under icFull or icTrailing, lead 0 keeps the last 4 bytes
  // apart, so the trail may cover bytes 0 to 5 only: 6 passes and 7 fails. With lead 6 fewer than
  // 5 bytes remain, nothing is kept apart, and lead + trail up to 10 passes while 11 fails.
  const TCase cases[] = {
      {"valid run", icFull, true, 10, {{0, 0}, {5, 0}, {9, 1}, {10, 0}, {0, 10}}, 0, 0, true},
      {"lead beyond the key", icFull, true, 10, {{0, 0}, {11, 0}}, 0, 0, false},
      {"lead of the first entry", icDuplicates, true, 6, {{2, 0}}, 0, 0, false},
      {"lead and trail beyond the key", icFull, true, 10, {{0, 0}, {4, 7}}, 0, 0, false},
      {"trail into the last 4 bytes", icFull, false, 10, {{0, 0}, {0, 7}}, 0, 0, false},
      {"trail up to the last 4 bytes", icTrailing, false, 10, {{0, 6}, {0, 0}}, 0, 0, true},
      {"short key, no bytes kept apart", icFull, false, 10, {{0, 0}, {6, 4}, {7, 3}}, 0, 0, true},
      {"short key with a trail too long", icFull, false, 10, {{0, 0}, {6, 5}}, 0, 0, false},
      {"zeros past the entries read as entries", icFull, true, 10, {{0, 0}, {3, 0}}, 2, 0, true},
      {"last entry ends at the area's end", icFull, true, 10, {}, 0, 0, true},
      {"one entry more than the area", icFull, true, 10, {}, 1, 0, false},
      {"last entry one byte past the end", icFull, true, 10, {}, 0, -1, false},
      {"small keys up to the end", icDuplicates, true, 3, {}, 0, 0, true},
      {"small keys one byte past the end", icTrailing, true, 7, {}, 0, -1, false},
      {"wide keys up to the end", icFull, true, 16, {}, 0, 0, true},
      {"long keys up to the end", icTrailing, true, 40, {}, 0, 0, true},
      {"long keys one entry too many", icDuplicates, true, 40, {}, 1, 0, false},
      {"a count no area holds", icFull, true, 10, {{0, 0}}, 1011 / 6, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::ScratchDir folder;
    TDatabaseFixture db(*engine_, folder.path().string() + "/");
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("Packed", c.KeySize, c.Unique, c.Mode));
    const auto blockSize = static_cast<std::size_t>(table.IndexFile().GetBlockSize());
    const auto areaSize = static_cast<int>(blockSize - PageHeaderSize);
    const int k = c.KeySize;
    const bool withLead = c.Mode != icTrailing;
    const bool withTrail = c.Mode != icDuplicates;
    // head counts the L and T bytes each entry starts with under this mode.
    const int head = (withLead ? 1 : 0) + (withTrail ? 1 : 0);
    std::vector<TEntry> entries = c.Entries;
    if (entries.empty()) {
      // A whole first key, then entries shortened by their trail (or,
      // without one, their lead) so that the last ends exactly at the
      // area's end. Unique keys: none kept apart.
      const int shortest = head + 4;
      // An entry takes from head + 4 bytes (the key wholly cut away, only the pointer left) up to
      // head + 4 + k (the key whole).
      const int longest = head + 4 + k;
      entries.push_back({0, 0});
      for (int left = areaSize - longest; left > 0;) {
        // Each entry takes all that is left if that fits; otherwise it takes up to a whole entry
        // while leaving room for at least a shortest one. With a 1011-byte area, k = 10 and icFull
        // (entries of 6 to 16 bytes), the first entry and 61 more take 16 bytes each, leaving 19.
        // The next takes 13 (trail 3) and the last takes 6 (trail 10), ending on the area's last
        // byte.
        const int cut = longest - (left <= longest ? left : std::min(longest, left - shortest));
        // With trails the cut becomes a trail. Under icDuplicates it becomes the lead, copied from
        // the previous key.
        entries.push_back(withTrail ? TEntry{0, cut} : TEntry{cut, 0});
        left -= longest - cut;
      }
    }
    // Lowering the last trail by one makes that entry store one byte more, so it reaches one byte
    // past the area.
    entries.back().Trail += c.LastTrailChange;
    std::vector<std::uint8_t> image(blockSize, 0);
    std::size_t at = PageHeaderSize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TEntry& entry = entries[i];
      if (withLead) image[at++] = static_cast<std::uint8_t>(entry.Lead);
      if (withTrail) image[at++] = static_cast<std::uint8_t>(entry.Trail);
      const bool apart = !c.Unique && c.Mode != icDuplicates && k - entry.Lead >= 5;
      // A lead and trail that overrun the key store no key bytes, only the bytes kept apart and
      // the pointer.
      const int stored = std::max(0, (apart ? k - 4 : k) - entry.Lead - entry.Trail) + (apart ? 8 : 4);
      // The fill bytes vary with entry and position and stop at the block's end, so an entry that
      // runs over is simply cut off.
      for (int b = 0; b < stored && at < blockSize; ++b) image[at++] = static_cast<std::uint8_t>(0x31 + i + b);
    }
    // The count in the header may differ from the entries written, to ask for more or fewer
    // entries than the area holds.
    const auto count = static_cast<std::uint16_t>(static_cast<int>(entries.size()) + c.CountChange);
    image[0] = ptLeaf;
    image[1] = static_cast<std::uint8_t>(count);
    image[2] = static_cast<std::uint8_t>(count >> 8);
    // ReadLeafArea must agree with the case's expectation before the page is judged against it.
    ASSERT_EQ(ReadLeafArea(image.data() + PageHeaderSize, areaSize, count, k, c.Unique, c.Mode).has_value(), c.Holds);
    const std::unique_ptr<TPage> page = table.NewPage(1);
    ExpectLoadsAsRead(*page, 1, image, c.Unique, c.Mode);
    EXPECT_EQ(page->IsCorrupt(), !c.Holds);
    db.Close(table);
  }
}

TEST_F(IndexFileTest, APageThatDoesNotFitItsIndexIsCorrupt) {
  std::int32_t number = 0;
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icFull));
    std::int32_t packed = 0;
    // A one-entry root page is written, so its block number is known and can be damaged.
    RoundTrip(table, &db.Cursor, 1, {{1, 0, 0, 0, 1}}, packed);
    number = table.GetIndexRootPage(1);
    db.Close(table);
  }
  // An entry count far beyond what the page can hold.
  std::fstream file(Path("Keys.idx"), std::ios::in | std::ios::out | std::ios::binary);
  // Page n starts at 25088 + (n - 1) × 1024; 25088 is the size of an index file without pages, as
  // OnlyAMissingIndexFileIsMadeAnew checks. The page's byte 1 starts its entry count, and writing
  // 0xFF then 0x7F sets it to 32767, little-endian.
  file.seekp(25088 + (number - 1) * 1024 + 1);
  file.put(static_cast<char>(0xFF));
  file.put(static_cast<char>(0x7F));
  file.close();
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Open("Keys");
  TPage* page = nullptr;
  // Loading the damaged page raises errPageBuffersCorrupt instead of returning a page. A request
  // for page number 0 raises the same code.
  EXPECT_EQ(RaisedCode([&] { table.GetIndexPage(&db.Cursor, 1, number, page); }), errPageBuffersCorrupt);
  EXPECT_EQ(RaisedCode([&] { table.GetIndexPage(&db.Cursor, 1, 0, page); }), errPageBuffersCorrupt);
  db.Close(table);
}

TEST_F(IndexFileTest, SlotsAreAddedCheckedAndRemoved) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  EXPECT_TRUE(table.HasNoPrimaryIndex());
  TIndexDescriptor primary = IdIndex("", 5, true, icNone);
  table.AddPrimaryIndexDef(primary);
  EXPECT_FALSE(table.HasNoPrimaryIndex());
  // A second primary definition is refused while one is present.
  EXPECT_EQ(RaisedCode([&] { table.AddPrimaryIndexDef(primary); }), errPrimaryIndexExists);

  struct TCase {
    TIndexDescriptor Definition;
    std::uint32_t Code;
  };
  TIndexDescriptor onBlob = IdIndex("ByPhoto", 9, true, icNone);
  onBlob.SetFieldNumber(0, PhotoField);
  // An empty name, a name starting with a digit, and a key on PhotoField each give their own error
  // code.
  for (const TCase& c : {TCase{IdIndex("", 5, true, icNone), errIndexNameMissing},
                         TCase{IdIndex("9th", 5, true, icNone), errInvalidIndexName},
                         TCase{onBlob, errInvalidIndexFieldName}}) {
    EXPECT_EQ(RaisedCode([&] { table.AddSecondaryIndexDef(c.Definition); }), c.Code) << c.Definition.Name();
  }
  // Thirty secondary indexes fit; a thirty-first is refused with errIndexLimits.
  for (int i = 1; i <= 30; ++i) table.AddSecondaryIndexDef(IdIndex("Index" + std::to_string(i), 5, true, icNone));
  EXPECT_EQ(RaisedCode([&] { table.AddSecondaryIndexDef(IdIndex("Index31", 5, true, icNone)); }), errIndexLimits);
  // Removing slot 5 (Index5) leaves 29. The name check then ignores case and a trailing space, so
  // "index7 " clashes with Index7, and "INDEX1" is found.
  table.DeleteIndexDef(5, true);
  EXPECT_EQ(table.GetIndexCount(), 29);
  EXPECT_EQ(RaisedCode([&] { table.AddSecondaryIndexDef(IdIndex("index7 ", 5, true, icNone)); }), errIndexExists);
  EXPECT_TRUE(table.IndexNameExists("INDEX1"));

  // Removing slot 1 keeps the others in order and clears the last slot.
  table.DeleteIndexDef(1, true);
  EXPECT_EQ(table.GetIndexCount(), 28);
  // With Index5 already gone, Index2 to Index4 each sit one slot below their number, and Index6
  // onward two below.
  EXPECT_EQ(table.GetIndexDef(1).Name(), "Index2");
  EXPECT_EQ(table.GetIndexDef(3).Name(), "Index4");
  EXPECT_EQ(table.GetIndexDef(4).Name(), "Index6");
  EXPECT_EQ(table.GetIndexDef(28).Name(), "Index30");
  // The freed last slot is left nameless and without fields.
  EXPECT_EQ(table.GetIndexDef(30).Name(), "");
  EXPECT_EQ(table.GetIndexDef(30).FieldCount(), 0);

  // Deleting the primary index brings back the default one.
  table.DeleteIndexDef(0, false);
  EXPECT_TRUE(table.HasNoPrimaryIndex());
  // The default primary index that comes back has key size 5.
  EXPECT_EQ(table.GetIndexDef(0).KeySize(), 5);
  table.FlushBuffers(false, false, false, false, false);
  db.Close(table);

  TDataTable& reopened = db.Open("Photos");
  EXPECT_EQ(reopened.GetIndexCount(), 28);
  EXPECT_EQ(reopened.GetIndexDef(28).Name(), "Index30");
  // The text index slot comes back as "Sys Text" after reopening.
  EXPECT_EQ(reopened.GetIndexDef(TextIndexSlot).Name(), "Sys Text");
  db.Close(reopened);
}

TEST_F(IndexFileTest, HeaderChecksOnOpening) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
    table.FlushBuffers(false, false, false, false, false);
    db.Close(table);
  }
  const std::vector<std::uint8_t> original = FileBytes(Path("Keys.idx").string());
  // The offset of a byte within the n-th index descriptor: descriptors start at byte 512 and lie
  // 768 bytes apart, with slot 0 first.
  const auto slot = [](int n, std::size_t offset) { return 512 + 768 * n + offset; };
  struct TCase {
    const char* What;
    std::vector<std::pair<std::size_t, std::uint8_t>> Bytes;
    std::uint32_t Code;
  };
  const std::vector<TCase> cases = {
      {"root page beyond the pages", {{34 + 4, 1}}, errHeaderCorrupt},
      {"first free page beyond the pages", {{25, 2}}, errHeaderCorrupt},
      {"more pages counted than the file holds", {{29 + 3, 0x24}}, errHeaderCorrupt},
      {"a gap in the key fields", {{slot(1, 263), 1}}, errHeaderCorrupt},
      {"an unknown key field", {{slot(1, 259), 9}}, errHeaderCorrupt},
      {"text index named in other letters", {{slot(31, 1), 's'}, {slot(31, 5), 't'}}, 0},
      {"text index without its name", {{slot(31, 0), 0}}, errHeaderCorrupt},
      {"too many secondary indexes", {{33, 31}}, errHeaderCorrupt},
      {"an older version", {{8, 4}}, errWrongTableVersion},
  };
  // Each case starts from the intact bytes, so faults never combine. An open that succeeds gives
  // code 0.
  for (const TCase& c : cases) {
    std::vector<std::uint8_t> bytes = original;
    for (const auto& [offset, value] : c.Bytes) bytes[offset] = value;
    test::WriteBytes(Path("Keys.idx"), bytes);
    TDatabaseFixture db(*engine_, Folder());
    // The table is opened and closed in one step, so the code is whatever either call raises, or
    // 0.
    std::uint32_t code = RaisedCode([&] { db.Close(db.Open("Keys")); });
    EXPECT_EQ(code, c.Code) << c.What;
  }
}

TEST_F(IndexFileTest, KeyFieldsOfAStringAboveAThirdOfThePageAreRefused) {
  TDatabaseFixture db(*engine_, Folder());
  // A 400-byte string field keyed by a 402-byte index. That is more than a third of a 1024-byte
  // page, which is 341 bytes.
  std::vector<TFieldDescriptor> fields = {Field("Id", fldInteger, 0, 0), Field("Long", fldString, 0, 400)};
  LayOut(fields);
  TDataTable& table = db.Create("Wide", fields);
  TIndexDescriptor index = IdIndex("ByLong", 402, true, icNone);
  index.SetFieldNumber(0, 2);
  table.AddSecondaryIndexDef(index);
  table.FlushBuffers(false, false, false, false, false);
  db.Close(table);
  // Adding the definition and flushing it succeed; only the next open weighs the key against the
  // page and refuses it.
  EXPECT_EQ(RaisedCode([&] { db.Open("Wide"); }), errHeaderCorrupt);
}

TEST_F(IndexFileTest, OnlyAMissingIndexFileIsMadeAnew) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Albums", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
    AppendRow(table, &db.Cursor, 1, "one", {});
    db.Close(table);
  }
  const std::vector<std::uint8_t> original = FileBytes(Path("Albums.idx").string());

  // Cut short, the index file cannot be read: the error is reported and
  // the file is left as it is.
  std::vector<std::uint8_t> cut(original.begin(), original.begin() + 300);
  test::WriteBytes(Path("Albums.idx"), cut);
  {
    TDatabaseFixture db(*engine_, Folder());
    EXPECT_EQ(RaisedCode([&] { db.Open("Albums"); }), errReadError);
  }
  // The failed open leaves the cut file exactly as it was written.
  EXPECT_EQ(FileBytes(Path("Albums.idx").string()), cut);

  // Once the file is gone, the table opens with a new index file: it has no secondary indexes,
  // keeps its one row, and the file is 25088 bytes long.
  std::filesystem::remove(Path("Albums.idx"));
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Open("Albums");
  EXPECT_TRUE(table.IndexRecreated());
  EXPECT_EQ(table.GetIndexCount(), 0);
  EXPECT_EQ(table.GetRecordCount(), 1);
  db.Close(table);
  EXPECT_EQ(std::filesystem::file_size(Path("Albums.idx")), 25088u);
}

TEST_F(IndexFileTest, RepairReportsAndRemovesBadIndexes) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
    table.AddSecondaryIndexDef(IdIndex("Second", 5, false, icNone));
    table.FlushBuffers(false, false, false, false, false);
    db.Close(table);
  }
  std::vector<std::uint8_t> bytes = FileBytes(Path("Keys.idx").string());
  const auto slot = [](int n, std::size_t offset) { return 512 + 768 * n + offset; };
  // This renames index 1 to a name that starts with a digit.
  bytes[slot(1, 1)] = '1';       // "1yId"
  bytes[slot(2, 259)] = 9;       // an unknown field: the key becomes empty
  bytes[34 + 4] = 5;             // root page of slot 1 beyond the pages
  test::WriteBytes(Path("Keys.idx"), bytes);

  TDatabaseFixture db(*engine_, Folder());
  // This OpenTable call succeeds on a header that db.Open refuses, so CheckFileHeaders gets to
  // examine it.
  TDataTable* table = db.Database->OpenTable("Keys", "", false, false, false, false, false, false);
  bool blob = false, index = false, data = false;
  // With its second argument true, the check only reports. index comes back false for the faulty
  // index header and data true for the untouched data file, and the next call finds the same
  // faults.
  table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
  EXPECT_FALSE(index);
  EXPECT_TRUE(data);
  const std::vector<std::string> verified = {
      "Invalid index name for index 1yId",
      "Invalid root page pointer for index 1yId",
      "Invalid field number 9 in index Second",
      "Invalid key size of 0 for index Second",
      "Invalid key field count of 1 for index Second",
  };
  EXPECT_EQ(db.Cursor.Log, verified);
  db.Cursor.Log.clear();
  // With false, the check repairs and logs what it did for each fault. The renamed index becomes
  // _1yId, and Second, whose key size fell to 0, is removed, leaving one index.
  table->CheckFileHeaders(&db.Cursor, false, blob, index, data);
  EXPECT_EQ(db.Cursor.Log, (std::vector<std::string>{
                               "Invalid index name for index 1yId, error fixed",
                               "Invalid root page pointer for index _1yId, error fixed",
                               "Invalid field number 9 in index Second, error fixed and field removed from index",
                               "Invalid key size of 0 for index Second, error fixed and index removed",
                               "Invalid key field count of 1 for index Second, error fixed",
                           }));
  EXPECT_EQ(table->GetIndexCount(), 1);
  EXPECT_EQ(table->GetIndexDef(1).Name(), "_1yId");
  db.Close(*table);
}

// A duplicate's rename clashes with no name the index file already holds:
// the next verification finds the header sound.
TEST_F(IndexFileTest, ARepairedDuplicateIndexNameClashesWithNoOtherName) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("_ById", 5, true, icNone));
    table.AddSecondaryIndexDef(IdIndex("ById", 9, false, icNone));
    table.AddSecondaryIndexDef(IdIndex("Second", 9, false, icNone));
    table.FlushBuffers(false, false, false, false, false);
    db.Close(table);
  }
  std::vector<std::uint8_t> bytes = FileBytes(Path("Keys.idx").string());
  // The offset of slot 3's name, a length byte followed by the letters. Renaming slot 3 to ById
  // makes it clash with slot 2.
  const std::size_t name = 512 + 768 * 3;
  bytes[name] = 4;
  std::memcpy(bytes.data() + name + 1, "ById", 4);
  test::WriteBytes(Path("Keys.idx"), bytes);

  TDatabaseFixture db(*engine_, Folder());
  TDataTable* table = db.Database->OpenTable("Keys", "", false, false, false, false, false, false);
  bool blob = false, index = false, data = false;
  table->CheckFileHeaders(&db.Cursor, false, blob, index, data);
  EXPECT_EQ(db.Cursor.Log, std::vector<std::string>{"Duplicate index name for index ById, error fixed"});
  // One underscore would give _ById, which slot 1 already holds, so the repaired name is __ById.
  EXPECT_EQ(table->GetIndexDef(3).Name(), "__ById");
  db.Cursor.Log.clear();
  // A second verification finds nothing left to report.
  table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
  EXPECT_TRUE(index);
  EXPECT_EQ(db.Cursor.Log, std::vector<std::string>{});
  db.Database->CloseTable(table, true, true, false, false);
}

TEST_F(IndexFileTest, EveryRepairMessageInItsWordingAndWhatTheRepairLeaves) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Keys", PlainFields());
    table.AddSecondaryIndexDef(IdIndex("ById", 5, true, icNone));
    table.AddSecondaryIndexDef(IdIndex("Second", 9, false, icNone));
    table.FlushBuffers(false, false, false, false, false);
    db.Close(table);
  }
  const std::vector<std::uint8_t> original = FileBytes(Path("Keys.idx").string());
  const auto slot = [](int n, std::size_t offset) { return 512 + 768 * n + offset; };
  struct TCase {
    const char* What;
    std::vector<std::pair<std::size_t, std::uint8_t>> Bytes;
    std::vector<std::string> Verified;
    std::vector<std::string> Repaired;
    // Pointer faults are left to the rebuild of the index file.
    bool SoundAfterRepair;
  };
  const std::vector<TCase> cases = {
      {"free page beyond the pages", {{25, 3}}, {"Invalid free index page pointer"},
       {"Invalid free index page pointer, error fixed"}, false},
      {"a secondary name used twice", {{slot(2, 0), 4}, {slot(2, 1), 'B'}, {slot(2, 2), 'y'}, {slot(2, 3), 'I'}, {slot(2, 4), 'd'}},
       {"Duplicate index name for index ById"}, {"Duplicate index name for index ById, error fixed"}, true},
      // Until the repair makes it unique again its key looks 4 bytes short.
      {"a primary index that is not unique", {{slot(0, 128), 0}},
       {"Invalid primary index definition", "Invalid key size of 5 for index "},
       {"Invalid primary index definition, error fixed"}, true},
      {"a primary index with a name", {{slot(0, 0), 1}, {slot(0, 1), 'P'}}, {"Invalid primary index definition"},
       {"Invalid primary index definition, error fixed"}, true},
      {"a stored key size that differs", {{slot(1, 61), 9}}, {"Invalid key size of 9 for index ById"},
       {"Invalid key size of 9 for index ById, error fixed"}, true},
      {"a non-unique key without its 4 closing bytes", {{slot(2, 61), 5}}, {"Invalid key size of 5 for index Second"},
       {"Invalid key size of 5 for index Second, error fixed"}, true},
      {"a key field count that differs", {{slot(1, 130), 2}}, {"Invalid key field count of 2 for index ById"},
       {"Invalid key field count of 2 for index ById, error fixed"}, true},
      {"a second page pointer beyond the pages", {{162 + 4, 1}}, {"Invalid data root page pointer for index ById"},
       {"Invalid data root page pointer for index ById, error fixed"}, false},
      {"a text index of another key size", {{slot(31, 61), 60}}, {"Invalid index definition for index Sys Text"},
       {"Invalid index definition for index Sys Text, error fixed"}, true},
      {"a text index on an integer field", {{slot(31, 130), 1}, {slot(31, 259), IdField}},
       {"Invalid field number 1 in index Sys Text", "Invalid key field count of 1 for index Sys Text"},
       {"Invalid field number 1 in index Sys Text, error fixed and field removed from index",
        "Invalid key field count of 1 for index Sys Text, error fixed"},
       true},
  };
  // Each case runs three checks: a verification that reports and leaves index false, a repair that
  // reports what it did, and a second verification. SoundAfterRepair says whether the index header
  // passes that last one.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::uint8_t> bytes = original;
    for (const auto& [offset, value] : c.Bytes) bytes[offset] = value;
    test::WriteBytes(Path("Keys.idx"), bytes);
    TDatabaseFixture db(*engine_, Folder());
    TDataTable* table = db.Database->OpenTable("Keys", "", false, false, false, false, false, false);
    bool blob = false, index = false, data = false;
    table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
    EXPECT_FALSE(index);
    EXPECT_EQ(db.Cursor.Log, c.Verified);
    db.Cursor.Log.clear();
    table->CheckFileHeaders(&db.Cursor, false, blob, index, data);
    EXPECT_EQ(db.Cursor.Log, c.Repaired);
    db.Cursor.Log.clear();
    table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
    EXPECT_EQ(index, c.SoundAfterRepair) << (db.Cursor.Log.empty() ? std::string() : db.Cursor.Log.front());
    // Only the doubled-name case renames slot 2; in every other case Second keeps its name.
    EXPECT_EQ(table->GetIndexDef(2).Name(), std::string(c.What).find("twice") != std::string::npos ? "_ById" : "Second");
    // Whatever was repaired, the primary index ends unique and nameless.
    EXPECT_TRUE(table->GetIndexDef(0).Unique());
    EXPECT_EQ(table->GetIndexDef(0).Name(), "");
    db.Database->CloseTable(table, true, true, false, false);
  }
}

// What a page holds, as its readers see it.
struct TPageState {
  std::uint8_t Type;
  std::int32_t Keys;
  std::int32_t Prev;
  std::int32_t Next;
  std::int32_t Packed;
  bool Dirty;
  std::vector<std::uint8_t> Entries;
  // The defaulted equality compares every field, including the dirty flag and the data bytes up to
  // the used size.
  bool operator==(const TPageState&) const = default;
};

// Captures the header values and a copy of the data up to UsedSize, so any change left after a
// rollback shows as inequality.
TPageState StateOf(const TPage& page) {
  return {page.GetPageType(),
          page.GetKeyCount(),
          page.GetPrevPage(),
          page.GetNextPage(),
          page.GetUsedSize(),
          page.Dirty(),
          {page.Data(), page.Data() + page.UsedSize()}};
}

// A write's savepoint puts back every page the write changed, however many
// times and in whatever way, when it rolls back; begun inside another it
// belongs to the outer one; ended, it keeps everything.
TEST_F(IndexFileTest, ASavepointPutsBackEveryChangeOfThePagesItsWriteChanged) {
  using TPages = std::array<std::int32_t, 3>;  // two leaves and a node
  using TChange = std::function<void(TDataTable&, TCursorServices*, const TPages&)>;
  // Fetches a page of slot 1 from the pool, applies the change and releases it, which is how every
  // write below goes.
  const auto with = [](TDataTable& table, TCursorServices* cursor, std::int32_t number,
                       const std::function<void(TPage&)>& change) {
    TPage* page = nullptr;
    ASSERT_TRUE(table.GetIndexPage(cursor, 1, number, page));
    change(*page);
    table.ReleaseIndexPage(page);
  };
  const auto key = [](std::uint8_t low) { return std::array<std::uint8_t, 5>{1, 0, 0, 0, low}; };
  // Inserts a 5-byte key ending in low, with pointer 500 + low, compressed in place.
  const auto insert = [&](TPage& page, std::int32_t position, std::uint8_t low) {
    const auto bytes = key(low);
    page.InsertEntry(bytes.data(), position);
    page.SetEntryPointer(position, 500 + low);
    page.CompressEntry(position, true);
  };
  struct TCase {
    const char* Name;
    TChange Change;
  };
  // Each change works on pages the transaction has already dirtied, and the savepoint must restore
  // them exactly.
  const TCase cases[] = {
      {"several changes of one leaf",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         with(table, cursor, pages[0], [&](TPage& page) {
           std::int32_t position = 3;
           // On one leaf, entry 3 is removed, a new first entry added, entry 2's key and entry 1's
           // pointer overwritten and a key appended. The page is then fetched again for one more
           // insert.
           page.CompressEntry(position, false);
           page.DeleteEntry(position);
           insert(page, 0, 2);
           const auto bytes = key(200);
           page.SetEntryKey(2, bytes.data());
           page.SetEntryPointer(1, 77);
           insert(page, page.GetKeyCount(), 250);
         });
         with(table, cursor, pages[0], [&](TPage& page) { insert(page, 3, 90); });
       }},
      {"key counts and entries of a node",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         with(table, cursor, pages[2], [&](TPage& page) {
           for (int i = 0; i < 3; ++i) page.IncEntryKeyCount(1);
           page.DecEntryKeyCount(2);
           page.SetEntryKeyCount(3, 99);
           std::int32_t position = 1;
           const auto bytes = key(15);
           page.InsertEntry(bytes.data(), position);
           page.SetEntryPointer(position, 9);
           page.SetEntryKeyCount(position, 4);
           page.SetNextPage(40);
         });
       }},
      {"more old bytes than the log's first area holds, the earliest put back last",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         with(table, cursor, pages[2], [&](TPage& page) {
           // 600 count rewrites cycle over the node's entries before the leaf is touched.
           for (int i = 0; i < 600; ++i) page.SetEntryKeyCount(1 + i % page.GetKeyCount(), 1000 + i);
         });
         with(table, cursor, pages[0], [&](TPage& page) { insert(page, 1, 91); });
       }},
      {"entries moved between leaves, then the emptied room written",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         TPage* source = nullptr;
         TPage* target = nullptr;
         ASSERT_TRUE(table.GetIndexPage(cursor, 1, pages[0], source));
         ASSERT_TRUE(table.GetIndexPage(cursor, 1, pages[1], target));
         // The entries after the second move from the first leaf to the second, both packed sizes
         // are recounted, and then two keys go into the room freed on the source.
         target->TakeEntriesAfter(*source, 2);
         target->RecalcUsedSize();
         source->RecalcUsedSize();
         insert(*source, source->GetKeyCount(), 251);
         insert(*source, source->GetKeyCount(), 252);
         table.ReleaseIndexPage(source);
         table.ReleaseIndexPage(target);
       }},
      {"a leaf made a node and a raw page, written raw",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         with(table, cursor, pages[0],
              [&](TPage& page) { page.SetPageType(page.GetPageType() == ptRoot ? ptLeaf : ptRoot); });
         with(table, cursor, pages[1], [&](TPage& page) {
           page.SetPageType(ptTextParams);
           // The raw bytes are set to one more than the first byte, so every run changes them
           // again. SetDirty marks the write, which goes through Data() directly.
           std::fill(page.Data(), page.Data() + 100, static_cast<std::uint8_t>(page.Data()[0] + 1));
           page.SetDirty(true);
         });
       }},
      {"entries appended at the ends of leaves and a node, one leaf's area growing",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         const auto append = [](TPage& page, std::int32_t value, std::int32_t count) {
           const std::array<std::uint8_t, 5> bytes{1, 0, 0, static_cast<std::uint8_t>(value >> 8),
                                                   static_cast<std::uint8_t>(value)};
           page.AppendEntry(bytes.data(), 3000 + value, count);
         };
         with(table, cursor, pages[0], [&](TPage& page) { append(page, 100, 0); });
         with(table, cursor, pages[1], [&](TPage& page) {
           // Three hundred appends to the second leaf, keys 200 to 499, each with its high byte
           // before its low byte in the last two positions.
           for (std::int32_t value = 200; value < 500; ++value) append(page, value, 0);
         });
         with(table, cursor, pages[2], [&](TPage& page) { append(page, 90, 7); });
         with(table, cursor, pages[0], [&](TPage& page) {
           append(page, 101, 0);
           insert(page, 2, 12);
         });
       }},
      {"a page cleared and let go while others change",
       [&](TDataTable& table, TCursorServices* cursor, const TPages& pages) {
         // The second leaf is emptied in place, then written again after other pages have been
         // fetched.
         with(table, cursor, pages[1], [&](TPage& page) { page.Clear(1); });
         with(table, cursor, pages[2], [&](TPage& page) { page.IncEntryKeyCount(2); });
         // The cleared page's buffer is not handed to another block.
         for (int i = 0; i < 3; ++i) {
           const std::int32_t number = table.GetFreeIndexPage();
           with(table, cursor, number, [&](TPage& page) {
             page.SetPageType(ptLeaf);
             insert(page, 0, static_cast<std::uint8_t>(i));
           });
         }
         with(table, cursor, pages[1], [&](TPage& page) { insert(page, 0, 3); });
       }},
  };
  // How each case's writes run: in one savepoint rolled back; twice in an
  // outer savepoint, the second time inside an inner one that ends, then
  // the outer one rolled back; in a savepoint that ends (kept), then again
  // in one rolled back (back to the kept state).
  enum TRun { rOnce, rNested, rKeptThenRolledBack };
  for (const TCase& test : cases) {
    for (const TRun run : {rOnce, rNested, rKeptThenRolledBack}) {
      SCOPED_TRACE(std::string(test.Name) + ", run " + std::to_string(run));
      TDatabaseFixture db(*engine_, Folder());
      // A table name per run keeps the runs of one case apart in the shared folder.
      TDataTable& table = db.Create("Keys" + std::to_string(run), PlainFields());
      table.AddSecondaryIndexDef(IdIndex("ById", 5, false, icFull));
      // The pages are built inside a transaction before any savepoint, so the savepoint starts
      // from pages that are already dirty.
      table.StartTransaction();
      TPages pages{};
      // Changed by the transaction before the write: dirty in the pool.
      for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = table.GetFreeIndexPage();
        with(table, &db.Cursor, pages[i], [&](TPage& page) {
          page.SetPageType(i < 2 ? ptLeaf : ptInner);
          for (std::uint8_t k = 1; k <= 8; ++k) {
            const std::uint8_t low = static_cast<std::uint8_t>(10 * i + 10 + k);
            insert(page, page.GetKeyCount(), low);
            // Only the inner node carries counts, 1 to 8.
            if (i == 2) page.SetEntryKeyCount(page.GetKeyCount(), k);
          }
        });
      }
      // Reads the state of all three pages through the pool, in the order of pages.
      const auto states = [&] {
        std::vector<TPageState> all;
        for (const std::int32_t number : pages) {
          with(table, &db.Cursor, number, [&](TPage& page) { all.push_back(StateOf(page)); });
        }
        return all;
      };
      // The state before the savepoint is what the rollback must return to. In the kept run it
      // moves forward to the state the ended savepoint kept.
      std::vector<TPageState> expected = states();
      table.BeginSavepoint();
      test.Change(table, &db.Cursor, pages);
      if (run == rNested) {
        table.BeginSavepoint();
        test.Change(table, &db.Cursor, pages);
        table.EndSavepoint();
        // Ending the inner savepoint leaves the outer one open. The inner changes now belong to
        // the outer savepoint, whose rollback must undo them along with the rest.
        EXPECT_TRUE(table.InSavepoint());
        test.Change(table, &db.Cursor, pages);
      }
      if (run == rKeptThenRolledBack) {
        const std::vector<TPageState> changed = states();
        EXPECT_NE(changed, expected);
        table.EndSavepoint();
        EXPECT_EQ(states(), changed);
        expected = changed;
        table.BeginSavepoint();
        test.Change(table, &db.Cursor, pages);
      }
      // The change must have made a visible difference; otherwise the rollback check would prove
      // nothing.
      EXPECT_NE(states(), expected);
      EXPECT_TRUE(table.RollbackToSavepoint());
      EXPECT_EQ(states(), expected);
      // The transaction is rolled back after each run, so the table closes without its changes.
      table.Rollback();
      db.Close(table);
      // Stops at the first failing combination, so later runs do not pile up errors on a broken
      // state.
      if (HasFailure()) return;
    }
  }
}

// A copy an earlier write kept serves the next write whatever its area: a
// compressed leaf of many entries unpacks to more than a page, and the
// shape of it kept in a copy made for a smaller page still puts it back.
TEST_F(IndexFileTest, ASavepointPutsBackALeafLargerThanTheCopyAnEarlierWriteKept) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Wide", PlainFields());
  table.AddSecondaryIndexDef(IdIndex("ById", 5, false, icFull));
  table.StartTransaction();
  const auto with = [&](std::int32_t number, const std::function<void(TPage&)>& change) {
    TPage* page = nullptr;
    ASSERT_TRUE(table.GetIndexPage(&db.Cursor, 1, number, page));
    change(*page);
    table.ReleaseIndexPage(page);
  };
  const auto append = [](TPage& page, std::int32_t value) {
    const std::array<std::uint8_t, 5> bytes{1, 0, 0, static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value)};
    std::int32_t position = page.GetKeyCount();
    page.InsertEntry(bytes.data(), position);
    page.SetEntryPointer(position, 1000 + value);
    page.CompressEntry(position, true);
  };
  // The data size of one index block, against which the leaf's unpacked size is measured.
  const std::uint32_t pageArea = table.IndexFile().GetBlockDataSize();
  std::array<std::int32_t, 2> pages{};
  for (std::int32_t& number : pages) {
    number = table.GetFreeIndexPage();
    with(number, [](TPage& page) { page.SetPageType(ptLeaf); });
  }
  with(pages[0], [&](TPage& page) { append(page, 1); });
  with(pages[1], [&](TPage& page) {
    // Appends go on until the unpacked entries outgrow a block's data area or the page is full,
    // with at most 4000 keys.
    for (std::int32_t value = 1; value < 4000 && page.AllocatedSize() <= pageArea && !page.IsOverfull(); ++value) {
      append(page, value);
    }
  });
  TPageState before{};
  with(pages[1], [&](TPage& page) { before = StateOf(page); });
  // The loop must have stopped on the allocation, so the leaf's unpacked entries are larger than a
  // block's data area.
  ASSERT_GT(before.Entries.size(), pageArea);
  // The first write keeps the small leaf's shape in a copy of a page's area.
  table.BeginSavepoint();
  // A one-entry change to the small leaf, in a savepoint that then ends.
  with(pages[0], [&](TPage& page) { append(page, 2); });
  table.EndSavepoint();
  // The next one keeps the large leaf's in the same copy, then rolls back.
  table.BeginSavepoint();
  // Removing entry 5 and appending a key changes the large leaf within the new savepoint.
  with(pages[1], [&](TPage& page) {
    std::int32_t position = 5;
    page.CompressEntry(position, false);
    page.DeleteEntry(position);
    append(page, 9000);
  });
  EXPECT_TRUE(table.RollbackToSavepoint());
  // The large leaf must come back whole, with every entry and flag as before.
  with(pages[1], [&](TPage& page) { EXPECT_TRUE(StateOf(page) == before); });
  table.Rollback();
  db.Close(table);
}

}  // namespace
}  // namespace pictova::db::tables_test
