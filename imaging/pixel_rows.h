#pragma once
// TBgrRowReader: reads rows of any image format as 24-bit pixels (blue,
// green, red, three bytes a pixel), the layout of a true-colour row. The
// filters that read every source pixel by colour use it instead of one
// GetPixel call per pixel.
//
// The reader keeps a reference to the image, which must outlive it and must
// not change its format or palette meanwhile.

#include <cstdint>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TBgrRowReader {
 public:
  explicit TBgrRowReader(const TDibGraphic& image);

  // Row y (from the top) as width x 3 bytes into `out`.
  void Read(int y, std::uint8_t* out) const;

 private:
  const TDibGraphic& image_;
  std::uint8_t table_[256][3] = {};  // blue, green, red of each palette entry
};

}  // namespace pictova::imaging
