// TMetaFileGraphic: metafiles we write read back equal and as libwmf draws
// them; WMF drawings compared with libwmf's rendering; one EMF fixture per
// record kind the player draws; and records that break off.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fonts need a GUI application; the offscreen platform serves.
void EnsureGuiApplication() {
  // Qt allows one application object per process; once one exists, later calls return at once.
  if (QCoreApplication::instance() != nullptr) return;
  // An outside QT_QPA_PLATFORM setting is kept; only when none is set is the offscreen platform
  // chosen, so fonts work without a display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps references to argc and argv, so both are static and outlive it; the
  // static application lives until the process exits.
  static int argc = 1;
  static char name[] = "metafile_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// An enhanced metafile of records made of 32-bit fields, for a picture of
// w x h pixels (96 dpi, frame and bounds to match).
class EmfBuilder {
 public:
  // w and h set the header's inclusive bounds (0 to w-1) and its frame in hundredths of a
  // millimetre at 96 dpi.
  EmfBuilder(int w, int h) : w_(w), h_(h) {}
  // Each field becomes four little-endian bytes; negative values go in as their two's-complement
  // bit patterns.
  EmfBuilder& Add(std::uint32_t type, const std::vector<std::int32_t>& fields) {
    Bytes payload;
    for (std::int32_t f : fields) PutLeU32(payload, static_cast<std::uint32_t>(f));
    return AddBytes(type, payload);
  }
  // Appends one record: type, size in bytes counting the 8 bytes of type and size, then the
  // payload padded with zeros to a multiple of 4. For example, 6 bytes of UTF-16 text become 8
  // bytes with size 16. Returns the builder, so calls chain.
  EmfBuilder& AddBytes(std::uint32_t type, Bytes payload) {
    while (payload.size() % 4) payload.push_back(0);
    PutLeU32(records_, type);
    PutLeU32(records_, static_cast<std::uint32_t>(8 + payload.size()));
    records_.insert(records_.end(), payload.begin(), payload.end());
    // count_ feeds the header's record count in Build.
    ++count_;
    return *this;
  }
  // Lays out the 108-byte header, the records added so far and a 20-byte end record; Build only
  // reads the builder, so it can be called again.
  Bytes Build() const {
    Bytes out;
    // nBytes: header, records and end record; one 24-byte rectangle record gives 108 + 24 + 20 =
    // 152.
    const auto total = static_cast<std::uint32_t>(108 + records_.size() + 20);
    // Record type 1 and size 108 open the header; inclusive bounds in pixels follow.
    PutLeU32(out, 1);
    PutLeU32(out, 108);
    for (int v : {0, 0, w_ - 1, h_ - 1}) PutLeU32(out, static_cast<std::uint32_t>(v));
    // Frame in 0.01 mm: 45 px is 45 * 2540 / 96 = 1190.6, rounded to 1191, which the round-trip
    // test reads at offset 32.
    for (long v : {0L, 0L, std::lround(w_ * 2540.0 / 96), std::lround(h_ * 2540.0 / 96)}) {
      PutLeU32(out, static_cast<std::uint32_t>(v));
    }
    // Signature and version 0x10000, then nBytes at offset 48 and nRecords at 52.
    PutLeU32(out, 0x464D4520);
    PutLeU32(out, 0x10000);
    PutLeU32(out, total);
    // The header and the end record count along with the added records.
    PutLeU32(out, static_cast<std::uint32_t>(count_ + 2));
    // 16 handles and a reserved word, then three zero dwords: the description's length and offset,
    // and the palette entry count.
    PutLeU16(out, 16);
    PutLeU16(out, 0);
    for (int i = 0; i < 3; ++i) PutLeU32(out, 0);
    // Reference device size in pixels, then in millimetres, zero pixel-format fields and OpenGL
    // flag, then micrometres; these stay the same whatever w and h are.
    for (std::uint32_t v : {1920u, 1440u, 508u, 381u, 0u, 0u, 0u, 508000u, 381000u}) PutLeU32(out, v);
    out.insert(out.end(), records_.begin(), records_.end());
    // End record: type 14, size 20, no palette entries, their offset 16, and the closing size 20.
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u}) PutLeU32(out, v);
    return out;
  }

 private:
  // records_ holds the encoded records in the order added; count_ is how many there are.
  int w_, h_;
  Bytes records_;
  int count_ = 0;
};

// A placeable Windows metafile of records made of 16-bit fields.
class WmfBuilder {
 public:
  // inch is the placeable header's units per inch. At 96 one unit is one pixel; at 137 a
  // 32767-unit side is 32767 * 96 / 137 = 22961 pixels, as the huge-picture test expects.
  WmfBuilder(int w, int h, int inch = 96) : w_(w), h_(h), inch_(inch) {}
  // Record size is in 16-bit words: the 32-bit size field counts as 2, the function as 1, then one
  // word per parameter. A rectangle's 4 words give size 7.
  WmfBuilder& Add(std::uint16_t function, const std::vector<std::int32_t>& words) {
    PutLeU32(records_, static_cast<std::uint32_t>(3 + words.size()));
    PutLeU16(records_, function);
    for (std::int32_t v : words) PutLeU16(records_, static_cast<std::uint32_t>(v));
    // max_ is the largest record in words, which the header reports; it starts at 3, the end
    // record's size.
    max_ = std::max<std::size_t>(max_, 3 + words.size());
    return *this;
  }
  // objects is the header's count of object slots; with the default 8 the drawings use slots 0 to
  // 4.
  Bytes Build(int objects = 8) const {
    Bytes out;
    // Placeable header, 22 bytes: key, zero handle, box 0, 0 to w, h, units per inch, a reserved
    // dword, then the checksum.
    PutLeU32(out, 0x9AC6CDD7u);
    PutLeU16(out, 0);
    for (int v : {0, 0, w_, h_}) PutLeU16(out, static_cast<std::uint32_t>(v));
    PutLeU16(out, static_cast<std::uint32_t>(inch_));
    PutLeU32(out, 0);
    // The checksum is the XOR of the ten 16-bit words before it; the round-trip test recomputes it
    // the same way.
    std::uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= LeU16(out.data() + 2 * i);
    PutLeU16(out, sum);
    // Standard header, 18 bytes: type 1, header size 9 words, version 0x300, then the file's size
    // in words.
    PutLeU16(out, 1);
    PutLeU16(out, 9);
    PutLeU16(out, 0x300);
    // Counts words from the standard header on: its 9, the records (bytes / 2) and the 3-word end
    // record. The placeable header is left out, which is why the round-trip test adds 22 bytes.
    PutLeU32(out, static_cast<std::uint32_t>(9 + records_.size() / 2 + 3));
    PutLeU16(out, static_cast<std::uint32_t>(objects));
    PutLeU32(out, static_cast<std::uint32_t>(max_));
    // The parameter count comes next, then the records and the 3-word end record with function 0.
    PutLeU16(out, 0);
    out.insert(out.end(), records_.begin(), records_.end());
    PutLeU32(out, 3);
    PutLeU16(out, 0);
    return out;
  }

 private:
  int w_, h_, inch_;
  Bytes records_;
  std::size_t max_ = 3;
};

// Qt decodes the text into bytes; it carries a fixture kept as text.
Bytes FromBase64(const char* text) {
  const QByteArray bytes = QByteArray::fromBase64(text);
  return Bytes(bytes.begin(), bytes.end());
}

// Each UTF-16 code unit becomes two little-endian bytes, with no terminator; three characters give
// 6 bytes.
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) PutLeU16(b, c);
  return b;
}

// Parses a file held in memory; any exception from LoadFromStream reaches the caller, and some
// tests expect one.
void Load(const Bytes& file, TMetaFileGraphic& image) {
  TMemoryStream stream(file);
  image.LoadFromStream(stream);
}

class MetafileTest : public pictova::test::ScratchTest {
 protected:
  // Registers the image formats before each test and makes sure a GUI application exists for text
  // drawing.
  void SetUp() override {
    RegisterImageFormats();
    EnsureGuiApplication();
  }
  // libwmf's drawing of a WMF file at w x h pixels.
  void Wmf2gd(const std::filesystem::path& wmf, int w, int h, TDibGraphic& out) {
    // Runs libwmf's wmf2gd to a PNG bounded to w x h, converts that to PPM with convert, and reads
    // the PPM. The files are named by Path and are overwritten on every call.
    const auto png = Path("gd.png"), ppm = Path("gd.ppm");
    test::RunTool({"wmf2gd", "--maxwidth=" + std::to_string(w), "--maxheight=" + std::to_string(h), "--maxsize",
                   "-o", png.string(), wmf.string()});
    test::RunTool({"convert", png.string(), ppm.string()});
    test::ReadPnm(ppm, out);
  }
  // Pixels of either image with no pixel of like colour (every channel
  // within `tolerance`) in the other image's 3 x 3 neighbourhood: shapes
  // that agree but for edges a pixel apart count nothing.
  static long long Differing(const TDibGraphic& a, const TDibGraphic& b, int tolerance) {
    // Images of different sizes give -1 instead of a count.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
    // Two colours are alike when red, green and blue each differ by at most tolerance. With 60,
    // 0xFF0000 and 0xC81E0A (differences 55, 30 and 10) match.
    auto near = [tolerance](TRgbValue p, TRgbValue q) {
      return std::abs(RedOf(p) - RedOf(q)) <= tolerance && std::abs(GreenOf(p) - GreenOf(q)) <= tolerance &&
             std::abs(BlueOf(p) - BlueOf(q)) <= tolerance;
    };
    // Counts pixels of from with no alike pixel in in at the same place or among its up to eight
    // neighbours. The search stops at the first match and skips neighbours off the image.
    auto unmatched = [&near](const TDibGraphic& from, const TDibGraphic& in) {
      long long n = 0;
      for (int y = 0; y < from.GetHeight(); ++y) {
        for (int x = 0; x < from.GetWidth(); ++x) {
          bool found = false;
          for (int dy = -1; dy <= 1 && !found; ++dy) {
            for (int dx = -1; dx <= 1 && !found; ++dx) {
              const int u = x + dx, v = y + dy;
              found = u >= 0 && v >= 0 && u < in.GetWidth() && v < in.GetHeight() &&
                      near(from.GetPixel(x, y), in.GetPixel(u, v));
            }
          }
          n += !found;
        }
      }
      return n;
    };
    // Counting both directions catches a shape missing from either image, while an edge shifted by
    // one pixel finds its match and adds nothing.
    return unmatched(a, b) + unmatched(b, a);
  }
};

