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
#include "imaging/formats/ppm_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/tiff_directory.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole stream as text, so written PDF syntax can be searched with find.
std::string Text(const TMemoryStream& stream) { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

// A memory stream holding the text, for feeding the reader.
TMemoryStream StreamOf(const std::string& text) { return TMemoryStream(Bytes(text.begin(), text.end())); }

// A PDF put together from object bodies (object n is bodies[n - 1]), with a
// correct cross-reference table. Objects numbered in `after_end` come after
// the "%%EOF" line, as the end of a file cut short.
std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailer_extra = "",
                     const std::vector<std::size_t>& after_end = {}) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets(bodies.size());
  // Records where "n 0 obj" starts, for the cross-reference table.
  auto object = [&](std::size_t i) {
    offsets[i] = pdf.size();
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i];
  };
  // `after_end` holds object numbers, which start at 1, while i starts at 0.
  auto late = [&after_end](std::size_t i) {
    return std::find(after_end.begin(), after_end.end(), i + 1) != after_end.end();
  };
  // In-order objects come first, each closed by endobj; late ones are skipped here.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (late(i)) continue;
    object(i);
    pdf += "\nendobj\n";
  }
  std::string tail;
  // Moves the text built so far into tail and leaves pdf empty until it is given back below.
  std::swap(tail, pdf);
  // The cross-reference table starts right after the last in-order object.
  const std::size_t xref_at = tail.size();
  // One subsection 0..n; object 0 is the free head entry, 20 bytes like every other entry.
  std::string table = "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  // Root is always object 1, so bodies[0] has to be the catalog; trailer_extra goes inside the
  // trailer dictionary.
  std::string end = "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra +
                    " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  // Late objects start where the table and trailer end: their entries have
  // fixed widths, so the length is known before the offsets.
  pdf = tail;
  // For the five bodies of GrayPageBodies: "xref\n0 6\n" (9 bytes) + the free entry (20) + 5 x 20
  // + the trailer text.
  const std::size_t late_at = xref_at + table.size() + 20 * bodies.size() + end.size();
  // Spaces hold the place of the table and trailer until their text is known.
  pdf.resize(late_at, ' ');
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Late objects get no endobj, like an object cut off at the end of a file.
    if (late(i)) object(i);
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    char line[32];
    // Ten digits, space, five-digit generation, space, "n", space, newline: 20 bytes, the width
    // the length above counts on.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    table += line;
  }
  // Overwrites exactly the spaces reserved at xref_at.
  pdf.replace(xref_at, table.size() + end.size(), table + end);
  return pdf;
}

