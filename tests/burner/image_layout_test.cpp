/*
 * Checks where the image builder places each structure, in sector numbers, and reads the written
 * image back to confirm it. A parameterised test builds an empty tree under three Joliet/UDF
 * combinations. It compares every TImageLayout field with fixed numbers and then decodes the
 * volume descriptors, root records, path tables and UDF descriptor tags straight from the file.
 * The remaining tests cover a directory that exactly fills a sector, labels and the hidden flag
 * under a nonzero session start, cutting long labels per field, layout invalidation, and the extra
 * anchor sector when data ends on a 64 KiB boundary.
 */
#include <algorithm>
#include <cstring>

#include "burner/byte_order.h"
#include "burner/image_builder.h"
#include "burner/image_stream.h"
#include "burner/iso_records.h"
#include "burner/wide_text.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

using test::ReadSector;

// Expected sector numbers for one empty-tree case; the Joliet fields are only checked when joliet
// is set.
struct EmptyTreeCase {
  bool joliet;
  bool udf;
  std::uint32_t terminator;
  std::uint32_t iso_l, iso_m, joliet_l, joliet_m;
  std::uint32_t iso_root, joliet_root;
  std::uint32_t file_data_start;
  std::uint32_t result;  // ComputeImageLayout
  std::uint32_t image_sectors;
};

class EmptyTreeLayout : public pictova::test::ScratchTest,
                        public ::testing::WithParamInterface<EmptyTreeCase> {};

