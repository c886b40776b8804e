/*
 * Tests the RGB-to-palette converter's nearest-entry cache and the palette quantiser. The
 * quantiser is checked three ways. Exact palettes are expected for flat or hand-picked images
 * built from 15-bit keys. The mean error is bounded against ImageMagick's own 256-colour
 * reduction. Exact agreement is required with a short Python program that states the threshold and
 * selection rule plainly. KeyColour gives the colour the quantiser uses for a key, so test images
 * can be built straight from chosen keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "image_test_util.h"
#include "imaging/default_palettes.h"
#include "imaging/palette_converter.h"
#include "imaging/quantizer.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// Reads the first count entries as RGB values, so whole palettes compare in one EXPECT_EQ.
std::vector<TRgbValue> Entries(const TLogPalette& p, int count) {
  std::vector<TRgbValue> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(MakeRgbValue(p.palPalEntry[i].peRed, p.palPalEntry[i].peGreen, p.palPalEntry[i].peBlue));
  }
  return out;
}

// The colour of a 15-bit key, as the quantiser groups colours.
TRgbValue KeyColour(int key) {
  // Five bits per channel with red lowest, each shifted up by 3: key 5 gives (40,0,0), and key
  // 32767 gives (248,248,248).
  return MakeRgbValue((key & 31) << 3, ((key >> 5) & 31) << 3, ((key >> 10) & 31) << 3);
}

// Two different colours each miss the cache. Asking again for the second is served from it, so
// hits rise to 1 while misses stay at 2.
TEST(PaletteConverterTest, NearestEntryWithCache) {
  TRgbToPaletteConverter converter(DefaultPalette(ifColor16));
  EXPECT_EQ(converter.NearestIndex(MakeRgbValue(0xAB, 0x01, 0x02)), 4);
  EXPECT_EQ(converter.NearestIndex(MakeRgbValue(0x80, 0x80, 0x80)), 7);  // 0xAA gray, not 0x55
  EXPECT_EQ(converter.MissCount(), 2u);
  EXPECT_EQ(converter.NearestIndex(MakeRgbValue(0x80, 0x80, 0x80)), 7);
  EXPECT_EQ(converter.HitCount(), 1u);
  EXPECT_EQ(converter.MissCount(), 2u);
}

// Black and a near-blue colour share one cache slot but must still get their own nearest entries.
TEST(PaletteConverterTest, ColoursSharingASlotStayRight) {
  TRgbToPaletteConverter converter(&DefaultPalette(ifColor256));
  const TRgbValue a = MakeRgbValue(0, 0, 0);  // black
  const TRgbValue b = a + 1020;               // (0, 3, 252): nearly blue, same slot
  const std::uint8_t ia = converter.NearestIndex(a), ib = converter.NearestIndex(b);
  // Alternating the two makes each lookup evict the other, so the answers must be right even when
  // every call is a miss.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(converter.NearestIndex(a), ia);
    EXPECT_EQ(converter.NearestIndex(b), ib);
  }
  EXPECT_EQ(converter.HitCount(), 0u);  // each replaced the other every time
  EXPECT_NE(ia, ib);
}

TEST(QuantizerTest, FlatImageGivesItsColourRoundedDown) {
  TDibGraphic image;
  image.NewImage(10, 10, ifColor24, nullptr, 0, 0);
  image.FillWithColor(MakeRgbValue(200, 100, 50));
  TLogPalette palette;
  // 200,100,50 comes back as 200,96,48, the low three bits of each channel dropped by the 5-bit
  // key. The other 15 entries are zero.
  QuantizeToPalette(image, palette, 16, kNoPercentReported, nullptr);
  EXPECT_EQ(palette.palVersion, 0x300);
  EXPECT_EQ(palette.palNumEntries, 16);
  std::vector<TRgbValue> expected(16, 0);
  expected[0] = MakeRgbValue(200, 96, 48);
  EXPECT_EQ(Entries(palette, 16), expected);
}

// Mean distance from each pixel to its nearest palette entry.
double MeanPaletteError(const TDibGraphic& image, const TLogPalette& palette) {
  double sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const TRgbValue c = image.GetPixel(x, y);
      double best = 1e9;
      for (int i = 0; i < palette.palNumEntries; ++i) {
        const TPaletteEntry& e = palette.palPalEntry[i];
        const double dr = e.peRed - RedOf(c), dg = e.peGreen - GreenOf(c), db = e.peBlue - BlueOf(c);
        best = std::min(best, std::sqrt(dr * dr + dg * dg + db * db));
      }
      sum += best;
    }
  }
  return sum / (static_cast<double>(image.GetWidth()) * image.GetHeight());
}

// The same for ImageMagick's own reduction to 256 colours, undithered.
double MeanMagickError(const TDibGraphic& image, const std::filesystem::path& folder) {
  TDibGraphic reduced;
  // +dither turns dithering off, so each pixel becomes a single palette colour, comparable with
  // the nearest-entry measure above.
  test::ConvertWithImageMagick(image, {"+dither", "-colors", "256"}, folder, reduced);
  double sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const TRgbValue a = image.GetPixel(x, y), b = reduced.GetPixel(x, y);
      const double dr = RedOf(a) - RedOf(b), dg = GreenOf(a) - GreenOf(b), db = BlueOf(a) - BlueOf(b);
      sum += std::sqrt(dr * dr + dg * dg + db * db);
    }
  }
  return sum / (static_cast<double>(image.GetWidth()) * image.GetHeight());
}

// Images of many colours each seen too rarely to pass the threshold: the
// palette still stands for them, about as well as ImageMagick's does.
TEST(QuantizerTest, RareColoursStillGiveAPaletteOfTheImage) {
  PICTOVA_REQUIRE_TOOL("convert");
  pictova::test::ScratchDir dir;
  TDibGraphic gradient, scattered, photo;
  gradient.NewImage(30, 30, ifColor24, nullptr, 0, 0);  // 900 keys, each once
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) gradient.SetPixel(x, y, MakeRgbValue(x * 8 + 4, y * 8 + 4, (x + y) * 4));
  }
  scattered.NewImage(40, 25, ifColor24, nullptr, 0, 0);  // 1000 keys spread over the cube
  // i*31 stays below 32768 for every i under 1000, so the keys are distinct and 31 apart.
  for (int i = 0; i < 1000; ++i) scattered.SetPixel(i % 40, i / 40, KeyColour(i * 31));
  test::FillSmooth(photo, 120, 90);
  for (TDibGraphic* image : {&gradient, &scattered, &photo}) {
    TLogPalette palette;
    QuantizeToPalette(*image, palette, 256, kNoPercentReported, nullptr);
    EXPECT_EQ(palette.palNumEntries, 256);
    const double ours = MeanPaletteError(*image, palette), magick = MeanMagickError(*image, dir.path());
    // The bound allows twice ImageMagick's mean error plus 4 levels of slack.
    EXPECT_LE(ours, 2 * magick + 4) << "ImageMagick's mean error " << magick;
  }
}

// Each of `keys` appears three times (above the threshold of 2).
void FillWithCandidates(TDibGraphic& image, const std::vector<int>& keys) {
  // One column per key, three rows high.
  image.NewImage(static_cast<int>(keys.size()), 3, ifColor24, nullptr, 0, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (int y = 0; y < 3; ++y) image.SetPixel(static_cast<int>(i), y, KeyColour(keys[i]));
  }
}

TEST(QuantizerTest, FewCandidatesComeInKeyOrder) {
  TDibGraphic image;
  FillWithCandidates(image, {900, 5, 31744, 64});
  TLogPalette palette;
  // With exactly as many candidates as entries, no selection runs, so the palette lists them in
  // ascending key order.
  QuantizeToPalette(image, palette, 4, kNoPercentReported, nullptr);
  EXPECT_EQ(Entries(palette, 4),
            (std::vector<TRgbValue>{KeyColour(5), KeyColour(64), KeyColour(900), KeyColour(31744)}));
  // A fifth candidate forces selection, whose first pick is the one nearest white. Key 32767-33 is
  // (240,240,248), the closest of the five.
  FillWithCandidates(image, {900, 5, 31744, 64, 32767 - 33});
  QuantizeToPalette(image, palette, 4, kNoPercentReported, nullptr);
  EXPECT_EQ(Entries(palette, 1)[0], KeyColour(32767 - 33));  // nearest to white first
}

// The selection rule written out plainly, in another language, as the
// reference for the quantiser's incremental scoring.
constexpr const char* kReferenceQuantizer = R"PY(
import sys
keys = [int(k) for k in sys.argv[2:]]
n = int(sys.argv[1])
hist = {}
for k in keys: hist[k] = hist.get(k, 0) + 1
d = len(hist)
th = 2 if d < 1250 else 5 if d < 2500 else 10 if d < 5000 else 15 if d < 10000 else 20
while th > 0 and sum(1 for k in hist if hist[k] > th) < n: th -= 1
cand = [((k & 31) << 3, ((k >> 5) & 31) << 3, ((k >> 10) & 31) << 3) for k in sorted(hist) if hist[k] > th]
dist = lambda a, b: sum((x - y) ** 2 for x, y in zip(a, b))
m = len(cand)
if m > n:
    for i in range(n):
        if i == 0:
            best = min(range(m), key=lambda k: (dist(cand[k], (255, 255, 255)), k))
        else:
            best, low = i, 1 << 30
            for k in range(i, m):
                s = 0
                for t in range(i):
                    dd = dist(cand[k], cand[t])
                    if dd == 0: s = 1 << 30; break
                    s += (1 << 30) // dd
                if s < low: best, low = k, s
        cand[i], cand[best] = cand[best], cand[i]
out = [cand[i] if i < m else (0, 0, 0) for i in range(n)]
print(" ".join("%d,%d,%d" % c for c in out))
)PY";

// Our palette for `keys` (one pixel each, in rows of `width`) against the
// reference's.
void ExpectPlainRule(const std::vector<int>& keys, int width, int n) {
  // keys.size() must be a multiple of width, because the height is the quotient.
  TDibGraphic image;
  image.NewImage(width, static_cast<int>(keys.size()) / width, ifColor24, nullptr, 0, 0);
  std::vector<std::string> args = {std::to_string(n)};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    image.SetPixel(static_cast<int>(i) % width, static_cast<int>(i) / width, KeyColour(keys[i]));
    args.push_back(std::to_string(keys[i]));
  }
  // The reference sets the threshold from the number of distinct keys and lowers it until at least
  // n keys exceed it, then keeps the qualifying keys in key order. When there are more than n, it
  // picks the one nearest white first, then each next one with the smallest sum of 2^30 divided by
  // squared distance to those already chosen.
  const auto r = pictova::test::Python(kReferenceQuantizer, args);
  ASSERT_TRUE(r.ok()) << r.err;
  std::vector<int> progress;
  TLogPalette palette;
  // Progress values are collected to check that they start at 0 and strictly increase.
  QuantizeToPalette(image, palette, n, kNoPercentReported, [&](const void*, std::uint8_t p) { progress.push_back(p); });
  std::ostringstream ours;
  for (int i = 0; i < n; ++i) {
    ours << (i ? " " : "") << int(palette.palPalEntry[i].peRed) << "," << int(palette.palPalEntry[i].peGreen)
         << "," << int(palette.palPalEntry[i].peBlue);
  }
  // The script prints space-separated r,g,b triples and a newline, which ours is formatted to
  // match.
  EXPECT_EQ(ours.str() + "\n", r.out);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
}

TEST(QuantizerTest, SelectionMatchesThePlainRule) {
  PICTOVA_REQUIRE_TOOL("python3");
  TDibGraphic pattern;
  test::FillPattern(pattern, 60, 50, ifColor24, 7);
  // The random colours folded onto 120 keys, so that each is seen often.
  std::vector<int> often;
  for (int y = 0; y < pattern.GetHeight(); ++y) {
    for (int x = 0; x < pattern.GetWidth(); ++x) {
      // Taking colours mod 120 and multiplying by 271 stays below 32768, so the 3000 pixels fall
      // on at most 120 keys, each seen often, and more than 16 qualify, which makes selection run.
      often.push_back(static_cast<int>((pattern.GetPixel(x, y) % 120) * 271 % 32768));
    }
  }
  ExpectPlainRule(often, 60, 16);
  // Ten keys above the threshold, fifty below it: the threshold comes down.
  std::vector<int> rare;
  // Only the ten five-copy keys exceed the starting threshold of 2, and ten is fewer than 16, so
  // the rule lowers it through 1 to 0, where every key qualifies.
  for (int k = 0; k < 10; ++k) rare.insert(rare.end(), 5, k * 3001 % 32768);
  for (int k = 0; k < 50; ++k) rare.push_back(k * 613 % 32768 + 7);
  ExpectPlainRule(rare, 10, 16);
}

}  // namespace
}  // namespace pictova::imaging
