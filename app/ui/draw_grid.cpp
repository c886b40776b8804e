/*
 * Builds TDrawGrid on QAbstractScrollArea: the cells form a virtual area of col_count_ by
 * row_count_ cells of the one default size, and the scroll bar values are pixel offsets into it.
 * Every setter that changes a count or the cell size calls UpdateScrollBars, which sets the ranges
 * from the total size less the viewport and repaints. Painting, clicks and keys convert between
 * viewport points and cells through those offsets, and selection goes through SelectCell, which
 * checks the range and OnSelectCell before SetCurrentCell scrolls the cell into view.
 */
#include "app/ui/draw_grid.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/ui/system_colors.h"

namespace pictova::app::ui {

TDrawGrid::TDrawGrid(QWidget* parent) : QAbstractScrollArea(parent), color_(clWindow) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  SetScrollBars(ssBoth);
}

void TDrawGrid::SetColCount(int count) {
  // A negative count is taken as 0.
  col_count_ = std::max(0, count);
  UpdateScrollBars();
}

void TDrawGrid::SetRowCount(int count) {
  row_count_ = std::max(0, count);
  UpdateScrollBars();
}

void TDrawGrid::SetDefaultColWidth(int width) {
  // At least 1, so the divisions in VisibleColCount, MouseToCell and paintEvent never divide by
  // zero.
  col_width_ = std::max(1, width);
  UpdateScrollBars();
}

void TDrawGrid::SetDefaultRowHeight(int height) {
  row_height_ = std::max(1, height);
  UpdateScrollBars();
}

void TDrawGrid::SetScrollBars(TScrollStyle style) {
  scroll_bars_ = style;
  // ssNone turns both bars off; a bar that is on shows only when the cells overflow the view.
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

// Unlike SelectCell this takes the cell as given: no range check and no OnSelectCell.
void TDrawGrid::SetCurrentCell(int col, int row) {
  col_ = col;
  row_ = row;
  ScrollInView(col, row);
  viewport()->update();
}

// Integer division counts whole columns only: a 200-pixel view with 64-pixel columns gives 3.
int TDrawGrid::VisibleColCount() const { return viewport()->width() / col_width_; }

int TDrawGrid::VisibleRowCount() const { return viewport()->height() / row_height_; }

void TDrawGrid::ScrollInView(int col, int row) {
  const QSize view = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // A cell larger than the view shows its top-left part.
  if (col * col_width_ < h->value()) {
    h->setValue(col * col_width_);
  } else if ((col + 1) * col_width_ > h->value() + view.width()) {
    h->setValue(std::min(col * col_width_, (col + 1) * col_width_ - view.width()));
  }
  if (row * row_height_ < v->value()) {
    v->setValue(row * row_height_);
  } else if ((row + 1) * row_height_ > v->value() + view.height()) {
    v->setValue(std::min(row * row_height_, (row + 1) * row_height_ - view.height()));
  }
}

void TDrawGrid::SelectCell(int col, int row) {
  // Cells outside the grid are ignored, and OnSelectCell answering false leaves the current cell
  // as it was.
  if (col < 0 || row < 0 || col >= col_count_ || row >= row_count_) return;
  if (OnSelectCell && !OnSelectCell(col, row)) return;
  SetCurrentCell(col, row);
}

void TDrawGrid::UpdateScrollBars() {
  QSize view = viewport()->size();
  // The range is the total width less the view: 10 columns of 64 pixels in a 500-pixel view scroll
  // from 0 to 140.
  horizontalScrollBar()->setRange(0, std::max(0, col_count_ * col_width_ - view.width()));
  horizontalScrollBar()->setPageStep(std::max(1, view.width()));
  horizontalScrollBar()->setSingleStep(col_width_);
  verticalScrollBar()->setRange(0, std::max(0, row_count_ * row_height_ - view.height()));
  verticalScrollBar()->setPageStep(std::max(1, view.height()));
  verticalScrollBar()->setSingleStep(row_height_);
  viewport()->update();
}

QRect TDrawGrid::CellRect(int col, int row) const {
  // Grid position less the scroll offset, so a partly scrolled-out cell has a negative left or
  // top.
  return QRect(col * col_width_ - horizontalScrollBar()->value(), row * row_height_ - verticalScrollBar()->value(),
               col_width_, row_height_);
}

bool TDrawGrid::MouseToCell(QPoint pos, int& col, int& row) const {
  int x = pos.x() + horizontalScrollBar()->value();
  int y = pos.y() + verticalScrollBar()->value();
  // Checked before dividing, because integer division truncates toward zero: x = -10 would
  // otherwise give column 0.
  if (x < 0 || y < 0) return false;
  col = x / col_width_;
  row = y / row_height_;
  // False for the empty area right of the last column or below the last row.
  return col < col_count_ && row < row_count_;
}

void TDrawGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), color_);
  if (!OnDrawCell || col_count_ == 0 || row_count_ == 0) return;
  // The first column and row that are at least partly in view; the loops below stop at the first
  // cell that starts past the viewport's edge.
  int first_col = horizontalScrollBar()->value() / col_width_;
  int first_row = verticalScrollBar()->value() / row_height_;
  for (int row = first_row; row < row_count_; ++row) {
    QRect r = CellRect(first_col, row);
    if (r.top() >= viewport()->height()) break;
    for (int col = first_col; col < col_count_; ++col) {
      QRect cell = CellRect(col, row);
      if (cell.left() >= viewport()->width()) break;
      p.save();
      // The clip keeps the owner's drawing inside its cell; save and restore drop it again for the
      // next cell.
      p.setClipRect(cell);
      OnDrawCell(p, col, row, cell);
      p.restore();
    }
  }
}

void TDrawGrid::resizeEvent(QResizeEvent* event) {
  // The base handles the resize first, so the scroll ranges are set from the new viewport size
  // before OnResize runs.
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (OnResize) OnResize();
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(event);
}

void TDrawGrid::mousePressEvent(QMouseEvent* event) {
  int col = 0, row = 0;
  // Only a left click on a cell selects, and it does so before OnMouseDown, so the handler sees
  // the new current cell; OnMouseDown runs for every press.
  if (event->button() == Qt::LeftButton && MouseToCell(event->position().toPoint(), col, row)) SelectCell(col, row);
  if (OnMouseDown) OnMouseDown(event);
}

void TDrawGrid::keyPressEvent(QKeyEvent* event) {
  // Without OnSelectCell, or with no cells, every key goes to the scroll area's own handling.
  if (!OnSelectCell || col_count_ == 0 || row_count_ == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  int col = col_, row = row_;
  // A page is the rows wholly in view, at least 1.
  const int page = std::max(1, VisibleRowCount());
  switch (event->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: row -= page; break;
    case Qt::Key_PageDown: row += page; break;
    // Home and End move the row only; the column stays.
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = row_count_ - 1; break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // Clamped to the grid: PageDown from row 8 with a page of 5 in 10 rows gives 13, clamped to 9;
  // OnSelectCell may still refuse.
  SelectCell(std::clamp(col, 0, col_count_ - 1), std::clamp(row, 0, row_count_ - 1));
}

void TDrawGrid::leaveEvent(QEvent*) {
  if (OnMouseLeave) OnMouseLeave();
}

}  // namespace pictova::app::ui
