// TPcxGraphic and TDcxGraphic: the PCX coding, palettes, resolution, and
// the DCX page table.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/file_stream.h"
#include "imaging/formats/codec_image.h"
#include "imaging/formats/dcx_graphic.h"
#include "imaging/formats/pcx_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture with no members of its own; the PCX tests write nothing to disk and use it only as the
// base each TEST_F needs.
class PcxTest : public pictova::test::ScratchTest {};

// A PCX header for the given layout.
Bytes PcxHeader(int width, int height, int bits, int planes, int bytes_per_line) {
  // A zeroed 128-byte header: every field not set below stays 0, including the resolution words at
  // offsets 12 to 15 and the 16-entry palette area from offset 16 that later tests fill in.
  Bytes h(128, 0);
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(bits);
  // Only the low byte of width - 1 and height - 1 is stored, and x min and y min stay 0, so this
  // helper covers images up to 256 pixels on a side; tests that need more also patch bytes 9 and
  // 11.
  h[8] = static_cast<std::uint8_t>(width - 1);
  h[10] = static_cast<std::uint8_t>(height - 1);
  h[65] = static_cast<std::uint8_t>(planes);
  // Bytes per plane line, low byte only; byte 67 stays 0, so values above 255 need a patch as in
  // the test further down.
  h[66] = static_cast<std::uint8_t>(bytes_per_line);
  return h;
}

// The palette has white at the index whose bit is clear, so the writer has to flip the bits for
// disk and the reader has to give back the same colours.
TEST_F(PcxTest, WhiteOnBlackIsWrittenInvertedAndReadsTheSame) {
  const TLogPalette palette = test::WhiteOnBlackPalette();
  TPcxGraphic image;
  image.NewImage(8, 1, ifBilevel, &palette, 0, 0);
  image.ScanLine(0)[0] = 0xC3;  // black, black, white x 4, black, black
  TMemoryStream stream;
  image.SaveToStream(stream);
  // Pixel data starts right after the 128-byte header; 0xC3 inverted is 0x3C, which is below 0xC0
  // and so goes out as one literal byte.
  EXPECT_EQ(stream.Bytes()[128], 0x3C);  // the set bits are the white ones
  stream.SetPosition(0);
  TPcxGraphic back;
  back.LoadFromStream(stream);
  // After reading, palette entry 1 is white, so back's indices are the inverse of image's while
  // every pixel keeps its colour, which is what CountDifferentPixels compares.
  EXPECT_EQ(back.GetLogPalette().palPalEntry[1].peRed, 255);
  EXPECT_EQ(test::CountDifferentPixels(back, image), 0);
}

