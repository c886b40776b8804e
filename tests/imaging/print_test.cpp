#include <gtest/gtest.h>

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <algorithm>
#include <string>

#include "image_test_util.h"
#include "imaging/dib_graphic_printer.h"
#include "imaging/errors.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

void EnsureApplication() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "imaging_print_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
  }
}

// A PDF printer at 100 dpi on US Letter with unprintable borders of 0.3 in
// (left), 0.5 in (top), 0.2 in (right) and 0.4 in (bottom).
void SetUpPdf(QPrinter& pdf, const std::string& file) {
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(QString::fromStdString(file));
  pdf.setResolution(100);
  pdf.setPageSize(QPageSize(QPageSize::Letter));
  pdf.setPageMargins(QMarginsF(0.3, 0.5, 0.2, 0.4), QPageLayout::Inch);
}

TEST(PrintPlacementTest, SizeRulesOnA600DpiPrinter) {
  EnsureApplication();
  QPrinter pdf(QPrinter::HighResolution);
  TPrinter printer(pdf);
  TDibGraphicPrinter placer(printer);
  EXPECT_EQ(placer.SizeMode(), 1);
  TDibGraphic photo;
  photo.NewImage(1500, 900, ifColor24, nullptr, 300, 300);
  auto page = [&](int w, int h, int offset) {
    placer.PrinterInfo = TPrinterInfo{w, h, 600, 600, offset, offset, 0, 0};
  };
  auto rect = [&](std::uint8_t rule) {
    placer.SetSizeMode(rule);
    page(4800, 6600, 100);  // SetSizeMode re-read the printer; put the page back
    const TPrintRect r = placer.PlacementRect(photo);
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) + "x" +
           std::to_string(r.Bottom);
  };
  EXPECT_EQ(rect(0), "0,0 3000x1800");
  placer.SetSizeMode(0);
  page(2400, 6600, 100);
  EXPECT_EQ(placer.PlacementRect(photo).Right, 2400);  // scaled by 0.8
  EXPECT_EQ(placer.PlacementRect(photo).Bottom, 1440);
  EXPECT_EQ(rect(1), "0,0 4800x2880");  // a landscape photo fills the width
  TDibGraphic tall;
  tall.NewImage(900, 1500, ifColor24, nullptr, 300, 300);
  placer.SetSizeMode(1);
  page(4800, 6600, 100);
  const TPrintRect t = placer.PlacementRect(tall);
  EXPECT_EQ(t.Right, 3960);  // 900 x 6600 / 1500: the height is filled
  EXPECT_EQ(t.Bottom, 6600);
  placer.WidthInches = 5;
  EXPECT_EQ(rect(2), "0,0 3000x1800");
  placer.HeightInches = 2;
  EXPECT_EQ(rect(3), "0,0 2000x1200");
  placer.HeightInches = 3;
  EXPECT_EQ(rect(4), "0,0 3000x1800");
  EXPECT_EQ(rect(5), "0,0 4799x6599");
  // Margins count from the paper's edge, past the unprintable border.
  placer.LeftMarginInches = 1;
  placer.TopMarginInches = 0.1;
  EXPECT_EQ(rect(4), "500,0 3500x1800");
  EXPECT_EQ(rect(5), "0,0 4799x6599");  // full-page rules ignore margins

  // An image that does not know its resolution counts as 96 dpi instead of
  // failing on a division by zero.
  photo.NewImage(96, 48, ifColor24, nullptr, 0, 0);
  placer.LeftMarginInches = placer.TopMarginInches = 0;
  EXPECT_EQ(rect(0), "0,0 600x300");
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom excluded
};

// The dark pixels' bounding box on a page rendered by poppler.
Box DarkBox(const TDibGraphic& page) {
  Box b;
  for (int y = 0; y < page.GetHeight(); ++y) {
    const std::uint8_t* row = page.ScanLine(y);
    for (int x = 0; x < page.GetWidth(); ++x) {
      if (row[3 * x] < 128 && row[3 * x + 1] < 128 && row[3 * x + 2] < 128) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
    }
  }
  return b;
}

class PrintPdfTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override {
    EnsureApplication();
    PICTOVA_REQUIRE_TOOL("pdftoppm");
  }
  // Renders page `number` of the PDF at 100 dpi.
  void Render(const std::string& pdf, int number, TDibGraphic& page) {
    const auto r = pictova::test::Run({"pdftoppm", "-r", "100", "-f", std::to_string(number), "-l",
                                       std::to_string(number), "-singlefile", pdf, Path("page").string()});
    ASSERT_TRUE(r.ok()) << r.err;
    test::ReadPnm(Path("page.ppm"), page);
  }
};

