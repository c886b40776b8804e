/*
 * Tests check the geometric transforms (flips, quarter-turn and free rotation, shear, crop)
 * against ImageMagick's convert and against a Python reference kept here, and pin down their
 * sizes, refusals and progress reports. Most tests run ApplyOnDest into a fresh image; Apply,
 * which works on the image itself, must leave it unchanged when it fails. Pixel comparisons go
 * through PPM files and ImageMagick's absolute-error count, which must be zero, or through direct
 * pixel reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image_test_util.h"
#include "imaging/crop_transform.h"
#include "imaging/errors.h"
#include "imaging/flip_transforms.h"
#include "imaging/rotate_transform.h"
#include "imaging/shear_transform.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {


// Path names files in the scratch directory that ScratchTest provides.
class GeometryTest : public pictova::test::ScratchTest {
 protected:
  // Runs the transform on `source` and ImageMagick with `im_args` on the
  // same pixels; the two results must match exactly.
  void ExpectSameAsImageMagick(const TDibGraphic& source, TImageTransform& transform,
                               const std::vector<std::string>& im_args, const std::string& what) {
    test::WritePpm(source, Path("in.ppm"));
    std::vector<std::string> argv = {"convert", Path("in.ppm").string()};
    argv.insert(argv.end(), im_args.begin(), im_args.end());
    argv.push_back(Path("want.ppm").string());
    const auto r = pictova::test::Run(argv);
    ASSERT_TRUE(r.ok()) << r.err;
    TDibGraphic result;
    transform.ApplyOnDest(source, result);
    EXPECT_EQ(result.ImageFormat(), source.ImageFormat()) << what;
    // The whole TLogPalette is compared byte for byte and the horizontal DPI must carry over, so a
    // transform has to copy both along with the pixels.
    EXPECT_EQ(std::memcmp(&result.GetLogPalette(), &source.GetLogPalette(), sizeof(TLogPalette)), 0);
    EXPECT_EQ(result.GetXDpi(), source.GetXDpi());
    test::WritePpm(result, Path("got.ppm"));
    EXPECT_EQ(test::ImageMagickAE(Path("want.ppm"), Path("got.ppm")), 0) << what;
  }
};

constexpr TDibFormat kFormats[] = {ifColor24, ifColor256, ifGrayShades256, ifColor16, ifGrayShades16,
                                   ifBilevel};

// Each of the six formats runs with its own pattern seed. A 13x7 image with margins 2, 1, 3, 2
// leaves 8x4 at offset 2,1; the rectangle from 4,3 to 100,6 is clipped to the right edge, giving
// 13-4 = 9 by 6-3 = 3.
TEST_F(GeometryTest, FlipsRotationsAndCropsMatchImageMagick) {
  PICTOVA_REQUIRE_TOOL("convert");
  PICTOVA_REQUIRE_TOOL("compare");
  for (TDibFormat format : kFormats) {
    TDibGraphic source;
    test::FillPattern(source, 13, 7, format, 17 + format);
    source.SetXDpi(150);
    const std::string f = " format " + std::to_string(format);
    TFlipHorizontalTransform flop;
    ExpectSameAsImageMagick(source, flop, {"-flop"}, "flop" + f);
    TFlipVerticalTransform flip;
    ExpectSameAsImageMagick(source, flip, {"-flip"}, "flip" + f);
    for (double angle : {90.0, 180.0, 270.0, -90.0, 450.0, 89.996, -270.004}) {
      TRotateTransform rotate;
      rotate.RotationAngle = angle;
      // ImageMagick gets the whole angle, so 89.996 must act as 90, -270.004 as -270 and 450 as 90
      // in the transform too.
      const double quarter = std::round(angle);
      ExpectSameAsImageMagick(source, rotate, {"-rotate", std::to_string(static_cast<int>(quarter))},
                              "rotate " + std::to_string(angle) + f);
    }
    TCropTransform margins;
    margins.CutLeft = 2;
    margins.CutTop = 1;
    margins.CutRight = 3;
    margins.CutBottom = 2;
    ExpectSameAsImageMagick(source, margins, {"-crop", "8x4+2+1", "+repage"}, "crop margins" + f);
    TCropTransform rect;
    rect.AsRectangle = true;
    rect.CutLeft = 4;
    rect.CutTop = 3;
    rect.CutRight = 100;  // cut to the image
    rect.CutBottom = 6;
    ExpectSameAsImageMagick(source, rect, {"-crop", "9x3+4+3", "+repage"}, "crop rectangle" + f);
  }
}

// Top-left moving to top-right shows the 90-degree default turns clockwise; -90 and 270 agree, and
// whole turns or angles within 0.004 of 0 leave every pixel as it was.
TEST(RotateTest, QuarterTurnsAndWholeAngles) {
  TDibGraphic source;
  test::FillPattern(source, 3, 2, ifColor24, 4);
  TRotateTransform rotate;  // 90 by default
  TDibGraphic out;
  rotate.ApplyOnDest(source, out);
  EXPECT_EQ(out.GetWidth(), 2);
  EXPECT_EQ(out.GetHeight(), 3);
  EXPECT_EQ(out.GetPixel(1, 0), source.GetPixel(0, 0));  // top-left goes top-right
  for (double angle : {-90.0, 270.0}) {
    rotate.RotationAngle = angle;
    rotate.ApplyOnDest(source, out);
    EXPECT_EQ(out.GetPixel(0, 2), source.GetPixel(0, 0));  // top-left goes bottom-left
  }
  for (double angle : {360.0, 720.0, -360.0, 0.004, 0.0}) {
    rotate.RotationAngle = angle;
    rotate.ApplyOnDest(source, out);
    EXPECT_EQ(test::CountDifferentPixels(out, source), 0) << angle;
  }
}

// Pixels outside the turned source take CornerColor while the centre keeps the source colour; with
// a 16-colour palette the corner colour maps to the nearest palette entry.
TEST(RotateTest, FreeRotationGrowsAndFillsCorners) {
  TDibGraphic source;
  source.NewImage(20, 10, ifColor24, nullptr, 0, 0);
  source.FillWithColor(MakeRgbValue(10, 20, 30));
  TRotateTransform rotate;
  rotate.RotationAngle = 45;
  rotate.CornerColor = MakeRgbValue(255, 0, 0);
  TDibGraphic out;
  rotate.ApplyOnDest(source, out);
  // The corners (offsets -10..+9 and -5..+4 from the centre) land on
  // columns 0..20 and rows -6..14.
  EXPECT_EQ(out.GetWidth(), 21);
  EXPECT_EQ(out.GetHeight(), 21);
  EXPECT_EQ(out.GetPixel(0, 0), MakeRgbValue(255, 0, 0));
  EXPECT_EQ(out.GetPixel(out.GetWidth() / 2, out.GetHeight() / 2), MakeRgbValue(10, 20, 30));

  TDibGraphic sixteen;
  sixteen.NewImage(8, 8, ifColor16, nullptr, 0, 0);
  rotate.CornerColor = MakeRgbValue(250, 250, 250);
  rotate.ApplyOnDest(sixteen, out);
  EXPECT_EQ(out.ImageFormat(), ifColor16);
  EXPECT_EQ(out.GetPaletteIndex(0, 0), 15);  // the entry nearest to white
}

// The free rotation and the two shears written out plainly, in another
// language, as the reference for every pixel (Python's round() takes halves
// to the even neighbour, as the transforms do).
constexpr const char* kReferenceGeometry = R"PY(
import math, sys
kind, w, h, angle, corner = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
pix = [int(v) for v in sys.argv[6].split()]
ch = lambda v: ((v >> 16) & 255, (v >> 8) & 255, v & 255)
pack = lambda r, g, b: (r << 16) | (g << 8) | b
if kind == "rotate":
    t = angle * math.pi / 180
    c, s = math.cos(t), math.sin(t)
    cx, cy = w // 2, h // 2
    xs = [round((x - cx) * c - (y - cy) * s + cx) for x, y in ((0, 0), (0, h - 1), (w - 1, h - 1), (w - 1, 0))]
    ys = [round((x - cx) * s + (y - cy) * c + cy) for x, y in ((0, 0), (0, h - 1), (w - 1, h - 1), (w - 1, 0))]
    nw, nh = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    c, s = math.cos(-t), math.sin(-t)
    out = []
    for r in range(nh):
        for col in range(nw):
            dx, dy = col - nw // 2, r - nh // 2
            sx, sy = round(dx * c - dy * s + cx), round(dx * s + dy * c + cy)
            if sx == w: sx = w - 1
            if sy == h: sy = h - 1
            out.append(corner if sx < 0 or sy < 0 or sx >= w or sy >= h else pix[sy * w + sx])
else:
    horizontal = kind == "hshear"
    s = -math.sin(angle * math.pi / 180) if horizontal else math.tan(angle * math.pi / 360)
    lines, length = (h, w) if horizontal else (w, h)
    e = int(abs(lines * s))
    base = 0 if s >= 0 else e
    nw, nh = (w + e, h) if horizontal else (w, h + e)
    out = [0] * (nw * nh)
    def put(line, at, v):
        x, y = (at, line) if horizontal else (line, at)
        if 0 <= x < nw and 0 <= y < nh: out[y * nw + x] = v
    for line in range(lines):
        t = (line + 0.5) * s
        o = math.floor(t)
        f = t - o
        carry = (0, 0, 0)
        for i in range(length):
            p = ch(pix[line * w + i] if horizontal else pix[i * w + line])
            l = tuple(int(v * f) for v in p)
            put(line, base + o + i, pack(*(p[k] - l[k] + carry[k] for k in range(3))))
            carry = l
        put(line, base + o + length, pack(*carry))
print(nw, nh, " ".join(str(v) for v in out))
)PY";

// The reference prints width, height and packed pixels on one line, and the transform's output
// must match it exactly, trailing newline included. Rotation sizes come from the rounded corner
// positions, each output pixel maps back through the reversed turn, and a source coordinate
// landing exactly on w or h is pulled back to the last column or row. A shear shifts line n by
// (n+0.5)*s, with s = -sin(angle) across and tan(angle/2) down, and grows the image by
// int(|lines*s|).
TEST(GeometryFormulaTest, FreeRotationAndShearsMatchTheReference) {
  PICTOVA_REQUIRE_TOOL("python3");
  struct Case {
    const char* kind;
    int w, h;
    double angle;
  } cases[] = {
      {"rotate", 9, 6, 37.0},   {"rotate", 5, 11, -61.7}, {"rotate", 8, 8, 45.0},
      {"rotate", 12, 3, 200.3}, {"rotate", 1, 4, 13.0},   {"hshear", 9, 7, 17.0},
      {"hshear", 6, 10, -23.0}, {"vshear", 7, 9, 33.0},   {"vshear", 10, 5, -71.0},
  };
  const TRgbValue corner = MakeRgbValue(1, 2, 3);
  for (const Case& c : cases) {
    TDibGraphic source;
    test::FillPattern(source, c.w, c.h, ifColor24, 11 + c.w);
    std::string pixels;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) pixels += (pixels.empty() ? "" : " ") + std::to_string(source.GetPixel(x, y));
    const auto r = pictova::test::Python(kReferenceGeometry, {c.kind, std::to_string(c.w), std::to_string(c.h),
                                                              std::to_string(c.angle), std::to_string(corner), pixels});
    ASSERT_TRUE(r.ok()) << r.err;
    TDibGraphic out;
    if (std::string(c.kind) == "rotate") {
      TRotateTransform rotate;
      rotate.RotationAngle = c.angle;
      rotate.CornerColor = corner;
      rotate.ApplyOnDest(source, out);
    } else {
      TShearTransform shear;
      shear.Horizontal = std::string(c.kind) == "hshear";
      shear.ShearAngle = c.angle;
      shear.ApplyOnDest(source, out);
    }
    std::string ours = std::to_string(out.GetWidth()) + " " + std::to_string(out.GetHeight());
    for (int y = 0; y < out.GetHeight(); ++y)
      for (int x = 0; x < out.GetWidth(); ++x) ours += " " + std::to_string(out.GetPixel(x, y));
    EXPECT_EQ(ours + "\n", r.out) << c.kind << " " << c.w << "x" << c.h << " by " << c.angle;
  }
}

// At 30 degrees across, s = -0.5, so 100 rows add int(50) = 50 columns and the bar starts near
// column 50 at the top and reaches 0 at the bottom; at -30 it runs the other way. Down by 60, tan
// 30 = 0.577 adds 57 rows, giving 157.
TEST(ShearTest, SizesAndDirections) {
  TDibGraphic source;
  test::FillPattern(source, 100, 100, ifColor24, 2);
  TShearTransform shear;
  shear.Horizontal = true;
  TDibGraphic out;
  shear.ApplyOnDest(source, out);  // angle 0
  EXPECT_EQ(test::CountDifferentPixels(out, source), 0);

  TDibGraphic bar;  // one white column at x = 0 on black
  bar.NewImage(100, 100, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < 100; ++y) bar.SetPixel(0, y, 0xFFFFFF);
  auto brightest_column = [](const TDibGraphic& image, int y) {
    int best = 0;
    for (int x = 1; x < image.GetWidth(); ++x)
      if (GreenOf(image.GetPixel(x, y)) > GreenOf(image.GetPixel(best, y))) best = x;
    return best;
  };
  shear.ShearAngle = 30;
  shear.ApplyOnDest(bar, out);
  EXPECT_EQ(out.GetWidth(), 150);
  EXPECT_EQ(out.GetHeight(), 100);
  EXPECT_NEAR(brightest_column(out, 0) - brightest_column(out, 99), 50, 1);  // leans left going down
  shear.ShearAngle = -30;
  shear.ApplyOnDest(bar, out);
  EXPECT_EQ(brightest_column(out, 0), 0);
  EXPECT_NEAR(brightest_column(out, 99), 50, 1);

  shear.Horizontal = false;
  shear.ShearAngle = 60;
  shear.ApplyOnDest(source, out);
  EXPECT_EQ(out.GetWidth(), 100);
  EXPECT_EQ(out.GetHeight(), 157);
}

// Row 1 shifts by 1.5*0.25 = 0.375, so each pixel hands int(200*0.375) = 75 red to its right
// neighbour; the last one's share would go to column 4, past the 4-column width (int(2*0.25) adds
// none), leaving 800-75.
TEST(ShearTest, SplitPixelsKeepTheirSum) {
  TDibGraphic source;
  source.NewImage(4, 2, ifColor24, nullptr, 0, 0);
  source.FillWithColor(MakeRgbValue(200, 100, 50));
  TShearTransform shear;
  shear.Horizontal = true;
  shear.ShearAngle = -14.4775;  // s = 0.25: row 0 moves 0.125 px, row 1 0.375 px
  TDibGraphic out;
  shear.ApplyOnDest(source, out);
  ASSERT_EQ(out.GetWidth(), 4);
  int total = 0;
  for (int x = 0; x < out.GetWidth(); ++x) total += RedOf(out.GetPixel(x, 1));
  EXPECT_NEAR(total, 4 * 200 - 75, 4);  // the part pushed past the right edge is lost
}

// Margins of 10 on a 100x80 image leave 80x60 starting at source 10,10; as a rectangle, corners
// 10,10 and 200,200 are clipped to 90x70. Every refused case gives the same message.
TEST(CropTest, MarginsRectanglesAndRefusals) {
  TDibGraphic source;
  test::FillPattern(source, 100, 80, ifColor24, 5);
  TCropTransform crop;
  crop.CutLeft = crop.CutTop = crop.CutRight = crop.CutBottom = 10;
  TDibGraphic out;
  crop.ApplyOnDest(source, out);
  EXPECT_EQ(out.GetWidth(), 80);
  EXPECT_EQ(out.GetHeight(), 60);
  EXPECT_EQ(out.GetPixel(0, 0), source.GetPixel(10, 10));
  crop.AsRectangle = true;
  crop.CutRight = crop.CutBottom = 200;
  crop.ApplyOnDest(source, out);
  EXPECT_EQ(out.GetWidth(), 90);
  EXPECT_EQ(out.GetHeight(), 70);

  struct Case {
    bool rect;
    int left, top, right, bottom;
  } refused[] = {
      {false, 50, 0, 50, 0},    // nothing left
      {false, -5, 0, 0, 0},     // negative margins would read outside the image
      {false, 0, -1, 0, 0},
      {false, 0, 0, -3, 0},
      {true, -2, 0, 50, 50},
      {true, 10, 10, 10, 20},   // empty
      {true, 20, 10, 10, 20},   // inverted
      {true, 100, 0, 150, 10},  // starts past the right edge
      {true, 0, 80, 10, 90},    // starts below the bottom
  };
  for (const Case& c : refused) {
    TCropTransform bad;
    bad.AsRectangle = c.rect;
    bad.CutLeft = c.left;
    bad.CutTop = c.top;
    bad.CutRight = c.right;
    bad.CutBottom = c.bottom;
    try {
      bad.ApplyOnDest(source, out);
      ADD_FAILURE() << c.left << " " << c.top << " " << c.right << " " << c.bottom;
    } catch (const EZuzezeriError& e) {
      EXPECT_STREQ(e.what(), "Invalid crop parameters");
    }
  }
}

// A failing crop and the base class's not-implemented error both leave the image untouched, and
// two horizontal flips restore it exactly.
TEST(TransformTest, FailedApplyLeavesTheImageUnchanged) {
  TDibGraphic image, before;
  test::FillPattern(image, 20, 10, ifColor256, 8);
  before.Assign(&image);
  TCropTransform crop;
  crop.CutLeft = -1;
  EXPECT_THROW(crop.Apply(image), EZuzezeriError);
  EXPECT_EQ(test::CountDifferentPixels(image, before), 0);
  TImageTransform base;
  try {
    base.Apply(image);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Method \"ApplyOnDest\" not implemented for TImageTransform class");
  }
  EXPECT_EQ(test::CountDifferentPixels(image, before), 0);
  TFlipHorizontalTransform flip;
  flip.Apply(image);
  flip.Apply(image);
  EXPECT_EQ(test::CountDifferentPixels(image, before), 0);
}

// A 301-row image gives many steps; each transform must report itself as sender, start at 0, end
// at 100, never send the same value twice in a row and stay within 102 reports, and
// ReportedPercent keeps the last value sent, staying 0 when no handler is set.
TEST(TransformTest, ProgressStartsAtZeroEndsAtHundredNeverRepeats) {
  TDibGraphic image;
  test::FillPattern(image, 37, 301, ifColor24, 3);
  TRotateTransform rotate;
  TFlipVerticalTransform flip;
  TShearTransform shear;
  shear.ShearAngle = 20;
  for (TImageTransform* t : std::initializer_list<TImageTransform*>{&rotate, &flip, &shear}) {
    std::vector<int> seen;
    t->OnTransformProgress = [&](const void* sender, std::uint8_t p) {
      EXPECT_EQ(sender, t);
      seen.push_back(p);
    };
    TDibGraphic out;
    t->ApplyOnDest(image, out);
    ASSERT_GE(seen.size(), 3u) << t->ClassName();
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
    EXPECT_LE(seen.size(), 102u);
    EXPECT_EQ(t->ReportedPercent, 100);
    t->OnTransformProgress = nullptr;  // nothing fires, nothing counts as reported
    t->ApplyOnDest(image, out);
    EXPECT_EQ(t->ReportedPercent, 0);
  }
}

}  // namespace
}  // namespace pictova::imaging
