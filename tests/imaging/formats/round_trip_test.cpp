// Round trips against the independent tools, in both directions: files we
// write read the same in ImageMagick, and files that ImageMagick, netpbm and
// tiffcp write read the same in our classes (compare -metric AE 0).

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/bitmap_graphic.h"
#include "imaging/formats/dcx_graphic.h"
#include "imaging/formats/pcx_graphic.h"
#include "imaging/formats/png_graphic.h"
#include "imaging/formats/ppm_graphic.h"
#include "imaging/formats/tga_graphic.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/negative_transform.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Maker = std::function<std::unique_ptr<TDibGraphic>()>;

// Text pieces joined (a file name).
std::string Join(std::initializer_list<std::string> parts) {
  // Concatenates the pieces with nothing between them, so callers supply their own dots and
  // underscores, as in "f" + format number + "." + extension.
  std::string text;
  for (const std::string& p : parts) text += p;
  return text;
}

// Returns a factory that builds a new default-constructed T on every call, so one case can make a
// writer and, separately, a fresh reader of the same class without the two sharing state.
template <class T>
Maker Make() {
  return [] { return std::make_unique<T>(); };
}

// How the independent side reads a file. ImageMagick keeps a TGA file's
// row order as orientation data (-auto-orient applies it) and reads 1-bit
// PCX files with 0 as white whatever their palette says, so 1-bit PCX files
// are read with netpbm's pcxtoppm.
enum Checker { kMagick, kMagickOriented, kNetpbmPcx };

// The six DIB formats tried with every writer that takes them; the loops below go through them in
// this order.
const TDibFormat kAllFormats[] = {ifBilevel, ifGrayShades16, ifGrayShades256, ifColor16, ifColor256, ifColor24};

