// TPdfGraphic: files as qpdf, pdfimages and pdftoppm see them, files that
// img2pdf writes, and the reader's refusals of broken structure.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/file_stream.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/pdf_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/tiff_directory.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const TMemoryStream& stream) { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

TMemoryStream StreamOf(const std::string& text) { return TMemoryStream(Bytes(text.begin(), text.end())); }

// A PDF put together from object bodies (object n is bodies[n - 1]), with a
// correct cross-reference table. Objects numbered in `after_end` come after
// the "%%EOF" line, as the end of a file cut short.
std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailer_extra = "",
                     const std::vector<std::size_t>& after_end = {}) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets(bodies.size());
  auto object = [&](std::size_t i) {
    offsets[i] = pdf.size();
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i];
  };
  auto late = [&after_end](std::size_t i) {
    return std::find(after_end.begin(), after_end.end(), i + 1) != after_end.end();
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (late(i)) continue;
    object(i);
    pdf += "\nendobj\n";
  }
  std::string tail;
  std::swap(tail, pdf);
  const std::size_t xref_at = tail.size();
  std::string table = "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  std::string end = "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra +
                    " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  // Late objects start where the table and trailer end: their entries have
  // fixed widths, so the length is known before the offsets.
  pdf = tail;
  const std::size_t late_at = xref_at + table.size() + 20 * bodies.size() + end.size();
  pdf.resize(late_at, ' ');
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (late(i)) object(i);
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    table += line;
  }
  pdf.replace(xref_at, table.size() + end.size(), table + end);
  return pdf;
}

// A one-page PDF around an 8 x 4 gray image of uncoded samples.
std::vector<std::string> GrayPageBodies(const std::string& resources = "<< /XObject << /Im1 4 0 R >> >>") {
  std::string samples;
  for (int i = 0; i < 32; ++i) samples.push_back(static_cast<char>(i * 8));
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 72 36] >>",
          "<< /Type /Page /Parent 2 0 R /Resources " + resources + " >>",
          "<< /Type /XObject /Subtype /Image /Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray "
          "/Length 32 >>\nstream\n" +
              samples + "\nendstream",
          "<< /XObject << /Im1 4 0 R >> >>"};
}

class PdfTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override { RegisterImageFormats(); }

  std::filesystem::path Save(const TMemoryStream& stream, const std::string& name) {
    pictova::test::WriteBytes(Path(name), stream.Bytes());
    return Path(name);
  }
  void ExpectQpdfClean(const std::filesystem::path& file) {
    const auto r = pictova::test::Run({"qpdf", "--check", file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No syntax or stream encoding errors"), std::string::npos) << r.out;
  }
  struct ListedImage {
    int page, width, height;
    std::string color, bpc, enc;
  };
  std::vector<ListedImage> PdfImages(const std::filesystem::path& file) {
    const auto r = pictova::test::Run({"pdfimages", "-list", file.string()});
    EXPECT_TRUE(r.ok()) << r.err;
    std::vector<ListedImage> images;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      ListedImage i;
      std::string num, type, comp;
      f >> i.page >> num >> type >> i.width >> i.height >> i.color >> comp >> i.bpc >> i.enc;
      images.push_back(i);
    }
    return images;
  }
  // Page `page` rendered by pdftoppm at `dpi` as gray or colour.
  void Render(const std::filesystem::path& file, int page, int dpi, bool gray, TDibGraphic& out) {
    const std::string p = std::to_string(page);
    std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(dpi), "-f", p, "-l", p};
    if (gray) argv.push_back("-gray");
    argv.push_back(file.string());
    const auto r = pictova::test::Run(argv);
    ASSERT_TRUE(r.ok()) << r.err;
    test::ParsePnm(r.out, out);
  }
};

