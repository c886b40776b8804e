#include "app/ui/image_list.h"

#include <QIconEngine>
#include <QPainter>

namespace pictova::app::ui {

namespace {

// An icon of one list picture: answers sizes from the picture's size and
// draws the picture only when a pixmap or a paint is asked for; then it
// behaves as QIcon(picture).
class TListIconEngine final : public QIconEngine {
 public:
  explicit TListIconEngine(std::shared_ptr<TListPicture> picture) : picture_(std::move(picture)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Drawn().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    // A one-picture icon is never scaled up, and scaled down to fit.
    QSize actual = picture_->Size();
    if (actual.width() > size.width() || actual.height() > size.height()) actual.scale(size, Qt::KeepAspectRatio);
    return actual;
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    if (mode != QIcon::Normal || state != QIcon::Off) return {};
    return {picture_->Size()};
  }
  QString key() const override { return QStringLiteral("TListIconEngine"); }
  QIconEngine* clone() const override { return new TListIconEngine(picture_); }
  bool isNull() override { return picture_->Size().isEmpty(); }

 private:
  const QIcon& Drawn() {
    if (icon_.isNull()) icon_ = QIcon(picture_->Image());
    return icon_;
  }

  std::shared_ptr<TListPicture> picture_;
  QIcon icon_;
};

}  // namespace

QIcon TImageList::Icon(int index) const { return QIcon(new TListIconEngine(images_.at(std::size_t(index)))); }

QIcon DeferredIcon(QSize size, std::function<QPixmap()> draw) {
  return QIcon(new TListIconEngine(std::make_shared<TListPicture>(size, std::move(draw))));
}

}  // namespace pictova::app::ui
