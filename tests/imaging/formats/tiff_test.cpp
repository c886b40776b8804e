// TTiffGraphic: pages and their directories as tiffinfo shows them, the
// compression settings, tags, photometric, orientation, resolution, and the
// errors of broken files.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/file_stream.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian TIFF files of 8-bit one-strip pages, directory by
// directory, with any SHORT or LONG tags.
class TiffBuilder {
 public:
  // A directory's contents: tag number to value for SHORT and LONG tags, RATIONAL tags as
  // numerator/denominator, and the one strip's bytes. Tags are map keys, so setting a tag again
  // keeps the last value and erase() drops it from the file.
  struct Page {
    std::map<int, std::uint32_t> shorts, longs;
    std::map<int, std::pair<std::uint32_t, std::uint32_t>> rationals;
    Bytes pixels;
    // Values from 1 up name a page by its 1-based place in the list given to Build, so next = 1 on
    // the second page links it back to the first.
    std::int64_t next = -1;  // -1: the next page (or 0 after the last); else this offset
  };
  // Lays the file out in order: the 8-byte header with a zero first-directory offset, then for
  // each page its pixels, its directory and any rational values. Directory links are written as
  // zero and patched once every offset is known; ifd_offsets, when given, receives each page's
  // directory offset. The page list must not be empty, since offsets[0] is read.
  Bytes Build(const std::vector<Page>& pages, std::vector<std::uint32_t>* ifd_offsets = nullptr) {
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<std::size_t> next_fields;
    std::vector<std::uint32_t> offsets;
    for (const Page& p : pages) {
      // The strip goes before its directory, so the default StripOffsets value is the file size at
      // this point.
      const auto data_at = static_cast<std::uint32_t>(b.size());
      Append(b, p.pixels);
      std::vector<Bytes> extra;  // rational values after the directory
      // A std::map keeps entries sorted by tag, the ascending order TIFF directories use, whatever
      // order the tags were set in.
      std::map<int, Bytes> entries;
      for (const auto& [tag, v] : p.shorts) entries[tag] = Entry(tag, 3, 1, v);
      for (const auto& [tag, v] : p.longs) entries[tag] = Entry(tag, 4, 1, v);
      // StripOffsets (273) and StripByteCounts (279) default to this page's strip unless the page
      // sets them; the broken-file tests use that to point past the end.
      if (!p.longs.count(273)) entries[273] = Entry(273, 4, 1, data_at);
      if (!p.longs.count(279)) entries[279] = Entry(279, 4, 1, static_cast<std::uint32_t>(p.pixels.size()));
      // Directories start on an even offset. After an odd-length strip one pad byte is added: the
      // 9 bytes of Gray(3,3) after the 8-byte header give size 17, so the directory goes at 18.
      const auto ifd = static_cast<std::uint32_t>(b.size() + (b.size() & 1));
      if (b.size() & 1) b.push_back(0);
      offsets.push_back(ifd);
      // Rational values follow the directory: 2 bytes of entry count, 12 per entry, 4 for the
      // link. For Gray(3,2) with tag 296 and two rationals there are 8 entries plus 2, so the
      // first value lands at ifd + 2 + 120 + 4 = ifd + 126 and the second 8 bytes later.
      std::uint32_t rational_at = ifd + 2 + 12 * static_cast<std::uint32_t>(entries.size() + p.rationals.size()) + 4;
      for (const auto& [tag, v] : p.rationals) {
        // A RATIONAL entry holds an offset, since its 8-byte value does not fit the 4-byte field.
        entries[tag] = Entry(tag, 5, 1, rational_at);
        Bytes r;
        Put32(r, v.first);
        Put32(r, v.second);
        extra.push_back(r);
        rational_at += 8;
      }
      Put16(b, static_cast<std::uint16_t>(entries.size()));
      for (const auto& [tag, e] : entries) Append(b, e);
      // Remembers where this directory's link lies; it is written as 0 now and set in the loop
      // below.
      next_fields.push_back(b.size());
      Put32(b, 0);
      for (const Bytes& r : extra) Append(b, r);
    }
    // The header's first-directory offset sits at byte 4.
    Set32(b, 4, offsets[0]);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // Default chain: each page links to the next, the last to 0, which ends the directory list.
      std::uint32_t next = i + 1 < pages.size() ? offsets[i + 1] : 0;
      // An explicit next of 0 ends the chain here; k links to page k's directory, so next = 1 on
      // the second of two pages makes a loop.
      if (pages[i].next >= 0) next = static_cast<std::uint32_t>(pages[i].next == 0 ? 0 : offsets[pages[i].next - 1]);
      Set32(b, next_fields[i], next);
    }
    if (ifd_offsets != nullptr) *ifd_offsets = offsets;
    return b;
  }
  // A gray page: width x height 8-bit samples 0, 10, 20 ...
  static Page Gray(int width, int height) {
    // Tags 256/257 are width and height, 258 bits per sample, 262 photometric 1 (min-is-black),
    // and 278 rows per strip equal to the height, so one strip holds the page. Sample i is 10 * i
    // cut to 8 bits, so from i = 26 the values wrap (260 becomes 4).
    Page p;
    p.longs[256] = static_cast<std::uint32_t>(width);
    p.longs[257] = static_cast<std::uint32_t>(height);
    p.shorts[258] = 8;
    p.shorts[262] = 1;
    p.longs[278] = static_cast<std::uint32_t>(height);
    for (int i = 0; i < width * height; ++i) p.pixels.push_back(static_cast<std::uint8_t>(10 * i));
    return p;
  }

 private:
  // A 12-byte little-endian directory entry with the value in its 4-byte field; a SHORT of count 1
  // lands in the low two bytes, where a little-endian reader looks.
  static Bytes Entry(int tag, int type, std::uint32_t count, std::uint32_t value) {
    Bytes e;
    Put16(e, static_cast<std::uint16_t>(tag));
    Put16(e, static_cast<std::uint16_t>(type));
    Put32(e, count);
    Put32(e, value);
    return e;
  }
  // Little-endian writers, matching the 'II' byte order of the header.
  static void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Overwrites 4 bytes already in place; at + 4 must not pass the size.
  static void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  static void Append(Bytes& b, const Bytes& more) {
    const std::size_t at = b.size();
    b.resize(at + more.size());
    std::copy(more.begin(), more.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  }
};

