#pragma once
// TkfxImage: an image control that animates every change of its picture with
// the settings of its TkfxAnimation.
//
// The control paints a frame of its own size: the parent's background colour
// with the picture drawn into the picture rectangle (stretched to the whole
// control, centred, or at the top-left corner), magenta pixels of the picture
// leaving the background. A change of picture runs the transition from the
// frame shown before to the new one and returns when it has ended; a change
// that arrives while a transition of this control runs is stored and shown
// when that transition ends. With no animation, or with AutoSize, pictures
// change at once. The animation and image list are not owned; when either is
// destroyed the control forgets it. Main thread only.

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "transitions/animation.h"
#include "transitions/image_list.h"
#include "transitions/kfx_bitmap.h"
#include "transitions/kfx_canvas.h"

namespace pictova::transitions {

class TkfxImage : public QWidget, private TkfxCanvas {
 public:
  explicit TkfxImage(QWidget* parent = nullptr);

  TkfxAnimation* Animation() const { return animation_.data(); }
  void SetAnimation(TkfxAnimation* animation) { animation_ = animation; }
  TkfxImageList* Images() const { return images_.data(); }
  void SetImages(TkfxImageList* images) { images_ = images; }

  int ImageIndex() const { return image_index_; }
  // Nothing when equal to ImageIndex. An index of an item of Images shows
  // that item's picture (animated); any other value makes ImageIndex -1 and
  // leaves the picture.
  void SetImageIndex(int index);

  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);

  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  bool Center() const { return center_; }
  void SetCenter(bool on);
  // Sizes the control to its picture; pictures then change without animation.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);

  bool Animating() const { return animating_; }
  // The frame on screen (the transition's latest frame while one runs).
  const TkfxBitmap& CurrentFrame() const { return frame_; }
  static const char* Version() { return ""; }

  // Where a picture of `picture_size` lands in the control.
  QRect PictureRect(const QSize& picture_size) const;

  // Animates from the picture last shown to the current one (what a change
  // of picture does); nothing while this control's transition runs, and the
  // picture shown at once without an animation or a picture.
  void AnimatePictureChange();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override;
  TkfxBitmap* FrameTarget() override { return &frame_; }
  void FramePainted() override { update(); }
  void PictureChanged();
  void MakeFrame(TkfxBitmap& frame, const QImage& picture) const;
  void ShowAtRest();

  QPointer<TkfxAnimation> animation_;
  QPointer<TkfxImageList> images_;
  int image_index_ = -1;
  QImage picture_;
  QImage shown_;  // the picture last shown; the next transition starts from it
  TkfxBitmap frame_;
  bool stretch_ = false;
  bool center_ = false;
  bool auto_size_ = false;
  bool animating_ = false;
};

}  // namespace pictova::transitions
