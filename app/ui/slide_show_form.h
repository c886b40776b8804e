#pragma once
// The slideshow window: borderless and full screen over the background
// colour, each photo fitted to the screen (never enlarged) and centred,
// changing to the next with the settings' transition at the settings'
// interval. Escape closes it; any other key shows the next photo at once.
// Without repeat it closes one interval after the last photo appeared;
// with repeat the first photo follows the last.
//
// The next photo is decoded and rendered while the current one is shown,
// so a change never waits on the disk. A photo that cannot be read is
// reported; the timer then stays stopped, a key tries it again and Escape
// closes. The photos (not owned) and the album manager must outlive the
// window. GUI thread only.

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <vector>

#include "app/delivery/delivery_commands.h"

namespace pictova::transitions {
class TkfxAnimation;
class TkfxAnimationList;
class TkfxImage;
class TkfxImageList;
}  // namespace pictova::transitions

namespace pictova::app::ui {

class TSlideShowForm : public QDialog {
 public:
  TSlideShowForm(QWidget* parent, TAlbumManager& manager, const TSlideShowSetup& setup,
                 std::vector<TAlbumPhoto*> photos);

  // Shows the photo at the next index with the transition and starts the
  // timer; nothing once past the last photo.
  void ShowNext();
  // The photo fitted and centred on a screen-sized picture of the
  // background colour; an empty picture's background for a missing file.
  QImage RenderPhoto(int index) const;

  transitions::TkfxImage& Image() { return *kfxImage; }
  transitions::TkfxAnimation& Animation() { return *animation_; }
  QTimer& Timer() { return Timer_; }
  int NextIndex() const { return next_; }
  const std::vector<TAlbumPhoto*>& Photos() const { return photos_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void RenderAhead();

  TAlbumManager& manager_;
  std::vector<TAlbumPhoto*> photos_;
  QColor color_;
  bool repeat_;
  int interval_;
  int next_ = 0;
  bool shown_ = false;
  bool in_show_ = false;
  QImage ahead_;
  int ahead_index_ = -1;
  transitions::TkfxAnimationList* kfxAnimationList;
  transitions::TkfxAnimation* animation_;
  transitions::TkfxImageList* kfxImageList;
  transitions::TkfxImage* kfxImage;
  QTimer Timer_;
};

}  // namespace pictova::app::ui