TEST_F(MetafileTest, WrittenMetafilesReadBackEqualWithExactHeaders) {
  // Each of these DIB formats is written as EMF and as WMF from the same pixels.
  for (TDibFormat format : {ifBilevel, ifGrayShades16, ifGrayShades256, ifColor16, ifColor256, ifColor24}) {
    TMetaFileGraphic image;
    test::FillEveryIndex(image, 45, 31, format, 4);
    for (bool enhanced : {true, false}) {
      image.Enhanced = enhanced;
      TMemoryStream out;
      image.SaveToStream(out);
      const Bytes& b = out.Bytes();
      // The EMF writer's output holds three records: the header, one STRETCHDIBITS (type 81) right
      // after it at offset 108, and the end record, whose type 14 starts 20 bytes before the end.
      if (enhanced) {
        EXPECT_EQ(LeU32(b.data() + 48), b.size());  // nBytes
        EXPECT_EQ(LeU32(b.data() + 52), 3u);        // nRecords
        EXPECT_EQ(LeU32(b.data() + 32), 1191u);     // frame: 45 px = 11.91 mm
        EXPECT_EQ(LeU32(b.data() + 108), 81u);      // EMR_STRETCHDIBITS
        EXPECT_EQ(LeU32(b.data() + b.size() - 20), 14u);
      } else {
        // Recomputes the placeable header's XOR over its first ten words and compares it with the
        // word stored at offset 20.
        std::uint16_t sum = 0;
        for (int i = 0; i < 10; ++i) sum ^= LeU16(b.data() + 2 * i);
        EXPECT_EQ(LeU16(b.data() + 20), sum);
        // The standard header's size at offset 28 counts words from offset 22, so 22 plus twice
        // that size must be the file length.
        EXPECT_EQ(22 + 2ull * LeU32(b.data() + 22 + 6), b.size());  // Size in words
        EXPECT_EQ(LeU16(b.data() + b.size() - 2), 0u);              // META_EOF
      }
      // The same stream is rewound and read back: IsValidFormat must accept it, and the copy must
      // keep Enhanced and every pixel.
      out.SetPosition(0);
      TMetaFileGraphic back;
      ASSERT_TRUE(back.IsValidFormat(out));
      back.LoadFromStream(out);
      EXPECT_EQ(back.Enhanced, enhanced);
      EXPECT_EQ(test::CountDifferentPixels(back, image), 0) << format << " " << enhanced;
    }
  }
}

TEST_F(MetafileTest, LibwmfDrawsOurWmfLikeTheImage) {
  // The test is skipped when wmf2gd or wmf2svg is not installed.
  PICTOVA_REQUIRE_TOOL("wmf2gd");
  PICTOVA_REQUIRE_TOOL("wmf2svg");
  TMetaFileGraphic image;
  test::FillSmooth(image, 60, 40);
  // Written as a plain Windows metafile, the kind libwmf reads.
  image.Enhanced = false;
  image.SaveToFile(Path("ours.wmf").string());
  TDibGraphic gd;
  Wmf2gd(Path("ours.wmf"), 60, 40, gd);
  ASSERT_EQ(gd.GetWidth(), 60);
  // A mean difference under 4 per channel leaves room for libwmf's scaling and rounding.
  EXPECT_LT(test::MeanChannelDifference(gd, image), 4.0);
  // wmf2svg finds the one bitmap at the full size.
  test::RunTool({"wmf2svg", "-o", Path("ours.svg").string(), Path("ours.wmf").string()});
  const std::string svg = pictova::test::ReadFile(Path("ours.svg"));
  // wmf2svg's output must give the bitmap width 60 and height 40, the full picture size.
  EXPECT_NE(svg.find("width=\"60.000000\" height=\"40.000000\""), std::string::npos) << svg;
}

TEST_F(MetafileTest, WmfDrawingsMatchLibwmf) {
  PICTOVA_REQUIRE_TOOL("wmf2gd");
  // These are COLORREFs, red in the low byte, so red is 0x0000FF; each is written as two words,
  // low 16 bits first, then high.
  const std::int32_t red = 0x0000FF, blue = 0xFF0000, green = 0x00A000, white = 0xFFFFFF;
  // libwmf shows the drawing's extent: a white page under everything makes
  // that the whole picture. Objects then take slots 2 (red brush) and 3
  // (blue pen, 3 wide); slot 4 is free.
  auto base = [&](int w, int h) {
    // Records in order: SETMAPMODE 8, window origin 0, 0 and window extent h by w (WMF parameters
    // run from last to first, so y comes before x), then a white brush selected into slot 0.
    WmfBuilder b(w, h, 96);
    b.Add(0x0103, {8}).Add(0x020B, {0, 0}).Add(0x020C, {h, w});
    b.Add(0x02FC, {0, white & 0xFFFF, white >> 16, 0}).Add(0x012D, {0});
    // A null pen (style 5) goes into slot 1. RECTANGLE's words are bottom, right, top, left, so
    // {h, w, 0, 0} covers the whole page in white.
    b.Add(0x02FA, {5, 0, 0, 0, 0}).Add(0x012D, {1}).Add(0x041B, {h, w, 0, 0});
    b.Add(0x02FC, {0, red & 0xFFFF, red >> 16, 0}).Add(0x012D, {2});
    // Blue pen: style 0, width 3, then the colour's two words; it goes into slot 3, right after
    // the red brush in slot 2.
    b.Add(0x02FA, {0, 3, 0, blue & 0xFFFF, blue >> 16}).Add(0x012D, {3});
    return b;
  };
  // libwmf's bitmap drawing layer leaves curved shapes unfilled: those go
  // with a hollow brush.
  auto hollow = [](WmfBuilder b) { return b.Add(0x02FC, {1, 0, 0, 0}).Add(0x012D, {4}); };
  struct Case {
    const char* name;
    // Each case keeps its own builder copy; Build runs later, in the loop.
    WmfBuilder wmf;
  };
  std::vector<Case> cases;
  // A rectangle left 5, top 10, right 40, bottom 50 in the red brush and blue pen.
  cases.push_back({"rectangle", base(80, 60).Add(0x041B, {50, 40, 10, 5})});
  // POLYGON with 4 points (10,10), (70,15), (60,50), (15,45), then POLYLINE with 3 points; each
  // point is an x, y pair.
  cases.push_back({"polygon and polyline",
                   base(80, 60).Add(0x0324, {4, 10, 10, 70, 15, 60, 50, 15, 45}).Add(0x0325, {3, 5, 55, 40, 5, 75, 55})});
  // A window extent of 800 x 600 units over the 80 x 60 picture divides by 10. The 30-unit pen
  // draws 3 pixels wide, and the rectangle (left 50, top 100, right 400, bottom 500) lands on
  // pixels 5..40 by 10..50.
  cases.push_back({"window mapping: 800 x 600 units on 80 x 60 pixels",
                   base(80, 60)
                       .Add(0x020C, {600, 800})
                       .Add(0x02FA, {0, 30, 0, blue & 0xFFFF, blue >> 16})
                       .Add(0x012D, {4})
                       .Add(0x041B, {500, 400, 100, 50})});
  // Clip to left 20, top 20, right 60, bottom 40, then a rectangle over 5..75 by 5..55 of which
  // only the clipped part shows.
  cases.push_back({"clipping", base(80, 60).Add(0x0416, {40, 60, 20, 20}).Add(0x041B, {55, 75, 5, 5})});
  cases.push_back({"ellipse", hollow(base(80, 60)).Add(0x0418, {55, 75, 5, 5})});
  // PIE's words: second radial point (40, 5), first (40, 55), then the box as bottom 55, right 75,
  // top 5, left 5.
  cases.push_back({"pie", hollow(base(80, 60)).Add(0x081A, {5, 40, 55, 40, 55, 75, 5, 5})});
  // A green brush goes into slot 4 and is selected in place of the red one.
  cases.push_back({"another brush", base(80, 60)
                                        .Add(0x02FC, {0, green & 0xFFFF, green >> 16, 0})
                                        .Add(0x012D, {4})
                                        .Add(0x041B, {50, 70, 10, 10})});

  for (const Case& c : cases) {
    // The file is written out for wmf2gd and read by the player from memory; libwmf is asked for
    // the size the player chose.
    const Bytes file = c.wmf.Build();
    pictova::test::WriteBytes(Path("case.wmf"), file);
    TMetaFileGraphic ours;
    Load(file, ours);
    TDibGraphic gd;
    Wmf2gd(Path("case.wmf"), ours.GetWidth(), ours.GetHeight(), gd);
    ASSERT_EQ(gd.GetWidth(), ours.GetWidth()) << c.name;
    // Edges may fall a pixel apart; the shapes and colours agree.
    EXPECT_LT(Differing(ours, gd, 60), ours.GetWidth() * ours.GetHeight() / 50) << c.name;
    // More than 100 non-white pixels show the shape was drawn, so two blank renderings cannot
    // pass.
    int drawn = 0;
    for (int y = 0; y < ours.GetHeight(); ++y) {
      for (int x = 0; x < ours.GetWidth(); ++x) drawn += ours.GetPixel(x, y) != 0xFFFFFF;
    }
    EXPECT_GT(drawn, 100) << c.name;
  }
}

