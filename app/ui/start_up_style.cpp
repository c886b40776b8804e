#include "app/ui/start_up_style.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <optional>

namespace pictova::app::ui {

namespace {

// Stands for the base style's icon and asks the style for it when first
// drawn or measured; every answer is that icon's.
class TStyleIconWhenDrawn : public QIconEngine {
 public:
  // `direction` is the one the icon was asked for in (its arrow points
  // the other way from right to left).
  TStyleIconWhenDrawn(const QStyle* style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
      : style_(style), which_(which), direction_(direction) {}

  // As a pixmap icon paints: its picture for the rectangle, drawn into it.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const QPaintDevice* device = painter->device();
    const qreal ratio = device != nullptr ? device->devicePixelRatio() : qApp->devicePixelRatio();
    painter->drawPixmap(rect, Icon().pixmap(rect.size(), ratio, mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return Icon().pixmap(size / scale, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  // A style's standard icon always has a picture.
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("TStyleIconWhenDrawn"); }
  QIconEngine* clone() const override { return new TStyleIconWhenDrawn(*this); }

 private:
  const QIcon& Icon() {
    if (!icon_) {
      QStyleOption option;
      option.direction = direction_;
      icon_ = style_ != nullptr ? style_->standardIcon(which_, &option) : QIcon();
    }
    return *icon_;
  }

  QPointer<const QStyle> style_;
  QStyle::StandardPixmap which_;
  Qt::LayoutDirection direction_;
  std::optional<QIcon> icon_;
};

}  // namespace

QIcon TStartUpStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
  if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
    return QIcon(new TStyleIconWhenDrawn(baseStyle(), icon,
                                         option != nullptr ? option->direction : QGuiApplication::layoutDirection()));
  return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace pictova::app::ui
