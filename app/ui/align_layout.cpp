/*
 * A QLayout that keeps its own list of entries, each an item with an alignment, a band size,
 * anchor flags and an offset. Place is the one placement routine: setGeometry runs it to size the
 * children, and ClientRect runs it without touching anything to learn the leftover area. Changing
 * an entry's alignment or size places the children again at once, using the parent widget's rect.
 * LayOutNow forces every layout in a widget tree to be applied.
 */
#include "app/ui/align_layout.h"

#include <QWidget>

namespace pictova::app::ui {

TAlignLayout::TAlignLayout(QWidget* parent) : QLayout(parent) {
  // Bands start right at the widget's edges and touch one another with no gaps.
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
  // The forms size themselves; the layout never forces a minimum on them.
  setSizeConstraint(QLayout::SetNoConstraint);
}

TAlignLayout::~TAlignLayout() {
  // The layout owns every item still in entries_; takeAt hands an item out without deleting it.
  for (auto& e : entries_) delete e.item;
}

void TAlignLayout::AddWidget(QWidget* widget, TAlign align, int size) {
  addChildWidget(widget);
  entries_.push_back({new QWidgetItem(widget), align, size, 0, {}});
  invalidate();
}

void TAlignLayout::AddAnchored(QWidget* widget, int anchors, QPoint offset) {
  addChildWidget(widget);
  entries_.push_back({new QWidgetItem(widget), TAlign::alNone, 0, anchors, offset});
  invalidate();
}

TAlignLayout::Entry* TAlignLayout::Find(const QWidget* widget) {
  for (auto& e : entries_)
    if (e.item->widget() == widget) return &e;
  return nullptr;
}

const TAlignLayout::Entry* TAlignLayout::Find(const QWidget* widget) const {
  for (const auto& e : entries_)
    if (e.item->widget() == widget) return &e;
  return nullptr;
}

TAlign TAlignLayout::Align(const QWidget* widget) const {
  const Entry* e = Find(widget);
  return e != nullptr ? e->align : TAlign::alNone;
}

void TAlignLayout::SetAlign(QWidget* widget, TAlign align) {
  if (Entry* e = Find(widget)) {
    e->align = align;
    invalidate();
    // Placing right away with the parent's rect shows the change without waiting for Qt's deferred
    // relayout; a widget that is not in the list changes nothing.
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
  }
}

int TAlignLayout::Size(const QWidget* widget) const {
  const Entry* e = Find(widget);
  return e != nullptr ? e->size : 0;
}

void TAlignLayout::SetSize(QWidget* widget, int size) {
  if (Entry* e = Find(widget)) {
    e->size = size < 0 ? 0 : size;
    invalidate();
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
  }
}

QWidget* TAlignLayout::PreviousSibling(const QWidget* widget) const {
  const Entry* self = Find(widget);
  if (self == nullptr) return nullptr;
  QWidget* found = nullptr;
  for (const auto& e : entries_) {
    if (&e == self) break;
    // Later matches overwrite earlier ones, so the nearest one wins: with A and C top-aligned and
    // a hidden top-aligned B between them, the result for C is A.
    if (e.align == self->align && !e.item->widget()->isHidden()) found = e.item->widget();
  }
  return found;
}

// Items added through QLayout's own route get alNone and no anchors, so Place never sizes them.
void TAlignLayout::addItem(QLayoutItem* item) { entries_.push_back({item, TAlign::alNone, 0, 0, {}}); }

QLayoutItem* TAlignLayout::itemAt(int index) const {
  return index >= 0 && index < int(entries_.size()) ? entries_[std::size_t(index)].item : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int index) {
  if (index < 0 || index >= int(entries_.size())) return nullptr;
  QLayoutItem* item = entries_[std::size_t(index)].item;
  entries_.erase(entries_.begin() + index);
  return item;
}

int TAlignLayout::count() const { return int(entries_.size()); }

QSize TAlignLayout::sizeHint() const { return {200, 150}; }

QSize TAlignLayout::minimumSize() const { return {0, 0}; }

QRect TAlignLayout::ClientRect(const QRect& rect) const { return Place(rect, false); }

QRect TAlignLayout::Place(const QRect& whole, bool apply) const {
  QMargins m = contentsMargins();
  QRect area = whole.marginsRemoved(m);
  // right and bottom are one past the last pixel, because QRect's right() is left + width - 1: an
  // area 200 wide starting at 0 gives right 200, and a left band 50 wide leaves a client 150 wide.
  int left = area.left(), top = area.top(), right = area.right() + 1, bottom = area.bottom() + 1;
  // Bands larger than the space left would get negative sizes; they are clamped to zero.
  auto set = [apply](QLayoutItem* item, int x, int y, int w, int h) {
    if (apply) item->setGeometry(QRect(x, y, w < 0 ? 0 : w, h < 0 ? 0 : h));
  };
  // Top and bottom bands take the full width first, so left and right bands only span the height
  // between them.
  for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight}) {
    for (const auto& e : entries_) {
      if (e.align != pass || e.item->widget()->isHidden()) continue;
      switch (pass) {
        case TAlign::alTop:
          set(e.item, left, top, right - left, e.size);
          top += e.size;
          break;
        case TAlign::alBottom:
          set(e.item, left, bottom - e.size, right - left, e.size);
          bottom -= e.size;
          break;
        case TAlign::alLeft:
          set(e.item, left, top, e.size, bottom - top);
          left += e.size;
          break;
        default:
          set(e.item, right - e.size, top, e.size, bottom - top);
          right -= e.size;
          break;
      }
    }
  }
  QRect client(left, top, right - left < 0 ? 0 : right - left, bottom - top < 0 ? 0 : bottom - top);
  if (!apply) return client;
  for (const auto& e : entries_) {
    QWidget* w = e.item->widget();
    if (w->isHidden()) continue;
    if (e.align == TAlign::alClient) {
      e.item->setGeometry(client);
    } else if (e.align == TAlign::alNone && e.anchors != 0) {
      QSize s = w->size();
      // Anchored positions use the whole area, not the leftover client: in an area 200 wide
      // starting at 0, a child 30 wide anchored right with offset x 10 goes to x 160.
      int x = (e.anchors & akRight) ? area.right() + 1 - e.offset.x() - s.width() : area.left() + e.offset.x();
      int y = (e.anchors & akBottom) ? area.bottom() + 1 - e.offset.y() - s.height() : area.top() + e.offset.y();
      w->setGeometry(x, y, s.width(), s.height());
      // Raised so that it stays above any banded children it overlaps.
      w->raise();
    }
  }
  return client;
}

void LayOutNow(QWidget* root) {
  QList<QWidget*> widgets{root};
  widgets += root->findChildren<QWidget*>();  // depth first, parents before children
  for (QWidget* w : widgets) {
    // Other top-level windows in the tree keep their own geometry and are skipped.
    if (w != root && w->isWindow()) continue;
    if (QLayout* layout = w->layout()) {
      layout->invalidate();
      layout->activate();
    }
  }
}

void TAlignLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Place(rect, true);
}

}  // namespace pictova::app::ui
