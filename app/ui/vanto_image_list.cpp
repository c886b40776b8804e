/*
 * Keeps named bitmaps for lookup by a case-folded name, rebuilds each item's shown bitmap from its
 * kept source, and runs a list's pending fill on the first read. SetImage and SetTrasnparent both
 * rebuild through ApplyMask, so they may be called in either order. IndexOfName and ImageByName
 * both pass through Filled before they read.
 */
#include "app/ui/vanto_image_list.h"

#include <QBitmap>
#include <QImage>

namespace pictova::app::ui {

namespace {

// Only a to z are folded, so "é" and "É" stay different.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool SameName(const QString& a, const QString& b) {
  // Each UTF-16 unit is compared with the one at the same index, so a length mismatch settles it.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i].unicode()) != FoldAscii(b[i].unicode())) return false;
  return true;
}

}  // namespace

QString TVantoImage::DisplayName() const { return name_.isEmpty() ? QStringLiteral("TVantoImage") : name_; }

void TVantoImage::SetImage(const QPixmap& image) {
  source_ = image.copy();
  ApplyMask();
}

void TVantoImage::SetTrasnparent(bool transparent) {
  transparent_ = transparent;
  ApplyMask();
}

void TVantoImage::ApplyMask() {
  image_ = source_;
  if (!transparent_ || source_.isNull()) return;
  QImage pixels = source_.toImage();
  // The key colour is the bottom-left pixel: (0, 15) in a 16-pixel-high bitmap.
  QRgb key = pixels.pixel(0, pixels.height() - 1);
  image_.setMask(QBitmap::fromImage(pixels.createMaskFromColor(key, Qt::MaskInColor)));
}

TVantoImage& TVantoImages::Add() {
  // The index is taken before the item is added, so the third item is named "TVantoImage2".
  // Renames can make names repeat; IndexOfName then finds the first.
  items_.emplace_back(QStringLiteral("TVantoImage") + QString::number(items_.size()));
  return items_.back();
}

void TVantoImageList::Filled() const {
  if (!fill_) return;
  // Cleared first: the fill itself reads and adds through Images().
  auto fill = std::move(fill_);
  // A moved-from std::function has no set state, so it is nulled outright; the fill's own reads
  // then find nothing to run, and it is never run twice.
  fill_ = nullptr;
  fill(const_cast<TVantoImageList&>(*this));
}

int TVantoImageList::IndexOfName(const QString& name) const {
  Filled();
  for (int i = 0; i < images_.Count(); ++i)
    if (SameName(images_[i].Name(), name)) return i;
  return -1;
}

const QPixmap& TVantoImageList::ImageByName(const QString& name) const {
  // A static, so the returned reference outlives the call.
  static const QPixmap kNone;
  int i = IndexOfName(name);
  return i < 0 ? kNone : images_[i].Image();
}

}  // namespace pictova::app::ui
