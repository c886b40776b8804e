/*
 * Tests of TJpegGraphic against libjpeg's cjpeg and djpeg, ImageMagick's identify and convert, and
 * files built byte by byte or with libjpeg's compressor directly. They check that decoded pixels
 * match djpeg, that written files carry quality, density and colour space, and how density units,
 * CMYK, unknown colour spaces and truncated or failing streams are handled. Further tests cover
 * zeroed padding after partial decodes, frame headers that claim too much, scaled decoding to a
 * minimum size and Exif orientation. The rest cover writing limits, the signature test, progress
 * reports and registration. Tests that need an outside tool first call PICTOVA_REQUIRE_TOOL.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/file_stream.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/thumbnail.h"
#include "imaging/graphic_registry.h"
#include "imaging/pixel_memory.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using pictova::test::ReadBytes;
using pictova::test::ReadFile;
using pictova::test::WriteBytes;

class JpegTest : public pictova::test::ScratchTest {
 protected:
  // Decodes a file with djpeg into a true-colour image.
  void Djpeg(const std::filesystem::path& jpeg, TDibGraphic& out) {
    // djpeg writes a PPM (or a PGM for a gray file) to standard output, which ParsePnm reads back.
    const auto r = pictova::test::Run({"djpeg", "-ppm", jpeg.string()});
    ASSERT_TRUE(r.ok()) << r.err;
    test::ParsePnm(r.out, out);
  }
  // Makes a JPEG with cjpeg from a fixture and the given options.
  std::filesystem::path Cjpeg(const TDibGraphic& image, const std::vector<std::string>& options,
                              const std::string& name) {
    // The fixture is kept next to the output as name.ppm; the given options come before -outfile
    // and the input.
    test::WritePpm(image, Path(name + ".ppm"));
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", Path(name).string(), Path(name + ".ppm").string()});
    const auto r = pictova::test::Run(argv);
    EXPECT_TRUE(r.ok()) << r.err;
    return Path(name);
  }
  std::string Identify(const std::filesystem::path& file) {
    // The verbose report is returned as text so that tests can search it for lines such as
    // Quality: 80.
    const auto r = pictova::test::Run({"identify", "-verbose", file.string()});
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
  }
};

TEST_F(JpegTest, DecodedPixelsEqualDjpeg) {
  PICTOVA_REQUIRE_TOOL("cjpeg");
  PICTOVA_REQUIRE_TOOL("djpeg");
  TDibGraphic smooth, noisy;
  test::FillSmooth(smooth, 64, 48);
  test::FillPattern(noisy, 37, 23, ifColor24, 5);
  // Each case takes the decoder down a different path: plain quality, no chroma subsampling,
  // progressive scans, one gray component, restart markers with optimised Huffman tables, and
  // arithmetic coding.
  struct Case {
    const TDibGraphic* source;
    std::vector<std::string> options;
    bool gray;
  } cases[] = {
      {&smooth, {"-quality", "85"}, false},
      {&noisy, {"-quality", "90", "-sample", "1x1"}, false},
      {&noisy, {"-progressive"}, false},
      {&smooth, {"-grayscale"}, true},
      {&noisy, {"-restart", "1", "-optimize"}, false},
      {&smooth, {"-arithmetic"}, false},
  };
  int n = 0;
  // Kept images read into a pool's pixels (as the thumbnail strip's are)
  // are the same; the pool holds exactly their rows.
  TPixelPool pool(2 * 64 * 48 * 3 + 3 * 112 * 23 + 64 * 48);
  // The pool's size is exactly the six images' rows. Smooth 64 × 48 in colour is 9216 bytes and
  // appears twice. Noisy 37 × 23 has rows of 111 bytes padded to 112, for 2576 bytes, three times.
  // The gray smooth image is 3072. In all, 18432 + 7728 + 3072 = 29232. The images are kept alive
  // so their rows stay taken.
  std::vector<std::unique_ptr<TJpegGraphic>> kept;
  for (const Case& c : cases) {
    const auto file = Cjpeg(*c.source, c.options, "case" + std::to_string(n++) + ".jpg");
    TDibGraphic want;
    Djpeg(file, want);
    TJpegGraphic image;
    image.LoadFromFile(file.string());
    EXPECT_EQ(image.ImageFormat(), c.gray ? ifGrayShades256 : ifColor24);
    EXPECT_EQ(test::CountDifferentPixels(image, want), 0) << file;
    kept.push_back(std::make_unique<TJpegGraphic>());
    // The pool is named before the load so that the load takes its pixels from it.
    kept.back()->TakeNextPixelsFrom(&pool);
    kept.back()->LoadFromFile(file.string());
    EXPECT_EQ(test::CountDifferentPixels(*kept.back(), want), 0) << file;
  }
  // After six loads the pool is used up exactly, so even one more byte is refused.
  EXPECT_FALSE(pool.Allocate(1));
}

TEST_F(JpegTest, WrittenFilesCarryQualityAndDensity) {
  PICTOVA_REQUIRE_TOOL("identify");
  TDibGraphic source;
  test::FillSmooth(source, 40, 30);
  TJpegGraphic image;
  image.Assign(&source);
  image.SetXDpi(300);
  image.SetYDpi(150);
  // 80 is the quality before any setting.
  EXPECT_EQ(image.Quality, 80);
  image.SaveToFile(Path("out.jpg").string());
  const std::string info = Identify(Path("out.jpg"));
  EXPECT_NE(info.find("Quality: 80"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 300x150"), std::string::npos) << info;
  EXPECT_NE(info.find("Units: PixelsPerInch"), std::string::npos) << info;
  EXPECT_NE(info.find("Interlace: None"), std::string::npos) << info;
  const auto dj = pictova::test::Run({"djpeg", "-verbose", "-outfile", "/dev/null", Path("out.jpg").string()});
  // djpeg's verbose report goes to standard error; unit 1 is JFIF's dots per inch.
  EXPECT_NE(dj.err.find("density 300x150  1"), std::string::npos) << dj.err;

  // What we wrote decodes (by us and by djpeg) alike, colours in place.
  TDibGraphic want;
  Djpeg(Path("out.jpg"), want);
  TJpegGraphic back;
  back.LoadFromFile(Path("out.jpg").string());
  EXPECT_EQ(test::CountDifferentPixels(back, want), 0);
  EXPECT_EQ(back.GetXDpi(), 300);
  EXPECT_EQ(back.GetYDpi(), 150);
  // At quality 80 the decoded colours stay within 3 levels of the source on average.
  EXPECT_LT(test::MeanChannelDifference(back, source), 3.0);

  // The same image is saved again with new settings; identify reports progressive files as JPEG
  // interlace.
  image.Progressive = true;
  image.OptimizeCoding = true;
  image.Quality = 95;
  image.SaveToFile(Path("prog.jpg").string());
  const std::string prog = Identify(Path("prog.jpg"));
  EXPECT_NE(prog.find("Interlace: JPEG"), std::string::npos);
  EXPECT_NE(prog.find("Quality: 95"), std::string::npos);
}

TEST_F(JpegTest, GrayImagesAreWrittenAsOneComponent) {
  TDibGraphic gray;
  // Columns step by 16 from 0 to 240, and the 72 dpi given here must survive the round trip.
  gray.NewImage(16, 8, ifGrayShades256, nullptr, 72, 72);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) gray.SetPaletteIndex(x, y, static_cast<std::uint8_t>(x * 16));
  TJpegGraphic image;
  image.Assign(&gray);
  image.SaveToFile(Path("gray.jpg").string());
  EXPECT_NE(Identify(Path("gray.jpg")).find("Colorspace: Gray"), std::string::npos);
  TJpegGraphic back;
  back.LoadFromFile(Path("gray.jpg").string());
  EXPECT_EQ(back.ImageFormat(), ifGrayShades256);
  EXPECT_EQ(back.GetXDpi(), 72);
  EXPECT_LE(test::MaxChannelDifference(back, gray), 4);
}

TEST_F(JpegTest, RedAndBlueStayInPlace) {
  TJpegGraphic image;
  image.NewImage(32, 16, ifColor24, nullptr, 0, 0);
  // Red and blue are far apart, so an exchange of the two channels would show.
  image.FillWithColor(MakeRgbValue(220, 30, 10));
  TMemoryStream stream;
  image.SaveToStream(stream);
  stream.SetPosition(0);
  TJpegGraphic back;
  back.LoadFromStream(stream);
  const TRgbValue v = back.GetPixel(10, 10);
  EXPECT_NEAR(RedOf(v), 220, 4);
  EXPECT_NEAR(BlueOf(v), 10, 4);
}

// Byte offsets of the JFIF APP0 fields that libjpeg writes first.
constexpr std::size_t kUnitsOffset = 13, kXDensityOffset = 14, kYDensityOffset = 16;

TEST_F(JpegTest, DensityUnitsBecomeDotsPerInch) {
  TJpegGraphic image;
  image.NewImage(8, 8, ifColor24, nullptr, 100, 100);
  TMemoryStream stream;
  image.SaveToStream(stream);
  // Unit 1 keeps the densities as dots per inch. Unit 2 is dots per centimetre: 28 × 2.54 = 71.1
  // gives 71 and 118 × 2.54 = 299.7 gives 300. Unit 0 and zero densities both give 96.
  struct Case {
    std::uint8_t unit;
    std::uint16_t x, y;
    int want_x, want_y;
  } cases[] = {{1, 300, 200, 300, 200}, {2, 28, 118, 71, 300}, {0, 1, 1, 96, 96}, {2, 0, 0, 96, 96}};
  for (const Case& c : cases) {
    // Each case gets a fresh copy of the saved file. Checking that APP0 carries JFIF at offset 6
    // guarantees the field offsets, and the densities are written big-endian.
    std::vector<std::uint8_t> bytes = stream.Bytes();
    ASSERT_EQ(std::memcmp(bytes.data() + 6, "JFIF", 4), 0);
    bytes[kUnitsOffset] = c.unit;
    bytes[kXDensityOffset] = static_cast<std::uint8_t>(c.x >> 8);
    bytes[kXDensityOffset + 1] = static_cast<std::uint8_t>(c.x);
    bytes[kYDensityOffset] = static_cast<std::uint8_t>(c.y >> 8);
    bytes[kYDensityOffset + 1] = static_cast<std::uint8_t>(c.y);
    TMemoryStream patched(bytes);
    TJpegGraphic back;
    back.LoadFromStream(patched);
    EXPECT_EQ(back.GetXDpi(), c.want_x) << int(c.unit);
    EXPECT_EQ(back.GetYDpi(), c.want_y) << int(c.unit);
  }
}

// Compresses `height` copies of one scanline with libjpeg itself.
std::vector<std::uint8_t> LibjpegFile(int width, int height, int components, J_COLOR_SPACE space, int quality,
                                      std::vector<std::uint8_t> row) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  // Standard libjpeg compression into memory: jpeg_mem_dest makes the library allocate the output
  // buffer, which is copied out and then freed by the caller with std::free.
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // in_color_space must be set before jpeg_set_defaults, which picks the file's colour space from
  // it; the quality is applied after the defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the one row is written height times.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// A CMYK JPEG (Adobe marker, inks stored inverted) of flat samples.
std::vector<std::uint8_t> CmykJpeg(int w, int h, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
  std::vector<std::uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), {c, m, y, k});
  // Quality 100 keeps the flat samples close to exact.
  return LibjpegFile(w, h, 4, JCS_CMYK, 100, row);
}

// A JPEG of two components, a colour space the reader does not know
// (libjpeg's default quality).
std::vector<std::uint8_t> TwoComponentJpeg() {
  // An 8 × 8 picture of two components, with every sample 100.
  return LibjpegFile(8, 8, 2, JCS_UNKNOWN, 75, std::vector<std::uint8_t>(16, 100));
}

TEST_F(JpegTest, UnknownColourSpaceIsRefused) {
  TMemoryStream stream(TwoComponentJpeg());
  TJpegGraphic image;
  try {
    image.LoadFromStream(stream);
    ADD_FAILURE();
  } catch (const EJpegError& e) {
    EXPECT_STREQ(e.what(), "Unsupported color space");
  }
  // The refused load leaves the image empty.
  EXPECT_TRUE(image.IsEmpty());
}

TEST_F(JpegTest, CmykFilesUseTheInvertedInkRule) {
  // Each case holds either the three inks or black at 255, the stored no-ink value, so the
  // expected colour is what the other side gives alone.
  struct Case {
    std::uint8_t c, m, y, k;
    TRgbValue want;
  } cases[] = {
      {255, 255, 255, 255, MakeRgbValue(255, 255, 255)},  // no ink at all
      {0, 0, 0, 0, MakeRgbValue(0, 0, 0)},
      {255, 155, 55, 255, MakeRgbValue(255, 155, 55)},    // no black: the inks alone
      {255, 255, 255, 155, MakeRgbValue(155, 155, 155)},  // black only
  };
  for (const Case& c : cases) {
    TMemoryStream stream(CmykJpeg(16, 16, c.c, c.m, c.y, c.k));
    TJpegGraphic image;
    image.LoadFromStream(stream);
    ASSERT_EQ(image.ImageFormat(), ifColor24);
    const TRgbValue v = image.GetPixel(8, 8);
    // Two levels of tolerance allow for quality-100 rounding.
    EXPECT_NEAR(RedOf(v), RedOf(c.want), 2);
    EXPECT_NEAR(GreenOf(v), GreenOf(c.want), 2);
    EXPECT_NEAR(BlueOf(v), BlueOf(c.want), 2);
  }
}

TEST_F(JpegTest, EmptyCorruptAndTruncatedStreams) {
  TJpegGraphic image;
  TMemoryStream empty;
  try {
    image.LoadFromStream(empty);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Empty input file");
  }
  TMemoryStream text(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  try {
    image.LoadFromStream(text);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // The error names the first two bytes, 'h' and 'e', in hex.
    EXPECT_STREQ(e.what(), "Not a JPEG file: starts with 0x68 0x65");
  }

  TDibGraphic source;
  test::FillPattern(source, 64, 64, ifColor24, 3);
  TJpegGraphic writer;
  writer.Assign(&source);
  TMemoryStream whole;
  writer.SaveToStream(whole);
  // Only the first half of a 64 × 64 file; the load still gives the full size.
  std::vector<std::uint8_t> half(whole.Bytes().begin(), whole.Bytes().begin() + whole.Size() / 2);
  TMemoryStream truncated(half);
  image.LoadFromStream(truncated);  // loads with the rows decoded so far
  EXPECT_EQ(image.GetWidth(), 64);
  EXPECT_EQ(image.GetHeight(), 64);

  // Twenty bytes stop inside the headers, which is an error rather than a partial image.
  std::vector<std::uint8_t> header_only(whole.Bytes().begin(), whole.Bytes().begin() + 20);
  TMemoryStream too_short(header_only);
  EXPECT_THROW(image.LoadFromStream(too_short), std::runtime_error);
}

// A stream that fails after some bytes, as a disk or network file may.
class FailingStream : public TMemoryStream {
 public:
  // left_ is the number of bytes still allowed. A call that would go past it throws before copying
  // anything, so a read or write fails whole rather than short.
  FailingStream(std::vector<std::uint8_t> bytes, std::size_t fail_after)
      : TMemoryStream(std::move(bytes)), left_(fail_after) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    if (count > left_) throw EReadError("Cannot read file \"x\". Input/output error");
    left_ -= count;
    return TMemoryStream::Read(buffer, count);
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (count > left_) throw EWriteError("Cannot write file \"x\". No space left on device");
    left_ -= count;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  std::size_t left_;
};

TEST_F(JpegTest, StreamErrorsPassThroughTheLibrary) {
  TDibGraphic source;
  test::FillPattern(source, 200, 200, ifColor24, 3);
  TJpegGraphic image;
  image.Assign(&source);
  TMemoryStream good;
  image.SaveToStream(good);

  // Reads fail after 8192 bytes, and the stream's own EReadError must come out of LoadFromStream
  // unchanged.
  FailingStream reading(good.Bytes(), 8192);
  TJpegGraphic reader;
  EXPECT_THROW(reader.LoadFromStream(reading), EReadError);

  // An empty stream that accepts 8192 bytes before writes fail, giving EWriteError.
  FailingStream writing({}, 4096 * 2);
  EXPECT_THROW(image.SaveToStream(writing), EWriteError);
}

// Leaves freed blocks of `bytes` full of 0xA5 for the next allocations.
void PoisonFreedMemory(std::size_t bytes) {
  // Eight blocks are allocated, filled with 0xA5 and freed, so later allocations of that size are
  // likely to reuse memory holding the pattern.
  void* blocks[8];
  for (void*& b : blocks) {
    b = std::malloc(bytes);
    std::memset(b, 0xA5, bytes);
  }
  for (void* b : blocks) std::free(b);
}

// Decoding does not zero the image first, so every byte the decoder does not
// write (row padding, rows after a read error) must be cleared explicitly:
// a saved or hashed image has to be the same every time.
TEST_F(JpegTest, BytesTheDecoderDoesNotWriteAreZero) {
  // The image is tall enough that a read error a third of the way in leaves many rows undecoded.
  constexpr int kHeight = 2000;
  // Widths that leave row padding: 37 RGB pixels are 111 bytes padded to 112, 199 are 597 padded
  // to 600, and gray 37 and 53 pad to 40 and 56.
  struct Case {
    int width;
    TDibFormat format;
  } cases[] = {{37, ifColor24}, {199, ifColor24}, {37, ifGrayShades256}, {53, ifGrayShades256}};
  for (const Case& c : cases) {
    TDibGraphic source;
    test::FillPattern(source, c.width, kHeight, c.format, 4);
    TJpegGraphic writer;
    writer.Assign(&source);
    TMemoryStream whole;
    writer.SaveToStream(whole);
    const int bits = c.format == ifColor24 ? 24 : 8;
    // used is the number of pixel bytes in a row; everything from used up to stride is padding.
    const std::size_t used = static_cast<std::size_t>(c.width) * bits / 8;
    const std::size_t stride = (used + 3) / 4 * 4;

    for (const bool fail : {false, true}) {
      TJpegGraphic image;
      // Poisons memory of the image's own size just before the load allocates it.
      PoisonFreedMemory(stride * kHeight);
      if (fail) {
        // Only a third of the file can be read: the load throws, but keeps the image with what was
        // decoded.
        FailingStream reading(whole.Bytes(), static_cast<std::size_t>(whole.Size()) / 3);
        EXPECT_THROW(image.LoadFromStream(reading), EReadError);
      } else {
        whole.SetPosition(0);
        image.LoadFromStream(whole);
      }
      ASSERT_FALSE(image.IsEmpty());
      ASSERT_EQ(static_cast<std::size_t>(image.RowStride()), stride);
      int poisoned_rows = 0;
      for (int y = 0; y < image.GetHeight(); ++y) {
        const std::uint8_t* row = image.ScanLine(y);
        bool poisoned = false;
        // Padding past the pixel bytes must be zero in every row.
        for (std::size_t i = used; i < stride; ++i) poisoned |= row[i] != 0;
        // The data stops a third of the way in: the lower half was never
        // decoded and must be all zero.
        if (fail && y >= image.GetHeight() / 2) {
          for (std::size_t i = 0; i < used; ++i) poisoned |= row[i] != 0;
        }
        poisoned_rows += poisoned ? 1 : 0;
      }
      EXPECT_EQ(poisoned_rows, 0) << c.width << " x " << kHeight << ", format " << c.format
                                  << (fail ? ", read error" : "");
    }
  }
}

// Makes the file's frame header claim width x height.
void SetFrameSize(std::vector<std::uint8_t>& jpeg, int width, int height) {
  // Walks the segments after the SOI marker. Each length is big-endian and counts its own two
  // bytes, so the next marker is at i + 2 + length. The walk stops at a byte that is not 0xFF, or
  // near the end of the data.
  for (std::size_t i = 2; i + 8 < jpeg.size() && jpeg[i] == 0xFF;) {
    const int marker = jpeg[i + 1];
    // Frame markers are C0 to CF, leaving out C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // After the marker, the 2-byte length and the 1-byte precision, the frame header holds
      // height and then width, both big-endian.
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return;
    }
    i += 2 + static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  ADD_FAILURE() << "no frame header";
}

TEST_F(JpegTest, HeadersClaimingMoreThanTheDataCanHoldAreRefused) {
  TDibGraphic source;
  test::FillPattern(source, 160, 120, ifColor24, 9);
  for (bool progressive : {false, true}) {
    TJpegGraphic writer;
    writer.Assign(&source);
    writer.Progressive = progressive;
    TMemoryStream stream;
    writer.SaveToStream(stream);
    ASSERT_LT(stream.Size(), 100000);
    // Every 8 x 8 block costs a Huffman-coded file at least a bit: this
    // file's data could cover 2000 x 1500, never 20000 x 20000.
    for (const auto& [width, height, refused] : {std::tuple{20000, 20000, true}, std::tuple{2000, 1500, false}}) {
      std::vector<std::uint8_t> claimed = stream.Bytes();
      SetFrameSize(claimed, width, height);
      TMemoryStream damaged(claimed);
      TJpegGraphic image;
      if (refused) {
        try {
          image.LoadFromStream(damaged);
          ADD_FAILURE() << progressive;
        } catch (const EJpegError& e) {
          // Baseline and progressive files get the same message naming the claimed size.
          EXPECT_STREQ(e.what(), "JPEG data too short for a 20000 x 20000 image");
        }
      } else {
        image.LoadFromStream(damaged);  // a truncated file: the rest is filler
        EXPECT_EQ(image.GetWidth(), width);
      }
    }
  }

  // Arithmetic coding can spend far less than a bit a block; the library's
  // whole-image buffers are bounded by the thread's pixel cap instead.
  TDibGraphic smooth;
  test::FillSmooth(smooth, 64, 64);
  std::vector<std::uint8_t> arithmetic = ReadBytes(Cjpeg(smooth, {"-arithmetic", "-progressive"}, "a.jpg"));
  // The 64 × 64 file now claims 2048 × 2048. With minimum sizes of 1 it decodes at 1/8, which is
  // 256 × 256.
  SetFrameSize(arithmetic, 2048, 2048);
  for (bool capped : {false, true}) {
    TMemoryStream stream(arithmetic);
    TJpegGraphic image;
    image.LoadMinimumWidth = 1;  // 256 x 256 decoded, within either cap
    image.LoadMinimumHeight = 1;
    // The cap of 1 << 18 = 262144 pixels is above the 65536 decoded pixels but below the 4194304
    // the frame declares, so only the capped load throws.
    TThreadPixelCap cap(capped ? std::uint64_t{1} << 18 : 0);
    if (capped) {
      EXPECT_THROW(image.LoadFromStream(stream), std::runtime_error);
    } else {
      image.LoadFromStream(stream);
      EXPECT_EQ(image.GetWidth(), 256);
    }
  }
}

TEST_F(JpegTest, ScaledDecodingKeepsAtLeastTheMinimumSize) {
  // Decoding takes the smallest of 1/8, 1/4, 1/2 and full size whose result meets both minimums.
  // 800 × 600 at 1/8 is 100 wide, under 103, so 1/4 gives 200 × 150. 401 at 1/4 is 101, so 1/2
  // gives 201, rounded up. FileWidth and FileHeight still report the size in the file.
  const struct {
    int width, height, min_width, min_height, want_width, want_height;
  } cases[] = {
      {1600, 1200, 103, 70, 200, 150},  // 1/8
      {1200, 1600, 103, 70, 150, 200},  // 1/8
      {800, 600, 103, 70, 200, 150},    // 1/4: 1/8 would be 100 wide
      {401, 300, 103, 70, 201, 150},    // 1/2, rounded up
      {200, 150, 103, 70, 200, 150},    // full size
      {1600, 1200, 0, 0, 1600, 1200},   // no minimum: full size
      {1600, 1200, 1600, 1, 1600, 1200},
  };
  for (const auto& c : cases) {
    TDibGraphic source;
    test::FillSmooth(source, c.width, c.height);
    TJpegGraphic writer;
    writer.Assign(&source);
    TMemoryStream stream;
    writer.SaveToStream(stream);
    stream.SetPosition(0);
    TJpegGraphic image;
    image.LoadMinimumWidth = c.min_width;
    image.LoadMinimumHeight = c.min_height;
    image.LoadFromStream(stream);
    EXPECT_EQ(image.GetWidth(), c.want_width) << c.width << " " << c.min_width;
    EXPECT_EQ(image.GetHeight(), c.want_height) << c.width << " " << c.min_width;
    EXPECT_EQ(image.FileWidth(), c.width);
    EXPECT_EQ(image.FileHeight(), c.height);
  }
}

// A JPEG with an Exif block holding `orientation`, put right after the
// start-of-image marker; big-endian or little-endian TIFF layout.
std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation, bool big) {
  // Appends a 16-bit value in the chosen byte order.
  auto u16 = [big](std::vector<std::uint8_t>& b, int v) {
    b.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
    b.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
  };
  // The Exif identifier, then a TIFF header: the byte-order mark, 42, and the first directory's
  // offset.
  std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
  exif.insert(exif.end(), {static_cast<std::uint8_t>(big ? 'M' : 'I'), static_cast<std::uint8_t>(big ? 'M' : 'I')});
  u16(exif, 42);
  // The offset 8 as a 4-byte value: 08 00 00 00 little-endian, 00 00 00 08 big-endian.
  u16(exif, big ? 0 : 8), u16(exif, big ? 8 : 0);  // first directory at 8
  u16(exif, 2);                                    // two entries
  // The first entry, tag 0x010F of type ASCII, holds its four bytes inline, so the orientation is
  // reached only by stepping past it.
  u16(exif, 0x010F), u16(exif, 2), u16(exif, 4), u16(exif, 0), exif.insert(exif.end(), {'A', 'B', 'C', 0});
  if (big) std::swap(exif[exif.size() - 6], exif[exif.size() - 8]);  // the count as a big-endian LONG
  // Orientation is tag 0x0112: one SHORT whose value fills the first two bytes of the value field.
  u16(exif, 0x0112), u16(exif, 3), u16(exif, big ? 0 : 1), u16(exif, big ? 1 : 0), u16(exif, orientation), u16(exif, 0);
  exif.insert(exif.end(), 4, 0);  // no next directory
  // An APP1 segment right after SOI. Its length, written big-endian once known, counts the Exif
  // data plus the two length bytes.
  std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
  u16(out, 0);
  out[4] = static_cast<std::uint8_t>((exif.size() + 2) >> 8);
  out[5] = static_cast<std::uint8_t>(exif.size() + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  // The original file minus its SOI follows, so its JFIF segment comes after the Exif one.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST_F(JpegTest, ExifOrientationTurnsThePictureAsImageMagickDoes) {
  PICTOVA_REQUIRE_TOOL("convert");
  RegisterImageFormats();
  // Flat 8 x 8 blocks, all different, so that each turn is told apart.
  TJpegGraphic writer;
  writer.NewImage(32, 16, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) writer.SetPixel(x, y, MakeRgbValue(x / 8 * 60, y / 8 * 200, 40 + x / 8 * 50));
  }
  writer.Quality = 95;
  TMemoryStream plain;
  writer.SaveToStream(plain);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto file = Path("o" + std::to_string(orientation) + ".jpg");
    // Odd orientations are written little-endian and even ones big-endian, so both layouts get
    // read.
    WriteBytes(file, WithExifOrientation(plain.Bytes(), orientation, orientation % 2 == 0));
    TJpegGraphic image;
    image.LoadFromFile(file.string());
    // Orientations 5 to 8 exchange width and height.
    const bool swapped = orientation >= 5;
    ASSERT_EQ(image.GetWidth(), swapped ? 16 : 32) << orientation;
    EXPECT_EQ(image.FileWidth(), swapped ? 16 : 32);
    // The result must match ImageMagick's reading turned upright, pixel for pixel.
    EXPECT_EQ(test::AEAgainstOrientedMagick(image, file, dir_.path()), 0) << orientation;

    // Saved, the file holds the upright pixels and no turn.
    const auto saved = Path("saved" + std::to_string(orientation) + ".jpg");
    image.Quality = 95;
    image.SaveToFile(saved.string());
    const auto r = pictova::test::Run({"identify", "-format", "%[orientation]", saved.string()});
    // identify reports Undefined when a file carries no orientation.
    EXPECT_EQ(r.out, "Undefined") << orientation;
    TJpegGraphic back;
    back.LoadFromFile(saved.string());
    ASSERT_EQ(back.GetWidth(), image.GetWidth());
    EXPECT_LT(test::MeanChannelDifference(back, image), 6) << orientation;  // chroma of sharp blocks
    EXPECT_EQ(test::AEAgainstOrientedMagick(back, saved, dir_.path()), 0) << orientation;

    // Thumbnails decode at a reduced size and are turned the same way.
    TJpegGraphic small;
    small.LoadMinimumWidth = 4;
    small.LoadMinimumHeight = 2;
    // The minimums apply to the upright picture. Unturned, 32 × 16 meets 4 × 2 at 1/8, giving 2
    // rows. Turned, the width comes from the file's height of 16, which reaches 4 only at 1/4,
    // giving 8 rows.
    small.LoadFromFile(file.string());
    EXPECT_EQ(small.GetHeight(), swapped ? 8 : 2) << orientation;  // 1/4 of 32, 1/8 of 16
    EXPECT_EQ(small.FileHeight(), swapped ? 32 : 16);
    // The thumbnail fits in 8 × 8 at the upright aspect: 32 × 16 becomes 8 wide and 16 × 32
    // becomes 4 wide.
    const TThumbnail thumbnail = LoadThumbnail(file.string(), 8, 8);
    EXPECT_EQ(thumbnail.source_width, swapped ? 16 : 32);
    EXPECT_EQ(thumbnail.image->GetWidth(), swapped ? 4 : 8);
  }
}

TEST_F(JpegTest, TurnedPhotosAreDecodedIntoOnePicture) {
  // A camera photo turned on load costs its pixels once, not twice.
  constexpr int kWide = 3000, kHigh = 2000;
  std::vector<std::uint8_t> plain;
  {
    TJpegGraphic writer;
    writer.NewImage(kWide, kHigh, ifColor24, nullptr, 0, 0);
    for (int y = 0; y < kHigh; ++y) {
      // A white 8 × 8 block in the top-left corner of a dark picture shows where each turn puts
      // it.
      for (int x = 0; x < kWide; ++x) writer.SetPixel(x, y, x < 8 && y < 8 ? 0xFFFFFFu : 0x204060u);
    }
    TMemoryStream stream;
    writer.SaveToStream(stream);
    plain = stream.Bytes();
  }
  // 18 million bytes. Growth may exceed this by only a quarter, so a second full copy of the
  // pixels would not fit.
  const long long image_bytes = 3ll * kWide * kHigh;
  // Where the white corner block lands, as the orientation turns it.
  const struct { int orientation, x, y; } cases[] = {{3, kWide - 4, kHigh - 4}, {6, kHigh - 4, 3}, {8, 3, kWide - 4}};
  for (const auto& c : cases) {
    TMemoryStream file(WithExifOrientation(plain, c.orientation, false));
    TJpegGraphic image;
    const long long growth = test::PeakMemoryGrowth([&] { image.LoadFromStream(file); });
    ASSERT_EQ(image.GetWidth(), c.orientation == 3 ? kWide : kHigh) << c.orientation;
    EXPECT_GT(image.GetPixel(c.x, c.y) & 0xFF, 0xE0u) << c.orientation;
    // A pixel 20 columns further inward must be dark, so the bright block has stayed in place
    // rather than spread.
    EXPECT_LT(image.GetPixel(c.x + (c.x > 100 ? -20 : 20), c.y) & 0xFF, 0x80u) << c.orientation;
    // Only a non-negative growth is checked against the limit.
    if (growth >= 0) {
      EXPECT_LT(growth, image_bytes * 5 / 4) << c.orientation;
    }
  }

  // Gray and CMYK files take the same way.
  TMemoryStream cmyk(WithExifOrientation(CmykJpeg(32, 16, 255, 155, 55, 255), 6, false));
  // The CMYK file, 32 × 16 turned by orientation 6, becomes 16 wide. Its inks are the no-black
  // case above, so any pixel reads (255, 155, 55).
  TJpegGraphic turned_cmyk;
  turned_cmyk.LoadFromStream(cmyk);
  ASSERT_EQ(turned_cmyk.GetWidth(), 16);
  EXPECT_NEAR(RedOf(turned_cmyk.GetPixel(8, 24)), 255, 2);
  EXPECT_NEAR(GreenOf(turned_cmyk.GetPixel(8, 24)), 155, 2);
  EXPECT_NEAR(BlueOf(turned_cmyk.GetPixel(8, 24)), 55, 2);
  PICTOVA_REQUIRE_TOOL("convert");
  TJpegGraphic gray;
  gray.NewImage(32, 16, ifGrayShades256, nullptr, 0, 0);
  for (int y = 0; y < 16; ++y) {
    // Gray pixels are one byte each, written straight into the rows.
    for (int x = 0; x < 32; ++x) gray.ScanLine(y)[x] = static_cast<std::uint8_t>(x / 8 * 60 + y / 8 * 20);
  }
  gray.Quality = 95;
  TMemoryStream gray_plain;
  gray.SaveToStream(gray_plain);
  for (int orientation : {2, 5, 7}) {
    const auto file = Path("gray" + std::to_string(orientation) + ".jpg");
    // Big-endian Exif, with a mirror (orientation 2) and the two transposing turns (5 and 7).
    WriteBytes(file, WithExifOrientation(gray_plain.Bytes(), orientation, true));
    TJpegGraphic image;
    image.LoadFromFile(file.string());
    ASSERT_EQ(image.ImageFormat(), ifGrayShades256);
    EXPECT_EQ(test::AEAgainstOrientedMagick(image, file, dir_.path()), 0) << orientation;
  }
}

TEST_F(JpegTest, OnlyGrayAndTrueColourAreWritten) {
  TJpegGraphic image;
  image.NewImage(4, 4, ifColor256, nullptr, 0, 0);
  TMemoryStream stream;
  try {
    image.SaveToStream(stream);
    ADD_FAILURE();
  } catch (const EJpegError& e) {
    EXPECT_STREQ(e.what(), "JPEG image must be gray scale or true color");
  }
  // The refused save writes nothing to the stream.
  EXPECT_EQ(stream.Size(), 0);

  // Saving to a file: the old photo survives a failed save.
  pictova::test::WriteFile(Path("photo.jpg"), "old photo");
  // Saving to a file fails the same way, and the existing file keeps its contents.
  EXPECT_THROW(image.SaveToFile(Path("photo.jpg").string()), EJpegError);
  EXPECT_EQ(ReadFile(Path("photo.jpg")), "old photo");
}

TEST_F(JpegTest, SignatureTestWantsJfif) {
  TJpegGraphic image;
  image.NewImage(4, 4, ifColor24, nullptr, 0, 0);
  TMemoryStream jfif;
  // Two bytes ahead of the file: the check starts at position 2 and must leave the stream there.
  jfif.WriteBuffer("ab", 2);
  image.SaveToStream(jfif);
  jfif.SetPosition(2);
  EXPECT_TRUE(image.IsValidFormat(jfif));
  EXPECT_EQ(jfif.Position(), 2);

  // An Exif-first file, with APP1 where JFIF's APP0 would be, does not pass this check.
  std::vector<std::uint8_t> exif = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0,
                                    0,    0,    0,    0,    0,    0,    0,   0};
  TMemoryStream exif_stream(exif);
  EXPECT_FALSE(image.IsValidFormat(exif_stream));
  // Three bytes are too few, and the failed check leaves the position at 0.
  TMemoryStream tiny(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF});
  EXPECT_FALSE(image.IsValidFormat(tiny));
  EXPECT_EQ(tiny.Position(), 0);
}

TEST_F(JpegTest, ProgressRunsFromZeroToHundred) {
  TDibGraphic source;
  test::FillSmooth(source, 50, 300);
  TJpegGraphic image;
  image.Assign(&source);
  std::vector<int> seen;
  // Each report must name the image itself as its sender.
  image.OnImageProgress = [&](const void* sender, std::uint8_t p) {
    EXPECT_EQ(sender, &image);
    seen.push_back(p);
  };
  TMemoryStream stream;
  image.SaveToStream(stream);
  // A 300-row save reports more than 50 steps, from 0 to 100.
  ASSERT_GT(seen.size(), 50u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  seen.clear();
  stream.SetPosition(0);
  image.LoadFromStream(stream);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // On load, no two consecutive reports repeat a value.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
}

TEST_F(JpegTest, RegisteredForJpgAndJpeg) {
  RegisterImageFormats();
  RegisterImageFormats();  // a second start-up adds nothing
  int jpeg_entries = 0;
  for (const auto& f : RegisteredGraphicFormats()) {
    if (f.graphic_class == &GraphicClassOf<TJpegGraphic>()) {
      ++jpeg_entries;
      EXPECT_EQ(f.description, "JPEG");
    }
  }
  // Two entries, one for jpg and one for jpeg, even after registering twice.
  EXPECT_EQ(jpeg_entries, 2);
  // Extensions match in any case, and a bare JPG name is taken too.
  for (const char* name : {"a.jpg", "B.JPEG", "c.Jpg", "JPG"}) {
    auto image = CreateGraphicForFile(name);
    EXPECT_STREQ(image->ClassName(), "TJpegGraphic") << name;
    EXPECT_NE(dynamic_cast<TJpegGraphic*>(image.get()), nullptr);
  }
  TJpegGraphic image;
  TMemoryStream stream;
  image.NewImage(2, 2, ifColor24, nullptr, 0, 0);
  try {
    // A single-image format refuses to append.
    image.AppendToStream(stream);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "The TJpegGraphic format does not support multiple images");
  }
}

}  // namespace
}  // namespace pictova::imaging
