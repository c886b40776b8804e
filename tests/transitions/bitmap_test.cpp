// The working bitmap and its pixel routines.

#include <gtest/gtest.h>

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "transition_test_util.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"
#include "transitions/kfx_pixels.h"

namespace pictova::transitions {
namespace {

using test::Solid;

struct BlendCase {
  TkfxPixel src;
  TkfxPixel dst;
  TkfxPixel expected;
};

class Blend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blend, OneRuleForEveryPixel) {
  const BlendCase c = GetParam();
  EXPECT_EQ(BlendPixel(c.src, c.dst), c.expected);
  TkfxPixel row[3] = {c.dst, c.dst, c.dst};
  const TkfxPixel src[3] = {c.src, c.src, c.src};
  BlendRow(src, row, 3);
  for (TkfxPixel p : row) EXPECT_EQ(p, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, Blend,
    ::testing::Values(BlendCase{0x00FFFFFF, 0x12345678, 0x12345678},   // alpha 0 keeps
                      BlendCase{0xFFABCDEF, 0x12345678, 0xFFABCDEF},   // alpha 255 gives source
                      BlendCase{0x80FFFFFF, 0xFF000000, 0xFF7F7F7F},   // white over black at 128
                      BlendCase{0x80000000, 0xFFFFFFFF, 0xFF7E7E7E},   // black over white at 128
                      BlendCase{0x01FF0000, 0x0000FF00, 0xFF00FD00},   // faint red over green
                      BlendCase{0xFE204060, 0xFF000000, 0xFF1F3F5F})); // nearly opaque

// Runs `check` once with every row-routine path this processor has.
template <typename Check>
void OnEveryPixelPath(Check check) {
  const TkfxPixelPath best = ActivePixelPath();
  for (const TkfxPixelPath path :
       {TkfxPixelPath::kPlain, TkfxPixelPath::kSse2, TkfxPixelPath::kAvx2, TkfxPixelPath::kAvx512}) {
    if (!UsePixelPath(path)) continue;
    SCOPED_TRACE(static_cast<int>(path));
    check();
  }
  UsePixelPath(best);
}

TEST(PixelRoutines, RowsBlendExactlyAsSinglePixels) {
  // Alphas 0, 255 and everything between, at every position of a row.
  std::vector<TkfxPixel> src(4099), dst(4099), want(4099);
  std::uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (std::size_t i = 0; i < src.size(); ++i) {
    src[i] = next();
    if (i % 7 == 0) src[i] |= 0xFF000000u;
    if (i % 11 == 0) src[i] &= 0x00FFFFFFu;
    // Stretches of only opaque and only clear pixels.
    if (i >= 1000 && i < 1100) src[i] |= 0xFF000000u;
    if (i >= 2000 && i < 2100) src[i] &= 0x00FFFFFFu;
    dst[i] = next();
    want[i] = BlendPixel(src[i], dst[i]);
  }
  OnEveryPixelPath([&] {
    std::vector<TkfxPixel> out = dst;
    BlendRow(src.data(), out.data(), src.size());
    EXPECT_EQ(out, want);
  });
}

TEST(PixelRoutines, MaskAlphaShowAndBlendOverRowsMatchTheirPixelRules) {
  std::uint32_t state = 88172645u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (const std::size_t n : {0u, 1u, 3u, 4u, 5u, 8u, 17u, 31u, 32u, 33u, 100u, 1031u}) {
    std::vector<TkfxPixel> src(n), under(n), dst(n);
    std::vector<std::uint8_t> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
      src[i] = next();
      if (i % 5 == 0) src[i] &= 0x00FFFFFFu;                  // alpha 0
      if (i % 7 == 0) src[i] = (src[i] & 0xFF000000u) | kKeyColor;
      under[i] = next();
      dst[i] = next();
      cells[i] = static_cast<std::uint8_t>(next());
      // Runs of clear and of opaque cells, which take shortcuts.
      if (i % 96 < 40) cells[i] = 0;
      if (i % 96 >= 50 && i % 96 < 90) cells[i] = 255;
    }
    OnEveryPixelPath([&] {
      std::vector<TkfxPixel> row = src;
      MaskAlphaRow(row.data(), cells.data(), n);
      std::vector<TkfxPixel> shown = dst, over = dst, fused = src, fused_out = dst, shown_over = dst;
      ShowRow(src.data(), shown.data(), n);
      ShowRowOver(src.data(), under.data(), shown_over.data(), n);
      BlendRowOver(src.data(), under.data(), over.data(), n);
      MaskBlendRow(fused.data(), cells.data(), under.data(), fused_out.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const bool key = (src[i] & kColorMask) == kKeyColor;
        const TkfxPixel masked = WithAlpha(src[i], key ? 0 : cells[i]);
        ASSERT_EQ(row[i], masked) << n << " at " << i;
        ASSERT_EQ(shown[i], AlphaOf(src[i]) != 0 ? src[i] : dst[i]) << n << " at " << i;
        ASSERT_EQ(shown_over[i], AlphaOf(src[i]) != 0 ? src[i] : under[i]) << n << " at " << i;
        ASSERT_EQ(over[i], BlendPixel(src[i], under[i])) << n << " at " << i;
        ASSERT_EQ(fused[i], masked) << n << " at " << i;
        ASSERT_EQ(fused_out[i], BlendPixel(masked, under[i])) << n << " at " << i;
      }
    });
  }
}

// Whole blocks of opaque cells show the new row without reading the old
// one, except under key pixels: a key pixel at every place of a block, or
// none, with the new row's alpha already set or not.
TEST(PixelRoutines, OpaqueRunsShowTheOldRowOnlyUnderTheKey) {
  constexpr std::size_t n = 100;
  const std::vector<std::uint8_t> cells(n, 255);
  std::vector<TkfxPixel> under(n);
  for (std::size_t i = 0; i < n; ++i) under[i] = 0xFF000000u | static_cast<TkfxPixel>(i * 40503u);
  for (const TkfxPixel alpha : {0x00000000u, 0xFF000000u, 0x80000000u}) {
    for (std::size_t at = 0; at <= 64; ++at) {  // 64: no key pixel
      std::vector<TkfxPixel> src(n);
      for (std::size_t i = 0; i < n; ++i) src[i] = alpha | (static_cast<TkfxPixel>(i * 2654435761u) & kColorMask);
      if (at < 64) src[at] = alpha | kKeyColor;
      OnEveryPixelPath([&] {
        std::vector<TkfxPixel> row = src, out(n, 0xDEADBEEF);
        MaskBlendRow(row.data(), cells.data(), under.data(), out.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
          const bool key = (src[i] & kColorMask) == kKeyColor;
          const TkfxPixel masked = WithAlpha(src[i], key ? 0 : 255);
          ASSERT_EQ(row[i], masked) << "key at " << at << ", pixel " << i;
          ASSERT_EQ(out[i], key ? under[i] : masked) << "key at " << at << ", pixel " << i;
        }
      });
    }
  }
}

// Rows of every length up to a few blocks, key pixels with and without
// alpha at every place among near misses: each pixel as the one-pixel rule
// gives it.
TEST(PixelRoutines, ClearKeyAlphaOfLongRowsMatchesThePixelRule) {
  const TkfxPixel kinds[] = {0xFF7F007F, 0x007F007F, 0x017F007F, 0xFF7F007E, 0xFF7E007F, 0x80FF00FF, 0xFF000000};
  for (std::size_t n = 0; n <= 70; ++n) {
    for (std::size_t at = 0; at < 37; ++at) {
      std::vector<TkfxPixel> row(n + 1, 0xDEADBEEF), want;
      for (std::size_t i = 0; i < n; ++i) row[i] = kinds[(i * 3 + at) % 7] ^ ((i % 5 == at % 5) ? 0 : 0x00010000u);
      want = row;
      for (std::size_t i = 0; i < n; ++i) {
        if ((want[i] & 0xFFFFFF) == 0x7F007F) want[i] &= 0xFFFFFF;
      }
      ClearKeyAlpha(row.data(), n, 0xAA7F007F);
      ASSERT_EQ(row, want) << "length " << n << " pattern " << at;
    }
  }
}

TEST(PixelRoutines, KeyCopyFillAndAlpha) {
  TkfxPixel src[4] = {0xFF7F007F, 0x007F007F, 0x00102030, 0xFF7F0080};
  TkfxPixel dst[4] = {1, 2, 3, 4};
  KeyRow(src, dst, 4);
  EXPECT_EQ(dst[0], 1u);
  EXPECT_EQ(dst[1], 2u);
  EXPECT_EQ(dst[2], 0xFF102030u);
  EXPECT_EQ(dst[3], 0xFF7F0080u);

  ClearKeyAlpha(src, 4, 0xAA7F007F);
  EXPECT_EQ(src[0], 0x007F007Fu);
  EXPECT_EQ(src[3], 0xFF7F0080u);

  TkfxPixel row[5] = {0x11223344, 0x55667788, 0, 0, 0};
  CopyRow(row, row + 1, 2);  // overlapping: read before written
  EXPECT_EQ(row[1], 0x11223344u);
  EXPECT_EQ(row[2], 0x55667788u);
  FillPixels(row, 5, 0xFF010203);
  SetAlphaRow(row, 5, 7);
  for (TkfxPixel p : row) EXPECT_EQ(p, 0x07010203u);
}

TEST(WorkingBitmap, SetSize) {
  TkfxBitmap b;
  EXPECT_TRUE(b.Empty());
  b.SetSize(-10, 5);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 5);
  b.Fill(0xFF123456);
  b.SetSize(0, 5);  // nothing
  EXPECT_EQ(b.Width(), 10);
  b.SetSize(10, -5);  // the current size: pixels stay
  EXPECT_EQ(b.Pixel(9, 4), 0xFF123456u);
  b.SetSize(3, 2);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Pixel(2, 1), 0u);
}