TEST_P(EmptyTreeLayout, SectorsAsPlanned) {
  const EmptyTreeCase& c = GetParam();
  TImageBuilder b;
  b.SetJolietFileSystem(c.joliet);
  b.SetUDFBridge(c.udf);
  // WriteImage computes the layout and writes the whole image, so layout() is read afterwards.
  test::WriteImage(b, Path("empty.iso"));
  const TImageLayout& L = b.layout();
  EXPECT_EQ(L.terminator_sector, c.terminator);
  EXPECT_EQ(L.iso_l_path_table, c.iso_l);
  EXPECT_EQ(L.iso_m_path_table, c.iso_m);
  if (c.joliet) {
    EXPECT_EQ(L.joliet_l_path_table, c.joliet_l);
    EXPECT_EQ(L.joliet_m_path_table, c.joliet_m);
    EXPECT_EQ(L.joliet_directory_start, c.joliet_root);
  }
  EXPECT_EQ(L.iso_directory_start, c.iso_root);
  EXPECT_EQ(L.file_data_start, c.file_data_start);
  EXPECT_EQ(L.data_end, c.result);
  EXPECT_EQ(L.image_sectors, c.image_sectors);

  const fs::path image = Path("empty.iso");
  // Sector 16 holds the primary volume descriptor (type 1, "CD001"); the checks read its
  // both-endian volume size at 80/84, path table size at 132, L and M table locations at 140 and
  // 148, root extent at 158, root length at 166 and file structure version at 881.
  const auto pvd = ReadSector(image, 16);
  EXPECT_EQ(pvd[0], 1);
  EXPECT_EQ(0, std::memcmp(pvd.data() + 1, "CD001", 5));
  EXPECT_EQ(GetLE32(pvd.data() + 80), c.image_sectors);
  EXPECT_EQ(GetBE32(pvd.data() + 84), c.image_sectors);
  EXPECT_EQ(GetLE32(pvd.data() + 132), 10u);  // root-only path table
  EXPECT_EQ(GetLE32(pvd.data() + 140), c.iso_l);
  EXPECT_EQ(GetBE32(pvd.data() + 148), c.iso_m);
  EXPECT_EQ(GetLE32(pvd.data() + 158), c.iso_root);
  EXPECT_EQ(GetLE32(pvd.data() + 166), 2048u);
  EXPECT_EQ(pvd[881], 1);
  if (c.joliet) {
    // Sector 17 is the supplementary descriptor (type 2), whose escape sequence at 88 marks it as
    // Joliet.
    const auto svd = ReadSector(image, 17);
    EXPECT_EQ(svd[0], 2);
    EXPECT_EQ(0, std::memcmp(svd.data() + 88, "%/@", 3));
    EXPECT_EQ(GetLE32(svd.data() + 140), c.joliet_l);
    EXPECT_EQ(GetLE32(svd.data() + 158), c.joliet_root);
  }
  EXPECT_EQ(ReadSector(image, c.terminator)[0], 255);
  // The ISO root directory: "." and ".." pointing at itself.
  const auto root = ReadSector(image, c.iso_root);
  // The "." record is 34 bytes (33 fixed plus a one-byte name); the next record's name byte is 1,
  // which is "..", and both point at the root itself.
  EXPECT_EQ(root[0], 34);
  EXPECT_EQ(GetLE32(root.data() + 2), c.iso_root);
  EXPECT_EQ(root[34 + 33], 1);
  EXPECT_EQ(GetLE32(root.data() + 34 + 2), c.iso_root);
  // Path table: the root's 10-byte record.
  const auto l = ReadSector(image, c.iso_l);
  // An L path table record: name length 1, no extended attributes, a little-endian extent, parent
  // number 1, a zero name byte and one pad byte.
  const std::uint8_t want_l[10] = {1, 0, static_cast<std::uint8_t>(c.iso_root), static_cast<std::uint8_t>(c.iso_root >> 8), 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(l.data(), want_l, 10));
  const auto m = ReadSector(image, c.iso_m);
  EXPECT_EQ(GetBE32(m.data() + 2), c.iso_root);

  if (c.udf) {
    // The UDF recognition sequence sits right after the terminator, and every sector from there up
    // to 32 must be zero.
    const std::uint32_t vrs = c.terminator + 1;
    EXPECT_EQ(0, std::memcmp(ReadSector(image, vrs).data() + 1, "BEA01", 5));
    EXPECT_EQ(0, std::memcmp(ReadSector(image, vrs + 1).data() + 1, "NSR02", 5));
    EXPECT_EQ(0, std::memcmp(ReadSector(image, vrs + 2).data() + 1, "TEA01", 5));
    for (std::uint32_t s = vrs + 3; s < 32; ++s) {
      const auto z = ReadSector(image, s);
      EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](std::uint8_t x) { return x == 0; })) << s;
    }
    // Each pair gives a sector and the 16-bit tag identifier expected in its first bytes; the last
    // pair places an anchor (tag 2) in the final sector, matching the one at 256.
    const std::pair<std::uint32_t, std::uint16_t> tags[] = {
        {32, 1}, {33, 6}, {34, 5}, {35, 7}, {36, 4}, {37, 8}, {48, 1}, {53, 8},
        {64, 9}, {65, 8}, {256, 2}, {257, 256}, {258, 8}, {c.image_sectors - 1, 2}};
    for (auto [sector, tag] : tags) {
      const auto d = ReadSector(image, sector);
      EXPECT_EQ(GetLE16(d.data()), tag) << "sector " << sector;
    }
    // Root file entry and its identifiers right after the directories.
    EXPECT_EQ(GetLE16(ReadSector(image, c.file_data_start - 2).data()), 261);
    EXPECT_EQ(GetLE16(ReadSector(image, c.file_data_start - 1).data()), 257);
    EXPECT_EQ(b.udf().partition_start(), 257u);
  }
}

// 160 and 288 are both multiples of 32 sectors, so the padded image always ends on a whole 64 KiB
// block.
INSTANTIATE_TEST_SUITE_P(
    ThreeCombinations, EmptyTreeLayout,
    ::testing::Values(
        // Joliet on, UDF off: padded to 150, rounded to 160.
        EmptyTreeCase{true, false, 18, 19, 20, 21, 22, 23, 24, 150, 150, 160},
        // Joliet on, UDF on: ISO path tables from 259, UDF root entry 265.
        EmptyTreeCase{true, true, 18, 259, 260, 261, 262, 263, 264, 267, 268, 288},
        // Joliet off, UDF on: recognition at 18-20.
        EmptyTreeCase{false, true, 17, 259, 260, 0, 0, 261, 0, 264, 265, 288}));

