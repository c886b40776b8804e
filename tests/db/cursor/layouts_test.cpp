// Byte layouts the cursor writes: record buffers and their header, index
// keys, the text-index parameter chain, BLOB chains at block boundaries,
// and the index pages of a growing and shrinking B-tree with its free page
// chain.

#include <map>
#include <random>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/storage/blob_file.h"
#include "db/storage/data_table.h"
#include "db/storage/index_page.h"

namespace pictova::db::cursor_test {
namespace {

// Each test builds its own small table and reads back the bytes the cursor stores. Record buffers,
// keys, text-index parameter pages, BLOB blocks and index pages are checked against layouts
// computed inside the test, so a change to any stored format fails here.
class LayoutsTest : public TCursorFixture {
 protected:
  // A pinned index page of the cursor's table, given back at the end of the
  // scope.
  struct TPageView {
    // Pins the page at construction. If GetIndexPage fails, Page stays null, so callers check Page
    // before use and the destructor has nothing to release.
    TPageView(TDataCursor& cursor, std::uint8_t index, std::int32_t number) : Cursor(cursor) {
      EXPECT_TRUE(cursor.Table()->GetIndexPage(&cursor, index, number, Page));
    }
    // Each page got in the constructor is given back exactly once, when the scope ends, so a
    // failed assertion mid-test cannot leave the page pinned.
    ~TPageView() {
      if (Page != nullptr) Cursor.Table()->ReleaseIndexPage(Page);
    }
    // Copying is removed because two copies would both release the same page in their destructors.
    TPageView(const TPageView&) = delete;
    TPageView& operator=(const TPageView&) = delete;
    TDataCursor& Cursor;
    TPage* Page = nullptr;
  };

  // Appends a record whose only set field is number 1, so in a one-index table the key holds just
  // that value.
  static void Append(TDataCursor& cursor, std::int32_t a) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, a);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }

  // Looks the record up by field 1 into the same buffer it searched with. The ASSERT stops this
  // helper, not the calling test, when no record has that key.
  static void DeleteKey(TDataCursor& cursor, std::int32_t a) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, a);
    ASSERT_TRUE(cursor.FindRecordByKey(record.data(), record.data()));
    cursor.DeleteRecord(record.data(), false);
  }
};

// Narrows each int to one byte, so byte tables can be written as plain integer lists and compared
// with buffer slices.
std::vector<std::uint8_t> Hex(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> out;
  for (int byte : bytes) out.push_back(static_cast<std::uint8_t>(byte));
  return out;
}

