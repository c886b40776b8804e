#pragma once
// TImageScrollBox: the zoomable, scrollable view of one image that the
// preview shows, with the mouse modes of the image-operation dispatcher:
// none, drag (pan) and rubber-band selection; the image's annotations, when
// it has any, are shown over its top-left corner. It implements the dispatcher's
// view interface (imaging/image_view.h); the dispatcher drives it, the main
// window only places it and reads its scroll position.
//
// The view owns the image it shows. Whoever changes the image's pixels calls
// ImageChanged, which lays the view out again and repaints it (zoom, scroll
// position and selection are kept where they still fit). GUI thread only.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QTimer>
#include <optional>
#include <string>

#include "imaging/image_view.h"

namespace pictova::app::ui {

class TImageScrollBox : public QAbstractScrollArea, public imaging::TImageView {
 public:
  // The largest zoom the view offers, in percent.
  static constexpr double kMaxZoomPercent = 3200.0;

  explicit TImageScrollBox(QWidget* parent = nullptr);
  ~TImageScrollBox() override;

  // ---- imaging::TImageView
  imaging::TZoomMode ZoomMode() const override { return zoom_mode_; }
  void SetZoomMode(imaging::TZoomMode mode) override;
  double ZoomPercent() const override;
  void SetZoomPercent(double percent) override;
  imaging::TMouseMode MouseMode() const override { return mouse_mode_; }
  void SetMouseMode(imaging::TMouseMode mode) override;
  imaging::TRubberbandSettings RubberbandSettings() const override;
  void SetRubberbandSettings(const imaging::TRubberbandSettings& settings) override;
  imaging::TImageRegion SelectedRegion() const override;
  void ZoomToSelection() override;
  void CopySelectionToClipboard() override;
  imaging::TDibGraphic& Image() override { return image_; }

  // ---- The rest of the view.
  void ImageChanged();
  // Text shown over the image's top-left corner as its annotations (the
  // shown photo's own, imaging::TDibGraphic::Annotations); empty: none.
  const std::string& Annotations() const { return annotations_; }
  void SetAnnotations(const std::string& text);
  // Small images sit in the middle of the view (else at its top-left).
  bool Centered() const { return centered_; }
  void SetCentered(bool centered);
  QPoint ScrollPosition() const;
  void SetScrollPosition(const QPoint& position);
  // Where image pixel (x, y)'s top-left corner is in the viewport, and back.
  QPointF ImageToView(const QPointF& image_point) const;
  QPointF ViewToImage(const QPointF& view_point) const;
  // The image's rectangle in the viewport.
  QRectF ImageRect() const;
  // The phase of the animated rubber-band frame (advances every 400 ms).
  int FramePhase() const { return frame_phase_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class TGrab { None, Pan, NewRegion, Corner };

  double Scale() const;
  void Relayout();
  void CheckRubberband() const;
  QPointF ClampedImagePoint(const QPoint& view_point) const;
  void PaintRubberband(QPainter& painter);
  void PaintAnnotations(QPainter& painter);

  imaging::TDibGraphic image_;
  imaging::TZoomMode zoom_mode_ = imaging::zmFitToPage;
  double zoom_percent_ = 100.0;
  bool centered_ = true;
  imaging::TMouseMode mouse_mode_ = imaging::mmNone;
  std::string annotations_;

  // The rubber band: present only in mmRubberband.
  struct TRubberband {
    imaging::TRubberbandSettings settings;
    std::optional<imaging::TImageRegion> region;
  };
  std::optional<TRubberband> rubberband_;
  QTimer frame_timer_;
  int frame_phase_ = 0;

  TGrab grab_ = TGrab::None;
  QPoint grab_start_;
  QPoint grab_scroll_;
  QPointF anchor_;  // the region's fixed corner while one is drawn or resized
};

}  // namespace pictova::app::ui
