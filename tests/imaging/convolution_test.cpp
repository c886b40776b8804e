/*
 * Checks the convolution filters two ways: against Reference, a plain per-pixel evaluation of each
 * filter's public kernel fields, and against ImageMagick's Correlate morphology run on the same
 * kernels. FillPhoto builds a test picture. KernelText and CorrelateArgs turn a filter's weights,
 * divisor and bias into convert arguments, and a batch of those arguments yields one ImageMagick
 * result per filter, in order. Every filter stores 49 weights in a row-major 7x7 grid, with
 * KernelSize selecting the centred 3x3, 5x5 or 7x7 window that is used. Other tests cover flat
 * colours, copied borders, images too small to filter, palette sources and the error for a bad
 * size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "imaging/convolution_filters.h"
#include "imaging/convolution_transform.h"
#include "imaging/errors.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// Smooth waves with random pixels sprinkled over them: flat runs, edges and
// sums that leave 0..255 on both sides.
void FillPhoto(TDibGraphic& image, int width, int height, std::uint32_t seed) {
  // The base is a smooth image, and a separate true-colour pattern of the same size supplies the
  // noise. Its pixels replace every third column, with the start shifted by row: (y * 7) % 3 gives
  // 0, 1, 2, 0 for y = 0..3. The replaced pixels therefore form a staggered grid rather than
  // vertical stripes.
  test::FillSmooth(image, width, height);
  TDibGraphic noise;
  test::FillPattern(noise, width, height, ifColor24, seed);
  for (int y = 0; y < height; ++y)
    for (int x = (y * 7) % 3; x < width; x += 3) image.SetPixel(x, y, noise.GetPixel(x, y));
}

// The filter's definition run pixel by pixel, as the formula says: sums of
// exact products over the window, divided as reals, bias added, limited to
// 0..255, truncated; the border copied.
void Reference(const TConvolutionTransformEx& f, const TDibGraphic& source, TDibGraphic& out) {
  // h is the half-width of the window. KernelSize 0 gives h = 1 and a 3x3 window, and KernelSize 2
  // gives h = 3 and the full 7x7. hh is the image height.
  const int h = f.KernelSize + 1, w = source.GetWidth(), hh = source.GetHeight();
  out.NewImage(w, hh, ifColor24, nullptr, 0, 0);
  // The reference takes a zero divisor as 1, so it never divides by zero.
  const double divisor = f.KernelDivisor == 0 ? 1 : f.KernelDivisor;
  for (int y = 0; y < hh; ++y) {
    for (int x = 0; x < w; ++x) {
      // A pixel closer than h to any edge has no full window and is copied. For example, a 61-wide
      // image with h = 1 filters only x = 1..59.
      if (x < h || y < h || x >= w - h || y >= hh - h) {
        out.SetPixel(x, y, source.GetPixel(x, y));
        continue;
      }
      int channel[3];
      // The channels are the bytes at shifts 0, 8 and 16 of the TRgbValue, and they are put back
      // in the same places below.
      for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        // r and c walk the window inside the 7x7 grid, which is centred on (3, 3). Weight (r, c)
        // multiplies the pixel c - 3 columns and r - 3 rows away. The kernel is not flipped, so
        // this is correlation, the same as ImageMagick's Correlate.
        for (int r = 3 - h; r <= 3 + h; ++r)
          for (int c = 3 - h; c <= 3 + h; ++c)
            sum += f.KernelWeights[7 * r + c] * static_cast<int>((source.GetPixel(x + c - 3, y + r - 3) >> (8 * ch)) & 0xFF);
        // The division is done in double before the bias is added. A sum of 130 with divisor 8 and
        // bias 0 gives 16.25, which the next line truncates to 16.
        const double v = sum / divisor + f.KernelBias;
        // The value is clamped first and truncated after, so a negative result becomes 0 instead
        // of wrapping round.
        channel[ch] = v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
      }
      out.SetPixel(x, y, static_cast<TRgbValue>(channel[0] | channel[1] << 8 | channel[2] << 16));
    }
  }
}

// All 49 weights are written row by row. The weights outside the used window are zero, as
// NamesSizesAndSharedKernels checks, so ImageMagick's 7x7 kernel acts like the filter's smaller
// one.
std::string KernelText(const TConvolutionTransformEx& f) {
  std::string text = "7x7:";
  for (int i = 0; i < 49; ++i) text += (i ? "," : "") + std::to_string(f.KernelWeights[i]);
  return text;
}

std::string Number(double v) {
  char buffer[64];
  // %.17g prints enough digits for the double to read back unchanged, so 1 / divisor reaches
  // ImageMagick without extra rounding.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// ImageMagick's correlation with the same kernel, 1 / divisor as the scale
// and the bias as a share of the full range.
std::vector<std::string> CorrelateArgs(const std::string& kernel, double divisor, double bias) {
  // The bias is given as a percentage of 255. Bias 192 becomes about 75.29% and 240 about 94.12%.
  return {"-define", "convolve:scale=" + Number(1.0 / divisor), "-define",
          "convolve:bias=" + Number(bias / 255.0 * 100.0) + "%", "-morphology", "Correlate", kernel};
}

// The classic filters with their default strengths, as ImageMagick kernels.
struct ClassicCase {
  // The factory returns the base class, so one table can hold filters of different types.
  std::unique_ptr<TConvolutionTransform> (*make)();
  const char* kernel;
  // Divisor for the kernel string, passed on as ImageMagick's scale.
  int denominator;
};
// The kernel sums are: sharpen 37 - 12 = 25, its denominator; smooth 35 + 12 = 47, its
// denominator; edge 0; emboss 1. So sharpen and smooth leave a flat colour unchanged, and edge
// turns it black.
const ClassicCase kClassic[] = {
    {[]() -> std::unique_ptr<TConvolutionTransform> { return std::make_unique<TSharpenTransform>(); },
     "3x3:-1,-2,-1,-2,37,-2,-1,-2,-1", 25},
    {[]() -> std::unique_ptr<TConvolutionTransform> { return std::make_unique<TSmoothTransform>(); },
     "3x3:1,2,1,2,35,2,1,2,1", 47},
    {[]() -> std::unique_ptr<TConvolutionTransform> { return std::make_unique<TEdgeTransform>(); },
     "3x3:1,1,1,1,-8,1,1,1,1", 1},
    {[]() -> std::unique_ptr<TConvolutionTransform> { return std::make_unique<TEmbossTransform>(); },
     "3x3:-1,-1,0,-1,1,1,0,1,1", 1},
};

// The fixture provides dir_, whose path is given to ConvertManyWithImageMagick.
class ConvolutionTest : public pictova::test::ScratchTest {};

TEST_F(ConvolutionTest, NamedFiltersMatchTheirDefinitionAndImageMagick) {
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic photo;
  FillPhoto(photo, 61, 43, 7);
  const auto classes = ConvolutionFilterClasses();
  // The expected table in NamesSizesAndSharedKernels is indexed by the same positions, so the
  // count must match it.
  ASSERT_EQ(classes.size(), 31u);
  std::vector<std::vector<std::string>> args;
  for (const auto& c : classes) {
    auto f = c.Create();
    // The arguments come from a fresh instance, so ImageMagick sees the default kernel. After the
    // single batch run, results[i] belongs to classes[i].
    args.push_back(CorrelateArgs(KernelText(*f), f->KernelDivisor, f->KernelBias));
  }
  std::vector<std::unique_ptr<TDibGraphic>> results;
  test::ConvertManyWithImageMagick(photo, args, dir_.path(), results);

  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto f = classes[i].Create();
    SCOPED_TRACE(classes[i].ClassName);
    EXPECT_STREQ(f->ClassName(), classes[i].ClassName);
    TDibGraphic ours, want;
    // The result goes into ours. The same photo is used again for Reference and for the next
    // filter.
    f->ApplyOnDest(photo, ours);
    ASSERT_EQ(ours.ImageFormat(), ifColor24);
    Reference(*f, photo, want);
    // The filter must equal the reference exactly, border pixels included.
    EXPECT_EQ(test::CountDifferentPixels(ours, want), 0);
    // ImageMagick rounds where the filters truncate.
    EXPECT_LE(test::MaxInnerDifference(ours, *results[i], f->KernelSize + 1), 1);
  }
}

TEST_F(ConvolutionTest, NamesSizesAndSharedKernels) {
  struct Expect {
    const char* name;
    int size, divisor, bias;
  };
  // Rows follow the order of ConvolutionFilterClasses. The names are compared exactly as stored,
  // spelling and all. Filters with size 2 use the whole 7x7 grid.
  const Expect expected[] = {
      {"Emboss Color", 0, 1, 0},      {"Emboss Light", 0, 1, 192},     {"Emboss Medium", 0, 1, 192},
      {"Emboss Dark", 0, 1, 128},     {"Glow", 2, 8, 0},               {"Blur Bartlett", 2, 256, 0},
      {"Blur Gaussian", 2, 999, 0},   {"Blur Standard", 0, 16, 0},     {"Blur Softly", 0, 32, 0},
      {"Blur More", 1, 64, 0},        {"Edge Enhance", 0, 4, 0},       {"Edges Strong", 0, 1, 0},
      {"Edges Weak", 0, 1, 0},        {"Sharpen Standard", 0, 8, 0},   {"Sharepen More", 0, 4, 0},
      {"Sharpen Less", 0, 16, 0},     {"UnSharp Mask", 0, 4, 0},       {"Directional Sharpen", 0, 10, 0},
      {"Prewitt", 0, 1, 0},           {"TRace Contour", 0, 1, 240},    {"Etch", 0, 1, 240},
      {"Laplacian Horiontal/Vertical", 0, 1, 0}, {"Laplacian Omni", 0, 1, 0}, {"Sobel Pass", 0, 1, 0},
      {"Waggle", 2, 3, 0},            {"Pattern", 1, 1, 0},            {"Glowing Edge", 2, 8, 0},
      {"Jittery", 2, 3, 0},           {"Sandy", 2, 8, 0},              {"Blur Averrage", 0, 9, 0},
      {"ManHildreth 5x5", 1, 1, 0},
  };
  const auto classes = ConvolutionFilterClasses();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto f = classes[i].Create();
    EXPECT_EQ(f->FilterName, expected[i].name);
    EXPECT_EQ(f->KernelSize, expected[i].size) << expected[i].name;
    EXPECT_EQ(f->KernelDivisor, expected[i].divisor) << expected[i].name;
    EXPECT_EQ(f->KernelBias, expected[i].bias) << expected[i].name;
    // Nothing outside the used window.
    const int h = f->KernelSize + 1;
    // A weight more than h from the centre, in either direction, must be zero. With KernelSize 0
    // (h = 1), only rows and columns 2..4 may hold weights.
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c)
        if (std::abs(r - 3) > h || std::abs(c - 3) > h) { EXPECT_EQ(f->KernelWeights[7 * r + c], 0) << f->FilterName; }
  }
  // Each pair has equal weights. By the table above, Emboss Medium and Emboss Dark then differ
  // only in bias, and the other pairs agree in divisor and bias as well.
  EXPECT_EQ(TGlowTransform().KernelWeights, TGlowingEdgeTransform().KernelWeights);
  EXPECT_EQ(TPatternTransform().KernelWeights, TManHildreth5x5Transform().KernelWeights);
  EXPECT_EQ(TTraceContourTransform().KernelWeights, TEtchTransform().KernelWeights);
  EXPECT_EQ(TEmbossMediumTransform().KernelWeights, TEmbossDarkTransform().KernelWeights);
  EXPECT_EQ(TEdgeEnhanceTransform().KernelWeights, TUnSharpMaskTransform().KernelWeights);
  EXPECT_EQ(TConvolutionTransformEx().FilterName, "Base filter");
}

TEST_F(ConvolutionTest, FlatColoursComeOutExactly) {
  TDibGraphic flat;
  // The image is 12x10, so even h = 3 leaves an inner region of 6x4: x = 3..8, y = 3..6.
  flat.NewImage(12, 10, ifColor24, nullptr, 0, 0);
  const TRgbValue colour = MakeRgbValue(100, 7, 3);
  flat.FillWithColor(colour);
  struct Case {
    std::unique_ptr<TConvolutionTransformEx> filter;
    TRgbValue inside;
  };
  // On a flat colour, each channel's window sum is v times the kernel sum. The inner value is
  // therefore v * sum / divisor + bias, then clamped. Emboss Light and Emboss Dark show only their
  // bias as grey, so their kernels sum to zero. Etch maps the channels 100, 7, 3 to 440, 254 and
  // 246 by 2v + 240, and 440 is clamped to 255.
  Case cases[] = {
      {std::make_unique<TBlurAverageTransform>(), colour},
      {std::make_unique<TBlurGaussianTransform>(), colour},  // 999 / 999
      {std::make_unique<TBlurBartlettTransform>(), colour},
      {std::make_unique<TGlowTransform>(), colour},  // the kernel sums to its divisor
      {std::make_unique<TEmbossLightTransform>(), MakeRgbValue(192, 192, 192)},
      {std::make_unique<TEmbossDarkTransform>(), MakeRgbValue(128, 128, 128)},
      {std::make_unique<TEdgesWeakTransform>(), 0},
      {std::make_unique<TEtchTransform>(), MakeRgbValue(255, 254, 246)},  // 2v + 240, at most 255
      {std::make_unique<TSandyTransform>(), colour},                      // the kernel sums to 8
  };
  for (Case& c : cases) {
    TDibGraphic out;
    c.filter->ApplyOnDest(flat, out);
    SCOPED_TRACE(c.filter->FilterName);
    const int h = c.filter->KernelSize + 1;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        // This is the same border rule as in Reference. Border pixels must keep the source colour.
        const bool inner = x >= h && y >= h && x < 12 - h && y < 10 - h;
        ASSERT_EQ(out.GetPixel(x, y), inner ? c.inside : colour) << x << "," << y;
      }
  }
}

TEST_F(ConvolutionTest, FlatColoursAgreeWithImageMagickExactly) {
  // Every kernel sums to 0 or to a multiple of its divisor, so a flat
  // colour gives whole numbers that rounding and truncation agree on.
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic flat;
  flat.NewImage(16, 12, ifColor24, nullptr, 0, 0);
  flat.FillWithColor(MakeRgbValue(100, 7, 3));
  std::vector<std::vector<std::string>> args;
  const auto classes = ConvolutionFilterClasses();
  for (const auto& c : classes) {
    auto f = c.Create();
    args.push_back(CorrelateArgs(KernelText(*f), f->KernelDivisor, f->KernelBias));
  }
  // The classic cases go after the named filters, so their results start at index classes.size().
  for (const ClassicCase& c : kClassic) args.push_back(CorrelateArgs(c.kernel, c.denominator, 0));
  std::vector<std::unique_ptr<TDibGraphic>> results;
  test::ConvertManyWithImageMagick(flat, args, dir_.path(), results);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    auto f = classes[i].Create();
    TDibGraphic ours;
    f->ApplyOnDest(flat, ours);
    // A difference of 0 is required here, where the photo test allowed 1.
    EXPECT_EQ(test::MaxInnerDifference(ours, *results[i], f->KernelSize + 1), 0) << f->FilterName;
  }
  for (std::size_t i = 0; i < std::size(kClassic); ++i) {
    TDibGraphic ours;
    kClassic[i].make()->ApplyOnDest(flat, ours);
    // All classic kernels are 3x3, so the border is 1 pixel wide.
    EXPECT_EQ(test::MaxInnerDifference(ours, *results[classes.size() + i], 1), 0) << kClassic[i].kernel;
  }
}

TEST_F(ConvolutionTest, SmallImagesWrongSizesAndPaletteSources) {
  TDibGraphic narrow, out;
  // A width of 6 gives Bartlett (h = 3) no inner column, because x >= 3 and x < 3 cannot both
  // hold. The output is the input unchanged.
  test::FillPattern(narrow, 6, 100, ifColor256, 2);
  TBlurBartlettTransform bartlett;
  bartlett.ApplyOnDest(narrow, out);
  EXPECT_EQ(out.ImageFormat(), ifColor256);  // a copy, format and all
  EXPECT_EQ(test::CountDifferentPixels(out, narrow), 0);

  TDibGraphic seven;
  // A 7x7 image with h = 3 has exactly one inner pixel, (3, 3).
  test::FillPattern(seven, 7, 7, ifColor24, 3);
  bartlett.ApplyOnDest(seven, out);
  // The count is 0 or 1, depending on whether the filtered centre happens to equal the source
  // pixel.
  EXPECT_EQ(test::CountDifferentPixels(out, seven), seven.GetPixel(3, 3) == out.GetPixel(3, 3) ? 0 : 1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      if (x != 3 || y != 3) { EXPECT_EQ(out.GetPixel(x, y), seven.GetPixel(x, y)); }

  TConvolutionTransformEx bad;
  // KernelSize 3 would put the window outside the 7x7 weights.
  bad.KernelSize = 3;
  TDibGraphic untouched;
  untouched.NewImage(2, 2, ifColor16, nullptr, 0, 0);
  try {
    bad.ApplyOnDest(seven, untouched);
    ADD_FAILURE() << "no error";
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Incorrect filter size");
  }
  // The throw leaves the destination as it was: a 2x2 16-colour image.
  EXPECT_EQ(untouched.GetWidth(), 2);
  EXPECT_EQ(untouched.ImageFormat(), ifColor16);

  // Palette images are read by colour and give true colour, the same as
  // their true-colour copy.
  for (TDibFormat format : {ifColor256, ifGrayShades16, ifBilevel}) {
    TDibGraphic palette, truecolour, a, b;
    test::FillPattern(palette, 20, 15, format, 4);
    truecolour.NewImage(20, 15, ifColor24, nullptr, 0, 0);
    // The true-colour copy is made through GetPixel, so both inputs give the filter the same
    // colours.
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 20; ++x) truecolour.SetPixel(x, y, palette.GetPixel(x, y));
    TSandyTransform sandy;
    sandy.ApplyOnDest(palette, a);
    sandy.ApplyOnDest(truecolour, b);
    // The result is true colour even for a palette source.
    EXPECT_EQ(a.ImageFormat(), ifColor24);
    EXPECT_EQ(test::CountDifferentPixels(a, b), 0) << int(format);
  }
}

TEST_F(ConvolutionTest, WaggleAndJitteryAverageThreeFixedPixels) {
  TDibGraphic photo;
  FillPhoto(photo, 30, 20, 11);
  struct Case {
    std::unique_ptr<TConvolutionTransformEx> filter;
    // Offsets of the three pixels averaged, relative to the target pixel.
    int offsets[3][2];  // (column, row)
  } cases[] = {
      {std::make_unique<TWaggleTransform>(), {{-2, -3}, {3, -2}, {-1, 3}}},
      {std::make_unique<TJitteryTransform>(), {{-2, -3}, {3, -1}, {-1, 3}}},
  };
  for (Case& c : cases) {
    TDibGraphic out;
    c.filter->ApplyOnDest(photo, out);
    // The inner region of a 30x20 image with h = 3 is x = 3..26 and y = 3..16.
    for (int y = 3; y < 17; ++y)
      for (int x = 3; x < 27; ++x) {
        TRgbValue want = 0;
        for (int ch = 0; ch < 3; ++ch) {
          int sum = 0;
          for (auto& o : c.offsets) sum += (photo.GetPixel(x + o[0], y + o[1]) >> (8 * ch)) & 0xFF;
          // Integer division truncates, the same as the filters do. Channel values 10, 20 and 31
          // sum to 61, which gives 20.
          want |= static_cast<TRgbValue>(sum / 3) << (8 * ch);
        }
        ASSERT_EQ(out.GetPixel(x, y), want) << c.filter->FilterName << " " << x << "," << y;
      }
  }
}

TEST_F(ConvolutionTest, ClassicFiltersMatchImageMagick) {
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic photo;
  FillPhoto(photo, 40, 30, 21);
  std::vector<std::vector<std::string>> args;
  for (const ClassicCase& c : kClassic) args.push_back(CorrelateArgs(c.kernel, c.denominator, 0));
  std::vector<std::unique_ptr<TDibGraphic>> theirs;
  test::ConvertManyWithImageMagick(photo, args, dir_.path(), theirs);
  for (std::size_t i = 0; i < std::size(kClassic); ++i) {
    TDibGraphic ours;
    kClassic[i].make()->ApplyOnDest(photo, ours);
    // A difference of 1 is allowed because ImageMagick rounds and the filters truncate.
    EXPECT_LE(test::MaxInnerDifference(ours, *theirs[i], 1), 1) << kClassic[i].kernel;
    // Row 0 is border, so it must be copied from the source.
    for (int x = 0; x < 40; ++x) EXPECT_EQ(ours.GetPixel(x, 0), photo.GetPixel(x, 0));
  }
}

TEST_F(ConvolutionTest, ClassicFiltersOnFlatAndSmallImages) {
  TDibGraphic flat, out;
  flat.NewImage(5, 4, ifColor24, nullptr, 0, 0);
  flat.FillWithColor(MakeRgbValue(90, 160, 250));
  TSharpenTransform sharpen;  // the kernel sums to the denominator
  // The sharpen kernel sums to its denominator, 25, so the 5x4 flat image comes out identical,
  // border and inner pixels alike.
  sharpen.ApplyOnDest(flat, out);
  EXPECT_EQ(test::CountDifferentPixels(out, flat), 0);
  TEdgeTransform edge;
  edge.ApplyOnDest(flat, out);
  // The edge kernel sums to zero, so the inner pixels (x = 1..3, y = 1..2) become black. Column 0
  // is border and is copied.
  EXPECT_EQ(out.GetPixel(2, 2), 0u);
  EXPECT_EQ(out.GetPixel(2, 1), 0u);
  EXPECT_EQ(out.GetPixel(0, 2), flat.GetPixel(0, 2));
  TSmoothTransform smooth;
  smooth.Strength = 0;  // a = 25: centre 40 over 52, the kernel's sum
  smooth.ApplyOnDest(flat, out);
  EXPECT_EQ(test::CountDifferentPixels(out, flat), 0);

  TDibGraphic thin;
  // A width of 2 leaves a 3x3 window no inner column, so the image comes back unchanged in its
  // 16-colour format.
  test::FillPattern(thin, 2, 100, ifColor16, 9);
  edge.ApplyOnDest(thin, out);
  EXPECT_EQ(out.ImageFormat(), ifColor16);
  EXPECT_EQ(test::CountDifferentPixels(out, thin), 0);
  TDibGraphic three;
  // In a 3x3 image only (1, 1) is inner, and all the others must be copied.
  test::FillPattern(three, 3, 3, ifColor24, 10);
  edge.ApplyOnDest(three, out);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      if (x != 1 || y != 1) { EXPECT_EQ(out.GetPixel(x, y), three.GetPixel(x, y)); }

  // A negative denominator cannot wrap a quotient round to a bright byte.
  TConvolutionTransform negative;
  negative.Denominator = -2;
  negative.ApplyOnDest(flat, out);
  EXPECT_EQ(out.GetPixel(2, 2), 0u);
}

}  // namespace
}  // namespace pictova::imaging