TEST_F(PcxTest, RunsAndPlaneLines) {
  // A run of 100 equal bytes: runs of 63 and 37.
  TPcxGraphic image;
  // A 100 x 1 image of 256 colours with no palette passed: one plane line of 100 bytes.
  image.NewImage(100, 1, ifColor256, nullptr, 0, 0);
  std::fill(image.ScanLine(0), image.ScanLine(0) + 100, 7);
  TMemoryStream stream;
  image.SaveToStream(stream);
  const Bytes& b = stream.Bytes();
  // 100 is already even, so the plane line gets no pad byte.
  EXPECT_EQ(b[66], 100);
  // A run byte holds its count in the six bits above 0xC0: 0xFF is 0xC0 + 63 and 0xE5 is 0xC0 +
  // 37, each followed by the value 7.
  EXPECT_EQ((Bytes{b[128], b[129], b[130], b[131]}), (Bytes{0xFF, 7, 0xE5, 7}));
  EXPECT_EQ(b[132], 12);  // the palette follows the one line
  // 128 header bytes + 4 bytes of runs + 1 marker byte + 768 palette bytes (256 entries of 3).
  EXPECT_EQ(b.size(), 132u + 769);

  // A single byte of 0xC0 or more is written as a run of one.
  image.NewImage(2, 1, ifColor256, nullptr, 0, 0);
  // Written as a literal, 0xC5 would read as a run count, so it needs the two-byte form.
  image.ScanLine(0)[0] = 0xC5;
  image.ScanLine(0)[1] = 0x05;
  TMemoryStream single;
  image.SaveToStream(single);
  // 0xC1 is a run of one carrying 0xC5; 0x05 is below 0xC0 and stays a single literal.
  EXPECT_EQ((Bytes{single.Bytes()[128], single.Bytes()[129], single.Bytes()[130]}), (Bytes{0xC1, 0xC5, 0x05}));

  // True colour of odd width: each plane line has one more byte, 0.
  TPcxGraphic rgb;
  // 3 x 2 true colour, written as three 8-bit planes.
  test::FillPattern(rgb, 3, 2, ifColor24, 8);
  TMemoryStream planes;
  rgb.SaveToStream(planes);
  EXPECT_EQ(planes.Bytes()[65], 3);
  // Each plane line is 4 bytes: the width of 3 rounded up to an even count.
  EXPECT_EQ(planes.Bytes()[66], 4);
  TPcxGraphic flat;
  flat.NewImage(3, 1, ifColor24, nullptr, 0, 0);
  flat.FillWithColor(MakeRgbValue(0x10, 0x20, 0x30));
  TMemoryStream flat_stream;
  flat.SaveToStream(flat_stream);
  const Bytes flat_lines(flat_stream.Bytes().begin() + 128, flat_stream.Bytes().end());
  // Each plane line is 0xC3 (three copies of one component) and then the pad byte 0 as a literal,
  // in red, green, blue order.
  EXPECT_EQ(flat_lines, (Bytes{0xC3, 0x10, 0x00, 0xC3, 0x20, 0x00, 0xC3, 0x30, 0x00}));
  planes.SetPosition(0);
  TPcxGraphic back;
  back.LoadFromStream(planes);
  // The pad bytes are dropped on reading, so the odd-width image comes back pixel for pixel.
  EXPECT_EQ(test::CountDifferentPixels(back, rgb), 0);
}

TEST_F(PcxTest, SavingLeavesTheStreamAtTheEndAndKeepsTheResolution) {
  TPcxGraphic image;
  test::FillPattern(image, 10, 10, ifColor16, 1);
  image.SetXDpi(150);
  image.SetYDpi(300);
  TMemoryStream stream;
  // The three leading bytes show that the header goes where the stream position is, not at offset
  // 0.
  stream.WriteBuffer("xyz", 3);
  image.SaveToStream(stream);
  // The position has to be at the end, or the second save below would overwrite the first image
  // instead of following it.
  EXPECT_EQ(stream.Position(), stream.Size());
  const Bytes& b = stream.Bytes();
  // X and y resolution are 16-bit little-endian words at header offsets 12 and 14, shifted here by
  // the 3 leading bytes.
  EXPECT_EQ(b[3 + 12] | b[3 + 13] << 8, 150);
  EXPECT_EQ(b[3 + 14] | b[3 + 15] << 8, 300);
  // A second image written right after the first stays whole.
  image.SaveToStream(stream);
  // Reading from offset 3 has to give the first of the two images back, resolution and pixels,
  // with the second image still behind it.
  stream.SetPosition(3);
  TPcxGraphic back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.GetXDpi(), 150);
  EXPECT_EQ(back.GetYDpi(), 300);
  EXPECT_EQ(test::CountDifferentPixels(back, image), 0);
}