// A one-page PDF around an 8 x 4 gray image of uncoded samples.
std::vector<std::string> GrayPageBodies(const std::string& resources = "<< /XObject << /Im1 4 0 R >> >>") {
  std::string samples;
  // Samples 0, 8, ..., 248 in row order, so pixel (x, y) has level (8y + x) x 8.
  for (int i = 0; i < 32; ++i) samples.push_back(static_cast<char>(i * 8));
  // Object 5 is a copy of the default resources dictionary; only the page whose resources are "5 0
  // R" uses it. The MediaBox is 72 x 36 points.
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
  // Formats are registered so that CreateGraphicForFile finds TPdfGraphic.
  void SetUp() override { RegisterImageFormats(); }

  std::filesystem::path Save(const TMemoryStream& stream, const std::string& name) {
    pictova::test::WriteBytes(Path(name), stream.Bytes());
    return Path(name);
  }
  void ExpectQpdfClean(const std::filesystem::path& file) {
    // qpdf --check has to exit with 0 and report no syntax or stream errors.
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
    // The first two lines of pdfimages -list are headings.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      ListedImage i;
      std::string num, type, comp;
      // Columns are read in listing order; number, type and component count are read and dropped.
      f >> i.page >> num >> type >> i.width >> i.height >> i.color >> comp >> i.bpc >> i.enc;
      images.push_back(i);
    }
    return images;
  }
  // Page `page` rendered by pdftoppm at `dpi` as gray or colour.
  void Render(const std::filesystem::path& file, int page, int dpi, bool gray, TDibGraphic& out) {
    const std::string p = std::to_string(page);
    // -f and -l both set to the page pick that one page; with no output name, pdftoppm writes the
    // PNM to its standard output, which is parsed into `out`.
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
  // 300 x 200 pixels at 100 dpi is 3 x 2 inches.
  pdf.Assign(&smooth);
  pdf.SetXDpi(100);
  pdf.SetYDpi(100);
  TMemoryStream out;
  pdf.SaveToStream(out);
  const std::string text = Text(out);

  // 13 bytes: "%PDF-1.3", three bytes above 127 and CRLF.
  EXPECT_EQ(text.substr(0, 13), "%PDF-1.3\xFF\xFE\xFD\r\n");
  // 3 x 2 inches at 72 points an inch.
  EXPECT_NE(text.find("/MediaBox [0 0 216 144]\r\n"), std::string::npos);
  // The image is drawn scaled to fill the whole 216 x 144 page.
  EXPECT_NE(text.find("q\r\n1 0 0 1 0 0 cm\r\n216 0 0 144 0 0 cm\r\n/Im7 Do\r\nQ\r\n"), std::string::npos);
  // 8 entries: the free object 0 and objects 1 to 7.
  EXPECT_NE(text.find("xref\r\n0 8\r\n0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_NE(text.find("3 0 obj\r\n<</Type /Page\r\n"), std::string::npos);
  EXPECT_NE(text.find("4 0 obj\r\n<< /XObject << /Im7 7 0 R >>\r\n/Font << >>\r\n>>\r\nendobj"), std::string::npos);
  EXPECT_NE(text.find("/Creator (TPdfGraphic)\r\n"), std::string::npos);
  const std::size_t date = text.find("/CreationDate (D:");
  ASSERT_NE(date, std::string::npos);
  // "/CreationDate (D:" is 17 characters and 14 digits follow, so ")" sits at +31.
  EXPECT_EQ(text.substr(date + 31, 3), ")\r\n") << text.substr(date, 40);
  EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n");
  // Objects in the order 1, 2, 3, 4, 7, 6, 5.
  std::vector<std::size_t> at;
  // npos sorts after every real offset, so is_sorted alone would pass with objects missing at the
  // end; the count on the next check catches that.
  for (int n : {1, 2, 3, 4, 7, 6, 5}) at.push_back(text.find("\r\n" + std::to_string(n) + " 0 obj\r\n"));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);

  const auto file = Save(out, "one.pdf");
  ExpectQpdfClean(file);
  const auto images = PdfImages(file);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, 300);
  EXPECT_EQ(images[0].height, 200);
  // A colour image is stored as JPEG, so only a small mean difference is allowed in what follows.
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
    // 16 x 16 checker blocks in a region of noise.
    for (int x = 20; x < 150; ++x) bits.SetPaletteIndex(x, y, (x / 16 + y / 16) & 1);
  }
  TPdfGraphic pdf;
  pdf.Assign(&bits);
  pdf.SetXDpi(72);
  pdf.SetYDpi(72);
  TMemoryStream out;
  pdf.SaveToStream(out);
  // /K -1 selects Group 4 fax coding; Columns and Rows are the image size.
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
  // Fax coding is lossless, so the reading is exact.
  EXPECT_EQ(test::CountDifferentPixels(back, bits), 0);
  // pdftoppm smooths the edges of black and white images by a fraction of
  // a pixel: rendered four times larger, the centre of each 4 x 4 block is
  // the pixel.
  TDibGraphic large, rendered;
  // At 288 dpi every image pixel becomes a 4 x 4 block.
  Render(file, 1, 4 * 72, true, large);
  ASSERT_EQ(large.GetWidth(), 4 * bits.GetWidth());
  rendered.NewImage(bits.GetWidth(), bits.GetHeight(), ifColor24, nullptr, 0, 0);
  for (int y = 0; y < rendered.GetHeight(); ++y) {
    for (int x = 0; x < rendered.GetWidth(); ++x) {
      // Offset 2 into each block is its centre; green below 128 counts as black.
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
    // Each format at 40 x 30 goes through save, listing and load.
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
      // Page 2 is bilevel noise; pages 1 and 3 are smooth colour, 64 + i wide and 40 + i high.
      test::FillPattern(*image, 64 + i, 40, ifBilevel, 7);
    } else {
      test::FillSmooth(*image, 64 + i, 40 + i);
    }
    sources.push_back(image);
  }
  TPdfGraphic writer;
  TMemoryStream out;
  // The callback is asked for pages from 1.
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
  // Pages are counted from the start of the stream.
  EXPECT_EQ(TPdfGraphic().GetImageCount(out), 3);
  TPdfGraphic page2;
  page2.SetLoadIndex(2);
  out.SetPosition(0);
  page2.LoadFromStream(out);
  // Page 2 is fax coded, so it comes back exactly.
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
  // "%%EOF\r\n" ends exactly at the new size, so no bytes of the old layout remain after it.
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
  // Expected pixels: the first reading coded as JPEG by TJpegGraphic and decoded again; an exact
  // match shows the appended file holds that coding of page 1.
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
  // A bilevel TIFF with Group 4 strips.
  test::RunTool({"convert", Path("bits.ppm").string(), "-monochrome", "-compress", "group4", Path("bits.tif").string()});

  // img2pdf puts each input on its own page.
  test::RunTool({"img2pdf", Path("smooth.jpg").string(), Path("bits.tif").string(), "-o", Path("two.pdf").string()});
  TFileStream file(Path("two.pdf").string(), TFileStream::fmOpenRead);
  ASSERT_EQ(TPdfGraphic().GetImageCount(file), 2);

  TPdfGraphic page1;
  file.SetPosition(0);
  page1.LoadFromStream(file);
  TJpegGraphic jpeg;
  jpeg.LoadFromFile(Path("smooth.jpg").string());
  // Our page and TJpegGraphic decode the same JPEG data, so they must match exactly.
  EXPECT_EQ(test::CountDifferentPixels(page1, jpeg), 0);

  TPdfGraphic page2;
  page2.SetLoadIndex(2);
  file.SetPosition(0);
  page2.LoadFromStream(file);
  EXPECT_EQ(page2.ImageFormat(), ifBilevel);
  // The fax page is lossless, so it matches the bilevel source exactly.
  EXPECT_EQ(test::CountDifferentPixels(page2, bits), 0);
}