class TiffTest : public pictova::test::ScratchTest {
 protected:
  // Runs the external tiffinfo and returns its standard output; a failed run is recorded as a test
  // failure with the tool's stderr, and the output is still returned.
  std::string Tiffinfo(const std::filesystem::path& file) {
    const auto r = pictova::test::Run({"tiffinfo", file.string()});
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
  }
  // index counts pages from 1; the bytes reach the reader through a memory stream.
  static void Load(TTiffGraphic& image, const Bytes& file, int index = 1) {
    TMemoryStream stream(file);
    image.SetLoadIndex(index);
    image.LoadFromStream(stream);
  }
};

// The search resumes one character after each match, so overlapping matches count: "aa" in "aaa"
// gives 2.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Three pages of different formats in one stream: bilevel must get CCITT Group 4 and min-is-white,
// the 16-color and true-color pages PackBits with palette and RGB photometric, while software,
// custom tag 0 (shown as Tag 40000), description, 96 dpi, top-left orientation and one strip per
// page appear on all three.
TEST_F(TiffTest, PagesCompressionsAndTagsAsTiffinfoShowsThem) {
  PICTOVA_REQUIRE_TOOL("tiffinfo");
  std::vector<TDibGraphic> pages(3);
  test::FillPattern(pages[0], 33, 9, ifBilevel, 1);
  test::FillPattern(pages[1], 20, 9, ifColor16, 2);
  test::FillPattern(pages[2], 21, 8, ifColor24, 3);
  TTiffGraphic writer;
  writer.CustomTags[0].Value = "Holiday notes";
  writer.ImageDescription = "Beach";
  TMemoryStream stream;
  // The callback gets 1-based page numbers; the no-op deleter lends the vector's pages without
  // giving the writer ownership.
  writer.SaveImagesToStream(stream, 3, [&](int i) {
    return std::shared_ptr<const TDibGraphic>(&pages[static_cast<std::size_t>(i - 1)], [](const TDibGraphic*) {});
  });
  pictova::test::WriteBytes(Path("three.tif"), stream.Bytes());
  const std::string info = Tiffinfo(Path("three.tif"));
  EXPECT_EQ(Count(info, "=== TIFF directory"), 3) << info;
  EXPECT_EQ(Count(info, "Subfile Type: multi-page document (2 = 0x2)"), 3) << info;
  EXPECT_EQ(Count(info, "Compression Scheme: CCITT Group 4"), 1) << info;
  EXPECT_EQ(Count(info, "Compression Scheme: PackBits"), 2) << info;
  EXPECT_EQ(Count(info, "Photometric Interpretation: min-is-white"), 1) << info;
  EXPECT_EQ(Count(info, "Photometric Interpretation: palette color (RGB from colormap)"), 1) << info;
  EXPECT_EQ(Count(info, "Photometric Interpretation: RGB color"), 1) << info;
  EXPECT_EQ(Count(info, "Software: Ruvevezo Zizar Azaravo"), 3) << info;
  EXPECT_EQ(Count(info, "Tag 40000: Holiday notes"), 3) << info;
  EXPECT_EQ(Count(info, "ImageDescription: Beach"), 3) << info;
  EXPECT_EQ(Count(info, "Resolution: 96, 96 pixels/inch"), 3) << info;
  EXPECT_EQ(Count(info, "Orientation: row 0 top, col 0 lhs"), 3) << info;
  EXPECT_EQ(Count(info, "Rows/Strip: 2147483647"), 3) << info;
  // Only the leading digit of the year is checked, since the timestamp is the time of writing.
  EXPECT_NE(info.find("DateTime: 2"), std::string::npos) << info;  // yyyy:mm:dd hh:nn:ss

  stream.SetPosition(0);
  TTiffGraphic reader;
  EXPECT_EQ(reader.GetImageCount(stream), 3);
  // Each page is loaded alone and must match its source pixel for pixel and carry the same tags;
  // 19 characters is the yyyy:mm:dd hh:nn:ss form.
  for (int i = 1; i <= 3; ++i) {
    TTiffGraphic page;
    Load(page, stream.Bytes(), i);
    EXPECT_EQ(test::CountDifferentPixels(page, pages[static_cast<std::size_t>(i - 1)]), 0) << i;
    EXPECT_EQ(page.CustomTags[0].Value, "Holiday notes");
    EXPECT_EQ(page.ImageDescription, "Beach");
    EXPECT_EQ(page.Software, "Ruvevezo Zizar Azaravo");
    EXPECT_EQ(page.DateTime.size(), 19u);
  }
  TTiffGraphic first;
  // A fresh object already reports Group 4, and so does a page loaded from a Group 4 directory.
  EXPECT_EQ(first.Compression(), tcCcittGroup4);
  Load(first, stream.Bytes(), 1);
  EXPECT_EQ(first.Compression(), tcCcittGroup4);
  // With reading of custom tag 0 turned off, reloading the page leaves the value empty instead of
  // keeping "Holiday notes" from the earlier load.
  first.CustomTags[0].ReadEnabled = false;
  Load(first, stream.Bytes(), 1);
  EXPECT_EQ(first.CustomTags[0].Value, "");
}

