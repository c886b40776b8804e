// BLOB streams over a table's current record: reading a browsed record,
// writing while editing, sizes and positions, and a written value that a
// cancel gives up, so that the stored value stays as it was.

#include "components_test_support.h"
#include "db/components/vellum_blob_stream.h"
#include "db/components/vellum_engine.h"

namespace pictova::db::components_test {
namespace {

// Each test starts with a Photos1 table holding records Id 1 and 2, whose 100-byte thumbnails are
// Bytes(100, 1) and Bytes(100, 2), with the cursor on Id 1 in browse state.
class BlobStreamTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    EnsureTable(Folder(), "Photos1");
    table_ = std::make_unique<TVellumTable>(nullptr);
    table_->SetDatabaseName(Folder());
    table_->SetTableName("Photos1");
    table_->Open();
    for (int id = 1; id <= 2; ++id) {
      table_->Append();
      table_->FieldByName("Id").SetAsInteger(id);
      table_->FieldByName("CollectionId").SetAsInteger(1);
      table_->FieldByName("FileDate").SetAsDateTime(44000.0);
      table_->FieldByName("FileName").SetAsString("P.JPG");
      table_->FieldByName("FileSize").SetAsFloat(1.0);
      table_->FieldByName("Height").SetAsInteger(1);
      table_->FieldByName("IsLocked").SetAsBoolean(false);
      table_->FieldByName("IsStored").SetAsBoolean(false);
      table_->FieldByName("Path").SetAsString("/p/");
      table_->FieldByName("SortIndex").SetAsInteger(id);
      table_->FieldByName("Width").SetAsInteger(1);
      table_->FieldByName("Thumbnail").SetAsBytes(Bytes(100, static_cast<std::uint8_t>(id)));
      table_->Post();
    }
    table_->First();
  }

  // Content that differs per seed: byte i is (seed * 31 + i) modulo 256, so Bytes(100, 1)[90] is
  // 121.
  static std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return bytes;
  }

  // Reads through a second, separately opened table, so it sees only posted values and not
  // table_'s edit buffer; an Id that is not found gives an empty vector.
  std::vector<std::uint8_t> StoredThumbnail(int id) {
    TVellumTable other(nullptr);
    other.SetDatabaseName(Folder());
    other.SetTableName("Photos1");
    other.Open();
    for (; !other.Eof(); other.Next()) {
      if (other.FieldByName("Id").AsInteger() == id) return other.FieldByName("Thumbnail").AsBytes();
    }
    return {};
  }

  TField& Thumbnail() { return table_->FieldByName("Thumbnail"); }

  std::unique_ptr<TVellumTable> table_;
};

TEST_F(BlobStreamTest, AReadStreamReadsSeeksAndGivesTheValueBack) {
  {
    TVellumBlobStream stream(Thumbnail(), bmRead);
    EXPECT_EQ(stream.Size(), 100);
    // Seek returns the new position: the end is 100 and ten back is 90, so a 20-byte read there
    // yields only the last 10 bytes and a second read yields 0.
    EXPECT_EQ(stream.Seek(0, soEnd), 100);
    EXPECT_EQ(stream.Seek(-10, soCurrent), 90);
    std::uint8_t tail[20] = {};
    EXPECT_EQ(stream.Read(tail, 20), 10);
    EXPECT_EQ(tail[0], Bytes(100, 1)[90]);
    EXPECT_EQ(stream.Read(tail, 20), 0);
    // A read stream writes nothing and says so.
    EXPECT_EQ(stream.Write(tail, 5), 0);
    EXPECT_EQ(stream.ReadAll(), Bytes(100, 1));
  }
  EXPECT_FALSE(table_->Modified());
  EXPECT_EQ(table_->State(), dsBrowse);
  // Opening a write stream while the table only browses raises a database error instead of
  // changing the record.
  EXPECT_EQ(DatabaseErrorText([&] { TVellumBlobStream stream(Thumbnail(), bmWrite); }),
            "Table is not in edit or insert mode");
  // Reading again after the stream gave its value back works as before.
  table_->Next();
  EXPECT_EQ(Thumbnail().AsBytes(), Bytes(100, 2));
}

