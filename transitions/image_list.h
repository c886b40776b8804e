#pragma once
// TkfxImageList: the pictures an image control shows by index. The list owns
// its collection, the collection owns its items, an item owns a copy of its
// picture. Indexes out of range throw std::out_of_range. Main thread only.

#include <QtCore/QObject>
#include <QtGui/QImage>

#include <memory>
#include <vector>

namespace pictova::transitions {

class TkfxImageItem {
 public:
  const QImage& Picture() const { return picture_; }
  // Keeps a copy, so later changes of `picture` do not reach the item.
  void SetPicture(const QImage& picture) { picture_ = picture.copy(); }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  void Assign(const TkfxImageItem& source) { picture_ = source.picture_; }

 private:
  QImage picture_;
  int tag_ = 0;
};

class TkfxImageCollection {
 public:
  TkfxImageItem& Add();
  // Throws std::out_of_range "List index out of bounds (<index>)".
  TkfxImageItem& GetItem(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::unique_ptr<TkfxImageItem>> items_;
};

class TkfxImageList : public QObject {
 public:
  explicit TkfxImageList(QObject* parent = nullptr) : QObject(parent) {}
  TkfxImageCollection& Images() { return images_; }
  const TkfxImageCollection& Images() const { return images_; }
  static const char* Version() { return "3.00"; }

 private:
  TkfxImageCollection images_;
};

}  // namespace pictova::transitions
