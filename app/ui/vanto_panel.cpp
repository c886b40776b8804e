/*
 * Builds the panel's six child controls into an alignment layout, keeps the layout's margins equal
 * to the frame's width and paints the fill colour and frame. Setters of a bevel or the border
 * width go through UpdateMargins. Colour setters change a field or a line's pen and repaint. Show
 * setters store the flag and set the line's size in the layout to 1 or 0.
 */
#include "app/ui/vanto_panel.h"

#include <QPainter>

#include "app/ui/system_colors.h"

namespace pictova::app::ui {

// Paints white, then outlines the widget in the pen colour with no fill.
void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), clWhite);
  p.setPen(pen_);
  p.setBrush(Qt::NoBrush);
  // Skipped for a 0-pixel line, which is how a hidden line draws nothing. QRect's right and bottom
  // edges are inclusive, hence the -1: a 200 by 1 divider is outlined as (0,0)-(199,0), one row.
  if (width() > 0 && height() > 0) p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TVantoPanel::TVantoPanel(QWidget* parent)
    : QWidget(parent),
      layout_(new TAlignLayout(this)),
      header_bar_(new TVantoHeaderControl(this)),
      header_divider_(new TShape(this)),
      footer_bar_(new TVantoHeaderControl(this)),
      footer_divider_(new TShape(this)),
      right_line_(new TShape(this)),
      left_line_(new TShape(this)),
      color_(clBtnFace),
      bevel_highlight_(clBtnHighlight),
      bevel_shadow_(clBtnShadow) {
  layout_->AddWidget(header_bar_, TAlign::alTop, TVantoHeaderControl::kInitialHeight);
  // Dividers and edge lines start at size 0, matching the show flags that start false.
  layout_->AddWidget(header_divider_, TAlign::alTop, 0);
  layout_->AddWidget(footer_bar_, TAlign::alBottom, TVantoHeaderControl::kInitialHeight);
  layout_->AddWidget(footer_divider_, TAlign::alBottom, 0);
  layout_->AddWidget(right_line_, TAlign::alRight, 0);
  layout_->AddWidget(left_line_, TAlign::alLeft, 0);
  // The bars take the height of their settings (17 for a new panel).
  header_bar_->SetBarHeight(Header().Height());
  footer_bar_->SetBarHeight(Footer().Height());
  // Dividers start in the shadow colour and edge lines in white; the Set...Color setters replace
  // these.
  header_divider_->SetPenColor(clBtnShadow);
  footer_divider_->SetPenColor(clBtnShadow);
  right_line_->SetPenColor(clWhite);
  left_line_->SetPenColor(clWhite);
  // With the defaults (outer bevel raised, width 1, border 0, inner none) the margins start at 1.
  UpdateMargins();
}

void TVantoPanel::UpdateMargins() {
  // Each bevel counts only when not bvNone: outer raised, inner lowered, BevelWidth 2 and
  // BorderWidth 3 give 2 + 3 + 2 = 7.
  int m = (bevel_outer_ != bvNone ? bevel_width_ : 0) + border_width_ + (bevel_inner_ != bvNone ? bevel_width_ : 0);
  // The same margin on all four sides keeps the children inside the frame.
  layout_->setContentsMargins(m, m, m, m);
  update();
}

void TVantoPanel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TVantoPanel::SetBevelInner(TPanelBevel bevel) {
  bevel_inner_ = bevel;
  UpdateMargins();
}

void TVantoPanel::SetBevelOuter(TPanelBevel bevel) {
  bevel_outer_ = bevel;
  UpdateMargins();
}

void TVantoPanel::SetBevelWidth(int width) {
  bevel_width_ = width;
  UpdateMargins();
}

void TVantoPanel::SetBorderWidth(int width) {
  border_width_ = width;
  UpdateMargins();
}

void TVantoPanel::SetBevelHighlightColor(const QColor& color) {
  bevel_highlight_ = color;
  update();
}

void TVantoPanel::SetBevelShadowColor(const QColor& color) {
  bevel_shadow_ = color;
  update();
}

void TVantoPanel::SetHeaderDividerColor(const QColor& color) {
  header_divider_->SetPenColor(color);
  update();
}

void TVantoPanel::SetFooterDividerColor(const QColor& color) {
  footer_divider_->SetPenColor(color);
  update();
}

void TVantoPanel::SetShowHeaderDivider(bool show) {
  show_header_divider_ = show;
  // Only the layout size hides the line; the flag is what ShowHeaderDivider returns.
  layout_->SetSize(header_divider_, show ? 1 : 0);
  update();
}

void TVantoPanel::SetShowFooterDivider(bool show) {
  show_footer_divider_ = show;
  layout_->SetSize(footer_divider_, show ? 1 : 0);
  update();
}

void TVantoPanel::SetHeaderToFooterColorLeft(const QColor& color) {
  left_line_->SetPenColor(color);
  update();
}

void TVantoPanel::SetHeaderToFooterColorRight(const QColor& color) {
  right_line_->SetPenColor(color);
  update();
}

void TVantoPanel::SetShowHeaderToFooterLeft(bool show) {
  show_left_ = show;
  layout_->SetSize(left_line_, show ? 1 : 0);
  update();
}

void TVantoPanel::SetShowHeaderToFooterRight(bool show) {
  show_right_ = show;
  layout_->SetSize(right_line_, show ? 1 : 0);
  update();
}

void TVantoPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The whole area is filled first, and PaintPanelFrame then draws over its edges with the same
  // widths that UpdateMargins adds up.
  p.fillRect(rect(), color_);
  QRect r = rect();
  PaintPanelFrame(p, r, bevel_outer_, bevel_inner_, bevel_width_, border_width_, color_, bevel_highlight_,
                  bevel_shadow_);
}

}  // namespace pictova::app::ui
