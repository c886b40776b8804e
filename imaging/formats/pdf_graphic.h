#pragma once
// TPdfGraphic: a PDF file as a series of images, one per page.
//
// Reading takes the first image XObject of page `index` (from 1), undoes
// its stream filters and predictors (pdf_image.h) and decodes the picture
// through the JPEG class (/DCTDecode) or, wrapped into a one-strip TIFF,
// through the TIFF class (CCITT fax data); gray and RGB samples become the
// image's rows straight away, indexed samples a palette image, so that the
// decoded samples are the only copy of the picture held beside the image. The resolution comes from the page's
// MediaBox. A page index beyond the last page, or a file without pages, is
// EPdfError "The PDF file has no page N" ("... has no pages").
// Failures: EPdfError for the file's structure (pdf_parser.h) and for
// image data the reader cannot show (pdf_image.h), and the JPEG and TIFF
// classes' own errors.
//
// Writing gives image-only PDF 1.3 files: one page per image, each page
// showing one image that fills it (its size in points from the image's
// resolution); black and white as CCITT Group 4, everything else as
// baseline JPEG (quality 80) in DeviceGray or DeviceRGB.
// AppendToStream rewrites the whole file with one page more; the old pages
// are decoded and coded again.

#include <string>
#include <string_view>

#include "imaging/dib_graphic.h"
#include "imaging/formats/pdf_parser.h"

namespace pictova::imaging {

class TPdfGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TPdfGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  int GetImageCount(TStream& stream) override;
  void LoadImageFromStream(TStream& stream, int index) override;
  // A one-page PDF of this image.
  void SaveToStream(TStream& stream) override;
  // A PDF of `count` pages written straight into the stream.
  void SaveImagesToStream(TStream& stream, int count, const TImageSource& source) override;
  // Rewrites the PDF in the stream (from position 0) with this image as a
  // further last page, and cuts the stream at the new end.
  void AppendToStream(TStream& stream) override;
};

// "0.####" with a point: at most four decimals, no trailing zeros.
std::string FormatPdfNumber(double value);
// Literal string text: CR as \r; "(", ")" and "\" escaped with "\".
std::string EscapePdfString(std::string_view text);

// Registers "PDF" ("PDF file").
void RegisterPdfGraphic();

}  // namespace pictova::imaging
