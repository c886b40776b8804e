#pragma once
// The PDF stream filters the page reader undoes itself: Flate (zlib), LZW,
// run-length, ASCII hex and ASCII base-85, and the predictors that Flate
// and LZW data may carry (PNG predictors 10 to 15, TIFF predictor 2).
//
// Every decoder stops once `limit` bytes are out, so that a small stream
// cannot grow into a huge buffer; callers pass what they can use. Data that
// breaks off or goes wrong ends the output where it went wrong (callers
// check that they got what they need); a stream that is no such data at
// all is EPdfError.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/formats/pdf_parser.h"

namespace pictova::imaging {

using TPdfBytes = std::vector<std::uint8_t>;

TPdfBytes PdfFlateDecode(const TPdfBytes& data, std::size_t limit);
// early_change: the code width grows one code early (/EarlyChange 1, the
// default).
TPdfBytes PdfLzwDecode(const TPdfBytes& data, bool early_change, std::size_t limit);
TPdfBytes PdfRunLengthDecode(const TPdfBytes& data, std::size_t limit);
TPdfBytes PdfAsciiHexDecode(const TPdfBytes& data, std::size_t limit);
TPdfBytes PdfAscii85Decode(const TPdfBytes& data, std::size_t limit);

// /DecodeParms of Flate and LZW data.
struct TPdfPredictor {
  int predictor = 1;  // 1 none, 2 TIFF, 10 to 15 PNG
  int colors = 1;
  int bits = 8;
  int columns = 1;
};

// Bytes of one row of predicted data (without the PNG tag byte).
std::size_t PdfPredictorRowBytes(const TPdfPredictor& p);
// Undoes the predictor row by row; a partial last row is dropped.
// EPdfError for a predictor, colour count, bit depth or PNG row tag that
// does not exist.
TPdfBytes PdfUnpredict(const TPdfBytes& data, const TPdfPredictor& p);

}  // namespace pictova::imaging
