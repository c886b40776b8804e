// The BLOB file: blocks, their limits, header repair and BLOB buffers.

#include <fstream>

#include "db/core/field_types.h"
#include "db/storage/blob_buffer.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

// Every test builds its own database fixture on this engine, and some tests open several fixtures
// in turn.
class BlobFileTest : public test::ScratchTest {
 protected:
  void SetUp() override { engine_ = MakeEngine(4, 1); }
  std::string Folder() const { return dir_.path().string() + "/"; }
  std::unique_ptr<TDataEngine> engine_;
};

TEST_F(BlobFileTest, ABlockHoldsItsDataSizeAndNoMore) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  TBlock* block = nullptr;
  ASSERT_TRUE(table.GetBlobBlock(&db.Cursor, table.GetFreeBlobBlock(), false, block));
  const std::vector<std::uint8_t> bytes = BlobFor(1, 495);
  // At the default block size a block holds 494 data bytes, and 494 fits exactly.
  EXPECT_EQ(block->WriteData(0, 494, bytes.data()), 494);
  EXPECT_EQ(block->GetUsedSize(), 494);
  // Any range past 494 is refused, whether it is 495 bytes from offset 0 or 494 bytes starting at
  // offset 10. Reading is limited the same way.
  EXPECT_EQ(RaisedCode([&] { block->WriteData(0, 495, bytes.data()); }), errInvalidBlobLength);
  EXPECT_EQ(RaisedCode([&] { block->WriteData(10, 494, bytes.data()); }), errInvalidBlobLength);
  EXPECT_EQ(RaisedCode([&] { block->ReadData(0, 495, nullptr); }), errInvalidBlobLength);

  block->WriteData(0, 100, bytes.data());
  std::vector<std::uint8_t> read(494, 0xEE);
  // Asking for more than is used gives what is used.
  EXPECT_EQ(block->ReadData(0, 300, read.data()), 100);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 100, read.begin()));
  EXPECT_EQ(read[100], 0xEE);
  // With 100 bytes in use, reading from offset 60 returns 100 − 60 = 40 bytes, and reading from
  // offset 150 returns nothing.
  EXPECT_EQ(block->ReadData(60, 300, read.data()), 40);
  EXPECT_EQ(block->ReadData(150, 10, read.data()), 0);
  // Shrinking the used bytes leaves zeros behind them.
  block->SetUsedSize(10);
  // Growing the used size back to 100 exposes bytes 10 to 99, which must now be zero rather than
  // the old data.
  block->SetUsedSize(100);
  EXPECT_EQ(block->ReadData(0, 100, read.data()), 100);
  EXPECT_EQ(read[50], 0);
  table.ReleaseBlobBlock(block);
  db.Close(table);
}

TEST_F(BlobFileTest, BlocksKeepTheirLinksOnDisk) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields(), 128);
  const TRow row = AppendRow(table, &db.Cursor, 5, "five", BlobFor(5, 1000));
  // 110 data bytes per block: ten blocks.
  EXPECT_EQ(table.GetBlobBlockCount(), 10);
  // A 512-byte header is followed by ten blocks of 128 bytes. 128 − 110 leaves the same 18 bytes
  // per block that a 512-byte block gives when it holds 494 data bytes.
  EXPECT_EQ(std::filesystem::file_size(Path("Photos.blb")), 512u + 10 * 128);
  // Buffers are dropped so that the next read of block FirstBlock + 3 comes from the file.
  table.DiscardBuffers(true, true, true);
  TBlock* block = nullptr;
  ASSERT_TRUE(table.GetBlobBlock(&db.Cursor, row.FirstBlock + 3, true, block));
  EXPECT_EQ(block->GetPrevBlock(), row.FirstBlock + 2);
  EXPECT_EQ(block->GetNextBlock(), row.FirstBlock + 4);
  EXPECT_EQ(block->GetBlobID(), row.BlobID);
  EXPECT_EQ(block->GetOwnerRecord(), row.BlobID);
  EXPECT_EQ(block->GetUsedSize(), 110);
  table.ReleaseBlobBlock(block);
  // Freeing the value's blocks is the cursor's: it pushes them on the free
  // chain, which hands out the last one freed first.
  table.SetFreeBlobBlock(row.FirstBlock + 9);
  EXPECT_EQ(table.GetFreeBlobBlock(), row.FirstBlock + 9);
  table.SetFreeBlobBlock(0);
  // With the free pointer cleared, the next block handed out follows the ten in the file, which is
  // block 11.
  EXPECT_EQ(table.GetFreeBlobBlock(), 11);
  db.Close(table);
}