TEST(WorkingBitmap, ARefusedSizeIsAClearErrorAndLeavesItEmpty) {
  TkfxBitmap b;
  b.SetSize(4, 4);
  try {
    b.SetSize(1 << 30, 1 << 30);
    FAIL() << "no EkfxBitmapError";
  } catch (const EkfxBitmapError& e) {
    EXPECT_STREQ(e.what(), "Can't allocate the DIB handle");
  }
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
}

TEST(WorkingBitmap, PixelsAlphaAndCheckAlpha) {
  TkfxBitmap one = Solid(1, 1, 0x80112233);
  one.SetAlpha(9);
  EXPECT_EQ(one.Pixel(0, 0), 0x09112233u);

  TkfxBitmap b = Solid(4, 3, 0xFF000000);
  b.CheckAlpha();
  EXPECT_FALSE(b.AlphaBlend());
  b.SetPixel(2, 1, 0x00FFFFFF);
  b.CheckAlpha();
  EXPECT_FALSE(b.AlphaBlend());  // 0 and 255 only
  b.SetPixel(3, 2, 0x40FFFFFF);
  b.CheckAlpha();
  EXPECT_TRUE(b.AlphaBlend());

  b.SetPixel(-1, 0, 1);
  b.SetPixel(4, 0, 1);
  b.SetPixel(0, 3, 1);
  EXPECT_EQ(b.Pixel(-1, 0), 0u);
  EXPECT_EQ(*b.PixelAddress(3, 2), 0x40FFFFFFu);
  EXPECT_EQ(b.ScanLine(2)[3], 0x40FFFFFFu);
  EXPECT_EQ(TkfxBitmap::ColorToPixel(QColor(10, 20, 30), 77), 0x4D0A141Eu);
}