TEST_F(PdfTest, OnePageFileHasTheWrittenLayoutAndPassesQpdf) {
  PICTOVA_REQUIRE_TOOL("qpdf");
  PICTOVA_REQUIRE_TOOL("pdfimages");
  TDibGraphic smooth;
  test::FillSmooth(smooth, 300, 200);
  TPdfGraphic pdf;
  pdf.Assign(&smooth);
  pdf.SetXDpi(100);
  pdf.SetYDpi(100);
  TMemoryStream out;
  pdf.SaveToStream(out);
  const std::string text = Text(out);

  EXPECT_EQ(text.substr(0, 13), "%PDF-1.3\xFF\xFE\xFD\r\n");
  EXPECT_NE(text.find("/MediaBox [0 0 216 144]\r\n"), std::string::npos);
  EXPECT_NE(text.find("q\r\n1 0 0 1 0 0 cm\r\n216 0 0 144 0 0 cm\r\n/Im7 Do\r\nQ\r\n"), std::string::npos);
  EXPECT_NE(text.find("xref\r\n0 8\r\n0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_NE(text.find("3 0 obj\r\n<</Type /Page\r\n"), std::string::npos);
  EXPECT_NE(text.find("4 0 obj\r\n<< /XObject << /Im7 7 0 R >>\r\n/Font << >>\r\n>>\r\nendobj"), std::string::npos);
  EXPECT_NE(text.find("/Creator (TPdfGraphic)\r\n"), std::string::npos);
  const std::size_t date = text.find("/CreationDate (D:");
  ASSERT_NE(date, std::string::npos);
  EXPECT_EQ(text.substr(date + 31, 3), ")\r\n") << text.substr(date, 40);
  EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n");
  // Objects in the order 1, 2, 3, 4, 7, 6, 5.
  std::vector<std::size_t> at;
  for (int n : {1, 2, 3, 4, 7, 6, 5}) at.push_back(text.find("\r\n" + std::to_string(n) + " 0 obj\r\n"));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);

  const auto file = Save(out, "one.pdf");
  ExpectQpdfClean(file);
  const auto images = PdfImages(file);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, 300);
  EXPECT_EQ(images[0].height, 200);
  EXPECT_EQ(images[0].enc, "jpeg");
  EXPECT_EQ(images[0].color, "rgb");

  TPdfGraphic back;
  back.LoadFromFile(file.string());
  EXPECT_EQ(back.GetWidth(), 300);
  EXPECT_EQ(back.GetXDpi(), 100);
  EXPECT_EQ(back.GetYDpi(), 100);
  EXPECT_LT(test::MeanChannelDifference(back, smooth), 2.0);

  TDibGraphic rendered;
  Render(file, 1, 100, false, rendered);
  ASSERT_EQ(rendered.GetWidth(), 300);
  ASSERT_EQ(rendered.GetHeight(), 200);
  EXPECT_LT(test::MeanChannelDifference(rendered, smooth), 2.5);
}

TEST_F(PdfTest, BlackAndWhitePagesAreGroup4AndComeBackExactly) {
  PICTOVA_REQUIRE_TOOL("qpdf");
  PICTOVA_REQUIRE_TOOL("pdftoppm");
  TDibGraphic bits;
  test::FillPattern(bits, 203, 97, ifBilevel, 3);
  // Blocks as well as noise, so that the coder has runs to code.
  for (int y = 10; y < 60; ++y) {
    for (int x = 20; x < 150; ++x) bits.SetPaletteIndex(x, y, (x / 16 + y / 16) & 1);
  }
  TPdfGraphic pdf;
  pdf.Assign(&bits);
  pdf.SetXDpi(72);
  pdf.SetYDpi(72);
  TMemoryStream out;
  pdf.SaveToStream(out);
  EXPECT_NE(Text(out).find("/Filter [/CCITTFaxDecode] /DecodeParms[<< /Columns 203 /Rows 97 /K -1 >>]"),
            std::string::npos);
  const auto file = Save(out, "bits.pdf");
  ExpectQpdfClean(file);
  const auto images = PdfImages(file);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].enc, "ccitt");
  EXPECT_EQ(images[0].bpc, "1");
  EXPECT_EQ(images[0].width, 203);

  TPdfGraphic back;
  back.LoadFromFile(file.string());
  EXPECT_EQ(back.ImageFormat(), ifBilevel);
  EXPECT_EQ(test::CountDifferentPixels(back, bits), 0);
  // pdftoppm smooths the edges of black and white images by a fraction of
  // a pixel: rendered four times larger, the centre of each 4 x 4 block is
  // the pixel.
  TDibGraphic large, rendered;
  Render(file, 1, 4 * 72, true, large);
  ASSERT_EQ(large.GetWidth(), 4 * bits.GetWidth());
  rendered.NewImage(bits.GetWidth(), bits.GetHeight(), ifColor24, nullptr, 0, 0);
  for (int y = 0; y < rendered.GetHeight(); ++y) {
    for (int x = 0; x < rendered.GetWidth(); ++x) {
      rendered.SetPixel(x, y, GreenOf(large.GetPixel(4 * x + 2, 4 * y + 2)) < 128 ? 0 : 0xFFFFFF);
    }
  }
  EXPECT_EQ(test::CountDifferentPixels(rendered, bits), 0);
}

