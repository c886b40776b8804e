// TPngGraphic: colour types and depths, gamma, background and
// transparency, resolution, chunks written (checked by pngcheck), errors.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/png_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds PNG files chunk by chunk.
class PngBuilder {
 public:
  // Writes the 8-byte PNG signature, then an IHDR chunk of big-endian width and height followed by
  // depth, colour type, compression 0, filter 0 and the interlace flag, so every builder begins
  // with a complete header before any other chunk is added.
  PngBuilder(int width, int height, int depth, int color_type, int interlace = 0) : width_(width), height_(height) {
    bytes_ = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    Bytes ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(width));
    Put32(ihdr, static_cast<std::uint32_t>(height));
    for (int v : {depth, color_type, 0, 0, interlace}) ihdr.push_back(static_cast<std::uint8_t>(v));
    Chunk("IHDR", ihdr);
  }
  // Appends one chunk as length, type, data, CRC and returns the builder so that chunks can be
  // chained; chunks appear in the file in call order, so a test controls exactly where bKGD, tRNS
  // or PLTE sits relative to IDAT.
  PngBuilder& Chunk(const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.resize(4 + data.size());
    std::copy(data.begin(), data.end(), body.begin() + 4);
    // The length field counts only the data, not the four type bytes, so it is written from
    // data.size() rather than body.size().
    Put32(bytes_, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = bytes_.size();
    bytes_.resize(at + body.size());
    std::copy(body.begin(), body.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    // The CRC is taken over type and data together, which is why both were first gathered in body,
    // while the length field stays outside it.
    Put32(bytes_, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return *this;
  }
  // Each value becomes four big-endian bytes; gAMA {45455}, for example, gives one 4-byte chunk
  // that a reader sees as 0.45455.
  PngBuilder& U32Chunk(const char* type, std::initializer_list<std::uint32_t> values) {
    Bytes data;
    for (std::uint32_t v : values) Put32(data, v);
    return Chunk(type, data);
  }
  // Rows of raw bytes (filter 0 is added), then IEND.
  Bytes Finish(const std::vector<Bytes>& rows) {
    // Each row gets a leading 0 filter byte and its bytes are copied unchanged, so callers must
    // pack low-depth samples themselves (four 2-bit pixels in one byte, as 0x1B) and nothing
    // arranges interlace passes. All rows go into a single IDAT, and each call appends another
    // IDAT and IEND to the same bytes.
    Bytes raw;
    for (const Bytes& row : rows) {
      raw.push_back(0);
      for (std::uint8_t b : row) raw.push_back(b);
    }
    // compressBound gives zlib's worst-case output size; compress then writes the real size back
    // into size, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    Chunk("IDAT", packed);
    Chunk("IEND", {});
    return bytes_;
  }

 private:
  // PNG stores integers most significant byte first; the shifts 24, 16, 8 and 0 emit 3780, for
  // example, as 00 00 0E C4.
  static void Put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  int width_, height_;
  Bytes bytes_;
};

class PngTest : public pictova::test::ScratchTest {
 protected:
  // pngcheck -v on a file we wrote; returns its report.
  std::string Check(TPngGraphic& image, const std::string& name) {
    // The image is saved to a named file because pngcheck reads files; the test fails unless the
    // tool exits successfully and its verbose report says no errors were found, and the report is
    // returned for callers to search.
    image.SaveToFile(Path(name).string());
    const auto r = pictova::test::Run({"pngcheck", "-v", Path(name).string()});
    EXPECT_TRUE(r.ok()) << name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
    return r.out;
  }
  // Loads from memory, so builder output never has to be written to disk.
  static void Load(TPngGraphic& image, const Bytes& file) {
    TMemoryStream stream(file);
    image.LoadFromStream(stream);
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(PngTest, EveryWrittenFileIsCleanForPngcheck) {
  PICTOVA_REQUIRE_TOOL("pngcheck");
  // Indexed by the TDibFormat value, so these six names must follow the order of ifBilevel through
  // ifColor24 that the loop below also uses.
  const char* color_type[] = {"1-bit grayscale", "4-bit grayscale", "8-bit grayscale",
                              "4-bit palette",   "8-bit palette",   "24-bit RGB"};
  for (TDibFormat format : {ifBilevel, ifGrayShades16, ifGrayShades256, ifColor16, ifColor256, ifColor24}) {
    TPngGraphic image;
    test::FillPattern(image, 19, 7, format, 3);
    // The format number goes into the file name so each format gets its own file and report.
    const std::string report = Check(image, "n" + std::to_string(format) + ".png");
    EXPECT_TRUE(Has(report, color_type[format])) << report;
    // A new image: interlaced, zlib level 5, gamma 0.5, the resolution.
    EXPECT_TRUE(Has(report, ", interlaced")) << report;
    // pngcheck only sees the two-bit level field of the zlib header, which zlib sets to fast for
    // levels 2 to 5, maximum for 7 to 9 and superfast for 0 and 1; that is all these checks can
    // tell apart.
    EXPECT_TRUE(Has(report, "fast compression")) << report;
    EXPECT_TRUE(Has(report, "gAMA at")) << report;
    EXPECT_TRUE(Has(report, "0.50000")) << report;
    // 96 dots per inch is 96 / 0.0254 = 3779.5 pixels per metre, written rounded as 3780.
    EXPECT_TRUE(Has(report, "3780x3780 pixels/meter (96 dpi)")) << report;
    // With HasBackground and WriteTransparency left false, neither chunk is written.
    EXPECT_FALSE(Has(report, "bKGD")) << report;
    EXPECT_FALSE(Has(report, "tRNS")) << report;
  }
  // Background and transparency for palette and true-colour images.
  for (TDibFormat format : {ifColor16, ifColor256, ifColor24}) {
    TPngGraphic image;
    test::FillPattern(image, 9, 9, format, 4);
    image.HasBackground = true;
    image.BackgroundColor = MakeRgbValue(0, 0, 255);
    image.WriteTransparency = true;
    image.TransparentColor = MakeRgbValue(255, 255, 255);
    image.Interlaced = false;
    image.CompressionLevel = 2;
    image.SetXDpi(300);
    const std::string report = Check(image, "t" + std::to_string(format) + ".png");
    EXPECT_TRUE(Has(report, "non-interlaced")) << report;
    EXPECT_TRUE(Has(report, "maximum compression")) << report;
    EXPECT_TRUE(Has(report, "bKGD")) << report;
    EXPECT_TRUE(Has(report, "tRNS")) << report;
    // Only the X resolution was changed: 300 / 0.0254 = 11811.02 gives 11811, while Y keeps 3780.
    EXPECT_TRUE(Has(report, "11811x3780 pixels/meter")) << report;
    if (format == ifColor24) {
      // For RGB, tRNS holds three 16-bit samples, so white appears as 0x00ff in each; bKGD here is
      // blue, so this text can only come from tRNS.
      EXPECT_TRUE(Has(report, "red = 0x00ff, green = 0x00ff, blue = 0x00ff")) << report;
    }
  }
  TPngGraphic fastest;
  test::FillPattern(fastest, 9, 9, ifColor24, 4);
  // Level 0 is the setting pngcheck reports as superfast compression.
  fastest.CompressionLevel = 0;
  EXPECT_TRUE(Has(Check(fastest, "fastest.png"), "superfast compression"));
}

TEST_F(PngTest, ABackgroundIsNoReasonForTransparency) {
  PICTOVA_REQUIRE_TOOL("pngcheck");
  // RGB with a white bKGD and no tRNS.
  const Bytes rgb = PngBuilder(2, 1, 8, 2).Chunk("bKGD", {0, 255, 0, 255, 0, 255}).Finish({{0, 0, 0, 9, 9, 9}});
  TPngGraphic image;
  Load(image, rgb);
  EXPECT_TRUE(image.HasBackground);
  EXPECT_EQ(image.BackgroundColor, MakeRgbValue(255, 255, 255));
  // A background chunk alone must not switch on transparency for the saved file.
  EXPECT_FALSE(image.WriteTransparency);
  const std::string report = Check(image, "again.png");
  EXPECT_TRUE(Has(report, "bKGD")) << report;
  EXPECT_FALSE(Has(report, "tRNS")) << report;
  TPngGraphic back;
  back.LoadFromFile(Path("again.png").string());
  // Reloading the rewritten file shows pixel 0 is still pure black, not touched by the white
  // background.
  EXPECT_EQ(back.GetPixel(0, 0), MakeRgbValue(0, 0, 0));  // black stays black and opaque

  // A gray file with a background can be saved again.
  const Bytes gray = PngBuilder(2, 1, 8, 0).Chunk("bKGD", {0, 128}).Finish({{0, 200}});
  TPngGraphic gray_image;
  Load(gray_image, gray);
  EXPECT_TRUE(gray_image.HasBackground);
  Check(gray_image, "gray.png");

  // The file's own transparency is written back.
  const Bytes trns = PngBuilder(2, 1, 8, 2).Chunk("tRNS", {0, 9, 0, 9, 0, 9}).Finish({{0, 0, 0, 9, 9, 9}});
  TPngGraphic transparent;
  Load(transparent, trns);
  EXPECT_TRUE(transparent.WriteTransparency);
  EXPECT_EQ(transparent.GetPixel(1, 0), MakeRgbValue(0, 0, 0));  // blended against black
  // TransparentColor becomes the colour the transparent pixels now have after blending, black, not
  // the file's (9, 9, 9), so the tRNS written back matches the stored pixels.
  EXPECT_EQ(transparent.TransparentColor, MakeRgbValue(0, 0, 0));
  EXPECT_TRUE(Has(Check(transparent, "trns.png"), "tRNS"));

  // Asking for transparency of a gray image is refused before writing.
  gray_image.WriteTransparency = true;
  TMemoryStream out;
  try {
    gray_image.SaveToStream(out);
    ADD_FAILURE();
  } catch (const EPNGError& e) {
    // The two sentences of the message are separated by a carriage return.
    EXPECT_STREQ(e.what(),
                 "Gray scale transparent PNG images are not supported.\rUse the ifColor16 or ifColor256 image "
                 "format instead.");
  }
  // The check runs before anything is written, so the stream stays empty.
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(PngTest, AlphaIsBlendedAgainstTheBackground) {
  // Two RGBA pixels with the same colour: pixel 0 fully transparent and pixel 1 opaque, so only
  // pixel 0 shows which background was used.
  const std::vector<Bytes> rows = {{10, 20, 30, 0, 10, 20, 30, 255}};
  struct Case {
    Bytes bkgd;
    bool own;
    TRgbValue own_color, want, background_after;
  } cases[] = {
      {{}, false, 0, MakeRgbValue(0, 0, 0), 0},
      {{}, false, MakeRgbValue(0, 255, 0), MakeRgbValue(0, 255, 0), MakeRgbValue(0, 255, 0)},
      {{0, 200, 0, 100, 0, 50}, false, 0, MakeRgbValue(200, 100, 50), MakeRgbValue(200, 100, 50)},
      // Blended against our colour; the file's bKGD is still what is kept.
      {{0, 200, 0, 100, 0, 50}, true, MakeRgbValue(1, 2, 3), MakeRgbValue(1, 2, 3), MakeRgbValue(200, 100, 50)},
  };
  for (const Case& c : cases) {
    PngBuilder b(2, 1, 8, 6);
    if (!c.bkgd.empty()) b.Chunk("bKGD", c.bkgd);
    TPngGraphic image;
    image.UseOwnBackground = c.own;
    image.BackgroundColor = c.own_color;
    Load(image, b.Finish(rows));
    // Colour type 6 is loaded as 24-bit colour, so the alpha is gone after blending.
    ASSERT_EQ(image.ImageFormat(), ifColor24);
    EXPECT_EQ(image.GetPixel(0, 0), c.want);
    EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(10, 20, 30));
    EXPECT_EQ(image.BackgroundColor, c.background_after);
    EXPECT_EQ(image.HasBackground, !c.bkgd.empty());
  }
}

TEST_F(PngTest, LowDepthTransparencyKeepsTheFormat) {
  // Transparent samples take the background; the image keeps its depth.
  struct Case {
    int depth, color_type;
    Bytes trns, bkgd;
    Bytes row;
    TDibFormat want;
    TRgbValue transparent_pixel, other_pixel;
  } cases[] = {
      {1, 0, {0, 1}, {0, 0}, {0x40}, ifBilevel, MakeRgbValue(0, 0, 0), MakeRgbValue(0, 0, 0)},
      {2, 0, {0, 3}, {0, 1}, {0x1B}, ifGrayShades16, MakeRgbValue(85, 85, 85), MakeRgbValue(170, 170, 170)},
      {4, 0, {0, 15}, {0, 0}, {0x0F, 0x30}, ifGrayShades16, MakeRgbValue(0, 0, 0), MakeRgbValue(51, 51, 51)},
      {4, 3, {255, 0}, {1}, {0x01, 0x00}, ifColor16, MakeRgbValue(10, 20, 30), MakeRgbValue(1, 2, 3)},
  };
  for (const Case& c : cases) {
    PngBuilder b(4, 1, c.depth, c.color_type);
    if (c.color_type == 3) b.Chunk("PLTE", {1, 2, 3, 10, 20, 30});
    // tRNS and bKGD go after PLTE, the order PNG requires for palette images.
    b.Chunk("tRNS", c.trns).Chunk("bKGD", c.bkgd);
    TPngGraphic image;
    Load(image, b.Finish({c.row}));
    EXPECT_EQ(image.ImageFormat(), c.want) << c.depth << "/" << c.color_type;
    EXPECT_EQ(image.GetPixel(1, 0), c.transparent_pixel) << c.depth << "/" << c.color_type;
    EXPECT_EQ(image.GetPixel(2, 0), c.other_pixel) << c.depth << "/" << c.color_type;
  }
}

TEST_F(PngTest, SamplesAndGammaAreKeptAsTheFileHasThem) {
  PICTOVA_REQUIRE_TOOL("pngcheck");
  const std::vector<Bytes> rows = {{0, 64, 128, 255}};
  // No gAMA: samples as they are, and none is claimed when written back.
  TPngGraphic plain;
  Load(plain, PngBuilder(4, 1, 8, 0).Finish(rows));
  // Without gAMA the 8-bit sample 64 is stored as index 64, with no correction.
  EXPECT_EQ(plain.GetPaletteIndex(1, 0), 64);
  // A loaded file without gAMA writes none back, unlike a new image, which writes 0.5.
  EXPECT_FALSE(Has(Check(plain, "plain.png"), "gAMA"));
  // gAMA 0.45455 (or any other): samples unchanged, the gamma written back.
  for (std::uint32_t gamma : {45455u, 100000u}) {
    TPngGraphic kept;
    Load(kept, PngBuilder(4, 1, 8, 0).U32Chunk("gAMA", {gamma}).Finish(rows));
    EXPECT_NEAR(kept.Gamma, gamma / 100000.0, 1e-9);
    // Whatever the gamma, samples are kept as stored and only the value is remembered.
    EXPECT_EQ(kept.GetPaletteIndex(1, 0), 64);
    const std::string report = Check(kept, "kept.png");
    EXPECT_TRUE(Has(report, gamma == 45455 ? "0.45455" : "gAMA at offset 0x00025, length 4: 1.0000")) << report;
    // Reloading the written file gives 64 again, so saving did not apply the gamma either.
    TPngGraphic again;
    again.LoadFromFile(Path("kept.png").string());
    EXPECT_EQ(again.GetPaletteIndex(1, 0), 64);
  }
  // sRGB: the samples are sRGB's.
  TPngGraphic srgb;
  // With sRGB present the samples are still left as they are, and the gAMA value that follows is
  // still read into Gamma.
  Load(srgb, PngBuilder(4, 1, 8, 0).Chunk("sRGB", {0}).U32Chunk("gAMA", {45455}).Finish(rows));
  EXPECT_EQ(srgb.GetPaletteIndex(1, 0), 64);
  EXPECT_NEAR(srgb.Gamma, 0.45455, 1e-9);
}

// The RGBA samples of a file as ImageMagick reads them, 8 bits each.
Bytes MagickRgba(const std::filesystem::path& file) {
  // With -depth 8 and the rgba:- output, ImageMagick writes four raw bytes per pixel to standard
  // output, which become the returned bytes.
  const auto r = pictova::test::Run({"convert", file.string(), "-depth", "8", "rgba:-"});
  EXPECT_TRUE(r.ok()) << r.err;
  return Bytes(r.out.begin(), r.out.end());
}

TEST_F(PngTest, SavingAFileWithAlphaKeepsItsAlphaAndSamples) {
  PICTOVA_REQUIRE_TOOL("convert");
  PICTOVA_REQUIRE_TOOL("pngcheck");
  // 16-bit RGBA with gAMA 0.45455: opaque, half and fully transparent pixels.
  const Bytes row16 = {226, 7, 134, 9, 40, 1, 255, 255, 10,  0, 200, 0, 30, 0, 128, 0,
                       99,  0, 99,  0, 99, 0, 0,   0,   226, 0, 134, 0, 1,  0, 255, 255};
  const Bytes rgba16 = PngBuilder(4, 1, 16, 6).U32Chunk("gAMA", {45455}).Finish({row16});
  // 8-bit gray with alpha.
  const Bytes ga8 = PngBuilder(3, 1, 8, 4).Finish({{200, 255, 60, 200, 9, 0}});
  struct Case {
    const char* name;
    const Bytes* file;
    Bytes want;  // RGBA of each pixel, 8 bits
  } cases[] = {
      {"rgba16.png", &rgba16, {226, 134, 40, 255, 10, 200, 30, 128, 99, 99, 99, 0, 226, 134, 1, 255}},
      {"ga8.png", &ga8, {200, 200, 200, 255, 60, 60, 60, 200, 9, 9, 9, 0}},
  };
  for (const Case& c : cases) {
    pictova::test::WriteBytes(Path(c.name), *c.file);
    TPngGraphic image;
    image.LoadFromFile(Path(c.name).string());
    // Shown blended against the background (black).
    EXPECT_EQ(image.GetPixel(0, 0), c.want[0] == 200 ? MakeRgbValue(200, 200, 200) : MakeRgbValue(226, 134, 40));
    const auto saved = Path(std::string("saved-") + c.name);
    image.SaveToFile(saved.string());
    const std::string report = pictova::test::Run({"pngcheck", "-v", saved.string()}).out;
    // Sixteen expected bytes means the RGBA file; it is written back at 8 bits per sample, and the
    // gray file keeps gray+alpha.
    EXPECT_TRUE(Has(report, c.want.size() == 16 ? "32-bit RGB+alpha" : "16-bit grayscale+alpha")) << report;
    // Only the RGBA file had a gAMA chunk, so only its saved copy must carry 0.45455.
    EXPECT_TRUE(c.file == &ga8 || Has(report, "0.45455")) << report;
    const Bytes back = MagickRgba(saved);
    ASSERT_EQ(back.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < back.size(); ++i) {
      // Colour under full transparency is not kept; partly transparent
      // colour comes back from the blend within a level.
      if (c.want[i | 3] == 0 && (i & 3) != 3) continue;
      EXPECT_NEAR(back[i], c.want[i], (c.want[i | 3] == 255 || (i & 3) == 3) ? 0 : 1) << c.name << " byte " << i;
    }
  }

  // New content (an edit replaces the pixels) has no alpha to keep.
  TPngGraphic edited;
  edited.LoadFromFile(Path("rgba16.png").string());
  TDibGraphic result;
  test::FillPattern(result, 4, 1, ifColor24, 2);
  // AssignMoved replaces the pixels with plain 24-bit content, so the alpha read from the file is
  // not written out.
  edited.AssignMoved(result);
  edited.SaveToFile(Path("edited.png").string());
  EXPECT_TRUE(Has(pictova::test::Run({"pngcheck", "-v", Path("edited.png").string()}).out, "24-bit RGB"));
  // A copy keeps it.
  TPngGraphic copy;
  TPngGraphic original;
  original.LoadFromFile(Path("rgba16.png").string());
  copy.Assign(&original);
  copy.SaveToFile(Path("copy.png").string());
  // Byte 7 is pixel 1's alpha, 128, so Assign carries the alpha over with the pixels.
  EXPECT_EQ(MagickRgba(Path("copy.png"))[7], 128);
}

TEST_F(PngTest, HeadersClaimingMoreThanTheDataHoldsCostOnlyWhatWasRead) {
  // 16000 x 16000 pixels declared, one short row of data: with alpha, plain
  // and interlaced, and at 2 bits, which are read whole before use.
  const struct { int depth, color_type, interlace; } cases[] = {{8, 6, 0}, {8, 6, 1}, {8, 4, 1}, {2, 0, 0}};
  for (const auto& c : cases) {
    TPngGraphic image;
    const test::TRefusedLoad load = test::LoadExpectingRefusal(
        image, PngBuilder(16000, 16000, c.depth, c.color_type, c.interlace).Finish({{1, 2, 3}}));
    EXPECT_FALSE(load.error.empty()) << c.depth << "/" << c.color_type << "/" << c.interlace;
    // Growth is only compared when it is non-negative.
    if (load.growth >= 0) {
      EXPECT_LT(load.growth, 32ll << 20) << c.depth << "/" << c.color_type << "/" << c.interlace;
    }
  }
}

TEST_F(PngTest, DepthsAndResolution) {
  // 2-bit gray: 3 becomes entry 15 of 16 grays; 2-bit palette keeps indices.
  TPngGraphic gray2;
  Load(gray2, PngBuilder(4, 1, 2, 0).Finish({{0x1B}}));  // 0, 1, 2, 3
  ASSERT_EQ(gray2.ImageFormat(), ifGrayShades16);
  // The 2-bit samples 0 to 3 are spread over 16 grays as 0, 5, 10, 15, which is value × 15 / 3.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(gray2.GetPaletteIndex(x, 0), 5 * x);
  TPngGraphic pal2;
  Load(pal2, PngBuilder(4, 1, 2, 3).Chunk("PLTE", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}).Finish({{0x1B}}));
  ASSERT_EQ(pal2.ImageFormat(), ifColor16);
  EXPECT_EQ(pal2.GetPaletteIndex(3, 0), 3);
  EXPECT_EQ(pal2.GetPixel(3, 0), MakeRgbValue(4, 4, 4));
  // 16-bit RGB keeps the high byte.
  TPngGraphic deep;
  // The 16-bit samples 0x12FF, 0x3401 and 0x5680 keep only their high bytes; 0x12FF staying 0x12
  // shows they are not rounded up.
  Load(deep, PngBuilder(1, 1, 16, 2).Finish({{0x12, 0xFF, 0x34, 0x01, 0x56, 0x80}}));
  EXPECT_EQ(deep.GetPixel(0, 0), MakeRgbValue(0x12, 0x34, 0x56));
  // pHYs in metres becomes dots per inch; other units are ignored.
  TPngGraphic dense;
  // pHYs holds X 0x0EC4 = 3780 and Y 0x2E23 = 11811 pixels per unit, then unit 1 for metres: 3780
  // × 0.0254 = 96.01 and 11811 × 0.0254 = 299.99 are rounded to 96 and 300.
  Load(dense, PngBuilder(1, 1, 8, 0).Chunk("pHYs", {0, 0, 14, 196, 0, 0, 46, 35, 1}).Finish({{0}}));
  EXPECT_EQ(dense.GetXDpi(), 96);
  EXPECT_EQ(dense.GetYDpi(), 300);
  TPngGraphic unitless;
  // With unit 0 the chunk is ignored, and 96 is what remains.
  Load(unitless, PngBuilder(1, 1, 8, 0).Chunk("pHYs", {0, 0, 14, 196, 0, 0, 46, 35, 0}).Finish({{0}}));
  EXPECT_EQ(unitless.GetXDpi(), 96);  // the screen's
}

TEST_F(PngTest, PalettesKeepTheirMeaningInGrayFiles) {
  PICTOVA_REQUIRE_TOOL("convert");
  // White on black: entry 0 white.
  const TLogPalette inverted = test::WhiteOnBlackPalette();
  TPngGraphic bilevel;
  bilevel.NewImage(16, 2, ifBilevel, &inverted, 0, 0);
  bilevel.ScanLine(0)[0] = 0xF0;
  // A gray image whose palette runs from white to black.
  TLogPalette descending{};
  descending.palVersion = kPaletteVersion;
  descending.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(255 - i);
    descending.palPalEntry[i] = TPaletteEntry{v, v, v, 0};
  }
  TPngGraphic gray;
  gray.NewImage(16, 2, ifGrayShades256, &descending, 0, 0);
  // Index x × 16 in this palette shows gray 255 − x × 16, so the file is correct only if the
  // written samples come from palette colours and not from the indices.
  for (int x = 0; x < 16; ++x) gray.SetPaletteIndex(x, 0, static_cast<std::uint8_t>(x * 16));
  for (TPngGraphic* image : {&bilevel, &gray}) {
    const auto file = Path(image == &bilevel ? "bw.png" : "gray.png");
    image->SaveToFile(file.string());
    test::WritePpm(*image, Path("want.ppm"));
    // ImageMagick's absolute-error count compares the PNG with a PPM of what the image shows; zero
    // means every pixel looks the same.
    EXPECT_EQ(test::ImageMagickAE(file, Path("want.ppm")), 0) << file;
    TPngGraphic back;
    back.LoadFromFile(file.string());
    // Loading the file back must also give the same pixels.
    EXPECT_EQ(test::CountDifferentPixels(back, *image), 0) << file;
  }
}

TEST_F(PngTest, BrokenFilesAndStreamsAreErrors) {
  auto message = [](const Bytes& file) {
    TMemoryStream stream(file);
    TPngGraphic image;
    try {
      image.LoadFromStream(stream);
    } catch (const EPNGError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(message({'n', 'o', 't'}), "PNG file is not valid or corrupted");
  // The right signature with only its last byte changed is enough to be refused.
  EXPECT_EQ(message({137, 'P', 'N', 'G', 13, 10, 26, 9}), "PNG file is not valid or corrupted");
  TPngGraphic picture;
  test::FillPattern(picture, 40, 40, ifColor24, 5);
  picture.Interlaced = false;
  TMemoryStream whole;
  picture.SaveToStream(whole);
  // The cuts fall inside IHDR, in the middle, and 20 bytes before the end, which drops the 12-byte
  // IEND and part of the last IDAT.
  for (std::size_t keep : {std::size_t{20}, whole.Bytes().size() / 2, whole.Bytes().size() - 20}) {
    Bytes cut(whole.Bytes().begin(), whole.Bytes().begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_NE(message(cut), "loaded") << keep;  // a file that ends early is an error
  }
  // A corrupt header is the library's own error.
  Bytes bad = PngBuilder(1, 1, 3, 0).Finish({{0}});
  EXPECT_NE(message(bad), "loaded");

  // Text chunks are skipped; one that claims more bytes than the file has
  // is an error, not an allocation of what it claims.
  Bytes text(reinterpret_cast<const std::uint8_t*>("Comment\0hello"),
             reinterpret_cast<const std::uint8_t*>("Comment\0hello") + 13);
  Bytes ztxt(reinterpret_cast<const std::uint8_t*>("Title\0\0"), reinterpret_cast<const std::uint8_t*>("Title\0\0") + 7);
  uLongf packed_size = 64;
  Bytes packed(packed_size);
  compress(packed.data(), &packed_size, reinterpret_cast<const Bytes::value_type*>("beach"), 5);
  ztxt.insert(ztxt.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
  EXPECT_EQ(message(PngBuilder(1, 1, 8, 0).Chunk("tEXt", text).Chunk("zTXt", ztxt).Finish({{7}})), "loaded");
  Bytes huge = PngBuilder(1, 1, 8, 0).Finish({{7}});
  const Bytes claim = {0x7F, 0xFF, 0, 0, 't', 'E', 'X', 't', 'a', 0, 'b'};
  // Offset 33 is the 8-byte signature plus the 25-byte IHDR chunk; the inserted chunk claims
  // 0x7FFF0000 bytes of data but supplies three.
  huge.insert(huge.begin() + 33, claim.begin(), claim.end());  // after the signature and IHDR
  EXPECT_NE(message(huge), "loaded");

  // Stream exceptions come through the library untouched.
  class FailingStream : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    std::size_t Read(void*, std::size_t) override { throw EReadError("Cannot read file"); }
    std::size_t Write(const void*, std::size_t) override { throw EWriteError("Cannot write file"); }
  };
  // The stream holds a valid file, so only the throwing Read and Write can make these calls fail,
  // and the exception types must arrive unchanged.
  FailingStream failing(whole.Bytes());
  TPngGraphic image;
  EXPECT_THROW(image.LoadFromStream(failing), EReadError);
  EXPECT_THROW(picture.SaveToStream(failing), EWriteError);
}

TEST_F(PngTest, ClassBasics) {
  TPngGraphic a;
  // The defaults of a new image: gamma 0.5, compression level 1, interlaced, no background or
  // transparency chunks.
  EXPECT_DOUBLE_EQ(a.Gamma, 0.5);
  EXPECT_EQ(a.CompressionLevel, 1);
  EXPECT_TRUE(a.Interlaced);
  EXPECT_FALSE(a.HasBackground);
  EXPECT_FALSE(a.WriteTransparency);
  test::FillPattern(a, 3, 3, ifColor24, 1);
  a.Gamma = 0.7;
  a.CompressionLevel = 2;
  a.BackgroundColor = 5;
  TPngGraphic b;
  // Assign copies the PNG settings changed above together with the pixels.
  b.Assign(&a);
  EXPECT_DOUBLE_EQ(b.Gamma, 0.7);
  EXPECT_EQ(b.CompressionLevel, 2);
  EXPECT_EQ(b.BackgroundColor, 5u);
  EXPECT_EQ(test::CountDifferentPixels(b, a), 0);

  TMemoryStream stream;
  // A leading byte puts the PNG at position 1, so IsValidFormat and loading must start at the
  // current position, not at 0.
  stream.WriteBuffer("x", 1);
  a.SaveToStream(stream);
  stream.SetPosition(1);
  EXPECT_TRUE(a.IsValidFormat(stream));
  // IsValidFormat leaves the position where it found it, so the load below still starts at the
  // PNG.
  EXPECT_EQ(stream.Position(), 1);
  // Appending a second image to the stream is refused with EZuzezeriError.
  EXPECT_THROW(a.AppendToStream(stream), EZuzezeriError);
  std::vector<int> seen;
  // Progress is reported as 0 to 100; the first report must be 0 and the last 100.
  b.OnImageProgress = [&](const void*, std::uint8_t p) { seen.push_back(p); };
  b.LoadFromStream(stream);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);

  RegisterImageFormats();
  // The extension is matched in upper case as well.
  auto image = CreateGraphicForFile("x.PNG");
  EXPECT_STREQ(image->ClassName(), "TPngGraphic");

  // Copies made through TDibGraphic references, as the registry's factory
  // and SaveImagesToStream hold images, keep the settings too.
  a.Interlaced = false;
  a.HasBackground = true;
  const TDibGraphic& source = a;
  TDibGraphic& copy = *image;
  copy.Assign(&source);
  auto* png = dynamic_cast<TPngGraphic*>(image.get());
  EXPECT_DOUBLE_EQ(png->Gamma, 0.7);
  EXPECT_EQ(png->BackgroundColor, 5u);
  EXPECT_FALSE(png->Interlaced);
  EXPECT_TRUE(png->HasBackground);
  auto other = CreateGraphicForFile("y.png");
  // AssignTo goes the other way, from the source into a freshly created image.
  source.AssignTo(*other);
  EXPECT_EQ(dynamic_cast<TPngGraphic*>(other.get())->CompressionLevel, 2);
  EXPECT_EQ(test::CountDifferentPixels(*other, a), 0);
  for (const auto& f : RegisteredGraphicFormats()) {
    if (f.extension == "PNG") {
      EXPECT_EQ(f.description, "Portable Network Graphic");
    }
  }
}

}  // namespace
}  // namespace pictova::imaging
