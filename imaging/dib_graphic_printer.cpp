/*
 * Places and prints one TDibGraphic on a TPrinter. PlacementRect turns the image size, the printer
 * resolution and a size mode into a device rectangle: 0 scales by the image's own dpi and shrinks
 * to fit the page, 1 fits the page width or height, 2 to 4 use WidthInches and HeightInches, and 5
 * takes the whole page. Print picks the orientation, rereads the printer resolution and draws into
 * that rectangle, opening and closing the document itself when OwnDocument is set.
 */
#include "imaging/dib_graphic_printer.h"

#include <QRect>
#include <algorithm>

#include "imaging/qt_wait_cursor.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

int Trunc(long double value) { return static_cast<int>(SafeTrunc(value)); }

struct TWaitCursor {
  TWaitCursor() { BeginWaitCursor(); }
  ~TWaitCursor() { EndWaitCursor(); }
};

}  // namespace

// Goes through SetSizeMode so that PrinterInfo holds the printer's resolution from the start.
TDibGraphicPrinter::TDibGraphicPrinter(TPrinter& printer) : printer_(printer) { SetSizeMode(1); }

void TDibGraphicPrinter::SetOrientationFor(const TDibGraphic* graphic) {
  bool landscape;
  // In mode 4 the printed box is fixed by the inch sizes, so those decide the orientation rather
  // than the image's shape.
  if (size_mode_ == 4 || graphic == nullptr) {
    landscape = WidthInches > HeightInches;
  } else {
    landscape = graphic->GetWidth() > graphic->GetHeight();
  }
  printer_.SetOrientation(landscape ? poLandscape : poPortrait);
}

void TDibGraphicPrinter::SetSizeMode(std::uint8_t rule) {
  // Tests the mode being left: leaving mode 4 outside a print job first sets the orientation from
  // the inch sizes, before the resolution is reread.
  if (size_mode_ == 4 && OwnDocument && !printer_.Printing()) SetOrientationFor(nullptr);
  PrinterInfo = GetPrinterResolution(printer_);
  size_mode_ = rule;
}

TPrintRect TDibGraphicPrinter::PlacementRect(const TDibGraphic& graphic) const {
  const long double w = graphic.GetWidth(), h = graphic.GetHeight();
  const long double pw = PrinterInfo.PageWidth, ph = PrinterInfo.PageHeight;
  const long double dx = PrinterInfo.PixelsPerInchX, dy = PrinterInfo.PixelsPerInchY;
  TPrintRect r;
  switch (size_mode_) {
    case 0: {
      // An image that does not know its resolution counts as a screen image.
      const long double xdpi = graphic.GetXDpi() > 0 ? graphic.GetXDpi() : kScreenDpi;
      const long double ydpi = graphic.GetYDpi() > 0 ? graphic.GetYDpi() : kScreenDpi;
      // A 960-pixel row at 96 dpi on a 600 dpi printer becomes 960 x 600 / 96 = 6,000 device
      // pixels.
      r.Right = Trunc(w * (dx / xdpi));
      r.Bottom = Trunc(h * (dy / ydpi));
      if (r.Right > pw || r.Bottom > ph) {
        // With a page 4,800 wide, f = 0.8 brings those 6,000 down to 4,800, and both sides shrink
        // by the same factor.
        const long double f = std::min(pw / r.Right, ph / r.Bottom);
        if (f < 1) {
          r.Right = Trunc(r.Right * f);
          r.Bottom = Trunc(r.Bottom * f);
        }
      }
      break;
    }
    case 1:
      r.Right = Trunc(pw);
      // Fits the page width first: 4,000 x 3,000 pixels on a 4,800-wide page gives 3,600 rows, and
      // the height is used instead only when that reaches the page height.
      r.Bottom = Trunc(h * pw / w);
      if (r.Bottom >= ph) {
        r.Right = Trunc(w * ph / h);
        r.Bottom = Trunc(ph);
      }
      break;
    case 2:
      r.Right = Trunc(dx * WidthInches);
      r.Bottom = Trunc(h * (r.Right / w));
      break;
    case 3:
      r.Bottom = Trunc(dy * HeightInches);
      r.Right = Trunc(w * (r.Bottom / h));
      break;
    case 4:
      r.Right = Trunc(dx * WidthInches);
      r.Bottom = Trunc(dy * HeightInches);
      break;
    case 5:
      r.Right = PrinterInfo.PageWidth - 1;
      r.Bottom = PrinterInfo.PageHeight - 1;
      break;
    default:
      break;
  }
  if (size_mode_ == 0 || (size_mode_ >= 2 && size_mode_ <= 4)) {
    // The margin is measured from the paper edge, so the printer's offset is subtracted; a margin
    // inside that offset counts as 0.
    const int sx = std::max(0, Trunc(dx * LeftMarginInches) - PrinterInfo.OffsetX);
    const int sy = std::max(0, Trunc(dy * TopMarginInches) - PrinterInfo.OffsetY);
    r.Left += sx;
    r.Right += sx;
    r.Top += sy;
    r.Bottom += sy;
  }
  return r;
}

void TDibGraphicPrinter::Print(TDibGraphic& graphic) {
  if (OwnDocument) SetOrientationFor(&graphic);
  // Read after the orientation is set, because turning the page changes its size.
  PrinterInfo = GetPrinterResolution(printer_);
  const TPrintRect r = PlacementRect(graphic);
  TWaitCursor wait;
  if (OwnDocument) {
    printer_.SetTitle(JobTitle);
    printer_.BeginDoc();
  }
  try {
    graphic.Draw(printer_.Canvas(), QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
    if (OwnDocument) printer_.EndDoc();
  } catch (...) {
    // Aborts the document it began so that a failed draw does not leave the job open.
    if (OwnDocument) printer_.Abort();
    throw;
  }
}

}  // namespace pictova::imaging
