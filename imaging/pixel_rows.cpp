/*
 * Expands one image row into 3-byte blue, green, red pixels. True-colour rows are copied as they
 * are; palette rows are looked up in a table built once from the palette in the constructor.
 */
#include "imaging/pixel_rows.h"

#include <cstring>

namespace pictova::imaging {

TBgrRowReader::TBgrRowReader(const TDibGraphic& image) : image_(image) {
  const TLogPalette& palette = image.GetLogPalette();
  for (int i = 0; i < palette.palNumEntries && i < 256; ++i) {
    table_[i][0] = palette.palPalEntry[i].peBlue;
    table_[i][1] = palette.palPalEntry[i].peGreen;
    table_[i][2] = palette.palPalEntry[i].peRed;
  }
}

void TBgrRowReader::Read(int y, std::uint8_t* out) const {
  const int width = image_.GetWidth();
  const std::uint8_t* row = image_.ScanLine(y);
  auto put = [&](int x, unsigned index) { std::memcpy(out + 3 * static_cast<std::size_t>(x), table_[index], 3); };
  switch (image_.BitCount()) {
    case 24:
      std::memcpy(out, row, 3 * static_cast<std::size_t>(width));
      break;
    case 8:
      for (int x = 0; x < width; ++x) put(x, row[x]);
      break;
    case 4:
      // For 4-bit pixels, even x takes the high nibble, so byte 0xA3 gives 10 and then 3.
      for (int x = 0; x < width; ++x) put(x, (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
      break;
    default:
      // Any other depth is read as 1 bit per pixel, most significant bit first.
      for (int x = 0; x < width; ++x) put(x, (row[x >> 3] >> (7 - (x & 7))) & 1);
      break;
  }
}

}  // namespace pictova::imaging
