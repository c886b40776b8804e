/*
 * Checks the Qt side of the imaging library: drawing a TDibGraphic through a QPainter, converting
 * to and from QImage, reading packed DIB memory, clipboard exchange, the nesting wait cursor and
 * the Qt frame timer hooks. One GUI application is made per suite before any test runs. At drops
 * the alpha byte so a QImage pixel compares directly with GetPixel's 0xRRGGBB value. Dib builds a
 * 40-byte bitmap header, colour table and pixel rows by hand so each header field and row layout
 * can be set exactly.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstring>

#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/event_hooks.h"
#include "imaging/packed_dib.h"
#include "imaging/qt_clipboard.h"
#include "imaging/qt_hooks.h"
#include "imaging/qt_image.h"
#include "imaging/qt_wait_cursor.h"
#include "imaging/stream.h"

namespace pictova::imaging {
namespace {

// Qt drawing, clipboard and cursors need a GUI application object, so the suite makes sure one
// exists before its first test.
class QtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureGuiApplication(); }
};

// RGB32 has no alpha to blend, and the fill colour marks every pixel the drawing did not touch.
QImage Canvas(int w, int h, QRgb fill) {
  QImage canvas(w, h, QImage::Format_RGB32);
  canvas.fill(fill);
  return canvas;
}

// Masking with 0x00FFFFFF removes the alpha byte, so a fill of 0xFF123456 reads back as 0x123456.
TRgbValue At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0x00FFFFFF; }

// The pattern seed is 30 + format, so each of the six formats draws a different picture.
TEST_F(QtTest, DrawShowsEveryFormatTheRightWayUp) {
  for (TDibFormat format : {ifColor24, ifColor256, ifGrayShades256, ifColor16, ifGrayShades16, ifBilevel}) {
    TDibGraphic image;
    test::FillPattern(image, 9, 5, format, 30 + format);
    int after = 0;
    // The hook must fire exactly once per Draw and must receive the image that was drawn.
    image.OnAfterDraw = [&](TDibGraphic& drawn) {
      EXPECT_EQ(&drawn, &image);
      ++after;
    };
    // A green canvas makes any pixel that Draw skipped show up as a mismatch.
    QImage canvas = Canvas(9, 5, 0xFF00FF00);
    {
      QPainter painter(&canvas);
      image.Draw(painter, QRect(0, 0, 9, 5));
    }
    EXPECT_EQ(after, 1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(At(canvas, x, y), image.GetPixel(x, y)) << int(format);

    // Stretched into part of a larger canvas: nearest pixels, the rest untouched.
    QImage big = Canvas(30, 20, 0xFF123456);
    {
      QPainter painter(&big);
      image.Draw(painter, QRect(3, 2, 18, 10));
    }
    // The 9 x 5 image doubled into 18 x 10 maps destination x to source x / 2, so x = 17 picks
    // source column 8.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 18; ++x) ASSERT_EQ(At(big, 3 + x, 2 + y), image.GetPixel(x / 2, y / 2));
    // These probes sit just outside the target rectangle (columns 3 to 20, rows 2 to 11): left of
    // it, right of its last column and below its last row.
    EXPECT_EQ(At(big, 2, 2), 0x123456u);
    EXPECT_EQ(At(big, 21, 11), 0x123456u);
    EXPECT_EQ(At(big, 20, 12), 0x123456u);
  }
}

TEST_F(QtTest, TransparentDrawingLeavesTheKeyColourOut) {
  TDibGraphic image;
  image.NewImage(4, 4, ifColor24, nullptr, 0, 0);
  image.FillWithColor(0x0000FF);
  image.SetPixel(0, 3, 0xFFFFFF);  // bottom-left: the default key pixel
  image.SetPixel(2, 1, 0xFFFFFF);
  // With transparency on, pixels matching the key colour are not painted, so both white pixels
  // keep the red canvas while the blue ones are drawn.
  image.SetTransparent(true);
  QImage canvas = Canvas(4, 4, 0xFFFF0000);
  {
    QPainter painter(&canvas);
    image.Draw(painter, QRect(0, 0, 4, 4));
  }
  EXPECT_EQ(At(canvas, 2, 1), 0xFF0000u);
  EXPECT_EQ(At(canvas, 0, 3), 0xFF0000u);
  EXPECT_EQ(At(canvas, 1, 1), 0x0000FFu);
}

// An empty image paints nothing, yet OnAfterDraw still fires once.
TEST_F(QtTest, EmptyImageDrawsNothing) {
  TDibGraphic image;
  int after = 0;
  image.OnAfterDraw = [&](TDibGraphic&) { ++after; };
  QImage canvas = Canvas(3, 3, 0xFF010203);
  {
    QPainter painter(&canvas);
    image.Draw(painter, QRect(0, 0, 3, 3));
  }
  EXPECT_EQ(At(canvas, 1, 1), 0x010203u);
  EXPECT_EQ(after, 1);
}

// A 16-colour image converts to an Indexed8 QImage, and 300 dpi becomes 300 / 0.0254 ≈ 11811 dots
// per metre; AssignToBitmap gives 24-bit RGB888 here.
TEST_F(QtTest, QImageConversions) {
  TDibGraphic image;
  test::FillPattern(image, 11, 4, ifColor16, 5);
  image.SetXDpi(300);
  const QImage indexed = ToQImage(image);
  EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
  EXPECT_EQ(indexed.dotsPerMeterX(), 11811);
  const QImage bitmap = AssignToBitmap(image);
  EXPECT_EQ(bitmap.format(), QImage::Format_RGB888);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 11; ++x) {
      ASSERT_EQ(At(indexed, x, y), image.GetPixel(x, y));
      ASSERT_EQ(At(bitmap, x, y), image.GetPixel(x, y));
    }
  // An empty graphic converts to a null QImage instead of throwing.
  EXPECT_TRUE(ToQImage(TDibGraphic()).isNull());
}

TEST_F(QtTest, AssignBitmapHandleKeepsPalettes) {
  QImage mono(10, 3, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  // fill(0) sets every pixel to table entry 0 (white); the one setPixel then makes (4, 1) black.
  mono.fill(0);
  mono.setPixel(4, 1, 1);
  // 11811 dots per metre reads back as 300 dpi; 0 means unknown and falls back to 96.
  mono.setDotsPerMeterX(11811);
  mono.setDotsPerMeterY(0);
  TDibGraphic image;
  AssignBitmapHandle(image, mono);
  EXPECT_EQ(image.ImageFormat(), ifBilevel);
  EXPECT_EQ(image.GetPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(image.GetPixel(4, 1), 0u);
  EXPECT_EQ(image.GetXDpi(), 300);
  EXPECT_EQ(image.GetYDpi(), 96);  // unknown: the screen's

  QImage indexed(3, 2, QImage::Format_Indexed8);
  QList<QRgb> table;
  // Entry i is (i, 255 - i, i / 2), so index 200 must come back as (200, 55, 100) through the
  // palette.
  for (int i = 0; i < 256; ++i) table.push_back(qRgb(i, 255 - i, i / 2));
  indexed.setColorTable(table);
  indexed.fill(200);
  AssignBitmapHandle(image, indexed);
  EXPECT_EQ(image.ImageFormat(), ifColor256);
  EXPECT_EQ(image.GetPaletteIndex(2, 1), 200);
  EXPECT_EQ(image.GetPixel(2, 1), MakeRgbValue(200, 55, 100));

  QImage no_table(2, 2, QImage::Format_Indexed8);  // Qt shows it as a gray ramp
  no_table.fill(90);
  AssignBitmapHandle(image, no_table);
  EXPECT_EQ(image.ImageFormat(), ifColor256);
  EXPECT_EQ(image.GetPixel(1, 1), MakeRgbValue(90, 90, 90));

  QImage gray(4, 4, QImage::Format_Grayscale8);
  gray.fill(77);
  AssignBitmapHandle(image, gray);
  EXPECT_EQ(image.ImageFormat(), ifGrayShades256);
  EXPECT_EQ(image.GetPixel(3, 3), MakeRgbValue(77, 77, 77));

  // An opaque ARGB image loads as 24-bit colour with the alpha dropped.
  QImage argb(5, 5, QImage::Format_ARGB32);
  argb.fill(qRgba(10, 20, 30, 255));
  AssignBitmapHandle(image, argb);
  EXPECT_EQ(image.ImageFormat(), ifColor24);
  EXPECT_EQ(image.GetPixel(1, 1), MakeRgbValue(10, 20, 30));

  // A null QImage is refused with EInvalidGraphic, not loaded as an empty image.
  try {
    AssignBitmapHandle(image, QImage());
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Invalid bitmap");
  }
}

// The header struct is copied byte for byte with memcpy, then each colour is appended low byte
// first (blue, green, red, reserved). biClrUsed is the number of colours passed, and 2835 pixels
// per metre is 72 dpi.
std::vector<std::uint8_t> Dib(int w, int h, int bits, std::uint32_t compression,
                              const std::vector<std::uint32_t>& colours, const std::vector<std::uint8_t>& pixels,
                              std::uint32_t image_size = 0) {
  TBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = static_cast<std::uint16_t>(bits);
  header.biCompression = compression;
  header.biSizeImage = image_size;
  header.biClrUsed = static_cast<std::uint32_t>(colours.size());
  header.biXPelsPerMeter = 2835;
  header.biYPelsPerMeter = 2835;
  std::vector<std::uint8_t> dib(40);
  std::memcpy(dib.data(), &header, 40);
  for (std::uint32_t c : colours) {
    for (int i = 0; i < 4; ++i) dib.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
  }
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  return dib;
}

TEST_F(QtTest, AssignDibHandleChoosesGrayFormatsAndReadsOthersThroughBmp) {
  TDibGraphic image;
  std::vector<std::uint32_t> grays;
  // Entries i * 17 on all three channels run 0, 17, ..., 255, a 16-step gray ramp, so the loader
  // picks a gray format.
  for (int i = 0; i < 16; ++i) grays.push_back(static_cast<std::uint32_t>(i * 17 * 0x010101));
  // At 4 bits the high nibble is the first pixel: 0x1F gives index 1 then index 15 (white); the
  // row is padded to 4 bytes.
  AssignDibHandle(image, Dib(3, 1, 4, 0, grays, {0x1F, 0x30, 0, 0}));
  EXPECT_EQ(image.ImageFormat(), ifGrayShades16);
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(255, 255, 255));
  // 2835 pixels per metre converts to 72 dpi.
  EXPECT_EQ(image.GetXDpi(), 72);

  std::vector<std::uint32_t> colours = grays;
  // Stored as bytes 00 00 FF 00, that is blue 0, green 0, red 255. One non-gray entry is enough to
  // make the image ifColor16.
  colours[3] = 0x00FF0000;  // red
  AssignDibHandle(image, Dib(3, 1, 4, 0, colours, {0x13, 0x30, 0, 0}));
  EXPECT_EQ(image.ImageFormat(), ifColor16);
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(255, 0, 0));

  // 8 bits, no colours given: 256 entries of table follow.
  std::vector<std::uint32_t> ramp;
  for (int i = 0; i < 256; ++i) ramp.push_back(static_cast<std::uint32_t>(i * 0x010101));
  auto dib = Dib(2, 2, 8, 0, ramp, {5, 250, 0, 0, 9, 8, 0, 0});
  // Offset 32 in the header is biClrUsed; zero there makes an 8-bit DIB carry the full 256-entry
  // table.
  std::memset(dib.data() + 32, 0, 4);  // colours used: 0
  AssignDibHandle(image, dib);
  EXPECT_EQ(image.ImageFormat(), ifGrayShades256);
  // Rows are stored bottom-up, each padded to 4 bytes: {5, 250} is row 1 and {9, 8} is row 0.
  EXPECT_EQ(image.GetPixel(1, 0), MakeRgbValue(8, 8, 8));  // top row is stored last

  // 16 bits (5-5-5): true colour through the BMP reader.
  AssignDibHandle(image, Dib(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}));
  // 0x7C00 (bytes 00 7C) is red 31 with no green or blue, and 0x001F is blue 31. The >> 3 undoes
  // the widening from 5 to 8 bits.
  EXPECT_EQ(image.ImageFormat(), ifColor24);
  EXPECT_EQ(RedOf(image.GetPixel(0, 0)) >> 3, 31);
  EXPECT_EQ(image.GetPixel(0, 0) & 0x00FFFF, 0u);
  EXPECT_EQ(BlueOf(image.GetPixel(1, 0)) >> 3, 31);
  EXPECT_EQ(image.GetPixel(1, 0) & 0xFFFF00, 0u);

  // RLE8: a run of three 1s and one 0 on a single row.
  AssignDibHandle(image, Dib(4, 1, 8, 1, {0x00000000, 0x0000FF00}, {3, 1, 1, 0, 0, 1}, 6));
  // The RLE8 bytes are: 3 pixels of index 1, 1 pixel of index 0, then 0 1 (end of bitmap). Index 1
  // is stored as 00 FF 00 00, i.e. green.
  EXPECT_EQ(image.GetPixel(2, 0), MakeRgbValue(0, 255, 0));
  EXPECT_EQ(image.GetPixel(3, 0), 0u);

  // An 8 x 8 24-bit DIB needs 24 bytes per row times 8 rows, 192 bytes, so 100 bytes must be
  // refused.
  auto truncated = Dib(8, 8, 24, 0, {}, std::vector<std::uint8_t>(100));
  try {
    AssignDibHandle(image, truncated);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Invalid HDIB");
  }
}

// A 16-colour image goes out and comes back as 24-bit colour with the same pixels, through both
// LoadFromClipboard and AssignFromClipboard.
TEST_F(QtTest, ClipboardRoundTrip) {
  TDibGraphic image, pasted;
  test::FillPattern(image, 7, 6, ifColor16, 8);
  SaveToClipboard(image);
  LoadFromClipboard(pasted);
  EXPECT_EQ(pasted.ImageFormat(), ifColor24);
  EXPECT_EQ(test::CountDifferentPixels(pasted, image), 0);
  AssignFromClipboard(pasted);
  EXPECT_EQ(test::CountDifferentPixels(pasted, image), 0);

  // Plain text on the clipboard is refused with the format number in the message, and the image
  // already loaded stays as it was.
  QGuiApplication::clipboard()->setText("no picture");
  try {
    LoadFromClipboard(pasted);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown clipboard format, 2");
  }
  EXPECT_EQ(test::CountDifferentPixels(pasted, image), 0);  // unchanged
  // An empty image cannot be copied, so saving it throws.
  try {
    SaveToClipboard(TDibGraphic());
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "CopyBitmap: CreateBitmap failed");
  }
}

TEST_F(QtTest, ClipboardFormatExchange) {
  TDibGraphic image;
  test::FillPattern(image, 9, 4, ifBilevel, 3);
  int format = 0;
  QImage data;
  // Saving reports the bitmap format id and hands over 24-bit data whatever the source format,
  // here bilevel.
  SaveToClipboardFormat(image, format, data);
  EXPECT_EQ(format, kClipboardBitmapFormat);
  EXPECT_EQ(data.format(), QImage::Format_RGB888);  // 24 bits whatever the image's format
  EXPECT_EQ(data.size(), QSize(9, 4));

  QImage indexed(3, 2, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (int i = 0; i < 256; ++i) table.push_back(qRgb(i, 0, 255 - i));
  indexed.setColorTable(table);
  indexed.fill(7);
  TDibGraphic pasted;
  // Index 7 in a table of (i, 0, 255 - i) gives (7, 0, 248), showing the palette came with the
  // bitmap.
  LoadFromClipboardFormat(pasted, kClipboardBitmapFormat, indexed);
  EXPECT_EQ(pasted.ImageFormat(), ifColor256);  // the bitmap comes with its palette
  EXPECT_EQ(pasted.GetPixel(2, 1), MakeRgbValue(7, 0, 248));

  // A null image under the bitmap format, and any other format number, are refused. Each message
  // carries the number it was given, and the earlier 3-pixel-wide paste stays in place.
  struct Case {
    int format;
    QImage data;
    const char* message;
  } refused[] = {
      {kClipboardBitmapFormat, QImage(), "Unknown clipboard format, 2"},  // no data
      {8, indexed, "Unknown clipboard format, 8"},
      {0, indexed, "Unknown clipboard format, 0"},
  };
  for (const Case& c : refused) {
    try {
      LoadFromClipboardFormat(pasted, c.format, c.data);
      ADD_FAILURE() << c.message;
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(pasted.GetWidth(), 3);  // unchanged
  }
  // An empty image cannot be put on the clipboard in any format either.
  EXPECT_THROW(SaveToClipboardFormat(TDibGraphic(), format, data), EZuzezeriError);
}

// Each Begin must be matched by an End before the override cursor goes away; an extra End with
// nothing open changes nothing.
TEST_F(QtTest, WaitCursorNests) {
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  BeginWaitCursor();
  BeginWaitCursor();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EndWaitCursor();
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  EndWaitCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EndWaitCursor();  // unbalanced: ignored
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Once the Qt hooks are installed, a timer reports its interval and enabled state between Start
// and Stop.
TEST_F(QtTest, QtFrameTimerRunsAnimation) {
  InstallQtImagingHooks();
  {
    TDibGraphic image;
    auto timer = CreateFrameTimer();
    int ticks = 0;
    timer->Start(25, [&] { ++ticks; });
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 25);
    timer->Stop();
    EXPECT_FALSE(timer->Enabled());
    ProcessMessages();  // runs the event loop once on this (the GUI) thread
  }
  // Clearing both hooks keeps later tests from running with the Qt timer and message hooks
  // installed.
  SetFrameTimerFactory(nullptr);
  SetProcessMessagesHook(nullptr);
}

}  // namespace
}  // namespace pictova::imaging