// Fixture for all round trips; each helper writes its intermediate files (references, checker
// PPMs, extracted pages) through Path, next to the file under test, with suffixes added to that
// file's name.
class RoundTripTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override {
    // Every test compares through ImageMagick, so convert and compare are required for the whole
    // fixture; tiffcp is required only by the one test that uses it.
    PICTOVA_REQUIRE_TOOL("convert");
    PICTOVA_REQUIRE_TOOL("compare");
  }
  // The file as the checker reads it: the file itself for ImageMagick,
  // else a PPM the checker made of it.
  std::filesystem::path Checked(const std::filesystem::path& file, Checker checker) {
    const std::filesystem::path decoded = file.string() + ".checked.ppm";
    switch (checker) {
      case kMagick:
        // ImageMagick reads the file itself, so no intermediate PPM is made and compare gets the
        // original path.
        return file;
      case kMagickOriented:
        // -auto-orient applies the row order recorded in the TGA file, so a bottom-up file and a
        // top-down file of the same picture both become the same top-down PPM.
        test::RunTool({"convert", file.string(), "-auto-orient", decoded.string()});
        return decoded;
      case kNetpbmPcx: {
        std::filesystem::path pcx = file;
        if (file.extension() == ".dcx") {  // the first page starts after the 4100-byte table
          const auto bytes = pictova::test::ReadBytes(file);
          pcx = file.string() + ".page1.pcx";
          pictova::test::WriteBytes(pcx, std::vector<std::uint8_t>(bytes.begin() + 4100, bytes.end()));
        }
        // RunTool hands back the tool's standard output, which for pcxtoppm is the PPM itself, so
        // it is saved as the decoded file.
        pictova::test::WriteFile(decoded, test::RunTool({"pcxtoppm", pcx.string()}));
        return decoded;
      }
    }
    // Reached only for a value outside the three enumerators, which then falls back to reading the
    // file directly.
    return file;
  }
  // TGA files always go through -auto-orient, whatever their depth; PCX and DCX files go through
  // pcxtoppm only when bilevel; everything else, 8-bit PCX included, is read by ImageMagick
  // directly.
  static Checker CheckerFor(const std::string& name, TDibFormat format) {
    if (name.ends_with(".tga")) return kMagickOriented;
    if ((name.ends_with(".pcx") || name.ends_with(".dcx")) && format == ifBilevel) return kNetpbmPcx;
    return kMagick;
  }
  // Writes `image` with a class and checks the checker's reading of the
  // file and ours against the picture.
  void ExpectWrittenFileReads(TDibGraphic& writer, const TDibGraphic& picture, const std::string& name,
                              const Maker& reader) {
    // Assign gives the writer the picture before saving; the picture itself then stays the
    // reference for both readings below.
    writer.Assign(&picture);
    const auto file = Path(name);
    writer.SaveToFile(file.string());
    const auto reference = Path(name + ".ref.ppm");
    // The reference is the picture saved as a PPM (<name>.ref.ppm), so compare sees the expected
    // pixels in a format independent of the one under test.
    test::WritePpm(picture, reference);
    // An AE of 0 means compare counted no pixel that differs between the checker's reading and the
    // reference; the checker is chosen by the file name and the picture's own format.
    EXPECT_EQ(test::ImageMagickAE(Checked(file, CheckerFor(name, picture.ImageFormat())), reference), 0) << name;
    // A fresh reader from the factory loads the file, so nothing the writer kept in memory can
    // make the readback pass; this check runs even when the ImageMagick check has failed.
    auto back = reader();
    back->LoadFromFile(file.string());
    EXPECT_EQ(test::CountDifferentPixels(*back, picture), 0) << name;
  }
  // Makes a file with a tool from a picture and checks that our reading
  // of it equals the checker's (and, when `exact`, the picture).
  void ExpectToolFileReads(const std::vector<std::string>& tool, const TDibGraphic& picture,
                           const std::string& source_name, const std::string& name, const Maker& reader,
                           TDibFormat want_format, bool exact, bool checker_agrees) {
    // The tool's input is written first as <name>.<source>, e.g. "b1.bmp.s.pbm", so every case
    // gets its own source file.
    const auto source = Path(source_name);
    test::WriteReference(picture, source);
    std::vector<std::string> argv;
    std::string stdout_target;
    // Placeholders in a tool line: "{in}" becomes the source path, "{out}" the output path, an
    // argument such as "BMP3:{out}" keeps its prefix and gets the output path after it, and ">" is
    // not passed on but marks that the tool writes the file to standard output.
    for (const std::string& a : tool) {
      if (a == "{in}") {
        argv.push_back(source.string());
      } else if (a == "{out}") {
        argv.push_back(Path(name).string());
      } else if (a.rfind("{out}", 0) == std::string::npos && a.find(":{out}") != std::string::npos) {
        argv.push_back(a.substr(0, a.find("{out}")) + Path(name).string());
      } else if (a == ">") {
        stdout_target = name;
      } else {
        argv.push_back(a);
      }
    }
    // The tool's standard output is kept; in ">" cases it is the whole file, which is written
    // under the case's name before anything reads it.
    const std::string out = test::RunTool(argv);
    if (!stdout_target.empty()) pictova::test::WriteFile(Path(name), out);
    auto image = reader();
    image->LoadFromFile(Path(name).string());
    // The checker is chosen by the format our reader must report, so n1.pcx (ifBilevel) goes
    // through pcxtoppm while n4.pcx is read by ImageMagick.
    const auto checked = Checked(Path(name), CheckerFor(name, want_format));
    // Only the odd.ppm case turns this off; the format check and the exact-picture check below
    // still run for it.
    if (checker_agrees) {
      EXPECT_EQ(test::AEAgainstMagick(*image, checked, Path(name + ".ours.ppm")), 0) << name;
    }
    // The format is checked for every case, even where pixels are not compared with the picture;
    // the gray TGA files, for example, must come back as ifColor256.
    EXPECT_EQ(image->ImageFormat(), want_format) << name;
    // exact is false only for b8g.bmp, a gray picture written through a palette BMP and expected
    // as ifColor256, which is judged against the checker alone.
    if (exact) {
      EXPECT_EQ(test::CountDifferentPixels(*image, picture), 0) << name;
    }
  }
};