// Three pages written over an existing file through WriteFileSafely must all survive: tiffinfo
// sees three directories and identify prints one line per page.
TEST_F(TiffTest, PagesAppendedThroughTheSafeWriterAllStay) {
  PICTOVA_REQUIRE_TOOL("tiffinfo");
  PICTOVA_REQUIRE_TOOL("identify");
  std::vector<TTiffGraphic> pages(3);
  test::FillPattern(pages[0], 33, 9, ifBilevel, 1);
  test::FillPattern(pages[1], 20, 9, ifColor256, 2);
  test::FillPattern(pages[2], 21, 8, ifColor24, 3);
  // Each page's own settings come along when it is assigned to the writer.
  pages[1].SetRowsPerStrip(3);
  pages[2].SetRowsPerStrip(5);
  const auto file = Path("safe.tif");
  // The target already holds other bytes, which the three-page file must replace.
  pictova::test::WriteFile(file, "an older file");
  TTiffGraphic writer;
  WriteFileSafely(file.string(), [&](TStream& stream) {
    writer.SaveImagesToStream(stream, 3, [&](int i) {
      return std::shared_ptr<const TDibGraphic>(&pages[static_cast<std::size_t>(i - 1)], [](const TDibGraphic*) {});
    });
  });
  const std::string info = Tiffinfo(file);
  EXPECT_EQ(Count(info, "=== TIFF directory"), 3) << info;
  // Only the bilevel page keeps the default; the "\n" in the next two patterns stops 3 from
  // matching a longer number such as 30.
  EXPECT_EQ(Count(info, "Rows/Strip: 2147483647"), 1) << info;
  EXPECT_EQ(Count(info, "Rows/Strip: 3\n"), 1) << info;
  EXPECT_EQ(Count(info, "Rows/Strip: 5\n"), 1) << info;
  const auto identify = pictova::test::Run({"identify", file.string()});
  EXPECT_TRUE(identify.ok()) << identify.err;
  EXPECT_EQ(Count(identify.out, "\n"), 3) << identify.out;
  for (int i = 1; i <= 3; ++i) {
    TTiffGraphic page;
    page.SetLoadIndex(i);
    page.LoadFromFile(file.string());
    EXPECT_EQ(test::CountDifferentPixels(page, pages[static_cast<std::size_t>(i - 1)]), 0) << i;
  }

  // A stream the library cannot read back: appending must fail rather than
  // start a new file over the pages already written.
  class WriteOnly : public TMemoryStream {
   public:
    std::size_t Read(void*, std::size_t) override { throw EReadError("Cannot read file. Bad file descriptor"); }
  };
  // The save needs only Write; the append must read the pages already there and so meets
  // EReadError.
  WriteOnly stream;
  pages[0].SaveToStream(stream);
  const std::int64_t one_page = stream.Size();
  EXPECT_THROW(pages[1].AppendToStream(stream), EReadError);
  // The failed append must not cut the stream below the first page's size.
  EXPECT_GE(stream.Size(), one_page);
}

