/*
 * Tests the UDF side of images built by TImageBuilder: the CRC and identifier helpers, the tags
 * and fields of volume and file structures read back from a written image, file entry timestamps,
 * the splitting of large files into several extents, the refusal of oversize ones, and partitions
 * that reach down to files kept from a previous session. Every check reads raw bytes at fixed
 * offsets in 2048-byte sectors and decodes them with the little-endian helpers.
 */
#include "burner/udf_bridge.h"

#include <cstring>

#include "burner/byte_order.h"
#include "burner/image_builder.h"
#include "burner/udf_descriptors.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

// Joins two little-endian 32-bit halves, the low one first.
std::uint64_t GetLE64Test(const std::uint8_t* p) {
  return GetLE32(p) | (std::uint64_t{GetLE32(p + 4)} << 32);
}

// Checks a descriptor's tag: checksum, CRC over its CRC length, location.
void ExpectValidTag(const std::uint8_t* d, std::uint16_t id, std::uint32_t location, const std::string& what) {
  EXPECT_EQ(GetLE16(d), id) << what;
  EXPECT_EQ(GetLE16(d + 2), 2) << what;
  std::uint8_t sum = 0;
  // The checksum is the byte sum, modulo 256, of the 16 tag bytes other than byte 4, which holds
  // it.
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<std::uint8_t>(sum + d[i]);
  }
  EXPECT_EQ(d[4], sum) << what;
  // The CRC covers the CRC-length bytes that follow the 16-byte tag.
  EXPECT_EQ(GetLE16(d + 8), Crc16(d + 16, GetLE16(d + 10))) << what;
  EXPECT_EQ(GetLE32(d + 12), location) << what;
}

TEST(UdfDescriptors, CrcEncoderAndSizes) {
  const char* digits = "123456789";
  // 0x31C3 is the usual check value of this CRC over the digits 1 to 9.
  EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(digits), 9), 0x31C3);
  std::uint8_t out[16] = {};
  // Compression 8 takes one byte per character after the compression byte, 1 + 2 = 3; compression
  // 16 takes two, high byte first, 1 + 4 = 5; any other value returns -1 and leaves out untouched.
  EXPECT_EQ(EncodeOstaCompressed(u"ab", 8, out), 3);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[2], 'b');
  EXPECT_EQ(EncodeOstaCompressed(u"ab", 16, out), 5);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 'b');
  std::memset(out, 0x77, sizeof(out));
  EXPECT_EQ(EncodeOstaCompressed(u"ab", 12, out), -1);
  EXPECT_EQ(out[0], 0x77);
  // The sizes fit a 38-byte header plus one compression byte and two bytes per character, rounded
  // up to four: 4 characters give 38 + 9 = 47, so 48; no name gives 38, so 40.
  EXPECT_EQ(UdfIdentifierSize(0), 40u);
  EXPECT_EQ(UdfIdentifierSize(4), 48u);
  EXPECT_EQ(UdfIdentifierSize(127), 296u);
}

class UdfImageTest : public pictova::test::ScratchTest {};

