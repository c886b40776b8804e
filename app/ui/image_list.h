#pragma once
// A plain list of same-size images used by index: tree icons, menu and
// toolbar pictures. Owns its pixmaps. A picture may be added as a drawing
// made on first use (toolbar and menu glyphs are not drawn before the
// window first paints them); an icon taken from the list shares it.

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <functional>
#include <memory>
#include <vector>

namespace pictova::app::ui {

// One picture of a list: ready, or drawn at its first use.
class TListPicture {
 public:
  explicit TListPicture(const QPixmap& image) : image_(image), size_(image.size()) {}
  TListPicture(QSize size, std::function<QPixmap()> draw) : size_(size), draw_(std::move(draw)) {}
  const QPixmap& Image() {
    if (draw_) {
      image_ = draw_();
      draw_ = nullptr;
    }
    return image_;
  }
  QSize Size() const { return size_; }

 private:
  QPixmap image_;
  QSize size_;
  std::function<QPixmap()> draw_;
};

class TImageList : public QObject {
 public:
  explicit TImageList(QObject* parent = nullptr) : QObject(parent) {}
  int Add(const QPixmap& image) {
    images_.push_back(std::make_shared<TListPicture>(image));
    return int(images_.size()) - 1;
  }
  // `draw` runs once, when the picture is first asked for; it answers a
  // picture of `size`.
  int AddDeferred(QSize size, std::function<QPixmap()> draw) {
    images_.push_back(std::make_shared<TListPicture>(size, std::move(draw)));
    return int(images_.size()) - 1;
  }
  int Count() const { return int(images_.size()); }
  const QPixmap& operator[](int index) const { return images_.at(std::size_t(index))->Image(); }
  // The picture as an icon, the same as QIcon(list[index]), that draws a
  // deferred picture only when it is painted.
  QIcon Icon(int index) const;

 private:
  std::vector<std::shared_ptr<TListPicture>> images_;
};

// An icon of one picture of `size`, drawn by `draw` when first painted.
QIcon DeferredIcon(QSize size, std::function<QPixmap()> draw);

}  // namespace pictova::app::ui
