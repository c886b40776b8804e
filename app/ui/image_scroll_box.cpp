/*
 * Shows one image in a scrollable viewport at a scale set by the zoom mode, and lets the mouse pan
 * it or draw and resize a selection region on it. Scale derives the factor from the image and the
 * whole viewport area. Relayout turns that factor into scroll bar ranges, and ImageRect places the
 * scaled image from the scroll values, so painting and mouse handling share one mapping through
 * ImageToView and ViewToImage. Rubberband state exists only in rubberband mouse mode; its region
 * is kept in image coordinates as anchor and current point, in either order.
 */
#include "app/ui/image_scroll_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "imaging/errors.h"

namespace pictova::app::ui {

namespace {

using imaging::TImageRegion;

QColor ToColor(imaging::TRgbValue v) { return QColor(imaging::RedOf(v), imaging::GreenOf(v), imaging::BlueOf(v)); }

// Corner handles: squares of this size, grabbed within this distance.
constexpr int kHandleSize = 6;
constexpr int kGrabDistance = 5;
// The annotation box: its distance from the image's edges, and the room
// around its text.
constexpr int kAnnotationMargin = 6;
constexpr int kAnnotationPadding = 3;

}  // namespace

TImageScrollBox::TImageScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(false);
  // Each 400 ms tick moves a phase through 0..7, which the dash offset follows; with dashes 4 on
  // and 4 off, eight phases make one full dash period.
  frame_timer_.setInterval(400);
  QObject::connect(&frame_timer_, &QTimer::timeout, [this] {
    frame_phase_ = (frame_phase_ + 1) % 8;
    viewport()->update();
  });
}

TImageScrollBox::~TImageScrollBox() = default;

void TImageScrollBox::SetZoomMode(imaging::TZoomMode mode) {
  // Switching to percent keeps the scale now shown, so a fitted view stays the same size instead
  // of jumping to an older percentage.
  if (mode == imaging::zmPercent) zoom_percent_ = ZoomPercent();
  zoom_mode_ = mode;
  Relayout();
}

double TImageScrollBox::Scale() const {
  if (image_.IsEmpty()) return 1.0;
  const double w = image_.GetWidth(), h = image_.GetHeight();
  // The whole area; a scroll bar takes its room only where the image
  // overflows the other way.
  const QSize area = maximumViewportSize();
  const double aw = std::max(1, area.width()), ah = std::max(1, area.height());
  const double bar_w = verticalScrollBar()->sizeHint().width();
  const double bar_h = horizontalScrollBar()->sizeHint().height();
  double s = 1.0;
  switch (zoom_mode_) {
    case imaging::zmOriginalSize: s = 1.0; break;
    case imaging::zmPercent: s = zoom_percent_ / 100.0; break;
    case imaging::zmFitWidth:
      s = aw / w;
      // Example: a 2000x1000 image in an 800x300 area gives 0.4, and the height 400 overflows 300,
      // so a vertical bar appears; if the bar is 17 wide, the scale becomes 783/2000.
      if (h * s > ah) s = std::max(1.0, aw - bar_w) / w;
      break;
    case imaging::zmFitHeight:
      s = ah / h;
      if (w * s > aw) s = std::max(1.0, ah - bar_h) / h;
      break;
    case imaging::zmFitToPage: s = std::min(aw / w, ah / h); break;
    // Like fit-to-page but never enlarges: a 400x300 image in an 800x600 area stays at 1.0, where
    // fit-to-page would give 2.0.
    case imaging::zmFullPage: s = std::min({1.0, aw / w, ah / h}); break;
  }
  return std::clamp(s, 0.001, kMaxZoomPercent / 100.0);
}

double TImageScrollBox::ZoomPercent() const { return Scale() * 100.0; }

void TImageScrollBox::SetZoomPercent(double percent) {
  // The negated test also rejects NaN; values at or below 0.1 leave both percent and mode
  // unchanged.
  if (!(percent > 0.1)) return;
  zoom_percent_ = std::min(percent, kMaxZoomPercent);
  zoom_mode_ = imaging::zmPercent;
  Relayout();
}

