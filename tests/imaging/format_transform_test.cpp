/*
 * Checks TImageFormatTransform in four ways. Dithered conversions are compared index by index
 * against an independent Python Floyd-Steinberg script run through test::Python. Undithered
 * conversions must match plain SetPixel mapping, and a caller's palette must survive conversion.
 * Converting to the image's own format must leave the buffer untouched, and quantised conversion
 * must report progress from 0 to 100. The helpers below print pixels, palettes and indices as
 * space-separated text, which is the argument and output format the script expects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "image_test_util.h"
#include "imaging/default_palettes.h"
#include "imaging/image_format_transform.h"
#include "imaging/quantizer.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// Floyd-Steinberg as the conversion does it, written out independently:
// errors diffused only from the inner columns, every sum clamped to 0..255,
// nearest entry by squared distance (the first on ties).
constexpr const char* kReferenceDither = R"PY(
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
pix = [tuple(int(v) for v in p.split(",")) for p in sys.argv[3].split()]
pal = [tuple(int(v) for v in p.split(",")) for p in sys.argv[4].split()]
clamp = lambda v: max(0, min(255, v))
def near(c):
    best, bd = 0, None
    for i, e in enumerate(pal):
        d = sum((a - b) ** 2 for a, b in zip(c, e))
        if bd is None or d < bd: best, bd = i, d
    return best
def div(a, b): return int(a / b)  # truncates towards zero
nxt = [[0, 0, 0] for _ in range(w)]
out = []
for y in range(h):
    cur = [[clamp(nxt[x][k] + pix[y * w + x][k]) for k in range(3)] for x in range(w)]
    nxt = [[0, 0, 0] for _ in range(w)]
    row = [0] * w
    row[0] = near(cur[0])
    for x in range(1, w - 1):
        row[x] = near(cur[x])
        q = pal[row[x]]
        e = [cur[x][k] - q[k] for k in range(3)]
        for k in range(3):
            cur[x + 1][k] = clamp(cur[x + 1][k] + div(7 * e[k], 16))
            nxt[x - 1][k] = clamp(nxt[x - 1][k] + div(3 * e[k], 16))
            nxt[x][k] = clamp(nxt[x][k] + div(5 * e[k], 16))
            nxt[x + 1][k] = clamp(nxt[x + 1][k] + div(e[k], 16))
    if w > 1: row[w - 1] = near(cur[w - 1])
    out.extend(row)
print(" ".join(str(i) for i in out))
)PY";

// Prints every pixel row by row as "r,g,b", separated by single spaces, for the script's argv[3],
// which splits on whitespace and then on commas. `x || y` is false only for the first pixel, so
// there is no leading space. A 2 x 1 black and white image gives "0,0,0 255,255,255".
std::string Colours(const TDibGraphic& image) {
  std::ostringstream s;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const TRgbValue v = image.GetPixel(x, y);
      s << (x || y ? " " : "") << RedOf(v) << "," << GreenOf(v) << "," << BlueOf(v);
    }
  return s.str();
}

// Uses the same "r,g,b" text for palette entries, as the script's argv[4] and for comparing two
// palettes as strings. The int() casts print the byte fields as numbers rather than characters.
std::string PaletteText(const TLogPalette& p) {
  std::ostringstream s;
  for (int i = 0; i < p.palNumEntries; ++i)
    s << (i ? " " : "") << int(p.palPalEntry[i].peRed) << "," << int(p.palPalEntry[i].peGreen) << ","
      << int(p.palPalEntry[i].peBlue);
  return s.str();
}

// The trailing newline matches the one Python's print adds, so the result can be compared with
// r.out exactly.
std::string Indices(const TDibGraphic& image) {
  std::ostringstream s;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) s << (x || y ? " " : "") << int(image.GetPaletteIndex(x, y));
  return s.str() + "\n";
}

TEST(FormatTransformTest, DitheringMatchesTheReferenceOnFixedFixtures) {
  PICTOVA_REQUIRE_TOOL("python3");
  TDibGraphic smooth, noisy;
  test::FillSmooth(smooth, 23, 17);
  test::FillPattern(noisy, 19, 11, ifColor24, 99);
  struct Case {
    const TDibGraphic* source;
    TDibFormat target;
    bool quantize;
  } cases[] = {
      {&smooth, ifBilevel, false},      {&smooth, ifGrayShades16, false}, {&smooth, ifColor16, false},
      {&smooth, ifColor256, false},     {&noisy, ifBilevel, false},       {&noisy, ifGrayShades256, false},
      {&smooth, ifColor16, true},       {&noisy, ifColor256, true},
  };
  // Each case uses a fresh transform, with UseDithering left as constructed, so every case is
  // dithered.
  for (const Case& c : cases) {
    TImageFormatTransform convert;
    convert.TargetFormat = c.target;
    convert.UseQuantizer = c.quantize;
    TDibGraphic out;
    convert.ApplyOnDest(*c.source, out);
    ASSERT_EQ(out.ImageFormat(), c.target);
    // With the quantiser on, the output palette must be the one QuantizeToPalette builds with 16
    // or 256 entries for the same source.
    if (c.quantize) {
      TLogPalette expected;
      QuantizeToPalette(*c.source, expected, c.target == ifColor16 ? 16 : 256, kNoPercentReported, nullptr);
      EXPECT_EQ(PaletteText(out.GetLogPalette()), PaletteText(expected));
    }
    // The script gets the output's own palette, so each case is checked against whichever palette
    // the conversion chose.
    const auto r = pictova::test::Python(
        kReferenceDither, {std::to_string(c.source->GetWidth()), std::to_string(c.source->GetHeight()),
                           Colours(*c.source), PaletteText(out.GetLogPalette())});
    ASSERT_TRUE(r.ok()) << r.err;
    // The message names the failing target format and whether it was quantised.
    EXPECT_EQ(Indices(out), r.out) << "target " << int(c.target) << (c.quantize ? " quantized" : "");
  }
}

TEST(FormatTransformTest, WithoutDitheringEachPixelTakesTheNearestColour) {
  TDibGraphic source;
  test::FillPattern(source, 16, 9, ifColor24, 4);
  TImageFormatTransform convert;
  convert.TargetFormat = ifColor256;
  convert.UseQuantizer = false;
  convert.UseDithering = false;
  TDibGraphic out;
  convert.ApplyOnDest(source, out);
  // Compares the whole TLogPalette byte for byte, unused entries included, against the default
  // 256-colour palette.
  EXPECT_EQ(std::memcmp(&out.GetLogPalette(), &DefaultPalette(ifColor256), sizeof(TLogPalette)), 0);
  TDibGraphic nearest;
  // Maps each source colour through SetPixel on an ifColor256 image of the same size, so the
  // undithered output must equal that per-pixel mapping.
  nearest.NewImage(16, 9, ifColor256, nullptr, 0, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) nearest.SetPixel(x, y, source.GetPixel(x, y));
  EXPECT_EQ(test::CountDifferentPixels(out, nearest), 0);

  // A palette the caller set stays.
  TImageFormatTransform own;
  own.TargetFormat = ifColor16;
  own.UseQuantizer = false;
  // Only the entry count and entry 1 are set, and entry 0 keeps its constructed value. The output
  // must keep this two-entry palette instead of the default one.
  own.TargetPalette.palNumEntries = 2;
  own.TargetPalette.palPalEntry[1] = TPaletteEntry{255, 0, 0, 0};
  own.ApplyOnDest(source, out);
  EXPECT_EQ(out.GetLogPalette().palNumEntries, 2);
  EXPECT_EQ(out.GetLogPalette().palPalEntry[1].peRed, 255);

  // Back to true colour: the palette colours come out.
  TImageFormatTransform back;
  TDibGraphic rgb;
  // `back` keeps its constructed TargetFormat, which this test expects to produce ifColor24. Equal
  // pixel colours then show that the palette colours were expanded.
  back.ApplyOnDest(out, rgb);
  EXPECT_EQ(rgb.ImageFormat(), ifColor24);
  EXPECT_EQ(test::CountDifferentPixels(rgb, out), 0);
}

TEST(FormatTransformTest, ApplyToTheSameFormatChangesNothing) {
  TDibGraphic image;
  test::FillPattern(image, 5, 5, ifColor256, 2);
  const std::uint8_t* before = image.Bits();
  TImageFormatTransform convert;
  convert.TargetFormat = ifColor256;
  int reports = 0;
  // Counts progress reports, to show that a same-format Apply reports nothing.
  convert.OnTransformProgress = [&](const void*, std::uint8_t) { ++reports; };
  convert.Apply(image);
  // The buffer pointer must not change: a same-format Apply must not reallocate the image.
  EXPECT_EQ(image.Bits(), before);
  EXPECT_EQ(reports, 0);
  convert.TargetFormat = ifBilevel;
  convert.Apply(image);
  EXPECT_EQ(image.ImageFormat(), ifBilevel);
  // A real conversion, to ifBilevel, does report progress.
  EXPECT_GT(reports, 0);
}

TEST(FormatTransformTest, QuantisingProgressRunsToHundred) {
  TDibGraphic image;
  test::FillPattern(image, 80, 60, ifColor24, 3);
  for (int i = 0; i < 80 * 60; ++i) {  // fold onto few colours so that the quantiser selects
    const TRgbValue v = image.GetPixel(i % 80, i / 80);
    // The 0xC0C0C0 mask keeps the top two bits of each channel, leaving at most 4 x 4 x 4 = 64
    // distinct colours.
    image.SetPixel(i % 80, i / 80, v & 0xC0C0C0);
  }
  TImageFormatTransform convert;
  convert.TargetFormat = ifColor16;
  std::vector<int> seen;
  convert.OnTransformProgress = [&](const void*, std::uint8_t p) { seen.push_back(p); };
  TDibGraphic out;
  convert.ApplyOnDest(image, out);
  // Needs at least three reports, starting at 0 and ending at 100. The loop below requires each
  // report to be strictly greater than the one before.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

}  // namespace
}  // namespace pictova::imaging
