#pragma once
// A splitter bar between two aligned panes. Dragging it resizes the pane it
// follows: the nearest earlier visible sibling with the same alignment in
// the parent's TAlignLayout (the splitter itself is aligned like that pane).
// The pane never gets smaller than MinSize, nor so large that the client
// pane would drop under MinSize. A hot zone of HotZoneSize pixels is drawn
// in the middle of the bar.

#include <QColor>
#include <QWidget>

namespace pictova::app::ui {

class TSplitter : public QWidget {
 public:
  explicit TSplitter(QWidget* parent = nullptr);

  int MinSize = 30;
  int HotZoneSize = 75;
  QColor Color;
  QColor HotTrackColor;
  QColor ArrowColor;
  QColor ArrowDownColor;
  QColor ArrowHotColor;
  QColor DotHighlight;
  QColor DotShadow;

  // The pane the splitter resizes, or nullptr.
  QWidget* Control() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool Vertical() const;  // a bar between left and right panes

  bool dragging_ = false;
  bool hot_ = false;
  int start_pos_ = 0;
  int start_size_ = 0;
};

}  // namespace pictova::app::ui
