#pragma once
// Reading one image XObject of a PDF page: its dictionary is parsed as PDF
// objects (references followed through the parser), its stream filters are
// undone up to the last one that codes a picture (/DCTDecode and
// /CCITTFaxDecode are left to the JPEG and TIFF classes), predictors are
// undone, and raw samples are brought to the few forms the page reader
// builds images from.
//
// Raw samples may be 1, 2, 4, 8 or 16 bits per component in DeviceGray,
// CalGray, DeviceRGB, CalRGB, DeviceCMYK (converted to RGB), ICCBased
// (by its number of components) or Indexed over one of these; /ImageMask
// images read as 1-bit gray. /Decode arrays map samples linearly.
//
// What the reader cannot show truly is EPdfError with a text that names it,
// never an image of garbage: other filters (/JBIG2Decode, /JPXDecode,
// /Crypt ...), other colour spaces (/Lab, /Separation, /DeviceN ...), a
// picture filter that is not the last one, a /Decode array on indexed or
// JPEG samples that is not the default, and sample data shorter than the
// image. /SMask and /Mask are ignored: the image shows without them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "imaging/dib_format.h"
#include "imaging/formats/pdf_parser.h"

namespace pictova::imaging {

struct TPdfImageData {
  enum TKind {
    pkJpeg,      // bytes: a JPEG file
    pkFax,       // bytes: CCITT fax data (bits 1)
    pkSamples,   // bytes: byte-aligned rows, bits 1, 4 or 8 (gray) or 24 (RGB)
    pkIndexed,   // bytes: one palette index per pixel; bits 1, 4 or 8
    pkFlateRows  // bytes: Flate data of byte-aligned rows, bits 8 (gray) or 24 (RGB),
                 // left coded so that they can be inflated straight into the image
  };
  TKind kind = pkSamples;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bits = 8;
  std::vector<std::uint8_t> bytes;
  // Fax: /K (below 0 Group 4, 0 Group 3 one-dimensional, above 0 Group 3
  // two-dimensional) and whether decoded bits must be inverted (/BlackIs1
  // or a /Decode array of [1 0], each flipping the sense once).
  std::int64_t k = 0;
  bool invert = false;
  TLogPalette palette{};  // pkIndexed
};

// Reads the image object whose text (from "n 0 obj" to "endobj") is given.
TPdfImageData ReadPdfImage(TPDFParser& parser, std::string_view object);

}  // namespace pictova::imaging
