/*
 * Implements a bar's settings object and the bar itself. Each TVantoHeader setter stores its
 * value. It then either passes the value to the bar, which keeps its own copy of colour, caption,
 * alignment, bevels and font, or simply asks the bar to repaint. The bar's paintEvent reads
 * padding, style, gradient colours, image and bevel colours from the settings object, but fill
 * colour, text, alignment and bevels from its own copies. Height goes through the parent's
 * TAlignLayout when the bar is in it, and otherwise to the widget itself.
 */
#include "app/ui/vanto_header.h"

#include <QPainter>

#include "app/ui/align_layout.h"
#include "app/ui/system_colors.h"

namespace pictova::app::ui {

TVantoHeader::TVantoHeader(TVantoHeaderControl* owner_bar)
    : bar_(owner_bar),
      color_(clWindow),
      bevel_shadow_(clBtnShadow),
      bevel_highlight_(clBtnHighlight),
      gradient_end_(clWindow),
      gradient_start_(clWindow) {}

// A settings object without a bar only stores its values.
void TVantoHeader::Repaint() {
  if (bar_ != nullptr) bar_->update();
}

void TVantoHeader::SetHeight(int height) {
  height_ = height;
  if (bar_ != nullptr) bar_->SetBarHeight(height);
}

void TVantoHeader::SetPadding(int padding) {
  padding_ = padding;
  Repaint();
}

void TVantoHeader::SetGradientStyle(TVantoGradientStyle style) {
  gradient_style_ = style;
  Repaint();
}

void TVantoHeader::SetColor(const QColor& color) {
  color_ = color;
  if (bar_ != nullptr) bar_->SetColor(color);
}

void TVantoHeader::SetBevelShadowColor(const QColor& color) {
  bevel_shadow_ = color;
  Repaint();
}

void TVantoHeader::SetBevelHighlightColor(const QColor& color) {
  bevel_highlight_ = color;
  Repaint();
}

void TVantoHeader::SetGradientEndColor(const QColor& color) {
  gradient_end_ = color;
  Repaint();
}

void TVantoHeader::SetGradientStartColor(const QColor& color) {
  gradient_start_ = color;
  Repaint();
}

void TVantoHeader::SetBackgroundImage(const QPixmap& image) {
  // copy() gives the header a picture of its own, so later painting on the caller's pixmap does
  // not reach it.
  background_ = image.copy();
  Repaint();
}

void TVantoHeader::SetVisible(bool visible) {
  visible_ = visible;
  // A hidden bar gets height 0; height_ is kept, so showing the bar again restores it.
  if (bar_ != nullptr) bar_->SetBarHeight(visible ? height_ : 0);
}

void TVantoHeader::SetBevelInner(TPanelBevel bevel) {
  bevel_inner_ = bevel;
  if (bar_ != nullptr) bar_->SetBevels(bevel_inner_, bevel_outer_);
}

void TVantoHeader::SetBevelOuter(TPanelBevel bevel) {
  bevel_outer_ = bevel;
  if (bar_ != nullptr) bar_->SetBevels(bevel_inner_, bevel_outer_);
}

void TVantoHeader::SetCaption(const QString& caption) {
  caption_ = caption;
  if (bar_ != nullptr) bar_->SetText(caption);
}

void TVantoHeader::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  if (bar_ != nullptr) bar_->SetAlignment(alignment);
}

void TVantoHeader::SetFont(const QFont& font) {
  font_ = font;
  if (bar_ != nullptr) {
    bar_->setFont(font);
    bar_->update();
  }
}

void TVantoHeader::SetStyle(TVantoHeaderStyle style) {
  style_ = style;
  Repaint();
}

TVantoHeaderControl::TVantoHeaderControl(QWidget* parent)
    : QWidget(parent), header_(new TVantoHeader(this)), color_(clWindow) {
  // The width is kept and the height set to kInitialHeight, which matches own_height_. The
  // settings object's height_ of 17 is not applied until SetHeight is called.
  resize(width(), kInitialHeight);
  // The settings font starts as the bar's font; SetFont sets it back on the bar and repaints.
  header_->SetFont(font());
}

TVantoHeaderControl::~TVantoHeaderControl() { delete header_; }

void TVantoHeaderControl::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TVantoHeaderControl::SetText(const QString& text) {
  text_ = text;
  update();
}

void TVantoHeaderControl::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  update();
}

void TVantoHeaderControl::SetBevels(TPanelBevel inner, TPanelBevel outer) {
  bevel_inner_ = inner;
  bevel_outer_ = outer;
  update();
}