TEST_F(TiffTest, EmptyUserTagsAreLeftOut) {
  PICTOVA_REQUIRE_TOOL("tiffinfo");
  PICTOVA_REQUIRE_TOOL("identify");
  TTiffGraphic image;
  test::FillPattern(image, 8, 8, ifColor24, 1);
  // plain.tif is saved before custom tag 3 gets a value, so tiffinfo must print no Tag 4000x line
  // and nothing on stderr, and ImageMagick must report no unknown field.
  image.SaveToFile(Path("plain.tif").string());
  image.CustomTags[3].WriteEnabled = true;
  image.CustomTags[3].Value = "kept";
  // noted.tif carries tag 3 as tag 40003; tag 0, empty here, must be left out.
  image.SaveToFile(Path("noted.tif").string());
  const auto plain = pictova::test::Run({"tiffinfo", Path("plain.tif").string()});
  EXPECT_EQ(plain.out.find("Tag 4000"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.err, "");
  const auto magick = pictova::test::Run({"identify", "-verbose", Path("plain.tif").string()});
  EXPECT_TRUE(magick.ok());
  EXPECT_EQ(magick.err.find("Unknown field"), std::string::npos) << magick.err;
  const auto noted = pictova::test::Run({"tiffinfo", Path("noted.tif").string()});
  EXPECT_NE(noted.out.find("Tag 40003: kept"), std::string::npos) << noted.out;
  EXPECT_EQ(noted.out.find("Tag 40000"), std::string::npos) << noted.out;
  TTiffGraphic back;
  // Reading tag 3 is enabled before the load; its value comes back while tag 0 stays empty.
  back.CustomTags[3].ReadEnabled = true;
  back.LoadFromFile(Path("noted.tif").string());
  EXPECT_EQ(back.CustomTags[3].Value, "kept");
  EXPECT_EQ(back.CustomTags[0].Value, "");
}

TEST_F(TiffTest, FaxPagesReadAlikeWhateverTheirPhotometric) {
  PICTOVA_REQUIRE_TOOL("convert");
  PICTOVA_REQUIRE_TOOL("tiffset");
  TDibGraphic picture;
  test::FillPattern(picture, 37, 23, ifBilevel, 7);
  // The bilevel picture goes to a PBM that ImageMagick encodes as Group 4 and as Group 3 ("Fax").
  test::WriteReference(picture, Path("p.pbm"));
  for (const char* compression : {"Group4", "Fax"}) {
    const auto white = Path(std::string(compression) + ".tif");
    const auto black = Path(std::string(compression) + "-black.tif");
    test::RunTool({"convert", Path("p.pbm").string(), "-compress", compression, white.string()});
    std::filesystem::copy_file(white, black);
    // tiffset rewrites tag 262 to 1 (min-is-black) on the copy, leaving the compressed data as it
    // was.
    test::RunTool({"tiffset", "-s", "262", "1", black.string()});
    TTiffGraphic as_written, retagged;
    as_written.LoadFromFile(white.string());
    retagged.LoadFromFile(black.string());
    EXPECT_EQ(test::AEAgainstMagick(as_written, white, Path("w.ppm")), 0) << compression;
    // The file as written must match ImageMagick's rendering with zero differing pixels, and the
    // retagged copy must load the same pixels, so for fax pages the photometric tag does not
    // change what is read.
    EXPECT_EQ(test::CountDifferentPixels(retagged, as_written), 0) << compression;
  }
}

TEST_F(TiffTest, EachCompressionSettingIsWrittenAsItsTag) {
  PICTOVA_REQUIRE_TOOL("tiffinfo");
  // Each case: a compression setting, a pixel format it is allowed with, the scheme name tiffinfo
  // prints, and one more line expected in the output.
  const struct {
    int setting;
    TDibFormat format;
    const char* scheme;
    const char* extra;
  } cases[] = {
      {tcNone, ifColor24, "None", "Photometric Interpretation: RGB color"},
      {tcPackbits, ifColor16, "PackBits", "Bits/Sample: 4"},
      {tcCcittGroup3_1D, ifBilevel, "CCITT Group 3", "Group 3 Options: EOL padding (4 = 0x4)"},
      {tcCcittGroup3_2D, ifBilevel, "CCITT Group 3", "Group 3 Options: 2-d encoding+EOL padding (5 = 0x5)"},
      {tcCcittGroup4, ifBilevel, "CCITT Group 4", "min-is-white"},
      {tcZLib, ifGrayShades256, "Deflate", "min-is-black"},
      {tcJpeg, ifGrayShades256, "JPEG", "Rows/Strip: 8"},
      {tcLzw, ifColor256, "LZW", "palette color"},
      {tcNone, ifBilevel, "None", "min-is-black"},
  };
  // The last case shows uncompressed bilevel is written min-is-black, whereas the Group 4 case
  // writes min-is-white.
  for (const auto& c : cases) {
    TTiffGraphic image;
    test::FillPattern(image, 24, 20, c.format, 4);
    image.SetCompression(c.setting);
    // The name joins setting and format, so cases sharing a setting or a format still get separate
    // files.
    const auto file = Path("s" + std::to_string(c.setting) + "_" + std::to_string(c.format) + ".tif");
    image.SaveToFile(file.string());
    const std::string info = Tiffinfo(file);
    // The trailing newline makes the scheme name match as a whole line.
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(c.extra), std::string::npos) << c.extra << "\n" << info;
    TTiffGraphic back;
    back.LoadFromFile(file.string());
    // The reader maps each tag back to the same setting, including the two Group 3 variants.
    EXPECT_EQ(back.Compression(), c.setting);
    // JPEG is lossy, so its page is judged by a mean channel difference below 12 instead of exact
    // pixels.
    if (c.setting != tcJpeg) {
      EXPECT_EQ(test::CountDifferentPixels(back, image), 0) << info;
    } else {
      EXPECT_LT(test::MeanChannelDifference(back, image), 12);
    }
  }
}

TEST_F(TiffTest, JpegPagesUseTheQualityAndEightRowStrips) {
  TTiffGraphic image;
  test::FillSmooth(image, 40, 30);
  image.SetCompression(tcJpeg);
  // The quality is 70 before anything sets it.
  EXPECT_EQ(image.JpegQuality, 70);
  TMemoryStream stream;
  image.SaveToStream(stream);
  pictova::test::WriteBytes(Path("j.tif"), stream.Bytes());
  TIFF* tif = TIFFOpen(Path("j.tif").string().c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint32_t rows = 0, count = 0;
  void* tables = nullptr;
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  // For JPEGTABLES libtiff returns a count and a pointer, so the bytes are copied out before
  // TIFFClose.
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables), 1);
  const Bytes table_bytes(static_cast<std::uint8_t*>(tables), static_cast<std::uint8_t*>(tables) + count);
  TIFFClose(tif);
  EXPECT_EQ(rows, 8u);
  // The luminance table is libjpeg's standard table at quality 70.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 70, TRUE);
  // quantval is in natural order; zigzag positions 0 and 1 are natural positions 0 and 1, so these
  // compare directly with the first two stored bytes.
  const std::uint16_t first = cinfo.quant_tbl_ptrs[0]->quantval[0];
  const std::uint16_t second = cinfo.quant_tbl_ptrs[0]->quantval[1];
  jpeg_destroy_compress(&cinfo);
  const std::uint8_t marker[] = {0xFF, 0xDB};
  const auto dqt = std::search(table_bytes.begin(), table_bytes.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(dqt, table_bytes.end());
  // FF DB, length, precision/id, then the values in zigzag order.
  EXPECT_EQ(dqt[5], first);
  EXPECT_EQ(dqt[6], second);
}