TEST_F(PcxTest, HeadersAndPalettesThatAreRefused) {
  // Returns the width so that each EXPECT_THROW wraps a single expression.
  auto load = [](const Bytes& file) {
    TMemoryStream stream(file);
    TPcxGraphic image;
    image.LoadFromStream(stream);
    return image.GetWidth();
  };
  TPcxGraphic image;
  image.NewImage(4, 2, ifColor256, nullptr, 0, 0);
  TMemoryStream stream;
  image.SaveToStream(stream);
  Bytes good = stream.Bytes();
  // The unchanged file must load, so each failure below comes from its one changed byte.
  EXPECT_EQ(load(good), 4);
  Bytes no_marker = good;
  // 769 bytes from the end is the marker byte in front of the 768-byte palette (12 in a good
  // file); with any other value the 256-colour image is refused.
  no_marker[no_marker.size() - 769] = 11;
  EXPECT_THROW(load(no_marker), ECodecError);
  Bytes version4 = good;
  // Each copy changes one header byte: byte 1 set to 4 and byte 2 set to 0 are both refused.
  version4[1] = 4;
  EXPECT_THROW(load(version4), ECodecError);
  Bytes raw = good;
  raw[2] = 0;
  EXPECT_THROW(load(raw), ECodecError);
  Bytes two_planes = good;
  // 8 bits in two planes is a layout the reader does not take.
  two_planes[65] = 2;
  EXPECT_THROW(load(two_planes), ECodecError);
  Bytes inverted_box = good;
  // Byte 4 is the low byte of x min; for this 4-wide image x max is 3, so 9 leaves no width.
  inverted_box[4] = 9;  // x min above x max
  EXPECT_THROW(load(inverted_box), ECodecError);
  // Twenty bytes cannot hold the 128-byte header.
  EXPECT_THROW(load(Bytes(20, 10)), ECodecError);

  stream.SetPosition(0);
  EXPECT_TRUE(image.IsValidFormat(stream));
  // IsValidFormat has to put the position back, so that a caller can probe and then load from the
  // same place.
  EXPECT_EQ(stream.Position(), 0);
  TMemoryStream short_stream(Bytes{10, 5, 1, 8});
  // A stream of 4 bytes that ends inside the header is not taken as PCX.
  EXPECT_FALSE(image.IsValidFormat(short_stream));
}

TEST_F(PcxTest, ShortFilesAndShortLinesAreBounded) {
  // Pixel data that ends early reads as runs of 255.
  Bytes file = PcxHeader(4, 3, 8, 3, 4);
  for (std::uint8_t b : {0xC4, 9, 1}) file.push_back(b);  // red line 9 9 9 9, then green 1 and the end
  TMemoryStream stream(file);
  TPcxGraphic image;
  image.LoadFromStream(stream);
  ASSERT_EQ(image.ImageFormat(), ifColor24);
  // Red 9 comes from the run, green 1 from the literal, and blue, which has no data, reads as 255.
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(9, 1, 255));
  // The green line held only one byte, so green for pixels 1 to 3 of row 0 is 255.
  EXPECT_EQ(image.GetPixel(3, 0), MakeRgbValue(9, 255, 255));
  // Row 2 has no data at all, so all three components are 255.
  EXPECT_EQ(image.GetPixel(3, 2), MakeRgbValue(255, 255, 255));

  // Plane lines shorter than the width needs (none at all above all) are
  // damage in every layout: the rows would come out blank or cut.
  struct Case {
    int bits, planes, needed;
  } layouts[] = {{1, 1, 25}, {1, 4, 25}, {4, 1, 100}, {8, 1, 200}, {8, 3, 200}};
  for (const Case& c : layouts) {
    // 0, 1 and one byte short must all be refused; only the exact length loads.
    for (int bytes_per_line : {0, 1, c.needed - 1, c.needed}) {
      Bytes h = PcxHeader(200, 2, c.bits, c.planes, bytes_per_line);
      // The pixel area is 64 bytes of 0xC1, which decode as 32 runs of one carrying 0xC1. The rest
      // of the image reads as 255 by the short-data rule above, so the outcome depends only on
      // bytes_per_line.
      h.resize(h.size() + 64 + 769, 0xC1);
      // The 768 palette bytes after the marker stay 0xC1.
      h[h.size() - 769] = 12;  // the 256-colour palette that 8-bit files need
      TMemoryStream s(h);
      TPcxGraphic bounded;
      if (bytes_per_line == c.needed) {
        bounded.LoadFromStream(s);
        EXPECT_EQ(bounded.GetWidth(), 200);
      } else {
        // The message names the layout that was wrongly accepted.
        EXPECT_THROW(bounded.LoadFromStream(s), ECodecError) << c.bits << " " << c.planes << " " << bytes_per_line;
      }
    }
  }
  // Sixteen colours in four planes of one bit.
  Bytes four = PcxHeader(8, 1, 1, 4, 2);
  // The header palette starts at offset 16 with three bytes per entry; entry i gets red i * 16 and
  // zero green and blue.
  for (int i = 0; i < 16; ++i) four[16 + 3 * i] = static_cast<std::uint8_t>(i * 16);
  for (std::uint8_t b : {0x80, 0, 0x40, 0, 0x20, 0, 0x10, 0}) four.push_back(b);  // planes 0..3: pixels 0..3
  TMemoryStream s4(four);
  TPcxGraphic planes;
  planes.LoadFromStream(s4);
  ASSERT_EQ(planes.ImageFormat(), ifColor16);
  // Pixel x takes its only set bit from plane x, so its index is 1 << x: 1, 2, 4, 8.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(planes.GetPaletteIndex(x, 0), 1 << x) << x;
  // Index 8 has red 8 * 16 = 128.
  EXPECT_EQ(planes.GetPixel(3, 0), MakeRgbValue(128, 0, 0));
}

