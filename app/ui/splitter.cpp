/*
 * A bar that resizes the control placed just before it in its parent's TAlignLayout. Left or right
 * alignment makes it a vertical bar dragged sideways; any other alignment, or no such layout,
 * makes it a horizontal bar dragged up and down. Painting fills the bar and draws two arrows and a
 * dotted grip in a centred zone. A press records the start position and the control's size; each
 * move sets a new size from the drag distance.
 */
#include "app/ui/splitter.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/ui/align_layout.h"
#include "app/ui/system_colors.h"

namespace pictova::app::ui {

namespace {

// Null when there is no parent or its layout is not a TAlignLayout; Control then answers null and
// a press does nothing.
TAlignLayout* LayoutOf(const QWidget* w) {
  return w->parentWidget() != nullptr ? dynamic_cast<TAlignLayout*>(w->parentWidget()->layout()) : nullptr;
}

}  // namespace

TSplitter::TSplitter(QWidget* parent)
    : QWidget(parent),
      Color(clBtnFace),
      HotTrackColor(clBtnFace),
      ArrowColor(clBlack),
      ArrowDownColor(clBlack),
      ArrowHotColor(clBlack),
      DotHighlight(clWhite),
      DotShadow(clBtnShadow) {
  setMouseTracking(true);
}

bool TSplitter::Vertical() const {
  TAlignLayout* layout = LayoutOf(this);
  TAlign a = layout != nullptr ? layout->Align(this) : TAlign::alNone;
  return a == TAlign::alLeft || a == TAlign::alRight;
}

QWidget* TSplitter::Control() const {
  TAlignLayout* layout = LayoutOf(this);
  return layout != nullptr ? layout->PreviousSibling(this) : nullptr;
}

void TSplitter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), hot_ ? HotTrackColor : Color);
  bool vertical = Vertical();
  int length = vertical ? height() : width();
  // The grip zone is at most HotZoneSize and centred along the bar, e.g. a length of 300 and a
  // zone of 100 start at 100.
  int zone = std::min(HotZoneSize, length);
  int start = (length - zone) / 2;
  QRect z = vertical ? QRect(0, start, width(), zone) : QRect(start, 0, zone, height());
  // Two arrows at the ends of the zone and a row of raised dots between them.
  p.setPen(Qt::NoPen);
  p.setBrush(dragging_ ? ArrowDownColor : (hot_ ? ArrowHotColor : ArrowColor));
  int mid = vertical ? width() / 2 : height() / 2;
  // Triangle with a 4-pixel base at `at` and its tip 3 pixels along `dir`, so both arrows point
  // into the zone.
  auto arrow = [&](int at, int dir) {
    QPolygon tri;
    if (vertical)
      tri << QPoint(mid - 2, at) << QPoint(mid + 2, at) << QPoint(mid, at + 3 * dir);
    else
      tri << QPoint(at, mid - 2) << QPoint(at, mid + 2) << QPoint(at + 3 * dir, mid);
    p.drawPolygon(tri);
  };
  int a = vertical ? z.top() : z.left();
  int b = vertical ? z.bottom() : z.right();
  arrow(a + 1, 1);
  arrow(b - 1, -1);
  // A dot every 4 pixels, 8 in from each end; each is a highlight pixel with a shadow pixel
  // below-right, which looks raised.
  for (int at = a + 8; at <= b - 8; at += 4) {
    QPoint pt = vertical ? QPoint(mid - 1, at) : QPoint(at, mid - 1);
    p.fillRect(QRect(pt, QSize(1, 1)), DotHighlight);
    p.fillRect(QRect(pt + QPoint(1, 1), QSize(1, 1)), DotShadow);
  }
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  QWidget* control = Control();
  if (event->button() != Qt::LeftButton || control == nullptr) return;
  dragging_ = true;
  QPoint g = event->globalPosition().toPoint();
  // A vertical bar follows the mouse's x, a horizontal one its y.
  start_pos_ = Vertical() ? g.x() : g.y();
  start_size_ = LayoutOf(this)->Size(control);
  update();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  QWidget* control = Control();
  TAlignLayout* layout = LayoutOf(this);
  if (control == nullptr || layout == nullptr) return;
  QPoint g = event->globalPosition().toPoint();
  int delta = (Vertical() ? g.x() : g.y()) - start_pos_;
  TAlign align = layout->Align(this);
  // For bottom or right bars, moving toward the control must shrink it, so the sign is flipped.
  if (align == TAlign::alBottom || align == TAlign::alRight) delta = -delta;
  int current = layout->Size(control);
  QRect client = layout->ClientRect(parentWidget()->rect());
  // The size never falls below MinSize; growing is capped at the current size plus the client
  // extent minus MinSize, and shrinking is not capped.
  int room = (Vertical() ? client.width() : client.height()) - MinSize;
  int wanted = std::max(MinSize, start_size_ + delta);
  if (wanted > current) wanted = std::min(wanted, current + std::max(0, room));
  layout->SetSize(control, wanted);
}

void TSplitter::mouseReleaseEvent(QMouseEvent*) {
  // Ends the drag and repaints so the arrows leave their pressed colour.
  dragging_ = false;
  update();
}

void TSplitter::enterEvent(QEnterEvent*) {
  hot_ = true;
  // The cursor is set on each enter, since the alignment may have changed.
  setCursor(Vertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
  update();
}

void TSplitter::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

}  // namespace pictova::app::ui