// One EMF fixture per record kind: the records, then pixels to look at.
TEST_F(MetafileTest, EveryEmfRecordKindDraws) {
  // The k constants are COLORREFs for the records (red in the low byte); the others are the same
  // colours as TRgbValue for the probes (red in the high byte).
  constexpr std::int32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;
  const TRgbValue red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00, white = 0xFFFFFF, black = 0;
  // Most cases call this first; the comma operator in their lambdas runs it before the shape's
  // Add.
  auto setup = [&](EmfBuilder& e) {
    // Record 39's fields are slot, style (0, solid), colour and hatch; 38's are slot, style, width
    // as x and y, and colour; 37 selects a slot.
    e.Add(39, {1, 0, kRed, 0}).Add(37, {1});      // red brush in slot 1
    e.Add(38, {2, 5, 0, 0, kBlue}).Add(37, {2});  // null pen in slot 2
  };
  struct Probe {
    int x, y;
    TRgbValue colour;
  };
  struct Case {
    const char* name;
    std::function<void(EmfBuilder&)> records;
    std::vector<Probe> probes;
  };
  // BITMAPINFOHEADER: size 40, 2 x 2, one plane, 24 bits, then six zero dwords (no compression, no
  // colour table).
  Bytes dib;  // a 2 x 2 true-colour bitmap: green, blue / red, white (top-down view)
  for (std::uint32_t v : {40u, 2u, 2u}) PutLeU32(dib, v);
  PutLeU16(dib, 1);
  PutLeU16(dib, 24);
  for (int i = 0; i < 6; ++i) PutLeU32(dib, 0);
  // Each row holds 6 bytes of blue-green-red triples, padded to 8. The height is positive, so the
  // first row is the bottom one: red, white; then green, blue.
  const Bytes rows = {0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0};  // bottom row first
  // Fields: empty bounds, destination x and y, source 0, 0 sized 2 x 2, the bitmap header at
  // offset 80 (40 bytes) and its bits at 120 (16 bytes), colour usage 0, source copy 0xCC0020,
  // then the destination size. Offsets count from the record's start, so 8 header bytes plus 18
  // fields make 80.
  auto stretch_dibits = [&](std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy) {
    Bytes p;
    for (std::int32_t v : {0, 0, 0, 0, x, y, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, cx, cy}) {
      PutLeU32(p, static_cast<std::uint32_t>(v));
    }
    p.insert(p.end(), dib.begin(), dib.end());
    p.insert(p.end(), rows.begin(), rows.end());
    return p;
  };
  // Each case adds its records to a 40 x 40 picture and lists pixels with the colours they must
  // have.
  std::vector<Case> cases = {
      {"RECTANGLE", [&](EmfBuilder& e) { setup(e), e.Add(43, {10, 10, 30, 20}); },
       {{15, 15, red}, {5, 5, white}, {35, 15, white}}},
      {"ELLIPSE", [&](EmfBuilder& e) { setup(e), e.Add(42, {0, 0, 40, 40}); }, {{20, 20, red}, {2, 2, white}}},
      {"ROUNDRECT", [&](EmfBuilder& e) { setup(e), e.Add(44, {0, 0, 40, 40, 20, 20}); },
       {{20, 20, red}, {1, 1, white}, {20, 1, red}}},
      {"POLYGON", [&](EmfBuilder& e) { setup(e), e.Add(3, {0, 0, 0, 0, 3, 0, 0, 40, 0, 0, 40}); },
       {{5, 5, red}, {35, 35, white}}},
      {"POLYGON16", [&](EmfBuilder& e) { setup(e), e.Add(86, {0, 0, 0, 0, 3, 0, 40 << 16, 40 | (40 << 16)}); },
       {{5, 30, red}, {35, 5, white}}},
      {"POLYPOLYGON16",
       [&](EmfBuilder& e) {
         // POLYPOLYGON16 fields: empty bounds, 2 polygons, 8 points, 4 points in each, then points
         // packed as x | y << 16: the square 0..20 and the square 25..39.
         setup(e), e.Add(91, {0, 0, 0, 0, 2, 8, 4, 4, 0, 20, 20 | (20 << 16), 20 << 16, 25 | (25 << 16),
                               39 | (25 << 16), 39 | (39 << 16), 25 | (39 << 16)});
       },
       {{10, 10, red}, {30, 30, red}, {30, 10, white}}},
      {"POLYLINE16 with a wide pen",
       [&](EmfBuilder& e) { e.Add(38, {1, 0, 6, 0, kGreen}).Add(37, {1}).Add(87, {0, 0, 0, 0, 2, 20 << 16, 40 | (20 << 16)}); },
       {{20, 20, green}, {20, 10, white}}},
      {"MOVETOEX and LINETO",
       [&](EmfBuilder& e) { e.Add(38, {1, 0, 4, 0, kBlue}).Add(37, {1}).Add(27, {5, 30}).Add(54, {35, 30}); },
       {{20, 30, blue}, {20, 20, white}}},
      {"PIE", [&](EmfBuilder& e) { setup(e), e.Add(47, {0, 0, 40, 40, 40, 20, 20, 0}); },
       {{30, 12, red}, {10, 30, white}}},
      {"CHORD", [&](EmfBuilder& e) { setup(e), e.Add(46, {0, 0, 40, 40, 40, 20, 0, 20}); },
       {{20, 10, red}, {20, 30, white}}},
      {"ARC", [&](EmfBuilder& e) { e.Add(38, {1, 0, 4, 0, kBlue}).Add(37, {1}).Add(45, {0, 0, 40, 40, 40, 20, 0, 20}); },
       {{20, 1, blue}, {20, 38, white}}},
      {"SETPIXELV", [&](EmfBuilder& e) { e.Add(15, {7, 9, kGreen}); }, {{7, 9, green}, {8, 9, white}}},
      {"STRETCHDIBITS", [&](EmfBuilder& e) { e.AddBytes(81, stretch_dibits(0, 0, 40, 40)); },
       {{10, 10, green}, {30, 10, blue}, {10, 30, red}, {30, 30, white}}},
      {"BITBLT without a bitmap fills with the brush",
       [&](EmfBuilder& e) {
         // BITBLT: empty bounds, destination 5, 5 sized 10 x 10, pattern copy 0xF00021. The other
         // fields are zero up to its 92 bytes of fixed fields, so no bitmap is given and the
         // selected red brush paints.
         setup(e);
         std::vector<std::int32_t> f = {0, 0, 0, 0, 5, 5, 10, 10, 0xF00021};
         f.resize(92 / 4, 0);
         e.Add(76, f);
       },
       {{10, 10, red}, {20, 20, white}}},
      {"hatched brush", [&](EmfBuilder& e) { e.Add(39, {1, 2, kBlue, 0}).Add(37, {1}).Add(18, {1}).Add(43, {0, 0, 40, 40}); },
       {}},
      {"SETMAPMODE with window and viewport",
       [&](EmfBuilder& e) {
         // Map mode 8 with a 400 x 400 window on a 40 x 40 viewport scales by 1/10: the 0..200
         // rectangle covers pixels 0..20, so (10,10) is red and (30,30) white.
         setup(e), e.Add(17, {8}).Add(9, {400, 400}).Add(11, {40, 40}).Add(43, {0, 0, 200, 200});
       },
       {{10, 10, red}, {30, 30, white}}},
      {"SETWORLDTRANSFORM",
       [&](EmfBuilder& e) {
         // Six floats (eM11, eM12, eM21, eM22, eDx, eDy) that double both axes: the 0..10
         // rectangle covers 0..20.
         setup(e);
         Bytes x;
         for (float v : {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f}) {
           std::uint32_t bits;
           std::memcpy(&bits, &v, 4);
           PutLeU32(x, bits);
         }
         e.AddBytes(35, x).Add(43, {0, 0, 10, 10});
       },
       {{15, 15, red}, {25, 25, white}}},
      {"INTERSECTCLIPRECT", [&](EmfBuilder& e) { setup(e), e.Add(30, {0, 0, 20, 40}).Add(43, {0, 0, 40, 40}); },
       {{10, 20, red}, {30, 20, white}}},
      {"EXCLUDECLIPRECT", [&](EmfBuilder& e) { setup(e), e.Add(29, {0, 0, 20, 40}).Add(43, {0, 0, 40, 40}); },
       {{10, 20, white}, {30, 20, red}}},
      {"EXTSELECTCLIPRGN",
       [&](EmfBuilder& e) {
         // Fields: 48 bytes of region data, mode 5, then the region header (size 32, type 1, one
         // rectangle, 16 bytes, bounds) and the rectangle 20, 0 to 40, 40, the right half.
         setup(e), e.Add(75, {48, 5, 32, 1, 1, 16, 20, 0, 40, 40, 20, 0, 40, 40}).Add(43, {0, 0, 40, 40});
       },
       {{10, 20, white}, {30, 20, red}}},
      {"FILLRGN with its own brush",
       [&](EmfBuilder& e) {
         setup(e);
         // FILLRGN: empty bounds, 48 bytes of region data, brush slot 3, and the right-half
         // region. Slot 3 (blue) is made but never selected, yet the fill uses it and not the red
         // brush.
         e.Add(39, {3, 0, kBlue, 0}).Add(71, {0, 0, 40, 40, 48, 3, 32, 1, 1, 16, 20, 0, 40, 40, 20, 0, 40, 40});
       },
       {{30, 20, blue}, {10, 20, white}}},
      {"INVERTRGN", [&](EmfBuilder& e) { e.Add(73, {0, 0, 40, 40, 48, 32, 1, 1, 16, 20, 0, 40, 40, 20, 0, 40, 40}); },
       {{30, 20, black}, {10, 20, white}}},
      {"FRAMERGN 2 wide and 1 high",
       [&](EmfBuilder& e) {
         // Brush slot 3, frame width 2, height 1, around the right half 20..40. The side columns
         // are 2 pixels wide (20, 21 and up to 39); the top and bottom edges are 1 row (0 and 39).
         e.Add(39, {3, 0, kBlue, 0}).Add(72, {0, 0, 40, 40, 48, 3, 2, 1, 32, 1, 1, 16, 20, 0, 40, 40, 20, 0, 40, 40});
       },
       {{20, 20, blue}, {21, 20, blue}, {22, 20, white}, {39, 20, blue}, {37, 20, white}, {30, 0, blue},
        {30, 1, white}, {30, 39, blue}, {10, 20, white}}},
      {"SAVEDC and RESTOREDC",
       [&](EmfBuilder& e) { setup(e), e.Add(33, {}).Add(30, {0, 0, 5, 5}).Add(34, {-1}).Add(43, {0, 0, 40, 40}); },
       {{20, 20, red}}},
      {"paths", [&](EmfBuilder& e) { setup(e), e.Add(59, {}).Add(42, {0, 0, 40, 40}).Add(60, {}).Add(62, {0, 0, 0, 0}); },
       {{20, 20, red}, {1, 1, white}}},
      {"SELECTCLIPPATH",
       [&](EmfBuilder& e) {
         // A left-half rectangle becomes the path, and record 67 with mode 5 makes it the clip.
         setup(e), e.Add(59, {}).Add(43, {0, 0, 20, 40}).Add(60, {}).Add(67, {5}).Add(43, {0, 0, 40, 40});
       },
       {{10, 20, red}, {30, 20, white}}},
      {"DELETEOBJECT keeps the selection", [&](EmfBuilder& e) { setup(e), e.Add(40, {1}).Add(43, {0, 0, 40, 40}); },
       {{20, 20, red}}},
      {"stock objects", [&](EmfBuilder& e) { e.Add(37, {static_cast<std::int32_t>(0x80000004)}).Add(43, {0, 0, 40, 40}); },
       {{20, 20, black}}},
  };
  // Each case gets a fresh 40 x 40 builder, and the loaded picture must keep the header's width.
  for (const Case& c : cases) {
    EmfBuilder e(40, 40);
    c.records(e);
    TMetaFileGraphic image;
    Load(e.Build(), image);
    ASSERT_EQ(image.GetWidth(), 40) << c.name;
    for (const Probe& p : c.probes) EXPECT_EQ(image.GetPixel(p.x, p.y), p.colour) << c.name << " at " << p.x << "," << p.y;
    // The hatched brush has no fixed probes. Along row 20 and column 20 (80 pixels) some must be
    // blue and more than 40 something else, so it is not drawn as a solid fill.
    if (std::string(c.name) == "hatched brush") {
      int blue_pixels = 0, white_pixels = 0;
      for (int x = 0; x < 40; ++x) (image.GetPixel(x, 20) == blue ? blue_pixels : white_pixels)++;
      for (int y = 0; y < 40; ++y) (image.GetPixel(20, y) == blue ? blue_pixels : white_pixels)++;
      EXPECT_GT(blue_pixels, 0);
      EXPECT_GT(white_pixels, 40);
    }
  }
}

