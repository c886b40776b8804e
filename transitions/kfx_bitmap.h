#pragma once
// TkfxBitmap: the 32-bit top-down picture the transitions work on (old and
// new picture, composed frame, bitmap-animation mask source).
//
// Pixels are one block of width * height TkfxPixel values, top row first, no
// row padding, bytes blue, green, red, alpha (the layout of QImage's
// Format_ARGB32 on this platform). The bitmap owns its pixels; pointers from
// Bits()/ScanLine() stay valid until the next SetSize, Assign or destruction.
// Drawing clips to both bitmaps and does nothing for an empty source or
// target. SetSize and Assign throw EkfxBitmapError when the memory cannot be
// had, leaving the bitmap empty. Main-thread object: no internal locking.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "transitions/kfx_pixels.h"

class QColor;
class QImage;
class QPainter;
class QRect;

namespace pictova::transitions {

class TkfxCanvas;

class EkfxBitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TkfxBitmap {
 public:
  TkfxBitmap() = default;
  TkfxBitmap(const TkfxBitmap&) = delete;
  TkfxBitmap& operator=(const TkfxBitmap&) = delete;
  TkfxBitmap(TkfxBitmap&&) noexcept = default;
  TkfxBitmap& operator=(TkfxBitmap&&) noexcept = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return pixels_.empty(); }

  // Negative sizes count as their absolute value; a zero side or the current
  // size does nothing. A new size starts with every pixel 0.
  void SetSize(int width, int height);

  void Fill(TkfxPixel value);
  void SetAlpha(std::uint8_t alpha);
  // Alpha flag := some pixel has an alpha other than 0 and 255.
  void CheckAlpha();

  TkfxPixel* Bits() { return pixels_.data(); }
  const TkfxPixel* Bits() const { return pixels_.data(); }
  TkfxPixel* ScanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const TkfxPixel* ScanLine(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }
  TkfxPixel* PixelAddress(int x, int y) { return ScanLine(y) + x; }
  // 0 outside the bitmap.
  TkfxPixel Pixel(int x, int y) const;
  // Ignored outside the bitmap.
  void SetPixel(int x, int y, TkfxPixel value);

  static TkfxPixel ColorToPixel(const QColor& color, std::uint8_t alpha);

  // Draws `graphic` stretched into `rect` on a magenta temporary of this size
  // and copies every pixel that is not exactly magenta into this bitmap;
  // everything else keeps its colour.
  void StretchFrom(const QImage& graphic, const QRect& rect);

  // Size, pixels, name and both flags.
  void Assign(const TkfxBitmap& source);
  // A picture: formats with an alpha channel keep it (then CheckAlpha), all
  // others get alpha 255. A null image empties the bitmap.
  void Assign(const QImage& source);
  // A new Format_ARGB32 image of this size with this bitmap drawn on it (in
  // this bitmap's mode) over transparent black.
  QImage ToImage() const;

  // Draws the whole bitmap, or `source` of it, onto `target` at (x, y) in the
  // mode of the flags: alpha flag -> blend, else key flag -> colour key, else
  // copy. Drawing onto itself behaves as if the source were read first.
  void Draw(TkfxBitmap& target, int x, int y) const;
  void Draw(TkfxBitmap& target, int x, int y, const QRect& source) const;

  // Shows the bitmap on a canvas at (x, y) in the mode of the flags.
  void Paint(TkfxCanvas& canvas, int x, int y) const;
  // The same on a QPainter: copy mode paints the pixels opaque. Alpha and
  // key modes compose by this bitmap's own rules on a painter over a 32-bit
  // QImage (without scaling or turning); on any other device, whose pixels
  // cannot be read back, the painter composes.
  void Paint(QPainter& painter, int x, int y) const;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool AlphaBlend() const { return alpha_blend_; }
  void SetAlphaBlend(bool on) { alpha_blend_ = on; }
  bool ColorKey() const { return color_key_; }
  void SetColorKey(bool on) { color_key_ = on; }

 private:
  void Release();
  void Allocate(int width, int height);
  bool PaintOntoImage(QPainter& painter, int x, int y) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<TkfxPixel> pixels_;
  std::string name_;
  bool alpha_blend_ = false;
  bool color_key_ = false;
};

}  // namespace pictova::transitions