TEST(WorkingBitmap, DrawModesAndClipping) {
  const TkfxBitmap target_start = Solid(4, 4, 0xFF000000);
  TkfxBitmap src = Solid(3, 3, 0x80FFFFFF);
  src.SetPixel(1, 1, 0xFF7F007F);

  struct Case {
    bool alpha, key;
    int x, y;
    TkfxPixel at_00, at_11, at_22, at_33;
  } cases[] = {
      // copy
      {false, false, 1, 1, 0xFF000000, 0x80FFFFFF, 0xFF7F007F, 0x80FFFFFF},
      // blend: half white over black; the key pixel is opaque here
      {true, false, 1, 1, 0xFF000000, 0xFF7F7F7F, 0xFF7F007F, 0xFF7F7F7F},
      // key: the key pixel is left out
      {false, true, 1, 1, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
      // off the top-left corner: only the bottom-right source pixels land
      {false, false, -2, -2, 0x80FFFFFF, 0xFF000000, 0xFF000000, 0xFF000000},
      // entirely outside
      {false, false, 4, 0, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000},
  };
  for (const Case& c : cases) {
    TkfxBitmap target;
    target.Assign(target_start);
    src.SetAlphaBlend(c.alpha);
    src.SetColorKey(c.key);
    src.Draw(target, c.x, c.y);
    EXPECT_EQ(target.Pixel(0, 0), c.at_00) << c.x << "," << c.alpha << c.key;
    EXPECT_EQ(target.Pixel(1, 1), c.at_11) << c.x << "," << c.alpha << c.key;
    EXPECT_EQ(target.Pixel(2, 2), c.at_22) << c.x << "," << c.alpha << c.key;
    EXPECT_EQ(target.Pixel(3, 3), c.at_33) << c.x << "," << c.alpha << c.key;
  }

  TkfxBitmap empty;
  TkfxBitmap target = Solid(2, 2, 5);
  empty.Draw(target, 0, 0);
  src.Draw(empty, 0, 0);
  EXPECT_EQ(target.Pixel(1, 1), 5u);
  EXPECT_TRUE(empty.Empty());
}

TEST(WorkingBitmap, DrawingOntoItselfReadsBeforeWriting) {
  for (const auto& [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}, {1, 1}}) {
    TkfxBitmap b;
    b.SetSize(6, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) b.SetPixel(x, y, static_cast<TkfxPixel>(y * 10 + x));
    b.Draw(b, dx, dy);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        const int sx = x - dx, sy = y - dy;
        const bool moved = sx >= 0 && sy >= 0 && sx < 6 && sy < 6;
        const TkfxPixel want = static_cast<TkfxPixel>(moved ? sy * 10 + sx : y * 10 + x);
        ASSERT_EQ(b.Pixel(x, y), want) << dx << "," << dy << " at " << x << "," << y;
      }
    }
  }
}