TEST_F(PcxTest, HeadersClaimingMoreThanTheDataCanHoldAreRefused) {
  // A run codes at most 63 bytes in 2: 126 bytes of one 8-bit line need
  // at least 4 bytes of data besides the palette.
  auto file = [](int width, int height, int bits, int planes, int data_bytes) {
    // Bytes per plane line: width times bits rounded up to whole bytes, then up to an even count;
    // 126 at 8 bits stays 126, 40 stays 40.
    const int bytes_per_line = (width * bits + 7) / 8 + ((width * bits + 7) / 8) % 2;
    // The header starts as 1 x 1, and width, height and bytes per line are then patched as 16-bit
    // little-endian values.
    Bytes f = PcxHeader(1, 1, bits, planes, bytes_per_line);
    f[8] = static_cast<std::uint8_t>(width - 1);
    f[9] = static_cast<std::uint8_t>((width - 1) >> 8);
    f[10] = static_cast<std::uint8_t>(height - 1);
    f[11] = static_cast<std::uint8_t>((height - 1) >> 8);
    f[67] = static_cast<std::uint8_t>(bytes_per_line >> 8);
    f.resize(f.size() + static_cast<std::size_t>(data_bytes), 0xFF);  // runs of 63 bytes
    // Only 8-bit one-plane files get the 769-byte palette tail, and data_bytes does not count it.
    if (bits == 8 && planes == 1) {
      f.resize(f.size() + 769, 0);
      f[f.size() - 769] = 12;
    }
    return f;
  };
  auto loads = [](const Bytes& f) {
    TMemoryStream stream(f);
    TPcxGraphic image;
    image.LoadFromStream(stream);
    return image.GetWidth();
  };
  // Four bytes are two runs of 63, exactly the 126-byte line; three bytes are one run and a lone
  // run byte, so the file cannot fill the line.
  EXPECT_EQ(loads(file(126, 1, 8, 1, 4)), 126);
  EXPECT_THROW(loads(file(126, 1, 8, 1, 3)), ECodecError);
  // 40 bytes x 3 planes x 3 rows = 360; 12 bytes make 6 runs = 378 bytes, while 11 bytes make 5
  // whole runs = 315, too few.
  EXPECT_EQ(loads(file(40, 3, 8, 3, 12)), 40);  // 360 bytes in three planes: 6 runs
  EXPECT_THROW(loads(file(40, 3, 8, 3, 11)), ECodecError);
  // A 4 KB file whose header claims 30000 x 17000 true colour (1.5 GB,
  // within the pixel cap) is refused before anything is made for it.
  EXPECT_THROW(loads(file(30000, 17000, 8, 3, 4096 - 128)), ECodecError);
}

TEST_F(PcxTest, RegisteredExtensions) {
  RegisterImageFormats();
  const struct {
    const char* extension;
    const char* description;
    const char* class_name;
  } want[] = {{"PCX", "ZSoft PC Paintbrush", "TPcxGraphic"},
              {"PCC", "ZSoft PC Paintbrush", "TPcxGraphic"},
              {"DCX", "DCX file", "TDcxGraphic"}};
  for (const auto& w : want) {
    int found = 0;
    for (const auto& f : RegisteredGraphicFormats()) {
      if (f.extension == w.extension) {
        ++found;
        EXPECT_EQ(f.description, w.description);
        EXPECT_STREQ(f.graphic_class->name, w.class_name);
      }
    }
    // Each extension must be registered exactly once, with the description and class listed above.
    EXPECT_EQ(found, 1) << w.extension;
    // CreateGraphicForFile picks the class from the file name's extension alone.
    EXPECT_STREQ(CreateGraphicForFile(std::string("scan.") + w.extension)->ClassName(), w.class_name);
  }
}

