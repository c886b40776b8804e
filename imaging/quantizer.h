#pragma once
// QuantizeToPalette: chooses up to 256 colours that stand for an image.
//
// Colours are counted on 15-bit keys (5 bits per channel); keys seen more
// often than a threshold that grows with the number of distinct keys become
// candidates (when that leaves fewer than the palette holds, the threshold
// is lowered until the most frequent keys fill it), and from those the
// first palette entry is the one nearest to white and each next one the
// candidate farthest from all chosen so far. Entries past the candidates
// (an image of fewer distinct keys than entries) stay black. Reads the image by GetPixel, so
// any format works; the image is not changed.

#include <cstdint>

#include "imaging/dib_graphic.h"
#include "imaging/progress.h"

namespace pictova::imaging {

// Fills `palette` (version 0x300, n entries, n above 256 taken as 256).
// Before choosing each entry reports progress i of 0..n through `event`
// (sender none), starting from `last_percent`.
void QuantizeToPalette(const TDibGraphic& image, TLogPalette& palette, int n,
                       std::uint8_t last_percent, const TZuzezeriProgressEvent& event);

}  // namespace pictova::imaging
