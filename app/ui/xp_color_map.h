#pragma once
// The menu colours of the main window's menu bar and its menus.

#include <QColor>
#include <QObject>

#include "app/ui/system_colors.h"

namespace pictova::app::ui {

class TXPColorMap : public QObject {
 public:
  explicit TXPColorMap(QObject* parent = nullptr) : QObject(parent) {}

  QColor Color = clBtnFace;          // menu bar and menus
  QColor HighlightColor = clBtnFace;  // menu item background
  QColor UnusedColor = clBtnFace;
  QColor BtnSelectedColor = clBtnFace;
  QColor BtnFrameColor = SkinAccentColor;  // frame of the item under the mouse
  QColor SelectedColor = SkinSelectedColor;
};

}  // namespace pictova::app::ui