TEST(WorkingBitmap, DrawASourceRectangle) {
  TkfxBitmap src;
  src.SetSize(4, 4);
  for (int i = 0; i < 16; ++i) src.Bits()[i] = static_cast<TkfxPixel>(i);
  TkfxBitmap target = Solid(3, 3, 99);
  src.Draw(target, 1, 0, QRect(2, 1, 5, 2));
  EXPECT_EQ(target.Pixel(0, 0), 99u);
  EXPECT_EQ(target.Pixel(1, 0), 6u);
  EXPECT_EQ(target.Pixel(2, 0), 7u);
  EXPECT_EQ(target.Pixel(1, 1), 10u);
  EXPECT_EQ(target.Pixel(1, 2), 99u);
}

TEST(WorkingBitmap, AssignFromBitmapAndPicture) {
  TkfxBitmap a = Solid(2, 3, 0x80010203);
  a.SetName("old frame");
  a.SetColorKey(true);
  TkfxBitmap b;
  b.Assign(a);
  EXPECT_TRUE(test::SamePixels(a, b));
  EXPECT_EQ(b.Name(), "old frame");
  EXPECT_TRUE(b.ColorKey());
  EXPECT_FALSE(b.AlphaBlend());

  QImage rgb(3, 2, QImage::Format_RGB888);
  rgb.fill(QColor(1, 2, 3));
  b.Assign(rgb);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Pixel(2, 1), 0xFF010203u);
  EXPECT_FALSE(b.AlphaBlend());

  QImage argb(2, 2, QImage::Format_ARGB32);
  argb.fill(qRgba(200, 100, 50, 255));
  argb.setPixel(1, 1, qRgba(200, 100, 50, 60));
  b.Assign(argb);
  EXPECT_EQ(b.Pixel(1, 1), 0x3CC86432u);
  EXPECT_TRUE(b.AlphaBlend());

  const QImage back = b.ToImage();
  EXPECT_EQ(back.format(), QImage::Format_ARGB32);
  EXPECT_EQ(back.pixel(0, 0), qRgba(200, 100, 50, 255));

  b.Assign(QImage());
  EXPECT_TRUE(b.Empty());
}

