#pragma once
// Small helpers the format classes share.
//
// TStreamFromStart gives a reader the file as a stream that starts at 0:
// the stream itself when it is at position 0, else a memory copy of the rest
// of it (offsets inside image files count from the file's first byte).
//
// The palette helpers let writers of gray and black-and-white files keep
// what the image's palette means instead of writing raw indices.

#include <array>
#include <cstdint>
#include <memory>

#include "imaging/dib_graphic.h"
#include "imaging/stream.h"

namespace pictova::imaging {

class TStreamFromStart {
 public:
  explicit TStreamFromStart(TStream& stream);
  TStream& Get() { return copy_ ? *copy_ : stream_; }

 private:
  TStream& stream_;
  std::unique_ptr<TMemoryStream> copy_;
};

// Cuts a memory or file stream at `size`; EWriteError "Stream write error"
// for a longer stream of another kind, which cannot be cut.
void CutStream(TStream& stream, std::int64_t size);

// Brightness of a palette entry (red x 30 + green x 60 + blue x 10).
int PaletteBrightness(const TPaletteEntry& entry);

// True when a black-and-white image's entry 1 is darker than its entry 0:
// a file whose set bits mean "light" must then get every bit inverted.
bool BilevelIsDarkOnOne(const TDibGraphic& image);

// For 16- and 256-shade gray images: the gray level 0..(2^bits - 1) of each
// palette index (the identity for the default gray palettes).
std::array<std::uint8_t, 256> GrayLevels(const TDibGraphic& image);
// True when GrayLevels is the identity.
bool GrayLevelsAreIndices(const std::array<std::uint8_t, 256>& levels, int bits);

// Dots per inch as a 16-bit field; outside 0..65535 clamped.
std::uint16_t DpiField(int dpi);

}  // namespace pictova::imaging
