#pragma once
// StretchImage: copies a whole image into the whole of another, scaling it
// to the destination's size and mapping colours to the destination's format
// (the nearest palette entry for palette formats).
//
// smColorOnColor takes the nearest source pixel (rows and columns are
// dropped or repeated); smHalftone averages the source area each destination
// pixel covers, which is what makes thumbnails of photos smooth.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

enum TStretchMode : std::uint8_t { smColorOnColor, smHalftone };

void StretchImage(const TDibGraphic& source, TDibGraphic& destination, TStretchMode mode);

}  // namespace pictova::imaging