void TImageScrollBox::SetCentered(bool centered) {
  centered_ = centered;
  Relayout();
}

QPoint TImageScrollBox::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TImageScrollBox::SetScrollPosition(const QPoint& position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

void TImageScrollBox::ImageChanged() {
  // Mouse input clamps region points to zero and up, so only the far edges are compared with the
  // new size.
  if (rubberband_ && rubberband_->region) {
    // A region that no longer lies on the image is dropped.
    const TImageRegion& r = *rubberband_->region;
    if (image_.IsEmpty() || std::max(r.Left, r.Right) > image_.GetWidth() ||
        std::max(r.Top, r.Bottom) > image_.GetHeight()) {
      rubberband_->region.reset();
    }
  }
  Relayout();
}

void TImageScrollBox::SetAnnotations(const std::string& text) {
  if (text == annotations_) return;
  annotations_ = text;
  viewport()->update();
}

// Each range is how far the scaled image exceeds the viewport; a smaller image gets a zero range
// and cannot scroll.
void TImageScrollBox::Relayout() {
  const double s = Scale();
  const int cw = image_.IsEmpty() ? 0 : static_cast<int>(std::lround(image_.GetWidth() * s));
  const int ch = image_.IsEmpty() ? 0 : static_cast<int>(std::lround(image_.GetHeight() * s));
  const QSize vp = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, cw - vp.width()));
  horizontalScrollBar()->setPageStep(vp.width());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setRange(0, std::max(0, ch - vp.height()));
  verticalScrollBar()->setPageStep(vp.height());
  verticalScrollBar()->setSingleStep(16);
  viewport()->update();
}

QRectF TImageScrollBox::ImageRect() const {
  if (image_.IsEmpty()) return {};
  const double s = Scale();
  const double cw = std::lround(image_.GetWidth() * s), ch = std::lround(image_.GetHeight() * s);
  const QSize vp = viewport()->size();
  double x = -horizontalScrollBar()->value(), y = -verticalScrollBar()->value();
  // When centring applies, the offset replaces the scroll value: a 300-wide image in a 500-wide
  // view starts at x = 100.
  if (cw < vp.width() && centered_) x = std::floor((vp.width() - cw) / 2);
  if (ch < vp.height() && centered_) y = std::floor((vp.height() - ch) / 2);
  return QRectF(x, y, cw, ch);
}

QPointF TImageScrollBox::ImageToView(const QPointF& p) const {
  const QRectF r = ImageRect();
  if (r.isEmpty()) return r.topLeft();
  // A point at x 50 of a 200-wide image shown 400 wide lands 100 pixels right of the image's left
  // edge.
  return QPointF(r.left() + p.x() * r.width() / image_.GetWidth(), r.top() + p.y() * r.height() / image_.GetHeight());
}

QPointF TImageScrollBox::ViewToImage(const QPointF& p) const {
  const QRectF r = ImageRect();
  if (r.isEmpty()) return {};
  return QPointF((p.x() - r.left()) * image_.GetWidth() / r.width(), (p.y() - r.top()) * image_.GetHeight() / r.height());
}

QPointF TImageScrollBox::ClampedImagePoint(const QPoint& view_point) const {
  // A pointer outside the image is held on its nearest edge, so a region never extends past the
  // image.
  const QPointF p = ViewToImage(view_point);
  return QPointF(std::clamp(p.x(), 0.0, static_cast<double>(image_.GetWidth())),
                 std::clamp(p.y(), 0.0, static_cast<double>(image_.GetHeight())));
}

void TImageScrollBox::SetMouseMode(imaging::TMouseMode mode) {
  if (mode == mouse_mode_) return;
  // The current handler goes first.
  rubberband_.reset();
  frame_timer_.stop();
  grab_ = TGrab::None;
  viewport()->unsetCursor();
  mouse_mode_ = mode;
  switch (mode) {
    case imaging::mmDrag:
      viewport()->setCursor(Qt::OpenHandCursor);
      break;
    case imaging::mmRubberband:
      // Each entry into this mode starts with default-constructed settings and no region; outside
      // it, CheckRubberband makes the rubberband functions throw.
      rubberband_.emplace();
      viewport()->setCursor(Qt::CrossCursor);
      break;
    default:
      break;
  }
  viewport()->update();
}

