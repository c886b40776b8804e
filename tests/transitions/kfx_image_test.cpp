// The animated image control, its image list and its animation list.

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

#include "transition_test_util.h"
#include "transitions/animation.h"
#include "transitions/image_list.h"
#include "transitions/kfx_image.h"

namespace pictova::transitions {
namespace {

// Returns a solid picture in Format_RGB32, whose alpha is always 0xFF, so its pixels compare as
// 0xFFrrggbb values.
QImage Filled(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Test fixture: a 300 x 200 window with a red background, a TkfxImage filling it, one fade
// animation held in a list, and an empty image list, with stretching on.
class ImageControl : public ::testing::Test {
 protected:
  ImageControl() {
    QPalette palette = window_.palette();
    // QColor(200, 10, 10) is the 0xFFC80A0A that later tests expect as the old picture of the
    // first run and as the background around a centred picture.
    palette.setColor(QPalette::Window, QColor(200, 10, 10));
    window_.setPalette(palette);
    window_.resize(300, 200);
    image_ = new TkfxImage(&window_);
    image_->resize(300, 200);
    window_.show();
    // Lets the shown window's pending events run before the control is given an animation and
    // images.
    QApplication::processEvents();
    animation_ = new TkfxAnimation;
    // Adding the animation to animations_ is what lets the deletion test check that the list
    // forgets it.
    animations_.Add(animation_);
    animation_->SetEffect("[ FADE ] - Fade");
    image_->SetAnimation(animation_);
    image_->SetImages(&images_);
    // With stretching on, the 60 x 40 pictures cover the whole 300 x 200 frame, so a corner such
    // as (299, 199) shows picture colour.
    image_->SetStretch(true);
  }

  // Appends a 60 x 40 picture and returns its index, which is Count() - 1, so the first call
  // returns 0.
  int AddPicture(QRgb colour) {
    images_.Images().Add().SetPicture(Filled(60, 40, colour));
    return images_.Images().Count() - 1;
  }

  // Reads the control's composed frame rather than a widget grab, so tests can check pixels
  // without painting.
  QRgb FramePixel(int x, int y) const { return image_->CurrentFrame().Pixel(x, y); }

  // Members are built in declaration order, so app_ must come first: EnsureQtApp then runs before
  // window_ is constructed.
  struct App {
    App() { test::EnsureQtApp(); }
  } app_;  // before any widget
  test::ManualTicks ticks_;
  QWidget window_;
  // Created with window_ as its Qt parent, so the fixture never deletes it itself.
  TkfxImage* image_ = nullptr;
  TkfxAnimationList animations_;
  TkfxAnimation* animation_ = nullptr;
  TkfxImageList images_;
};

TEST_F(ImageControl, TheFirstPictureAnimatesFromTheParentsColour) {
  const int green = AddPicture(qRgb(0, 180, 0));
  std::vector<QRgb> old_corner;
  animation_->SetOnStart([&](TkfxAnimation& a) { old_corner.push_back(a.OldPicture()->Pixel(5, 5)); });
  image_->SetImageIndex(green);
  // One fade run takes 20 ticks here, so later totals of 40 and 60 mean two and three runs.
  EXPECT_EQ(ticks_.Count(), 20);
  ASSERT_EQ(old_corner.size(), 1u);
  EXPECT_EQ(old_corner[0], 0xFFC80A0Au);
  EXPECT_EQ(image_->ImageIndex(), green);
  EXPECT_EQ(FramePixel(150, 100), 0xFF00B400u);  // stretched over the control
  EXPECT_EQ(FramePixel(299, 199), 0xFF00B400u);
  // The old picture is released once the run ends.
  EXPECT_EQ(animation_->OldPicture(), nullptr);
  EXPECT_FALSE(image_->Animating());
  // What the control paints is its frame.
  EXPECT_EQ(image_->grab().toImage().pixel(10, 10), qRgb(0, 180, 0));
}

TEST_F(ImageControl, ImageIndexRules) {
  const int a = AddPicture(qRgb(0, 0, 255));
  const int b = AddPicture(qRgb(255, 255, 0));
  image_->SetImageIndex(a);
  EXPECT_EQ(ticks_.Count(), 20);
  image_->SetImageIndex(a);  // the current value: nothing
  EXPECT_EQ(ticks_.Count(), 20);
  // With two items, index 7 is out of range: the index becomes -1, the blue picture stays and no
  // run starts.
  image_->SetImageIndex(7);  // beyond the list: -1, picture unchanged
  EXPECT_EQ(image_->ImageIndex(), -1);
  EXPECT_EQ(image_->Picture().pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(ticks_.Count(), 20);

  // The slideshow's way: -1 first, so that every photo is animated in, even
  // the same item again.
  image_->SetImageIndex(-1);
  image_->SetImageIndex(b);
  EXPECT_EQ(ticks_.Count(), 40);
  EXPECT_EQ(FramePixel(1, 1), 0xFFFFFF00u);
  // Going through -1 again makes the same index b count as a change, so a third run starts (60
  // ticks).
  image_->SetImageIndex(-1);
  image_->SetImageIndex(b);
  EXPECT_EQ(ticks_.Count(), 60);

  // Without an image list, every index reads back as -1.
  image_->SetImages(nullptr);
  image_->SetImageIndex(a);
  EXPECT_EQ(image_->ImageIndex(), -1);
}

TEST_F(ImageControl, WithoutAnimationThePictureChangesAtOnce) {
  image_->SetAnimation(nullptr);
  image_->SetPicture(Filled(10, 10, qRgb(1, 2, 3)));
  EXPECT_EQ(ticks_.Count(), 0);
  EXPECT_EQ(FramePixel(100, 100), 0xFF010203u);
  // With no animation set, asking for a change starts no run either.
  image_->AnimatePictureChange();
  EXPECT_EQ(ticks_.Count(), 0);

  // The next transition starts from what was shown.
  image_->SetAnimation(animation_);
  std::vector<QRgb> old_corner;
  animation_->SetOnStart([&](TkfxAnimation& a) { old_corner.push_back(a.OldPicture()->Pixel(5, 5)); });
  // The start callback sees the directly set 1,2,3 picture as the old one, so the run begins from
  // what was shown.
  image_->SetPicture(Filled(10, 10, qRgb(9, 9, 9)));
  ASSERT_EQ(old_corner.size(), 1u);
  EXPECT_EQ(old_corner[0], 0xFF010203u);
  // Asked directly, the change runs from the picture shown to itself.
  image_->AnimatePictureChange();
  // The requested change uses the current 9,9,9 picture as both its old and new picture.
  ASSERT_EQ(old_corner.size(), 2u);
  EXPECT_EQ(old_corner[1], 0xFF090909u);
  EXPECT_EQ(ticks_.Count(), 40);
}

// Centring puts the picture at ((300 - w) / 2, (200 - h) / 2): for 100 x 50 that is (100, 75).
TEST_F(ImageControl, CentredPictureLandsInTheMiddle) {
  image_->SetStretch(false);
  image_->SetCenter(true);
  EXPECT_EQ(image_->PictureRect(QSize(100, 50)), QRect(100, 75, 100, 50));
  // (300 - 301) / 2 is -1 / 2, which C++ truncates to 0.
  EXPECT_EQ(image_->PictureRect(QSize(301, 50)).left(), 0);  // (300 - 301) div 2 truncates
  image_->SetPicture(Filled(100, 50, qRgb(0, 0, 90)));
  EXPECT_EQ(FramePixel(100, 75), 0xFF00005Au);
  EXPECT_EQ(FramePixel(199, 124), 0xFF00005Au);
  // The pixel just left of the centred picture keeps the window colour.
  EXPECT_EQ(FramePixel(99, 75), 0xFFC80A0Au);
  EXPECT_EQ(FramePixel(200, 124), 0xFFC80A0Au);

  image_->SetCenter(false);
  EXPECT_EQ(image_->PictureRect(QSize(100, 50)), QRect(0, 0, 100, 50));
}

// The start event fires at tick 0 and the finish event at tick 20, and the new picture is already
// in the frame by the time finish fires.
TEST_F(ImageControl, EventsComeBeforeTheFirstFrameAndAfterTheLast) {
  const int red = AddPicture(qRgb(250, 0, 0));
  std::vector<std::string> log;
  animation_->SetOnStart([&](TkfxAnimation&) { log.push_back("start@" + std::to_string(ticks_.Count())); });
  animation_->SetOnFinish([&](TkfxAnimation&) {
    log.push_back("finish@" + std::to_string(ticks_.Count()));
    EXPECT_EQ(FramePixel(20, 20), 0xFFFA0000u);  // the new picture is on screen
  });
  image_->SetImageIndex(red);
  EXPECT_EQ(log, (std::vector<std::string>{"start@0", "finish@20"}));
}

// The tick callback swaps in the later picture only while its pixel differs, so it calls
// SetPicture once; the control shows that picture at the end without starting a second run.
TEST_F(ImageControl, APictureChangeDuringTheRunIsShownWhenItEnds) {
  const int first = AddPicture(qRgb(0, 0, 200));
  const QImage later = Filled(8, 8, qRgb(0, 90, 0));
  test::ManualTicks ticks([&] {
    if (image_->Animating() && image_->Picture().pixel(0, 0) != later.pixel(0, 0)) {
      image_->SetPicture(later);
    }
  });
  image_->SetImageIndex(first);
  EXPECT_EQ(ticks.Count(), 20);  // no second animation
  EXPECT_EQ(FramePixel(40, 40), 0xFF005A00u);
}

// Pure magenta (255, 0, 255) lets the background show through, while (127, 0, 127) is drawn as an
// ordinary colour.
TEST_F(ImageControl, KeyAndMagentaPixelsOfAPhoto) {
  QImage photo = Filled(300, 200, qRgb(20, 20, 20));
  photo.setPixel(10, 10, qRgb(127, 0, 127));
  photo.setPixel(11, 10, qRgb(255, 0, 255));
  image_->SetPicture(photo);
  EXPECT_EQ(FramePixel(10, 10), 0xFF7F007Fu);  // an ordinary colour at rest
  EXPECT_EQ(FramePixel(11, 10), 0xFFC80A0Au);  // magenta leaves the background
  EXPECT_EQ(FramePixel(12, 10), 0xFF141414u);
}

// With auto-size on, the control takes the picture's size and changes it without a run.
TEST_F(ImageControl, AutoSizeFollowsThePictureWithoutAnimation) {
  image_->SetAutoSize(true);
  image_->SetPicture(Filled(50, 30, qRgb(3, 4, 5)));
  EXPECT_EQ(ticks_.Count(), 0);
  EXPECT_EQ(image_->size(), QSize(50, 30));
}

// Deleting the animation or the image list clears the control's pointer to it, and the animation
// also leaves its list.
TEST_F(ImageControl, ForgetsAnimationAndImageListWhenTheyGo) {
  delete animation_;
  EXPECT_EQ(image_->Animation(), nullptr);
  EXPECT_EQ(animations_.Count(), 0);
  auto* images = new TkfxImageList;
  image_->SetImages(images);
  delete images;
  EXPECT_EQ(image_->Images(), nullptr);
  image_->SetImageIndex(0);
  EXPECT_EQ(image_->ImageIndex(), -1);
  EXPECT_STREQ(TkfxImage::Version(), "");
}

TEST(ImageList, ItemsAndTheirPictures) {
  TkfxImageList list;
  EXPECT_STREQ(TkfxImageList::Version(), "3.00");
  TkfxImageItem& first = list.Images().Add();
  QImage picture = Filled(2, 2, qRgb(1, 1, 1));
  first.SetPicture(picture);
  first.SetTag(42);
  // Writing to the caller's QImage after SetPicture leaves the item's pixels unchanged.
  picture.fill(qRgb(9, 9, 9));  // the item keeps its own copy
  EXPECT_EQ(list.Images().GetItem(0).Picture().pixel(0, 0), qRgb(1, 1, 1));
  EXPECT_EQ(list.Images().GetItem(0).Tag(), 42);
  TkfxImageItem& second = list.Images().Add();
  second.Assign(first);
  EXPECT_EQ(second.Picture().pixel(1, 1), qRgb(1, 1, 1));
  EXPECT_EQ(list.Images().Count(), 2);
  try {
    list.Images().GetItem(2);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
}

// The animation list keeps animations in the order they join, moves them between lists, and
// deletes the ones it still holds when it is destroyed.
TEST(AnimationList, OrderOwnershipAndMoves) {
  auto list = std::make_unique<TkfxAnimationList>();
  EXPECT_STREQ(TkfxAnimationList::Version(), "3.00");
  auto* first = new TkfxAnimation;
  auto* second = new TkfxAnimation;
  // SetParentList appends first before second is added, so first is at index 0.
  first->SetParentList(list.get());
  list->Add(second);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(0), first);
  EXPECT_EQ(list->GetItem(1), second);
  EXPECT_EQ(first->List(), list.get());
  EXPECT_THROW(list->GetItem(2), std::out_of_range);
  EXPECT_THROW(list->GetItem(-1), std::out_of_range);

  TkfxAnimationList other;
  first->SetParentList(&other);
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetItem(0), second);
  EXPECT_EQ(other.GetItem(0), first);

  // Remove only detaches first from the list, so the test still deletes it itself.
  other.Remove(first);
  EXPECT_EQ(first->List(), nullptr);
  EXPECT_EQ(other.Count(), 0);
  delete first;

  QPointer<TkfxAnimation> watch(second);
  // Destroying the list deletes second, which the QPointer shows by becoming null.
  list.reset();
  EXPECT_TRUE(watch.isNull());
}

}  // namespace
}  // namespace pictova::transitions
