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
  TAlignLayout& Layout() { return *layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  TAlignLayout* layout_;
};

}  // namespace pictova::app::ui