void TImageScrollBox::CheckRubberband() const {
  if (!rubberband_) throw imaging::EZuzezeriError("Rubberband mouse handler not active");
}

imaging::TRubberbandSettings TImageScrollBox::RubberbandSettings() const {
  CheckRubberband();
  return rubberband_->settings;
}

void TImageScrollBox::SetRubberbandSettings(const imaging::TRubberbandSettings& settings) {
  CheckRubberband();
  rubberband_->settings = settings;
  // The dashes move only while the timer runs, and it runs only when animation is asked for.
  if (settings.Animated) {
    frame_timer_.start();
  } else {
    frame_timer_.stop();
  }
  viewport()->update();
}

TImageRegion TImageScrollBox::SelectedRegion() const {
  CheckRubberband();
  if (!rubberband_->region) throw imaging::ERubberbandError("A region is not selected");
  const TImageRegion& r = *rubberband_->region;
  // Anchor and current point may come in either order; min and max turn them into left, top,
  // right, bottom.
  return TImageRegion{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                      std::max(r.Top, r.Bottom)};
}

void TImageScrollBox::ZoomToSelection() {
  const TImageRegion r = SelectedRegion();
  const QSize area = maximumViewportSize();
  // A zero-size region is widened to 0.001 so the division cannot be by zero. Example: a 200x100
  // region in an 800x600 area gives min(4, 6), which is 400 percent.
  const double rw = std::max(r.Right - r.Left, 1e-3), rh = std::max(r.Bottom - r.Top, 1e-3);
  zoom_percent_ = std::min(100.0 * std::min(area.width() / rw, area.height() / rh), kMaxZoomPercent);
  zoom_mode_ = imaging::zmPercent;
  // Relayout comes first so the scroll ranges fit the new scale; the scroll bars clamp the
  // position set below to those ranges.
  Relayout();
  // The region's centre to the middle of the view.
  const double s = Scale();
  const QSize vp = viewport()->size();
  SetScrollPosition(QPoint(static_cast<int>(std::lround((r.Left + r.Right) / 2 * s - vp.width() / 2.0)),
                           static_cast<int>(std::lround((r.Top + r.Bottom) / 2 * s - vp.height() / 2.0))));
}

void TImageScrollBox::CopySelectionToClipboard() { imaging::CopyRegionToClipboard(image_, SelectedRegion()); }

void TImageScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout();
}

// ImageRect reads the scroll values itself, so scrolling needs only a repaint.
void TImageScrollBox::scrollContentsBy(int, int) { viewport()->update(); }

void TImageScrollBox::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
  if (image_.IsEmpty()) return;
  image_.Draw(painter, ImageRect().toRect());
  if (!annotations_.empty()) PaintAnnotations(painter);
  if (rubberband_ && rubberband_->region) PaintRubberband(painter);
}

void TImageScrollBox::PaintAnnotations(QPainter& painter) {
  // A note on the picture, whatever the zoom: the text at its own size in a
  // pale box at the image's visible top-left corner.
  const QRectF image = ImageRect().intersected(QRectF(viewport()->rect()));
  if (image.isEmpty()) return;
  const QString text = QString::fromUtf8(annotations_.data(), static_cast<qsizetype>(annotations_.size()));
  const QRectF room = image.adjusted(kAnnotationMargin, kAnnotationMargin, -kAnnotationMargin, -kAnnotationMargin);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  // The wrapped text's bounds are cut to the room inside the margins, so a long note is clipped
  // rather than spilling off the image.
  const QRectF bound = painter.boundingRect(room, flags, text).intersected(room);
  if (bound.isEmpty()) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 225, 230));
  painter.drawRect(bound.adjusted(-kAnnotationPadding, -kAnnotationPadding, kAnnotationPadding, kAnnotationPadding));
  painter.setPen(Qt::black);
  painter.drawText(bound, flags, text);
  painter.restore();
}

