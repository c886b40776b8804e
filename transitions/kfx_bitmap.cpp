/*
 * Holds the pixel block and moves pictures between it, QImage and QPainter. Allocate empties the
 * bitmap before it gets memory, so a failed size change leaves it empty. Draw clips both
 * rectangles, then blends, keys or copies each row according to the two flags. ToImage and
 * PaintOntoImage reuse Draw, so their output follows the same rules. Painting on a QPainter tries
 * PaintOntoImage first and otherwise hands the painter a converted copy.
 */
#include "transitions/kfx_bitmap.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "transitions/kfx_canvas.h"

namespace pictova::transitions {

namespace {

constexpr TkfxPixel kMagenta = 0xFFFF00FF;

// Pictures handed to Qt must keep every row addressable with an int byte
// count; larger ones are refused as the allocation failure they would be.
bool SizeFits(int width, int height) {
  // Example: width 600000000 gives a row of 2400000000 bytes, above the int maximum 2147483647, so
  // the size is refused.
  const std::int64_t row = static_cast<std::int64_t>(width) * 4;
  return row <= std::numeric_limits<int>::max() &&
         row * height <= std::numeric_limits<std::int64_t>::max() / 2;
}

// Non-owning view of a bitmap's pixels as a QImage (read-only use only).
QImage ConstView(const TkfxBitmap& b) {
  return QImage(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(),
                static_cast<qsizetype>(b.Width()) * 4, QImage::Format_ARGB32);
}

}  // namespace

void TkfxBitmap::Release() {
  // Swapping with an empty vector frees the capacity as well, which clear would keep.
  std::vector<TkfxPixel>().swap(pixels_);
  width_ = 0;
  height_ = 0;
}

void TkfxBitmap::Allocate(int width, int height) {
  Release();
  if (!SizeFits(width, height)) throw EkfxBitmapError("Can't allocate the DIB handle");
  try {
    // assign sets every pixel to 0, so a new size starts as transparent black.
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    Release();
    throw EkfxBitmapError("Can't allocate the DIB handle");
  }
  width_ = width;
  height_ = height;
}

void TkfxBitmap::SetSize(int width, int height) {
  // Example: SetSize(-3, 4) becomes 3x4, while SetSize(0, 4) returns without touching the current
  // pixels.
  width = std::abs(width);
  height = std::abs(height);
  if (width == 0 || height == 0) return;
  if (width == width_ && height == height_) return;
  Allocate(width, height);
}

void TkfxBitmap::Fill(TkfxPixel value) { FillPixels(pixels_.data(), pixels_.size(), value); }

void TkfxBitmap::SetAlpha(std::uint8_t alpha) {
  SetAlphaRow(pixels_.data(), pixels_.size(), alpha);
}

void TkfxBitmap::CheckAlpha() {
  // Only a partial alpha turns the flag on; pixels that are all 0 or 255, or an empty bitmap, turn
  // it off.
  alpha_blend_ = std::any_of(pixels_.begin(), pixels_.end(), [](TkfxPixel p) {
    const std::uint8_t a = AlphaOf(p);
    return a != 0 && a != 255;
  });
}

TkfxPixel TkfxBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ScanLine(y)[x];
}

void TkfxBitmap::SetPixel(int x, int y, TkfxPixel value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  ScanLine(y)[x] = value;
}

TkfxPixel TkfxBitmap::ColorToPixel(const QColor& color, std::uint8_t alpha) {
  const QRgb rgb = color.rgb();
  return WithAlpha(static_cast<TkfxPixel>(rgb), alpha);
}

void TkfxBitmap::StretchFrom(const QImage& graphic, const QRect& rect) {
  if (Empty() || graphic.isNull()) return;
  // The temporary has this bitmap's size, so each canvas pixel lines up with the pixel at the same
  // place here.
  QImage canvas(width_, height_, QImage::Format_ARGB32);
  if (canvas.isNull()) throw EkfxBitmapError("Can't allocate the DIB handle");
  // Magenta marks pixels the drawing did not reach; only pixels whose masked colour bits differ
  // from it are copied, so magenta parts of graphic are dropped too.
  canvas.fill(kMagenta);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(rect, graphic);
  }
  for (int y = 0; y < height_; ++y) {
    const auto* src = reinterpret_cast<const TkfxPixel*>(canvas.constScanLine(y));
    TkfxPixel* dst = ScanLine(y);
    for (int x = 0; x < width_; ++x) {
      if ((src[x] & kColorMask) != (kMagenta & kColorMask)) dst[x] = src[x];
    }
  }
}

void TkfxBitmap::Assign(const TkfxBitmap& source) {
  if (&source == this) return;
  if (source.Empty()) {
    Release();
  } else {
    // Equal sizes reuse the existing block; otherwise Allocate either throws or gives exactly the
    // source's pixel count, which the memcpy relies on.
    if (source.width_ != width_ || source.height_ != height_) Allocate(source.width_, source.height_);
    std::memcpy(pixels_.data(), source.pixels_.data(), pixels_.size() * sizeof(TkfxPixel));
  }
  name_ = source.name_;
  alpha_blend_ = source.alpha_blend_;
  color_key_ = source.color_key_;
}