// A header counting blocks its file lacks would send the next new block far
// past the end of the file; each of the three files is refused on opening.
TEST_F(BlobFileTest, HeadersCountingBlocksTheirFilesLackAreRefused) {
  {
    TDatabaseFixture db(*engine_, Folder());
    db.Close(db.Create("Photos", PhotoFields()));
  }
  // Each file's header is damaged in turn and then restored from sound, so only one file is
  // damaged at a time.
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    SCOPED_TRACE(extension);
    const std::string path = Path(std::string("Photos") + extension).string();
    const std::vector<std::uint8_t> sound = FileBytes(path);
    std::vector<std::uint8_t> damaged = sound;
    damaged[29 + 3] = 0x24;  // the next block number, 603,979,776 and more
    test::WriteBytes(path, damaged);
    {
      TDatabaseFixture db(*engine_, Folder());
      EXPECT_EQ(RaisedCode([&] { db.Open("Photos"); }), errHeaderCorrupt);
    }
    // A refused open must not rewrite the header it rejected.
    EXPECT_EQ(FileBytes(path), damaged);
    test::WriteBytes(path, sound);
  }
  TDatabaseFixture db(*engine_, Folder());
  db.Close(db.Open("Photos"));
}

TEST_F(BlobFileTest, RepairCutsAPartialBlockAndRecountsTheBlocks) {
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Photos", PhotoFields());
    AppendRow(table, &db.Cursor, 1, "one", BlobFor(1, 3 * 494));
    db.Close(table);
  }
  {
    // Seven extra bytes make the file size no longer a multiple of the block size. This produces
    // the first repair message.
    std::ofstream file(Path("Photos.blb"), std::ios::app | std::ios::binary);
    file << std::string(7, 'x');
  }
  std::fstream file(Path("Photos.blb"), std::ios::in | std::ios::out | std::ios::binary);
  // These header bytes are overwritten with values that no longer match the three blocks the file
  // holds.
  file.seekp(29);
  file.put(9);
  file.seekp(25);
  file.put(12);
  file.close();
  TDatabaseFixture db(*engine_, Folder());
  // The check on opening looks at the free block only.
  EXPECT_EQ(RaisedCode([&] { db.Open("Photos"); }), errHeaderCorrupt);
  // OpenTable is called directly, taking the same path as the db.Open that just raised
  // errHeaderCorrupt. The repair calls below go through the table pointer it returns.
  TDataTable* table = db.Database->OpenTable("Photos", "", false, false, false, false, false, false);
  bool blob = true, index = false, data = false;
  // Passing true first only reports problems: it logs three and clears the flag for the BLOB file.
  // The second call, with false, repairs them.
  table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
  EXPECT_FALSE(blob);
  EXPECT_EQ(db.Cursor.Log, (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                                     "Physical BLOB block count not correct",
                                                     "Invalid free BLOB block pointer in header"}));
  db.Cursor.Log.clear();
  table->CheckFileHeaders(&db.Cursor, false, blob, index, data);
  EXPECT_EQ(db.Cursor.Log.back(), "Invalid free BLOB block pointer in header, error fixed");
  // The repair cuts the seven stray bytes and recounts three blocks, so the next free block is 4.
  EXPECT_EQ(std::filesystem::file_size(Path("Photos.blb")), 512u + 3 * 512);
  EXPECT_EQ(table->GetBlobBlockCount(), 3);
  EXPECT_EQ(table->GetFreeBlobBlock(), 4);
  table->FlushBuffers(false, false, false, true, false);
  db.Close(*table);
  TDataTable& repaired = db.Open("Photos");
  EXPECT_EQ(ReadRows(repaired, &db.Cursor).at(1).Blob, BlobFor(1, 3 * 494));
  db.Close(repaired);
}

