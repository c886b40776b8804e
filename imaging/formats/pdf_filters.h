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
#include <memory>
#include <vector>

#include "imaging/formats/pdf_parser.h"

struct z_stream_s;

namespace pictova::imaging {

using TPdfBytes = std::vector<std::uint8_t>;

TPdfBytes PdfFlateDecode(const TPdfBytes& data, std::size_t limit);

// Flate data (zlib, or raw deflate when it is not zlib) inflated a piece at
// a time, straight where the caller wants it. `data` must outlive it.
class TPdfInflater {
 public:
  explicit TPdfInflater(const TPdfBytes& data);
  ~TPdfInflater();
  TPdfInflater(const TPdfInflater&) = delete;
  TPdfInflater& operator=(const TPdfInflater&) = delete;
  // Up to `count` bytes into `out`; fewer where the data ends or goes
  // wrong. EPdfError when the data is no Flate data at all.
  std::size_t Read(std::uint8_t* out, std::size_t count);

 private:
  void Start(int window_bits);
  std::size_t Inflate(std::uint8_t* out, std::size_t count);

  const TPdfBytes& data_;
  std::unique_ptr<z_stream_s> stream_;
  bool started_ = false;
  int status_ = 0;  // zlib's last answer; Z_OK (0) while more may come
};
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
TPdfBytes PdfUnpredict(TPdfBytes data, const TPdfPredictor& p);

}  // namespace pictova::imaging