TEST_F(TiffTest, CompressionMustFitTheImageFormat) {
  TTiffGraphic image;
  image.NewImage(4, 4, ifColor16, nullptr, 0, 0);
  // NewImage picks the compression from the format: PackBits for 16 colors, Group 4 for bilevel.
  EXPECT_EQ(image.Compression(), tcPackbits);
  try {
    // A refusal throws EZuzezeriError naming the compression and the format; ADD_FAILURE marks the
    // case where nothing was thrown.
    image.SetCompression(tcJpeg);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "JPEG compression not supported with 16 color images");
  }
  image.NewImage(4, 4, ifBilevel, nullptr, 0, 0);
  EXPECT_EQ(image.Compression(), tcCcittGroup4);
  EXPECT_THROW(image.SetCompression(tcJpeg), EZuzezeriError);
  image.NewImage(4, 4, ifColor24, nullptr, 0, 0);
  try {
    image.SetCompression(tcCcittGroup3_2D);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "CCITT Group 3, 2D compression not supported with True color images");
  }
  EXPECT_EQ(TiffCompressionName(tcLzw), "LZW");
  // RowsPerStrip is clamped: 0 becomes 1, and 2^40 becomes 2147483647, the largest signed 32-bit
  // value.
  image.SetRowsPerStrip(0);
  EXPECT_EQ(image.RowsPerStrip(), 1);
  image.SetRowsPerStrip(std::int64_t{1} << 40);
  EXPECT_EQ(image.RowsPerStrip(), 2147483647);
}

TEST_F(TiffTest, PhotometricOrientationAndResolution) {
  // Min-is-white gray loads inverted; no photometric tag counts as that too.
  auto page = TiffBuilder::Gray(3, 2);
  page.shorts[262] = 0;
  TTiffGraphic image;
  // Gray(3,2) holds 0,10,20 in row 0 and 30,40,50 in row 1; with photometric 0 (min-is-white) the
  // 10 at (1,0) loads as 245.
  Load(image, TiffBuilder().Build({page}));
  ASSERT_EQ(image.ImageFormat(), ifGrayShades256);
  EXPECT_EQ(image.GetPaletteIndex(1, 0), 255 - 10);
  // With tag 262 erased the page has no photometric tag and must load the same way.
  page.shorts.erase(262);
  Load(image, TiffBuilder().Build({page}));
  EXPECT_EQ(image.GetPaletteIndex(1, 0), 255 - 10);

  // Orientation 3 turns the page by 180 degrees, 6 by 90 clockwise.
  page = TiffBuilder::Gray(3, 2);
  // Under orientation 3 the last sample, 50 at (2,1), moves to (0,0), and the first, 0, to (2,1).
  page.shorts[274] = 3;
  Load(image, TiffBuilder().Build({page}));
  EXPECT_EQ(image.GetPaletteIndex(2, 1), 0);
  EXPECT_EQ(image.GetPaletteIndex(0, 0), 50);
  // Orientation 6 makes the page 2 x 3; new (x,y) takes old (y, 1-x), so (1,0) gets old (0,0) = 0
  // and (0,0) gets old (0,1) = 30.
  page.shorts[274] = 6;
  Load(image, TiffBuilder().Build({page}));
  ASSERT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetPaletteIndex(1, 0), 0);
  EXPECT_EQ(image.GetPaletteIndex(0, 0), 30);

  // Resolution in centimetres.
  page = TiffBuilder::Gray(3, 2);
  // Tag 296 value 3 selects centimetres and 282/283 are X/Y resolution, so 100 and 50 pixels per
  // cm times 2.54 give 254 and 127 dpi.
  page.shorts[296] = 3;
  page.rationals[282] = {100, 1};
  page.rationals[283] = {50, 1};
  Load(image, TiffBuilder().Build({page}));
  EXPECT_EQ(image.GetXDpi(), 254);
  EXPECT_EQ(image.GetYDpi(), 127);
  page.shorts.erase(296);  // inches
  Load(image, TiffBuilder().Build({page}));
  EXPECT_EQ(image.GetXDpi(), 100);
  // RowsPerStrip reports tag 278, which Gray sets to the height, 2.
  EXPECT_EQ(image.RowsPerStrip(), 2);
}

TEST_F(TiffTest, EveryOrientationTurnsThePageAsImageMagickDoes) {
  PICTOVA_REQUIRE_TOOL("tiffcp");
  PICTOVA_REQUIRE_TOOL("tiffset");
  PICTOVA_REQUIRE_TOOL("convert");
  // Strips of every direct layout, and tiles through the RGBA reader.
  struct Layout {
    const char* name;
    TDibFormat format;
    bool tiles;
  } layouts[] = {
      {"rgb", ifColor24, false},  {"gray", ifGrayShades256, false}, {"pal", ifColor16, false},
      {"bits", ifBilevel, false}, {"tiles", ifColor24, true},
  };
  for (const Layout& layout : layouts) {
    TTiffGraphic picture;
    test::FillPattern(picture, 7, 5, layout.format, 11);
    picture.SetCompression(tcNone);
    const auto base = Path(std::string(layout.name) + ".tif");
    picture.SaveToFile(base.string());
    // tiffcp turns the strips into 16 x 16 tiles, which the reader takes through the RGBA path;
    // the tiled file then replaces the base.
    if (layout.tiles) {
      test::RunTool({"tiffcp", "-t", "-w", "16", "-l", "16", base.string(), Path("tiled.tif").string()});
      std::filesystem::rename(Path("tiled.tif"), base);
    }
    // Each orientation gets a fresh copy; 5 to 8 swap the axes, so the 7 x 5 picture loads 5 wide,
    // and the pixels must equal ImageMagick's oriented rendering.
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const auto file = Path(std::string(layout.name) + std::to_string(orientation) + ".tif");
      std::filesystem::copy_file(base, file);
      test::RunTool({"tiffset", "-s", "274", std::to_string(orientation), file.string()});
      TTiffGraphic image;
      image.LoadFromFile(file.string());
      EXPECT_EQ(image.ImageFormat(), layout.format);
      EXPECT_EQ(image.GetWidth(), orientation >= 5 ? 5 : 7) << file;
      EXPECT_EQ(test::AEAgainstOrientedMagick(image, file, dir_.path()), 0) << file;
    }
  }
}