TEST(WorkingBitmap, StretchingAPictureLeavesItsMagentaPixelsOut) {
  TkfxBitmap b = Solid(4, 4, 0xFF0000FF);
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  picture.setPixel(0, 0, qRgb(255, 0, 255));
  b.StretchFrom(picture, QRect(1, 1, 2, 2));
  EXPECT_EQ(b.Pixel(0, 0), 0xFF0000FFu);  // outside the rectangle
  EXPECT_EQ(b.Pixel(1, 1), 0xFF0000FFu);  // magenta: previous colour stays
  EXPECT_EQ(b.Pixel(2, 1), 0xFF0AC81Eu);
  EXPECT_EQ(b.Pixel(2, 2), 0xFF0AC81Eu);
  EXPECT_EQ(b.Pixel(3, 3), 0xFF0000FFu);
}

TEST(WorkingBitmap, PaintsOnACanvasAndAPainter) {
  TkfxBitmap frame = Solid(2, 2, 0x10203040);
  TkfxBitmap target = Solid(3, 3, 0xFF000000);
  TkfxBitmapCanvas canvas(target);
  frame.Paint(canvas, 1, 1);
  EXPECT_EQ(target.Pixel(2, 2), 0x10203040u);
  EXPECT_EQ(target.Pixel(0, 0), 0xFF000000u);

  // Copy mode shows the colours opaque whatever the alpha bytes hold.
  QImage screen(3, 3, QImage::Format_RGB32);
  screen.fill(Qt::black);
  {
    QPainter painter(&screen);
    frame.Paint(painter, 1, 0);
  }
  EXPECT_EQ(screen.pixel(1, 0), qRgb(0x20, 0x30, 0x40));
  EXPECT_EQ(screen.pixel(0, 0), qRgb(0, 0, 0));

  // On a picture the alpha mode composes by the bitmap's own rule, so half
  // white over black is 127 here as on a canvas; a moved painter moves it.
  TkfxBitmap half = Solid(2, 2, 0x80FFFFFF);
  half.SetAlphaBlend(true);
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
    QImage picture(4, 3, format);
    picture.fill(qRgba(0, 0, 0, 255));
    {
      QPainter painter(&picture);
      painter.translate(1, 0);
      half.Paint(painter, 2, 2);  // lands at (3, 2), clipped to one pixel
      half.Paint(painter, -1, 0);
    }
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0x7F, 0x7F, 0x7F)) << format;
    EXPECT_EQ(picture.pixel(1, 1), qRgb(0x7F, 0x7F, 0x7F)) << format;
    EXPECT_EQ(picture.pixel(2, 0), qRgb(0, 0, 0)) << format;
    EXPECT_EQ(picture.pixel(3, 2), qRgb(0x7F, 0x7F, 0x7F)) << format;
    EXPECT_EQ(picture.pixel(2, 2), qRgb(0, 0, 0)) << format;
  }

  frame.Fill(0xFF7F007F);
  frame.SetPixel(0, 0, 0xFF00FF00);
  frame.SetColorKey(true);
  screen.fill(Qt::black);
  {
    QPainter painter(&screen);
    frame.Paint(painter, 0, 0);
  }
  EXPECT_EQ(screen.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(screen.pixel(1, 1), qRgb(0, 0, 0));
}