// Each writer class writes each listed format of a 37 x 23 picture, and the file is read both by
// the checker and by a new instance of the same class; TGA lists only the three formats its writer
// accepts, as the others make it throw ETgaError.
TEST_F(RoundTripTest, EveryWrittenFormatReadsTheSameInImageMagick) {
  struct Case {
    const char* extension;
    Maker make;
    std::vector<TDibFormat> formats;
  };
  const Case cases[] = {
      {"bmp", Make<TBitmapGraphic>(), {std::begin(kAllFormats), std::end(kAllFormats)}},
      {"pcx", Make<TPcxGraphic>(), {std::begin(kAllFormats), std::end(kAllFormats)}},
      {"dcx", Make<TDcxGraphic>(), {std::begin(kAllFormats), std::end(kAllFormats)}},
      {"png", Make<TPngGraphic>(), {std::begin(kAllFormats), std::end(kAllFormats)}},
      {"tif", Make<TTiffGraphic>(), {std::begin(kAllFormats), std::end(kAllFormats)}},
      {"tga", Make<TTgaGraphic>(), {ifGrayShades256, ifColor256, ifColor24}},
  };
  for (const Case& c : cases) {
    for (TDibFormat format : c.formats) {
      TDibGraphic picture;
      test::FillEveryIndex(picture, 37, 23, format, 3);
      auto writer = c.make();
      // Names are "f", the format's number and the extension, so each class and format pair writes
      // a file of its own.
      ExpectWrittenFileReads(*writer, picture, Join({"f", std::to_string(format), ".", c.extension}), c.make);
    }
  }
}

TEST_F(RoundTripTest, PortableFilesInTextAndBinary) {
  // Plain text files come first, then binary ones; BinaryFormat is set on the writer only, so the
  // fresh reader must recognise either kind from the file.
  for (bool binary : {false, true}) {
    for (TDibFormat format : kAllFormats) {
      TDibGraphic picture;
      test::FillEveryIndex(picture, 37, 23, format, 5);
      TPpmGraphic writer;
      writer.BinaryFormat = binary;
      // ifBilevel gives pbm, the other formats up to ifGrayShades256 give pgm, and the rest give
      // ppm; names look like "p" + format + "t.pgm", with "b." for binary.
      const char* extension = format == ifBilevel ? "pbm" : format <= ifGrayShades256 ? "pgm" : "ppm";
      ExpectWrittenFileReads(writer, picture,
                             Join({"p", std::to_string(format), binary ? "b." : "t.", extension}), Make<TPpmGraphic>());
    }
  }
}

TEST_F(RoundTripTest, EveryTiffCompressionReadsTheSameInImageMagick) {
  for (TDibFormat format : kAllFormats) {
    // Goes through the compression codes as plain integers from tcNone to tcLzw, so every code in
    // that range meets every format.
    for (int compression = tcNone; compression <= tcLzw; ++compression) {
      if (compression == tcJpeg) continue;  // lossy: TiffTest checks it
      TDibGraphic picture;
      test::FillEveryIndex(picture, 37, 23, format, 7);
      TTiffGraphic writer;
      writer.Assign(&picture);
      // SetCompression runs after Assign, so the writer already holds the picture's format when it
      // decides whether the compression is allowed; a refused pair throws EZuzezeriError and is
      // skipped before any file is written.
      try {
        writer.SetCompression(compression);
      } catch (const EZuzezeriError&) {
        continue;  // not allowed for this format
      }
      // Names are "c<format>_<compression>.tif", unique for each pair; the PPM reference is that
      // file name with ".ppm" added.
      const auto file = Path(Join({"c", std::to_string(format), "_", std::to_string(compression), ".tif"}));
      writer.SaveToFile(file.string());
      const auto reference = Path(file.filename().string() + ".ppm");
      test::WritePpm(picture, reference);
      EXPECT_EQ(test::ImageMagickAE(file, reference), 0) << file;
      TTiffGraphic back;
      back.LoadFromFile(file.string());
      EXPECT_EQ(test::CountDifferentPixels(back, picture), 0) << file;
      // Besides matching pixels, the file must record the compression that was set, so a file
      // written with any other scheme fails here.
      EXPECT_EQ(back.Compression(), compression) << file;
    }
  }
}