// Each field takes its null byte plus its PhysicalSize bytes, after a 25-byte header. So A's null
// byte is at 25, B's at 25+1+4=30, C's at 30+1+6=37, and the record ends at 37+1+2=40.
TEST_F(LayoutsTest, RecordBuffersHoldAHeaderThenANullByteAndTheValuePerField) {
  CreateTable("Layout", {Field("A", fldInteger), Field("B", fldString, 0, 5), Field("C", fldBoolean)},
              {Index("", {{1}}, true), Index("ByB", {{2}}, false)});
  TDataCursor& cursor = NewCursor("Layout");
  cursor.Open();
  struct TSlot {
    int Field;
    int Offset;
    int Size;
  };
  for (const TSlot& slot : {TSlot{1, 25, 4}, TSlot{2, 30, 6}, TSlot{3, 37, 2}}) {
    EXPECT_EQ(cursor.FieldByNumber(slot.Field).NullOffset(), slot.Offset) << slot.Field;
    EXPECT_EQ(cursor.FieldByNumber(slot.Field).PhysicalSize(), slot.Size) << slot.Field;
  }
  EXPECT_EQ(cursor.GetRecordSize(), 40);

  for (std::int32_t a : {5, -1}) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, a);
    SetText(cursor, record, 2, "ab");
    // Appending 5 before -1 gives them record IDs 1 and 2. ReadAll returns them in primary-key
    // order, so -1 comes first.
    cursor.AppendRecord(record.data(), true, true, false, false, false);
  }
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::uint8_t>& row = rows[1];  // A = 5, the first appended
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 9), Hex({0, 1, 0, 0, 0, 1, 0, 0, 0}))
      << "status, own record number, record ID";
  // Header bytes 9 to 24 must equal the MD5 of every byte from offset 25 to the end of the record,
  // that is, of the field area alone.
  TMD5Digest hash;
  MD5DigestBuffer(row.data() + 25, row.size() - 25, hash);
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 9, row.begin() + 25),
            std::vector<std::uint8_t>(hash.begin(), hash.end()));
  std::uint32_t words[4] = {};
  // GetRecordHash packs the 16 hash bytes into four words, low byte first: words[0] is built from
  // hash[0] to hash[3]. SetRecordHash must write them back to the same header bytes.
  TDataCursor::GetRecordHash(row.data(), words);
  EXPECT_EQ(words[0], hash[0] | hash[1] << 8 | hash[2] << 16 | static_cast<std::uint32_t>(hash[3]) << 24);
  std::vector<std::uint8_t> copy(row.size(), 0);
  TDataCursor::SetRecordHash(copy.data(), words);
  EXPECT_EQ(std::vector<std::uint8_t>(copy.begin() + 9, copy.begin() + 25),
            std::vector<std::uint8_t>(hash.begin(), hash.end()));
  // A=5 with its null byte set to 1, then B as 'a','b' padded with zeros to its 6 bytes, then C
  // left null and zero.
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 25, row.end()),
            Hex({1, 5, 0, 0, 0, 1, 'a', 'b', 0, 0, 0, 0, 0, 0, 0}));

  // Keys: a null byte and order-preserving bytes per field; a non-unique
  // key ends in the record ID.
  struct TKeyCase {
    std::string Index;
    std::size_t Row;
    std::vector<std::uint8_t> Key;
  };
  // An integer key flips its sign bit, so -1 sorts below 5. ByB keys share the text bytes and
  // differ only in the trailing record ID, written the same way, so duplicates still order.
  const std::vector<TKeyCase> keys{
      {"", 1, Hex({1, 0x80, 0, 0, 5})},
      {"", 0, Hex({1, 0x7F, 0xFF, 0xFF, 0xFF})},
      {"ByB", 1, Hex({1, 'a', 'b', 0, 0, 0, 0, 0x80, 0, 0, 1})},
      {"ByB", 0, Hex({1, 'a', 'b', 0, 0, 0, 0, 0x80, 0, 0, 2})},
  };
  for (const TKeyCase& key : keys) {
    cursor.SetIndexName(key.Index);
    TKeyBuffer built{};
    cursor.BuildKey(rows[key.Row].data(), built.data());
    // GetKeyLength must match the expected size exactly, so a key built with extra padding fails
    // here, before any bytes are compared.
    ASSERT_EQ(TCursorTestAccess::GetKeyLength(cursor), static_cast<std::int32_t>(key.Key.size())) << key.Index;
    EXPECT_EQ(std::vector<std::uint8_t>(built.begin(), built.begin() + TCursorTestAccess::GetKeyLength(cursor)), key.Key) << key.Index;
  }
}

// A table created without indexes gets a default primary index over the record ID. Its bookmark is
// a null byte plus the 4-byte ID, and the last of the two appended records has ID 2.
TEST_F(LayoutsTest, TheDefaultPrimaryKeyIsTheRecordID) {
  CreateTable("Plain", {Field("A", fldInteger)});
  TDataCursor& cursor = NewCursor("Plain");
  cursor.Open();
  Append(cursor, 9);
  Append(cursor, 8);
  EXPECT_TRUE(cursor.HasDefaultPrimaryIndex());
  EXPECT_EQ(cursor.GetBookmarkSize(), 5);
  cursor.SetToEnd();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  ASSERT_EQ(cursor.GetPriorRecord(record.data()), crOK);
  std::vector<std::uint8_t> mark(5);
  cursor.GetBookmark(mark.data());
  EXPECT_EQ(mark, Hex({1, 0x80, 0, 0, 2}));
  // Natural order has no key, so its bookmark drops the null byte and keeps only the 4-byte record
  // reference.
  cursor.SwitchIndex(NaturalOrder);
  EXPECT_EQ(cursor.GetBookmarkSize(), 4);
}

