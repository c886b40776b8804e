// TTgaGraphic: the Targa entry's types, depths, row orders and run-length
// packets, and the writer.

#include <gtest/gtest.h>

#include <vector>

#include "image_test_util.h"
#include "imaging/formats/codec_image.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/tga_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the 18-byte Targa header from the type, depth and descriptor given, with a map of
// map_length 24-bit entries starting at map_first when map_length is above 0; only the low byte of
// width and height is stored, so sizes must stay below 256.
Bytes Header(int type, int depth, int width, int height, int descriptor = 0, int map_first = 0, int map_length = 0,
             int id_length = 0) {
  Bytes h(18, 0);
  h[0] = static_cast<std::uint8_t>(id_length);
  h[1] = map_length > 0 ? 1 : 0;
  h[2] = static_cast<std::uint8_t>(type);
  h[3] = static_cast<std::uint8_t>(map_first);
  h[4] = static_cast<std::uint8_t>(map_first >> 8);
  h[5] = static_cast<std::uint8_t>(map_length);
  h[6] = static_cast<std::uint8_t>(map_length >> 8);
  h[7] = map_length > 0 ? 24 : 0;
  h[12] = static_cast<std::uint8_t>(width);
  h[14] = static_cast<std::uint8_t>(height);
  h[16] = static_cast<std::uint8_t>(depth);
  h[17] = static_cast<std::uint8_t>(descriptor);
  return h;
}

// Returns a with b appended; a is taken by value, so the caller's vector is left unchanged.
Bytes Join(Bytes a, const Bytes& b) {
  a.resize(a.size() + b.size());
  std::copy(b.begin(), b.end(), a.end() - static_cast<std::ptrdiff_t>(b.size()));
  return a;
}

// Decodes the bytes through LoadFromStream on a memory stream, so no file is involved.
void Load(TTgaGraphic& image, const Bytes& file) {
  TMemoryStream stream(file);
  image.LoadFromStream(stream);
}

TEST(TgaTest, RowOrderAndSixteenBitPixels) {
  // 2 x 2 of 16-bit pixels, stored top row first and bottom row first.
  const Bytes top = {0xFF, 0x7F, 0x00, 0x80};      // 0x7FFF, 0x8000
  const Bytes bottom = {0x1F, 0x00, 0xE0, 0x03};   // blue, green
  TTgaGraphic a, b;
  // Descriptor 0x20 marks the top row first and 0x00 the bottom row first; a and b store the same
  // rows in opposite orders, so they must decode to the same picture.
  Load(a, Join(Join(Header(2, 16, 2, 2, 0x20), top), bottom));
  Load(b, Join(Join(Header(2, 16, 2, 2, 0x00), bottom), top));
  ASSERT_EQ(a.ImageFormat(), ifColor24);
  EXPECT_EQ(test::CountDifferentPixels(a, b), 0);
  // Each 5-bit channel is widened by a shift of three: 0x7FFF has 31 in every channel and gives
  // 248, while 0x8000 has only its top bit set and gives black.
  EXPECT_EQ(a.GetPixel(0, 0), MakeRgbValue(248, 248, 248));
  EXPECT_EQ(a.GetPixel(1, 0), MakeRgbValue(0, 0, 0));
  EXPECT_EQ(a.GetPixel(0, 1), MakeRgbValue(0, 0, 248));
  EXPECT_EQ(a.GetPixel(1, 1), MakeRgbValue(0, 248, 0));
}

TEST(TgaTest, LoadsAsAWholeWhateverTheLoadSettings) {
  const Bytes file = Join(Header(2, 16, 1, 1), Bytes{0x1F, 0x00});
  TTgaGraphic image;
  // LoadAllImages and LoadIndex keep the values set here, but the Targa file still loads as one
  // picture, with FrameCount 0.
  image.SetLoadAllImages(true);
  image.SetLoadIndex(3);
  Load(image, file);
  EXPECT_TRUE(image.LoadAllImages());
  EXPECT_EQ(image.LoadIndex(), 3);
  EXPECT_EQ(image.FrameCount(), 0);
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(0, 0, 248));
}

