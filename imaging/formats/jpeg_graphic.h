#pragma once
// TJpegGraphic: JPEG (JFIF) files through the IJG JPEG library (6b
// interface, libjpeg-turbo).
//
// Reading accepts whatever the library accepts: gray files load as 256
// shades of gray, RGB and YCbCr as true colour (decoded straight into the
// image's rows), CMYK and YCCK as true colour by the inverted-ink rule. The
// density becomes the image's resolution (unit 0: unknown, which gives the
// screen's). A file that ends early loads with the rows decoded so far; an
// empty or corrupt stream is an error with the library's own message
// (std::runtime_error); the image may then be left partly filled.
//
// Writing takes 256 shades of gray or true colour (else EJpegError before
// anything is written) with Quality (default 80), baseline or Progressive,
// standard or optimised Huffman tables, density in dots per inch.
//
// One image per file: the base's GetImageCount (1) and AppendToStream
// (not supported) apply.

#include <cstdint>
#include <stdexcept>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class EJpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJpegGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TJpegGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  void SaveToStream(TStream& stream) override;
  // True only for a JFIF file: FF D8 FF E0, then "JFIF" and a zero byte at
  // offsets 6..10. The stream position is left as it was.
  bool IsValidFormat(TStream& stream) override;
  // Reads the JPEG at the stream's position; the index is ignored.
  void LoadImageFromStream(TStream& stream, int index) override;

  std::uint8_t Quality = 80;  // 0..100
  bool Progressive = false;
  bool OptimizeCoding = false;
};

// Registers "JPG" and "JPEG", both described "JPEG".
void RegisterJpegGraphic();

}  // namespace pictova::imaging
