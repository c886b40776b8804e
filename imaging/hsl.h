#pragma once
// Hue, saturation and lightness in single precision, as the contrast and
// brightness adjustments use them. H is 0 <= H < 1, or -1 for a gray (no
// hue); S and L are 0..1.

#include "imaging/dib_format.h"

namespace pictova::imaging {

struct THsl {
  float H = -1.0f;
  float S = 0.0f;
  float L = 0.0f;
};

THsl RgbToHsl(TRgbValue color);
// Channels are rounded to the nearest integer (halves to even); a gray
// (S = 0 or H = -1) takes L x 255 + 0.5 truncated.
TRgbValue HslToRgb(float l, float s, float h);

}  // namespace pictova::imaging