TEST_F(UdfImageTest, EveryDescriptorCarriesAValidTag) {
  test::MakeFile(Path("src/sub/a.jpg"), "a");
  test::MakeFile(Path("src/b.jpg"), "b");
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  // 31 December 2024 (a leap year), 13:14:15 UTC.
  test::WriteImage(b, Path("img.iso"), 0, 1735650855);
  const auto img = pictova::test::ReadBytes(Path("img.iso"));
  auto at = [&](std::uint32_t s) { return img.data() + std::size_t{s} * 2048; };
  // The main sequence at 32 to 37 is repeated with the same tag ids at 48 to 53; each tag's
  // location must equal its own sector.
  const std::pair<std::uint32_t, std::uint16_t> volume[] = {
      {32, 1}, {33, 6}, {34, 5}, {35, 7}, {36, 4}, {37, 8}, {48, 1}, {49, 6}, {50, 5},
      {51, 7}, {52, 4}, {53, 8}, {64, 9}, {65, 8}, {256, 2}};
  for (auto [s, id] : volume) ExpectValidTag(at(s), id, s, "sector " + std::to_string(s));
  // Inside the partition, locations count from sector 257, so the file set there is at 0 and its
  // terminator at 1.
  ExpectValidTag(at(257), 256, 0, "file set");
  ExpectValidTag(at(258), 8, 1, "file set terminator");
  const std::uint32_t last = b.layout().image_sectors - 1;
  ExpectValidTag(at(last), 2, last, "closing anchor");
  EXPECT_EQ(0, std::memcmp(at(last) + 16, at(256) + 16, 16));  // same pointers, other location

  // Timestamp in the file set descriptor: type 1 (UTC), 2024-12-31 13:14:15.
  const std::uint8_t* fsd = at(257);
  // 0x1000 is type 1 in the top four bits with a UTC offset of zero.
  EXPECT_EQ(GetLE16(fsd + 16), 0x1000);
  EXPECT_EQ(GetLE16(fsd + 18), 2024);
  EXPECT_EQ(fsd[20], 12);
  EXPECT_EQ(fsd[21], 31);
  EXPECT_EQ(fsd[22], 13);
  EXPECT_EQ(fsd[24], 15);
  // Identifiers the engine writes.
  EXPECT_EQ(0, std::memcmp(at(32) + 388 + 1, "*DadadeRiroz DiscUDF", 20));
  EXPECT_EQ(at(32)[388 + 24], 0x06);
  EXPECT_EQ(0, std::memcmp(at(33) + 216 + 1, "*OSTA UDF Compliant", 19));
  EXPECT_EQ(at(33)[216 + 26], 0x03);
  EXPECT_EQ(0, std::memcmp(at(34) + 24 + 1, "+NSR02", 6));
  // The partition starts at 257 and ends just before the closing anchor.
  EXPECT_EQ(GetLE32(at(34) + 188), 257u);
  EXPECT_EQ(GetLE32(at(34) + 192), last - 257);
  EXPECT_EQ(GetLE64Test(at(64) + 40), 0u + 2 + 2 + 16);  // next unique id: 2 folders, 2 files

  // File structures: root entry, its identifiers, then sub's entry and
  // identifiers, a.jpg's entry, then b.jpg's entry.
  const std::uint32_t fs0 = b.udf().file_structure_start();
  const std::uint16_t order[] = {261, 257, 261, 257, 261, 261};
  for (std::uint32_t i = 0; i < 6; ++i) {
    ExpectValidTag(at(fs0 + i), order[i], fs0 + i - 257, "file structure " + std::to_string(i));
  }
  const std::uint8_t* root = at(fs0);
  EXPECT_EQ(root[27], 4);                   // directory
  EXPECT_EQ(GetLE16(root + 48), 2);         // link count: itself and sub
  EXPECT_EQ(GetLE64Test(root + 56), 40u + 48 + 52);  // parent, "sub", "b.jpg"
  EXPECT_EQ(GetLE64Test(root + 160), 0u);   // the root's unique id
  EXPECT_EQ(GetLE32(root + 172), 1872u);
  const std::uint8_t* b_entry = at(fs0 + 5);
  EXPECT_EQ(b_entry[27], 5);
  EXPECT_EQ(GetLE64Test(b_entry + 56), 1u);
  EXPECT_EQ(GetLE32(b_entry + 176), 1u);
  EXPECT_EQ(GetLE32(b_entry + 180), b.layout().file_data_start + 1 - 257);  // after a.jpg
  const std::uint8_t* ids = at(fs0 + 1);
  // The parent entry differs from the folder "sub" only by the 0x08 bit.
  EXPECT_EQ(ids[18], 0x0A);                 // parent entry
  EXPECT_EQ(ids[40 + 18], 0x02);            // "sub"
  // 7 is one compression byte plus two bytes for each of the three characters.
  EXPECT_EQ(ids[40 + 19], 7);               // L_FI of "sub" at compression 16
  EXPECT_EQ(ids[40 + 38], 16);
}

// A file's and a folder's entries carry their own modification time, with
// the UTC offset of that moment, as their ISO 9660 records do; the root has
// no time of its own and takes the layout's.
TEST_F(UdfImageTest, FileEntriesCarryTheirNodesTimes) {
  test::MakeFile(Path("src/sub/a.jpg"), "a");
  test::MakeFile(Path("src/b.jpg"), "b");
  const std::int64_t a_time = pictova::test::LocalTime(2019, 7, 14, 9, 8, 6);
  const std::int64_t sub_time = pictova::test::LocalTime(2021, 1, 2, 3, 4, 5);
  pictova::test::SetModifiedTime(Path("src/sub/a.jpg"), a_time);
  pictova::test::SetModifiedTime(Path("src/sub"), sub_time);
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  test::WriteImage(b, Path("img.iso"), 0, 1735650855);  // 2024-12-31 13:14:15 UTC
  const auto img = pictova::test::ReadBytes(Path("img.iso"));
  const std::uint8_t* fs0 = img.data() + std::size_t{b.udf().file_structure_start()} * 2048;
  struct TCase {
    const char* what;
    std::size_t sector;  // from the start of the file structures
    std::int64_t when;   // 0: the layout timestamp
  } cases[] = {{"root", 0, 0}, {"sub", 2, sub_time}, {"a.jpg", 4, a_time}};
  for (const TCase& c : cases) {
    const std::uint8_t* entry = fs0 + c.sector * 2048;
    ASSERT_EQ(GetLE16(entry), 261) << c.what;
    // A case with when 0 expects the fixed build time with no UTC offset.
    const TDiscTime t = c.when == 0 ? TDiscTime{2024, 12, 31, 13, 14, 15, 0} : DiscTimeFromUnix(c.when);
    for (std::size_t at : {72, 84, 96}) {
      const std::uint8_t* ts = entry + at;
      // Shifting left by 4 into an int16 and back arithmetically sign-extends the low 12 bits:
      // 0xFC4 becomes -60.
      const int offset = static_cast<std::int16_t>(GetLE16(ts) << 4) >> 4;  // 12-bit signed
      EXPECT_EQ(GetLE16(ts) >> 12, 1) << c.what;
      // The field counts minutes and gmt_offset quarter hours: one hour ahead is 4 there and 60
      // here.
      EXPECT_EQ(offset, t.gmt_offset * 15) << c.what;
      EXPECT_EQ(GetLE16(ts + 2), t.year) << c.what;
      EXPECT_EQ(ts[4], t.month) << c.what;
      EXPECT_EQ(ts[5], t.day) << c.what;
      EXPECT_EQ(ts[6], t.hour) << c.what;
      EXPECT_EQ(ts[7], t.minute) << c.what;
      EXPECT_EQ(ts[8], t.second) << c.what;
    }
  }
}