void TVantoHeaderControl::SetBarHeight(int height) {
  own_height_ = height;
  // Inside a parent TAlignLayout the layout decides the bar's size, so the height is handed to
  // SetSize there. own_height_ is recorded in both cases, but BarHeight answers from it only
  // outside such a layout.
  if (auto* layout = dynamic_cast<TAlignLayout*>(parentWidget() != nullptr ? parentWidget()->layout() : nullptr);
      layout != nullptr && layout->indexOf(this) >= 0) {
    layout->SetSize(this, height);
  } else {
    resize(width(), height);
  }
}

int TVantoHeaderControl::BarHeight() const {
  auto* layout = dynamic_cast<TAlignLayout*>(parentWidget() != nullptr ? parentWidget()->layout() : nullptr);
  if (layout != nullptr && layout->indexOf(const_cast<TVantoHeaderControl*>(this)) >= 0) return layout->Size(this);
  return own_height_;
}

void PaintVerticalGradient(QPainter& painter, const QRect& rect, QColor start, QColor end,
                           TVantoGradientStyle style) {
  if (style == vntgsBottomToTop) std::swap(start, end);
  int h = rect.height();
  if (h <= 0) return;
  // Start red 250, end red 190 and height 60 give a step of -1.0, so row 30 is 250 + int(-30.0) =
  // 220. The last row is at i = h - 1 and so stops one step short of `end`.
  double step_r = double(end.red() - start.red()) / h;
  double step_g = double(end.green() - start.green()) / h;
  double step_b = double(end.blue() - start.blue()) / h;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    int i = y - rect.top();
    QColor c(start.red() + int(i * step_r), start.green() + int(i * step_g), start.blue() + int(i * step_b));
    painter.setPen(c);
    painter.drawLine(rect.left(), y, rect.right(), y);
  }
}

namespace {

// `r` shrinks by one pixel on each side per ring, so rings nest. The loop stops once `r` is empty,
// and the caller sees the shrunk rectangle.
void PaintRing(QPainter& p, QRect& r, int width, const QColor& top_left, const QColor& bottom_right) {
  for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
    p.setPen(top_left);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottom_right);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    r.adjust(1, 1, -1, -1);
  }
}

// Raised is light on the top and left; lowered swaps the two colours.
void PaintBevel(QPainter& p, QRect& r, TPanelBevel bevel, int width, const QColor& hi, const QColor& sh) {
  if (bevel == bvNone) return;
  if (bevel == bvRaised)
    PaintRing(p, r, width, hi, sh);
  else
    PaintRing(p, r, width, sh, hi);
}

}  // namespace

void PaintPanelFrame(QPainter& painter, QRect& rect, TPanelBevel outer, TPanelBevel inner, int bevel_width,
                     int border_width, const QColor& color, const QColor& highlight, const QColor& shadow) {
  // The order is outer bevel, then border, then inner bevel, each drawn inside the rectangle the
  // previous one left.
  PaintBevel(painter, rect, outer, bevel_width, highlight, shadow);
  PaintRing(painter, rect, border_width, color, color);
  PaintBevel(painter, rect, inner, bevel_width, highlight, shadow);
}

void TVantoHeaderControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TVantoHeader& h = *header_;
  QRect r = rect();
  // The whole bar is filled first, so the padding strip shows the bar's own colour.
  p.fillRect(r, color_);
  int pad = h.Padding();
  r.adjust(pad, pad, -pad, -pad);
  switch (h.Style()) {
    case vnthsImage:
      if (!h.BackgroundImage().isNull()) p.drawPixmap(r, h.BackgroundImage());
      break;
    case vnthsGradient:
      PaintVerticalGradient(p, r, h.GradientStartColor(), h.GradientEndColor(), h.GradientStyle());
      break;
    case vnthsXP:
      // The XP style uses fixed colours instead of the gradient colours, but still follows the
      // gradient direction.
      PaintVerticalGradient(p, r, QColor(251, 251, 244), QColor(191, 187, 179), h.GradientStyle());
      break;
    case vnthsNone:
      break;
  }
  // The caption rectangle is taken before the frame shrinks `r`, so the text may run over the
  // bevels.
  QRect text_rect = r;
  // A border width of 0 draws no border ring, so `color_` shows nowhere here.
  PaintPanelFrame(p, r, bevel_outer_, bevel_inner_, 1, 0, color_, h.BevelHighlightColor(), h.BevelShadowColor());
  if (text_.isEmpty()) return;
  int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs;
  // taLeftJustify and any other value fall to AlignLeft.
  flags |= alignment_ == taCenter ? Qt::AlignHCenter : (alignment_ == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(text_rect, flags, text_);
}

}  // namespace pictova::app::ui
