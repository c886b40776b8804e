// TBitmapGraphic: the codec decoder, Qt's reader behind it, and the writer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/bitmap_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A Windows bitmap with a 40-byte header, `colors` palette entries (gray
// ramp steps) and the given pixel bytes.
Bytes MakeBmp(int width, int height, int bits, std::uint32_t compression, int colors, const Bytes& data) {
  const std::size_t offset = 54 + 4 * static_cast<std::size_t>(colors);
  Bytes b(offset + data.size(), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(offset + data.size()));
  Put32(b, 10, static_cast<std::uint32_t>(offset));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<std::uint8_t>(bits);
  Put32(b, 30, compression);
  Put32(b, 38, 3780);
  Put32(b, 42, 3780);
  Put32(b, 46, static_cast<std::uint32_t>(colors));
  for (int i = 0; i < colors; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / std::max(1, colors - 1));
    b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = v;
  }
  std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
  return b;
}

class BmpTest : public pictova::test::ScratchTest {};

TEST_F(BmpTest, ReadsAtAnyStreamPositionWithTheFilesResolution) {
  TDibGraphic picture;
  test::FillPattern(picture, 21, 7, ifColor256, 3);
  TBitmapGraphic writer;
  writer.Assign(&picture);
  writer.SetXDpi(300);
  writer.SetYDpi(72);
  TMemoryStream file;
  writer.SaveToStream(file);

  TMemoryStream embedded;
  embedded.WriteBuffer("prefix-bytes", 12);
  file.SetPosition(0);
  embedded.CopyFrom(file, 0);
  embedded.SetPosition(12);
  TBitmapGraphic image;
  image.LoadFromStream(embedded);
  EXPECT_EQ(test::CountDifferentPixels(image, picture), 0);
  EXPECT_EQ(image.GetXDpi(), 300);
  EXPECT_EQ(image.GetYDpi(), 72);
  EXPECT_EQ(image.ImageFormat(), ifColor256);

  TMemoryStream plain(MakeBmp(2, 1, 24, 0, 0, Bytes(8, 0)));
  image.LoadFromStream(plain);
  EXPECT_EQ(image.GetXDpi(), 96);  // 3780 pixels per metre
  EXPECT_EQ(image.GetYDpi(), 96);
}

TEST_F(BmpTest, WhiteOnBlackPaletteLoadsNormalised) {
  Bytes data = {0xA5, 0, 0, 0};
  Bytes file = MakeBmp(8, 1, 1, 0, 2, data);
  // Palette (white, black).
  std::memset(&file[54], 255, 3);
  std::memset(&file[58], 0, 3);
  TMemoryStream stream(file);
  TBitmapGraphic image;
  image.LoadFromStream(stream);
  ASSERT_EQ(image.ImageFormat(), ifBilevel);
  EXPECT_EQ(image.GetLogPalette().palPalEntry[0].peRed, 0);
  EXPECT_EQ(image.GetLogPalette().palPalEntry[1].peRed, 255);
  EXPECT_EQ(image.ScanLine(0)[0], 0x5A);
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(0, 0, 0));  // bit 1 was black
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(255, 255, 255));
}

TEST_F(BmpTest, RunLengthCodesStayInsideTheImage) {
  // RLE4, 6 x 2: a delta to column 1, a counted run of 3 pixels 0xAB there
  // (A, B, A: the first in the low nibble of byte 0), end of line; then an
  // absolute run of 3 pixels (1, 2, 3) and a run far beyond the row.
  const Bytes rle4 = {0, 2, 1, 0, 3, 0xAB, 0, 0, 0, 3, 0x12, 0x30, 200, 0x77, 0, 1};
  TMemoryStream s4(MakeBmp(6, 2, 4, 2, 16, rle4));
  TBitmapGraphic image;
  image.LoadFromStream(s4);
  ASSERT_EQ(image.ImageFormat(), ifColor16);
  // File rows are bottom-up: the first line is the bottom row (y = 1).
  const int want_bottom[6] = {0, 0xA, 0xB, 0xA, 0, 0};
  const int want_top[6] = {1, 2, 3, 7, 7, 7};
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(image.GetPaletteIndex(x, 1), want_bottom[x]) << x;
    EXPECT_EQ(image.GetPaletteIndex(x, 0), want_top[x]) << x;
  }

  // RLE8: runs longer than a row, deltas past the image, absolute runs with
  // their pad byte, and an end of line on the last row.
  const Bytes rle8 = {250, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 255, 255, 5, 5, 0, 0, 0, 1};
  TMemoryStream s8(MakeBmp(4, 3, 8, 1, 256, rle8));
  image.LoadFromStream(s8);
  ASSERT_EQ(image.ImageFormat(), ifColor256);
  const int want8[3][4] = {{0, 0, 0, 0}, {1, 2, 3, 0}, {9, 9, 9, 9}};  // top to bottom
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.GetPaletteIndex(x, y), want8[y][x]) << x << "," << y;

  // Codes that end on the last row without their end-of-bitmap mark are
  // the whole picture.
  TMemoryStream last_row(MakeBmp(4, 1, 8, 1, 256, {2, 7}));
  image.LoadFromStream(last_row);
  EXPECT_EQ(image.GetPaletteIndex(0, 0), 7);
  EXPECT_EQ(image.GetPaletteIndex(2, 0), 0);
}