// Fixture for the DCX tests; they use its Path to name the files they write and that the outside
// tools read.
class DcxTest : public pictova::test::ScratchTest {};

void MakePage(TDibGraphic& page, int seed) {
  // Seeds 1, 2 and 3 give pages 12, 13 and 14 pixels wide and 5 high, in true colour, 256 colours
  // and true colour, so widths and layouts differ from page to page.
  test::FillPattern(page, 11 + seed, 5, seed % 2 ? ifColor24 : ifColor256, static_cast<std::uint32_t>(seed));
}

TEST_F(DcxTest, ThreePagesReadAsThreeFromUsAndFromImageMagick) {
  // Skipped when ImageMagick's convert is not installed.
  PICTOVA_REQUIRE_TOOL("convert");
  std::vector<TDibGraphic> pages(3);
  for (int i = 0; i < 3; ++i) MakePage(pages[static_cast<std::size_t>(i)], i + 1);
  TDcxGraphic writer;
  TMemoryStream stream;
  writer.SaveImagesToStream(stream, 3, [&](int i) {
    // Pages are asked for from 1; the empty deleter lends the vector's page without giving up the
    // vector's ownership.
    return std::shared_ptr<const TDibGraphic>(&pages[static_cast<std::size_t>(i - 1)], [](const TDibGraphic*) {});
  });
  pictova::test::WriteBytes(Path("ours.dcx"), stream.Bytes());
  stream.SetPosition(0);
  TDcxGraphic reader;
  // The count comes from the page table read at the start of the stream.
  EXPECT_EQ(reader.GetImageCount(stream), 3);
  const auto identify = test::RunTool({"identify", Path("ours.dcx").string()});
  // identify prints one line per page, so three lines means ImageMagick found all three pages.
  EXPECT_EQ(std::count(identify.begin(), identify.end(), '\n'), 3) << identify;

  // ImageMagick's own three-page file.
  std::vector<std::string> convert = {"convert"};
  for (int i = 0; i < 3; ++i) {
    const auto p = Path("page" + std::to_string(i) + ".ppm");
    test::WritePpm(pages[static_cast<std::size_t>(i)], p);
    convert.push_back(p.string());
  }
  convert.push_back(Path("magick.dcx").string());
  // ImageMagick writes one three-page DCX from the three PPM files.
  test::RunTool(convert);
  for (const char* name : {"ours.dcx", "magick.dcx"}) {
    TDcxGraphic image;
    image.SetLoadAllImages(true);
    image.LoadFromFile(Path(name).string());
    // With SetLoadAllImages every page becomes a frame; Frame numbers start at 1.
    ASSERT_EQ(image.FrameCount(), 3) << name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(test::CountDifferentPixels(image.Frame(i + 1), pages[static_cast<std::size_t>(i)]), 0) << name << i;
    }
    TDcxGraphic third;
    // Only page 3 is read; it has no next table entry to end it.
    third.SetLoadIndex(3);
    third.LoadFromFile(Path(name).string());  // the last page runs to the end of the file
    EXPECT_EQ(test::CountDifferentPixels(third, pages[2]), 0);
    TDcxGraphic fourth;
    fourth.SetLoadIndex(4);
    try {
      fourth.LoadFromFile(Path(name).string());
      ADD_FAILURE();
    } catch (const EDcxError& e) {
      // A page number past the last one is reported as a header error.
      EXPECT_STREQ(e.what(), "The DCX file header is not valid");
    }
  }
}

TEST_F(DcxTest, PagesAppendedThroughTheSafeWriterAllStay) {
  PICTOVA_REQUIRE_TOOL("identify");
  std::vector<TDibGraphic> pages(3);
  for (int i = 0; i < 3; ++i) MakePage(pages[static_cast<std::size_t>(i)], i + 1);
  const auto file = Path("safe.dcx");
  // The target starts with unrelated content, to check that afterwards only the three pages are
  // there.
  pictova::test::WriteFile(file, "an older file");
  TDcxGraphic writer;
  WriteFileSafely(file.string(), [&](TStream& stream) {
    writer.SaveImagesToStream(stream, 3, [&](int i) {
      return std::shared_ptr<const TDibGraphic>(&pages[static_cast<std::size_t>(i - 1)], [](const TDibGraphic*) {});
    });
  });
  const auto identify = test::RunTool({"identify", file.string()});
  // Both identify and our own reader see exactly three pages, each identical to its source.
  EXPECT_EQ(std::count(identify.begin(), identify.end(), '\n'), 3) << identify;
  TDcxGraphic reader;
  reader.SetLoadAllImages(true);
  reader.LoadFromFile(file.string());
  ASSERT_EQ(reader.FrameCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(test::CountDifferentPixels(reader.Frame(i + 1), pages[static_cast<std::size_t>(i)]), 0) << i;
  }
}

