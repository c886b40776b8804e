// TIconGraphic: icons we write as Qt and ImageMagick read them, icons that
// ImageMagick and icotool make, masks and alpha over the background, and
// broken directories.

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/icon_graphic.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A one-image icon of a 24-bit bitmap with its mask, both given top-down.
Bytes MaskedIcon(int w, int h, const std::vector<TRgbValue>& colours, const std::vector<bool>& transparent) {
  // Layout: a 6-byte icon header and one 16-byte directory entry, so the bitmap begins at offset
  // 22. It has a 40-byte info header, then the colour rows, then the mask rows, each stored
  // bottom-up.
  Bytes b;
  // Rows are padded to 4 bytes. 16 pixels give 48 colour bytes and, at one bit a pixel padded to
  // 32 bits, 4 mask bytes; 8 pixels give 24 and 4.
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4, mask_stride = (w + 31) / 32 * 4;
  const std::uint32_t size = 40 + stride * h + mask_stride * h;
  // Icon header: reserved 0, type 1 for an icon, and one image.
  PutLeU16(b, 0);
  PutLeU16(b, 1);
  PutLeU16(b, 1);
  // Directory width and height are single bytes, so 256 would be stored as 0. They are followed by
  // a colour count of 0 and a reserved byte.
  b.insert(b.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0, 0});
  PutLeU16(b, 1);
  PutLeU16(b, 24);
  PutLeU32(b, size);
  // Offset of the bitmap: 6 + 16 = 22. The broken-file test spoils the four bytes at 18, which are
  // this field.
  PutLeU32(b, 22);
  PutLeU32(b, 40);
  PutLeU32(b, static_cast<std::uint32_t>(w));
  // An icon bitmap's height counts both the colour half and the mask half, hence twice the image
  // height.
  PutLeU32(b, static_cast<std::uint32_t>(2 * h));
  PutLeU16(b, 1);
  PutLeU16(b, 24);
  // Compression, image size, both resolutions and both colour counts are all 0, so the bitmap is
  // uncompressed.
  for (int i = 0; i < 6; ++i) PutLeU32(b, 0);
  // Bitmap rows are stored bottom-up, and each pixel as blue, green, red, while the inputs are
  // given top-down.
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const TRgbValue c = colours[static_cast<std::size_t>(y * w + x)];
      row[3 * x] = static_cast<std::uint8_t>(BlueOf(c));
      row[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(c));
      row[3 * x + 2] = static_cast<std::uint8_t>(RedOf(c));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(mask_stride, 0);
    for (int x = 0; x < w; ++x) {
      // A set mask bit marks a transparent pixel, and the leftmost pixel of each byte is its top
      // bit.
      if (transparent[static_cast<std::size_t>(y * w + x)]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

class IconTest : public pictova::test::ScratchTest {
 protected:
  // Every test starts with all image formats registered.
  void SetUp() override { RegisterImageFormats(); }

  // The file as Qt's icon reader sees it, as a true-colour image.
  void ReadWithQt(const std::filesystem::path& file, TDibGraphic& out) {
    // Naming the ico format makes Qt use its icon reader rather than guess the file type.
    QImageReader reader(QString::fromStdString(file.string()), "ico");
    QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    // Converting to RGB32 drops alpha, and masking with 0xFFFFFF keeps only the colour bits of
    // each pixel.
    image = image.convertToFormat(QImage::Format_RGB32);
    out.NewImage(image.width(), image.height(), ifColor24, nullptr, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) out.SetPixel(x, y, image.pixel(x, y) & 0xFFFFFF);
    }
  }
  // An RGBA PNG of the given pixels (alpha in the top byte), through Qt.
  void WriteRgbaPng(const std::vector<std::uint32_t>& argb, int w, int h, const std::filesystem::path& file) {
    // ARGB32 is not premultiplied, so each pixel's alpha and colour bits are stored exactly as
    // given.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) image.setPixel(x, y, argb[static_cast<std::size_t>(y * w + x)]);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  }
};

TEST_F(IconTest, TransparentPixelsShowTheBackground) {
  std::vector<TRgbValue> colours(256);
  std::vector<bool> transparent(256);
  // Every third pixel is transparent, starting with pixel 0, and the colours differ in all three
  // channels.
  for (int i = 0; i < 256; ++i) {
    colours[static_cast<std::size_t>(i)] = MakeRgbValue(i, 255 - i, 7 * i);
    transparent[static_cast<std::size_t>(i)] = (i % 3) == 0;
  }
  // Where the mask is set and the colour bits are not black, the screen
  // shows the background inverted by them.
  colours[0] = 0;
  const Bytes file = MaskedIcon(16, 16, colours, transparent);
  // Two backgrounds, white and one with unlike channels, show that the masked colour is combined
  // with whatever the background is.
  for (TRgbValue background : {0xFFFFFFu, 0x123456u}) {
    TMemoryStream stream(file);
    TIconGraphic icon;
    icon.BackgroundColor = background;
    ASSERT_TRUE(icon.IsValidFormat(stream));
    icon.LoadFromStream(stream);
    ASSERT_EQ(icon.GetWidth(), 16);
    ASSERT_EQ(icon.ImageFormat(), ifColor24);
    for (int i = 0; i < 256; ++i) {
      const TRgbValue c = colours[static_cast<std::size_t>(i)];
      // For example, pixel 3 has colour (3, 252, 21) and is transparent, so it must read as the
      // background XOR that colour; opaque pixels keep their colour.
      const TRgbValue want = transparent[static_cast<std::size_t>(i)] ? background ^ c : c;
      EXPECT_EQ(icon.GetPixel(i % 16, i / 16), want) << i;
    }
    // Pixel 0 is transparent and black, so the XOR leaves the background unchanged.
    EXPECT_EQ(icon.GetPixel(0, 0), background);
  }
}

TEST_F(IconTest, WrittenIconsKeepTheImageSizeUpTo256AsQtAndImageMagickRead) {
  PICTOVA_REQUIRE_TOOL("convert");
  // The cases cover each palette format and true colour, plus two sizes beyond 256 (640 × 480 and
  // 300 × 256) to check the cut.
  struct Case {
    TDibFormat format;
    int width, height, bits;
  } cases[] = {
      {ifColor24, 640, 480, 24}, {ifColor256, 40, 35, 8},     {ifGrayShades256, 33, 33, 8},
      {ifColor16, 32, 32, 4},    {ifGrayShades16, 50, 20, 4}, {ifBilevel, 45, 60, 1},
      {ifColor24, 20, 10, 24},   {ifColor24, 48, 48, 24},     {ifColor256, 300, 256, 8},
  };
  for (const Case& c : cases) {
    TIconGraphic icon;
    test::FillEveryIndex(icon, c.width, c.height, c.format, 3);
    const auto file = Path("w.ico");
    icon.SaveToFile(file.string());
    const Bytes bytes = pictova::test::ReadBytes(file);
    // 62 bytes is the smallest possible header: 6 + 16 + 40.
    ASSERT_GE(bytes.size(), 62u);
    // The image's own size; what is beyond 256 is cut off.
    const int w = std::min(256, c.width), h = std::min(256, c.height);
    // Offsets 6 and 7 are the directory entry's width and height bytes, where a full 256 reads
    // back as 0; offset 12 is the entry's bit count.
    EXPECT_EQ(bytes[6], w % 256) << c.width;
    EXPECT_EQ(bytes[7], h % 256) << c.height;
    EXPECT_EQ(LeU16(bytes.data() + 12), c.bits) << c.format;

    // The expected picture is the top-left w × h of what was filled, in true colour, since only
    // that part reaches the file.
    TDibGraphic want;
    want.NewImage(w, h, ifColor24, nullptr, 0, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) want.SetPixel(x, y, icon.GetPixel(x, y));
    }
    TDibGraphic qt;
    // Qt, ImageMagick and our own reader must all give exactly that picture.
    ReadWithQt(file, qt);
    EXPECT_EQ(test::CountDifferentPixels(qt, want), 0) << c.format << " " << c.width << " x " << c.height;
    EXPECT_EQ(test::AEAgainstMagick(want, file, Path("want.ppm")), 0) << c.format;
    TIconGraphic back;
    back.LoadFromFile(file.string());
    EXPECT_EQ(test::CountDifferentPixels(back, want), 0) << c.format;
  }
}

TEST_F(IconTest, IconsMadeByImageMagickAndIcotoolReadWithTheirPixels) {
  PICTOVA_REQUIRE_TOOL("convert");
  PICTOVA_REQUIRE_TOOL("icotool");
  // An opaque picture of at most 256 colours, and one with alpha.
  TDibGraphic opaque;
  // A 256-colour image, so ImageMagick and icotool can also make palette icons of it without loss.
  test::FillEveryIndex(opaque, 32, 32, ifColor256, 5);
  test::WriteReference(opaque, Path("opaque.png"));
  std::vector<std::uint32_t> argb(32 * 32);
  // Alpha rises with x (0 to 248), red rises with y, green falls with y and blue rises with x, so
  // no two pixels blend alike.
  for (int i = 0; i < 32 * 32; ++i) {
    const int x = i % 32, y = i / 32;
    argb[static_cast<std::size_t>(i)] = (static_cast<std::uint32_t>(x * 8) << 24) | (static_cast<std::uint32_t>(y * 8) << 16) |
                                        (static_cast<std::uint32_t>(255 - y * 8) << 8) | static_cast<std::uint32_t>(x * 5);
  }
  argb[0] = 0x00FF00FF;  // fully transparent, colour bits set
  WriteRgbaPng(argb, 32, 32, Path("alpha.png"));
  TDibGraphic blended;
  blended.NewImage(32, 32, ifColor24, nullptr, 0, 0);
  // The expected reading blends each pixel over white, the background these loads get with
  // BackgroundColor left alone, and rounds. For example, a = 128 over v = 0 gives (0 + 255 × 127 +
  // 127) / 255 = 127, and pixel 0, with a = 0, becomes pure white whatever its colour bits.
  for (int i = 0; i < 32 * 32; ++i) {
    const std::uint32_t c = argb[static_cast<std::size_t>(i)], a = c >> 24;
    auto mix = [a](std::uint32_t v) { return static_cast<int>((v * a + 255 * (255 - a) + 127) / 255); };
    blended.SetPixel(i % 32, i / 32, MakeRgbValue(mix((c >> 16) & 255), mix((c >> 8) & 255), mix(c & 255)));
  }

  struct Case {
    std::vector<std::string> argv;
    std::string file;
    const TDibGraphic* want;
    const char* bits;  // as icotool lists it
  } cases[] = {
      {{"convert", Path("opaque.png").string(), "-type", "TrueColor"}, "im32.ico", &opaque, "--bit-depth=32"},
      {{"convert", Path("opaque.png").string(), "-type", "Palette"}, "im8.ico", &opaque, "--bit-depth=8"},
      {{"convert", Path("alpha.png").string()}, "ima.ico", &blended, "--bit-depth=32"},
      {{"icotool", "-c", "-b", "8", Path("opaque.png").string(), "-o"}, "i8.ico", &opaque, "--bit-depth=8"},
      {{"icotool", "-c", "-b", "24", Path("opaque.png").string(), "-o"}, "i24.ico", &opaque, "--bit-depth=24"},
      {{"icotool", "-c", Path("alpha.png").string(), "-o"}, "ia.ico", &blended, "--bit-depth=32"},
      {{"icotool", "-c", "--raw=" + Path("alpha.png").string(), "-o"}, "ip.ico", &blended, "--bit-depth=32"},
  };
  for (const Case& c : cases) {
    // The output name goes last: convert takes its last argument as output, and icotool's -o takes
    // the argument after it.
    std::vector<std::string> argv = c.argv;
    const std::string file = Path(c.file).string();
    argv.push_back(file);
    test::RunTool(argv);
    // The listing confirms that the tool really wrote the bit depth the case is about. It runs
    // without RunTool, so a failed listing shows only as a missing depth.
    const std::string listed = pictova::test::Run({"icotool", "-l", file}).out;
    EXPECT_NE(listed.find(c.bits), std::string::npos) << file << ": " << listed;
    TIconGraphic icon;
    icon.LoadFromFile(file);
    ASSERT_EQ(icon.GetWidth(), 32) << file;
    // One level of difference is allowed for rounding in the alpha blend.
    EXPECT_LE(test::MaxChannelDifference(icon, *c.want), 1) << file;
  }
}

TEST_F(IconTest, TheLargestDeepestImageIsTaken) {
  PICTOVA_REQUIRE_TOOL("icotool");
  TDibGraphic small, large;
  test::FillEveryIndex(small, 16, 16, ifColor24, 1);
  test::FillEveryIndex(large, 48, 48, ifColor24, 2);
  test::WriteReference(small, Path("s.png"));
  test::WriteReference(large, Path("l.png"));
  // Three 24-bit images of 16, 48 and 16 pixels square, with the largest in the middle, so the
  // choice cannot depend on position.
  test::RunTool({"icotool", "-c", "-b", "24", "-o", Path("two.ico").string(), Path("s.png").string(),
                 Path("l.png").string(), Path("s.png").string()});
  TIconGraphic icon;
  icon.LoadFromFile(Path("two.ico").string());
  EXPECT_EQ(test::CountDifferentPixels(icon, large), 0);
}

TEST_F(IconTest, BrokenFilesAreAClearError) {
  std::vector<TRgbValue> colours(64, 0x808080);
  const Bytes good = MaskedIcon(8, 8, colours, std::vector<bool>(64, false));
  // Each spoiled file is a copy of the good one with one 32-bit little-endian field overwritten.
  auto spoil = [&good](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    SetLeU32(b, at, value);
    return b;
  };
  // Offset 18 is the bitmap's offset, 22 + 8 its height (80000 halves to 40000 rows), and 22 + 16
  // its compression. The 8 × 8 bitmap needs 192 colour bytes, and the 112-byte cut keeps only 50
  // of them.
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + 10),           // directory cut short
      spoil(18, 5000),                                   // image offset past the end
      spoil(22 + 8, 2 * 40000),                          // taller than the data
      Bytes(good.begin(), good.begin() + 22 + 40 + 50),  // colour rows cut short
      spoil(22 + 16, 1),                                 // compressed bitmap
  };
  // Every case must throw EInvalidGraphic with the same text; a load that succeeds adds a failure.
  for (const Bytes& file : cases) {
    TMemoryStream stream(file);
    TIconGraphic icon;
    try {
      icon.LoadFromStream(stream);
      ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Icon image is not valid");
    }
  }
  // A header above the pixel cap is refused before anything is allocated.
  Bytes wide = spoil(22 + 4, 100000);
  SetLeU32(wide, 22 + 8, 200000);
  TMemoryStream wide_stream(wide);
  TIconGraphic icon;
  EXPECT_THROW(icon.LoadFromStream(wide_stream), EZuzezeriError);
}

TEST_F(IconTest, SignatureAndRegistration) {
  std::vector<TRgbValue> colours(48 * 48, 0);
  // A 48 × 48 icon of this layout fails the signature test, and the failed check must leave the
  // stream where it started.
  TMemoryStream odd(MaskedIcon(48, 48, colours, std::vector<bool>(48 * 48, false)));
  TIconGraphic icon;
  EXPECT_FALSE(icon.IsValidFormat(odd));
  EXPECT_EQ(odd.Position(), 0);
  // Registering the icon class again, after SetUp registered all formats, must still leave a
  // single ICO entry.
  RegisterIconGraphic();
  int entries = 0;
  for (const auto& f : RegisteredGraphicFormats()) entries += f.extension == "ICO";
  EXPECT_EQ(entries, 1);
  // The class is found from the lower-case file name's extension.
  EXPECT_STREQ(CreateGraphicForFile("a.ico")->ClassName(), "TIconGraphic");
}

}  // namespace
}  // namespace pictova::imaging