TEST(TgaTest, RunLengthPacketsCrossRows) {
  // 3 x 2 of 24 bits: a run of 4 red pixels, then 2 raw pixels.
  Bytes data = {0x83, 0, 0, 255, 0x01, 255, 0, 0, 0, 255, 0};
  TTgaGraphic image;
  Load(image, Join(Header(10, 24, 3, 2), data));
  // Bottom row first: row y = 1 is red, red, red; row 0 red, blue, green.
  EXPECT_EQ(image.GetPixel(2, 1), MakeRgbValue(255, 0, 0));
  // The run fills the whole bottom row and then the first pixel of row 0, so a packet does not
  // stop at the end of a row.
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(255, 0, 0));
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(0, 0, 255));
  EXPECT_EQ(image.GetPixel(2, 0), MakeRgbValue(0, 255, 0));
  // 32-bit pixels drop their fourth byte, also in packets.
  Bytes data32 = {0x81, 1, 2, 3, 99, 0x00, 4, 5, 6, 98};
  TTgaGraphic wide;
  Load(wide, Join(Header(10, 32, 3, 1), data32));
  EXPECT_EQ(wide.GetPixel(1, 0), MakeRgbValue(3, 2, 1));
  EXPECT_EQ(wide.GetPixel(2, 0), MakeRgbValue(6, 5, 4));
  // A packet cut short by the end of the file reads 255 for what is missing;
  // the end of the file where a packet should start is an error.
  Bytes cut = {0x01, 10, 20, 30};
  TTgaGraphic partial;
  // A raw packet of 2 holds only one pixel here, so the second pixel gets 255 in every channel.
  Load(partial, Join(Header(10, 24, 2, 1), cut));
  EXPECT_EQ(partial.GetPixel(1, 0), MakeRgbValue(255, 255, 255));
  TTgaGraphic short_file;
  // The first file's raw packet covers one pixel of four, and the file ends where the next packet
  // header should be; the uncompressed type 2 file, with 3 bytes for 4 pixels, is refused as well.
  EXPECT_THROW(Load(short_file, Join(Header(10, 24, 4, 1), {0x00, 1, 2, 3})), ECodecError);
  EXPECT_THROW(Load(short_file, Join(Header(2, 24, 4, 1), {1, 2, 3})), ECodecError);
}

TEST(TgaTest, GrayAndColourMaps) {
  TTgaGraphic gray;
  // Type 3, 8-bit gray, loads as ifColor256 with a gray ramp palette (entry 37 holds 37) and keeps
  // each stored value as the pixel's index.
  Load(gray, Join(Header(3, 8, 2, 1), {7, 200}));
  ASSERT_EQ(gray.ImageFormat(), ifColor256);
  EXPECT_EQ(gray.GetPaletteIndex(1, 0), 200);
  EXPECT_EQ(gray.GetPixel(1, 0), MakeRgbValue(200, 200, 200));
  EXPECT_EQ(gray.GetLogPalette().palPalEntry[37].peGreen, 37);

  // A map of 2 entries starting at 16 (blue, green, red each), after an
  // identification field of 3 bytes.
  Bytes file = Join(Header(1, 8, 2, 1, 0, 16, 2, 3), {'a', 'b', 'c', 10, 20, 30, 40, 50, 60, 16, 17});
  // The three identification bytes are skipped before the map; map entry 0, stored as (10, 20,
  // 30), lands at index 16, so pixel index 16 reads RGB (30, 20, 10), and indices below 16 stay
  // black.
  TTgaGraphic mapped;
  Load(mapped, file);
  const TLogPalette& p = mapped.GetLogPalette();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p.palPalEntry[i].peRed | p.palPalEntry[i].peGreen | p.palPalEntry[i].peBlue, 0);
  }
  EXPECT_EQ(mapped.GetPixel(0, 0), MakeRgbValue(30, 20, 10));
  EXPECT_EQ(mapped.GetPixel(1, 0), MakeRgbValue(60, 50, 40));
  // Entries beyond 255 are not stored; index 255 still is.
  Bytes high = Join(Header(1, 8, 1, 1, 0, 255, 2), {1, 2, 3, 4, 5, 6, 255});
  // The map starts at 255 with two entries; the second would be index 256 and is dropped, while
  // pixel index 255 reads the first, stored as (1, 2, 3), as RGB (3, 2, 1).
  TTgaGraphic edge;
  Load(edge, high);
  EXPECT_EQ(edge.GetPixel(0, 0), MakeRgbValue(3, 2, 1));
}