TEST(ImageLayout, DirectoryThatExactlyFillsASectorTakesOne) {
  // "." and ".." take 68 bytes; "AB00.TXT;1" (10 characters, one pad byte)
  // takes 44: 45 such records end exactly at byte 2048.
  TFileTree tree;
  TFindData f;
  f.size = 1;
  // i < 10 gives "ab00" to "ab09" and the rest give "ab10" to "ab44", so every stem has four
  // characters: a 10-character ISO name, 33 + 10 + 1 pad = 44 bytes, and 68 + 45 × 44 = 2048.
  for (int i = 0; i < 45; ++i) {
    f.long_name = Utf8ToUtf16((i < 10 ? "ab0" : "ab") + std::to_string(i) + ".txt");
    TFileNode* n = tree.AddFileEntry(tree.root(), f, std::nullopt, "/x");
    ASSERT_EQ(IsoRecordLength(*n), 44u) << n->iso_name;
  }
  EXPECT_EQ(DirectorySectors(*tree.root(), false), 1u);
  f.long_name = u"ab45.txt";
  tree.AddFileEntry(tree.root(), f, std::nullopt, "/x");
  // The 46th record no longer fits, so a second sector is needed.
  EXPECT_EQ(DirectorySectors(*tree.root(), false), 2u);
}

TEST(ImageLayout, LabelHiddenFlagAndAddresses) {
  pictova::test::ScratchDir dir;
  test::MakeFile(dir / "src/.hidden", "secret");
  test::MakeFile(dir / "src/visible.txt", "plain");
  TImageBuilder b;
  b.SetJolietFileSystem(true);
  b.SetUDFBridge(false);
  b.SetVolumeID("Holiday2024");  // 11 characters
  ASSERT_NE(b.AddDirectory("\\", (dir / "src").string(), false, true, "*.*"), nullptr);
  // A session start of 1000 shifts every address written in the image, but not the layout's own
  // relative numbers.
  test::WriteImage(b, dir / "img.iso", 1000);
  const auto pvd = ReadSector(dir / "img.iso", 16);
  // The ISO label is upper-cased at offset 40, and the rest of its 32-byte field, bytes 51 to 71,
  // stays zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd.data() + 40), 11), "HOLIDAY2024");
  for (int i = 51; i <= 71; ++i) EXPECT_EQ(pvd[i], 0) << i;
  EXPECT_EQ(GetLE32(pvd.data() + 80), 1000u + b.layout().image_sectors);
  EXPECT_EQ(GetLE32(pvd.data() + 140), 1000u + 19);
  const auto svd = ReadSector(dir / "img.iso", 17);
  // The Joliet label is big-endian UCS-2 and keeps its case.
  EXPECT_EQ(GetBE16(svd.data() + 40), u'H');
  EXPECT_EQ(GetBE16(svd.data() + 42), u'o');
  // The ISO root: ".", "..", ".hidden" (flags 1), "visible.txt" (flags 0);
  // file extents carry the session start.
  const auto root = ReadSector(dir / "img.iso", b.layout().iso_directory_start);
  // Skips the 68 bytes of the "." and ".." records.
  std::size_t pos = 68;
  const std::uint8_t* hidden = root.data() + pos;
  // The name length is at byte 32 and the name at 33: ".hidden" loses its leading dot and gains
  // ".;1".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hidden + 33), hidden[32]), "HIDDEN.;1");
  EXPECT_EQ(hidden[25], 1);
  // .hidden's 6 bytes take one sector, so visible.txt starts one sector later; its data length at
  // offset 10 is 5, the length of "plain".
  EXPECT_EQ(GetLE32(hidden + 2), 1000u + b.layout().file_data_start);
  const std::uint8_t* visible = hidden + hidden[0];
  EXPECT_EQ(visible[25], 0);
  EXPECT_EQ(GetLE32(visible + 2), 1000u + b.layout().file_data_start + 1);
  EXPECT_EQ(GetLE32(visible + 10), 5u);
}

