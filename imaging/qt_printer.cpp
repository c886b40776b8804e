/*
 * Wraps a caller-owned QPrinter in a begin/page/end print job. Whether a job is open is whether
 * painter_ is set: BeginDoc creates it, EndDoc and Abort take it away, and NewPage and Canvas
 * require it. GetPrinterResolution reads the device's paper and page rectangles to give the page
 * size, resolution and unprintable margins.
 */
#include "imaging/qt_printer.h"


namespace pictova::imaging {

TPrinter::~TPrinter() {
  // A job still open at destruction is aborted rather than finished.
  if (painter_) Abort();
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  device_.setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

TPrinterOrientation TPrinter::Orientation() const {
  return device_.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetTitle(const std::string& title) { device_.setDocName(QString::fromStdString(title)); }

void TPrinter::BeginDoc() {
  if (painter_) throw EPrinter("Printing in progress");
  auto painter = std::make_unique<QPainter>();
  if (!painter->begin(&device_)) throw EPrinter("Printer selected is not valid");
  // The painter is stored only after begin succeeds, so a failed start leaves Printing() false.
  painter_ = std::move(painter);
}

void TPrinter::NewPage() {
  if (!painter_) throw EPrinter("Printer is not currently printing");
  if (!device_.newPage()) throw EPrinter("Printer selected is not valid");
}

void TPrinter::EndDoc() {
  if (!painter_) throw EPrinter("Printer is not currently printing");
  // painter_ is cleared before end(), so even a failing end leaves the printer out of the job.
  std::unique_ptr<QPainter> painter = std::move(painter_);
  if (!painter->end()) throw EPrinter("Printer selected is not valid");
}

void TPrinter::Abort() {
  if (!painter_) return;
  std::unique_ptr<QPainter> painter = std::move(painter_);
  // The device is aborted first and the painter ended after; any failure of end() is ignored.
  device_.abort();
  painter->end();
}

QPainter& TPrinter::Canvas() {
  if (!painter_) throw EPrinter("Printer is not currently printing");
  return *painter_;
}

TPrinterInfo GetPrinterResolution(TPrinter& printer) {
  // The print engine's own rectangles: it rounds the margins to its units,
  // and the drawing origin is where it put them.
  QPrinter& device = printer.Device();
  const QRect paper = device.paperRect(QPrinter::DevicePixel).toRect();
  const QRect page = device.pageRect(QPrinter::DevicePixel).toRect();
  TPrinterInfo info;
  info.PageWidth = device.width();
  info.PageHeight = device.height();
  info.PixelsPerInchX = device.logicalDpiX();
  info.PixelsPerInchY = device.logicalDpiY();
  info.OffsetX = page.left() - paper.left();
  info.OffsetY = page.top() - paper.top();
  // The right border is what the paper has left past the offset and the page; for example, paper
  // 5100 wide with offset 150 and page 4800 gives 150.
  info.RightBorder = paper.width() - info.OffsetX - info.PageWidth;
  info.BottomBorder = paper.height() - info.OffsetY - info.PageHeight;
  return info;
}

}  // namespace pictova::imaging