TEST_F(TiffTest, PagesAreReadIntoOnePicture) {
  PICTOVA_REQUIRE_TOOL("tiffset");
  // A flat page with a white corner, in strips or in one strip as our own
  // files are, read directly or through the library's RGBA reader (JPEG),
  // plain or turned on load: the pixels are held once, beside the file's
  // bytes.
  constexpr int kWide = 3000, kHigh = 2000;
  // 3 bytes per pixel x 3000 x 2000 = 18,000,000 bytes, the decoded page.
  const long long image_bytes = 3ll * kWide * kHigh;
  const struct {
    TTiffCompression compression;
    int rows_per_strip, orientation, x, y;
  } cases[] = {
      {tcLzw, 64, 4, 3, kHigh - 4}, {tcLzw, 64, 6, kHigh - 4, 3},     {tcLzw, 64, 7, kHigh - 4, kWide - 4},
      {tcLzw, kHigh, 1, 3, 3},      {tcNone, kHigh, 8, 3, kWide - 4}, {tcZLib, kHigh, 1, 3, 3},
      {tcJpeg, 8, 1, 3, 3},         {tcJpeg, 8, 6, kHigh - 4, 3},
  };
  // Each case names where the white 8 x 8 corner must land once turned: orientation 4 puts it at
  // (3, 1996), 6 at (1996, 3) on a page 2000 wide, 7 at (1996, 2996), 8 at (3, 2996).
  for (const auto& c : cases) {
    const std::string what =
        std::to_string(c.compression) + "/" + std::to_string(c.rows_per_strip) + "/" + std::to_string(c.orientation);
    const auto file = Path("big.tif");
    {
      TTiffGraphic picture;
      picture.NewImage(kWide, kHigh, ifColor24, nullptr, 0, 0);
      for (int y = 0; y < kHigh; ++y) {
        for (int x = 0; x < kWide; ++x) picture.SetPixel(x, y, x < 8 && y < 8 ? 0xFFFFFFu : 0x204060u);
      }
      picture.SetCompression(c.compression);
      picture.SetRowsPerStrip(c.rows_per_strip);
      // Every case reuses this path, so the previous case's file is removed before saving.
      std::filesystem::remove(file);
      picture.SaveToFile(file.string());
    }
    // tiffset rewrites only the orientation tag; the stored strips stay as saved.
    test::RunTool({"tiffset", "-s", "274", std::to_string(c.orientation), file.string()});
    TMemoryStream stream(pictova::test::ReadBytes(file));
    TTiffGraphic image;
    // The file's bytes are already in memory before the measurement starts, so the growth covers
    // the load alone.
    const long long growth = test::PeakMemoryGrowth([&] { image.LoadFromStream(stream); });
    ASSERT_EQ(image.GetWidth(), c.orientation >= 5 ? kHigh : kWide) << what;
    // Near, for the JPEG pages.
    const auto near = [](TRgbValue v, TRgbValue want) {
      // Each channel must differ by less than 8.
      return std::abs(int(RedOf(v)) - int(RedOf(want))) < 8 && std::abs(int(GreenOf(v)) - int(GreenOf(want))) < 8 &&
             std::abs(int(BlueOf(v)) - int(BlueOf(want))) < 8;
    };
    EXPECT_TRUE(near(image.GetPixel(c.x, c.y), 0xFFFFFFu)) << what;
    // The second probe lies 20 pixels from the corner toward the inside, left when x is far right,
    // and must be the flat color.
    EXPECT_TRUE(near(image.GetPixel(c.x + (c.x > 100 ? -20 : 20), c.y), 0x204060u)) << what;
    // A negative growth skips the check; otherwise the peak must stay under 1.25 times the page,
    // 22,500,000 bytes, so no second full copy of the pixels fits.
    if (growth >= 0) {
      EXPECT_LT(growth, image_bytes * 5 / 4) << what;
    }
  }
}