TEST(ImageLayout, LongLabelsAreCutPerField) {
  pictova::test::ScratchDir dir;
  TImageBuilder b;
  // The label has 41 characters; the wide label keeps 31 units, the ISO field takes 32 bytes and
  // Joliet takes 16 units.
  b.SetVolumeID("Ferien am Meer und in den Bergen 2024 Süd");
  EXPECT_EQ(b.VolumeIDWide().size(), 31u);
  test::WriteImage(b, dir / "img.iso");
  const auto pvd = ReadSector(dir / "img.iso", 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd.data() + 40), 32),
            "FERIEN AM MEER UND IN DEN BERGEN");
  const auto svd = ReadSector(dir / "img.iso", 17);
  // Unit 16 is the 'u' of "und", and the field ends at byte 72.
  EXPECT_EQ(GetBE16(svd.data() + 40 + 30), u'u');  // 16th unit
  EXPECT_EQ(GetBE16(svd.data() + 40 + 32), 0u);
  // UDF: 15 units at compression 16, length byte 31 in the file set id.
  const auto fsd = ReadSector(dir / "img.iso", 257);
  // In the file set descriptor at 257, compression 16 means one byte per unit, so 15 units plus
  // the compression byte give the length byte 31.
  EXPECT_EQ(fsd[304], 16);
  EXPECT_EQ(fsd[304 + 31], 31);
  EXPECT_EQ(fsd[112 + 127], 31);
}

TEST(ImageLayout, ChangesInvalidateTheLayout) {
  TImageBuilder b;
  // Metadata cannot be written before a layout exists; afterwards it can, until a tree change or
  // an option change such as the UDF bridge invalidates the layout.
  EXPECT_FALSE(b.WriteImageMetadata());
  ASSERT_GT(b.ComputeImageLayout(1700000000), 0u);
  EXPECT_TRUE(b.WriteImageMetadata());
  TFindData f;
  f.long_name = u"late.txt";
  b.file_tree().AddFileEntry(b.file_tree().root(), f, std::nullopt, "/late.txt");
  EXPECT_FALSE(b.LayoutValid());
  EXPECT_FALSE(b.WriteImageMetadata());
  ASSERT_GT(b.ComputeImageLayout(1700000000), 0u);
  b.SetUDFBridge(false);
  EXPECT_FALSE(b.WriteImageMetadata());
}

TEST(ImageLayout, AnchorBufferWhenDataEndsOnA64KBoundary) {
  // Joliet off, UDF on: file data starts at 264 for an empty root; a 20-sector
  // file in a subfolder-free tree moves the start by one entry sector.
  pictova::test::ScratchDir dir;
  // 264 + 1 (file entry) = 265 data start; 23 sectors of data end at 288.
  test::MakeFile(dir / "src/f.bin", std::string(23 * 2048, 'x'));
  TImageBuilder b;
  b.SetJolietFileSystem(false);
  ASSERT_NE(b.AddDirectory("\\", (dir / "src").string(), false, true, "*.*"), nullptr);
  ASSERT_GT(b.ComputeImageLayout(1700000000), 0u);
  EXPECT_EQ(b.layout().file_data_start, 265u);
  EXPECT_TRUE(b.layout().anchor_needs_own_buffer);
  // Data that would end at sector 288, an exact multiple of 32, moves data_end to 289, and the
  // image grows to the next multiple, 320, whose last sector 319 is the UDF last sector.
  EXPECT_EQ(b.layout().data_end, 289u);
  EXPECT_EQ(b.layout().image_sectors, 320u);
  EXPECT_EQ(b.udf().last_sector(), 319u);
  EXPECT_EQ(b.udf().PartitionLength(0), 320u - 258u);
}

}  // namespace
}  // namespace pictova::burner