TEST_F(BlobFileTest, BlobBuffersCompressByTheirFieldsLevel) {
  TFieldDescriptor field = Field("Memo", fldBlob, fldstMemo, 0);
  // The buffer is built without an owner. The field is attached later and decides the compression
  // level.
  TBlobBuffer buffer(nullptr);
  EXPECT_TRUE(TSafeObject::IsValidObject(&buffer));
  buffer.Field = &field;
  buffer.SetSize(5000);
  EXPECT_TRUE(buffer.Modified);
  EXPECT_EQ(buffer.Data()[4999], 0);
  std::fill(buffer.Data(), buffer.Data() + 5000, std::uint8_t{'a'});
  buffer.SaveOriginal();
  // The field's level is still 0 here, so Compress leaves the 5000 bytes unchanged.
  buffer.Compress(*engine_);
  EXPECT_EQ(buffer.Size(), 5000) << "level 0 keeps the bytes";
  field.SetCompressionLevel(6);
  buffer.Compress(*engine_);
  // At level 6, 5000 repeated 'a' bytes compress to fewer than 200. Decompress then has to give
  // back the original saved before compressing.
  EXPECT_LT(buffer.Size(), 200);
  buffer.Decompress(*engine_);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), buffer.Original());
  buffer.AddRef();
  buffer.Release();
  buffer.Release();
  EXPECT_EQ(buffer.OpenCount(), 0);
}

TEST_F(BlobFileTest, ABlobBufferWriteLandsWhereSetSizeAndACopyWouldPutIt) {
  struct TCase {
    std::int32_t Start;  // bytes before the write, 1, 2, 3, ...
    std::int32_t Offset;
    std::int32_t Count;
  };
  // Case {100, 130, 5} grows the buffer to 135 bytes, with zeros at 100..129 and the source at
  // 130..134. Case {100, 130, 0} grows it to 130 with zeros. Case {100, 20, 0} changes nothing.
  const TCase cases[] = {{0, 0, 20480}, {0, 0, 0},     {100, 10, 50}, {100, 60, 40}, {100, 90, 30},
                         {100, 100, 7}, {100, 130, 5}, {100, 130, 0}, {100, 20, 0}};
  const std::vector<std::uint8_t> source = BlobFor(3, 20480);
  for (const TCase& c : cases) {
    TBlobBuffer buffer(nullptr);
    buffer.SetSize(c.Start);
    for (std::int32_t i = 0; i < c.Start; ++i) buffer.Data()[i] = static_cast<std::uint8_t>(i + 1);
    std::vector<std::uint8_t> expected(buffer.Data(), buffer.Data() + buffer.Size());
    // The expected bytes are built the way SetSize followed by a copy would produce them:
    // zero-filled up to Offset + Count, and only when that passes the start size.
    if (c.Offset + c.Count > c.Start) expected.resize(static_cast<std::size_t>(c.Offset + c.Count), 0);
    std::copy(source.begin(), source.begin() + c.Count, expected.begin() + c.Offset);
    // Modified is cleared after the setup bytes are written, so the check below sees only what
    // Write does.
    buffer.Modified = false;
    buffer.Write(c.Offset, c.Count, source.data());
    const std::vector<std::uint8_t> got(buffer.Data(), buffer.Data() + buffer.Size());
    EXPECT_EQ(got, expected) << c.Start << " " << c.Offset << " " << c.Count;
    EXPECT_EQ(buffer.Modified, c.Offset + c.Count > c.Start) << "modified only when it grew";
  }
}

}  // namespace
}  // namespace pictova::db::tables_test