TEST_F(PdfTest, ResourcesByReferenceReadAsInlineOnes) {
  TMemoryStream inline_pdf = StreamOf(BuildPdf(GrayPageBodies()));
  // The page's /Resources is a reference to object 5 instead of an inline dictionary.
  TMemoryStream referenced = StreamOf(BuildPdf(GrayPageBodies("5 0 R")));
  TPdfGraphic a, b;
  a.LoadFromStream(inline_pdf);
  b.LoadFromStream(referenced);
  ASSERT_EQ(a.GetWidth(), 8);
  EXPECT_EQ(a.ImageFormat(), ifGrayShades256);
  // Sample (1, 0) is 8 and (7, 3) is 31 x 8 = 248.
  EXPECT_EQ(a.GetPixel(1, 0), MakeRgbValue(8, 8, 8));
  EXPECT_EQ(a.GetPixel(7, 3), MakeRgbValue(248, 248, 248));
  // 8 pixels over 72 points, one inch, is 8 dpi.
  EXPECT_EQ(a.GetXDpi(), 8);
  EXPECT_EQ(test::CountDifferentPixels(a, b), 0);

  // A page beyond the last is an error that names it; the image stays as it was.
  TPdfGraphic c;
  // A copy of a, so the failed load can be shown to leave the image unchanged.
  c.Assign(&a);
  c.SetLoadIndex(2);
  inline_pdf.SetPosition(0);
  try {
    c.LoadFromStream(inline_pdf);
    ADD_FAILURE() << "page 2 of a one-page file read";
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "The PDF file has no page 2");
  }
  EXPECT_EQ(test::CountDifferentPixels(a, c), 0);
}

TEST_F(PdfTest, CompactFlateAndFaxImagesReadWithTheirParameters) {
  // Flate-coded gray samples in a dictionary written without blanks, on a
  // page whose MediaBox has fractions.
  std::vector<std::uint8_t> samples(8 * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 8);
  // compressBound is an upper bound; compress2 sets coded_size to the real length, and resize
  // trims the string to it.
  uLongf coded_size = compressBound(static_cast<uLong>(samples.size()));
  std::string coded(coded_size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(coded.data()), &coded_size, samples.data(),
                      static_cast<uLong>(samples.size()), 9),
            Z_OK);
  coded.resize(coded_size);
  std::vector<std::string> bodies = GrayPageBodies();
  // A dictionary with no blanks between keys and values, and fractions in the MediaBox.
  bodies[1] = "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox [0 0 72.9 36.5]>>";
  bodies[3] = "<</Type/XObject/Subtype/Image/Width 8/Height 4/BitsPerComponent 8/ColorSpace/DeviceGray"
              "/Filter/FlateDecode/Length " +
              std::to_string(coded.size()) + ">>\nstream\n" + coded + "\nendstream";
  TMemoryStream flate = StreamOf(BuildPdf(bodies));
  TPdfGraphic gray;
  gray.LoadFromStream(flate);
  ASSERT_EQ(gray.GetWidth(), 8);
  // With the fractions, 8 pixels over 72.9 points is 7.90 dpi and 4 over 36.5 is 7.89; both read
  // as 8.
  EXPECT_EQ(gray.GetPixel(7, 3), MakeRgbValue(248, 248, 248));
  EXPECT_EQ(gray.GetXDpi(), 8);  // 8 pixels over 72 points
  EXPECT_EQ(gray.GetYDpi(), 8);  // 4 pixels over 36 points

  // Group 3 data (/K 0) and data coded with black as 1 (/BlackIs1 true).
  TDibGraphic bits;
  test::FillPattern(bits, 40, 12, ifBilevel, 8);
  // /K 0 is one-dimensional Group 3 and /K 1 is the two-dimensional kind, matching the TIFF
  // compression chosen below.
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
      // One strip for all 12 rows, so strip 0 holds the complete fax data.
      tiff.SetRowsPerStrip(12);
      TMemoryStream written;
      tiff.SaveToStream(written);
      written.SetPosition(0);
      TTiffDecoder decoder(written);
      decoder.ReadDirectory(0);
      // Tags 273 and 279 give the strip's offset and byte count; those bytes become the PDF stream
      // data.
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
      // Without /BlackIs1 no pixel differs; with it every one of the 480 pixels differs from bits.
      EXPECT_EQ(test::CountDifferentPixels(page, bits), black_is_1 ? 40 * 12 : 0) << k << black_is_1;
    }
  }
}