TEST_F(BmpTest, FilesCutShortAreErrors) {
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"16 million x 2", MakeBmp(16000000, 2, 24, 0, 0, {1, 2, 3})},
      {"8000 x 8000", MakeBmp(8000, 8000, 24, 0, 0, {1, 2, 3})},
      {"8-bit, one row short", MakeBmp(8, 4, 8, 0, 256, Bytes(24, 5))},
      {"run-length codes ending on the first of two rows", MakeBmp(4, 2, 8, 1, 256, {2, 7})},
      {"top-down", MakeBmp(3000, -3000, 24, 0, 0, {1, 2, 3})},
      {"32 bits", MakeBmp(3000, 3000, 32, 0, 0, {1, 2, 3})},
      {"16 bits", MakeBmp(5, 2, 16, 0, 0, Bytes(16, 1))},
  };
  for (const auto& c : cases) {
    TBitmapGraphic image;
    test::ExpectRefusedSmall(test::LoadExpectingRefusal(image, c.file), "Bitmap file is cut short", 16ll << 20, c.what);
  }
  // The same files whole load.
  TBitmapGraphic image;
  TMemoryStream whole(MakeBmp(5, 2, 16, 0, 0, Bytes(24, 1)));
  image.LoadFromStream(whole);
  EXPECT_EQ(image.GetWidth(), 5);
}

TEST_F(BmpTest, OtherVariantsGoThroughTheFallbackReader) {
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic picture;
  test::FillPattern(picture, 13, 6, ifColor24, 2);
  test::WritePpm(picture, Path("p.ppm"));
  test::RunTool({"convert", Path("p.ppm").string(), "-define", "bmp:subtype=RGB565", Path("565.bmp").string()});
  TBitmapGraphic image;
  image.LoadFromFile(Path("565.bmp").string());
  EXPECT_EQ(image.ImageFormat(), ifColor24);
  test::RunTool({"convert", Path("565.bmp").string(), Path("565.ppm").string()});
  TDibGraphic magick;
  test::ReadPnm(Path("565.ppm"), magick);
  // Qt widens 5- and 6-bit samples by shifting, ImageMagick by scaling.
  EXPECT_LE(test::MaxChannelDifference(image, magick), 7);

  // 16 and 32 bits without masks (a 40-byte header, no compression): 5 bits
  // a channel red, green, blue from bit 14 down; blue, green, red, unused.
  const struct {
    int bits;
    Bytes data;
  } plain[] = {{16, {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}},
               {32, {255, 255, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}}};
  for (const auto& c : plain) {
    TMemoryStream stream(MakeBmp(4, 1, c.bits, 0, 0, c.data));
    image.LoadFromStream(stream);
    ASSERT_EQ(image.ImageFormat(), ifColor24) << c.bits;
    const TRgbValue want[4] = {MakeRgbValue(255, 255, 255), MakeRgbValue(0, 0, 255), MakeRgbValue(0, 255, 0),
                               MakeRgbValue(255, 0, 0)};
    for (int x = 0; x < 4; ++x) {
      const TRgbValue got = image.GetPixel(x, 0);
      EXPECT_NEAR(RedOf(got), RedOf(want[x]), 7) << c.bits << " " << x;
      EXPECT_NEAR(GreenOf(got), GreenOf(want[x]), 7) << c.bits << " " << x;
      EXPECT_NEAR(BlueOf(got), BlueOf(want[x]), 7) << c.bits << " " << x;
    }
    EXPECT_EQ(image.GetXDpi(), 96) << c.bits;
  }

  // A top-down bitmap (negative height) of the same picture.
  test::RunTool({"convert", Path("p.ppm").string(), "BMP3:" + Path("up.bmp").string()});
  Bytes file = pictova::test::ReadBytes(Path("up.bmp"));
  const std::uint32_t offset = Get32(file, 10);
  const std::size_t stride = (13 * 3 + 3) / 4 * 4;
  Bytes flipped(file.begin(), file.begin() + offset);
  for (int row = 5; row >= 0; --row) {
    flipped.insert(flipped.end(), file.begin() + offset + row * stride, file.begin() + offset + (row + 1) * stride);
  }
  Put32(flipped, 22, static_cast<std::uint32_t>(-6));
  TMemoryStream top_down(flipped);
  image.LoadFromStream(top_down);
  EXPECT_EQ(test::CountDifferentPixels(image, picture), 0);

  // What neither reader takes is the fallback's error.
  TMemoryStream junk(Bytes{'B', 'M', 1, 2, 3});
  EXPECT_THROW(image.LoadFromStream(junk), EInvalidGraphic);
  // A header that claims far too many pixels is refused before anything is
  // allocated for it.
  TMemoryStream huge(MakeBmp(1000000, 1000000, 24, 0, 0, Bytes(16, 0)));
  EXPECT_THROW(image.LoadFromStream(huge), std::runtime_error);
}