TEST_F(PdfTest, EveryImageFormatIsWrittenAsItsPdfImage) {
  PICTOVA_REQUIRE_TOOL("pdfimages");
  struct Case {
    TDibFormat format;
    const char* color;
    const char* enc;
  } cases[] = {
      {ifBilevel, "gray", "ccitt"},      {ifGrayShades16, "gray", "jpeg"}, {ifGrayShades256, "gray", "jpeg"},
      {ifColor16, "rgb", "jpeg"},        {ifColor256, "rgb", "jpeg"},      {ifColor24, "rgb", "jpeg"},
  };
  for (const Case& c : cases) {
    TPdfGraphic pdf;
    test::FillPattern(pdf, 40, 30, c.format, 9);
    TMemoryStream out;
    pdf.SaveToStream(out);
    const auto file = Save(out, "format.pdf");
    const auto images = PdfImages(file);
    ASSERT_EQ(images.size(), 1u) << c.format;
    EXPECT_EQ(images[0].color, c.color) << c.format;
    EXPECT_EQ(images[0].enc, c.enc) << c.format;
    TPdfGraphic back;
    back.LoadFromFile(file.string());
    EXPECT_EQ(back.GetWidth(), 40);
    EXPECT_EQ(back.GetHeight(), 30);
  }
}

TEST_F(PdfTest, SeveralPagesAndAppendedPagesReadBackOneImagePerPage) {
  PICTOVA_REQUIRE_TOOL("qpdf");
  PICTOVA_REQUIRE_TOOL("pdfimages");
  std::vector<std::shared_ptr<TDibGraphic>> sources;
  for (int i = 0; i < 3; ++i) {
    auto image = std::make_shared<TDibGraphic>();
    if (i == 1) {
      test::FillPattern(*image, 64 + i, 40, ifBilevel, 7);
    } else {
      test::FillSmooth(*image, 64 + i, 40 + i);
    }
    sources.push_back(image);
  }
  TPdfGraphic writer;
  TMemoryStream out;
  writer.SaveImagesToStream(out, 3, [&](int i) { return sources[static_cast<std::size_t>(i - 1)]; });
  auto file = Save(out, "three.pdf");
  ExpectQpdfClean(file);
  auto images = PdfImages(file);
  ASSERT_EQ(images.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(images[static_cast<std::size_t>(i)].page, i + 1);
    EXPECT_EQ(images[static_cast<std::size_t>(i)].width, 64 + i);
  }
  EXPECT_EQ(images[1].enc, "ccitt");
  out.SetPosition(0);
  EXPECT_EQ(TPdfGraphic().GetImageCount(out), 3);
  TPdfGraphic page2;
  page2.SetLoadIndex(2);
  out.SetPosition(0);
  page2.LoadFromStream(out);
  EXPECT_EQ(test::CountDifferentPixels(page2, *sources[1]), 0);

  // Appending rewrites the file with a fourth page; the file shrinks or
  // grows to exactly the new layout.
  TPdfGraphic last;
  test::FillPattern(last, 20, 10, ifBilevel, 11);
  last.AppendToStream(out);
  file = Save(out, "four.pdf");
  ExpectQpdfClean(file);
  images = PdfImages(file);
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[3].page, 4);
  EXPECT_EQ(images[3].width, 20);
  TPdfGraphic page4;
  page4.SetLoadIndex(4);
  out.SetPosition(0);
  page4.LoadFromStream(out);
  EXPECT_EQ(test::CountDifferentPixels(page4, last), 0);
  EXPECT_EQ(Text(out).substr(out.Size() - 7), "%%EOF\r\n");
}