TEST_F(MetafileTest, TextRecordsDrawInTheFontAndColour) {
  EmfBuilder e(120, 40);
  Bytes font;
  // Font fields: slot 1, height -24, width, escapement, orientation, weight 700. Then eight
  // one-byte fields (italic through pitch), and a face name padded to 32 characters (64 bytes).
  for (std::int32_t v : {1, -24, 0, 0, 0, 700}) PutLeU32(font, static_cast<std::uint32_t>(v));
  font.insert(font.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  Bytes face = Utf16(u"DejaVu Sans");
  face.resize(64, 0);
  font.insert(font.end(), face.begin(), face.end());
  // Selects the font, sets text colour 0x0000FF (red as a COLORREF) and background mode 1, so
  // nothing is painted behind the glyphs.
  e.AddBytes(82, font).Add(37, {1}).Add(24, {0x0000FF}).Add(18, {1});
  Bytes text;
  // EXTTEXTOUTW: empty bounds, graphics mode 1, two zero scales, reference point (10, 5), 3
  // characters, string offset 76 (8 header bytes plus these 17 fields of 4 bytes), options 0, an
  // empty rectangle and no spacing offsets.
  for (std::int32_t v : {0, 0, 0, 0, 1, 0, 0, 10, 5, 3, 76, 0, 0, 0, 0, 0, 0}) PutLeU32(text, static_cast<std::uint32_t>(v));
  const Bytes chars = Utf16(u"WWW");
  text.insert(text.end(), chars.begin(), chars.end());
  e.AddBytes(84, text);
  TMetaFileGraphic image;
  Load(e.Build(), image);
  // Counts pure red pixels inside 10..100 by 5..35 and outside it; 24-pixel text drawn from (10,
  // 5) must land inside.
  int red = 0, outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const TRgbValue p = image.GetPixel(x, y);
      if (p == 0xFF0000) (x >= 10 && x < 100 && y >= 5 && y < 35 ? red : outside)++;
    }
  }
  // Over 50 red pixels show text in the text colour; none outside shows it sits at the reference
  // point.
  EXPECT_GT(red, 50);
  EXPECT_EQ(outside, 0);
}

TEST_F(MetafileTest, RecordsThatBreakOffStopWithAClearError) {
  EmfBuilder e(40, 40);
  e.Add(43, {0, 0, 10, 10});
  Bytes emf = e.Build();
  // The first record's size field sits at offset 112 (108 header bytes plus its 4-byte type); 4000
  // is far past the 152-byte file.
  SetLeU32(emf, 108 + 4, 4000);  // the rectangle claims more than the file holds
  Bytes wmf = WmfBuilder(40, 40).Add(0x041B, {10, 10, 0, 0}).Build();
  // Offset 40 is the first record's size in words, after 22 bytes of placeable header and 18 of
  // standard header; 9000 words is far past the file.
  SetLeU32(wmf, 22 + 18, 9000);
  // A RECTANGLE holding 2 of its 4 fields: its size stays within the file but is too short for the
  // record.
  Bytes short_record = EmfBuilder(40, 40).Add(43, {0, 0}).Build();
  for (const Bytes* file : {&emf, &wmf}) {
    TMetaFileGraphic image;
    try {
      Load(*file, image);
      ADD_FAILURE();
    } catch (const EInvalidGraphic& error) {
      EXPECT_STREQ(error.what(), "Metafile record runs past the end of the file");
    }
    // A load that throws leaves the graphic empty.
    EXPECT_TRUE(image.IsEmpty());
  }
  TMetaFileGraphic image;
  EXPECT_THROW(Load(short_record, image), EInvalidGraphic);
  // Five bytes are neither kind of metafile and must be refused.
  EXPECT_THROW(Load(Bytes{1, 2, 3, 4, 5}, image), EInvalidGraphic);

  // A bitmap whose header claims more pixels than the cap allows.
  Bytes huge;
  // Fields: empty bounds, destination and source at 0, source 1 x 1, header at 80 (40 bytes), bits
  // at 120 (4 bytes), usage 0, source copy, destination 1 x 1. Then the header's size 40 and its
  // claim of 100000 x 100000 = 10^10 pixels.
  for (std::int32_t v : {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0xCC0020, 1, 1, 40, 100000, 100000}) {
    PutLeU32(huge, static_cast<std::uint32_t>(v));
  }
  // One plane, 24 bits per pixel.
  PutLeU16(huge, 1);
  PutLeU16(huge, 24);
  huge.resize(huge.size() + 28 + 4, 0);  // the header's rest and 4 bytes of bits
  EmfBuilder big(40, 40);
  big.AddBytes(81, huge);
  // The header's claim alone must be refused, with an EZuzezeriError naming "Image too large",
  // even though the record is small.
  try {
    Load(big.Build(), image);
    ADD_FAILURE();
  } catch (const EZuzezeriError& error) {
    EXPECT_NE(std::string(error.what()).find("Image too large"), std::string::npos) << error.what();
  }
}

TEST_F(MetafileTest, LargePicturesArePlayedIntoTheImageItself) {
  // A few bytes that ask for 6000 x 6000 pixels: one black rectangle.
  const Bytes wmf = WmfBuilder(6000, 6000).Add(0x041B, {3000, 4000, 1000, 2000}).Build();
  const Bytes emf = EmfBuilder(6000, 6000).Add(43, {2000, 1000, 4000, 3000}).Build();
  for (const Bytes* file : {&wmf, &emf}) {
    TMetaFileGraphic image;
    // A negative growth skips the memory check below; the pixels are still checked.
    const long long growth = test::PeakMemoryGrowth([&] { Load(*file, image); });
    ASSERT_EQ(image.GetWidth(), 6000);
    EXPECT_EQ(image.GetPixel(10, 5990), 0xFFFFFFu);
    EXPECT_EQ(image.GetPixel(2000, 1500), 0u);  // the outline in the default black pen
    EXPECT_EQ(image.GetPixel(4500, 1500), 0xFFFFFFu);
    // At 3 bytes a pixel, 6000 x 6000 is 108,000,000 bytes; the limit of 135,000,000 has room for
    // one picture's pixels and not two.
    const long long image_bytes = 3ll * 6000 * 6000;
    if (growth >= 0) {
      EXPECT_LT(growth, image_bytes * 5 / 4) << "one picture's pixels, not two";
    }
  }
}

TEST_F(MetafileTest, RegisteredByExtensionInTheirOwnKind) {
  RegisterMetaFileGraphic();
  auto wmf = CreateGraphicForFile("a.wmf");
  // The upper-case extension still finds the metafile graphic: Enhanced is set for EMF and cleared
  // for WMF.
  auto emf = CreateGraphicForFile("a.EMF");
  ASSERT_STREQ(wmf->ClassName(), "TMetaFileGraphic");
  EXPECT_FALSE(static_cast<TMetaFileGraphic&>(*wmf).Enhanced);
  EXPECT_TRUE(static_cast<TMetaFileGraphic&>(*emf).Enhanced);
  int entries = 0;
  // RegisterImageFormats ran in SetUp and RegisterMetaFileGraphic runs again here, yet there must
  // be exactly one WMF and one EMF entry.
  for (const auto& f : RegisteredGraphicFormats()) entries += f.extension == "WMF" || f.extension == "EMF";
  EXPECT_EQ(entries, 2);
  // 100 bytes of 7 match neither header, so IsValidFormat answers false.
  TMemoryStream not_a_metafile(Bytes(100, 7));
  EXPECT_FALSE(TMetaFileGraphic().IsValidFormat(not_a_metafile));
}

// ---- Regions, viewports, palettes and raster operations.

// The words of a CREATEREGION record: scans of (top, bottom, left-right
// pairs) in logical units.
std::vector<std::int32_t> RegionWords(const std::vector<std::pair<std::pair<int, int>, std::vector<int>>>& scans) {
  // Each scan goes into the body as its x count, top, bottom, x values and the count again:
  // {{10,30},{10,30,50,70}} gives 4, 10, 30, 10, 30, 50, 70, 4.
  std::vector<std::int32_t> body;
  // The bounds start at ±32768, so the first scan sets them; each scan needs at least one x, since
  // front and back are read.
  int left = 1 << 15, top = 1 << 15, right = -(1 << 15), bottom = -(1 << 15), longest = 0;
  for (const auto& [rows, xs] : scans) {
    body.push_back(static_cast<std::int32_t>(xs.size()));
    body.push_back(rows.first);
    body.push_back(rows.second);
    body.insert(body.end(), xs.begin(), xs.end());
    body.push_back(static_cast<std::int32_t>(xs.size()));
    top = std::min(top, rows.first), bottom = std::max(bottom, rows.second);
    left = std::min(left, xs.front()), right = std::max(right, xs.back());
    longest = std::max(longest, static_cast<int>(xs.size()));
  }
  // Header words: 0, object type 6, two zeros, size in bytes (22 for these 11 words plus 2 per
  // body word), scan count, longest scan, then left, top, right, bottom. The regions test's two
  // scans give 14 body words, size 50, bounds 10, 10, 70, 50 and longest 4.
  std::vector<std::int32_t> words = {0, 6, 0, 0, static_cast<std::int32_t>(22 + 2 * body.size()),
                                     static_cast<std::int32_t>(scans.size()), longest, left, top, right, bottom};
  words.insert(words.end(), body.begin(), body.end());
  return words;
}

