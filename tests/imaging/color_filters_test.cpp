/*
 * Checks the colour transforms against ImageMagick's convert run on the same source, and checks
 * their edge cases without it. ColorTransformTest fills a 96 x 64 photo-like picture. It then
 * compares each transform's output with the tool's result, channel by channel, either exactly or
 * within one level. The edge tests cover setter ranges, HSL round trips, palette handling and the
 * anti-aliasing of bilevel pictures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "imaging/antialias_transform.h"
#include "imaging/color_transforms.h"
#include "imaging/hsl.h"
#include "imaging/negative_transform.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// The six source formats, from true colour through palette and gray down to bilevel, that the
// format-sweeping tests run through.
constexpr TDibFormat kFormats[] = {ifColor24, ifColor256, ifGrayShades256, ifColor16, ifGrayShades16,
                                   ifBilevel};

// A photo-like picture: smooth waves with random texture on top, so that
// every lightness and hue turns up.
void FillPhoto(TDibGraphic& image, int width, int height) {
  test::FillSmooth(image, width, height);
  TDibGraphic noise;
  test::FillPattern(noise, width, height, ifColor24, 99);
  // Every third row gets noise on alternate columns, shifted by one on odd rows, so texture sits
  // on top of the smooth waves.
  for (int y = 0; y < height; y += 3)
    for (int x = y % 2; x < width; x += 2) image.SetPixel(x, y, noise.GetPixel(x, y));
}

// Builds ImageMagick's percent argument, for example 25.000000%.
std::string Percent(double value) { return std::to_string(value) + "%"; }

class ColorTransformTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override {
    PICTOVA_REQUIRE_TOOL("convert");
    FillPhoto(photo_, 96, 64);
  }
  // The pixels of `ours` against ImageMagick's `args` on the same source.
  int Difference(const TDibGraphic& source, const TDibGraphic& ours, const std::vector<std::string>& args) {
    TDibGraphic theirs;
    test::ConvertWithImageMagick(source, args, dir_.path(), theirs);
    // Both results must have the same size; the return value is the largest channel difference
    // over all pixels.
    EXPECT_EQ(ours.GetWidth(), theirs.GetWidth());
    EXPECT_EQ(ours.GetHeight(), theirs.GetHeight());
    return test::MaxChannelDifference(ours, theirs);
  }
  TDibGraphic photo_;
};

TEST_F(ColorTransformTest, NegativeMatchesImageMagickInEveryFormat) {
  for (TDibFormat format : kFormats) {
    TDibGraphic source;
    // The seed differs per format, so each format gets its own pattern.
    test::FillPattern(source, 37, 11, format, 5 + format);
    TNegativeTransform negative;
    TDibGraphic out;
    negative.ApplyOnDest(source, out);
    EXPECT_EQ(out.ImageFormat(), format);
    EXPECT_EQ(Difference(source, out, {"-negate"}), 0) << int(format);
    // Negating twice must restore the source bits exactly.
    negative.Apply(out);
    EXPECT_EQ(std::memcmp(out.Bits(), source.Bits(), source.ImageSize()), 0) << int(format);
  }
}

TEST_F(ColorTransformTest, GammaMatchesImageMagick) {
  const std::vector<double> gammas = {0.1, 0.45, 1.0, 2.0, 2.2, 7.0};
  std::vector<std::vector<std::string>> args;
  for (double gamma : gammas) args.push_back({"-gamma", std::to_string(gamma)});
  std::vector<std::unique_ptr<TDibGraphic>> theirs;
  // All gamma cases go to ImageMagick in one batch, and theirs[i] matches gammas[i].
  test::ConvertManyWithImageMagick(photo_, args, dir_.path(), theirs);
  for (std::size_t i = 0; i < gammas.size(); ++i) {
    TGammaTransform transform;
    transform.SetGammaValue(gammas[i]);
    TDibGraphic out;
    transform.ApplyOnDest(photo_, out);
    EXPECT_LE(test::MaxChannelDifference(out, *theirs[i]), 1) << gammas[i];
  }
  // A palette image becomes true colour; gamma 1 changes no colour.
  TDibGraphic sixteen, out;
  test::FillPattern(sixteen, 9, 9, ifColor16, 3);
  TGammaTransform one;
  one.ApplyOnDest(sixteen, out);
  EXPECT_EQ(out.ImageFormat(), ifColor24);
  EXPECT_EQ(test::CountDifferentPixels(out, sixteen), 0);
  TDibGraphic flat;
  flat.NewImage(4, 4, ifColor24, nullptr, 0, 0);
  flat.FillWithColor(MakeRgbValue(64, 0, 255));
  TGammaTransform two;
  two.SetGammaValue(2.0);
  two.ApplyOnDest(flat, out);
  // Gamma 2 brightens: 64 maps to 255 times the square root of 64/255, about 127.8, which rounds
  // to 128. Channels at 0 and 255 stay where they are.
  EXPECT_EQ(out.GetPixel(2, 2), MakeRgbValue(128, 0, 255));
}

TEST_F(ColorTransformTest, GrayMatchesImageMagickExactly) {
  // ImageMagick's -fx works on 0..1; the 1e-4 keeps floor from falling
  // below a whole thousandth.
  const std::vector<std::string> fx = {"-fx", "floor((299*r+587*g+114*b)*255/1000+0.0001)/255"};
  // Every source format must come out as 256 grays that match the weighted sum exactly.
  for (TDibFormat format : kFormats) {
    TDibGraphic source;
    test::FillPattern(source, 23, 9, format, 40 + format);
    TConvertToGrayTransform gray;
    TDibGraphic out;
    gray.ApplyOnDest(source, out);
    EXPECT_EQ(out.ImageFormat(), ifGrayShades256);
    EXPECT_EQ(Difference(source, out, fx), 0) << int(format);
  }
  TConvertToGrayTransform gray;
  TDibGraphic out;
  gray.ApplyOnDest(photo_, out);
  EXPECT_EQ(Difference(photo_, out, fx), 0);

  TDibGraphic red;
  red.NewImage(2, 2, ifColor24, nullptr, 0, 0);
  red.FillWithColor(MakeRgbValue(255, 0, 0));
  gray.ApplyOnDest(red, out);
  // 255 x 299 / 1000 = 76.2, which floors to 76.
  EXPECT_EQ(out.GetPaletteIndex(1, 1), 76);
  red.FillWithColor(0xFFFFFF);
  gray.ApplyOnDest(red, out);
  EXPECT_EQ(out.GetPaletteIndex(0, 0), 255);
  // Another result format takes its nearest gray.
  gray.ResultFormat = ifGrayShades16;
  red.FillWithColor(MakeRgbValue(100, 100, 100));
  gray.ApplyOnDest(red, out);
  EXPECT_EQ(out.ImageFormat(), ifGrayShades16);
  EXPECT_EQ(out.GetPaletteIndex(0, 0), 6);  // 102 is nearest to 100
}

TEST_F(ColorTransformTest, BrightnessMatchesImageMagickLightness) {
  const std::vector<double> percents = {-100.0, -30.0, -3.0, 3.0, 25.0, 100.0};
  std::vector<std::vector<std::string>> args;
  for (double percent : percents) {
    // In ImageMagick's HSL colourspace the B channel is lightness, so the percent is added to or
    // subtracted from L alone.
    args.push_back({"-colorspace", "HSL", "-channel", "B", "-evaluate", percent < 0 ? "subtract" : "add",
                    Percent(std::fabs(percent)), "+channel", "-colorspace", "sRGB"});
  }
  std::vector<std::unique_ptr<TDibGraphic>> theirs;
  test::ConvertManyWithImageMagick(photo_, args, dir_.path(), theirs);
  for (std::size_t i = 0; i < percents.size(); ++i) {
    TBrightnessTransform brightness;
    brightness.SetBrightnessPercent(percents[i]);
    TDibGraphic out;
    brightness.ApplyOnDest(photo_, out);
    EXPECT_LE(test::MaxChannelDifference(out, *theirs[i]), 1) << percents[i];
  }
}

TEST_F(ColorTransformTest, ContrastMatchesImageMagickLightness) {
  struct Case {
    int strength;
    bool increase;
  };
  std::vector<Case> cases;
  std::vector<std::vector<std::string>> args;
  for (int strength : {0, 5, 20, 100}) {
    for (bool increase : {true, false}) {
      cases.push_back({strength, increase});
      // The expected curve moves lightness u toward a sine S-curve by k/2 of the gap, with k =
      // ±strength/5. At strength 5, u = 0.25 has a curve value of about 0.146, so increasing gives
      // 0.25 - 0.052 = 0.198 and decreasing gives 0.302.
      const double k = (increase ? 1 : -1) * strength / 5.0;
      const std::string fx = "min(1,max(0,u+((sin((u-0.5)*pi)+1)/2-u)*" + std::to_string(k) + "*0.5))";
      args.push_back({"-colorspace", "HSL", "-channel", "B", "-fx", fx, "+channel", "-colorspace", "sRGB"});
    }
  }
  std::vector<std::unique_ptr<TDibGraphic>> theirs;
  test::ConvertManyWithImageMagick(photo_, args, dir_.path(), theirs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TContrastTransform contrast;
    contrast.SetStrength(cases[i].strength);
    contrast.IncreaseContrast = cases[i].increase;
    TDibGraphic out;
    contrast.ApplyOnDest(photo_, out);
    EXPECT_LE(test::MaxChannelDifference(out, *theirs[i]), 1) << cases[i].strength << " " << cases[i].increase;
  }
}


TEST_F(ColorTransformTest, FlatColoursAgreeWithImageMagickExactly) {
  // One flat 4 x 4 patch per colour, side by side.
  const TRgbValue colours[] = {0x000000, 0xFFFFFF, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456,
                               0xC8641E, 0x7F7F80, 0xFEDCBA, 0x3366CC, 0x010203};
  const int n = static_cast<int>(std::size(colours));
  TDibGraphic flat;
  // Twelve 4 x 4 patches side by side make a 48 x 4 picture.
  flat.NewImage(4 * n, 4, ifColor24, nullptr, 0, 0);
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) flat.SetPixel(4 * i + x, y, colours[i]);
  TDibGraphic out;
  TBrightnessTransform brightness;
  brightness.SetBrightnessPercent(25);
  brightness.ApplyOnDest(flat, out);
  // Unlike the photo tests, which allow one level, flat colours must match exactly.
  EXPECT_EQ(Difference(flat, out, {"-colorspace", "HSL", "-channel", "B", "-evaluate", "add", "25%", "+channel",
                                   "-colorspace", "sRGB"}),
            0);
  TGammaTransform gamma;
  gamma.SetGammaValue(2.0);
  gamma.ApplyOnDest(flat, out);
  EXPECT_EQ(Difference(flat, out, {"-gamma", "2"}), 0);
}

TEST(ColorTransformEdgeTest, SettersClamp) {
  TContrastTransform contrast;
  // Contrast strength defaults to 5 and is clamped to 0..100. Brightness defaults to 5% and is
  // clamped to -100..100. Gamma defaults to 1 and is clamped to 0.1..7.
  EXPECT_EQ(contrast.Strength(), 5);
  contrast.SetStrength(150);
  EXPECT_EQ(contrast.Strength(), 100);
  contrast.SetStrength(-5);
  EXPECT_EQ(contrast.Strength(), 0);
  TBrightnessTransform brightness;
  EXPECT_EQ(brightness.BrightnessPercent(), 5.0);
  brightness.SetBrightnessPercent(250);
  EXPECT_EQ(brightness.BrightnessPercent(), 100.0);
  brightness.SetBrightnessPercent(-101);
  EXPECT_EQ(brightness.BrightnessPercent(), -100.0);
  TGammaTransform gamma;
  EXPECT_EQ(gamma.GammaValue(), 1.0);
  gamma.SetGammaValue(0);
  EXPECT_DOUBLE_EQ(gamma.GammaValue(), 0.1);
  gamma.SetGammaValue(9);
  EXPECT_EQ(gamma.GammaValue(), 7.0);
}

TEST(ColorTransformEdgeTest, LightnessEdgesGraysAndPalettes) {
  TDibGraphic photo;
  FillPhoto(photo, 40, 30);
  // Strength 0 keeps every lightness, so every colour comes back.
  TContrastTransform none;
  none.SetStrength(0);
  TDibGraphic out;
  none.ApplyOnDest(photo, out);
  EXPECT_EQ(test::CountDifferentPixels(out, photo), 0);
  TDibGraphic grays;
  grays.NewImage(256, 1, ifColor24, nullptr, 0, 0);
  // A one-row ramp of all 256 grays.
  for (int v = 0; v < 256; ++v) grays.SetPixel(v, 0, MakeRgbValue(v, v, v));
  none.ApplyOnDest(grays, out);
  EXPECT_EQ(test::CountDifferentPixels(out, grays), 0);
  // Grays stay gray through any contrast and brightness.
  TContrastTransform contrast;
  TBrightnessTransform brightness;
  for (TImageTransform* t : {static_cast<TImageTransform*>(&contrast), static_cast<TImageTransform*>(&brightness)}) {
    t->ApplyOnDest(grays, out);
    for (int v = 0; v < 256; ++v) {
      const TRgbValue p = out.GetPixel(v, 0);
      EXPECT_TRUE(RedOf(p) == GreenOf(p) && GreenOf(p) == BlueOf(p)) << t->ClassName() << " " << v;
    }
  }
  TBrightnessTransform full;
  full.SetBrightnessPercent(100);
  // +100% lightness turns every pixel white, and -100% then turns every pixel black.
  full.ApplyOnDest(photo, out);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out.GetPixel(x, y), 0xFFFFFFu);
  full.SetBrightnessPercent(-100);
  full.Apply(out);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out.GetPixel(x, y), 0u);

  // A palette image keeps its format and palette and takes, per pixel, the
  // entry nearest to the new colour, as SetPixel would choose it.
  TDibGraphic sixteen, want;
  test::FillPattern(sixteen, 17, 9, ifColor16, 12);
  TBrightnessTransform lighter;
  lighter.SetBrightnessPercent(30);
  lighter.ApplyOnDest(sixteen, out);
  // want starts as a copy, so it keeps the 16-colour palette, and SetPixel maps each lightened
  // colour to its nearest entry.
  want.Assign(&sixteen);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) {
      const THsl hsl = RgbToHsl(sixteen.GetPixel(x, y));
      want.SetPixel(x, y, HslToRgb(std::min(1.0f, hsl.L + 0.3f), hsl.S, hsl.H));
    }
  EXPECT_EQ(out.ImageFormat(), ifColor16);
  EXPECT_EQ(std::memcmp(out.Bits(), want.Bits(), want.ImageSize()), 0);
}

TEST(ColorTransformEdgeTest, HslRoundTripsEveryColour) {
  // Steps of 3 cover 86 values per channel, which is 636056 colours.
  long long off = 0;
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 3) {
        const TRgbValue c = MakeRgbValue(r, g, b);
        const THsl hsl = RgbToHsl(c);
        ASSERT_GE(hsl.L, 0.0f);
        ASSERT_LE(hsl.L, 1.0f);
        off += HslToRgb(hsl.L, hsl.S, hsl.H) != c;
      }
  EXPECT_EQ(off, 0);
  // Grays have no hue and report -1; pure blue sits at 4/6 of the hue circle.
  EXPECT_EQ(RgbToHsl(MakeRgbValue(9, 9, 9)).H, -1.0f);
  EXPECT_FLOAT_EQ(RgbToHsl(MakeRgbValue(0, 0, 255)).H, 4.0f / 6.0f);
}

TEST(ColorTransformEdgeTest, AntiAliasReducesBlackAndWhiteToGray) {
  TDibGraphic white;
  white.NewImage(16, 16, ifBilevel, nullptr, 0, 0);
  white.FillWithColor(0xFFFFFF);
  TAntiAliasTransform reduce;
  // Reduces 16 x 16 to 4 x 4, four source pixels per output pixel on each axis.
  reduce.OutWidth = 4;
  reduce.OutHeight = 4;
  TDibGraphic out;
  reduce.ApplyOnDest(white, out);
  ASSERT_EQ(out.ImageFormat(), ifGrayShades256);
  ASSERT_EQ(out.GetWidth(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.GetPaletteIndex(x, y), 255);
  // Block (0, 0) covers columns and rows 0..4: 25 pixels, 2 of them white
  // (fewer than 25 div 8) gives 0; block (3, 3), columns and rows 12..15,
  // half white, gives 8 x 255 div 16.
  TDibGraphic mixed;
  mixed.NewImage(16, 16, ifBilevel, nullptr, 0, 0);
  for (int x = 0; x < 2; ++x) mixed.SetPaletteIndex(x, 0, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < 16; ++x)
      if ((x + y) % 2 == 0 && y > 7) mixed.SetPaletteIndex(x, y, 1);
  reduce.ApplyOnDest(mixed, out);
  EXPECT_EQ(out.GetPaletteIndex(0, 0), 0);
  EXPECT_EQ(out.GetPaletteIndex(3, 3), 8 * 255 / 16);
  // Other formats are left alone.
  TDibGraphic colour;
  test::FillPattern(colour, 5, 5, ifColor24, 1);
  reduce.ApplyOnDest(colour, out);
  // A true-colour source comes back at its own size, and Apply leaves its format unchanged.
  EXPECT_EQ(out.GetWidth(), 5);
  reduce.Apply(colour);
  EXPECT_EQ(colour.ImageFormat(), ifColor24);
}

}  // namespace
}  // namespace pictova::imaging