TEST_F(DcxTest, TableLayoutAppendingAndAFullTable) {
  TDcxGraphic image;
  test::FillPattern(image, 1, 1, ifColor256, 1);
  TMemoryStream stream;
  image.AppendToStream(stream);  // an empty stream gets a whole DCX
  const Bytes& b = stream.Bytes();
  ASSERT_GT(b.size(), 4100u);
  EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0xB1, 0x68, 0xDE, 0x3A}));
  // The first table entry, 32-bit little-endian, puts page 1 at 4100 = 4 signature bytes + 1024
  // entries of 4 bytes.
  EXPECT_EQ(b[4] | b[5] << 8, 4100);
  // A zero entry ends the page list.
  EXPECT_EQ(b[8] | b[9] | b[10] | b[11], 0);
  stream.SetPosition(0);
  EXPECT_TRUE(image.IsValidFormat(stream));
  // IsValidFormat has to leave the position where it found it.
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(image.GetImageCount(stream), 1);

  // 1022 more appends give 1023 pages.
  for (int i = 2; i <= 1023; ++i) image.AppendToStream(stream);
  stream.SetPosition(0);
  EXPECT_EQ(image.GetImageCount(stream), 1023);
  const std::int64_t size = stream.Size();
  // A 1024th page would take the last entry, which has to stay zero to end the list, so it is
  // refused and the stream size stays the same.
  try {
    image.AppendToStream(stream);
    ADD_FAILURE();
  } catch (const EDcxError& e) {
    EXPECT_STREQ(e.what(), "The DCX file header is full");
  }
  EXPECT_EQ(stream.Size(), size);

  // A page that cannot be written whole leaves the file as it was: the
  // table never names it.
  class FailingPastEnd : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    // Write throws as soon as a write would go past `limit`, so a page can be partly written
    // before the failure.
    std::int64_t limit = INT64_MAX;
    std::size_t Write(const void* buffer, std::size_t count) override {
      if (Position() + static_cast<std::int64_t>(count) > limit) throw EWriteError("Cannot write file");
      return TMemoryStream::Write(buffer, count);
    }
  };
  TMemoryStream one_page;
  image.AppendToStream(one_page);
  FailingPastEnd failing(one_page.Bytes());
  failing.limit = failing.Size() + 100;  // part of the page goes in
  EXPECT_THROW(image.AppendToStream(failing), EWriteError);
  // After the failure the bytes equal the one-page file exactly: no part of the page is left and
  // the table is unchanged.
  EXPECT_EQ(failing.Bytes(), one_page.Bytes());
  failing.SetPosition(0);
  EXPECT_EQ(image.GetImageCount(failing), 1);

  // Broken tables.
  TMemoryStream tiny(Bytes{1, 2});
  // Two bytes cannot hold the 4-byte signature, so this is a read error rather than a DCX error.
  EXPECT_THROW(image.GetImageCount(tiny), EReadError);
  TMemoryStream wrong(Bytes{1, 2, 3, 4, 0, 0, 0, 0});
  // Eight bytes whose first four are not the signature.
  EXPECT_THROW(image.GetImageCount(wrong), EDcxError);
  TMemoryStream cut(Bytes{0xB1, 0x68, 0xDE, 0x3A, 4, 16});
  // The signature followed by only two bytes of the first entry.
  EXPECT_THROW(image.GetImageCount(cut), EDcxError);
  // A page that lies beyond the end of the stream.
  Bytes beyond = {0xB1, 0x68, 0xDE, 0x3A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  TMemoryStream far(beyond);
  TDcxGraphic reader;
  EXPECT_THROW(reader.LoadImageFromStream(far, 1), EDcxError);
}

}  // namespace
}  // namespace pictova::imaging
