// The stream codec layer: its table and dispatcher, option words, result
// codes, and the bridge to TDibGraphic (palettes, progress, errors).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/codec.h"
#include "imaging/formats/codec_image.h"
#include "imaging/negative_transform.h"
#include "imaging/stream.h"

namespace pictova::imaging {
namespace {

// A 1-bit Windows bitmap of 8 x 1 pixels whose bits are 0xF0 and whose
// palette is `c0`, `c1` (blue, green, red).
std::vector<std::uint8_t> OneBitBmp(std::array<std::uint8_t, 3> c0, std::array<std::uint8_t, 3> c1) {
  // Builds 66 bytes: the 14-byte file header and 40-byte info header end at 54, two 4-byte palette
  // entries end at 62, and one row follows. An 8-pixel 1-bit row is one byte, padded to 4. Only
  // the low byte of the size is written, which is enough because 66 < 256. The compression field
  // stays 0.
  std::vector<std::uint8_t> b(62 + 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[2] = static_cast<std::uint8_t>(b.size());
  b[10] = 62;
  b[14] = 40;
  b[18] = 8;   // width
  b[22] = 1;   // height
  b[26] = 1;   // planes
  b[28] = 1;   // bits
  b[46] = 2;   // colours used
  std::memcpy(&b[54], c0.data(), 3);
  std::memcpy(&b[58], c1.data(), 3);
  // 0xF0 makes pixels 0-3 use entry 1 and pixels 4-7 use entry 0.
  b[62] = 0xF0;
  return b;
}

TEST(CodecTest, TableAndTypeGuess) {
  // The table has exactly three entries. An index past the end returns nullptr.
  ASSERT_EQ(CodecFormatCount(), 3);
  const struct {
    const char* short_name;
    const char* long_name;
    const char* extensions;
    std::uint8_t capabilities;
  } want[] = {{"Bitmap", "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF},
              {"PCX", "ZSoft PC Paintbrush Image format", "PCX PCC", 0xFF},
              {"Targa", "Truevision Targa/Vista bitmap", "TGA VST AFI", 0xCC}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(CodecFormat(i)->short_name, want[i].short_name);
    EXPECT_STREQ(CodecFormat(i)->long_name, want[i].long_name);
    EXPECT_STREQ(CodecFormat(i)->extensions, want[i].extensions);
    EXPECT_EQ(CodecFormat(i)->capabilities, want[i].capabilities);
  }
  EXPECT_EQ(CodecFormat(3), nullptr);

  // Extensions match case-insensitively against the listed names. Only the text after the last dot
  // of the last path component counts, with '/' or '\\' as separators: "a.b.vst" is Targa,
  // "dir.pcx/file" matches nothing, and so does a name with no dot.
  const struct {
    const char* name;
    int result;
    int type;
  } cases[] = {{"File.bmp", kCodecOk, 0},  {"FILE.BMP", kCodecOk, 0},     {"a/b.Rl8", kCodecOk, 0},
               {"x.pcx", kCodecOk, 1},     {"x.PCC", kCodecOk, 1},       {"File.tga", kCodecOk, 2},
               {"a.b.vst", kCodecOk, 2},   {"q.AFI", kCodecOk, 2},       {"dir.pcx/file", kCodecNotFound, -1},
               {"dir.tga\\file", kCodecNotFound, -1}, {"noext", kCodecNotFound, -1}, {"x.png", kCodecNotFound, -1}};
  for (const auto& c : cases) {
    int type = -1;
    EXPECT_EQ(CodecGuessFileType(c.name, &type), c.result) << c.name;
    if (c.result == kCodecOk) {
      EXPECT_EQ(type, c.type) << c.name;
    }
  }
  int type = 0;
  // A null name is a bad argument, not a failed guess.
  EXPECT_EQ(CodecGuessFileType(nullptr, &type), kCodecBadArgument);
  EXPECT_EQ(CodecInit(), 0);
  EXPECT_EQ(CodecDeinit(), 0);
}

// Options match whole words only, ignoring case. Commas, spaces and tabs separate words, so "invb"
// does not contain "inv". An empty or null option string matches nothing.
TEST(CodecTest, OptionsAreWholeWords) {
  EXPECT_TRUE(HasCodecOption("inv", "inv"));
  EXPECT_TRUE(HasCodecOption("trunc,INV", "inv"));
  EXPECT_TRUE(HasCodecOption(" a\tInv ", "inv"));
  EXPECT_FALSE(HasCodecOption("invb", "inv"));
  EXPECT_TRUE(HasCodecOption("invb", "invb"));
  EXPECT_FALSE(HasCodecOption("", "inv"));
  EXPECT_FALSE(HasCodecOption(nullptr, "inv"));
}

TEST(CodecTest, MissingArgumentsAndWritersAreCodes) {
  TMemoryStream stream(OneBitBmp({0, 0, 0}, {255, 255, 255}));
  TCodecImage record;
  // Each null name, option string, record, palette or pixel pointer is refused with
  // kCodecBadArgument before any reading.
  EXPECT_EQ(CodecReadHeader(nullptr, &stream, 0, &record, ""), kCodecBadArgument);
  EXPECT_EQ(CodecReadHeader("File.bmp", &stream, 0, &record, nullptr), kCodecBadArgument);
  EXPECT_EQ(CodecReadHeader("File.bmp", &stream, 0, nullptr, ""), kCodecBadArgument);
  EXPECT_EQ(CodecReadPalette(&stream, 0, &record, nullptr), kCodecBadArgument);
  EXPECT_EQ(CodecReadData(&stream, 0, &record, nullptr, nullptr, nullptr), kCodecBadArgument);
  // With "inv", the header of OneBitBmp reads as 8 x 1 at 1 bit per pixel.
  ASSERT_EQ(CodecReadHeader("File.bmp", &stream, 0, &record, "inv"), kCodecOk);
  EXPECT_EQ(record.width, 8);
  EXPECT_EQ(record.height, 1);
  EXPECT_EQ(record.bits_per_pixel, 1);
  TCodecPalette palette{};
  std::uint8_t pixels[4] = {};
  // No operation of the system writes bitmaps through the layer.
  EXPECT_EQ(CodecWrite("File.bmp", &stream, 0, &record, &palette, pixels, "", nullptr, nullptr), kCodecNotSupported);
  // This call, whose option string is null, is refused as a bad argument rather than attempted.
  EXPECT_EQ(CodecWrite("File.pcx", &stream, 1, &record, &palette, pixels, nullptr, nullptr, nullptr),
            kCodecBadArgument);
}

// Only a palette with white at entry 0 and black at entry 1 is reordered. Its entries are swapped
// to black then white, and the bits are inverted, so 0xF0 becomes 0x0F. The other two palettes,
// including blue and yellow, keep their order and bits.
TEST(CodecTest, BlackOnEntryOneIsNormalised) {
  struct Case {
    std::array<std::uint8_t, 3> c0, c1;  // blue, green, red
    TRgbValue want0, want1;
    std::uint8_t want_bits;
  } cases[] = {
      {{255, 255, 255}, {0, 0, 0}, MakeRgbValue(0, 0, 0), MakeRgbValue(255, 255, 255), 0x0F},
      {{0, 0, 0}, {255, 255, 255}, MakeRgbValue(0, 0, 0), MakeRgbValue(255, 255, 255), 0xF0},
      {{255, 0, 0}, {0, 255, 255}, MakeRgbValue(0, 0, 255), MakeRgbValue(255, 255, 0), 0xF0},  // blue, yellow
  };
  for (const Case& c : cases) {
    TMemoryStream stream(OneBitBmp(c.c0, c.c1));
    TDibGraphic image;
    ReadCodecImage(stream, image, "File.bmp", nullptr, "inv");
    ASSERT_EQ(image.ImageFormat(), ifBilevel);
    const TLogPalette& p = image.GetLogPalette();
    EXPECT_EQ(MakeRgbValue(p.palPalEntry[0].peRed, p.palPalEntry[0].peGreen, p.palPalEntry[0].peBlue), c.want0);
    EXPECT_EQ(MakeRgbValue(p.palPalEntry[1].peRed, p.palPalEntry[1].peGreen, p.palPalEntry[1].peBlue), c.want1);
    EXPECT_EQ(image.ScanLine(0)[0], c.want_bits);
    // The picture is the file's: the first four pixels show entry 1's colour.
    EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(c.c1[2], c.c1[1], c.c1[0]));
    EXPECT_EQ(image.GetPixel(7, 0), MakeRgbValue(c.c0[2], c.c0[1], c.c0[0]));
  }
  // Without "inv" the BMP entry swaps a 1-bit palette as it reads it.
  TMemoryStream stream(OneBitBmp({0, 0, 255}, {0, 255, 0}));  // red, green
  TCodecImage record;
  ASSERT_EQ(CodecReadHeader("File.bmp", &stream, 0, &record, ""), kCodecOk);
  TCodecPalette palette{};
  ASSERT_EQ(CodecReadPalette(&stream, 0, &record, &palette), kCodecOk);
  EXPECT_EQ(palette[0].green, 255);
  EXPECT_EQ(palette[1].red, 255);
}

TEST(CodecTest, BridgeErrorsCarryFixedTexts) {
  // Returns the ECodecError text, or "no error" if the call does not throw. Any other exception
  // passes straight through.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const ECodecError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  TDibGraphic image;
  TMemoryStream garbage(std::vector<std::uint8_t>(200, 0x55));
  // An unknown extension fails at the guess step. A known Targa extension on bytes of 0x55 fails
  // at the header step.
  EXPECT_EQ(message([&] { ReadCodecImage(garbage, image, "File.xyz", nullptr, ""); }),
            "codec_guess_filetype failed.");
  EXPECT_EQ(message([&] { ReadCodecImage(garbage, image, "File.tga", nullptr, ""); }), "codec_read_header failed.");
  std::vector<std::uint8_t> bitfields = OneBitBmp({0, 0, 0}, {255, 255, 255});
  // Bytes 28 and 30 are the bit count and compression fields that OneBitBmp left at 1 and 0.
  bitfields[28] = 8;  // 8 bits ...
  bitfields[30] = 3;  // ... with bit-field masks: no entry reads that
  TMemoryStream stream(bitfields);
  EXPECT_EQ(message([&] { ReadCodecImage(stream, image, "File.bmp", nullptr, "inv"); }), "codec_read_data failed.");
  TDibGraphic empty;
  TMemoryStream out;
  // Writing an empty image fails with the same text whether the target is PCX or BMP.
  EXPECT_EQ(message([&] { WriteCodecImage(out, empty, "File.pcx", nullptr); }), "codec_write failed.");
  EXPECT_EQ(message([&] { WriteCodecImage(out, empty, "File.bmp", nullptr); }), "codec_write failed.");
}

TEST(CodecTest, GrayImagesAreWrittenWithTheirDepthAndPalette) {
  for (TDibFormat format : {ifGrayShades16, ifGrayShades256}) {
    TDibGraphic image;
    test::FillPattern(image, 9, 4, format, 2);
    TMemoryStream stream;
    WriteCodecImage(stream, image, "File.pcx", nullptr);
    const auto& b = stream.Bytes();
    // In the PCX header, byte 3 is bits per pixel and byte 65 is the plane count. A 16-shade image
    // uses the 16-entry header palette at offset 16, which must be the ramp 0, 17, ..., 255.
    EXPECT_EQ(b[3], format == ifGrayShades16 ? 4 : 8);
    EXPECT_EQ(b[65], 1);
    if (format == ifGrayShades16) {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(b[16 + 3 * i], 17 * i);
    } else {
      // A 256-colour PCX ends with a marker byte (12) and 768 palette bytes, so the trailer starts
      // 769 bytes before the end. Each entry's first byte must equal its index.
      const std::size_t trailer = b.size() - 769;
      EXPECT_EQ(b[trailer], 12);
      for (int i = 0; i < 256; ++i) EXPECT_EQ(b[trailer + 1 + 3 * i], i);
    }
    // Reading the file back must reproduce every pixel.
    stream.SetPosition(0);
    TDibGraphic back;
    ReadCodecImage(stream, back, "File.pcx", nullptr, "");
    EXPECT_EQ(test::CountDifferentPixels(back, image), 0);
  }
}

// Both writers and both readers must report at least once each, starting at 0 and ending at 100,
// with no value repeated back to back. Writes must give more than 50 reports for 300 rows.
TEST(CodecTest, ProgressRunsOnceFromZeroToHundred) {
  TDibGraphic image;
  test::FillPattern(image, 40, 300, ifColor24, 4);
  for (const char* type : {"File.pcx", "File.tga"}) {
    std::vector<int> seen;
    TMemoryStream stream;
    WriteCodecImage(stream, image, type, [&](int p) { seen.push_back(p); });
    ASSERT_GT(seen.size(), 50u) << type;
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
    seen.clear();
    stream.SetPosition(0);
    TDibGraphic back;
    ReadCodecImage(stream, back, type, [&](int p) { seen.push_back(p); }, "");
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
  }
}

TEST(CodecTest, ProgressCanGoToTheImagesOwnEvent) {
  TDibGraphic image;
  test::FillPattern(image, 20, 100, ifColor256, 5);
  std::vector<int> seen;
  image.OnImageProgress = [&](const void* sender, std::uint8_t p) {
    EXPECT_EQ(sender, &image);
    seen.push_back(p);
  };
  TMemoryStream stream;
  // With the callback argument left out, progress goes to the image's OnImageProgress, with the
  // image as sender.
  WriteCodecImage(stream, image, "File.pcx");  // the image's own event
  ASSERT_GT(seen.size(), 2u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  TMemoryStream quiet;
  // Passing nullptr explicitly silences progress. The bytes written must be identical, so
  // reporting never changes the output.
  WriteCodecImage(quiet, image, "File.pcx", nullptr);
  EXPECT_EQ(quiet.Bytes(), stream.Bytes());

  TDibGraphic back;
  std::vector<int> read;
  back.OnImageProgress = [&](const void* sender, std::uint8_t p) {
    EXPECT_EQ(sender, &back);
    read.push_back(p);
  };
  stream.SetPosition(0);
  // On reading, the target's event is passed explicitly as the callback, and the sender must still
  // be `back`.
  ReadCodecImage(stream, back, "File.pcx", back.OnImageProgress, "");
  ASSERT_GT(read.size(), 2u);
  EXPECT_EQ(read.front(), 0);
  EXPECT_EQ(read.back(), 100);
  EXPECT_EQ(test::CountDifferentPixels(back, image), 0);
}

// In each format, row 2 must have red and blue inverted to 255 minus the old value, and a second
// Apply must restore every pixel.
TEST(NegativeTransformTest, InvertsEachFormatAndTwiceIsIdentity) {
  for (TDibFormat format : {ifBilevel, ifGrayShades16, ifGrayShades256, ifColor16, ifColor256, ifColor24}) {
    TDibGraphic image, original;
    test::FillPattern(image, 13, 5, format, 9);
    original.Assign(&image);
    TNegativeTransform negative;
    negative.Apply(image);
    for (int x = 0; x < 13; ++x) {
      const TRgbValue was = original.GetPixel(x, 2), now = image.GetPixel(x, 2);
      EXPECT_EQ(RedOf(now), 255 - RedOf(was)) << int(format);
      EXPECT_EQ(BlueOf(now), 255 - BlueOf(was)) << int(format);
    }
    // For ifColor256, the palette index stays the same, so the negative must be applied to the
    // palette rather than to the indices.
    if (format == ifColor256) {
      EXPECT_EQ(image.GetPaletteIndex(3, 3), original.GetPaletteIndex(3, 3));
    }
    negative.Apply(image);
    EXPECT_EQ(test::CountDifferentPixels(image, original), 0) << int(format);
  }
}

}  // namespace
}  // namespace pictova::imaging