// Little-endian bytes as 16-bit record words.
std::vector<std::int32_t> Words(const Bytes& bytes) {
  // Pairs bytes little-endian into words; an odd last byte becomes a word by itself, so 34 12 56
  // gives 0x1234 and 0x56.
  std::vector<std::int32_t> words;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    words.push_back(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0));
  }
  return words;
}

std::int32_t FloatBits(float v) {
  // Copies the float's IEEE bit pattern into an int field, as the EMF transform fields hold
  // floats; 1.0f gives 0x3F800000.
  std::int32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

// A BITMAPINFOHEADER of a bottom-up bitmap.
Bytes DibHeader(int width, int height, int bits, int colours) {
  // A 40-byte header; the positive height makes rows bottom-up, and colours fills the colour-used
  // field, the fifth of the six dwords after bits per pixel.
  Bytes b;
  for (std::uint32_t v : {40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}) PutLeU32(b, v);
  PutLeU16(b, 1);
  PutLeU16(b, static_cast<std::uint32_t>(bits));
  for (std::uint32_t v : {0u, 0u, 0u, 0u, static_cast<std::uint32_t>(colours), 0u}) PutLeU32(b, v);
  return b;
}

// A metafile and the colours some of its pixels must have.
using Probes = std::vector<std::pair<QPoint, TRgbValue>>;
struct DrawCase {
  const char* name;
  Bytes file;
  Probes probes;
};

void ExpectDrawn(const std::vector<DrawCase>& cases) {
  // Each file must load without throwing, since any exception fails the test.
  for (const DrawCase& c : cases) {
    TMetaFileGraphic ours;
    Load(c.file, ours);
    for (const auto& [at, colour] : c.probes) {
      EXPECT_EQ(ours.GetPixel(at.x(), at.y()), colour) << c.name << " at " << at.x() << "," << at.y();
    }
  }
}

TEST_F(MetafileTest, WmfRegionsClipAndDrawAsDefined) {
  const std::int32_t red = 0x0000FF, blue = 0xFF0000, white = 0xFFFFFF;
  // The first set are COLORREFs for the records (red in the low byte); r, b, w and k are TRgbValue
  // probe colours, k being black.
  const TRgbValue r = 0xFF0000, b = 0x0000FF, w = 0xFFFFFF, k = 0;
  // A white page; slot 2 a blue brush, slot 3 a red brush (selected; libwmf
  // paints with the brush made last), slot 4 the region: two blocks over
  // one bar, x 10-30 and 50-70 on rows 10-30, x 20-60 on rows 30-50.
  auto base = [&]() {
    WmfBuilder wmf(80, 60, 96);
    wmf.Add(0x0103, {8}).Add(0x020B, {0, 0}).Add(0x020C, {60, 80});
    wmf.Add(0x02FC, {0, white & 0xFFFF, white >> 16, 0}).Add(0x012D, {0});
    wmf.Add(0x02FA, {5, 0, 0, 0, 0}).Add(0x012D, {1}).Add(0x041B, {60, 80, 0, 0});
    // The blue brush takes slot 2 and stays unselected; the red one takes slot 3 and is selected.
    wmf.Add(0x02FC, {0, blue & 0xFFFF, blue >> 16, 0});
    wmf.Add(0x02FC, {0, red & 0xFFFF, red >> 16, 0}).Add(0x012D, {3});
    // CREATEREGION builds the two blocks over the bar and puts it in slot 4.
    wmf.Add(0x06FF, RegionWords({{{10, 30}, {10, 30, 50, 70}}, {{30, 50}, {20, 60}}}));
    return wmf;
  };
  struct Probe {
    int x, y;
    TRgbValue colour;
  };
  struct Case {
    const char* name;
    WmfBuilder wmf;
    std::vector<Probe> probes;
    bool libwmf;  // libwmf draws this record as defined
  };
  // The region-shaped red page is red inside the blocks and the bar, and white between the blocks
  // and to either side of the bar.
  const std::vector<Probe> clipped = {{15, 15, r}, {40, 15, w}, {65, 25, r}, {25, 45, r}, {15, 45, w}, {65, 45, w}};
  std::vector<Case> cases;
  // PAINTREGION fills slot 4 with the selected red brush.
  cases.push_back({"PAINTREGION", base().Add(0x012B, {4}), clipped, true});
  cases.push_back({"FILLREGION with its own brush", base().Add(0x0228, {4, 2}),
                   {{15, 15, b}, {40, 15, w}, {25, 45, b}}, true});
  // The region becomes the clip, so a page-sized rectangle shows only inside it.
  cases.push_back({"SELECTCLIPREGION", base().Add(0x012C, {4}).Add(0x041B, {60, 80, 0, 0}), clipped, false});
  cases.push_back({"SELECTOBJECT of a region", base().Add(0x012D, {4}).Add(0x041B, {60, 80, 0, 0}), clipped, false});
  // OFFSETCLIPRGN by 5, 5 moves the first block to 15..35, so (12,12) is white and (16,16) and
  // (33,33) are red.
  cases.push_back({"OFFSETCLIPRGN", base().Add(0x012C, {4}).Add(0x0220, {5, 5}).Add(0x041B, {60, 80, 0, 0}),
                   {{12, 12, w}, {16, 16, r}, {33, 33, r}, {33, 12, w}}, false});
  // Slot 3 holds a brush, so selecting it as the clip region clears the clip and the rectangle
  // covers the page, (5,5) included.
  cases.push_back({"SELECTCLIPREGION of a slot without a region clears the clip",
                   base().Add(0x012C, {4}).Add(0x012C, {3}).Add(0x041B, {60, 80, 0, 0}), {{40, 15, r}, {5, 5, r}},
                   false});
  // INVERTREGION turns the white page black inside the region only.
  cases.push_back({"INVERTREGION", base().Add(0x012A, {4}), {{15, 15, k}, {40, 15, w}, {25, 45, k}}, false});
  // A frame 3 wide and 2 high, inside the region's edges.
  cases.push_back({"FRAMEREGION", base().Add(0x0429, {4, 2, 2, 3}),
                   {{10, 15, b}, {12, 15, b}, {13, 15, w}, {29, 15, b}, {26, 15, w}, {15, 10, b}, {15, 11, b},
                    {15, 12, w}, {40, 48, b}, {40, 47, w}, {40, 28, w}},
                   false});
  for (const Case& c : cases) {
    const Bytes file = c.wmf.Build();
    TMetaFileGraphic ours;
    Load(file, ours);
    ASSERT_EQ(ours.GetWidth(), 80) << c.name;
    for (const Probe& p : c.probes) {
      EXPECT_EQ(ours.GetPixel(p.x, p.y), p.colour) << c.name << " at " << p.x << "," << p.y;
    }
    // Compared with libwmf only where it draws the record as defined, and only when wmf2gd is
    // installed.
    if (c.libwmf && !pictova::test::ToolPath("wmf2gd").empty()) {
      pictova::test::WriteBytes(Path("region.wmf"), file);
      TDibGraphic gd;
      Wmf2gd(Path("region.wmf"), 80, 60, gd);
      EXPECT_LT(Differing(ours, gd, 60), 80 * 60 / 50) << c.name;
    }
  }
}

TEST_F(MetafileTest, WmfViewportRecordsMapInThePicturesPixels) {
  const std::int32_t red = 0x0000FF;
  const TRgbValue r = 0xFF0000, w = 0xFFFFFF;
  // The picture's 80 x 60 pixels are the device: the viewport starts as all
  // of them, under a window of 80 x 60 units.
  auto base = [&]() {
    WmfBuilder wmf(80, 60, 96);
    // No page rectangle is drawn, so untouched pixels stay white; a red brush is selected from
    // slot 0 and a null pen from slot 1.
    wmf.Add(0x0103, {8}).Add(0x020B, {0, 0}).Add(0x020C, {60, 80});
    wmf.Add(0x02FC, {0, red & 0xFFFF, red >> 16, 0}).Add(0x012D, {0});
    wmf.Add(0x02FA, {5, 0, 0, 0, 0}).Add(0x012D, {1});
    return wmf;
  };
  std::vector<DrawCase> cases;
  // SETVIEWPORTORG words are y 10, x 20, so the 0..10 rectangle lands on x 20..30, y 10..20.
  cases.push_back({"SETVIEWPORTORG moves the drawing", base().Add(0x020D, {10, 20}).Add(0x041B, {10, 10, 0, 0}).Build(),
                   {{{25, 15}, r}, {{5, 5}, w}, {{31, 15}, w}}});
  // A 40 x 30 viewport under the 80 x 60 window halves both axes, so the 40 x 40 rectangle covers
  // 0..20.
  cases.push_back({"SETVIEWPORTEXT scales it", base().Add(0x020E, {30, 40}).Add(0x041B, {40, 40, 0, 0}).Build(),
                   {{{15, 15}, r}, {{25, 15}, w}, {{15, 25}, w}}});
  // Origin (20, 10) offset by 5, 5 becomes (25, 15), so the rectangle covers 25..35 by 15..25.
  cases.push_back({"OFFSETVIEWPORTORG", base().Add(0x020D, {10, 20}).Add(0x0211, {5, 5}).Add(0x041B, {10, 10, 0, 0}).Build(),
                   {{{28, 18}, r}, {{22, 12}, w}}});
  // Words: y denominator 2, numerator 1, x denominator 2, numerator 1. The 80 x 60 viewport
  // becomes 40 x 30, halving again.
  cases.push_back({"SCALEVIEWPORTEXT halves it", base().Add(0x0412, {2, 1, 2, 1}).Add(0x041B, {40, 40, 0, 0}).Build(),
                   {{{15, 15}, r}, {{25, 15}, w}}});
  // A 40 x 30 viewport, then a 40 x 30 window, make units equal pixels: the 40 x 30 rectangle
  // reaches (35, 25) but not (45, 15).
  cases.push_back({"a window set later still maps onto the viewport",
                   base().Add(0x020E, {30, 40}).Add(0x020C, {30, 40}).Add(0x041B, {30, 40, 0, 0}).Build(),
                   {{{35, 25}, r}, {{45, 15}, w}}});
  ExpectDrawn(cases);
}

TEST_F(MetafileTest, PaletteIndexColoursResolveThroughTheSelectedPalette) {
  const TRgbValue white = 0xFFFFFF;
  // WMF: slot 0 a null pen, slot 1 the palette black, red, green, blue.
  auto wmf = [](std::uint32_t brush_colour) {
    WmfBuilder b(40, 40, 96);
    b.Add(0x0103, {8}).Add(0x020B, {0, 0}).Add(0x020C, {40, 40});
    b.Add(0x02FA, {5, 0, 0, 0, 0}).Add(0x012D, {0});
    b.Add(0x00F7, {0x300, 4, 0, 0, 0xFF, 0, 0xA000, 0, 0, 0xFF});
    // The colour's high byte 1 marks a palette index in the low bits, so 0x01000002 is entry 2.
    // The brush takes slot 2 and is not yet selected.
    b.Add(0x02FC, {0, static_cast<std::int32_t>(brush_colour & 0xFFFF), static_cast<std::int32_t>(brush_colour >> 16),
                   0});
    return b;
  };
  std::vector<DrawCase> cases;
  // SELECTPALETTE slot 1 and REALIZEPALETTE, then the brush: entry 2 draws (0, 160, 0).
  cases.push_back({"a selected palette's entry",
                   wmf(0x01000002)
                       .Add(0x0234, {1})
                       .Add(0x0035, {})
                       .Add(0x012D, {2})
                       .Add(0x041B, {20, 20, 0, 0})
                       .Build(),
                   {{{10, 10}, MakeRgbValue(0, 160, 0)}, {{30, 30}, white}}});
  // With no palette selected, entry 13 of the default palette must draw pure red. The second
  // brush, 0x01000063 (entry 99), lies past that palette's end and draws as entry 0, black.
  cases.push_back({"without a palette the default one; past its end entry 0",
                   wmf(0x0100000D)
                       .Add(0x012D, {2})
                       .Add(0x041B, {20, 20, 0, 0})
                       .Add(0x02FC, {0, 99, 0x0100, 0})
                       .Add(0x012D, {3})
                       .Add(0x041B, {40, 40, 20, 20})
                       .Build(),
                   {{{10, 10}, MakeRgbValue(255, 0, 0)}, {{30, 30}, 0}}});
  // SETPALENTRIES words: start 2, count 1, then red 200 and green 100 in one word and blue 50 in
  // the next; the brush made earlier draws the new colour. SETPIXEL's colour words name entry 3
  // for (30, 30), which comes out blue.
  cases.push_back({"entries changed after selection are the ones drawn",
                   wmf(0x01000002)
                       .Add(0x0234, {1})
                       .Add(0x0037, {2, 1, 200 | (100 << 8), 50})
                       .Add(0x012D, {2})
                       .Add(0x041B, {20, 20, 0, 0})
                       .Add(0x041F, {0x0003, 0x0100, 30, 30})
                       .Build(),
                   {{{10, 10}, MakeRgbValue(200, 100, 50)}, {{30, 30}, MakeRgbValue(0, 0, 255)}}});
  // A 2 x 1 bitmap whose colour table names palette entries 1 and 3.
  Bytes dib = DibHeader(2, 1, 1, 2);
  // The colour table holds 16-bit palette indices 1 and 3. The bits byte 0x40, padded to a 4-byte
  // row, gives pixel 0 table entry 0 and pixel 1 table entry 1.
  for (std::uint32_t v : {1u, 3u}) PutLeU16(dib, v);
  for (std::uint8_t v : {0x40, 0, 0, 0}) dib.push_back(v);
  // STRETCHDIB words, last parameter first: operation 0xCC0020 as two words, colour usage 1,
  // source 1 high by 2 wide at 0, 0, destination 40 x 40 at 0, 0. The left half draws palette
  // entry 1 (red), the right entry 3 (blue).
  std::vector<std::int32_t> stretch = {0x0020, 0x00CC, 1, 1, 2, 0, 0, 40, 40, 0, 0};
  const std::vector<std::int32_t> dib_words = Words(dib);
  stretch.insert(stretch.end(), dib_words.begin(), dib_words.end());
  cases.push_back({"a bitmap of palette colours", wmf(0).Add(0x0234, {1}).Add(0x0F43, stretch).Build(),
                   {{{10, 20}, MakeRgbValue(255, 0, 0)}, {{30, 20}, MakeRgbValue(0, 0, 255)}}});
  // EMF: slot 1 a palette, slot 2 a brush of its entry 1.
  auto emf = [](EmfBuilder e) {
    // Palette record: slot 1, version 0x300, 2 entries, then entry 0 black and entry 1 (10, 20,
    // 30), each as red, green, blue and flag bytes.
    Bytes palette;
    for (std::uint32_t v : {1u}) PutLeU32(palette, v);
    PutLeU16(palette, 0x300);
    PutLeU16(palette, 2);
    for (std::uint8_t v : {0, 0, 0, 0, 10, 20, 30, 0}) palette.push_back(v);
    // A brush of palette entry 1 goes into slot 2; a null pen is made in slot 3 and selected.
    e.AddBytes(49, palette).Add(39, {2, 0, 0x01000001, 0}).Add(38, {3, 5, 0, 0, 0}).Add(37, {3});
    return e;
  };
  // SELECTPALETTE slot 1, REALIZEPALETTE, then the brush: the rectangle takes entry 1, (10, 20,
  // 30).
  cases.push_back({"EMF: a selected palette's entry",
                   emf(EmfBuilder(40, 40)).Add(48, {1}).Add(52, {}).Add(37, {2}).Add(43, {0, 0, 20, 20}).Build(),
                   {{{10, 10}, MakeRgbValue(10, 20, 30)}}});
  // SETPALETTEENTRIES sets slot 1's entry 1 to (200, 200, 200), which the first rectangle draws.
  // Stock object 0x8000000F then brings back the default palette, whose entry 1 the second probe
  // expects as (128, 0, 0).
  cases.push_back({"EMF: entries set, then the default palette selected again",
                   emf(EmfBuilder(40, 40))
                       .Add(48, {1})
                       .Add(50, {1, 1, 1, 0x00C8C8C8})
                       .Add(37, {2})
                       .Add(43, {0, 0, 20, 20})
                       .Add(48, {static_cast<std::int32_t>(0x8000000F)})
                       .Add(43, {20, 20, 40, 40})
                       .Add(24, {0x01000004})
                       .Build(),
                   {{{10, 10}, MakeRgbValue(200, 200, 200)}, {{30, 30}, MakeRgbValue(128, 0, 0)}}});
  ExpectDrawn(cases);
}

// MASKBLT (78) and PLGBLT (79) records over a 2 x 2 bitmap: green, blue /
// red, black; with the mask 1, 0 / 0, 1 when asked. Their fixed fields
// (`fixed` bytes) are empty bounds, `placement` (where and from where they
// draw), the identity transform, then zeros but for the mask's origin at
// `mask_at`, the source bitmap's offsets and sizes 16 bytes before it and
// the mask's 12 bytes after it; the bitmaps follow.
Bytes BltRecord(const std::vector<std::int32_t>& placement, std::size_t fixed, std::size_t mask_at,
                const std::vector<std::int32_t>& mask, bool with_mask) {
  // Source rows hold 6 bytes padded to 8, bottom first: red, black; then green, blue.
  const Bytes source_info = DibHeader(2, 2, 24, 0);
  const Bytes source_bits = {0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0};
  // The mask is 2 x 2 at 1 bit, with a two-entry black and white table appended: 48 bytes of
  // header.
  Bytes mask_info = DibHeader(2, 2, 1, 2);
  for (std::uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) mask_info.push_back(v);
  // Rows of 4 bytes, bottom first. 0x40 sets the bottom row's right pixel and 0x80 the top row's
  // left one, so top-down the mask reads 1, 0 / 0, 1.
  const Bytes mask_bits = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  std::vector<std::int32_t> fields = {0, 0, 0, 0};
  fields.insert(fields.end(), placement.begin(), placement.end());
  for (std::int32_t v : {FloatBits(1), 0, 0, FloatBits(1), 0, 0}) fields.push_back(v);
  // fields covers the record from offset 8 on: (fixed - 8) / 4 fields, which is 30 for MASKBLT's
  // 128 bytes.
  fields.resize((fixed - 8) / 4, 0);
  // set writes the field at a record offset; offset 100 is fields[23].
  auto set = [&](std::size_t offset, std::uint32_t v) { fields[(offset - 8) / 4] = static_cast<std::int32_t>(v); };
  // The bitmaps follow the fixed part: the source header at fixed (40 bytes) and its bits at fixed
  // + 40 (16 bytes). For MASKBLT these are 128 and 168.
  const auto end = static_cast<std::uint32_t>(fixed);
  set(mask_at - 16, end);
  set(mask_at - 12, 40);
  set(mask_at - 8, end + 40);
  set(mask_at - 4, 16);
  set(mask_at, static_cast<std::uint32_t>(mask[0]));
  set(mask_at + 4, static_cast<std::uint32_t>(mask[1]));
  // The mask header follows the source's 40 + 16 bytes at end + 56 (48 bytes), and its 8 bytes of
  // bits sit at end + 104. For MASKBLT these are 184 and 232.
  if (with_mask) {
    set(mask_at + 12, end + 56);
    set(mask_at + 16, 48);
    set(mask_at + 20, end + 104);
    set(mask_at + 24, 8);
  }
  Bytes payload;
  for (std::int32_t f : fields) PutLeU32(payload, static_cast<std::uint32_t>(f));
  // The mask bitmaps are appended even without a mask; their offsets then stay zero.
  for (const Bytes* part : std::initializer_list<const Bytes*>{&source_info, &source_bits, &mask_info, &mask_bits}) {
    payload.insert(payload.end(), part->begin(), part->end());
  }
  return payload;
}

// MASKBLT: destination x, y, width, height; source x, y; mask x, y.
Bytes MaskBltRecord(std::vector<std::int32_t> dest, std::uint32_t rop4, bool with_mask,
                    const std::vector<std::int32_t>& source = {0, 0}, const std::vector<std::int32_t>& mask = {0, 0}) {
  // After the bounds: destination x, y, width, height, the raster operation rop4, source x, y. The
  // fixed part is 128 bytes, with the mask origin at offset 100.
  dest.push_back(static_cast<std::int32_t>(rop4));
  dest.insert(dest.end(), source.begin(), source.end());
  return BltRecord(dest, 128, 100, mask, with_mask);
}

// PLGBLT: the three corners' x and y; source x, y, width, height; mask x, y.
Bytes PlgBltRecord(std::vector<std::int32_t> corners, const std::vector<std::int32_t>& source, bool with_mask,
                   const std::vector<std::int32_t>& mask = {0, 0}) {
  // After the bounds: three corners, then the source rectangle. The fixed part is 140 bytes, with
  // the mask origin at offset 112.
  corners.insert(corners.end(), source.begin(), source.end());
  return BltRecord(corners, 140, 112, mask, with_mask);
}

TEST_F(MetafileTest, EmfMaskBltAndPlgBltDraw) {
  const TRgbValue green = 0x00FF00, blue = 0x0000FF, red = 0xFF0000, black = 0, white = 0xFFFFFF;
  // Draws the 2 x 2 bitmap at (10, 10), one pixel per source pixel.
  auto mask_blt = [](std::uint32_t rop4, bool with_mask) { return MaskBltRecord({10, 10, 2, 2}, rop4, with_mask); };
  // The bitmap turned into a diamond: its top-left corner at (20, 0), its
  // top-right one at (40, 20), its bottom-left one at (0, 20).
  auto plg_blt = [](bool with_mask) { return PlgBltRecord({20, 0, 40, 20, 0, 20}, {0, 0, 2, 2}, with_mask); };
  // A gray page under everything: an inverted pixel is a lighter gray.
  auto page = [](EmfBuilder& e) {
    // A gray brush in slot 1 and a null pen in slot 2 are selected, and a 0..41 rectangle fills
    // the page.
    e.Add(39, {1, 0, 0x808080, 0}).Add(37, {1}).Add(38, {2, 5, 0, 0, 0}).Add(37, {2}).Add(43, {0, 0, 41, 41});
    e.Add(39, {3, 0, 0x0000FF, 0}).Add(37, {3});  // then a red brush
  };
  // Inverting 0x808080 gives 0x7F7F7F.
  const TRgbValue gray = 0x808080, inverted = 0x7F7F7F;
  auto emf = [](const std::function<void(EmfBuilder&)>& records) {
    EmfBuilder e(41, 41);
    records(e);
    return e.Build();
  };
  // 0x55CC0020 copies where the mask is 1 and inverts where it is 0. 0x00CC0020 with no mask is a
  // plain copy. 0x00C000CA ANDs the source with the red brush, so green and blue turn black and
  // red stays red.
  const std::vector<DrawCase> cases = {
      {"MASKBLT copies where the mask is set and inverts elsewhere",
       emf([&](EmfBuilder& e) { page(e), e.AddBytes(78, mask_blt(0x55CC0020, true)); }),
       {{{10, 10}, green}, {{11, 10}, inverted}, {{10, 11}, inverted}, {{11, 11}, black}, {{12, 12}, gray}}},
      {"MASKBLT without a mask is its foreground operation",
       emf([&](EmfBuilder& e) { page(e), e.AddBytes(78, mask_blt(0x00CC0020, false)); }),
       {{{10, 10}, green}, {{11, 10}, blue}, {{10, 11}, red}, {{11, 11}, black}}},
      {"MASKBLT with a pattern: source AND brush",
       emf([&](EmfBuilder& e) { page(e), e.AddBytes(78, mask_blt(0x00C000CA, false)); }),
       {{{10, 10}, black}, {{11, 10}, black}, {{10, 11}, red}}},
      {"PLGBLT maps the bitmap onto the parallelogram",
       emf([&](EmfBuilder& e) { page(e), e.AddBytes(79, plg_blt(false)); }),
       {{{20, 10}, green}, {{30, 20}, blue}, {{10, 20}, red}, {{20, 30}, black}, {{5, 5}, gray}, {{35, 5}, gray}}},
      {"PLGBLT keeps the destination where the mask is clear",
       emf([&](EmfBuilder& e) { page(e), e.AddBytes(79, plg_blt(true)); }),
       {{{20, 10}, green}, {{30, 20}, gray}, {{10, 20}, gray}, {{20, 30}, black}}},
      {"PATBLT with pattern AND destination",
       emf([&](EmfBuilder& e) {
         // A red brush and no pen. PATBLT goes through BITBLT with no bitmap: destination 5, 5
         // sized 10 x 10, operation 0xA000C9 (pattern AND destination), so red over white stays
         // red.
         e.Add(39, {1, 0, 0x0000FF, 0}).Add(37, {1});
         std::vector<std::int32_t> f = {0, 0, 0, 0, 5, 5, 10, 10, 0xA000C9};
         f.resize(92 / 4, 0);
         e.Add(76, f);
       }),
       {{{10, 10}, red}, {{20, 20}, white}}},
  };
  ExpectDrawn(cases);
}

// A metafile is a drawing: a header that claims a huge picture gets it
// drawn scaled down, keeping its aspect, to at most 2^26 pixels (or the
// pixel cap, when that is lower) and 32767 a side, never allocated at the
// size it claims.
TEST_F(MetafileTest, HugePicturesAreDrawnScaledDownKeepingTheirAspect) {
  const TRgbValue black = 0, white = 0xFFFFFF;
  // The right half filled black (a black brush in slot 0).
  auto wmf = [](int w, int h, int inch) {
    // Black brush in slot 0, then a rectangle left w / 2, top 0, right w, bottom h: the right half
    // turns black and the left stays white. The picture measures w * 96 / inch pixels across.
    return WmfBuilder(w, h, inch).Add(0x02FC, {0, 0, 0, 0}).Add(0x012D, {0}).Add(0x041B, {h, w, 0, w / 2}).Build();
  };
  // Without the placeable header the first window extent is the picture.
  Bytes plain = WmfBuilder(1, 1)
                    .Add(0x020C, {32767, 32767})
                    .Add(0x02FC, {0, 0, 0, 0})
                    .Add(0x012D, {0})
                    .Add(0x041B, {32767, 32767, 0, 16384})
                    .Build();
  // Dropping the 22-byte placeable header leaves a plain WMF, whose size then comes from its
  // window extent of 32767 x 32767.
  plain.erase(plain.begin(), plain.begin() + 22);
  auto emf = [](int w, int h) {
    // Black brush, then a rectangle from w / 2 to w over the full height.
    return EmfBuilder(w, h).Add(39, {1, 0, 0, 0}).Add(37, {1}).Add(43, {w / 2, 0, w, h}).Build();
  };
  struct Case {
    const char* name;
    Bytes file;
    double width, height;  // the picture's own size in pixels
  };
  // The expected sizes: 32767 * 96 / 137 = 22961 a side; 4 and 32767 units at 1 per inch are 384
  // and 3,145,632 pixels, an aspect near 1:8192.
  const Case cases[] = {
      {"a square box at 137 units per inch", wmf(32767, 32767, 137), 22961, 22961},
      {"a box four times as wide as high", wmf(32767, 8192, 96), 32767, 8192},
      {"a box as high as the units allow, wide as few", wmf(4, 32767, 1), 384, 3145632},
      {"a Windows metafile without the placeable header", plain, 32767, 32767},
      {"an enhanced metafile", emf(60000, 30000), 60000, 30000},
      // Its frame does not fit 32 bits: the bounds give its size.
      {"a picture 41 pixels wide and 151 million high", emf(41, 150994985), 41, 150994985},
  };
  // Each case runs under a cap of 1,048,576 pixels for this thread, so a square picture comes out
  // at most 1024 x 1024.
  constexpr std::uint64_t kCap = 1 << 20;
  for (const Case& c : cases) {
    const TThreadPixelCap cap(kCap);
    TMetaFileGraphic image;
    Load(c.file, image);
    const double w = image.GetWidth(), h = image.GetHeight();
    EXPECT_LE(w * h, kCap) << c.name;
    EXPECT_LE(std::max(w, h), 32767) << c.name;
    // As large as the limits allow (whole pixels cost a narrow picture some).
    EXPECT_TRUE(w * h > kCap * 0.9 || std::max(w, h) == 32767) << c.name << ": " << w << " x " << h;
    // The aspect must match within 1%, plus one pixel of height's worth, since a narrow picture
    // rounds to whole pixels.
    EXPECT_NEAR(w / h, c.width / c.height, c.width / c.height * 0.01 + 1 / h) << c.name;
    // A picture narrower than 4 pixels has no separate left and right quarters to probe.
    if (w >= 4) {
      EXPECT_EQ(image.GetPixel(static_cast<int>(w / 4), static_cast<int>(h / 2)), white) << c.name;
      EXPECT_EQ(image.GetPixel(static_cast<int>(w * 3 / 4), static_cast<int>(h / 2)), black) << c.name;
    }
  }

  // 66 bytes that claim 22,961 x 22,961 pixels: drawn at 8,192 x 8,192.
  const Bytes small = WmfBuilder(32767, 32767, 137).Add(0x001E, {}).Add(0x041B, {32767, 32767, 0, 16384}).Build();
  ASSERT_EQ(small.size(), 66u);
  TMetaFileGraphic image;
  const long long growth = test::PeakMemoryGrowth([&] { Load(small, image); });
  EXPECT_EQ(image.GetWidth(), 8192);
  EXPECT_EQ(image.GetHeight(), 8192);
  if (growth >= 0) {
    // 3 bytes a pixel over 2^26 pixels plus a quarter allows one picture's pixels.
    EXPECT_LT(growth, 3ll * 8192 * 8192 * 5 / 4) << "one picture of 2^26 pixels";
  }
}

// Coordinates and sizes of every range reach the player, which must
// neither overflow nor hand Qt rectangles that do: each file draws or is
// refused with the format's errors (the sanitizer build checks the rest).
TEST_F(MetafileTest, ExtremeCoordinatesAndSizesDrawOrAreRefused) {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const TRgbValue red = 0xFF0000;
  auto emf = [](const std::function<void(EmfBuilder&)>& records) {
    EmfBuilder e(40, 40);
    records(e);
    return e.Build();
  };
  // A red brush and a null pen selected.
  auto red_brush = [](EmfBuilder& e) {
    // A red brush in slot 1 and a null pen in slot 2, both selected.
    e.Add(39, {1, 0, 0x0000FF, 0}).Add(37, {1}).Add(38, {2, 5, 0, 0, 0}).Add(37, {2});
  };
  // A region's data: one rectangle.
  auto region = [](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    // Region data: header size 32, type 1, one rectangle, 16 bytes of rectangles, the bounds, then
    // one rectangle equal to the bounds.
    return std::vector<std::int32_t>{32, 1, 1, 16, l, t, r, b, l, t, r, b};
  };
  // Appends the region data after a record's leading fields.
  auto with = [](std::vector<std::int32_t> head, const std::vector<std::int32_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    Bytes file;
    // When draws is true the load must succeed; when false, a refusal with either error kind is
    // accepted too.
    bool draws;
    Probes probes;
  };
  std::vector<Case> cases = {
      {"a header whose bounds are wider than an int, backwards",
       FromBase64("AQAAAGwAAAAAAAABAAAAzzkaAIBhAAAA////v////yoiBAAAIgQAACBFTUYAAAEAmAAAAKGhoaGhAwAAAAgIAAAAAAAAAA"
                  "AAAAAAAAEAAABsAAAAAAAAAAAAAAAoAAAAKAAAAAAAAAAAAAAAPQQ="),
       false,
       {}},
      {"FILLRGN over every coordinate fills the picture",
       emf([&](EmfBuilder& e) {
         // FILLRGN: empty bounds, 48 bytes of region data, brush slot 1 (never selected), over
         // every coordinate; both corners of the 40 x 40 picture must turn red.
         e.Add(39, {1, 0, 0x0000FF, 0}).Add(71, with({0, 0, 0, 0, 48, 1}, region(kMin, kMin, kMax, kMax)));
       }),
       true,
       {{{0, 0}, red}, {{39, 39}, red}}},
      {"FILLRGN at the lowest coordinates",
       emf([&](EmfBuilder& e) {
         // A zero-size region at the lowest corner fills nothing, so (0, 0) stays white.
         e.Add(39, {1, 0, 0x0000FF, 0}).Add(71, with({0, 0, 0, 0, 48, 1}, region(kMin, kMin, kMin, kMin)));
       }),
       true,
       {{{0, 0}, 0xFFFFFF}}},
      {"EXTSELECTCLIPRGN over every coordinate clips nothing away",
       emf([&](EmfBuilder& e) {
         red_brush(e);
         // Mode 5 with the widest region leaves the rectangle drawn afterwards whole.
         e.Add(75, with({48, 5}, region(kMin, kMin, kMax, kMax))).Add(43, {0, 0, 41, 41});
       }),
       true,
       {{{20, 20}, red}}},
      {"FRAMERGN, INVERTRGN and PAINTRGN at the ends of the range",
       emf([&](EmfBuilder& e) {
         red_brush(e);
         // FRAMERGN with frame width and height INT32_MAX; then INVERTRGN and PAINTRGN with
         // regions whose corners are swapped.
         e.Add(72, with({0, 0, 0, 0, 48, 1, kMax, kMax}, region(kMin, kMin, kMax, kMax)));
         e.Add(73, with({0, 0, 0, 0, 48}, region(kMax, kMax, kMin, kMin)));
         e.Add(74, with({0, 0, 0, 0, 48}, region(kMin, kMax, kMax, kMin)));
       }),
       true,
       {}},
      {"STRETCHDIBITS from and to the ends of the range",
       emf([&](EmfBuilder& e) {
         e.AddBytes(81, [] {
           // Destination at INT32_MIN; source at INT32_MAX, sized INT32_MIN by INT32_MAX;
           // destination sized INT32_MAX by INT32_MIN. A 1 x 1 bitmap header sits at 80 with 4
           // bytes of bits at 120.
           std::vector<std::int32_t> f = {0,    0,  0,  0,   kMin, kMin, kMax,     kMax, kMin,
                                          kMax, 80, 40, 120, 4,    0,    0xCC0020, kMax, kMin};
           Bytes b;
           for (std::int32_t v : f) PutLeU32(b, static_cast<std::uint32_t>(v));
           const Bytes info = DibHeader(1, 1, 24, 0);
           b.insert(b.end(), info.begin(), info.end());
           b.insert(b.end(), {0, 0, 255, 0});
           return b;
         }());
       }),
       true,
       {}},
      {"MASKBLT with a source and mask far away",
       emf([&](EmfBuilder& e) {
         // A destination over the whole picture, with the source at INT32_MAX and the mask at
         // INT32_MIN.
         e.AddBytes(78, MaskBltRecord({0, 0, 40, 40}, 0x55CC0020, true, {kMax, kMax}, {kMin, kMin}));
       }),
       true,
       {}},
      {"MASKBLT of the widest destination",
       emf([&](EmfBuilder& e) {
         e.AddBytes(78, MaskBltRecord({kMin, kMin, kMax, kMax}, 0x55CC0020, true, {kMin, kMin}, {kMax, kMax}));
       }),
       true,
       {}},
      {"PLGBLT of a source wider than an int",
       emf([&](EmfBuilder& e) {
         // Source origin and size are both INT32_MAX, so origin plus size goes past 32 bits.
         e.AddBytes(79, PlgBltRecord({0, 0, 40, 0, 0, 40}, {kMax, kMax, kMax, kMax}, false));
       }),
       true,
       {}},
      {"PLGBLT to the ends of the range",
       emf([&](EmfBuilder& e) {
         e.AddBytes(79,
                    PlgBltRecord({kMin, kMin, kMax, kMin, kMin, kMax}, {kMin, kMin, kMax, kMax}, true, {kMax, kMin}));
       }),
       true,
       {}},
      {"a clip path through the ends of the range",
       emf([&](EmfBuilder& e) {
         red_brush(e);
         // The clip path is a triangle through (INT32_MIN, INT32_MIN), (INT32_MAX, 0) and (0,
         // INT32_MAX), selected with mode 5.
         e.Add(59, {}).Add(3, {0, 0, 0, 0, 3, kMin, kMin, kMax, 0, 0, kMax}).Add(60, {}).Add(67, {5});
         e.Add(43, {0, 0, 41, 41});
       }),
       true,
       {}},
      {"a clip path through far points, magnified",
       emf([&](EmfBuilder& e) {
         red_brush(e);
         // A world transform scales both axes by 10^6 before the same path is built.
         e.Add(35, {FloatBits(1e6f), 0, 0, FloatBits(1e6f), 0, 0});
         e.Add(59, {}).Add(3, {0, 0, 0, 0, 3, kMin, kMin, kMax, 0, 0, kMax}).Add(60, {}).Add(67, {5});
         e.Add(43, {0, 0, 41, 41});
       }),
       true,
       {}},
      {"opaque text in the widest rectangle",
       emf([&](EmfBuilder& e) {
         Bytes text;
         // EXTTEXTOUTW with options 2 and a rectangle from INT32_MIN to INT32_MAX, holding 1
         // character at offset 76.
         for (std::int32_t v : {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 76, 2, kMin, kMin, kMax, kMax, 0}) {
           PutLeU32(text, static_cast<std::uint32_t>(v));
         }
         const Bytes a = Utf16(u"A");
         text.insert(text.end(), a.begin(), a.end());
         e.AddBytes(84, text);
       }),
       true,
       {}},
  };
  // Every record kind with all its fields at one end of the range, the
  // other, or alternating: each draws what it can or is refused.
  for (std::uint32_t type = 2; type <= 122; ++type) {
    if (type == 14) continue;  // the end of the file
    // Types 2 to 122 without 14 are 120 kinds; each gets 40 fields all INT32_MIN, all INT32_MAX,
    // or alternating, making 360 cases.
    for (const std::array<std::int32_t, 2>& pattern :
         {std::array{kMin, kMin}, std::array{kMax, kMax}, std::array{kMin, kMax}}) {
      std::vector<std::int32_t> fields(40);
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = pattern[i % 2];
      // The lambda takes type and fields by reference, but emf runs it at once, so each file holds
      // that iteration's values.
      cases.push_back({"a record with its fields at the range's ends",
                       emf([&](EmfBuilder& e) { e.Add(type, fields); }),
                       false,
                       {}});
    }
  }
  // The same for every Windows metafile record kind, on a box as large as
  // the placeable header allows.
  for (const std::uint16_t function :
       {0x0102, 0x0103, 0x0104, 0x0106, 0x0127, 0x012C, 0x012A, 0x012B, 0x0228, 0x0429, 0x0213,
        0x0214, 0x0220, 0x0415, 0x0416, 0x0418, 0x041B, 0x041F, 0x061C, 0x0817, 0x081A, 0x0830,
        0x0324, 0x0325, 0x0538, 0x02FA, 0x02FC, 0x02FB, 0x06FF, 0x0521, 0x0A32, 0x061D, 0x0940,
        0x0B41, 0x0F43, 0x0D33, 0x020B, 0x020C, 0x020D, 0x020E, 0x020F, 0x0211, 0x0410, 0x0412}) {
    for (const std::array<std::int32_t, 2>& pattern :
         {std::array{-32768, -32768}, std::array{32767, 32767}, std::array{-32768, 32767}}) {
      // 24 words per record, in the same three patterns but at the ends of the 16-bit range: 44
      // functions times 3 is 132 cases.
      std::vector<std::int32_t> words(24);
      for (std::size_t i = 0; i < words.size(); ++i) words[i] = pattern[i % 2];
      // A box of 32767 x 32767 units at 1 unit per inch. A region record in slot 0 and a rectangle
      // come before the record under test.
      WmfBuilder w(32767, 32767, 1);
      w.Add(0x06FF, {0, 6, 0, 0, 26, 1, 2, 0, 0, 40, 40, 2, 0, 40, 0, 40, 2}).Add(0x041B, {40, 40, 0, 0});
      cases.push_back(
          {"a Windows record with its words at the range's ends", w.Add(function, words).Build(), false, {}});
    }
  }
  // The cap of 65,536 pixels for this thread holds for every case; each picture loaded must fit
  // it.
  const TThreadPixelCap cap(1 << 16);
  for (const Case& c : cases) {
    TMetaFileGraphic image;
    // Exceptions of any other kind reach the test framework and fail the case.
    try {
      Load(c.file, image);
      EXPECT_LE(static_cast<std::uint64_t>(image.GetWidth()) * image.GetHeight(), 1u << 16) << c.name;
    } catch (const EInvalidGraphic& error) {
      EXPECT_FALSE(c.draws) << c.name << ": " << error.what();
    } catch (const EZuzezeriError& error) {
      EXPECT_FALSE(c.draws) << c.name << ": " << error.what();
    }
    // Probes run after a refusal too; only cases that must draw list any.
    for (const auto& [at, colour] : c.probes) {
      EXPECT_EQ(image.GetPixel(at.x(), at.y()), colour) << c.name << " at " << at.x() << "," << at.y();
    }
  }
}

}  // namespace
}  // namespace pictova::imaging