TEST_F(PdfTest, AppendingToAFileOnDiskGivesTwoPagesTheFirstCodedAgain) {
  PICTOVA_REQUIRE_TOOL("qpdf");
  TDibGraphic first_image;
  test::FillSmooth(first_image, 50, 40);
  TPdfGraphic first;
  first.Assign(&first_image);
  first.SaveToFile(Path("a.pdf").string());
  TPdfGraphic old_page;
  old_page.LoadFromFile(Path("a.pdf").string());

  TPdfGraphic second;
  test::FillSmooth(second, 30, 20);
  {
    TFileStream file(Path("a.pdf").string(), TFileStream::fmOpenReadWrite);
    second.AppendToStream(file);
  }
  ExpectQpdfClean(Path("a.pdf"));
  TPdfGraphic page1;
  page1.LoadFromFile(Path("a.pdf").string());
  // The old page was decoded and coded again: what comes back is the JPEG
  // coding of the first reading.
  TMemoryStream recoded;
  TJpegGraphic jpeg;
  jpeg.Assign(&old_page);
  jpeg.SaveToStream(recoded);
  recoded.SetPosition(0);
  TJpegGraphic expected;
  expected.LoadFromStream(recoded);
  EXPECT_EQ(test::CountDifferentPixels(page1, expected), 0);
  TFileStream check(Path("a.pdf").string(), TFileStream::fmOpenRead);
  EXPECT_EQ(TPdfGraphic().GetImageCount(check), 2);
}

TEST_F(PdfTest, Img2pdfFilesWithJpegAndFaxImagesReadBack) {
  PICTOVA_REQUIRE_TOOL("img2pdf");
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic smooth;
  test::FillSmooth(smooth, 64, 48);
  test::WriteReference(smooth, Path("smooth.ppm"));
  test::RunTool({"convert", Path("smooth.ppm").string(), "-quality", "90", Path("smooth.jpg").string()});
  TDibGraphic bits;
  test::FillPattern(bits, 70, 50, ifBilevel, 5);
  test::WriteReference(bits, Path("bits.ppm"));
  test::RunTool({"convert", Path("bits.ppm").string(), "-monochrome", "-compress", "group4", Path("bits.tif").string()});

  test::RunTool({"img2pdf", Path("smooth.jpg").string(), Path("bits.tif").string(), "-o", Path("two.pdf").string()});
  TFileStream file(Path("two.pdf").string(), TFileStream::fmOpenRead);
  ASSERT_EQ(TPdfGraphic().GetImageCount(file), 2);

  TPdfGraphic page1;
  file.SetPosition(0);
  page1.LoadFromStream(file);
  TJpegGraphic jpeg;
  jpeg.LoadFromFile(Path("smooth.jpg").string());
  EXPECT_EQ(test::CountDifferentPixels(page1, jpeg), 0);

  TPdfGraphic page2;
  page2.SetLoadIndex(2);
  file.SetPosition(0);
  page2.LoadFromStream(file);
  EXPECT_EQ(page2.ImageFormat(), ifBilevel);
  EXPECT_EQ(test::CountDifferentPixels(page2, bits), 0);
}

TEST_F(PdfTest, ResourcesByReferenceReadAsInlineOnes) {
  TMemoryStream inline_pdf = StreamOf(BuildPdf(GrayPageBodies()));
  TMemoryStream referenced = StreamOf(BuildPdf(GrayPageBodies("5 0 R")));
  TPdfGraphic a, b;
  a.LoadFromStream(inline_pdf);
  b.LoadFromStream(referenced);
  ASSERT_EQ(a.GetWidth(), 8);
  EXPECT_EQ(a.ImageFormat(), ifGrayShades256);
  EXPECT_EQ(a.GetPixel(1, 0), MakeRgbValue(8, 8, 8));
  EXPECT_EQ(a.GetPixel(7, 3), MakeRgbValue(248, 248, 248));
  EXPECT_EQ(a.GetXDpi(), 8);
  EXPECT_EQ(test::CountDifferentPixels(a, b), 0);

  // A page beyond the last leaves the image as it was.
  TPdfGraphic c;
  c.Assign(&a);
  c.SetLoadIndex(2);
  inline_pdf.SetPosition(0);
  c.LoadFromStream(inline_pdf);
  EXPECT_EQ(test::CountDifferentPixels(a, c), 0);
}

