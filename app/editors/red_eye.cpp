/*
 * Recolours red pupils in place. RedEyeRecolor first converts any image that is not 24-bit true
 * colour, then samples the colour at the rectangle's centre. It walks the rectangle clipped to the
 * image and sends each pixel inside the inscribed ellipse that matches the sample to RedEyePixel.
 * Red, Green and Blue unpack the 0x00RRGGBB channels that both functions use.
 */
#include "app/editors/red_eye.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/image_format_transform.h"

namespace pictova::app {

namespace {

int Red(imaging::TRgbValue c) { return static_cast<int>((c >> 16) & 0xFF); }
int Green(imaging::TRgbValue c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(imaging::TRgbValue c) { return static_cast<int>(c & 0xFF); }

}  // namespace

// Only the red channel changes: 0xC83020 has green 0x30 and blue 0x20, so it becomes 0x203020,
// while white 0xFFFFFF keeps 0xFF as its minimum and stays white.
imaging::TRgbValue RedEyePixel(imaging::TRgbValue color) {
  const int g = Green(color);
  const int b = Blue(color);
  return static_cast<imaging::TRgbValue>((std::min(g, b) << 16) | (g << 8) | b);
}

void RedEyeRecolor(imaging::TDibGraphic& image, const TPixelRect& rect, double tolerance) {
  if (image.IsEmpty() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  // A palette cannot hold the new colours: SetPixel would fall back on the
  // nearest entry, often the red itself.
  if (image.ImageFormat() != imaging::ifColor24) {
    imaging::TImageFormatTransform to_true_color;
    to_true_color.TargetFormat = imaging::ifColor24;
    to_true_color.Apply(image);
  }
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  // The sample point is clamped into the image, so a rectangle partly off the picture still reads
  // a real pixel; this runs after the conversion, so the sample is already a true colour.
  const int ref_x = std::clamp((rect.Left + rect.Right) / 2, 0, width - 1);
  const int ref_y = std::clamp((rect.Top + rect.Bottom) / 2, 0, height - 1);
  const imaging::TRgbValue reference = image.GetPixel(ref_x, ref_y);
  const double limit = tolerance * 150;
  const double cx = (rect.Left + rect.Right) / 2.0;
  const double cy = (rect.Top + rect.Bottom) / 2.0;
  const double rx = (rect.Right - rect.Left) / 2.0;
  const double ry = (rect.Bottom - rect.Top) / 2.0;
  const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, width);
  const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, height);
  for (int y = y0; y < y1; ++y) {
    // Pixel centres are measured against the half-sizes: for Left 10 and Right 20, cx is 15 and rx
    // is 5, so column 10 gives dx = (10.5 - 15) / 5 = -0.9 and is kept when dx² + dy² is at most
    // 1.
    const double dy = (y + 0.5 - cy) / ry;
    for (int x = x0; x < x1; ++x) {
      const double dx = (x + 0.5 - cx) / rx;
      if (dx * dx + dy * dy > 1.0) continue;
      const imaging::TRgbValue color = image.GetPixel(x, y);
      if (std::abs(Red(color) - Red(reference)) > limit || std::abs(Green(color) - Green(reference)) > limit ||
          std::abs(Blue(color) - Blue(reference)) > limit)
        continue;
      image.SetPixel(x, y, RedEyePixel(color));
    }
  }
  image.Changed();
}

}  // namespace pictova::app
