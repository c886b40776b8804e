#pragma once
// Exchange between TDibGraphic and Qt's QImage (the platform's bitmaps).
//
// ToQImage and AssignToBitmap copy; AssignBitmapHandle and AssignDibHandle
// replace an image's content (frames untouched) and follow NewImage's rules:
// on failure the image is left empty or as it was, never half-made. Any
// thread may call these (QImage is not a GUI object).

#include <QImage>
#include <cstdint>
#include <span>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

// A top-down copy in the nearest Qt format: Mono for black and white,
// Indexed8 (with the colour table) for the other palette formats, RGB888 for
// true colour. A null QImage for an empty image.
QImage ToQImage(const TDibGraphic& image);

// What assigning the image to a platform bitmap gives: a 24-bit (RGB888)
// image of the same size, whatever the image's format.
QImage AssignToBitmap(const TDibGraphic& image);

// Replaces the image by a platform bitmap: 1-bit bitmaps with their two
// colours, 8-bit indexed ones with their colour table, 8-bit grayscale as 256
// shades of gray, everything else as true colour. The resolution is taken
// from the bitmap; one outside 1..65535 dpi counts as unknown, which gives
// the screen's 96 dpi.
// EInvalidGraphic "Invalid bitmap" for a null bitmap.
void AssignBitmapHandle(TDibGraphic& image, const QImage& bitmap);

// Replaces the image by a packed DIB (packed_dib.h). 4- and 8-bit DIBs whose
// colour table is all gray become the gray formats; 16- and 32-bit,
// top-down and compressed ones are read through the platform's BMP reader.
// EZuzezeriError "Invalid HDIB" for a block that does not hold what it
// claims; EInvalidGraphic "Invalid bitmap" when the BMP reader refuses it.
void AssignDibHandle(TDibGraphic& image, std::span<const std::uint8_t> dib);

}  // namespace pictova::imaging
