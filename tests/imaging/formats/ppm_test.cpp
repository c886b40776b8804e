// TPpmGraphic: the six portable formats, their headers, samples and maximum
// values, and the text and binary writers.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/ppm_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {
namespace {

// Wraps the characters of text as the stream's bytes, so headers and samples can be written as
// string literals.
TMemoryStream Stream(const std::string& text) {
  return TMemoryStream(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string Text(TMemoryStream& stream) { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

// Saves into a fresh stream and returns the file as text, so whole outputs can be compared with
// expected strings.
std::string Save(TPpmGraphic& image) {
  TMemoryStream out;
  image.SaveToStream(out);
  return Text(out);
}

TEST(PpmTest, BitmapsInTextAndBinary) {
  // Plain P1 accepts digits separated by whitespace, digits run together, or everything on one
  // line; 1 is black, so each form gives rows 1 0 1 and 0 1 0.
  for (const char* file : {"P1\n3 2\n1 0 1\n0 1 0\n", "P1\n3 2\n101010\n", "P1 3 2 1 0 1 0 1 0"}) {
    auto stream = Stream(file);
    TPpmGraphic image;
    image.LoadFromStream(stream);
    ASSERT_EQ(image.ImageFormat(), ifBilevel) << file;
    EXPECT_FALSE(image.BinaryFormat);
    EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(0, 0, 0)) << file;
    EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(255, 255, 255)) << file;
    EXPECT_EQ(image.GetPixel(1, 1), MakeRgbValue(0, 0, 0)) << file;
    // The writer puts the magic, a fixed comment line and the size on their own lines, then the
    // samples of this small image on one line.
    EXPECT_EQ(Save(image), "P1\n# Created By Ruvevezo Zizar Azaravo\n3 2\n1 0 1 0 1 0\n");
  }
  // P4: a 10-pixel row takes 2 bytes.
  std::string p4 = "P4\n10 2\n";
  // 0xC0 makes pixels 0 and 1 black; 0x40 sets the second bit of the second byte, pixel 9, and
  // leaves pixel 8 white; the last six bits of each row are padding.
  p4 += std::string{'\xC0', '\x40', '\x00', '\x00'};
  auto stream = Stream(p4);
  TPpmGraphic image;
  image.LoadFromStream(stream);
  EXPECT_TRUE(image.BinaryFormat);
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(0, 0, 0));
  EXPECT_EQ(image.GetPixel(9, 0), MakeRgbValue(0, 0, 0));
  EXPECT_EQ(image.GetPixel(8, 0), MakeRgbValue(255, 255, 255));
  const std::string written = Save(image);
  // The last four bytes, the pixel data, come back identical, so the image is written as P4 again
  // with the same packing and padding.
  EXPECT_EQ(written.substr(written.size() - 4), p4.substr(p4.size() - 4));

  // White on black: 1 still means the dark colour.
  const TLogPalette inverted = test::WhiteOnBlackPalette();
  TPpmGraphic white_first;
  white_first.NewImage(2, 1, ifBilevel, &inverted, 0, 0);
  // Index 1 is black in this palette, and the writer emits 1 for the black pixel and 0 for white
  // whatever the indices are.
  white_first.SetPaletteIndex(1, 0, 1);  // black
  EXPECT_EQ(Save(white_first), "P1\n# Created By Ruvevezo Zizar Azaravo\n2 1\n0 1\n");
}

TEST(PpmTest, HeadersWithCommentsAndSamples) {
  auto p5 = Stream(std::string("P5\n2 1\n255\n") + std::string{'\0', '\xFF'});
  TPpmGraphic image;
  image.LoadFromStream(p5);
  ASSERT_EQ(image.ImageFormat(), ifGrayShades256);
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(0, 0, 0));
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(255, 255, 255));

  // Comments may follow the magic, follow the width on the same line and end with CR LF, and the
  // header is still read.
  auto commented = Stream("P3\n# a comment\n2 # width\r\n# more\n1\n255 10 20 30 40 50 60\n");
  image.LoadFromStream(commented);
  ASSERT_EQ(image.ImageFormat(), ifColor24);
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(10, 20, 30));
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(40, 50, 60));

  // Maximum values scale the samples; above 255 binary samples take two
  // bytes, most significant first.
  auto p2 = Stream("P2 3 1 15 0 15 8");
  image.LoadFromStream(p2);
  // Samples are scaled to 255: with maximum 15, 15 gives 255 and 8 gives 8 × 255 / 15 = 136.
  EXPECT_EQ(image.GetPaletteIndex(1, 0), 255);
  EXPECT_EQ(image.GetPaletteIndex(2, 0), 136);
  auto deep = Stream(std::string("P6 1 1 65535\n") + std::string{'\x12', '\x34', '\xFF', '\xFF', '\0', '\0'});
  image.LoadFromStream(deep);
  // With maximum 65535 each binary sample is two bytes: 0x1234 scales to 18 = 0x12 and 0xFFFF to
  // 255.
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(0x12, 255, 0));
  auto plain_deep = Stream("P3 1 1 65535 65535 32896 0");
  image.LoadFromStream(plain_deep);
  // 32896 is 128 × 257, so it scales to exactly 128.
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(255, 128, 0));
}