// The streamed blend writes whole aligned lines around the cache and the
// pixels before the first line boundary through the cache; the blend of
// changes only leaves stretches whose alpha stays. From a row and frame
// composed with earlier cells, every start offset within a line, lengths
// around the line and run sizes, and runs of clear, opaque and mixed cells
// starting at every place (some as before, some changed) give each pixel as
// the one-pixel rule does, in every way of writing.
TEST(PixelRoutines, MaskBlendWritesMatchThePixelRuleAtEveryAlignment) {
  constexpr std::size_t kLine = 16;  // pixels of a 64-byte line
  std::uint32_t state = 362436069u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  constexpr std::size_t kMost = 300;
  std::vector<TkfxPixel> src(kMost), under(kMost);
  for (std::size_t i = 0; i < kMost; ++i) {
    src[i] = next();
    if (i % 13 == 0) src[i] = (src[i] & 0xFF000000u) | kKeyColor;
    under[i] = next();
  }
  // Clear, opaque and mixed runs of 50 cells each, moved along by `shift`.
  auto runs = [&](std::size_t shift) {
    std::vector<std::uint8_t> cells(kMost);
    for (std::size_t i = 0; i < kMost; ++i) {
      const std::size_t k = (i + shift) % 150;
      cells[i] = k < 50 ? 0 : k < 100 ? 255 : static_cast<std::uint8_t>(50 + (i * 7 + shift) % 100);
    }
    return cells;
  };
  // Room to start dst anywhere in a line of an aligned block.
  std::vector<TkfxPixel> block(kMost + 2 * kLine);
  auto* const aligned = reinterpret_cast<TkfxPixel*>((reinterpret_cast<std::uintptr_t>(block.data()) + 63) &
                                                     ~static_cast<std::uintptr_t>(63));
  for (std::size_t shift = 0; shift < 40; shift += 3) {
    const std::vector<std::uint8_t> before = runs(shift / 2), cells = runs(shift);
    for (std::size_t offset = 0; offset < kLine; ++offset) {
      for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 95u, 129u, 283u}) {
        for (const TkfxBlendWrites writes : {TkfxBlendWrites{false, false}, TkfxBlendWrites{true, false},
                                             TkfxBlendWrites{false, true}, TkfxBlendWrites{true, true}}) {
          OnEveryPixelPath([&] {
            // The row and frame as composing with `before` leaves them.
            std::vector<TkfxPixel> row(n);
            TkfxPixel* const out = aligned + offset;
            for (std::size_t i = 0; i < n; ++i) {
              const bool key = (src[i] & kColorMask) == kKeyColor;
              row[i] = WithAlpha(src[i], key ? 0 : before[i]);
              out[i] = BlendPixel(row[i], under[i]);
            }
            out[n] = 0xDEADBEEFu;
            MaskBlendRow(row.data(), cells.data(), under.data(), out, n, writes);
            StreamedRowsDone();
            const std::string what = "offset " + std::to_string(offset) + ", n " + std::to_string(n) + ", streamed " +
                                     std::to_string(writes.streamed) + ", changes only " +
                                     std::to_string(writes.changes_only);
            for (std::size_t i = 0; i < n; ++i) {
              const bool key = (src[i] & kColorMask) == kKeyColor;
              const TkfxPixel masked = WithAlpha(src[i], key ? 0 : cells[i]);
              ASSERT_EQ(row[i], masked) << what << ", pixel " << i;
              ASSERT_EQ(out[i], BlendPixel(masked, under[i])) << what << ", pixel " << i;
            }
            ASSERT_EQ(out[n], 0xDEADBEEFu) << what;
          });
        }
      }
    }
  }
}

// Every alpha with every pair of source and destination bytes in every
// colour byte, through the row blends of every path, gives the one-pixel
// rule's result.
TEST(PixelRoutines, EveryAlphaAndBytePairBlendsByThePixelRule) {
  std::vector<TkfxPixel> src(65536), under(65536), out(65536), row(65536), fused(65536);
  std::vector<std::uint8_t> cells(65536);
  for (TkfxPixel a = 0; a < 256; ++a) {
    for (TkfxPixel i = 0; i < 65536; ++i) {
      const TkfxPixel x = i & 0xFF, y = i >> 8;
      // Red and blue blend x over y, green y over x.
      src[i] = a << 24 | x << 16 | y << 8 | x;
      under[i] = 0xFF000000u | y << 16 | x << 8 | y;
      // The masked blend takes its alpha from the cells: the key's colour
      // keeps alpha 0.
      cells[i] = static_cast<std::uint8_t>(a);
    }
    OnEveryPixelPath([&] {
      BlendRowOver(src.data(), under.data(), out.data(), src.size());
      row = src;
      MaskBlendRow(row.data(), cells.data(), under.data(), fused.data(), src.size());
      for (std::size_t i = 0; i < src.size(); ++i) {
        ASSERT_EQ(out[i], BlendPixel(src[i], under[i])) << "alpha " << a << ", pixel " << i;
        const bool key = (src[i] & kColorMask) == kKeyColor;
        ASSERT_EQ(fused[i], key ? under[i] : BlendPixel(src[i], under[i])) << "alpha " << a << ", pixel " << i;
      }
    });
  }
}

}  // namespace
}  // namespace pictova::transitions
