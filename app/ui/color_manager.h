#pragma once
// Lays the skin palette (system_colors.h) over a form: visits every
// component the form holds, in order, and sets the colours of the first of
// these classes that matches: TVantoPanel, TPanel, TSplitter, TStatusBar,
// TDrawGrid, TXPColorMap. Other components are left alone.

class QWidget;

namespace pictova::app::ui {

class TColorManager {
 public:
  void ApplyToForm(QWidget* form) const;
};

}  // namespace pictova::app::ui
