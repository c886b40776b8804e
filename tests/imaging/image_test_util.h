#pragma once
// Test helpers for images: deterministic fixtures, PNM files for the
// command-line checkers (ImageMagick, djpeg), and pixel comparisons.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dib_graphic.h"
#include "support/test_support.h"

namespace pictova::imaging::test {

// An image of the given format whose pixels follow a fixed pseudo-random
// sequence (palette formats: random indices into the default palette).
void FillPattern(TDibGraphic& image, int width, int height, TDibFormat format,
                 std::uint32_t seed = 1);

// A smooth true-colour image (low-frequency waves) for resampling checks.
void FillSmooth(TDibGraphic& image, int width, int height);

// Writes the image's colours as a binary PPM (P6).
void WritePpm(const TDibGraphic& image, const std::filesystem::path& path);
// Reads a binary P5 or P6 file (maxval 255) into a true-colour image.
void ReadPnm(const std::filesystem::path& path, TDibGraphic& image);
// The same from bytes in memory.
void ParsePnm(const std::string& bytes, TDibGraphic& image);

// Number of pixels whose colours differ; -1 when the sizes differ.
long long CountDifferentPixels(const TDibGraphic& a, const TDibGraphic& b);
// Largest channel difference over all pixels (sizes must match).
int MaxChannelDifference(const TDibGraphic& a, const TDibGraphic& b);
double MeanChannelDifference(const TDibGraphic& a, const TDibGraphic& b);

// ImageMagick's absolute-error count between two image files
// (compare -metric AE); -1 when compare failed.
long long ImageMagickAE(const std::filesystem::path& a, const std::filesystem::path& b);

using pictova::test::PeakMemoryGrowth;

// Makes the process's QGuiApplication (offscreen in CTest) on first use; it
// lives for the whole run.
void EnsureGuiApplication();

// Runs ImageMagick's convert on the source's colours (a PPM in `folder`)
// with `args` between input and output, and reads the result back as true
// colour. Fails the current test when convert fails.
void ConvertWithImageMagick(const TDibGraphic& source, const std::vector<std::string>& args,
                            const std::filesystem::path& folder, TDibGraphic& result);

// The same for several argument lists in one run of convert: result i is
// the source put through args[i].
void ConvertManyWithImageMagick(const TDibGraphic& source, const std::vector<std::vector<std::string>>& args,
                                const std::filesystem::path& folder,
                                std::vector<std::unique_ptr<TDibGraphic>>& results);

// Largest channel difference over the pixels at least `margin` from every
// edge (sizes must match).
int MaxInnerDifference(const TDibGraphic& a, const TDibGraphic& b, int margin);

}  // namespace pictova::imaging::test