TEST_F(BmpTest, PixelDataPastTheEndOfTheFileIsAnError) {
  // Every layout the decoder takes, with its pixel data offset moved to the
  // end of the file and beyond: no reader may turn that into a blank image.
  const struct {
    int bits;
    std::uint32_t compression;
    int colors;
  } layouts[] = {{1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {24, 0, 0}, {8, 1, 256}, {4, 2, 16}};
  for (const auto& l : layouts) {
    // Run-length rows: eight pixels and the end of the line, four times, then
    // the end of the bitmap.
    const Bytes runs = {8, 0x21, 0, 0, 8, 0x21, 0, 0, 8, 0x21, 0, 0, 8, 0x21, 0, 0, 0, 1};
    const Bytes good = MakeBmp(8, 4, l.bits, l.compression, l.colors, l.compression == 0 ? Bytes(96, 0x21) : runs);
    TBitmapGraphic image;
    TMemoryStream stream(good);
    image.LoadFromStream(stream);
    EXPECT_EQ(image.GetWidth(), 8);
    for (std::uint32_t beyond : {0u, 1u, 100000u}) {
      Bytes bad = good;
      Put32(bad, 10, static_cast<std::uint32_t>(bad.size()) + beyond);
      TMemoryStream damaged(bad);
      TBitmapGraphic blank;
      EXPECT_THROW(blank.LoadFromStream(damaged), std::runtime_error) << l.bits << " " << beyond;
    }
  }
}

TEST_F(BmpTest, Os2HeadersAndBitmapArrays) {
  // OS/2 1.x header: 12 bytes, 3-byte palette entries at offset 26.
  Bytes os2 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0,
               0, 0, 255, 255, 0, 0, 0x40, 0, 0, 0};
  // Entry 0 red (blue, green, red = 0, 0, 255), entry 1 (255, 0, 0) blue.
  os2[26] = 0;
  os2[27] = 0;
  os2[28] = 255;
  os2[29] = 255;
  os2[30] = 0;
  os2[31] = 0;
  Bytes array = {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const Bytes& file : {os2}) {
    TMemoryStream s(file);
    TBitmapGraphic image;
    image.LoadFromStream(s);
    ASSERT_EQ(image.ImageFormat(), ifBilevel);
    EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(255, 0, 0));
    EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(0, 0, 255));
  }
  // A bitmap array: its first bitmap follows the 14-byte array header, and
  // the pixel offset counts from the start of the file.
  Bytes with_array = array;
  with_array.insert(with_array.end(), os2.begin(), os2.end());
  with_array[14 + 10] = 32 + 14;
  TMemoryStream s(with_array);
  TBitmapGraphic image;
  image.LoadFromStream(s);
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(0, 0, 255));
}

TEST_F(BmpTest, WritesAWindows3Bitmap) {
  TBitmapGraphic image;
  test::FillPattern(image, 5, 3, ifColor16, 4);
  TMemoryStream stream;
  image.SaveToStream(stream);
  const Bytes& b = stream.Bytes();
  const std::uint32_t data_size = 3 * 4;
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Get32(b, 2), 118 + data_size);
  EXPECT_EQ(Get32(b, 10), 118u);
  EXPECT_EQ(Get32(b, 14), 40u);
  EXPECT_EQ(Get32(b, 46), 16u);
  EXPECT_EQ(b.size(), 118 + data_size);

  stream.SetPosition(0);
  EXPECT_TRUE(image.IsValidFormat(stream));
  EXPECT_EQ(stream.Position(), 0);
  TMemoryStream other(Bytes{'B', 'A', 0});
  EXPECT_FALSE(image.IsValidFormat(other));

  TBitmapGraphic empty;
  TMemoryStream out;
  EXPECT_THROW(empty.SaveToStream(out), EZuzezeriError);
  try {
    image.AppendToStream(out);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "The TBitmapGraphic format does not support multiple images");
  }
}

TEST_F(BmpTest, RegisteredByTheMainWindowRuleAfterTheModules) {
  RegisterImageFormats();
  RegisterBitmapGraphic();  // the main window's call: BMP is taken already
  int entries = 0;
  for (const auto& f : RegisteredGraphicFormats()) {
    if (f.extension == "BMP") {
      ++entries;
      EXPECT_EQ(f.description, "Bitmap file");
    }
  }
  EXPECT_EQ(entries, 1);
  EXPECT_STREQ(CreateGraphicForFile("photo.Bmp")->ClassName(), "TBitmapGraphic");
}

}  // namespace
}  // namespace pictova::imaging
