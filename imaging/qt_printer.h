#pragma once
// TPrinter: the print job over one Qt printer, in the terms the printing
// code uses: orientation and title, then BeginDoc, drawing on Canvas,
// NewPage between pages, EndDoc (or Abort). The QPrinter (a real printer or
// a PDF file) is chosen and owned by the caller and must outlive this
// object. GUI thread only.
//
// Failures raise EPrinter with the message texts below.

#include <QPainter>
#include <QPrinter>
#include <memory>
#include <stdexcept>
#include <string>

namespace pictova::imaging {

class EPrinter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TPrinterOrientation : std::uint8_t { poPortrait, poLandscape };

// A printer's page in device pixels. The page is the printable area, whose
// top-left corner is the drawing origin; the offsets and borders are the
// unprintable margins of the paper around it.
struct TPrinterInfo {
  int PageWidth = 0;
  int PageHeight = 0;
  int PixelsPerInchX = 0;
  int PixelsPerInchY = 0;
  int OffsetX = 0;  // unprintable left border
  int OffsetY = 0;  // unprintable top border
  int RightBorder = 0;
  int BottomBorder = 0;
};

class TPrinter {
 public:
  explicit TPrinter(QPrinter& device) : device_(device) {}
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  QPrinter& Device() { return device_; }

  // Applies to the next job (or page).
  void SetOrientation(TPrinterOrientation orientation);
  TPrinterOrientation Orientation() const;
  void SetTitle(const std::string& title);

  // EPrinter "Printing in progress" while a job is open; "Printer selected is
  // not valid" when the device cannot start one.
  void BeginDoc();
  // EPrinter "Printer is not currently printing" outside a job.
  void NewPage();
  void EndDoc();
  // Closes the job and discards what the device allows to discard; nothing
  // outside a job.
  void Abort();
  bool Printing() const { return painter_ != nullptr; }
  // The job's drawing surface; EPrinter "Printer is not currently printing"
  // outside a job.
  QPainter& Canvas();

 private:
  QPrinter& device_;
  std::unique_ptr<QPainter> painter_;
};

// The page of the printer's current settings (orientation included).
TPrinterInfo GetPrinterResolution(TPrinter& printer);

}  // namespace pictova::imaging
