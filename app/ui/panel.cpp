/*
 * Draws a widget filled with one colour (clBtnFace until set), with an optional caption centred on
 * a single line. Each setter stores its value and calls update, so the change shows on the next
 * paint.
 */
#include "app/ui/panel.h"

#include <QPainter>

#include "app/ui/system_colors.h"

namespace pictova::app::ui {

TPanel::TPanel(QWidget* parent) : QWidget(parent), color_(clBtnFace), layout_(new TAlignLayout(this)) {}

void TPanel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color_);
  if (!caption_.isEmpty()) p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

}  // namespace pictova::app::ui