void TImageScrollBox::PaintRubberband(QPainter& painter) {
  const TImageRegion r = SelectedRegion();
  // Shrinking the frame by one pixel on the right and bottom keeps its outline inside the region's
  // far edges.
  const QRectF frame = QRectF(ImageToView(QPointF(r.Left, r.Top)), ImageToView(QPointF(r.Right, r.Bottom)))
                           .adjusted(0, 0, -1, -1);
  const imaging::TRubberbandSettings& s = rubberband_->settings;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  // The brush colour under a dashed line in the pen colour; the dashes move
  // with the animation.
  QPainterPath path;
  path.addRect(frame);
  if (s.InscribedEllipse) path.addEllipse(frame);
  painter.setPen(QPen(ToColor(s.BrushColor), 1));
  painter.drawPath(path);
  QPen dashes(ToColor(s.PenColor), 1, Qt::CustomDashLine);
  dashes.setDashPattern({4, 4});
  dashes.setDashOffset(s.Animated ? frame_phase_ : 0);
  painter.setPen(dashes);
  painter.drawPath(path);
  if (s.CornerHandles) {
    painter.setPen(QPen(ToColor(s.BrushColor), 1));
    painter.setBrush(ToColor(s.HandleColor));
    for (const QPointF& c : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
      painter.drawRect(QRectF(c.x() - kHandleSize / 2.0, c.y() - kHandleSize / 2.0, kHandleSize, kHandleSize));
    }
  }
  painter.restore();
}

void TImageScrollBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || image_.IsEmpty()) return;
  const QPoint pos = event->position().toPoint();
  if (mouse_mode_ == imaging::mmDrag) {
    grab_ = TGrab::Pan;
    grab_start_ = pos;
    grab_scroll_ = ScrollPosition();
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (mouse_mode_ != imaging::mmRubberband) return;
  // A corner handle of the current region moves that corner; anywhere else
  // a new region begins.
  if (rubberband_->region && rubberband_->settings.CornerHandles) {
    const TImageRegion r = SelectedRegion();
    const QPointF corners[4] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Left, r.Bottom}, {r.Right, r.Bottom}};
    for (int i = 0; i < 4; ++i) {
      const QPointF c = ImageToView(corners[i]);
      if (std::abs(c.x() - pos.x()) <= kGrabDistance && std::abs(c.y() - pos.y()) <= kGrabDistance) {
        // The diagonally opposite corner becomes the fixed anchor: index 3 - i pairs top-left (0)
        // with bottom-right (3), and top-right (1) with bottom-left (2).
        anchor_ = corners[3 - i];
        grab_ = TGrab::Corner;
        return;
      }
    }
  }
  // The press point, clamped to the image, anchors a new region; the old one goes at once, so
  // nothing is selected until the pointer moves.
  anchor_ = ClampedImagePoint(pos);
  rubberband_->region.reset();
  grab_ = TGrab::NewRegion;
  viewport()->update();
}

void TImageScrollBox::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (grab_ == TGrab::Pan) {
    // Scrolling moves opposite to the pointer's travel since the press: dragging 30 pixels right
    // from scroll 100 gives 70.
    SetScrollPosition(grab_scroll_ - (pos - grab_start_));
    return;
  }
  if ((grab_ == TGrab::NewRegion || grab_ == TGrab::Corner) && rubberband_) {
    const QPointF p = ClampedImagePoint(pos);
    rubberband_->region = TImageRegion{anchor_.x(), anchor_.y(), p.x(), p.y()};
    viewport()->update();
  }
}

void TImageScrollBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (grab_ == TGrab::Pan) viewport()->setCursor(Qt::OpenHandCursor);
  if ((grab_ == TGrab::NewRegion || grab_ == TGrab::Corner) && rubberband_) {
    // Applying the release point as a last move makes sure a region exists and ends where the
    // button came up.
    mouseMoveEvent(event);
    // A click without a drag selects nothing.
    const TImageRegion& r = *rubberband_->region;
    // A drag along one axis only, which gives zero width or height, is dropped as well.
    if (r.Left == r.Right || r.Top == r.Bottom) rubberband_->region.reset();
    viewport()->update();
  }
  grab_ = TGrab::None;
}

}  // namespace pictova::app::ui
