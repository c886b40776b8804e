#pragma once
// A plain panel: a rectangle in one colour that lays its children out by
// alignment (TAlignLayout). The colour manager paints it SkinFaceColor.

#include <QColor>
#include <QWidget>

#include "app/ui/align_layout.h"

namespace pictova::app::ui {

class TPanel : public QWidget {
 public:
  explicit TPanel(QWidget* parent = nullptr);

  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  // Text drawn in the middle of the panel; empty by default.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TAlignLayout& Layout() { return *layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QString caption_;
  TAlignLayout* layout_;
};

}  // namespace pictova::app::ui