TEST_F(PdfTest, CompactFlateAndFaxImagesReadWithTheirParameters) {
  // Flate-coded gray samples in a dictionary written without blanks, on a
  // page whose MediaBox has fractions.
  std::vector<std::uint8_t> samples(8 * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 8);
  uLongf coded_size = compressBound(static_cast<uLong>(samples.size()));
  std::string coded(coded_size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(coded.data()), &coded_size, samples.data(),
                      static_cast<uLong>(samples.size()), 9),
            Z_OK);
  coded.resize(coded_size);
  std::vector<std::string> bodies = GrayPageBodies();
  bodies[1] = "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox [0 0 72.9 36.5]>>";
  bodies[3] = "<</Type/XObject/Subtype/Image/Width 8/Height 4/BitsPerComponent 8/ColorSpace/DeviceGray"
              "/Filter/FlateDecode/Length " +
              std::to_string(coded.size()) + ">>\nstream\n" + coded + "\nendstream";
  TMemoryStream flate = StreamOf(BuildPdf(bodies));
  TPdfGraphic gray;
  gray.LoadFromStream(flate);
  ASSERT_EQ(gray.GetWidth(), 8);
  EXPECT_EQ(gray.GetPixel(7, 3), MakeRgbValue(248, 248, 248));
  EXPECT_EQ(gray.GetXDpi(), 8);  // 8 pixels over 72 points
  EXPECT_EQ(gray.GetYDpi(), 8);  // 4 pixels over 36 points

  // Group 3 data (/K 0) and data coded with black as 1 (/BlackIs1 true).
  TDibGraphic bits;
  test::FillPattern(bits, 40, 12, ifBilevel, 8);
  for (int k : {0, 1}) {
    for (bool black_is_1 : {false, true}) {
      TTiffGraphic tiff;
      tiff.Assign(&bits);
      if (black_is_1) {
        // The same picture with its palette swapped: its bits are inverted.
        TLogPalette swapped = bits.GetLogPalette();
        std::swap(swapped.palPalEntry[0], swapped.palPalEntry[1]);
        tiff.NewImage(40, 12, ifBilevel, &swapped, 0, 0);
        for (int y = 0; y < 12; ++y) {
          for (int x = 0; x < 40; ++x) tiff.SetPaletteIndex(x, y, bits.GetPaletteIndex(x, y) ^ 1);
        }
      }
      tiff.SetCompression(k == 0 ? tcCcittGroup3_1D : tcCcittGroup3_2D);
      tiff.SetRowsPerStrip(12);
      TMemoryStream written;
      tiff.SaveToStream(written);
      written.SetPosition(0);
      TTiffDecoder decoder(written);
      decoder.ReadDirectory(0);
      const std::string fax(written.Bytes().begin() + decoder.GetTagValue(273),
                            written.Bytes().begin() + decoder.GetTagValue(273) + decoder.GetTagValue(279));
      bodies = GrayPageBodies();
      bodies[3] = "<< /Type /XObject /Subtype /Image /Width 40 /Height 12 /BitsPerComponent 1 /ColorSpace "
                  "/DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K " +
                  std::to_string(k) + " /Columns 40" + (black_is_1 ? " /BlackIs1 true" : "") +
                  " >> /Length " + std::to_string(fax.size()) + " >>\nstream\n" + fax + "\nendstream";
      TMemoryStream pdf = StreamOf(BuildPdf(bodies));
      TPdfGraphic page;
      page.LoadFromStream(pdf);
      EXPECT_EQ(test::CountDifferentPixels(page, bits), black_is_1 ? 40 * 12 : 0) << k << black_is_1;
    }
  }
}

TEST_F(PdfTest, WrittenAfterOtherBytesTheFileStillReads) {
  TPdfGraphic pdf;
  test::FillPattern(pdf, 33, 17, ifBilevel, 2);
  TMemoryStream out;
  out.WriteBuffer("junk", 4);
  pdf.SaveToStream(out);
  out.SetPosition(4);
  TPdfGraphic back;
  back.LoadFromStream(out);
  EXPECT_EQ(test::CountDifferentPixels(back, pdf), 0);
}