// Rows of 6000 RGB pixels, 6000 of them, Flate-coded; with a PNG predictor
// tag (none) before each row when `predicted`.
std::string FlateRows(bool predicted) {
  constexpr int kSide = 6000;
  // With a predictor, each row is one byte longer for the PNG row tag 0 (None), which stays 0 in
  // front of the pixels.
  std::vector<std::uint8_t> row(3 * kSide + (predicted ? 1 : 0));
  std::uint8_t* pixels = row.data() + (predicted ? 1 : 0);
  for (int x = 0; x < kSide; ++x) {
    // Red x mod 256, green x / 40, blue 200.
    pixels[3 * x] = static_cast<std::uint8_t>(x);
    pixels[3 * x + 1] = static_cast<std::uint8_t>(x / 40);
    pixels[3 * x + 2] = 200;
  }
  std::string coded;
  z_stream z{};
  // Level 1 keeps coding 108 MB fast.
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  std::vector<std::uint8_t> out(1 << 20);
  for (int y = 0; y < kSide; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    // Only the last row finishes the stream.
    const int flush = y + 1 == kSide ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      coded.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return coded;
}

TEST_F(PdfTest, LargeSampleImagesAreHeldOnceOrWithOneCopyBeside) {
  // 108 MB once decoded. Plain Flate rows go straight into the image; rows
  // that need their predictor undone are decoded beside it first.
  const long long image_bytes = 3ll * 6000 * 6000;
  for (bool predicted : {false, true}) {
    std::string coded = FlateRows(predicted);
    std::vector<std::string> bodies = GrayPageBodies();
    bodies[3] =
        "<< /Type /XObject /Subtype /Image /Width 6000 /Height 6000 /BitsPerComponent 8 /ColorSpace "
        "/DeviceRGB /Filter /FlateDecode " +
        std::string(predicted ? "/DecodeParms << /Predictor 15 /Colors 3 /Columns 6000 >> " : "") + "/Length " +
        std::to_string(coded.size()) + " >>\nstream\n" + coded + "\nendstream";
    TMemoryStream file = StreamOf(BuildPdf(bodies));
    // Frees the coded copy so it is not counted in the growth measured below.
    std::string().swap(coded);
    TPdfGraphic page;
    const long long growth = test::PeakMemoryGrowth([&] { page.LoadFromStream(file); });
    ASSERT_EQ(page.GetWidth(), 6000);
    // 4001 % 256 = 161 and 4001 / 40 = 100; blue is 200.
    EXPECT_EQ(page.GetPixel(4001, 5999), MakeRgbValue(4001 % 256, 100, 200)) << predicted;
    EXPECT_EQ(page.GetPixel(0, 0), MakeRgbValue(0, 0, 200)) << predicted;
    // A negative growth means the measurement is not available, and the bound is then not checked.
    if (growth >= 0) {
      // Plain rows may add at most 1.25 times the image, predicted rows at most 2.75 times.
      EXPECT_LT(growth, image_bytes * (predicted ? 11 : 5) / 4) << predicted;
    }
  }

  // Flate data too short for the rows it should hold is refused before
  // the image is made.
  std::vector<std::string> bodies = GrayPageBodies();
  // 16000 x 16000 RGB claims 768,000,000 bytes from 10 bytes of data.
  bodies[3] =
      "<< /Type /XObject /Subtype /Image /Width 16000 /Height 16000 /BitsPerComponent 8 /ColorSpace "
      "/DeviceRGB /Filter /FlateDecode /Length 10 >>\nstream\nxxxxxxxxxx\nendstream";
  TMemoryStream tiny = StreamOf(BuildPdf(bodies));
  TPdfGraphic page;
  try {
    page.LoadFromStream(tiny);
    ADD_FAILURE();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "Invalid PDF stream: image data too short !");
  }
}

TEST_F(PdfTest, WrittenAfterOtherBytesTheFileStillReads) {
  TPdfGraphic pdf;
  test::FillPattern(pdf, 33, 17, ifBilevel, 2);
  TMemoryStream out;
  out.WriteBuffer("junk", 4);
  pdf.SaveToStream(out);
  // Reading starts at offset 4, so offsets in the file have to be taken from where the PDF begins.
  out.SetPosition(4);
  TPdfGraphic back;
  back.LoadFromStream(out);
  EXPECT_EQ(test::CountDifferentPixels(back, pdf), 0);
}

TEST_F(PdfTest, BrokenStructureIsAClearError) {
  const std::string good = BuildPdf(GrayPageBodies());
  // Changes only the first match; EXPECT_NE reports a pattern that is not there.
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
      {replace("startxref\n" + std::to_string(xref_at), "startxref\n999999999"),
       "Invalid PDF stream: \"xref\" not found !"},
      // A section whose /Prev is itself.
      {replace(" >>\nstartxref", " /Prev " + std::to_string(xref_at) + " >>\nstartxref"),
       "Invalid PDF stream: xref sections form a loop !"},
      {replace("xref\n0 6", "xref\n0 99999999"), "Invalid PDF stream: xref section not valid !"},
      {replace("/Kids [3 0 R]", "/Kids [2 0 R]"), "Invalid PDF stream: page tree nested too deeply !"},
      {BuildPdf({GrayPageBodies()[0], GrayPageBodies()[1], "<< /Type /Page /Parent 2 0 R /Resources << >> >>"}),
       "Parameter not found !"},
      {BuildPdf({GrayPageBodies()[0], "<< /Type /Pages /Kids [] /Count 0 >>"}), "The PDF file has no pages"},
  };
  // The cases cut off the final "\n%%EOF\n", change the header, set startxref to 0 or far past the
  // end, make /Prev point at its own section, claim 99999999 entries in a 6-entry subsection, let
  // the Pages node list itself as its kid, give a page resources with no /XObject, and leave Kids
  // empty.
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
    // /Length 32 covers exactly the 32 bytes there; /Length 4000 runs past the end of the file.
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
  // FindTag returns -1 for a tag that is not in the directory.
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
  // Directory at 8, then a 2-byte count and 3 entries of 12 bytes: this is where the
  // next-directory offset sits.
  const std::size_t next = 8 + 2 + 12 * 3;
  // 8 is the offset of the first directory, so the chain comes back to its start.
  looped[next] = 8;
  TMemoryStream loop(looped);
  TTiffDecoder looping(loop);
  // Asking for directory 5 has to end in an error instead of going round the loop forever.
  EXPECT_THROW(looping.ReadDirectory(5), EZuzezeriError);
}

TEST_F(PdfTest, NumbersAndStringsUseTheFileSyntax) {
  EXPECT_EQ(FormatPdfNumber(216), "216");
  EXPECT_EQ(FormatPdfNumber(0.5), "0.5");
  // Rounded to four decimals; 0.5 shows trailing zeros are dropped.
  EXPECT_EQ(FormatPdfNumber(1.23456), "1.2346");
  // Parentheses and backslashes get a backslash, and CR becomes \r.
  EXPECT_EQ(EscapePdfString("a(b)\\c\r"), "a\\(b\\)\\\\c\\r");
  // The extension is matched without regard to case.
  EXPECT_STREQ(CreateGraphicForFile("scan.Pdf")->ClassName(), "TPdfGraphic");
}

// ---- Image data: filters, predictors, colour spaces.

