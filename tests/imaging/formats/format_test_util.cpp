/*
 * Shared helpers for the format tests. They run external tools through pictova::test::Run and turn
 * a failed run into a test failure. They write fixtures as PPM and let ImageMagick's convert make
 * other formats from them. They compare a decoded image with ImageMagick's reading of a file,
 * measure the memory a refused load takes, and build synthetic inputs: a TIFF that declares more
 * pixels than its strip holds, a two-entry palette, and images that walk every palette index.
 * AEAgainstOrientedMagick builds on AEAgainstMagick, and WriteReference builds on WritePpm and
 * RunTool.
 */
#include "format_test_util.h"

#include <gtest/gtest.h>

#include "image_test_util.h"
#include "support/test_support.h"

namespace pictova::imaging::test {

std::string RunTool(const std::vector<std::string>& argv) {
  const auto r = pictova::test::Run(argv);
  std::string line;
  // The command line is joined only for the failure message, and each argument is followed by a
  // space.
  for (const auto& a : argv) line += a + " ";
  // EXPECT rather than ASSERT: a failed tool marks the test failed, but the caller still gets
  // whatever the tool printed, so later checks still run.
  EXPECT_TRUE(r.ok()) << line << "\n" << r.err;
  return r.out;
}

void WriteReference(const TDibGraphic& image, const std::filesystem::path& path) {
  if (path.extension() == ".ppm") {
    WritePpm(image, path);
    return;
  }
  // Any other extension goes through a sibling PPM, so opaque.png is first written as
  // opaque.png.ppm, and convert picks the output type from the destination's extension.
  const std::filesystem::path ppm = path.string() + ".ppm";
  WritePpm(image, ppm);
  RunTool({"convert", ppm.string(), path.string()});
}

long long AEAgainstMagick(const TDibGraphic& ours, const std::filesystem::path& file,
                          const std::filesystem::path& scratch) {
  WritePpm(ours, scratch);
  return ImageMagickAE(file, scratch);
}

long long AEAgainstOrientedMagick(const TDibGraphic& ours, const std::filesystem::path& file,
                                  const std::filesystem::path& folder) {
  const auto upright = folder / "magick-upright.ppm";
  // ImageMagick turns its own reading upright into magick-upright.ppm. That PPM, not the original
  // file, is what AEAgainstMagick compares with ours, written to ours.ppm.
  RunTool({"convert", file.string(), "-auto-orient", upright.string()});
  return AEAgainstMagick(ours, upright, folder / "ours.ppm");
}

TRefusedLoad LoadExpectingRefusal(TDibGraphic& image, const std::vector<std::uint8_t>& file) {
  TRefusedLoad load;
  // Stream construction and the load both run inside the measured call. The exception is caught
  // inside it, so the measurement finishes and the error text is kept. Only std::exception is
  // caught, and a load that succeeds leaves error empty.
  load.growth = PeakMemoryGrowth([&] {
    TMemoryStream stream(file);
    try {
      image.LoadFromStream(stream);
    } catch (const std::exception& e) {
      load.error = e.what();
    }
  });
  return load;
}

void ExpectRefusedSmall(const TRefusedLoad& load, const std::string& error, long long most_bytes,
                        const std::string& what) {
  EXPECT_EQ(load.error, error) << what;
  // A negative growth skips the memory limit and leaves only the error check.
  if (load.growth >= 0) {
    EXPECT_LT(load.growth, most_bytes) << what;
  }
}

std::vector<std::uint8_t> TiffDeclaringMoreThanItHolds(std::uint32_t width, std::uint32_t height,
                                                       std::uint16_t compression) {
  // The header (the directory at 18), then the strip at 8.
  std::vector<std::uint8_t> b(18, 0x80);
  // Little-endian TIFF header: the II order mark, 42, and the first directory's offset, 18. Bytes
  // 8 to 17 keep the 0x80 filler and form the 10-byte strip.
  const std::uint8_t header[8] = {'I', 'I', 42, 0, 18, 0, 0, 0};
  std::copy(header, header + 8, b.begin());
  // Tags in ascending order: width, height, 8 bits per sample, compression, photometric 2 (RGB),
  // strip offset 8, 3 samples per pixel, rows per strip equal to height (so there is one strip),
  // and strip byte count 10.
  const std::pair<std::uint16_t, std::uint32_t> entries[] = {
      {256, width}, {257, height}, {258, 8}, {259, compression}, {262, 2}, {273, 8}, {277, 3}, {278, height}, {279, 10},
  };
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(std::size(entries)), 2);
  for (const auto& [tag, value] : entries) {
    // Sizes and offsets are LONG (type 4) and the rest are SHORT (type 3). Each entry has count 1
    // and its value inline; because the file is little-endian, a SHORT lands in the low two bytes
    // of the four. The directory is 2 + 9 × 12 + 4 = 114 bytes, so the file is 132 bytes whatever
    // size it declares.
    const bool is_long = tag == 256 || tag == 257 || tag == 273 || tag == 278 || tag == 279;
    put(tag, 2);
    put(is_long ? 4 : 3, 2);
    put(1, 4);
    put(value, 4);
  }
  // A next-directory offset of 0 ends the page chain.
  put(0, 4);
  return b;
}

TLogPalette WhiteOnBlackPalette() {
  // Value-initialised, so entry 1 stays all zero (black) and every unused entry is zero too.
  TLogPalette palette{};
  palette.palVersion = kPaletteVersion;
  palette.palNumEntries = 2;
  palette.palPalEntry[0] = TPaletteEntry{255, 255, 255, 0};
  return palette;
}

void FillEveryIndex(TDibGraphic& image, int width, int height, TDibFormat format, std::uint32_t seed) {
  // True colour has no palette to walk, so it takes FillPattern's pattern instead.
  if (format == ifColor24) {
    FillPattern(image, width, height, format, seed);
    return;
  }
  image.NewImage(width, height, format, nullptr, 0, 0);
  // Indices cycle from the seed in row order. With seed 3 and 16 entries the pixels run 3, 4, …,
  // 15, 0, 1, …, so every entry appears once the image has at least that many pixels.
  const int entries = image.GetLogPalette().palNumEntries;
  int i = static_cast<int>(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.SetPaletteIndex(x, y, static_cast<std::uint8_t>(i++ % entries));
  }
}

}  // namespace pictova::imaging::test
