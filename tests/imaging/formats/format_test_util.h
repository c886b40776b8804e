#pragma once
// Helpers of the format tests: running the independent tools that make
// fixtures (ImageMagick, netpbm, libtiff's tools) and comparing pictures.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dib_graphic.h"
#include "imaging/stream.h"

namespace pictova::imaging::test {

// Runs a tool (looked up in /usr/bin first); adds a test failure with its
// error output when it fails. Returns its standard output.
std::string RunTool(const std::vector<std::string>& argv);

// Writes the image as a PPM (or PGM/PBM, by extension, through ImageMagick)
// for the tools to read.
void WriteReference(const TDibGraphic& image, const std::filesystem::path& path);

// Our reading of a file by its class, compared with ImageMagick's reading
// of the same file: the number of pixels that differ (compare -metric AE).
long long AEAgainstMagick(const TDibGraphic& ours, const std::filesystem::path& file,
                          const std::filesystem::path& scratch);

// The same against ImageMagick's reading turned upright by the file's
// orientation (convert -auto-orient); `folder` takes the two PPM files.
long long AEAgainstOrientedMagick(const TDibGraphic& ours, const std::filesystem::path& file,
                                  const std::filesystem::path& folder);

// A load that is expected to fail: the error's text ("" when the file
// loaded) and how far memory rose meanwhile (PeakMemoryGrowth).
struct TRefusedLoad {
  std::string error;
  long long growth = -1;
};
// Loads `file` into `image` (an empty image of the class under test).
TRefusedLoad LoadExpectingRefusal(TDibGraphic& image, const std::vector<std::uint8_t>& file);
// Fails the current test unless the load was refused with `error` and took
// less than `most_bytes` of memory on the way.
void ExpectRefusedSmall(const TRefusedLoad& load, const std::string& error, long long most_bytes,
                        const std::string& what);

// A little-endian TIFF of one RGB page that declares width x height pixels
// (one strip, the given compression tag) but holds only a 10-byte strip.
std::vector<std::uint8_t> TiffDeclaringMoreThanItHolds(std::uint32_t width, std::uint32_t height,
                                                       std::uint16_t compression = 1);

// Two entries, 0 white and 1 black: the palette of a white-on-black
// black and white image, whose entry 1 is the darker colour.
TLogPalette WhiteOnBlackPalette();

// An image of the format whose pixels take every palette entry in turn
// (a random pattern for true colour).
void FillEveryIndex(TDibGraphic& image, int width, int height, TDibFormat format, std::uint32_t seed = 1);

}  // namespace pictova::imaging::test
