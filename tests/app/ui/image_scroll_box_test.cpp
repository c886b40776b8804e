/*
 * Checks a scroll box that shows an 800 x 300 picture in a 400 x 300 viewport, partly through an
 * image manager that wraps it. The fixture paints each 10 x 10 block its own colour, so screen
 * grabs and clipboard copies can be matched to image pixels. Mouse and Drag send synthetic mouse
 * events to the viewport. The tests cover zoom modes, panning, rubber-band selection, clipboard
 * copies and annotation drawing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include "app/ui/image_scroll_box.h"
#include "imaging/errors.h"
#include "imaging/image_manager.h"
#include "imaging/qt_clipboard.h"
#include "support/qt_app.h"
#include "support/test_support.h"

namespace pictova::app::ui {
namespace {

using namespace pictova::imaging;

// Press and release report the left button as the one that changed; a move reports none, and
// `held` lists the buttons still down.
void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Presses at `from`, moves to `to` and lets go there.
void Drag(TImageScrollBox& box, QPoint from, QPoint to) {
  Mouse(box.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton);
  // The move to the midpoint makes the handlers see a drag in progress before the final position.
  Mouse(box.viewport(), QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  Mouse(box.viewport(), QEvent::MouseMove, to, Qt::LeftButton);
  Mouse(box.viewport(), QEvent::MouseButtonRelease, to, Qt::NoButton);
}

class ImageScrollBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no frame and the widget sized to 400 x 300, the viewport is exactly 400 x 300, as the
    // zoom test asserts.
    box_.setFrameShape(QFrame::NoFrame);
    box_.setAttribute(Qt::WA_DontShowOnScreen);
    box_.resize(400, 300);
    box_.show();
    // A picture with a different colour in every 10 x 10 block.
    box_.Image().NewImage(800, 300, ifColor24, nullptr, 0, 0);
    // Red grows with the x block and green with the y block, up to 79 * 3 = 237 and 29 * 8 = 232,
    // so neither channel passes 255.
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 800; ++x) box_.Image().SetPixel(x, y, MakeRgbValue(x / 10 * 3, y / 10 * 8, 128));
    // The box is told after all pixels are written, so it can recompute its layout, and
    // processEvents lets that layout run.
    box_.ImageChanged();
    QApplication::processEvents();
  }
  // Members start in declaration order, so this comma expression creates the application before
  // box_ is built; manager_ comes after box_ because it takes box_'s address.
  bool app_ = (pictova::test::QtApp(), true);  // before any widget
  TImageScrollBox box_;
  TImageManager manager_{&box_};
};

TEST_F(ImageScrollBoxTest, ZoomModesAndPercent) {
  ASSERT_EQ(box_.viewport()->size(), QSize(400, 300));
  manager_.ZoomFitToPage();
  // The smaller of 400 / 800 and 300 / 300 is 0.5, giving a 400 x 150 image placed at (300 - 150)
  // / 2 = 75.
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 50.0);
  EXPECT_EQ(box_.ImageRect(), QRectF(0, 75, 400, 150));  // centred
  box_.SetCentered(false);
  EXPECT_EQ(box_.ImageRect().top(), 0);
  box_.SetCentered(true);
  manager_.ZoomFitWidth();
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 50.0);
  manager_.ZoomOriginalSize();
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 100.0);
  EXPECT_EQ(box_.horizontalScrollBar()->maximum(), 800 - box_.viewport()->width());
  // At 800 pixels wide the horizontal bar appears and takes `bar` pixels of height, so fitting the
  // height gives (300 - bar) / 300.
  manager_.ZoomFitHeight();  // 100 %, and the horizontal scroll bar takes its room
  const int bar = box_.horizontalScrollBar()->sizeHint().height();
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 100.0 * (300 - bar) / 300);
  EXPECT_EQ(box_.ZoomMode(), zmFitHeight);

  manager_.SetZoomPercent(37.5);
  EXPECT_EQ(box_.ZoomMode(), zmPercent);
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 37.5);
  // Both 0.1 and 37.5 - 40 = -2.5 are rejected, so the zoom stays at 37.5.
  manager_.SetZoomPercent(0.1);  // ignored
  manager_.SetZoomPercent(box_.ZoomPercent() - 40);
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 37.5);
  manager_.SetZoomPercent(1e6);
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), TImageScrollBox::kMaxZoomPercent);
  box_.SetZoomMode(zmFullPage);  // the whole image, never enlarged
  EXPECT_DOUBLE_EQ(box_.ZoomPercent(), 50.0);
}

TEST_F(ImageScrollBoxTest, DragPansAndNoneDoesNothing) {
  manager_.ZoomOriginalSize();
  manager_.SetMouseModeNone();
  Drag(box_, {300, 100}, {100, 100});
  EXPECT_EQ(box_.ScrollPosition(), QPoint(0, 0));
  manager_.SetMouseModeDrag();
  EXPECT_EQ(box_.MouseMode(), mmDrag);
  Drag(box_, {300, 100}, {100, 100});
  // Content moved left by 300 - 100 = 200 view pixels at 100 %; the 300-pixel height fits, so y
  // stays 0.
  EXPECT_EQ(box_.ScrollPosition(), QPoint(200, 0));
  EXPECT_FALSE(manager_.HasSelection());
  EXPECT_THROW(box_.SelectedRegion(), EZuzezeriError);
}

TEST_F(ImageScrollBoxTest, RubberBandSelectsCopiesAndZooms) {
  manager_.ZoomFitToPage();  // 50 %, the image at (0, 75)
  manager_.SetMouseModeSelect();
  EXPECT_FALSE(manager_.HasSelection());
  EXPECT_THROW(manager_.ZoomToSelection(), ERubberbandError);
  const TRubberbandSettings s = box_.RubberbandSettings();
  EXPECT_TRUE(s.Animated);
  EXPECT_TRUE(s.CornerHandles);
  EXPECT_EQ(s.HandleColor, MakeRgbValue(255, 202, 60));

  // From view (50, 100) to (150, 140): image (100, 50) to (300, 130).
  Drag(box_, {150, 140}, {50, 100});
  ASSERT_TRUE(manager_.HasSelection());
  // The drag ran from bottom-right to top-left, yet the region comes back with Left < Right and
  // Top < Bottom.
  TImageRegion r = box_.SelectedRegion();
  EXPECT_DOUBLE_EQ(r.Left, 100);
  EXPECT_DOUBLE_EQ(r.Top, 50);
  EXPECT_DOUBLE_EQ(r.Right, 300);
  EXPECT_DOUBLE_EQ(r.Bottom, 130);

  const QImage shot = box_.grab().toImage();
  shot.save(QString::fromStdString((pictova::test::TestOutputDir() / "image_scroll_box.png").string()));
  // View (50, 100) is the region's top-left corner, where a handle is drawn.
  EXPECT_EQ(shot.pixelColor(50, 100), QColor(255, 202, 60));  // a corner handle
  const TRgbValue inside = box_.Image().GetPixel(200, 90);
  // View (100, 120) maps to image ((100 - 0) / 0.5, (120 - 75) / 0.5) = (200, 90).
  EXPECT_EQ(shot.pixelColor(100, 120), QColor(RedOf(inside), GreenOf(inside), BlueOf(inside)));

  manager_.CopyToClipboard();
  TDibGraphic clip;
  LoadFromClipboard(clip);
  // 300 - 100 = 200 wide and 130 - 50 = 80 high.
  ASSERT_EQ(clip.GetWidth(), 200);
  ASSERT_EQ(clip.GetHeight(), 80);
  EXPECT_EQ(clip.GetPixel(0, 0), box_.Image().GetPixel(100, 50));
  EXPECT_EQ(clip.GetPixel(199, 79), box_.Image().GetPixel(299, 129));

  // Dragging a corner handle moves that corner only.
  Drag(box_, {150, 140}, {200, 150});
  // The bottom-right handle moved to view (200, 150), which is image (400, 150).
  r = box_.SelectedRegion();
  EXPECT_DOUBLE_EQ(r.Left, 100);
  EXPECT_DOUBLE_EQ(r.Top, 50);
  EXPECT_DOUBLE_EQ(r.Right, 400);
  EXPECT_DOUBLE_EQ(r.Bottom, 150);

  manager_.ZoomToSelection();  // 300 x 100 image pixels into 400 x 300
  EXPECT_EQ(box_.ZoomMode(), zmPercent);
  // The smaller of 400 / 300 and 300 / 100 is 1.333, giving 133.33 %.
  EXPECT_NEAR(box_.ZoomPercent(), 133.33, 0.01);
  // The region's centre x is (100 + 400) / 2 = 250.
  EXPECT_NEAR(box_.ImageToView({250, 100}).x(), 200, 1);  // the region's centre in the middle

  // A click without a drag leaves no region; so does a fresh select mode.
  Drag(box_, {10, 10}, {10, 10});
  EXPECT_FALSE(manager_.HasSelection());
  Drag(box_, {10, 10}, {100, 100});
  EXPECT_TRUE(manager_.HasSelection());
  manager_.SetMouseModeSelect();
  EXPECT_FALSE(manager_.HasSelection());
  // Without a selection the whole image goes to the clipboard.
  manager_.CopyToClipboard();
  LoadFromClipboard(clip);
  EXPECT_EQ(clip.GetWidth(), 800);
}

TEST_F(ImageScrollBoxTest, AnnotationsShowOverTheImageCornerUntilCleared) {
  manager_.ZoomFitToPage();  // the image at (0, 75), 400 x 150
  const QImage plain = box_.viewport()->grab().toImage();
  box_.SetAnnotations("Crack in the north wall\nseen 3 May");
  EXPECT_EQ(box_.Annotations(), "Crack in the north wall\nseen 3 May");
  const QImage noted = box_.viewport()->grab().toImage();
  ASSERT_EQ(noted.size(), plain.size());
  int changed_near = 0, changed_far = 0;
  for (int y = 0; y < noted.height(); ++y) {
    for (int x = 0; x < noted.width(); ++x) {
      if (noted.pixel(x, y) == plain.pixel(x, y)) continue;
      // Changes must stay in the left half and top half of the image area, which starts at y = 75.
      if (x < 200 && y >= 75 && y < 150) {
        ++changed_near;
      } else {
        ++changed_far;
      }
    }
  }
  EXPECT_GT(changed_near, 500);  // a box with two lines of text
  EXPECT_EQ(changed_far, 0);
  box_.SetAnnotations({});
  // Clearing the annotations restores the original viewport pixel for pixel.
  EXPECT_EQ(box_.viewport()->grab().toImage(), plain);
}

}  // namespace
}  // namespace pictova::app::ui
