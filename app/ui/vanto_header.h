#pragma once
// The header and footer bars of TVantoPanel.
//
// TVantoHeader holds the settings of one bar and passes each change on to
// the bar that shows it at once: colour, caption, alignment, bevels and font
// are set on the bar; Height resizes it; Visible resizes it to Height or to
// 0; the other settings repaint it. It owns its font and background picture.
// TVantoHeaderControl is the bar: it paints its TVantoHeader (fill, padding,
// image / gradient / XP gradient / nothing, frame, caption). The bar owns its
// settings object; the panel owns the bar.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pictova::app::ui {

enum TVantoHeaderStyle { vnthsGradient, vnthsImage, vnthsNone, vnthsXP };
enum TVantoGradientStyle { vntgsTopToBottom, vntgsBottomToTop };
enum TPanelBevel { bvNone, bvLowered, bvRaised };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TVantoHeaderControl;

class TVantoHeader {
 public:
  explicit TVantoHeader(TVantoHeaderControl* owner_bar);

  int Height() const { return height_; }
  void SetHeight(int height);
  int Padding() const { return padding_; }
  void SetPadding(int padding);
  TVantoGradientStyle GradientStyle() const { return gradient_style_; }
  void SetGradientStyle(TVantoGradientStyle style);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  QColor BevelShadowColor() const { return bevel_shadow_; }
  void SetBevelShadowColor(const QColor& color);
  QColor BevelHighlightColor() const { return bevel_highlight_; }
  void SetBevelHighlightColor(const QColor& color);
  QColor GradientEndColor() const { return gradient_end_; }
  void SetGradientEndColor(const QColor& color);
  QColor GradientStartColor() const { return gradient_start_; }
  void SetGradientStartColor(const QColor& color);
  const QPixmap& BackgroundImage() const { return background_; }
  void SetBackgroundImage(const QPixmap& image);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  TPanelBevel BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TPanelBevel bevel);
  TPanelBevel BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TPanelBevel bevel);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font);
  TVantoHeaderStyle Style() const { return style_; }
  void SetStyle(TVantoHeaderStyle style);

 private:
  void Repaint();

  TVantoHeaderControl* bar_;
  int height_ = 17;
  int padding_ = 0;
  TVantoGradientStyle gradient_style_ = vntgsTopToBottom;
  QColor color_;
  QColor bevel_shadow_;
  QColor bevel_highlight_;
  QColor gradient_end_;
  QColor gradient_start_;
  QPixmap background_;
  bool visible_ = true;
  TPanelBevel bevel_inner_ = bvNone;
  TPanelBevel bevel_outer_ = bvNone;
  QString caption_;
  TAlignment alignment_ = taLeftJustify;
  QFont font_;
  TVantoHeaderStyle style_ = vnthsNone;
};

class TVantoHeaderControl : public QWidget {
 public:
  static constexpr int kInitialHeight = 20;

  explicit TVantoHeaderControl(QWidget* parent);
  ~TVantoHeaderControl() override;

  TVantoHeader& VantoHeader() { return *header_; }
  const TVantoHeader& VantoHeader() const { return *header_; }

  // The bar's own properties, as the settings object sets them.
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  QString Text() const { return text_; }
  void SetText(const QString& text);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  void SetBevels(TPanelBevel inner, TPanelBevel outer);
  // Resizes the bar: its height in the owner's layout.
  void SetBarHeight(int height);
  int BarHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TVantoHeader* header_;
  QColor color_;
  QString text_;
  TAlignment alignment_ = taLeftJustify;
  TPanelBevel bevel_inner_ = bvNone;
  TPanelBevel bevel_outer_ = bvNone;
  int own_height_ = kInitialHeight;
};

// The vertical gradient of a bar: rows from `rect`'s top to its bottom in
// colours stepping from `start` to `end` channel by channel (truncated
// toward zero); bottom-to-top swaps the two colours first.
void PaintVerticalGradient(QPainter& painter, const QRect& rect, QColor start, QColor end,
                           TVantoGradientStyle style);

// The frame of a panel or bar inside `rect` (shrunk in place): outer bevel
// `bevel_width` wide, a border `border_width` wide in `color`, inner bevel.
// Raised bevels are light on the top and left, lowered ones the other way.
void PaintPanelFrame(QPainter& painter, QRect& rect, TPanelBevel outer, TPanelBevel inner, int bevel_width,
                     int border_width, const QColor& color, const QColor& highlight, const QColor& shadow);

}  // namespace pictova::app::ui