// Seven pictures feed a table of tool lines; each row gives the output name, its picture, the
// source extension, the tool line, our reader class and the format that reader must report.
TEST_F(RoundTripTest, FilesOfImageMagickAndNetpbmReadTheSame) {
  TDibGraphic bilevel, gray16, gray256, color16, color256, color24, gray4;
  test::FillEveryIndex(bilevel, 37, 23, ifBilevel, 1);
  test::FillEveryIndex(gray16, 37, 23, ifGrayShades16, 2);
  test::FillEveryIndex(gray256, 37, 23, ifGrayShades256, 3);
  test::FillEveryIndex(color16, 37, 23, ifColor16, 4);
  test::FillEveryIndex(color256, 30, 20, ifColor256, 5);
  test::FillPattern(color24, 37, 23, ifColor24, 6);
  // Four gray levels, for 2-bit files.
  gray4.NewImage(37, 23, ifGrayShades16, nullptr, 0, 0);
  // 5 * ((x + y) % 4) takes only the values 0, 5, 10 and 15 (x = 1, y = 2 gives 3, so index 15),
  // so the picture holds four levels of the 16-shade palette.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) gray4.SetPaletteIndex(x, y, static_cast<std::uint8_t>(5 * ((x + y) % 4)));

  // Rows may stop after `want`, in which case both flags keep their default of true.
  struct Case {
    const char* name;
    const TDibGraphic* picture;
    const char* source;
    std::vector<std::string> tool;
    Maker make;
    TDibFormat want;
    bool exact = true;           // the file holds the picture exactly
    bool checker_agrees = true;  // the checker reads the samples exactly
  };
  // Factories shared by the rows; each call still makes a new object.
  const Maker bmp = Make<TBitmapGraphic>(), pcx = Make<TPcxGraphic>(), tga = Make<TTgaGraphic>(),
              png = Make<TPngGraphic>(), ppm = Make<TPpmGraphic>();
  // Where the expected format differs from the picture's, the row gives what our reader reports:
  // gray pictures in palette BMP and in TGA files come back as ifColor256, and deepplain.pgm (the
  // 16-shade picture at maxval 4095) as ifGrayShades256.
  const Case cases[] = {
      // BMP by ImageMagick: every depth, RLE8, OS/2 headers; 16- and 32-bit
      // ones through the fallback reader.
      {"b1.bmp", &bilevel, "s.pbm", {"convert", "{in}", "-type", "bilevel", "BMP3:{out}"}, bmp, ifBilevel},
      {"b4.bmp", &color16, "s.ppm", {"convert", "{in}", "-type", "palette", "BMP3:{out}"}, bmp, ifColor16},
      {"b8.bmp", &color256, "s.ppm", {"convert", "{in}", "-type", "palette", "BMP3:{out}"}, bmp, ifColor256},
      {"b8g.bmp", &gray256, "s.pgm", {"convert", "{in}", "-type", "palette", "BMP3:{out}"}, bmp, ifColor256, false},
      {"b8r.bmp", &color256, "s.ppm", {"convert", "{in}", "-type", "palette", "-compress", "RLE", "BMP3:{out}"}, bmp,
       ifColor256},
      {"b24.bmp", &color24, "s.ppm", {"convert", "{in}", "BMP3:{out}"}, bmp, ifColor24},
      {"os2.bmp", &color24, "s.ppm", {"convert", "{in}", "BMP2:{out}"}, bmp, ifColor24},
      {"os2p.bmp", &color16, "s.ppm", {"convert", "{in}", "-type", "palette", "BMP2:{out}"}, bmp, ifColor16},
      {"b32.bmp", &color24, "s.ppm", {"convert", "{in}", "-alpha", "set", "BMP:{out}"}, bmp, ifColor24},
      // PCX by ImageMagick (8 and 24 bits) and netpbm (1 bit, 16 colours
      // in four planes and packed).
      {"i8.pcx", &color256, "s.ppm", {"convert", "{in}", "-type", "palette", "{out}"}, pcx, ifColor256},
      {"i24.pcx", &color24, "s.ppm", {"convert", "{in}", "{out}"}, pcx, ifColor24},
      {"n1.pcx", &bilevel, "s.ppm", {"ppmtopcx", "{in}", ">"}, pcx, ifBilevel},
      {"n4.pcx", &color16, "s.ppm", {"ppmtopcx", "{in}", ">"}, pcx, ifColor16},
      {"n4p.pcx", &color16, "s.ppm", {"ppmtopcx", "-packed", "{in}", ">"}, pcx, ifColor16},
      {"n8.pcx", &color256, "s.ppm", {"ppmtopcx", "-8bit", "{in}", ">"}, pcx, ifColor256},
      {"n24.pcx", &color24, "s.ppm", {"ppmtopcx", "-24bit", "{in}", ">"}, pcx, ifColor24},
      // TGA: colour-mapped, gray and true colour, plain and run-length.
      // (ImageMagick writes rows as they are and marks the order: -flip with
      // BottomLeft gives bottom-up files, TopLeft top-down ones.)
      {"c.tga", &color256, "s.ppm", {"convert", "{in}", "-flip", "-orient", "BottomLeft", "-type", "palette", "{out}"},
       tga, ifColor256},
      {"cr.tga", &color256, "s.ppm", {"convert", "{in}", "-orient", "TopLeft", "-type", "palette", "-compress", "RLE",
                                      "{out}"}, tga, ifColor256},
      {"g.tga", &gray256, "s.pgm", {"convert", "{in}", "-orient", "TopLeft", "-type", "grayscale", "{out}"}, tga,
       ifColor256},
      {"gr.tga", &gray256, "s.pgm", {"convert", "{in}", "-flip", "-orient", "BottomLeft", "-type", "grayscale",
                                     "-compress", "RLE", "{out}"}, tga, ifColor256},
      {"t.tga", &color24, "s.ppm", {"convert", "{in}", "-flip", "-orient", "BottomLeft", "{out}"}, tga, ifColor24},
      {"tr.tga", &color24, "s.ppm", {"convert", "{in}", "-orient", "TopLeft", "-compress", "RLE", "{out}"}, tga,
       ifColor24},
      {"t32.tga", &color24, "s.ppm", {"convert", "{in}", "-orient", "TopLeft", "-type", "TrueColorAlpha", "{out}"},
       tga, ifColor24},
      {"nm.tga", &color256, "s.ppm", {"pamtotga", "-cmap", "{in}", ">"}, tga, ifColor256},
      {"ng.tga", &gray256, "s.pgm", {"pamtotga", "-mono", "-norle", "{in}", ">"}, tga, ifColor256},
      // PNG: every colour type and depth, 16-bit samples, alpha, interlace.
      {"g1.png", &bilevel, "s.pbm", {"convert", "{in}", "-define", "png:bit-depth=1", "-define", "png:color-type=0",
                                     "PNG:{out}"}, png, ifBilevel},
      {"g2.png", &gray4, "s.pgm", {"convert", "{in}", "-define", "png:bit-depth=2", "-define", "png:color-type=0",
                                   "PNG:{out}"}, png, ifGrayShades16},
      {"g4.png", &gray16, "s.pgm", {"convert", "{in}", "-define", "png:bit-depth=4", "-define", "png:color-type=0",
                                    "-define", "png:exclude-chunks=gAMA,cHRM", "PNG:{out}"}, png, ifGrayShades16},
      {"g8.png", &gray256, "s.pgm", {"convert", "{in}", "-define", "png:exclude-chunks=gAMA,cHRM", "PNG:{out}"}, png,
       ifGrayShades256},
      {"g16.png", &gray256, "s.pgm", {"convert", "{in}", "-depth", "16", "-define", "png:exclude-chunks=gAMA,cHRM",
                                      "PNG:{out}"}, png, ifGrayShades256},
      {"ga.png", &gray256, "s.pgm", {"convert", "{in}", "-alpha", "opaque", "-define", "png:color-type=4",
                                     "-define", "png:exclude-chunks=gAMA,cHRM", "PNG:{out}"}, png, ifGrayShades256},
      {"p4.png", &color16, "s.ppm", {"convert", "{in}", "-define", "png:bit-depth=4", "-define", "png:color-type=3",
                                     "-define", "png:exclude-chunks=gAMA,cHRM", "PNG:{out}"}, png, ifColor16},
      {"p8.png", &color256, "s.ppm", {"convert", "{in}", "-define", "png:exclude-chunks=gAMA,cHRM", "PNG8:{out}"}, png,
       ifColor256},
      {"c24.png", &color24, "s.ppm", {"convert", "{in}", "-define", "png:exclude-chunks=gAMA,cHRM", "PNG24:{out}"},
       png, ifColor24},
      {"c48.png", &color24, "s.ppm", {"convert", "{in}", "-define", "png:exclude-chunks=gAMA,cHRM", "PNG48:{out}"},
       png, ifColor24},
      {"c32.png", &color24, "s.ppm", {"convert", "{in}", "-define", "png:exclude-chunks=gAMA,cHRM", "PNG32:{out}"},
       png, ifColor24},
      {"ci.png", &color24, "s.ppm", {"convert", "{in}", "-interlace", "PNG", "-define", "png:exclude-chunks=gAMA,cHRM",
                                     "PNG24:{out}"}, png, ifColor24},
      // Portable files by netpbm: plain, raw and 16-bit samples.
      {"plain.pbm", &bilevel, "s.pbm", {"pnmtoplainpnm", "{in}", ">"}, ppm, ifBilevel},
      {"plain.pgm", &gray256, "s.pgm", {"pnmtoplainpnm", "{in}", ">"}, ppm, ifGrayShades256},
      {"plain.ppm", &color24, "s.ppm", {"pnmtoplainpnm", "{in}", ">"}, ppm, ifColor24},
      {"raw.pbm", &bilevel, "s.pbm", {"pnmtopnm", "{in}", ">"}, ppm, ifBilevel},
      {"deep.pgm", &gray256, "s.pgm", {"pamdepth", "65535", "{in}", ">"}, ppm, ifGrayShades256},
      {"deep.ppm", &color24, "s.ppm", {"pamdepth", "65535", "{in}", ">"}, ppm, ifColor24},
      // ImageMagick's reading of maxval 1000 rounds otherwise; the picture is
      // what counts.
      {"odd.ppm", &color24, "s.ppm", {"pamdepth", "1000", "{in}", ">"}, ppm, ifColor24, true, false},
      {"deepplain.pgm", &gray16, "s.pgm", {"sh", "-c", "pamdepth 4095 \"$0\" | pnmtoplainpnm", "{in}", ">"}, ppm,
       ifGrayShades256},
  };
  // The source is named after the output plus its source extension, so rows that share a picture
  // still write separate source files.
  for (const Case& c : cases) {
    ExpectToolFileReads(c.tool, *c.picture, std::string(c.name) + "." + c.source, c.name, c.make, c.want, c.exact,
                        c.checker_agrees);
  }
}

