#include "format_test_util.h"

#include <gtest/gtest.h>

#include "image_test_util.h"
#include "support/test_support.h"

namespace pictova::imaging::test {

std::string RunTool(const std::vector<std::string>& argv) {
  const auto r = pictova::test::Run(argv);
  std::string line;
  for (const auto& a : argv) line += a + " ";
  EXPECT_TRUE(r.ok()) << line << "\n" << r.err;
  return r.out;
}

void WriteReference(const TDibGraphic& image, const std::filesystem::path& path) {
  if (path.extension() == ".ppm") {
    WritePpm(image, path);
    return;
  }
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
  RunTool({"convert", file.string(), "-auto-orient", upright.string()});
  return AEAgainstMagick(ours, upright, folder / "ours.ppm");
}

TLogPalette WhiteOnBlackPalette() {
  TLogPalette palette{};
  palette.palVersion = kPaletteVersion;
  palette.palNumEntries = 2;
  palette.palPalEntry[0] = TPaletteEntry{255, 255, 255, 0};
  return palette;
}

void FillEveryIndex(TDibGraphic& image, int width, int height, TDibFormat format, std::uint32_t seed) {
  if (format == ifColor24) {
    FillPattern(image, width, height, format, seed);
    return;
  }
  image.NewImage(width, height, format, nullptr, 0, 0);
  const int entries = image.GetLogPalette().palNumEntries;
  int i = static_cast<int>(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.SetPaletteIndex(x, y, static_cast<std::uint8_t>(i++ % entries));
  }
}

}  // namespace pictova::imaging::test
