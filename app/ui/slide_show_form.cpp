/*
 * Runs a full-screen slideshow with the transitions components. One TkfxAnimation is configured
 * from TSlideShowSetup, and a two-slot image list feeds a stretched TkfxImage that fills the
 * window. ShowNext renders the photo at next_ into slot next_ % 2 and switches the image to that
 * slot, which runs the transition. It then restarts the single-shot timer that drives the
 * following call, and RenderAhead prepares the next photo into ahead_. Key releases call ShowNext
 * as well; in_show_ stops nested calls while a transition runs.
 */
#include "app/ui/slide_show_form.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "imaging/dib_graphic.h"
#include "imaging/qt_image.h"
#include "platform/message_box.h"
#include "transitions/animation.h"
#include "transitions/image_list.h"
#include "transitions/kfx_image.h"

namespace pictova::app::ui {

TSlideShowForm::TSlideShowForm(QWidget* parent, TAlbumManager& manager, const TSlideShowSetup& setup,
                               std::vector<TAlbumPhoto*> photos)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint),
      manager_(manager),
      photos_(std::move(photos)),
      color_(QColor::fromRgb(setup.BackgroundRgb)),
      repeat_(setup.Repeat),
      interval_(setup.IntervalMs) {
  setObjectName("TSlideShowForm");
  // The window's background is the slideshow colour, filled automatically behind the image.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color_);
  setPalette(palette);
  setAutoFillBackground(true);

  kfxAnimationList = new transitions::TkfxAnimationList(this);
  kfxAnimationList->setObjectName("kfxAnimationList");
  animation_ = new transitions::TkfxAnimation;
  animation_->setObjectName("SlideShow");
  kfxAnimationList->Add(animation_);
  // The setup's transition settings are applied once; every change uses the same effect.
  animation_->SetEffect(setup.Effect);
  animation_->SetResolution(setup.Resolution);
  animation_->SetRotation(setup.Rotation);
  animation_->SetTileCount(setup.TileCount);
  animation_->SetTime(setup.TimeMs);

  kfxImageList = new transitions::TkfxImageList(this);
  kfxImageList->setObjectName("kfxImageList");
  kfxImage = new transitions::TkfxImage(this);
  kfxImage->setObjectName("kfxImage");
  kfxImage->SetStretch(true);
  kfxImage->SetAnimation(animation_);
  kfxImage->SetImages(kfxImageList);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(kfxImage);

  Timer_.setObjectName("Timer");
  // Single shot: only ShowNext restarts it, so after a failed read it stays stopped until a key is
  // pressed.
  Timer_.setSingleShot(true);
  Timer_.setInterval(interval_);
  connect(&Timer_, &QTimer::timeout, this, [this] { ShowNext(); });
}

void TSlideShowForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Slots are added on the first show only; later show events would otherwise add more.
  if (shown_) return;
  shown_ = true;
  // Two slots alternate, so the transition always runs from the slot shown before.
  kfxImageList->Images().Add();
  kfxImageList->Images().Add();
  // After the window has its full-screen size.
  QTimer::singleShot(0, this, [this] { ShowNext(); });
}

void TSlideShowForm::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // The timer is stopped first so no change fires after the window is closed.
    Timer_.stop();
    accept();
    return;
  }
  ShowNext();
}

QImage TSlideShowForm::RenderPhoto(int index) const {
  const QSize screen = size();
  // Canvas is the window's current size, which is why the first photo waits for showEvent's
  // deferred call.
  QImage bitmap(screen, QImage::Format_RGB32);
  bitmap.fill(color_);
  TAlbumPhoto& photo = *photos_[static_cast<std::size_t>(index)];
  const std::shared_ptr<imaging::TDibGraphic> image = LoadPhotoImage(manager_, photo);
  // A missing or empty image gives the background alone rather than an error.
  if (!image || image->IsEmpty()) return bitmap;
  const QImage picture = imaging::ToQImage(*image);
  // The catalogue's sizes, as the photo is listed; the image's own when
  // the catalogue has none.
  const int width = photo.Width() > 0 ? photo.Width() : picture.width();
  const int height = photo.Height > 0 ? photo.Height : picture.height();
  // The photo size is fitted to the window, then CenterRect's answer is used as the left and top
  // offsets of that fitted rectangle.
  const TFitSize fit = FitRect(width, height, screen.width(), screen.height());
  const TFitSize at = CenterRect(fit.Width, fit.Height, screen.width(), screen.height());
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(at.Width, at.Height, fit.Width, fit.Height), picture);
  return bitmap;
}

void TSlideShowForm::RenderAhead() {
  // Nothing to prepare past the last photo, or when this index is already rendered.
  if (next_ >= static_cast<int>(photos_.size()) || ahead_index_ == next_) return;
  try {
    ahead_ = RenderPhoto(next_);
    ahead_index_ = next_;
  } catch (const std::exception&) {
    // The change itself reads it again and reports the error.
    ahead_index_ = -1;
  }
}

void TSlideShowForm::ShowNext() {
  const int count = static_cast<int>(photos_.size());
  // in_show_ keeps a key or the timer from starting a second change while the transition runs; a
  // hidden window does nothing.
  if (in_show_ || next_ >= count || !isVisible()) return;
  in_show_ = true;
  Timer_.stop();
  QImage picture;
  try {
    // Uses the prepared picture when it is for this index; otherwise renders now, which may throw.
    picture = ahead_index_ == next_ ? std::move(ahead_) : RenderPhoto(next_);
  } catch (const std::exception& e) {
    // On failure next_ is kept and the timer is not restarted, so the next key retries the same
    // photo.
    ahead_index_ = -1;
    in_show_ = false;
    manager_.MessageBox().Error(e.what());
    return;
  }
  ahead_index_ = -1;
  const int slot = next_ % 2;
  kfxImageList->Images().GetItem(slot).SetPicture(picture);
  // Clearing the index first makes the next call a change even when the slot is unchanged, as with
  // a single repeated photo that always uses slot 0.
  kfxImage->SetImageIndex(-1);
  kfxImage->SetImageIndex(slot);  // runs the transition from the photo shown before
  in_show_ = false;
  if (!isVisible()) return;  // Escape during the transition
  ++next_;
  // E.g. three photos: after index 2, next_ is 3; without repeat the window closes one interval
  // later, with repeat it wraps to 0.
  if (next_ == count) {
    if (!repeat_) {
      QTimer::singleShot(interval_, this, [this] { accept(); });
      return;
    }
    next_ = 0;
  }
  // The timer starts before the render ahead, so rendering time falls within the interval.
  Timer_.start();
  RenderAhead();
}

}  // namespace pictova::app::ui
