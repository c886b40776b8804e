/*
 * Tests TResizeTransform and the resampling filters, comparing results against ImageMagick's
 * convert where it is required. Covered are the choice between nearest-pixel and halftone
 * stretching, box averaging, kernel shapes, filtered resizes, edge cases, format handling and
 * progress reports. The ImageMagick helper writes the source as a PPM in the scratch folder, runs
 * convert with the given arguments and reads the result back. Resized builds a transform, applies
 * it to a new image and returns that image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/resample.h"
#include "imaging/resize_transform.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

class ResizeTest : public pictova::test::ScratchTest {
 protected:
  // ImageMagick's result for the same pixels with the given arguments.
  void ImageMagick(const TDibGraphic& source, const std::vector<std::string>& args, TDibGraphic& out) {
    test::WritePpm(source, Path("in.ppm"));
    std::vector<std::string> argv = {"convert", Path("in.ppm").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(Path("want.ppm").string());
    const auto r = pictova::test::Run(argv);
    ASSERT_TRUE(r.ok()) << r.err;
    test::ReadPnm(Path("want.ppm"), out);
  }
};

// With filter false the plain stretch is used; with filter true, index selects the resampling
// filter.
std::unique_ptr<TDibGraphic> Resized(const TDibGraphic& source, int w, int h, bool filter = false,
                                     int index = 0) {
  TResizeTransform resize;
  resize.NewWidth = w;
  resize.NewHeight = h;
  resize.UseFilter = filter;
  resize.FilterIndex = static_cast<std::uint8_t>(index);
  auto out = std::make_unique<TDibGraphic>();
  resize.ApplyOnDest(source, *out);
  return out;
}

// For 24-bit images, 900 pixels still stretches colour-on-colour while 1056 pixels switches to
// halftone; a 256-colour image stays colour-on-colour even at 640 x 480.
TEST_F(ResizeTest, StretchModeDependsOnFormatAndSize) {
  TDibGraphic image;
  image.NewImage(640, 480, ifColor24, nullptr, 0, 0);
  EXPECT_EQ(TResizeTransform::StretchModeFor(image), smHalftone);
  image.NewImage(30, 30, ifColor24, nullptr, 0, 0);  // 900 pixels
  EXPECT_EQ(TResizeTransform::StretchModeFor(image), smColorOnColor);
  image.NewImage(33, 32, ifColor24, nullptr, 0, 0);  // 1056 pixels
  EXPECT_EQ(TResizeTransform::StretchModeFor(image), smHalftone);
  image.NewImage(640, 480, ifColor256, nullptr, 0, 0);
  EXPECT_EQ(TResizeTransform::StretchModeFor(image), smColorOnColor);
}

TEST_F(ResizeTest, NearestStretchMatchesImageMagickSample) {
  PICTOVA_REQUIRE_TOOL("convert");
  // Odd source sizes: a destination pixel's centre never falls exactly
  // between two source pixels, where the two programs may round apart.
  TDibGraphic source;
  test::FillPattern(source, 31, 21, ifColor24, 6);  // 651 pixels: nearest pixels
  // The trailing "!" makes convert produce exactly w x h, ignoring the aspect ratio, as Resized
  // does.
  for (auto [w, h] : {std::pair{13, 7}, {71, 45}, {1, 1}, {30, 3}}) {
    TDibGraphic want;
    ImageMagick(source, {"-sample", std::to_string(w) + "x" + std::to_string(h) + "!"}, want);
    EXPECT_EQ(test::CountDifferentPixels(*Resized(source, w, h), want), 0) << w << "x" << h;
  }
  // A 16-colour source keeps its format through the stretch and still matches convert's sample
  // pixel for pixel.
  TDibGraphic palette_source;
  test::FillPattern(palette_source, 51, 41, ifColor16, 2);
  TDibGraphic want;
  ImageMagick(palette_source, {"-sample", "23x61!"}, want);
  const auto got_owner = Resized(palette_source, 23, 61);
  const TDibGraphic& got = *got_owner;
  EXPECT_EQ(got.ImageFormat(), ifColor16);
  EXPECT_EQ(test::CountDifferentPixels(got, want), 0);
}

TEST_F(ResizeTest, HalftoneAveragesLikeABoxFilter) {
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic source;
  // At 64 x 48 (3072 pixels) the image is large enough for the halftone stretch, which averages
  // blocks.
  test::FillPattern(source, 64, 48, ifColor24, 12);
  // Whole-number ratios: every destination pixel is the mean of a block.
  for (auto [w, h] : {std::pair{16, 12}, {32, 8}, {8, 48}}) {
    TDibGraphic want;
    // The tolerance of 1 allows for rounding the block mean differently from ImageMagick's Box
    // filter.
    ImageMagick(source, {"-filter", "Box", "-resize", std::to_string(w) + "x" + std::to_string(h) + "!"}, want);
    const auto got_owner = Resized(source, w, h);
  const TDibGraphic& got = *got_owner;
    ASSERT_EQ(got.GetWidth(), w);
    EXPECT_LE(test::MaxChannelDifference(got, want), 1) << w << "x" << h;
  }
  // Other ratios weigh partly covered pixels by the area covered.
  TDibGraphic stripes;
  // 3 x 400 = 1200 pixels, above the halftone threshold. Shrinking 3 columns to 2 makes each
  // output pixel cover 1.5 source pixels: 1 black plus half a white gives 255 × 0.5 / 1.5 = 85.
  stripes.NewImage(3, 400, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < 400; ++y) {
    stripes.SetPixel(0, y, 0x000000);
    stripes.SetPixel(1, y, 0xFFFFFF);
    stripes.SetPixel(2, y, 0x000000);
  }
  const auto two_owner = Resized(stripes, 2, 400);
  const TDibGraphic& two = *two_owner;  // each half covers 1.5 source pixels
  EXPECT_EQ(two.GetPixel(0, 0), MakeRgbValue(85, 85, 85));
  EXPECT_EQ(two.GetPixel(1, 0), MakeRgbValue(85, 85, 85));
}

TEST_F(ResizeTest, FilterShapesMatchImageMagick) {
  PICTOVA_REQUIRE_TOOL("convert");
  // Our filters and ImageMagick's names for the same functions.
  const char* names[kResampleFilterCount] = {"Triangle", "Hermite", "Quadratic", "Spline", "Lanczos",
                                             "Mitchell"};
  for (int i = 0; i < kResampleFilterCount; ++i) {
    // With filter:verbose, convert prints the kernel as "x weight" lines; null: discards the
    // image.
    const auto r = pictova::test::Run({"convert", "-size", "4x4", "xc:gray", "-define", "filter:verbose=1",
                                       "-filter", names[i], "-resize", "8x8", "null:"});
    ASSERT_TRUE(r.ok()) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int points = 0;
    while (std::getline(lines, line)) {
      // Blank lines, "#" header lines and lines that do not start with two numbers are skipped.
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      double x = 0, weight = 0;
      if (!(fields >> x >> weight)) continue;
      const TResampleFilter& filter = ResampleFilter(i);
      // Kernels are symmetric, so each printed weight is checked at both x and -x within 6e-5.
      EXPECT_NEAR(filter.function(static_cast<float>(x)), weight, 6e-5) << names[i] << " at " << x;
      EXPECT_NEAR(filter.function(static_cast<float>(-x)), weight, 6e-5) << names[i] << " at " << -x;
      ++points;
    }
    // More than 90 points show that convert's output was actually parsed, not silently skipped.
    EXPECT_GT(points, 90) << names[i];
    if (i == 4) {
      // Lanczos3 is still in its last lobe just before its support.
      EXPECT_NE(ResampleFilter(i).function(2.9f), 0.0f);
    }
    // Each kernel must be exactly zero at its own support radius.
    EXPECT_EQ(ResampleFilter(i).function(ResampleFilter(i).support), 0.0f);
  }
  EXPECT_STREQ(ResampleFilter(3).name, "B-Spline");
  // Only indices 0 to 5 exist, so 6 is refused.
  EXPECT_THROW(ResampleFilter(6), EZuzezeriError);
}

TEST_F(ResizeTest, ResampledImagesMatchImageMagickWithinTolerance) {
  PICTOVA_REQUIRE_TOOL("convert");
  // ImageMagick maps pixel centres (x + 0.5) while the resampler maps the
  // first and last pixels onto each other, so the two sample a smooth image
  // up to half a pixel apart: on these gently sloping waves that is a few
  // levels at most, while a wrong filter, or weights that do not add up to
  // one, are far off.
  const char* names[kResampleFilterCount] = {"Triangle", "Hermite", "Quadratic", "Spline", "Lanczos",
                                             "Mitchell"};
  TDibGraphic source;
  test::FillSmooth(source, 120, 90);
  // The sizes cover enlarging, shrinking, and shrinking by different ratios per axis.
  for (auto [w, h] : {std::pair{240, 180}, {60, 45}, {157, 61}}) {
    for (int i = 0; i < kResampleFilterCount; ++i) {
      TDibGraphic want;
      ImageMagick(source, {"-filter", names[i], "-resize", std::to_string(w) + "x" + std::to_string(h) + "!"},
                  want);
      const auto got_owner = Resized(source, w, h, true, i);
  const TDibGraphic& got = *got_owner;
      ASSERT_EQ(got.GetWidth(), w);
      // A mean difference below 1 and a largest difference of 4 levels separate the half-pixel
      // sampling offset from a wrong kernel.
      EXPECT_LT(test::MeanChannelDifference(got, want), 1.0) << names[i] << " " << w << "x" << h;
      EXPECT_LE(test::MaxChannelDifference(got, want), 4) << names[i] << " " << w << "x" << h;
    }
  }
}

// If every destination pixel's weights add up to one, a flat colour comes back unchanged. 90 x 38
// checks a one-row change.
TEST_F(ResizeTest, FlatImagesStayFlatWithEveryFilter) {
  TDibGraphic flat;
  flat.NewImage(90, 37, ifColor24, nullptr, 0, 0);
  flat.FillWithColor(MakeRgbValue(200, 120, 7));
  for (int i = 0; i < kResampleFilterCount; ++i) {
    for (auto [w, h] : {std::pair{61, 100}, {13, 5}, {90, 38}}) {
      const auto out = Resized(flat, w, h, true, i);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(out->GetPixel(x, y), MakeRgbValue(200, 120, 7)) << i << " " << w << "x" << h;
    }
  }
}

TEST_F(ResizeTest, ResamplerEdgeCases) {
  TDibGraphic dot;
  dot.NewImage(1, 1, ifColor24, nullptr, 0, 0);
  dot.SetPixel(0, 0, MakeRgbValue(12, 34, 56));
  // Enlarging a 1 x 1 image must spread its one colour over every destination pixel.
  const auto big_owner = Resized(dot, 10, 10, true, 0);
  const TDibGraphic& big = *big_owner;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(big.GetPixel(x, y), MakeRgbValue(12, 34, 56));

  TDibGraphic source;
  test::FillPattern(source, 8, 8, ifColor24);
  TResizeTransform resize;
  resize.UseFilter = true;
  resize.NewWidth = 1;
  resize.NewHeight = 5;
  TDibGraphic out;
  // The filtered path refuses a destination only 1 pixel wide.
  try {
    resize.ApplyOnDest(source, out);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Destination graphic too small");
  }
  EXPECT_EQ(out.GetWidth(), 1);  // the destination has its new size and zero pixels
  EXPECT_EQ(out.GetPixel(0, 0), 0u);
  // The same width is accepted by the unfiltered stretch.
  resize.UseFilter = false;
  resize.ApplyOnDest(source, out);  // the plain stretch takes width 1
  EXPECT_EQ(out.GetWidth(), 1);

  TDibGraphic empty;
  try {
    // An empty source is refused before any filtering.
    ResampleImage(empty, out, ResampleFilter(0).function, 1.0f, nullptr);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Source graphic too small");
  }
}

TEST_F(ResizeTest, FormatIsKeptOrForced) {
  TDibGraphic source;
  TLogPalette palette{};
  palette.palNumEntries = 16;
  // Entry i has red i * 16, so entry 5 is 80. The fill (48, 7, 9) equals entry 3 exactly, so it
  // survives in palette form.
  for (int i = 0; i < 16; ++i) palette.palPalEntry[i] = TPaletteEntry{std::uint8_t(i * 16), 7, 9, 0};
  source.NewImage(40, 30, ifColor16, &palette, 0, 0);
  source.FillWithColor(MakeRgbValue(48, 7, 9));
  TResizeTransform resize;
  resize.NewWidth = 20;
  resize.NewHeight = 10;
  TDibGraphic out;
  resize.ApplyOnDest(source, out);
  EXPECT_EQ(out.ImageFormat(), ifColor16);
  EXPECT_EQ(out.GetLogPalette().palPalEntry[5].peRed, 80);
  EXPECT_EQ(out.GetPixel(3, 3), MakeRgbValue(48, 7, 9));
  // With the forced format the result becomes 24-bit, and the colour is unchanged by either the
  // plain or the filtered path.
  resize.ForceFormat = true;
  resize.ForcedFormat = ifColor24;
  resize.ApplyOnDest(source, out);
  EXPECT_EQ(out.ImageFormat(), ifColor24);
  EXPECT_EQ(out.GetPixel(3, 3), MakeRgbValue(48, 7, 9));
  resize.UseFilter = true;
  resize.ApplyOnDest(source, out);
  EXPECT_EQ(out.GetPixel(3, 3), MakeRgbValue(48, 7, 9));
}

TEST_F(ResizeTest, FilteredProgressCoversFourPhases) {
  TDibGraphic source;
  test::FillSmooth(source, 50, 40);
  TResizeTransform resize;
  resize.UseFilter = true;
  resize.NewWidth = 30;
  resize.NewHeight = 70;
  std::vector<int> seen;
  // Progress arrives as a percentage; the test needs 0 first, 100 last, and 19, 39 and 59 each
  // reported along the way.
  resize.OnTransformProgress = [&](const void*, std::uint8_t p) { seen.push_back(p); };
  TDibGraphic out;
  resize.ApplyOnDest(source, out);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  for (int p : {19, 39, 59}) EXPECT_NE(std::find(seen.begin(), seen.end(), p), seen.end()) << p;
}

}  // namespace
}  // namespace pictova::imaging
