#pragma once
// The orientation that TIFF files (tag 274) and camera JPEGs (the same tag
// in their Exif block) give their stored pixels, applied so that the image
// shows the picture upright.
//
// Values, as the TIFF standard numbers them (where the stored first row and
// first column go): 1 top, left (as stored); 2 top, right (mirrored left to
// right); 3 bottom, right (turned 180 degrees); 4 bottom, left (mirrored
// top to bottom); 5 left, top (mirrored across the main diagonal); 6 right,
// top (turned 90 degrees clockwise); 7 right, bottom (mirrored across the
// other diagonal); 8 left, bottom (turned 90 degrees anticlockwise).

#include <cstdint>
#include <vector>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

// True for 5 to 8, which swap width and height.
bool OrientationSwapsSides(int orientation);

// For readers that decode row by row: puts row `band_y` of `band`, which
// holds stored row `stored_y` of a picture stored_height rows high, where
// `orientation` takes it in `oriented`. `oriented` already has the oriented
// size; `band` is as wide as the stored picture, in the same format and
// palette. The picture is so held once, not read and then turned into a
// second copy.
void PlaceStoredRow(TDibGraphic& oriented, int orientation, int stored_height, int stored_y, const TDibGraphic& band,
                    int band_y);

// The orientation stored in a JPEG's Exif block: the body of an APP1
// segment ("Exif", two zero bytes, then a TIFF header and its first
// directory). 1 when the segment holds no valid orientation.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace pictova::imaging
