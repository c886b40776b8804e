#pragma once
// TDibGraphicPrinter: places one image on a printer page by one of six size
// rules and prints it.
//
// Rules (W x H the image in pixels, PW x PH the printable page and DX, DY
// the printer's pixels per inch; every product truncated to whole pixels):
//   0 original size: W x DX / image dpi by H x DY / image dpi, scaled down
//     in proportion when larger than the page;
//   1 full page keeping the aspect ratio;
//   2 WidthInches wide, height in proportion;
//   3 HeightInches high, width in proportion;
//   4 WidthInches x HeightInches;
//   5 stretched over the page.
// Rules 0, 2, 3 and 4 are moved right and down by the margins, counted from
// the paper's edge (so a margin inside the unprintable border moves nothing).
//
// With OwnDocument, Print sets the page orientation and opens and closes a
// job of its own, titled JobTitle; otherwise the caller opens the job (and
// starts each new page) and Print draws on the current page. The TPrinter
// must outlive this object. Errors of the printer pass through; a job of our
// own is aborted when drawing fails. GUI thread only.

#include <cstdint>
#include <string>

#include "imaging/dib_graphic.h"
#include "imaging/qt_printer.h"

namespace pictova::imaging {

// A rectangle in printer pixels from the page origin; right and bottom
// excluded.
struct TPrintRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

class TDibGraphicPrinter {
 public:
  // Reads the printer's page (errors of the printer pass through).
  explicit TDibGraphicPrinter(TPrinter& printer);

  std::uint8_t SizeMode() const { return size_mode_; }
  // Re-reads the printer's page, so that a printer chosen meanwhile counts.
  void SetSizeMode(std::uint8_t rule);

  // Prints one image: one page with OwnDocument, else on the current page.
  void Print(TDibGraphic& graphic);

  // Where Print puts `graphic` on the page PrinterInfo describes.
  TPrintRect PlacementRect(const TDibGraphic& graphic) const;

  double WidthInches = 5.0;
  double HeightInches = 5.0;
  bool OwnDocument = true;
  TPrinterInfo PrinterInfo;
  double LeftMarginInches = 0.0;
  double TopMarginInches = 0.0;
  std::string JobTitle;

 private:
  void SetOrientationFor(const TDibGraphic* graphic);

  TPrinter& printer_;
  std::uint8_t size_mode_ = 0;
};

}  // namespace pictova::imaging
