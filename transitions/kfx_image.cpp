/*
 * Keeps a control-sized bitmap, frame_, that paintEvent copies to the screen. At rest MakeFrame
 * builds it from the current picture. On a picture change, AnimatePictureChange builds frames for
 * the picture last shown (shown_) and the new one, and hands both to the animation, which paints
 * its ticks into frame_ through the canvas methods. While animating_ is set, setters and resizes
 * leave frame_ alone; ShowAtRest then settles on whatever picture is current.
 */
#include "transitions/kfx_image.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

namespace pictova::transitions {

TkfxImage::TkfxImage(QWidget* parent) : QWidget(parent) {
  // paintEvent covers every pixel, with the frame or the background colour, so Qt need not clear
  // the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

QRect TkfxImage::PictureRect(const QSize& picture_size) const {
  if (stretch_) return rect();
  if (center_) {
    // Example: a 200x100 control and a 50x40 picture give (75, 30, 50, 40); a picture larger than
    // the control gets a negative origin.
    return QRect((width() - picture_size.width()) / 2, (height() - picture_size.height()) / 2,
                 picture_size.width(), picture_size.height());
  }
  return QRect(QPoint(0, 0), picture_size);
}

void TkfxImage::MakeFrame(TkfxBitmap& frame, const QImage& picture) const {
  frame.SetSize(width(), height());
  if (frame.Empty()) return;
  const QWidget* owner = parentWidget() != nullptr ? parentWidget() : this;
  // Pixels outside the picture rectangle keep the parent's background colour, or the control's own
  // when it has no parent.
  frame.Fill(TkfxBitmap::ColorToPixel(owner->palette().color(owner->backgroundRole()), 255));
  if (!picture.isNull()) frame.StretchFrom(picture, PictureRect(picture.size()));
}

void TkfxImage::ShowAtRest() {
  shown_ = picture_;
  if (width() > 0 && height() > 0) {
    MakeFrame(frame_, picture_);
  } else {
    // A zero-sized control keeps an empty frame, which paintEvent fills with the background.
    frame_.Assign(TkfxBitmap());
  }
  update();
}

void TkfxImage::SetImageIndex(int index) {
  if (index == image_index_) return;
  image_index_ = index;
  if (images_ && index >= 0 && index < images_->Images().Count()) {
    SetPicture(images_->Images().GetItem(index).Picture());
    return;
  }
  // An index outside Images leaves the picture as it was.
  image_index_ = -1;
}

void TkfxImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  PictureChanged();
}

void TkfxImage::SetStretch(bool on) {
  stretch_ = on;
  if (!animating_) ShowAtRest();
}

void TkfxImage::SetCenter(bool on) {
  center_ = on;
  if (!animating_) ShowAtRest();
}

void TkfxImage::SetAutoSize(bool on) {
  auto_size_ = on;
  if (on && !picture_.isNull()) resize(picture_.size());
}

void TkfxImage::PictureChanged() {
  if (auto_size_) {
    if (!picture_.isNull()) resize(picture_.size());
    if (!animating_) ShowAtRest();
    return;
  }
  AnimatePictureChange();
}

void TkfxImage::AnimatePictureChange() {
  // A change during this control's own transition is shown when it ends.
  if (animating_) return;
  if (!animation_ || picture_.isNull()) {
    ShowAtRest();
    return;
  }
  struct Flag {
    bool& flag;
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
  };
  {
    Flag running(animating_);
    TkfxBitmap old_frame;
    TkfxBitmap new_frame;
    MakeFrame(old_frame, shown_);
    MakeFrame(new_frame, picture_);
    // The effect paints into frame_, which must have the control's size.
    if (frame_.Width() != width() || frame_.Height() != height()) frame_.Assign(old_frame);
    // A raw pointer is kept because animation_ becomes null if the animation is destroyed during
    // Animate; the checks below then skip it.
    TkfxAnimation* animation = animation_.data();
    animation->SetOldPicture(&old_frame);
    animation->SetNewPicture(&new_frame);
    try {
      animation->Animate(this, 0, 0);
    } catch (...) {
      if (animation_) {
        // old_frame and new_frame are locals, so the animation must not keep pointers to them
        // after this returns.
        animation->SetOldPicture(nullptr);
        animation->SetNewPicture(nullptr);
      }
      throw;
    }
    if (animation_) {
      animation->SetOldPicture(nullptr);
      animation->SetNewPicture(nullptr);
    }
  }
  // At rest the control shows exactly its current picture, also when the
  // picture changed again during the transition.
  ShowAtRest();
}

void TkfxImage::PaintBitmap(const TkfxBitmap& frame, int x, int y) {
  frame.Draw(frame_, x, y);
  FramePainted();
}

void TkfxImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (frame_.Empty()) {
    painter.fillRect(rect(), palette().color(backgroundRole()));
    return;
  }
  frame_.Paint(painter, 0, 0);
}

void TkfxImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // During a transition frame_ is left alone, since the effect paints into it.
  if (!animating_) ShowAtRest();
}

}  // namespace pictova::transitions