// A 1024-byte page and 150 stop words make the parameter stream too long for one page, so the
// chain must run on across several pages.
TEST_F(LayoutsTest, TextIndexParametersRunOnAcrossTheirPages) {
  TTableOptions options;
  options.IndexPageSize = 1024;
  std::vector<std::string> words;
  for (int i = 0; i < 150; ++i) words.push_back("STOPWORD" + std::to_string(1000 + i));
  options.StopWords = words;
  TCharSet space;
  space.set(' ');
  space.set(',');
  options.SpaceChars = space;
  CreateTable("Params", {Field("Id", fldInteger), Field("Note", fldString, 0, 40)}, {}, options);
  TDataCursor& cursor = NewCursor("Params");
  cursor.Open();

  std::vector<std::uint8_t> expected;
  // Builds the expected stream in memory in the order it is stored: the word count, then each
  // word's length and bytes, then the two character sets.
  const auto put = [&](const void* bytes, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    expected.insert(expected.end(), from, from + count);
  };
  const auto putInt = [&](std::int32_t value) { put(&value, 4); };
  const TLocaleStringList& stops = cursor.GetStopWords();
  ASSERT_EQ(stops.Count(), 150);
  putInt(stops.Count());
  for (int i = 0; i < stops.Count(); ++i) {
    putInt(static_cast<std::int32_t>(stops.Strings(i).size()));
    put(stops.Strings(i).data(), stops.Strings(i).size());
  }
  TCharSet include;
  cursor.GetIncludeChars(include);
  // Each set is written as a length of 32, then a 256-bit map where character c sets bit c%8 of
  // byte c/8. For example, ',' (44) sets bit 4 of byte 5.
  for (const TCharSet& set : {space, include}) {
    putInt(32);
    std::uint8_t bytes[32] = {};
    for (int c = 0; c < 256; ++c) {
      if (set.test(static_cast<std::size_t>(c))) bytes[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    }
    put(bytes, sizeof bytes);
  }

  // The chain of type-4 pages starting at the text index's data root holds
  // exactly this stream, cut at every 1011 bytes.
  std::vector<std::uint8_t> stream;
  int pages = 0;
  for (std::int32_t number = cursor.Table()->GetIndexDataRootPage(TextIndex); number != 0;) {
    TPageView view(cursor, TextIndex, number);
    ASSERT_NE(view.Page, nullptr);
    EXPECT_EQ(view.Page->GetPageType(), ptTextParams);
    stream.insert(stream.end(), view.Page->Data(), view.Page->Data() + 1011);
    number = view.Page->GetNextPage();
    // Guards against a next-page pointer that loops, which would otherwise keep the walk going
    // forever.
    ASSERT_LT(++pages, 10);
  }
  // The page count is the stream length rounded up to whole 1011-byte pieces. For example, 1012
  // bytes need (1012+1010)/1011 = 2 pages.
  EXPECT_EQ(static_cast<std::size_t>(pages), (expected.size() + 1010) / 1011);
  ASSERT_GE(stream.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);

  // Fewer words take fewer pages; the rest of the old chain is freed.
  TLocaleStringList few;
  few.Add("ONLY");
  // The parameters are reread after the close and reopen, so the check covers what was stored on
  // disk, not state held by the cursor.
  cursor.SetTextIndexParams(&few, space, include);
  cursor.Close();
  cursor.Open();
  EXPECT_EQ(cursor.GetStopWords().Count(), 1);
  TPageView first(cursor, TextIndex, cursor.Table()->GetIndexDataRootPage(TextIndex));
  ASSERT_NE(first.Page, nullptr);
  EXPECT_EQ(first.Page->GetNextPage(), 0);
}

// The Id of each record is set to its BLOB size, so the truncation step below can find the
// 989-byte value by key.
TEST_F(LayoutsTest, BlobChainsTakeOneBlockPerBlockDataSize) {
  CreateTable("Blobs", {Field("Id", fldInteger), Field("Data", fldBlob)}, {Index("", {{1}}, true)});
  TDataCursor& cursor = NewCursor("Blobs");
  cursor.Open();
  ASSERT_EQ(TCursorTestAccess::GetBlobBlockDataSize(cursor), 494u);
  struct TCase {
    std::size_t Size;
    std::int32_t Blocks;
  };
  // Blocks used are the size rounded up to whole 494-byte blocks: 494 takes 1, 495 takes 2, 989
  // takes 3. An empty value takes none and leaves the field null.
  for (const TCase& test : {TCase{0, 0}, TCase{1, 1}, TCase{494, 1}, TCase{495, 2}, TCase{988, 2}, TCase{989, 3}}) {
    const std::int32_t before = cursor.GetBlobBlockCount();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, static_cast<std::int32_t>(test.Size));
    if (test.Size > 0) PutBlob(cursor, record, 2, std::vector<std::uint8_t>(test.Size, 0x5A));
    cursor.AppendRecord(record.data(), true, true, false, false, false);
    cursor.FreeRecordBlobs(record.data());
    EXPECT_EQ(cursor.GetBlobBlockCount() - before, test.Blocks) << test.Size;
    // A free-block head one past the last block means the free chain is empty. So new values grow
    // the file rather than reuse blocks.
    EXPECT_EQ(cursor.Table()->GetFreeBlobBlock(), cursor.GetBlobBlockCount() + 1) << "no free block";
    ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
    EXPECT_EQ(IsNull(cursor, record, 2), test.Size == 0) << test.Size;
  }

  // Truncated to nothing, the 989-byte value gives its three blocks back;
  // the next value of that size takes them again.
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 989);
  ASSERT_TRUE(cursor.FindRecordByKey(record.data(), record.data()));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  std::int32_t size = 0;
  // The BLOB is opened for writing first, which reports its current size, 989. The truncation then
  // works on that open value.
  cursor.OpenBlob(2, record.data(), false, bomWrite, false, size);
  ASSERT_EQ(size, 989);
  cursor.TruncateBlob(2, record.data(), false, 0);
  cursor.ModifyRecord(record.data(), true, true, false);
  cursor.FreeBlob(2, record.data(), false);
  const std::int32_t blocks = cursor.GetBlobBlockCount();
  // The three freed blocks now head the free chain, so the head no longer points past the end of
  // the file.
  EXPECT_NE(cursor.Table()->GetFreeBlobBlock(), blocks + 1);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  EXPECT_TRUE(IsNull(cursor, record, 2));
  std::uint8_t slot[4];
  bool isNull = false;
  cursor.GetFieldData(2, record.data(), isNull, slot);
  // A value truncated to nothing leaves four zero bytes in the record's slot, not a block number.
  EXPECT_EQ(std::vector<std::uint8_t>(slot, slot + 4), Hex({0, 0, 0, 0}));

  record = NewRecord(cursor);
  SetInt(cursor, record, 1, 2000);
  PutBlob(cursor, record, 2, std::vector<std::uint8_t>(989, 0x33));
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  cursor.FreeRecordBlobs(record.data());
  // The new 989-byte value takes exactly the three freed blocks. The file does not grow, and the
  // free chain is empty again.
  EXPECT_EQ(cursor.GetBlobBlockCount(), blocks);
  EXPECT_EQ(cursor.Table()->GetFreeBlobBlock(), blocks + 1);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  EXPECT_EQ(TakeBlob(cursor, record, 2), std::vector<std::uint8_t>(989, 0x33));
}