TEST_F(PrintPdfTest, EachSizeRulePlacesTheImageOnTheRenderedPage) {
  // 200 x 120 pixels at 50 dpi: 4 x 2.4 inches.
  TDibGraphic photo;
  photo.NewImage(200, 120, ifColor24, nullptr, 50, 50);
  photo.FillWithColor(MakeRgbValue(10, 20, 60));
  for (std::uint8_t rule = 0; rule <= 5; ++rule) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    const std::string file = Path("rule" + std::to_string(rule) + ".pdf").string();
    QPrinter pdf(QPrinter::HighResolution);
    SetUpPdf(pdf, file);
    TPrinter printer(pdf);
    TDibGraphicPrinter placer(printer);
    placer.SetSizeMode(rule);
    placer.WidthInches = 3;
    placer.HeightInches = 2;
    placer.LeftMarginInches = 1;   // 0.7 in past the 0.3 in border
    placer.TopMarginInches = 0.25; // inside the 0.5 in border: no shift
    placer.JobTitle = "Pictova! Print Job";
    placer.Print(photo);
    // A landscape image turns the page.
    const bool landscape = rule != 4 ? true : placer.WidthInches > placer.HeightInches;
    EXPECT_EQ(printer.Orientation(), landscape ? poLandscape : poPortrait);
    const TPrinterInfo& info = placer.PrinterInfo;
    EXPECT_EQ(info.PixelsPerInchX, 100);
    EXPECT_EQ(info.OffsetX + info.PageWidth + info.RightBorder, landscape ? 1100 : 850);
    EXPECT_EQ(info.OffsetY + info.PageHeight + info.BottomBorder, landscape ? 850 : 1100);
    const TPrintRect want = placer.PlacementRect(photo);
    TDibGraphic page;
    Render(file, 1, page);
    ASSERT_EQ(page.GetWidth(), landscape ? 1100 : 850);
    const Box got = DarkBox(page);
    EXPECT_NEAR(got.left, info.OffsetX + want.Left, 1);
    EXPECT_NEAR(got.top, info.OffsetY + want.Top, 1);
    EXPECT_NEAR(got.right, info.OffsetX + want.Right, 1);
    EXPECT_NEAR(got.bottom, info.OffsetY + want.Bottom, 1);
    const auto title = pictova::test::Run({"pdfinfo", file});
    EXPECT_NE(title.out.find("Pictova! Print Job"), std::string::npos) << title.out;
    // What each rule gives on this page.
    const int sizes[6][2] = {{400, 240}, {info.PageWidth, 120 * info.PageWidth / 200}, {300, 180},
                             {333, 200}, {300, 200}, {info.PageWidth - 1, info.PageHeight - 1}};
    EXPECT_EQ(want.Right - want.Left, sizes[rule][0]);
    EXPECT_EQ(want.Bottom - want.Top, sizes[rule][1]);
    const bool shifted = rule == 0 || (rule >= 2 && rule <= 4);
    EXPECT_EQ(want.Left, shifted ? 100 - info.OffsetX : 0);
    EXPECT_EQ(want.Top, 0);
  }
}

TEST_F(PrintPdfTest, ACallersJobPrintsOnePhotoPerPage) {
  const std::string file = Path("job.pdf").string();
  QPrinter pdf(QPrinter::HighResolution);
  SetUpPdf(pdf, file);
  TPrinter printer(pdf);
  TDibGraphicPrinter placer(printer);
  placer.OwnDocument = false;
  placer.SetSizeMode(4);
  placer.WidthInches = 2;
  placer.HeightInches = 1;
  TDibGraphic photo;
  photo.NewImage(10, 10, ifColor16, nullptr, 0, 0);  // black
  EXPECT_THROW(placer.Print(photo), EPrinter);       // no job open
  printer.SetTitle("Pictova! Print Job");
  printer.BeginDoc();
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  placer.Print(photo);
  printer.NewPage();
  placer.SetSizeMode(5);
  placer.Print(photo);
  printer.EndDoc();
  EXPECT_EQ(printer.Orientation(), poPortrait);  // a caller's job keeps its orientation
  TDibGraphic page;
  Render(file, 1, page);
  const TPrinterInfo& info = placer.PrinterInfo;
  Box got = DarkBox(page);
  EXPECT_NEAR(got.left, info.OffsetX, 1);
  EXPECT_NEAR(got.top, info.OffsetY, 1);
  EXPECT_NEAR(got.right - got.left, 200, 1);
  EXPECT_NEAR(got.bottom - got.top, 100, 1);
  Render(file, 2, page);
  got = DarkBox(page);
  EXPECT_NEAR(got.left, info.OffsetX, 1);
  EXPECT_NEAR(got.top, info.OffsetY, 1);
  EXPECT_NEAR(got.right, 850 - info.RightBorder - 1, 1);
  EXPECT_NEAR(got.bottom, 1100 - info.BottomBorder - 1, 1);
}

}  // namespace
}  // namespace pictova::imaging