TEST_F(BlobStreamTest, AWriteStreamReplacesTheValueWhenTheRecordIsPosted) {
  table_->Edit();
  {
    // A write stream starts from an empty value, so ten bytes written replace the 100 stored ones
    // rather than overwriting their start.
    TVellumBlobStream stream(Thumbnail(), bmWrite);
    const std::vector<std::uint8_t> ten = Bytes(10, 9);
    EXPECT_EQ(stream.Write(ten.data(), 10), 10);
    EXPECT_EQ(stream.Size(), 10);
  }
  EXPECT_TRUE(table_->Modified());
  EXPECT_EQ(Thumbnail().AsBytes(), Bytes(10, 9));
  {
    // A read-write stream starts from the value as it now stands.
    TVellumBlobStream stream(Thumbnail(), bmReadWrite);
    EXPECT_EQ(stream.Size(), 10);
    // Truncate cuts at the position, leaving 4 bytes; SetSize(6) grows it again, and the two new
    // bytes read back as zero in the expected value below.
    stream.Seek(4, soBeginning);
    stream.Truncate();
    stream.SetSize(6);
    EXPECT_EQ(stream.Size(), 6);
  }
  table_->Post();
  std::vector<std::uint8_t> expected = Bytes(10, 9);
  expected.resize(6);
  expected[4] = expected[5] = 0;
  EXPECT_EQ(StoredThumbnail(1), expected);
  // The other record keeps its thumbnail, so the stream touched only the current record.
  EXPECT_EQ(StoredThumbnail(2), Bytes(100, 2));
}

TEST_F(BlobStreamTest, AWrittenStreamThatIsCancelledLeavesTheStoredValue) {
  table_->Edit();
  {
    TVellumBlobStream stream(Thumbnail(), bmWrite);
    // A value far larger than the stored one; after Cancel both the edit buffer and the stored
    // record show the old thumbnail again, and the Width change is dropped with it.
    const std::vector<std::uint8_t> big = Bytes(70000, 5);
    stream.Write(big.data(), static_cast<std::int64_t>(big.size()));
  }
  table_->FieldByName("Width").SetAsInteger(99);
  table_->Cancel();
  EXPECT_EQ(Thumbnail().AsBytes(), Bytes(100, 1));
  EXPECT_EQ(StoredThumbnail(1), Bytes(100, 1));
  // The same for a record being inserted, and the record stays away.
  table_->Append();
  {
    TVellumBlobStream stream(Thumbnail(), bmWrite);
    const std::vector<std::uint8_t> some = Bytes(3000, 6);
    stream.Write(some.data(), static_cast<std::int64_t>(some.size()));
  }
  table_->Cancel();
  // The cancelled append never reaches the table: the count stays at the two records from SetUp.
  EXPECT_EQ(table_->RecordCount(), 2);
  // After a cancel the next edit and post work on the stored value.
  table_->First();
  table_->Edit();
  {
    TVellumBlobStream stream(Thumbnail(), bmReadWrite);
    EXPECT_EQ(stream.ReadAll(), Bytes(100, 1));
    stream.Seek(0, soEnd);
    const std::uint8_t more[2] = {1, 2};
    stream.Write(more, 2);
  }
  table_->Post();
  std::vector<std::uint8_t> grown = Bytes(100, 1);
  grown.push_back(1);
  grown.push_back(2);
  EXPECT_EQ(StoredThumbnail(1), grown);
  // A reader in another process also sees exactly two rows after the cancelled insert and the
  // grown post.
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Photos1");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "rows 2");
}

}  // namespace
}  // namespace pictova::db::components_test
