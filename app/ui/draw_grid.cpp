#include "app/ui/draw_grid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/ui/system_colors.h"

namespace pictova::app::ui {

TDrawGrid::TDrawGrid(QWidget* parent) : QAbstractScrollArea(parent), color_(clWindow) {
  setFrameShape(QFrame::NoFrame);
  viewport()->setMouseTracking(true);
  SetScrollBars(ssBoth);
}

void TDrawGrid::SetColCount(int count) {
  col_count_ = std::max(0, count);
  UpdateScrollBars();
}

void TDrawGrid::SetRowCount(int count) {
  row_count_ = std::max(0, count);
  UpdateScrollBars();
}

void TDrawGrid::SetDefaultColWidth(int width) {
  col_width_ = std::max(1, width);
  UpdateScrollBars();
}

void TDrawGrid::SetDefaultRowHeight(int height) {
  row_height_ = std::max(1, height);
  UpdateScrollBars();
}

void TDrawGrid::SetScrollBars(TScrollStyle style) {
  scroll_bars_ = style;
  bool h = style == ssHorizontal || style == ssBoth;
  bool v = style == ssVertical || style == ssBoth;
  setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  UpdateScrollBars();
}

void TDrawGrid::SetColor(const QColor& color) {
  color_ = color;
  viewport()->update();
}

void TDrawGrid::SetCurrentCell(int col, int row) {
  col_ = col;
  row_ = row;
  viewport()->update();
}

void TDrawGrid::UpdateScrollBars() {
  QSize view = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, col_count_ * col_width_ - view.width()));
  horizontalScrollBar()->setPageStep(std::max(1, view.width()));
  horizontalScrollBar()->setSingleStep(col_width_);
  verticalScrollBar()->setRange(0, std::max(0, row_count_ * row_height_ - view.height()));
  verticalScrollBar()->setPageStep(std::max(1, view.height()));
  verticalScrollBar()->setSingleStep(row_height_);
  viewport()->update();
}

QRect TDrawGrid::CellRect(int col, int row) const {
  return QRect(col * col_width_ - horizontalScrollBar()->value(), row * row_height_ - verticalScrollBar()->value(),
               col_width_, row_height_);
}

bool TDrawGrid::MouseToCell(QPoint pos, int& col, int& row) const {
  int x = pos.x() + horizontalScrollBar()->value();
  int y = pos.y() + verticalScrollBar()->value();
  if (x < 0 || y < 0) return false;
  col = x / col_width_;
  row = y / row_height_;
  return col < col_count_ && row < row_count_;
}

void TDrawGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), color_);
  if (!OnDrawCell || col_count_ == 0 || row_count_ == 0) return;
  int first_col = horizontalScrollBar()->value() / col_width_;
  int first_row = verticalScrollBar()->value() / row_height_;
  for (int row = first_row; row < row_count_; ++row) {
    QRect r = CellRect(first_col, row);
    if (r.top() >= viewport()->height()) break;
    for (int col = first_col; col < col_count_; ++col) {
      QRect cell = CellRect(col, row);
      if (cell.left() >= viewport()->width()) break;
      p.save();
      p.setClipRect(cell);
      OnDrawCell(p, col, row, cell);
      p.restore();
    }
  }
}

void TDrawGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (OnResize) OnResize();
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(event);
}

void TDrawGrid::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event);
}

void TDrawGrid::leaveEvent(QEvent*) {
  if (OnMouseLeave) OnMouseLeave();
}

}  // namespace pictova::app::ui