TEST_F(TiffTest, PalettesKeepEveryLevelAndGrayAndBilevelTheirMeaning) {
  PICTOVA_REQUIRE_TOOL("convert");
  TLogPalette palette{};
  palette.palVersion = kPaletteVersion;
  // Red runs 0..255, green 255..0 and blue i * 7 cut to 8 bits, so the 256 entries differ in red.
  palette.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    palette.palPalEntry[i] = TPaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                           static_cast<std::uint8_t>(i * 7), 0};
  }
  TTiffGraphic image;
  image.NewImage(16, 16, ifColor256, &palette, 0, 0);
  // Each index 0..255 is used once, laid out as a 16 x 16 grid.
  for (int i = 0; i < 256; ++i) image.SetPaletteIndex(i % 16, i / 16, static_cast<std::uint8_t>(i));
  image.SaveToFile(Path("pal.tif").string());
  TIFF* tif = TIFFOpen(Path("pal.tif").string().c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b), 1);
  // The colormap holds 16-bit levels, each 8-bit level times 257: 1 gives 257, 255 gives 65535,
  // and green entry 0, which is 255, gives 65535.
  EXPECT_EQ(r[1], 257);
  EXPECT_EQ(r[255], 65535);
  EXPECT_EQ(g[0], 65535);
  TIFFClose(tif);
  TTiffGraphic back;
  back.LoadFromFile(Path("pal.tif").string());
  // Reading back must restore every 8-bit entry exactly.
  for (int i = 0; i < 256; ++i) {
    const TPaletteEntry& e = back.GetLogPalette().palPalEntry[i];
    EXPECT_EQ(e.peRed, i);
    EXPECT_EQ(e.peGreen, 255 - i);
    EXPECT_EQ(e.peBlue, static_cast<std::uint8_t>(i * 7));
  }

  // White on black, and a gray palette running from white to black.
  const TLogPalette white_first = test::WhiteOnBlackPalette();
  // Sixteen grays falling by 17: entry 0 is 255 and entry 15 is 0.
  TLogPalette descending{};
  descending.palVersion = kPaletteVersion;
  descending.palNumEntries = 16;
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(255 - 17 * i);
    descending.palPalEntry[i] = TPaletteEntry{v, v, v, 0};
  }
  const struct {
    TDibFormat format;
    const TLogPalette* palette;
    int compression;
  } cases[] = {{ifBilevel, &white_first, tcCcittGroup4}, {ifBilevel, &white_first, tcNone},
               {ifGrayShades16, &descending, tcLzw}};
  int n = 0;
  for (const auto& c : cases) {
    TTiffGraphic picture;
    picture.NewImage(20, 3, c.format, c.palette, 0, 0);
    const int entries = c.format == ifBilevel ? 2 : 16;
    // Row 1 cycles through every index of the palette, 0,1,0,1 for bilevel.
    for (int x = 0; x < 20; ++x) picture.SetPaletteIndex(x, 1, static_cast<std::uint8_t>(x % entries));
    picture.SetCompression(c.compression);
    const auto file = Path("meaning" + std::to_string(n++) + ".tif");
    picture.SaveToFile(file.string());
    test::WritePpm(picture, Path("want.ppm"));
    // ImageMagick's rendering must equal the picture's own colors, so the palette's order (white
    // first, or gray descending) keeps its meaning through the photometric the save chooses.
    EXPECT_EQ(test::ImageMagickAE(file, Path("want.ppm")), 0) << file;
    TTiffGraphic again;
    again.LoadFromFile(file.string());
    EXPECT_EQ(test::CountDifferentPixels(again, picture), 0) << file;
  }
}