TEST(TgaTest, HeadersThatAreRefused) {
  // Refused in turn: a colour-mapped file at 16 bits, true colour at 8 bits, gray at 24 bits,
  // image type 4, and a width of 0; each gets 64 zero bytes after the header, so the file is not
  // short.
  TTgaGraphic image;
  for (const Bytes& h : {Header(1, 16, 2, 2), Header(2, 8, 2, 2), Header(3, 24, 2, 2), Header(4, 8, 2, 2),
                         Header(2, 24, 0, 2)}) {
    TMemoryStream s(Join(h, Bytes(64, 0)));
    // For the width-0 header only the load has to fail; for every header the stream position must
    // still be 0 after the check, so the check does not consume bytes.
    EXPECT_FALSE(image.IsValidFormat(s) && h[12] != 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_THROW(image.LoadFromStream(s), ECodecError);
  }
  Bytes map16 = Header(1, 8, 2, 2, 0, 0, 2);
  // Byte 7 is the map entry size; 16-bit map entries are refused by both the check and the load.
  map16[7] = 16;
  TMemoryStream s(Join(map16, Bytes(64, 0)));
  EXPECT_FALSE(image.IsValidFormat(s));
  EXPECT_THROW(image.LoadFromStream(s), ECodecError);
  TMemoryStream good(Join(Header(2, 32, 1, 1), Bytes(4, 0)));
  EXPECT_TRUE(image.IsValidFormat(good));
}

TEST(TgaTest, WritesColourMappedAndTrueColourFiles) {
  for (TDibFormat format : {ifColor256, ifGrayShades256, ifColor24}) {
    TTgaGraphic image;
    test::FillPattern(image, 7, 3, format, 6);
    TMemoryStream stream;
    image.SaveToStream(stream);
    const Bytes& b = stream.Bytes();
    // ifColor256 and ifGrayShades256 are written colour-mapped (type 1, 256 map entries, 8-bit
    // indices) and ifColor24 as true colour (type 2, 24 bits); descriptor 0 means the bottom row
    // comes first.
    const bool mapped = format != ifColor24;
    EXPECT_EQ(b[1], mapped ? 1 : 0);
    EXPECT_EQ(b[2], mapped ? 1 : 2);
    EXPECT_EQ(b[5] | b[6] << 8, mapped ? 256 : 0);
    EXPECT_EQ(b[16], mapped ? 8 : 24);
    EXPECT_EQ(b[17], 0);
    // No run-length packing: 7 x 3 pixels take 768 map bytes plus 21 index bytes when mapped, or
    // 63 bytes at three bytes a pixel.
    EXPECT_EQ(b.size(), 18u + (mapped ? 768 + 21 : 63));
    stream.SetPosition(0);
    TTgaGraphic back;
    back.LoadFromStream(stream);
    EXPECT_EQ(test::CountDifferentPixels(back, image), 0);
    if (format == ifColor256) {
      for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(back.GetLogPalette().palPalEntry[i].peRed, image.GetLogPalette().palPalEntry[i].peRed);
      }
      EXPECT_EQ(back.GetPaletteIndex(4, 1), image.GetPaletteIndex(4, 1));
    }
  }
  // Bilevel, 16-shade and 16-colour images are refused with ETgaError, and nothing reaches the
  // stream.
  for (TDibFormat format : {ifBilevel, ifGrayShades16, ifColor16}) {
    TTgaGraphic image;
    image.NewImage(4, 4, format, nullptr, 0, 0);
    TMemoryStream stream;
    try {
      image.SaveToStream(stream);
      ADD_FAILURE();
    } catch (const ETgaError& e) {
      EXPECT_STREQ(e.what(), "TARGA image must be true color or 8 bit with palette");
    }
    EXPECT_EQ(stream.Size(), 0);
  }
}

TEST(TgaTest, RegisteredExtensions) {
  // Registration must map TGA, VST and AFI to TTgaGraphic, each extension with its own
  // description.
  RegisterImageFormats();
  const struct {
    const char* extension;
    const char* description;
  } want[] = {{"TGA", "Truevision Targa"}, {"VST", "Truevision Vista"}, {"AFI", "Truevision Targa"}};
  for (const auto& w : want) {
    bool found = false;
    for (const auto& f : RegisteredGraphicFormats()) {
      if (f.extension == w.extension) {
        found = true;
        EXPECT_EQ(f.description, w.description);
        EXPECT_STREQ(f.graphic_class->name, "TTgaGraphic");
      }
    }
    EXPECT_TRUE(found) << w.extension;
  }
}

}  // namespace
}  // namespace pictova::imaging