TEST(PpmTest, WritersChooseTheirKind) {
  TPpmGraphic image;
  test::FillPattern(image, 40, 3, ifColor24, 2);
  const std::string text = Save(image);
  EXPECT_EQ(text.substr(0, 3), "P3\n");
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // 120 pixels cannot fit on one text line, so they must be wrapped, with no line longer than 69
    // characters.
    EXPECT_LE(line.size(), 69u) << line;
    ++count;
  }
  EXPECT_GT(count, 10);

  image.BinaryFormat = true;
  const std::string binary = Save(image);
  EXPECT_EQ(binary.substr(0, 3), "P6\n");
  // The binary file is the header plus exactly three bytes per pixel, with no separators.
  EXPECT_EQ(binary.size(), std::string("P6\n# Created By Ruvevezo Zizar Azaravo\n40 3\n255\n").size() + 40 * 3 * 3);
  auto again = Stream(binary);
  TPpmGraphic loaded;
  loaded.LoadFromStream(again);
  EXPECT_TRUE(loaded.BinaryFormat);
  // BinaryFormat is read back from the P6 magic, so saving again gives P6.
  EXPECT_EQ(Save(loaded).substr(0, 3), "P6\n");
  EXPECT_EQ(test::CountDifferentPixels(loaded, image), 0);

  // Gray images write their palette's levels: 16 grays as 0, 17 ... 255.
  TPpmGraphic gray;
  gray.NewImage(3, 1, ifGrayShades16, nullptr, 0, 0);
  gray.SetPaletteIndex(1, 0, 1);
  gray.SetPaletteIndex(2, 0, 15);
  // Index n of 16 grays is written as level n × 17 with maximum 255, so 1 gives 17 and 15 gives
  // 255.
  EXPECT_EQ(Save(gray), "P2\n# Created By Ruvevezo Zizar Azaravo\n3 1\n255\n0 17 255\n");
  TPpmGraphic colour16;
  colour16.NewImage(1, 1, ifColor16, nullptr, 0, 0);
  colour16.BinaryFormat = true;
  // A palette colour image written in binary becomes P6, full RGB.
  EXPECT_EQ(Save(colour16).substr(0, 3), "P6\n");
}

TEST(PpmTest, BrokenFilesAreNotValid) {
  // In order: an empty file, an unsupported magic, a wrong letter, two samples missing, two bytes
  // missing, maximum 0 and maximum above 65535; each must give the same message.
  for (const char* file : {"", "P7 1 1 255 0", "Q6", "P3 2 1 255 1 2 3 4", "P5 2 2 255 ab", "P2 1 1 0 0",
                           "P2 1 1 70000 0"}) {
    auto stream = Stream(file);
    TPpmGraphic image;
    try {
      image.LoadFromStream(stream);
      ADD_FAILURE() << file;
    } catch (const EZuzezeriError& e) {
      EXPECT_STREQ(e.what(), "Not a valid PPM file") << file;
    }
  }
  // A zero width is refused with the same error type.
  auto zero = Stream("P2 0 1 255");
  TPpmGraphic image;
  EXPECT_THROW(image.LoadFromStream(zero), EZuzezeriError);
  // Dimensions this large are refused with the format's error.
  auto huge = Stream("P6 99999999999 99999999999 255");
  EXPECT_THROW(image.LoadFromStream(huge), EZuzezeriError);

  auto valid = Stream("P4");
  // IsValidFormat looks only at the magic, so "P4" alone passes, and it restores the position.
  EXPECT_TRUE(image.IsValidFormat(valid));
  EXPECT_EQ(valid.Position(), 0);
  auto invalid = Stream("P0");
  EXPECT_FALSE(image.IsValidFormat(invalid));
  TPpmGraphic empty;
  TMemoryStream out;
  // An image without pixels cannot be saved.
  EXPECT_THROW(empty.SaveToStream(out), EZuzezeriError);

  RegisterImageFormats();
  const struct {
    const char* extension;
    const char* description;
  } want[] = {{"PPM", "Portable Pixelmap"}, {"PGM", "Portable Greymap"}, {"PBM", "Portable Bitmap"}};
  // Each extension must be registered exactly once, with its own description and TPpmGraphic as
  // the class.
  for (const auto& w : want) {
    int found = 0;
    for (const auto& f : RegisteredGraphicFormats()) {
      if (f.extension == w.extension) {
        ++found;
        EXPECT_EQ(f.description, w.description);
        EXPECT_STREQ(f.graphic_class->name, "TPpmGraphic");
      }
    }
    EXPECT_EQ(found, 1) << w.extension;
  }
}

}  // namespace
}  // namespace pictova::imaging