TEST_F(TiffTest, BrokenFilesAreErrorsNotBlankPages) {
  // Loads page index and returns the exception text, or "loaded" when nothing is thrown.
  auto message = [](const Bytes& file, int index = 1) {
    TMemoryStream stream(file);
    TTiffGraphic image;
    image.SetLoadIndex(index);
    try {
      image.LoadFromStream(stream);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  const Bytes two = TiffBuilder().Build({TiffBuilder::Gray(2, 2), TiffBuilder::Gray(3, 3)});
  EXPECT_EQ(message(two, 2), "loaded");
  // Valid indexes run from 1 to the page count; 3 of two pages and 0 both fail.
  EXPECT_EQ(message(two, 3), "ETiffError TIFFSetDirectory");
  EXPECT_EQ(message(two, 0), "ETiffError TIFFSetDirectory");
  // A valid header whose first-directory offset, 8, is the end of the file.
  EXPECT_EQ(message({'I', 'I', 42, 0, 8, 0, 0, 0}), "ETiffError TIFFOpen");
  // One byte is not even a header.
  EXPECT_EQ(message({'x'}), "ETiffError TIFFOpen");

  // Strip data beyond the end of the file.
  auto page = TiffBuilder::Gray(4, 4);
  // A StripOffsets value far past the end of this small file.
  page.longs[273] = 100000;
  EXPECT_EQ(message(TiffBuilder().Build({page})), "ETiffError The file holds too little image data for a 4 x 4 page");
  // A page for the RGBA reader (16-bit RGB) whose data is missing.
  page.shorts[258] = 16;
  page.shorts[262] = 2;
  // Tags 258, 262 and 277 make 16-bit RGB with three samples; the strip offset still points past
  // the end.
  page.shorts[277] = 3;
  EXPECT_EQ(message(TiffBuilder().Build({page})), "ETiffError The file holds too little image data for a 4 x 4 page");
  // Data of the right length that does not decode.
  page = TiffBuilder::Gray(8, 8);
  // Tag 259 is compression; 64 bytes of 0xFF fill the declared length but are not valid LZW data.
  page.shorts[259] = 5;  // LZW
  for (std::uint8_t& b : page.pixels) b = 0xFF;
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the rest comes from the
  // decoder.
  EXPECT_EQ(message(TiffBuilder().Build({page})).rfind("ETiffError The image data is damaged (strip 0: ", 0), 0u);
  // Bits per sample missing; an unknown compression.
  page = TiffBuilder::Gray(4, 4);
  page.shorts.erase(258);
  EXPECT_EQ(message(TiffBuilder().Build({page})), "ETiffError Bits per sample not specified");
  page = TiffBuilder::Gray(4, 4);
  page.shorts[259] = 32809;
  EXPECT_EQ(message(TiffBuilder().Build({page})), "ETiffError Unsupported compression tag, 32809");

  // Adobe's Deflate code reads as Deflate.
  TTiffGraphic writer;
  test::FillPattern(writer, 9, 9, ifGrayShades256, 3);
  writer.SetCompression(tcZLib);
  TMemoryStream deflate;
  writer.SaveToStream(deflate);
  pictova::test::WriteBytes(Path("d.tif"), deflate.Bytes());
  // tiffcp -c zip re-encodes the page, and tiffinfo names its code AdobeDeflate; the reader must
  // still report tcZLib with the pixels unchanged.
  test::RunTool({"tiffcp", "-c", "zip", Path("d.tif").string(), Path("adobe.tif").string()});
  EXPECT_NE(Tiffinfo(Path("adobe.tif")).find("AdobeDeflate"), std::string::npos);
  TTiffGraphic adobe;
  adobe.LoadFromFile(Path("adobe.tif").string());
  EXPECT_EQ(adobe.Compression(), tcZLib);
  EXPECT_EQ(test::CountDifferentPixels(adobe, writer), 0);
}

TEST_F(TiffTest, PagesTheFileCannotHoldAreRefusedBeforeTheMemoryIsTaken) {
  for (int compression : {1, 5, 8, 32773}) {  // none, LZW, Deflate, PackBits
    TTiffGraphic image;
    // Each file declares a 16000 x 16000 page, 256,000,000 pixels, while holding far less data;
    // the load must fail with the short-data message, with 32ll << 20 (33,554,432 bytes) passed as
    // the bound.
    test::ExpectRefusedSmall(
        test::LoadExpectingRefusal(
            image, test::TiffDeclaringMoreThanItHolds(16000, 16000, static_cast<std::uint16_t>(compression))),
        "ETiffError The file holds too little image data for a 16000 x 16000 page", 32ll << 20,
        std::to_string(compression));
  }
}

TEST_F(TiffTest, DirectoryLoopsEndTheCount) {
  std::vector<TiffBuilder::Page> pages = {TiffBuilder::Gray(2, 2), TiffBuilder::Gray(2, 2)};
  pages[1].next = 1;  // the second directory points back at the first
  const Bytes loop = TiffBuilder().Build(pages);
  TMemoryStream stream(loop);
  TTiffGraphic image;
  // The count stops at a directory already seen: the two-page loop counts 2, and a page linking to
  // itself counts 1.
  EXPECT_EQ(image.GetImageCount(stream), 2);
  std::vector<TiffBuilder::Page> self = {TiffBuilder::Gray(2, 2)};
  self[0].next = 1;
  TMemoryStream one(TiffBuilder().Build(self));
  EXPECT_EQ(image.GetImageCount(one), 1);
}

TEST_F(TiffTest, LibraryMessagesAreNeverPrinted) {
  auto page = TiffBuilder::Gray(4, 4);
  page.longs[273] = 100000;
  // A strip past the end plus an unknown tag make libtiff raise both an error and a warning during
  // the load.
  page.shorts[4242] = 1;  // an unknown tag: a warning
  const Bytes file = TiffBuilder().Build({page});
  // Everything written to stderr from here is captured and must be empty at the end, so neither
  // the failed load nor the Deflate save may print.
  testing::internal::CaptureStderr();
  TMemoryStream stream(file);
  TTiffGraphic image;
  EXPECT_THROW(image.LoadFromStream(stream), ETiffError);
  TTiffGraphic writer;
  test::FillPattern(writer, 9, 9, ifGrayShades256, 3);
  writer.SetCompression(tcZLib);  // libtiff warns about this code
  TMemoryStream out;
  writer.SaveToStream(out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TiffTest, StreamsPositionsAndAppending) {
  TTiffGraphic image;
  test::FillPattern(image, 10, 10, ifColor24, 2);
  TMemoryStream stream;
  // Four unrelated bytes come first, so the file starts at position 4.
  stream.WriteBuffer("head", 4);
  image.SaveToStream(stream);  // through a memory copy
  stream.SetPosition(4);
  // IsValidFormat must leave the position where it was, and the load then reads from offset 4.
  EXPECT_TRUE(image.IsValidFormat(stream));
  EXPECT_EQ(stream.Position(), 4);
  TTiffGraphic back;
  back.LoadFromStream(stream);
  EXPECT_EQ(test::CountDifferentPixels(back, image), 0);

  TMemoryStream pages;
  image.AppendToStream(pages);  // an empty stream gets a one-page file
  image.AppendToStream(pages);
  pages.SetPosition(0);
  EXPECT_EQ(back.GetImageCount(pages), 2);

  // Stream failures come through libtiff untouched.
  class FailingStream : public TMemoryStream {
   public:
    using TMemoryStream::TMemoryStream;
    // Every write throws; the same EWriteError type must reach the caller.
    std::size_t Write(const void*, std::size_t) override { throw EWriteError("Cannot write file"); }
  };
  FailingStream failing;
  EXPECT_THROW(image.SaveToStream(failing), EWriteError);

  // lsb-to-msb bit order is set before the new bilevel page; tiffinfo must show it as the
  // FillOrder tag and the page must read back unchanged.
  image.ReverseFillOrder = true;
  image.NewImage(16, 2, ifBilevel, nullptr, 0, 0);
  // 0x81 sets the first and last pixels covered by row 0's first byte.
  image.ScanLine(0)[0] = 0x81;
  image.SetCompression(tcNone);
  image.SaveToFile(Path("lsb.tif").string());
  EXPECT_NE(Tiffinfo(Path("lsb.tif")).find("FillOrder: lsb-to-msb"), std::string::npos);
  back.LoadFromFile(Path("lsb.tif").string());
  EXPECT_EQ(test::CountDifferentPixels(back, image), 0);

  // After registration TIF and TIFF must each be listed once, both described as "TIFF file".
  RegisterImageFormats();
  int found = 0;
  for (const auto& f : RegisteredGraphicFormats()) {
    if (f.extension == "TIF" || f.extension == "TIFF") {
      ++found;
      EXPECT_EQ(f.description, "TIFF file");
    }
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace pictova::imaging