TEST_F(LayoutsTest, BlobBlocksInUseAlwaysMatchTheValues) {
  // Appends, rewrites (longer, shorter, to nothing) and deletes: every block
  // of the file is either in a value's chain or on the free chain.
  CreateTable("Blobs", {Field("Id", fldInteger), Field("Data", fldBlob)}, {Index("", {{1}}, true)});
  TDataCursor& cursor = NewCursor("Blobs");
  cursor.Open();
  // Counts the blocks on the free chain. The bound on count stops the walk if the chain is cyclic
  // or longer than the file.
  const auto freeBlocks = [&] {
    std::int32_t count = 0;
    for (std::int32_t number = cursor.Table()->GetFreeBlobBlock();
         number != 0 && number != cursor.GetBlobBlockCount() + 1 && count <= cursor.GetBlobBlockCount(); ++count) {
      TBlock* block = nullptr;
      EXPECT_TRUE(cursor.Table()->GetBlobBlock(&cursor, number, false, block));
      number = block->GetNextBlock();
      cursor.Table()->ReleaseBlobBlock(block);
    }
    return count;
  };
  std::map<std::int32_t, std::size_t> model;
  // The fixed seed makes the 300 steps the same on every run, so a failing step number can be
  // replayed. About one size in four is zero, which exercises null values.
  std::mt19937 random(5);
  std::int32_t nextId = 1;
  for (int step = 0; step < 300; ++step) {
    const unsigned action = random() % 3;
    const std::size_t size = random() % 4 == 0 ? 0 : random() % 2000;
    const std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(step));
    if (action == 0 || model.empty()) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, nextId);
      if (size > 0) PutBlob(cursor, record, 2, bytes);
      cursor.AppendRecord(record.data(), true, true, false, false, false);
      cursor.FreeRecordBlobs(record.data());
      model[nextId++] = size;
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(random() % model.size()));
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, it->first);
      ASSERT_TRUE(cursor.FindRecordByKey(record.data(), record.data()));
      if (action == 1) {
        ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
        PutBlob(cursor, record, 2, bytes);
        cursor.ModifyRecord(record.data(), true, true, false);
        // After ModifyRecord stores the new value, FreeBlob releases the value held by the record
        // buffer.
        cursor.FreeBlob(2, record.data(), false);
        it->second = size;
      } else {
        cursor.DeleteRecord(record.data(), true);
        model.erase(it);
      }
    }
    std::int32_t used = 0;
    for (const auto& [id, valueSize] : model) used += TCursorTestAccess::BlobBlocksForSize(cursor, static_cast<std::int64_t>(valueSize));
    // Invariant checked after each step: all blocks minus free ones equals the blocks each live
    // value needs for its size, so no block is leaked or counted twice.
    ASSERT_EQ(cursor.GetBlobBlockCount() - freeBlocks(), used) << "step " << step;
  }
}

