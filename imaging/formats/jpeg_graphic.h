#pragma once
// TJpegGraphic: JPEG (JFIF) files through the IJG JPEG library (6b
// interface, libjpeg-turbo).
//
// Reading accepts whatever the library accepts: gray files load as 256
// shades of gray, RGB and YCbCr as true colour (decoded straight into the
// image's rows), CMYK and YCCK as true colour by the inverted-ink rule. The
// density becomes the image's resolution (unit 0: unknown, which gives the
// screen's). The orientation of an Exif block is applied (orientation.h),
// so camera pictures load upright; since writing stores no Exif block, a
// saved file shows the same upright pixels without any orientation. A file that ends early loads with the rows decoded
// so far; an empty or corrupt stream is an error with the library's own message (std::runtime_error); the image may
// then be left partly filled. A Huffman-coded file whose data cannot hold the picture its header claims is EJpegError
// "JPEG data too short for a W x H image", and the library's own memory is capped in proportion to the thread's pixel
// cap, so a damaged header never makes either allocate what the file cannot fill.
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

  // Load option for thumbnails: when set, the reader decodes at 1/8, 1/4
  // or 1/2 of the size (the library's scaled decoding, far cheaper), the
  // smallest that is still at least LoadMinimumWidth x LoadMinimumHeight.
  // 0 x 0 (the default) loads the full size.
  int LoadMinimumWidth = 0;
  int LoadMinimumHeight = 0;
  // Whether reading applies the Exif orientation (on by default; image
  // data inside other files, which do not show it turned, reads as stored).
  bool ApplyOrientationOnLoad = true;
  // The picture's size in the last file read, upright, also when it was
  // decoded smaller; 0 before any read.
  int FileWidth() const { return file_width_; }
  int FileHeight() const { return file_height_; }

 private:
  int file_width_ = 0;
  int file_height_ = 0;
};

// Registers "JPG" and "JPEG", both described "JPEG".
void RegisterJpegGraphic();

}  // namespace pictova::imaging