TEST_F(UdfImageTest, LargeFilesTakeSeveralAllocationDescriptorsAndHugeOnesAreRefused) {
  // Sparse, so 3 GiB costs no disk space; only the metadata is built, no image is written.
  test::MakeSparseFile(Path("src/large.bin"), 3ull << 30);
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  ASSERT_GT(b.ComputeImageLayout(1700000000), 0u);
  ASSERT_TRUE(b.WriteImageMetadata());
  std::vector<std::uint8_t> sectors(std::size_t{b.udf().file_structure_sectors()} * 2048);
  TUdfFileGenerator gen(b.udf(), 0);
  gen.GenerateUdfFileSectors(sectors.data(), b.udf().file_structure_sectors());
  const std::uint8_t* fe = sectors.data() + sectors.size() - 2048;
  ASSERT_EQ(GetLE16(fe), 261);
  EXPECT_EQ(GetLE64Test(fe + 56), 3ull << 30);
  const std::uint32_t first = b.layout().file_data_start - 257;
  // Descriptors are 8 bytes, length then position; the full extents lie back to back, each
  // kUdfMaxExtent / 2048 blocks after the one before.
  EXPECT_EQ(GetLE32(fe + 176), kUdfMaxExtent);
  EXPECT_EQ(GetLE32(fe + 180), first);
  EXPECT_EQ(GetLE32(fe + 184), kUdfMaxExtent);
  EXPECT_EQ(GetLE32(fe + 188), first + kUdfMaxExtent / 2048);
  EXPECT_EQ(GetLE32(fe + 192), kUdfMaxExtent);
  EXPECT_EQ(GetLE32(fe + 200), (3u << 30) - 3 * kUdfMaxExtent);  // 3 GB: four pieces
  EXPECT_EQ(GetLE32(fe + 204), first + 3 * (kUdfMaxExtent / 2048));
  EXPECT_EQ(GetLE32(fe + 208), 0u);  // no fifth descriptor

  // A 4 GiB file makes the layout fail with an error naming the file, and no metadata can be
  // written afterwards.
  test::MakeSparseFile(Path("src/huge.bin"), 4ull << 30);
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  EXPECT_EQ(b.ComputeImageLayout(1700000000), 0u);
  EXPECT_NE(b.LastError().find("huge.bin"), std::string::npos) << b.LastError();
  EXPECT_FALSE(b.WriteImageMetadata());
}

TEST(UdfLayout, PreviousSessionFilesBelowThePartitionStayAddressable) {
  TImageBuilder b;
  TFindData f;
  f.long_name = u"old.jpg";
  f.size = 5000;
  // A file kept from an earlier session, at sector 40, with no source path.
  b.file_tree().AddFileEntry(b.file_tree().root(), f, 40u, std::string());
  ASSERT_GT(b.ComputeImageLayout(1700000000), 0u);
  // The partition reaches down to that old extent.
  EXPECT_EQ(b.udf().partition_start(), 40u);
  b.SetSessionStart(300);
  b.SetUdfBase(300);
  ASSERT_TRUE(b.WriteImageMetadata());
  const std::uint8_t* pd = b.metadata().data() + 34 * 2048;
  EXPECT_EQ(GetLE32(pd + 188), 40u);
  // From 40 up to the closing anchor's absolute sector, 300 + image_sectors - 1.
  EXPECT_EQ(GetLE32(pd + 192), 300 + b.layout().image_sectors - 1 - 40);
  std::vector<std::uint8_t> sectors(std::size_t{b.udf().file_structure_sectors()} * 2048);
  // The generator gets the session base, so tags carry absolute sectors minus the partition start.
  TUdfFileGenerator gen(b.udf(), 300);
  gen.GenerateUdfFileSectors(sectors.data(), b.udf().file_structure_sectors());
  const std::uint8_t* fe = sectors.data() + 2 * 2048;  // root entry, identifiers, old.jpg
  EXPECT_EQ(GetLE32(fe + 180), 0u);                     // extent 40 is block 0
  // old.jpg's entry sits at absolute sector 300 + file_structure_start() + 2; its tag location is
  // that minus 40.
  EXPECT_EQ(GetLE32(fe + 12), 300 + b.udf().file_structure_start() + 2 - 40);
}

}  // namespace
}  // namespace pictova::burner
