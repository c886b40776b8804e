#pragma once
// Red-eye reduction: in the ellipse inscribed in a rectangle, every pixel
// close enough to the colour at the rectangle's centre loses its red to the
// smaller of its green and blue, so a red pupil turns dark and a white glint
// stays white.
//
// The rectangle is in image pixels: Left and Top are the first column and
// row, Right and Bottom the edges just past the last ones (a rubber band's
// region). A pixel is inside when its centre lies inside the ellipse. Parts
// outside the image are ignored; an empty rectangle changes nothing. A
// palette image becomes true colour first.

#include "imaging/dib_graphic.h"

namespace pictova::app {

struct TPixelRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// A pixel is recoloured when each of its channels differs from the
// reference colour's by at most tolerance x 150; the dialog passes 5, which
// takes in every pixel of the ellipse.
void RedEyeRecolor(imaging::TDibGraphic& image, const TPixelRect& rect, double tolerance);

// The recolouring of one pixel (0x00RRGGBB): (min(green, blue), green, blue).
imaging::TRgbValue RedEyePixel(imaging::TRgbValue color);

}  // namespace pictova::app