std::string Deflate(const std::string& bytes) {
  // compressBound sizes the buffer; compress2 sets `size` to the real length.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string coded(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(coded.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uLong>(bytes.size()), 9),
            Z_OK);
  coded.resize(size);
  return coded;
}

std::string Ascii85(const std::string& bytes) {
  std::string out;
  // Four input bytes at a time; the last group may be shorter.
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, bytes.size() - i);
    std::uint32_t v = 0;
    // A short group is padded with zero bytes to a 32-bit value.
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0);
    // A full group of zeros is written as the single character z.
    if (n == 4 && v == 0) {
      out += 'z';
      continue;
    }
    char digits[5];
    // Five base-85 digits from '!', most significant first.
    for (int k = 4; k >= 0; --k, v /= 85) digits[k] = static_cast<char>('!' + v % 85);
    // A group of n bytes keeps n + 1 digits.
    out.append(digits, n + 1);
  }
  // "~>" ends the data.
  return out + "~>";
}

// A one-page PDF whose image object has the dictionary entries `entries`
// and the stream data `data`; `extra` become objects 6, 7 ...
std::string ImagePdf(const std::string& entries, const std::string& data, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> bodies = GrayPageBodies();
  // Object 4 is replaced by the image; `extra` comes after object 5.
  bodies[3] = "<< /Type /XObject /Subtype /Image " + entries + " /Length " + std::to_string(data.size()) +
              " >>\nstream\n" + data + "\nendstream";
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return BuildPdf(bodies);
}

// A PNG file of palette indices or gray samples, each row filtered with
// "None", as a PNG writer that wants a depth ImageMagick does not pick.
Bytes TinyPng(int width, int height, int depth, int color_type, const std::vector<TRgbValue>& palette,
              const std::vector<std::vector<int>>& rows) {
  auto chunk = [](Bytes& out, const char* type, const std::string& data) {
    // Each chunk is a 4-byte big-endian length of the data, the 4-byte type and the data, then a
    // big-endian CRC-32 of type and data.
    const std::string body = std::string(type, 4) + data;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // IHDR: width, height, depth, colour type and three zero bytes for compression, filter and
  // interlace.
  chunk(png, "IHDR", be32(width) + be32(height) + std::string{static_cast<char>(depth), static_cast<char>(color_type)} +
                         std::string(3, '\0'));
  std::string plte;
  for (TRgbValue c : palette) plte += std::string{static_cast<char>(RedOf(c)), static_cast<char>(GreenOf(c)),
                                                  static_cast<char>(BlueOf(c))};
  // A gray PNG gets no PLTE chunk.
  if (!plte.empty()) chunk(png, "PLTE", plte);
  std::string raw;
  for (const std::vector<int>& row : rows) {
    // Samples are packed most significant bits first, each row starting on a whole byte.
    std::string packed((row.size() * depth + 7) / 8, '\0');
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::size_t bit = x * depth;
      packed[bit / 8] = static_cast<char>(packed[bit / 8] | (row[x] << (8 - depth - bit % 8)));
    }
    // Each row is led by filter byte 0, None.
    raw += '\0' + packed;
  }
  chunk(png, "IDAT", Deflate(raw));
  chunk(png, "IEND", "");
  return png;
}

TEST_F(PdfTest, Img2pdfPngFilesReadBackAsThePngs) {
  PICTOVA_REQUIRE_TOOL("img2pdf");
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic smooth;
  test::FillSmooth(smooth, 37, 23);
  test::WriteReference(smooth, Path("smooth.ppm"));
  struct Case {
    const char* name;
    std::vector<std::string> args;  // ImageMagick's, for the PNG
    // type is the PNG colour type: 0 gray, 2 RGB, 3 palette; format is what our reader has to
    // give.
    int type, depth;
    TDibFormat format;
  };
  const std::vector<std::string> gray = {"-colorspace", "Gray"};
  const Case cases[] = {
      {"gray1", gray, 0, 1, ifBilevel},
      {"gray2", gray, 0, 2, ifGrayShades16},
      {"gray4", gray, 0, 4, ifGrayShades16},
      {"gray8", gray, 0, 8, ifGrayShades256},
      {"gray16", gray, 0, 16, ifGrayShades256},
      {"rgb8", {}, 2, 8, ifColor24},
      {"rgb16", {}, 2, 16, ifColor24},
      {"palette2", {"-colors", "3"}, 3, 2, ifColor16},
      {"palette4", {"-colors", "9"}, 3, 4, ifColor16},
      {"palette8", {"-colors", "200"}, 3, 8, ifColor256},
      {"palette1", {}, 3, 1, ifBilevel},  // ImageMagick adds a third colour: written here
  };
  // One ImageMagick run writes every PNG but the last.
  std::vector<std::string> make = {"convert", "-respect-parentheses", Path("smooth.ppm").string()};
  std::vector<std::string> pngs;
  for (const Case& c : cases) {
    pngs.push_back(Path(std::string(c.name) + ".png").string());
    if (std::string(c.name) == "palette1") continue;
    // Each "( +clone ... -write file +delete )" writes one PNG from a copy of the source and drops
    // the copy.
    make.insert(make.end(), {"(", "+clone"});
    make.insert(make.end(), c.args.begin(), c.args.end());
    make.insert(make.end(), {"-define", "png:color-type=" + std::to_string(c.type), "-define",
                             "png:bit-depth=" + std::to_string(c.depth), "-write", pngs.back(), "+delete", ")"});
  }
  // null: discards the image that is left at the end.
  make.push_back("null:");
  test::RunTool(make);
  std::vector<std::vector<int>> rows(23, std::vector<int>(37));
  for (int y = 0; y < 23; ++y) {
    // Bands 3 pixels wide and 2 high in two palette colours.
    for (int x = 0; x < 37; ++x) rows[y][x] = (x / 3 + y / 2) % 2;
  }
  // A 1-bit palette PNG of two colours written by hand, 37 x 23.
  pictova::test::WriteBytes(pngs.back(), TinyPng(37, 23, 1, 3, {0xE02010, 0x1040C0}, rows));

  // One file, a page per PNG: img2pdf keeps each PNG's own coding, Flate
  // with the PNG predictors.
  std::vector<std::string> argv = {"img2pdf"};
  argv.insert(argv.end(), pngs.begin(), pngs.end());
  argv.insert(argv.end(), {"-o", Path("pngs.pdf").string()});
  test::RunTool(argv);
  // img2pdf kept the PNG data, so the file carries the PNG predictors.
  ASSERT_NE(pictova::test::ReadFile(Path("pngs.pdf")).find("/Predictor 15"), std::string::npos);
  argv = {"convert"};
  argv.insert(argv.end(), pngs.begin(), pngs.end());
  // ImageMagick numbers the expected files from 0 in the order given, so page i + 1 pairs with
  // expected-i.
  argv.insert(argv.end(), {"-depth", "8", Path("expected-%d.ppm").string()});
  test::RunTool(argv);

  for (std::size_t i = 0; i < pngs.size(); ++i) {
    TPdfGraphic ours;
    ours.SetLoadIndex(static_cast<int>(i) + 1);
    ours.LoadFromFile(Path("pngs.pdf").string());
    TDibGraphic expected;
    test::ReadPnm(Path("expected-" + std::to_string(i) + ".ppm"), expected);
    EXPECT_EQ(ours.ImageFormat(), cases[i].format) << cases[i].name;
    EXPECT_EQ(test::CountDifferentPixels(ours, expected), 0) << cases[i].name;
  }
}

