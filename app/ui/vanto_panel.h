#pragma once
// A framed panel with a header bar and a footer bar: it frames every pane of
// the main window. It makes and owns six child controls, in this order: the
// header bar (top) and the line under it (top), the footer bar (bottom) and
// the line above it (bottom), the right edge line and the left edge line;
// the panel's own children are laid out inside them (TAlignLayout). Lines
// that are not shown are 0 pixels thick; shown ones 1.
//
// The panel paints its colour and its frame (outer bevel, border, inner
// bevel; BevelWidth and BorderWidth wide) and no caption.

#include <QColor>
#include <QWidget>

#include "app/ui/align_layout.h"
#include "app/ui/vanto_header.h"

namespace pictova::app::ui {

// A rectangle shape whose pen carries the configured colour.
class TShape : public QWidget {
 public:
  explicit TShape(QWidget* parent) : QWidget(parent) {}
  QColor PenColor() const { return pen_; }
  void SetPenColor(const QColor& color) {
    pen_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor pen_{0, 0, 0};
};

class TVantoPanel : public QWidget {
 public:
  explicit TVantoPanel(QWidget* parent = nullptr);

  TVantoHeader& Header() { return header_bar_->VantoHeader(); }
  TVantoHeader& Footer() { return footer_bar_->VantoHeader(); }
  TVantoHeaderControl& HeaderBar() { return *header_bar_; }
  TVantoHeaderControl& FooterBar() { return *footer_bar_; }
  TAlignLayout& Layout() { return *layout_; }

  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  TPanelBevel BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TPanelBevel bevel);
  TPanelBevel BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TPanelBevel bevel);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int width);

  QColor BevelHighlightColor() const { return bevel_highlight_; }
  void SetBevelHighlightColor(const QColor& color);
  QColor BevelShadowColor() const { return bevel_shadow_; }
  void SetBevelShadowColor(const QColor& color);
  QColor HeaderDividerColor() const { return header_divider_->PenColor(); }
  void SetHeaderDividerColor(const QColor& color);
  QColor FooterDividerColor() const { return footer_divider_->PenColor(); }
  void SetFooterDividerColor(const QColor& color);
  bool ShowHeaderDivider() const { return show_header_divider_; }
  void SetShowHeaderDivider(bool show);
  bool ShowFooterDivider() const { return show_footer_divider_; }
  void SetShowFooterDivider(bool show);
  QColor HeaderToFooterColorLeft() const { return left_line_->PenColor(); }
  void SetHeaderToFooterColorLeft(const QColor& color);
  QColor HeaderToFooterColorRight() const { return right_line_->PenColor(); }
  void SetHeaderToFooterColorRight(const QColor& color);
  bool ShowHeaderToFooterLeft() const { return show_left_; }
  void SetShowHeaderToFooterLeft(bool show);
  bool ShowHeaderToFooterRight() const { return show_right_; }
  void SetShowHeaderToFooterRight(bool show);

  // The six child controls, for tests and drawing code.
  TShape& HeaderDivider() { return *header_divider_; }
  TShape& FooterDivider() { return *footer_divider_; }
  TShape& LeftLine() { return *left_line_; }
  TShape& RightLine() { return *right_line_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateMargins();

  TAlignLayout* layout_;
  TVantoHeaderControl* header_bar_;
  TShape* header_divider_;
  TVantoHeaderControl* footer_bar_;
  TShape* footer_divider_;
  TShape* right_line_;
  TShape* left_line_;
  QColor color_;
  TPanelBevel bevel_inner_ = bvNone;
  TPanelBevel bevel_outer_ = bvRaised;
  int bevel_width_ = 1;
  int border_width_ = 0;
  QColor bevel_highlight_;
  QColor bevel_shadow_;
  bool show_header_divider_ = false;
  bool show_footer_divider_ = false;
  bool show_left_ = false;
  bool show_right_ = false;
};

}  // namespace pictova::app::ui
