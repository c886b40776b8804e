/*
 * Converts between packed RGB values and HSL, with H, S and L as fractions of 1 and H split into
 * six sextants. RgbToHsl derives the hue from each channel's distance to the largest one; HslToRgb
 * rebuilds the channels from two bounds, m1 and m2, interpolating across the sextant.
 */
#include "imaging/hsl.h"

#include <algorithm>
#include <cmath>

namespace pictova::imaging {

namespace {

// For example, a value of 0.5 becomes 127.5, which rounds to 128.
int Channel(float value) {
  // nearbyint rounds halves to even in the default rounding mode, which the
  // program never changes.
  const float v = std::nearbyint(value * 255.0f);
  return static_cast<int>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

THsl RgbToHsl(TRgbValue color) {
  const int red = RedOf(color), green = GreenOf(color), blue = BlueOf(color);
  const int max = std::max({red, green, blue});
  const int min = std::min({red, green, blue});
  THsl hsl;
  // Lightness is the mean of max and min over 255; for example, (255, 0, 0) gives 0.5.
  hsl.L = static_cast<float>(max + min) / 510.0f;
  // A grey leaves H and S at whatever a default THsl holds.
  if (max == min) return hsl;
  const float l = static_cast<float>(max) / 255.0f;
  const float m = static_cast<float>(min) / 255.0f;
  const float d = l - m;
  hsl.S = hsl.L > 0.5f ? d / (2.0f - l - m) : d / (l + m);
  const float rc = (l - static_cast<float>(red) / 255.0f) / d;
  const float gc = (l - static_cast<float>(green) / 255.0f) / d;
  const float bc = (l - static_cast<float>(blue) / 255.0f) / d;
  float h;
  if (red == max) {
    // For example, pure red (255, 0, 0) has bc of 1, so h is 6 and H is exactly 1; yellow (255,
    // 255, 0) gives 1 - gc = 1, so H is 1/6.
    h = green == min ? bc + 5.0f : 1.0f - gc;
  } else if (green == max) {
    h = blue == min ? rc + 1.0f : 3.0f - bc;
  } else {
    h = red == min ? gc + 3.0f : 5.0f - rc;
  }
  hsl.H = h / 6.0f;
  return hsl;
}

TRgbValue HslToRgb(float l, float s, float h) {
  const float m2 = l > 0.5f ? l + s - l * s : l * (1.0f + s);
  // A zero saturation or a hue of -1 yields grey, rounded by adding 0.5 and truncating.
  if (s == 0.0f || h == -1.0f) {
    const int v = static_cast<int>(std::clamp(l * 255.0f + 0.5f, 0.0f, 255.0f));
    return MakeRgbValue(v, v, v);
  }
  const float m1 = 2.0f * l - m2;
  const float h6 = h * 6.0f;
  // Truncation picks the sextant, and f is the position within it; for example, H 0.5, L 0.5, S 1
  // give m2 of 1, m1 of 0, sextant 3 and f of 0, which is (0, 255, 255).
  int sextant = static_cast<int>(h6);
  const float f = h6 - static_cast<float>(sextant);
  const float rising = m1 + (m2 - m1) * f;
  const float falling = m2 - (m2 - m1) * f;
  float r, g, b;
  switch (sextant) {
    case 1: r = falling, g = m2, b = m1; break;
    case 2: r = m1, g = m2, b = rising; break;
    case 3: r = m1, g = falling, b = m2; break;
    case 4: r = rising, g = m1, b = m2; break;
    case 5: r = m2, g = m1, b = falling; break;
    default: r = m2, g = rising, b = m1; break;  // 0, and a hue of exactly 1
  }
  return MakeRgbValue(Channel(r), Channel(g), Channel(b));
}

}  // namespace pictova::imaging