// A 1024-byte page holds few keys, so a root-leaf split comes after a modest number of appends.
TEST_F(LayoutsTest, IndexPagesFromTheFirstKeyToASplitAndBack) {
  TTableOptions options;
  options.IndexPageSize = 1024;
  CreateTable("Tree", {Field("A", fldInteger)}, {Index("", {{1}}, true)}, options);
  TDataCursor& cursor = NewCursor("Tree", true);
  cursor.Open();
  TDataTable& table = *cursor.Table();
  EXPECT_EQ(table.GetIndexRootPage(0), 0) << "an empty index has no root";

  // The first key makes a single root leaf; deleting it empties the index
  // and puts the page at the head of the free chain, from where the next
  // key takes it again.
  Append(cursor, 1);
  const std::int32_t first = table.GetIndexRootPage(0);
  ASSERT_NE(first, 0);
  {
    TPageView root(cursor, 0, first);
    EXPECT_EQ(root.Page->GetPageType(), ptRootLeaf);
    EXPECT_EQ(root.Page->GetKeyCount(), 1);
  }
  DeleteKey(cursor, 1);
  EXPECT_EQ(table.GetIndexRootPage(0), 0);
  EXPECT_EQ(table.GetFreeIndexPage(), first);
  Append(cursor, 2);
  EXPECT_EQ(table.GetIndexRootPage(0), first);
  // The free-page head pointing one past the last page means the reused page was the only free
  // one.
  EXPECT_EQ(table.GetFreeIndexPage(), table.GetIndexPageCount() + 1);

  // Ascending keys until the root leaf splits: a root node with two entries
  // whose key counts add up to every key.
  std::int32_t count = 1;
  // After key 2, count is 1 and keys so far are 2..count+1. The loop appends until the root page
  // number changes, and the bound stops it if no split ever happens.
  for (std::int32_t a = 3; table.GetIndexRootPage(0) == first; ++a) {
    Append(cursor, a);
    ++count;
    ASSERT_LT(count, 1000);
  }
  {
    TPageView root(cursor, 0, table.GetIndexRootPage(0));
    EXPECT_EQ(root.Page->GetPageType(), ptRoot);
    ASSERT_EQ(root.Page->GetKeyCount(), 2);
    EXPECT_EQ(root.Page->GetEntryKeyCount(1) + root.Page->GetEntryKeyCount(2), count);
    // The split keeps the old root as the left leaf and links the two leaves both ways.
    EXPECT_EQ(root.Page->GetEntryPointer(1), first);
    TPageView left(cursor, 0, root.Page->GetEntryPointer(1));
    TPageView right(cursor, 0, root.Page->GetEntryPointer(2));
    EXPECT_EQ(left.Page->GetPageType(), ptLeaf);
    EXPECT_EQ(left.Page->GetNextPage(), root.Page->GetEntryPointer(2));
    EXPECT_EQ(right.Page->GetPrevPage(), first);
  }
  EXPECT_TRUE(TCursorTestAccess::VerifyIndexSubtree(cursor, table.GetIndexRootPage(0), nullptr, count));

  // Emptied again, the tree collapses to nothing; every page is free.
  for (std::int32_t a = 2; a < count + 2; ++a) DeleteKey(cursor, a);
  EXPECT_EQ(table.GetIndexRootPage(0), 0);
  TPage* page = nullptr;
  // With every page free, NewIndexPage must take one from the free chain. FreeIndexPage then puts
  // it back at the head.
  const std::int32_t taken = TCursorTestAccess::NewIndexPage(cursor, page, 0);
  EXPECT_NE(taken, table.GetIndexPageCount() + 1) << "a freed page is handed out before the file grows";
  TCursorTestAccess::FreeIndexPage(cursor, *page);
  table.ReleaseIndexPage(page);
  EXPECT_EQ(table.GetFreeIndexPage(), taken);
}

}  // namespace
}  // namespace pictova::db::cursor_test
