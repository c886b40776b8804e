#pragma once
// A grid whose cells its owner draws: column and row counts, one default
// cell size, scroll bars as asked, no fixed cells and no grid lines. The
// owner's handlers (drawing, mouse, resize, cell selection) are plain
// callbacks; the grid keeps no data of its own besides the current cell.
//
// Only the cells in view are drawn. A left click on a cell makes it the
// current cell (when OnSelectCell, if set, allows it) before OnMouseDown
// runs; with OnSelectCell set, the arrow, page and Home/End keys move the
// current cell as well. A new current cell is scrolled into view.

#include <QAbstractScrollArea>
#include <QColor>
#include <functional>

class QPainter;

namespace pictova::app::ui {

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TDrawGrid : public QAbstractScrollArea {
 public:
  explicit TDrawGrid(QWidget* parent = nullptr);

  int ColCount() const { return col_count_; }
  void SetColCount(int count);
  int RowCount() const { return row_count_; }
  void SetRowCount(int count);
  int DefaultColWidth() const { return col_width_; }
  void SetDefaultColWidth(int width);
  int DefaultRowHeight() const { return row_height_; }
  void SetDefaultRowHeight(int height);
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle style);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetCurrentCell(int col, int row);
  // Columns and rows wholly in view.
  int VisibleColCount() const;
  int VisibleRowCount() const;

  // The cell under a point of the viewport; false outside every cell.
  bool MouseToCell(QPoint pos, int& col, int& row) const;
  // The cell's rectangle in viewport coordinates.
  QRect CellRect(int col, int row) const;

  std::function<void(QPainter&, int col, int row, const QRect& rect)> OnDrawCell;
  std::function<void(QMouseEvent*)> OnMouseMove;
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void()> OnMouseLeave;
  std::function<void()> OnResize;
  // Asked before a cell becomes current by a click or a key; false refuses.
  std::function<bool(int col, int row)> OnSelectCell;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateScrollBars();
  void ScrollInView(int col, int row);
  void SelectCell(int col, int row);

  int col_count_ = 5;
  int row_count_ = 5;
  int col_width_ = 64;
  int row_height_ = 24;
  TScrollStyle scroll_bars_ = ssBoth;
  QColor color_;
  int col_ = 0;
  int row_ = 0;
};

}  // namespace pictova::app::ui
