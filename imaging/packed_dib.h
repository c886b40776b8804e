#pragma once
// Packed DIBs: one block holding a DIB header, its colour table and the pixel
// rows, as clipboards and bitmap exchange pass them.
//
// GetGlobalDib copies an image into one; SaveDibHandleToStream writes one as
// a BMP file. A packed DIB given from outside is checked against its own
// size before anything is copied; a block that does not hold what its header
// claims raises EZuzezeriError "Invalid HDIB". (Taking one into an image is
// AssignDibHandle in qt_image.h, which needs the platform's BMP reader for
// compressed DIBs.)

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TStream;

// The 40-byte header, the colour table of palette formats (entry count x 4
// bytes) and the pixel rows. EZuzezeriError "Graphic is empty".
std::vector<std::uint8_t> GetGlobalDib(const TDibGraphic& image);

// The parts of a packed DIB, located and bounds-checked.
struct TPackedDibLayout {
  TBitmapInfoHeader header;  // biSizeImage recomputed for uncompressed DIBs
  std::size_t header_size;   // biSize
  std::size_t masks_size;    // 12 for a 40-byte header with bit-field masks
  std::size_t color_count;   // entries in the colour table
  std::size_t bits_offset;   // offset of the pixel rows in the block
  std::size_t bits_size;     // bytes of pixel rows
};
// EZuzezeriError "Invalid HDIB" for a block that cannot hold what it claims.
TPackedDibLayout ParsePackedDib(std::span<const std::uint8_t> dib);

// Writes the DIB as a BMP file (14-byte file header, then the DIB). Into a
// TMemoryStream the stream's size is set first.
void SaveDibHandleToStream(std::span<const std::uint8_t> dib, TStream& stream);

}  // namespace pictova::imaging