void TkfxBitmap::Assign(const QImage& source) {
  if (source.isNull()) {
    Release();
    return;
  }
  const bool has_alpha = source.hasAlphaChannel();
  // Both target formats store four bytes per pixel in the layout TkfxPixel uses, so rows can be
  // copied directly.
  const QImage converted =
      source.convertToFormat(has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (converted.isNull()) throw EkfxBitmapError("Can't allocate the DIB handle");
  if (converted.width() != width_ || converted.height() != height_) {
    Allocate(converted.width(), converted.height());
  }
  for (int y = 0; y < height_; ++y) {
    std::memcpy(ScanLine(y), converted.constScanLine(y), static_cast<std::size_t>(width_) * 4);
  }
  if (has_alpha) {
    CheckAlpha();
  } else {
    SetAlpha(255);
  }
}

QImage TkfxBitmap::ToImage() const {
  if (Empty()) return QImage();
  TkfxBitmap out;
  out.Allocate(width_, height_);
  Draw(out, 0, 0);
  // ConstView points into out, which dies on return, so the view is copied into an image that owns
  // its pixels.
  return ConstView(out).copy();
}

void TkfxBitmap::Draw(TkfxBitmap& target, int x, int y) const {
  Draw(target, x, y, QRect(0, 0, width_, height_));
}

void TkfxBitmap::Draw(TkfxBitmap& target, int x, int y, const QRect& source) const {
  if (Empty() || target.Empty()) return;
  // Clip the source rectangle to this bitmap, then the placed rectangle to
  // the target, moving the source corner along.
  int sx = source.left(), sy = source.top();
  int sw = source.width(), sh = source.height();
  // Example: a source at x -2 with width 10, drawn at x 0, becomes width 8 from source x 0, placed
  // at x 2.
  if (sx < 0) { sw += sx; x -= sx; sx = 0; }
  if (sy < 0) { sh += sy; y -= sy; sy = 0; }
  sw = std::min(sw, width_ - sx);
  sh = std::min(sh, height_ - sy);
  if (x < 0) { sw += x; sx -= x; x = 0; }
  if (y < 0) { sh += y; sy -= y; y = 0; }
  sw = std::min(sw, target.width_ - x);
  sh = std::min(sh, target.height_ - y);
  if (sw <= 0 || sh <= 0) return;

  const bool self = &target == this;
  // Blend and key onto itself go through a full copy, so overlapping rows are always read from
  // unchanged pixels.
  if (self && (alpha_blend_ || color_key_)) {
    TkfxBitmap copy;
    copy.Assign(*this);
    copy.Draw(target, x, y, QRect(sx, sy, sw, sh));
    return;
  }
  const auto n = static_cast<std::size_t>(sw);
  // Rows run bottom-up when a copy onto itself moves downwards, so every
  // source row is read before it is overwritten.
  const bool bottom_up = self && y > sy;
  for (int r = 0; r < sh; ++r) {
    const int row = bottom_up ? sh - 1 - r : r;
    const TkfxPixel* src = ScanLine(sy + row) + sx;
    TkfxPixel* dst = target.ScanLine(y + row) + x;
    // The alpha flag wins over the key flag when both are set.
    if (alpha_blend_) {
      BlendRow(src, dst, n);
    } else if (color_key_) {
      KeyRow(src, dst, n);
    } else {
      CopyRow(src, dst, n);
    }
  }
}

void TkfxBitmap::Paint(TkfxCanvas& canvas, int x, int y) const { canvas.PaintBitmap(*this, x, y); }

void TkfxBitmap::Paint(QPainter& painter, int x, int y) const {
  if (Empty()) return;
  // PaintOntoImage returns false when it cannot read the device back; the painter then composes
  // the copy built below.
  if ((alpha_blend_ || color_key_) && PaintOntoImage(painter, x, y)) return;
  QImage image = ConstView(*this).copy();
  auto* p = reinterpret_cast<TkfxPixel*>(image.bits());
  const std::size_t n = pixels_.size();
  if (alpha_blend_) {
    // The painter composes the alpha itself.
  } else if (color_key_) {
    for (std::size_t i = 0; i < n; ++i) {
      // Key-coloured pixels become fully transparent and every other pixel fully opaque, so the
      // painter's own blending reproduces the colour key.
      p[i] = (p[i] & kColorMask) == kKeyColor ? 0 : (p[i] | 0xFF000000u);
    }
  } else {
    SetAlphaRow(p, n, 255);
  }
  painter.drawImage(x, y, image);
}

bool TkfxBitmap::PaintOntoImage(QPainter& painter, int x, int y) const {
  QPaintDevice* device = painter.device();
  if (device == nullptr || device->devType() != QInternal::Image) return false;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32) {
    return false;
  }
  // Anything beyond a translation, such as scaling, rotation or shear, would misplace a
  // pixel-for-pixel copy, so the painter path is used instead.
  if (painter.worldTransform().type() > QTransform::TxTranslate) return false;
  const QPoint at = painter.worldTransform().map(QPoint(x, y));
  const QRect area = QRect(at, QSize(width_, height_)) & image->rect();
  if (area.isEmpty()) return true;
  // The pixels under the bitmap, composed by this bitmap's own rules and
  // put back as they are.
  TkfxBitmap under;
  under.Allocate(area.width(), area.height());
  for (int row = 0; row < area.height(); ++row) {
    std::memcpy(under.ScanLine(row), image->constScanLine(area.top() + row) + area.left() * 4,
                static_cast<std::size_t>(area.width()) * 4);
  }
  // Offsets are relative to the area's corner; when the bitmap starts left of or above the image
  // they are negative and Draw clips them.
  Draw(under, at.x() - area.left(), at.y() - area.top());
  painter.save();
  painter.resetTransform();
  // Source mode writes the composed pixels as they are, without blending them a second time over
  // the image.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(area.topLeft(), ConstView(under));
  painter.restore();
  return true;
}

}  // namespace pictova::transitions