TEST_F(PdfTest, BrokenStructureIsAClearError) {
  const std::string good = BuildPdf(GrayPageBodies());
  auto replace = [&good](const std::string& from, const std::string& to) {
    std::string s = good;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  const std::size_t xref_at = good.find("xref\n");
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {good.substr(0, good.size() - 7), "Invalid PDF stream: EOF not found !"},
      {replace("%PDF-1.4", "%XYZ-1.4"), "Invalid PDF stream: header not found !"},
      {replace("startxref\n" + std::to_string(xref_at), "startxref\n0"), "Invalid PDF stream: XREF offset not found !"},
      {replace("startxref\n" + std::to_string(xref_at), "startxref\n999999999"), "Invalid PDF stream: \"xref\" not found !"},
      // A section whose /Prev is itself.
      {replace(" >>\nstartxref", " /Prev " + std::to_string(xref_at) + " >>\nstartxref"),
       "Invalid PDF stream: xref sections form a loop !"},
      {replace("xref\n0 6", "xref\n0 99999999"), "Invalid PDF stream: xref section not valid !"},
      {replace("/Kids [3 0 R]", "/Kids [2 0 R]"), "Invalid PDF stream: page tree nested too deeply !"},
      {BuildPdf({GrayPageBodies()[0], GrayPageBodies()[1], "<< /Type /Page /Parent 2 0 R /Resources << >> >>"}),
       "Parameter not found !"},
  };
  for (const Case& c : cases) {
    TMemoryStream stream = StreamOf(c.file);
    TPdfGraphic pdf;
    try {
      pdf.LoadFromStream(stream);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EPdfError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(PdfTest, StreamDataPastTheEndOfTheFileIsRefused) {
  std::vector<std::string> bodies = GrayPageBodies();
  // The image object is the last thing in the file and has lost its end.
  bodies[3] = bodies[3].substr(0, bodies[3].find("\nendstream"));
  for (const char* length : {"/Length 32", "/Length 4000"}) {
    std::vector<std::string> b = bodies;
    b[3].replace(b[3].find("/Length 32"), 10, length);
    TMemoryStream stream = StreamOf(BuildPdf(b, "", {4}));
    TPdfGraphic pdf;
    if (std::string(length) == "/Length 32") {
      pdf.LoadFromStream(stream);
      EXPECT_EQ(pdf.GetWidth(), 8);
      continue;
    }
    try {
      pdf.LoadFromStream(stream);
      ADD_FAILURE();
    } catch (const EPdfError& e) {
      EXPECT_STREQ(e.what(), "Invalid PDF stream: stream data runs past the end of the file !");
    }
  }
}

TEST_F(PdfTest, ObjectOffsetsOutsideTheFileAreRefused) {
  std::string file = BuildPdf(GrayPageBodies());
  // Object 4's entry points past the end of the file.
  const std::size_t entry = file.find("xref\n") + 5 + 4 + 20 * 4;
  file.replace(entry, 10, "0099999999");
  TMemoryStream stream = StreamOf(file);
  TPdfGraphic pdf;
  try {
    pdf.LoadFromStream(stream);
    ADD_FAILURE();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "Invalid PDF stream: object offset 4 not valid !");
  }
}

TEST_F(PdfTest, TiffDirectoryHelpersWrapAndFindStrips) {
  TMemoryStream tiff;
  TTiffEncoder encoder(tiff);
  encoder.BeginDirectory();
  encoder.AddLongTag(256, 7);
  encoder.AddShortTag(259, 4);
  encoder.AddLongTag(273, 99);
  encoder.WriteDirectory();
  tiff.SetPosition(0);
  TTiffDecoder decoder(tiff);
  decoder.ReadDirectory(0);
  EXPECT_EQ(decoder.GetTagValue(256), 7u);
  EXPECT_EQ(decoder.GetTagValue(259), 4u);
  EXPECT_EQ(decoder.FindTag(300), -1);
  try {
    decoder.GetTagValue(279);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "TIFF Tag Not Found: 279");
  }
  try {
    decoder.ReadDirectory(1);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Invalid TIFF Page Number");
  }
  // A directory whose next offset points back at the first one.
  Bytes looped = tiff.Bytes();
  const std::size_t next = 8 + 2 + 12 * 3;
  looped[next] = 8;
  TMemoryStream loop(looped);
  TTiffDecoder looping(loop);
  EXPECT_THROW(looping.ReadDirectory(5), EZuzezeriError);
}

TEST_F(PdfTest, NumbersAndStringsUseTheFileSyntax) {
  EXPECT_EQ(FormatPdfNumber(216), "216");
  EXPECT_EQ(FormatPdfNumber(0.5), "0.5");
  EXPECT_EQ(FormatPdfNumber(1.23456), "1.2346");
  EXPECT_EQ(EscapePdfString("a(b)\\c\r"), "a\\(b\\)\\\\c\\r");
  EXPECT_STREQ(CreateGraphicForFile("scan.Pdf")->ClassName(), "TPdfGraphic");
}

}  // namespace
}  // namespace pictova::imaging
