#pragma once
// A plain list of same-size images used by index: tree icons, menu and
// toolbar pictures. Owns its pixmaps.

#include <QObject>
#include <QPixmap>
#include <vector>

namespace pictova::app::ui {

class TImageList : public QObject {
 public:
  explicit TImageList(QObject* parent = nullptr) : QObject(parent) {}
  int Add(const QPixmap& image) {
    images_.push_back(image);
    return int(images_.size()) - 1;
  }
  int Count() const { return int(images_.size()); }
  const QPixmap& operator[](int index) const { return images_.at(std::size_t(index)); }

 private:
  std::vector<QPixmap> images_;
};

}  // namespace pictova::app::ui
