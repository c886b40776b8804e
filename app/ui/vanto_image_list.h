#pragma once
// A list of named bitmaps from which the album grid and the thumbnail strip
// take their artwork by name. The list owns its images collection, which
// owns its items; an item owns its bitmap (setting one copies it).
// A transparent item's bitmap is drawn without the colour of its
// bottom-left pixel. A list may be given the call that fills it; it then
// fills itself when first read.

#include <QObject>
#include <QPixmap>
#include <QString>
#include <deque>
#include <functional>

namespace pictova::app::ui {

class TVantoImageList;

class TVantoImage {
 public:
  explicit TVantoImage(QString name) : name_(std::move(name)) {}

  QString Name() const { return name_; }
  void SetName(const QString& name) { name_ = name; }
  // Name, or the class name when Name is empty.
  QString DisplayName() const;
  // The bitmap, masked when Trasnparent is set.
  const QPixmap& Image() const { return image_; }
  void SetImage(const QPixmap& image);
  bool Trasnparent() const { return transparent_; }
  void SetTrasnparent(bool transparent);

 private:
  void ApplyMask();

  QString name_;
  QPixmap source_;
  QPixmap image_;
  bool transparent_ = false;
};

class TVantoImages {
 public:
  explicit TVantoImages(TVantoImageList* owner) : owner_(owner) {}
  TVantoImageList* Owner() const { return owner_; }
  // A new item named "TVantoImage" followed by its index.
  TVantoImage& Add();
  int Count() const { return int(items_.size()); }
  TVantoImage& operator[](int index) { return items_.at(std::size_t(index)); }
  const TVantoImage& operator[](int index) const { return items_.at(std::size_t(index)); }

 private:
  TVantoImageList* owner_;
  std::deque<TVantoImage> items_;  // a deque: items stay put as more are added
};

class TVantoImageList : public QObject {
 public:
  explicit TVantoImageList(QObject* parent = nullptr) : QObject(parent), images_(this) {}

  // Run once, before the first read of the images (none may be added
  // before it runs).
  void FillWhenRead(std::function<void(TVantoImageList&)> fill) { fill_ = std::move(fill); }

  TVantoImages& Images() {
    Filled();
    return images_;
  }
  const TVantoImages& Images() const {
    Filled();
    return images_;
  }

  // Index of the first image whose Name equals `name` with the letters a
  // to z compared without case, or -1.
  int IndexOfName(const QString& name) const;
  // The image of that name, or an empty bitmap.
  const QPixmap& ImageByName(const QString& name) const;

 private:
  void Filled() const;

  TVantoImages images_;
  mutable std::function<void(TVantoImageList&)> fill_;
};

}  // namespace pictova::app::ui