// tiffcp recompresses one base TIFF per picture into each listed compression; each copy must load
// in TTiffGraphic with the expected format and match ImageMagick's reading of that same copy, and
// none is compared with the original picture.
TEST_F(RoundTripTest, EveryTiffCompressionOfTiffcpReadsTheSame) {
  PICTOVA_REQUIRE_TOOL("tiffcp");
  TDibGraphic bilevel, gray16, gray256, color256, color24, color16, two_colours, four_colours;
  test::FillEveryIndex(bilevel, 37, 23, ifBilevel, 1);
  test::FillEveryIndex(gray16, 37, 23, ifGrayShades16, 2);
  test::FillEveryIndex(gray256, 37, 23, ifGrayShades256, 3);
  test::FillEveryIndex(color256, 30, 20, ifColor256, 5);
  test::FillPattern(color24, 37, 23, ifColor24, 6);
  test::FillEveryIndex(color16, 37, 23, ifColor16, 4);
  // Palettes of 2 and 4 colours, for 1- and 2-bit palette pages.
  two_colours.NewImage(37, 23, ifColor16, nullptr, 0, 0);
  four_colours.NewImage(37, 23, ifColor16, nullptr, 0, 0);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      // (x * 3 + y) % 5 below 2 picks 4, else 9: x = 0, y = 0 gives 0 and index 4, while x = 1, y
      // = 0 gives 3 and index 9.
      two_colours.SetPaletteIndex(x, y, static_cast<std::uint8_t>((x * 3 + y) % 5 < 2 ? 4 : 9));
      // 2 + (x + 2 * y) % 4 runs through 2, 3, 4 and 5; x = 1, y = 1 gives 2 + 3 = 5.
      four_colours.SetPaletteIndex(x, y, static_cast<std::uint8_t>(2 + (x + 2 * y) % 4));
    }
  }
  // One base file per row: `make` builds it from the source, and each entry of `compressions` is
  // passed to tiffcp -c as it stands.
  struct Base {
    const char* name;
    const TDibGraphic* picture;
    const char* source;
    std::vector<std::string> make;
    std::vector<std::string> compressions;
    TDibFormat want;
  };
  const Base bases[] = {
      // 1 bit both ways round: ImageMagick writes min-is-black, netpbm's
      // pamtotiff -miniswhite the fax way. Fax codes of a min-is-black page
      // read min-is-white all the same, so those pages come out inverted
      // against ImageMagick's reading.
      {"bw", &bilevel, "s.pbm", {"convert", "{in}", "{out}"},
       {"none", "packbits", "g3", "g3:2d", "g4", "lzw", "zip"}, ifBilevel},
      {"fax", &bilevel, "s.pbm", {"sh", "-c", "pamtotiff -miniswhite \"$0\" > \"$1\"", "{in}", "{out}"},
       {"none", "g3", "g3:2d", "g4"}, ifBilevel},
      {"g4bit", &gray16, "s.pgm", {"convert", "{in}", "-depth", "4", "{out}"}, {"none", "packbits", "lzw", "zip"},
       ifGrayShades16},
      {"g8bit", &gray256, "s.pgm", {"convert", "{in}", "{out}"}, {"none", "packbits", "lzw", "zip"}, ifGrayShades256},
      {"pal", &color256, "s.ppm", {"convert", "{in}", "-type", "palette", "{out}"}, {"none", "packbits", "lzw", "zip"},
       ifColor256},
      {"pal1", &two_colours, "s.ppm", {"convert", "{in}", "-type", "palette", "-depth", "1", "{out}"},
       {"none", "packbits", "lzw"}, ifColor16},
      {"pal2", &four_colours, "s.ppm", {"convert", "{in}", "-type", "palette", "-depth", "2", "{out}"},
       {"none", "lzw"}, ifColor16},
      {"pal4", &color16, "s.ppm", {"convert", "{in}", "-type", "palette", "-depth", "4", "{out}"},
       {"none", "packbits", "lzw", "zip"}, ifColor16},
      {"rgb", &color24, "s.ppm", {"convert", "{in}", "{out}"}, {"none", "packbits", "lzw", "zip", "jpeg:r"},
       ifColor24},
      {"tiles", &color24, "s.ppm", {"convert", "{in}", "{out}"}, {"none", "lzw"}, ifColor24},
  };
  for (const Base& b : bases) {
    // The picture goes to <name>.<source> and the tool writes <name>.base.tif, which stays the
    // input of every tiffcp copy in this row.
    const auto source = Path(std::string(b.name) + "." + b.source);
    test::WriteReference(*b.picture, source);
    const auto base = Path(std::string(b.name) + ".base.tif");
    std::vector<std::string> argv;
    // Only the whole arguments "{in}" and "{out}" are replaced; the "fax" shell line receives them
    // as $0 and $1.
    for (const auto& a : b.make) argv.push_back(a == "{in}" ? source.string() : a == "{out}" ? base.string() : a);
    test::RunTool(argv);
    for (const std::string& compression : b.compressions) {
      // The part after a colon is dropped from the name, except that ":2d" adds "2d": "g3" and
      // "g3:2d" give bw_g3.tif and bw_g32d.tif, and "jpeg:r" gives rgb_jpeg.tif.
      const auto file = Path(std::string(b.name) + "_" + compression.substr(0, compression.find(':')) +
                             (compression.find(":2d") != std::string::npos ? "2d" : "") + ".tif");
      std::vector<std::string> copy = {"tiffcp", "-c", compression};
      // The "tiles" row differs from "rgb" only here, where tiffcp writes its copies as 16 x 16
      // tiles.
      if (std::string(b.name) == "tiles") copy.insert(copy.end(), {"-t", "-w", "16", "-l", "16"});
      copy.insert(copy.end(), {base.string(), file.string()});
      test::RunTool(copy);
      TTiffGraphic image;
      image.LoadFromFile(file.string());
      // The format is checked before any inversion, so the bw fax pages must still load as
      // ifBilevel.
      EXPECT_EQ(image.ImageFormat(), b.want) << file;
      // For the bw base, every compression starting with "g" (g3, g3:2d, g4) is inverted before
      // comparing; the fax base is already min-is-white and is compared as read.
      if (std::string(b.name) == "bw" && compression.rfind("g", 0) == 0) TNegativeTransform().Apply(image);
      // The copy is compared with ImageMagick's reading of the same file, so the lossy "jpeg:r"
      // copy is judged against that decode and not against the picture.
      EXPECT_EQ(test::AEAgainstMagick(image, file, Path(file.filename().string() + ".ppm")), 0) << file;
    }
  }
}

}  // namespace
}  // namespace pictova::imaging