TEST_F(PdfTest, LzwRunLengthAndTiffPredictorDataReadAsTheSamples) {
  PICTOVA_REQUIRE_TOOL("convert");
  TDibGraphic smooth;
  test::FillSmooth(smooth, 45, 21);
  test::WriteReference(smooth, Path("smooth.ppm"));
  // ImageMagick's TIFF strips: TIFF's LZW is PDF's with /EarlyChange 1,
  // PackBits is run-length data without the end mark, and TIFF predictor 2
  // is PDF's (16-bit samples big-endian in an "MM" file).
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* filter;
    int predictor;
    bool gray16;
  };
  const Case cases[] = {
      {"LZW", {"-compress", "lzw", "-define", "tiff:predictor=1"}, "/LZWDecode", 1, false},
      {"LZW with predictor 2", {"-compress", "lzw", "-define", "tiff:predictor=2"}, "/LZWDecode", 2, false},
      {"Flate with predictor 2", {"-compress", "zip", "-define", "tiff:predictor=2"}, "/FlateDecode", 2, false},
      {"run-length", {"-compress", "rle"}, "/RunLengthDecode", 1, false},
      {"16-bit gray Flate with predictor 2",
       {"-colorspace", "Gray", "-depth", "16", "-define", "tiff:endian=msb", "-compress", "zip", "-define",
        "tiff:predictor=2"},
       "/FlateDecode", 2, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"convert", Path("smooth.ppm").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // 21 rows per strip is the whole image height, so there is one strip.
    argv.insert(argv.end(), {"-define", "tiff:rows-per-strip=21", Path("strip.tif").string()});
    test::RunTool(argv);
    const std::string tif = pictova::test::ReadFile(Path("strip.tif"));
    TMemoryStream tiff_stream(Bytes(tif.begin(), tif.end()));
    TTiffDecoder tiff(tiff_stream);
    tiff.ReadDirectory(0);
    // The strip's bytes, from its offset and byte count, become the PDF stream.
    const std::string strip = tif.substr(tiff.GetTagValue(273), tiff.GetTagValue(279));
    // Tag 317 is taken as 1 when it is absent.
    ASSERT_EQ(tiff.FindTag(317) >= 0 ? tiff.GetTagValue(317) : 1, static_cast<std::uint32_t>(c.predictor)) << c.name;
    const int colors = c.gray16 ? 1 : 3, bits = c.gray16 ? 16 : 8;
    std::string entries = "/Width 45 /Height 21 /BitsPerComponent " + std::to_string(bits) +
                          (c.gray16 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") + " /Filter " + c.filter;
    if (c.predictor == 2) {
      entries += " /DecodeParms << /Predictor 2 /Colors " + std::to_string(colors) + " /BitsPerComponent " +
                 std::to_string(bits) + " /Columns 45 >>";
    }
    TMemoryStream pdf = StreamOf(ImagePdf(entries, strip));
    TPdfGraphic ours;
    ours.LoadFromStream(pdf);
    TDibGraphic expected;
    // The expected pixels are ImageMagick's own decoding of the same TIFF.
    test::ParsePnm(test::RunTool({"convert", Path("strip.tif").string(), "-depth", "8", "ppm:-"}), expected);
    EXPECT_EQ(ours.ImageFormat(), c.gray16 ? ifGrayShades256 : ifColor24) << c.name;
    if (c.gray16) {
      // 16-bit samples become the nearest 8-bit level; ImageMagick's
      // reading sometimes takes the one below.
      EXPECT_LE(test::MaxChannelDifference(ours, expected), 1) << c.name;
    } else {
      EXPECT_EQ(test::CountDifferentPixels(ours, expected), 0) << c.name;
    }
  }
}

TEST_F(PdfTest, FilterChainsColourSpacesAndDecodeArraysReadAsDefined) {
  auto bytes = [](std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
  };
  // 8 x 4 gray samples i * 8, coded with the PNG "Up" filter on every row.
  std::string up;
  for (int y = 0; y < 4; ++y) {
    up.push_back(2);
    // Row 0 holds x x 8 (the row above counts as zero), and each later row adds 64, so row y is
    // 64y + 8x: the same ramp as GrayPageBodies.
    for (int x = 0; x < 8; ++x) up.push_back(static_cast<char>(y == 0 ? x * 8 : 64));
  }
  std::vector<TRgbValue> ramp;
  for (int i = 0; i < 32; ++i) ramp.push_back(MakeRgbValue(i * 8, i * 8, i * 8));
  // 1-bit samples 0 1 1 0 1 1 1 0 as TIFF predictor 2 differences.
  const std::string bits_diff = bytes({0b01011001});
  // In the cases, the hex data gives ff 00 80 00 ff 10, the odd last digit 1 reading as 10;
  // reversed by /Decode that is (0, 255, 127) and (255, 0, 239). In the run-length data, 1 copies
  // the next two bytes, 252 repeats 30 257 - 252 = 5 times, and 128 ends the data, so the 99 is
  // never read and only four of the five 30s fit the 6 pixels.
  struct Case {
    const char* name;
    std::string entries, data;
    std::vector<std::string> extra;
    int width, height;
    std::vector<TRgbValue> pixels;  // row by row
  };
  // CMYK (128, 0, 0, 64) gives red 255 - (128 + 64) = 63 and green and blue 255 - 64 = 191. The
  // indexed bytes 0x21 0x00 hold the 4-bit indices 2, 1, 0, which the three-entry table turns into
  // blue, green and red.
  const TRgbValue k = 0, w = 0xFFFFFF;
  // The stencil byte 0x0F paints the four pixels with bit 0 black and leaves the four with bit 1
  // white. The 1-bit case undoes the predictor to 0 1 1 0 1 1 1 0, and /Decode [1 0] then turns 0
  // into white and 1 into black.
  const Case cases[] = {
      {"ASCII base-85 of Flate with the PNG predictor",
       "/Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/ASCII85Decode /FlateDecode] "
       "/DecodeParms [null << /Predictor 12 /Columns 8 >>]",
       Ascii85(Deflate(up)), {}, 8, 4, ramp},
      {"ASCII hex with blanks and an odd last digit, RGB with a reversed /Decode",
       "/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /ASCIIHexDecode "
       "/Decode [1 0 1 0 1 0]",
       "ff 00 80\n00 ff 1>", {}, 2, 1, {MakeRgbValue(0, 255, 127), MakeRgbValue(255, 0, 255 - 16)}},
      {"run-length with its end mark",
       "/Width 6 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /RunLengthDecode",
       bytes({1, 10, 20, 252, 30, 128, 99}), {}, 6, 1,
       {0x0A0A0A, 0x141414, 0x1E1E1E, 0x1E1E1E, 0x1E1E1E, 0x1E1E1E}},
      {"CMYK samples", "/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK",
       bytes({0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 128, 0, 0, 64}), {}, 4, 1,
       {w, MakeRgbValue(255, 0, 0), k, MakeRgbValue(63, 191, 191)}},
      {"indexed over an ICC profile, with the colour table a Flate stream",
       "/Width 3 /Height 1 /BitsPerComponent 4 /ColorSpace [/Indexed [/ICCBased 6 0 R] 2 7 0 R]", bytes({0x21, 0x00}),
       {"<< /N 3 /Length 0 >>\nstream\n\nendstream",
        "<< /Filter /FlateDecode /Length " + std::to_string(Deflate(bytes({255, 0, 0, 0, 255, 0, 0, 0, 255})).size()) +
            " >>\nstream\n" + Deflate(bytes({255, 0, 0, 0, 255, 0, 0, 0, 255})) + "\nendstream"},
       3, 1, {0x0000FF, 0x00FF00, 0xFF0000}},
      {"a stencil mask", "/Width 8 /Height 1 /ImageMask true", bytes({0x0F}), {}, 8, 1, {k, k, k, k, w, w, w, w}},
      {"1-bit gray with TIFF predictor 2 and a reversed /Decode",
       "/Width 8 /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray /Decode [1 0] /Filter /FlateDecode "
       "/DecodeParms << /Predictor 2 /BitsPerComponent 1 /Columns 8 >>",
       Deflate(bits_diff), {}, 8, 1, {w, k, k, w, k, k, k, w}},
  };
  for (const Case& c : cases) {
    TMemoryStream pdf = StreamOf(ImagePdf(c.entries, c.data, c.extra));
    TPdfGraphic ours;
    ours.LoadFromStream(pdf);
    ASSERT_EQ(ours.GetWidth(), c.width) << c.name;
    ASSERT_EQ(ours.GetHeight(), c.height) << c.name;
    for (int i = 0; i < c.width * c.height; ++i) {
      EXPECT_EQ(ours.GetPixel(i % c.width, i / c.width), c.pixels[static_cast<std::size_t>(i)])
          << c.name << " pixel " << i;
    }
  }
}

TEST_F(PdfTest, ImageDataTheReaderCannotShowIsAClearError) {
  const std::string gray = "/Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
  const std::string samples(32, '\x40');
  struct Case {
    std::string entries, data, message;
  };
  // Row tag 7 is outside the PNG filter tags 0 to 4.
  std::string bad_tag = Deflate(std::string(1, '\7') + samples.substr(0, 8));
  // Cases: filters the reader lacks, a DCT filter followed by another filter, Lab and Separation
  // spaces, /Decode on indexed samples, predictor 3, a bad PNG row tag, Flate data for 20 of 32
  // bytes, uncoded bytes labelled Flate, and 3 bits per component.
  const Case cases[] = {
      {gray + "/Filter /JBIG2Decode", samples, "Unsupported PDF filter: /JBIG2Decode"},
      {gray + "/Filter /JPXDecode", samples, "Unsupported PDF filter: /JPXDecode"},
      {gray + "/Filter [/FlateDecode /Crypt]", samples, "Unsupported PDF filter: /Crypt"},
      {gray + "/Filter [/DCTDecode /FlateDecode]", samples,
       "Unsupported PDF filter chain: /DCTDecode is not the last filter"},
      {"/Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>]", samples,
       "Unsupported PDF colour space: /Lab"},
      {"/Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace [/Separation /Gold /DeviceCMYK 5 0 R]", samples,
       "Unsupported PDF colour space: /Separation"},
      {"/Width 8 /Height 4 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /Decode [1 0]",
       samples, "Unsupported PDF /Decode array on indexed samples"},
      {gray + "/Filter /FlateDecode /DecodeParms << /Predictor 3 >>", Deflate(samples),
       "Unsupported PDF predictor: 3"},
      {gray + "/Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 8 >>", bad_tag,
       "Invalid PDF stream: PNG predictor row tag not valid !"},
      {gray + "/Filter /FlateDecode", Deflate(samples.substr(0, 20)), "Invalid PDF stream: image data too short !"},
      {gray + "/Filter /FlateDecode", samples, "Invalid PDF stream: Flate data not valid !"},
      {"/Width 8 /Height 4 /BitsPerComponent 3 /ColorSpace /DeviceGray", samples,
       "Invalid PDF stream: /BitsPerComponent not valid !"},
  };
  for (const Case& c : cases) {
    TMemoryStream pdf = StreamOf(ImagePdf(c.entries, c.data));
    TPdfGraphic ours;
    try {
      ours.LoadFromStream(pdf);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EPdfError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // A failed load must leave the image empty.
    EXPECT_TRUE(ours.IsEmpty()) << c.message;
  }

  // An encrypted file: its pages count, its enciphered images are refused.
  PICTOVA_REQUIRE_TOOL("qpdf");
  TPdfGraphic plain;
  test::FillSmooth(plain, 20, 10);
  plain.SaveToFile(Path("plain.pdf").string());
  // An empty user password, the owner password "owner" and a 256-bit key, with object streams off.
  const auto r = pictova::test::Run({"qpdf", "--object-streams=disable", "--encrypt", "", "owner", "256", "--",
                                     Path("plain.pdf").string(), Path("locked.pdf").string()});
  ASSERT_TRUE(r.ok()) << r.err;
  TFileStream locked(Path("locked.pdf").string(), TFileStream::fmOpenRead);
  // The page tree can still be read, so the count works; the image data cannot.
  EXPECT_EQ(TPdfGraphic().GetImageCount(locked), 1);
  locked.SetPosition(0);
  try {
    TPdfGraphic().LoadFromStream(locked);
    ADD_FAILURE();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "Unsupported PDF file: it is encrypted");
  }
}

// Raster decoding has one pixel limit, whatever the format: a picture
// above it is refused by its size before anything is decoded or allocated.
TEST_F(PdfTest, RastersAboveThePixelLimitAreRefusedByEveryDecoder) {
  // 2^28 = 268,435,456 pixels, exactly 16384 x 16384; 16385 x 16384 is over it.
  EXPECT_EQ(MaxImagePixels(), std::uint64_t{1} << 28);
  EXPECT_NO_THROW(CheckImageSize(16384, 16384));
  EXPECT_THROW(CheckImageSize(16385, 16384), EZuzezeriError);
  const std::string rgb = "/BitsPerComponent 8 /ColorSpace /DeviceRGB ";
  // A PPM header claiming 20000 x 20000 with only 4096 bytes behind it.
  const std::string header = "P6\n20000 20000\n255\n";
  struct Case {
    const char* name;
    std::unique_ptr<TDibGraphic> image;
    std::vector<std::uint8_t> file;
  };
  const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  std::vector<Case> cases;
  cases.push_back({"PDF Flate samples", std::make_unique<TPdfGraphic>(),
                   bytes(ImagePdf("/Width 20000 /Height 20000 " + rgb + "/Filter /FlateDecode",
                                  Deflate(std::string(4096, '\0'))))});
  cases.push_back({"PDF uncoded samples", std::make_unique<TPdfGraphic>(),
                   bytes(ImagePdf("/Width 20000 /Height 20000 " + rgb, std::string(4096, '\0')))});
  cases.push_back({"TIFF", std::make_unique<TTiffGraphic>(), test::TiffDeclaringMoreThanItHolds(20000, 20000)});
  cases.push_back({"PPM", std::make_unique<TPpmGraphic>(), bytes(header + std::string(4096, '\0'))});
  for (Case& c : cases) {
    const test::TRefusedLoad load = test::LoadExpectingRefusal(*c.image, c.file);
    // 20000 x 20000 = 400,000,000 pixels, above 2^28, in every format.
    EXPECT_NE(load.error.find("Image too large: 20000 x 20000 pixels"), std::string::npos) << c.name << ": " << load.error;
    if (load.growth >= 0) {
      // Less than 32 MB of growth shows that nothing the size of the picture was allocated before
      // the refusal.
      EXPECT_LT(load.growth, 32ll << 20) << c.name;
    }
  }
}

}  // namespace
}  // namespace pictova::imaging
