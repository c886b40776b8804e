// The animation scheduler and the effect run, with ticks driven by hand.

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "transition_test_util.h"
#include "transitions/animation.h"
#include "transitions/effect_scheduler.h"
#include "transitions/effect_steps.h"
#include "transitions/slide_effects.h"

namespace pictova::transitions {
namespace {

using test::ManualTicks;
using test::Pattern;
using test::RecordingCanvas;
using test::SamePixels;
using test::Solid;

// Pixels are laid out as 0xAARRGGBB, so these are opaque black and opaque white. QImage::pixel
// returns the same layout, which is why frames are compared with literals such as 0xFF7F7F7F.
constexpr TkfxPixel kBlack = 0xFF000000;
constexpr TkfxPixel kWhite = 0xFFFFFFFF;

// Wraps a recorded QImage frame in a TkfxBitmap so that SamePixels can compare it with a bitmap.
TkfxBitmap FromImage(const QImage& image) {
  TkfxBitmap b;
  b.Assign(image);
  return b;
}

// The effect slots and the timer are shared by every free function under test. The destructor ends
// each of the kEffectSlotCount slots without a final frame, so the next test starts with all slots
// free and the timer off.
class Scheduler : public ::testing::Test {
 protected:
  ~Scheduler() override {
    for (int i = 0; i < kEffectSlotCount; ++i) FinishEffect(i, false);
  }
  // The tests read Count before and after a run and take the difference as the number of scheduler
  // ticks that run took.
  ManualTicks ticks_;
};

// At the default time of 400 ms, with 20 ms per tick, the run takes 20 ticks. Each tick paints one
// frame, and Animate then paints the new picture once more.
TEST_F(Scheduler, BlendingBlackToWhiteGives127AtHalfTimeAndEndsOnTheNewPicture) {
  TkfxAnimation animation;
  animation.SetEffect("[ FADE ] - Fade");
  TkfxBitmap old_picture = Solid(64, 48, kBlack);
  TkfxBitmap new_picture = Solid(64, 48, kWhite);
  RecordingCanvas canvas(64, 48, 0xFF336699);
  animation.SetOldPicture(&old_picture);
  animation.SetNewPicture(&new_picture);
  // Animate returns only when the run is over, so the tick and frame counts read below are final.
  animation.Animate(&canvas, 0, 0);

  EXPECT_EQ(ticks_.Count(), 20);
  ASSERT_EQ(canvas.Frames().size(), 21u);  // one per tick, then the new picture
  const QImage& half = canvas.Frames()[9];  // tick 10: elapsed 200.01 of 400
  // Half way through, the mask is round(0.5 * 255) = 128, and white over black gives (255 * 128)
  // div 256 = 127 in every channel of every pixel.
  for (int y = 0; y < half.height(); ++y) {
    for (int x = 0; x < half.width(); ++x) {
      ASSERT_EQ(half.pixel(x, y), 0xFF7F7F7Fu) << x << "," << y;
    }
  }
  EXPECT_TRUE(SamePixels(canvas.Target(), Solid(64, 48, kWhite)));
  // When the run ends its slot is freed, and with no slot busy the timer is switched off.
  EXPECT_FALSE(AnyEffectSlotBusy());
  EXPECT_FALSE(EffectTimerEnabled());
}

TEST_F(Scheduler, TimeDecidesThePercentOfEveryTick) {
  TkfxAnimationRec settings;
  settings.SetEffect("Fade");
  TkfxBitmap old_picture = Solid(8, 8, kBlack);
  TkfxBitmap new_picture = Solid(8, 8, kWhite);
  RecordingCanvas canvas(8, 8, kBlack);
  // Slot -1 asks for the first free slot, which is 0 here because the fixture freed them all. The
  // new picture comes before the old one in the argument list.
  const int slot = StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
  ASSERT_EQ(slot, 0);
  EXPECT_TRUE(EffectTimerEnabled());
  // A run starts with 0.01 ms already counted, so tick n reads about 20 * n + 0.01 ms.
  EXPECT_FLOAT_EQ(EffectSlot(slot).elapsed, 0.01f);

  // One timer call ticks every busy slot once.
  EffectSchedulerTimer();
  // 20 ms per tick, plus the measured seconds of the tick itself.
  EXPECT_GE(EffectSlot(slot).elapsed, 20.01f);
  EXPECT_LT(EffectSlot(slot).elapsed, 21.0f);
  // 5 %: mask round(12.75) = 13, white over black (255 * 13) div 256 = 12.
  EXPECT_EQ(canvas.Frames().back().pixel(3, 3), 0xFF0C0C0Cu);

  // Ticks 2 to 19 bring the run to about 380 ms, still short of its 400 ms, so the slot stays
  // busy. Tick 20 passes 400 ms and ends the run.
  for (int tick = 2; tick <= 19; ++tick) EffectSchedulerTimer();
  EXPECT_TRUE(EffectSlot(slot).busy);
  EffectSchedulerTimer();
  EXPECT_FALSE(EffectSlot(slot).busy);
  EXPECT_FALSE(EffectTimerEnabled());
  // Twenty ticks give twenty frames: unlike Animate, StartEffect paints no extra frame of the new
  // picture after the last tick.
  EXPECT_EQ(canvas.Frames().size(), 20u);
  EXPECT_EQ(canvas.Frames().back().pixel(7, 7), 0xFFFFFFFFu);
  EffectSchedulerTimer();  // a free slot paints nothing
  EXPECT_EQ(canvas.Frames().size(), 20u);
}

// Ticks until the end and the first tick's percent, seen as the level of a
// white-over-black fade: (255 * round(p / 100 * 255)) div 256.
TEST_F(Scheduler, TimeDecidesHowManyTicksARunTakes) {
  // Traced for time 50: 20.01 of 50 ms is 40 %, the mask is round(102) = 102, and the level is
  // (255 * 102) div 256 = 101. For time 1000: 20.01 ms is 2 %, round(5.1) = 5, giving level 4.
  struct Case {
    int time;
    int ticks;
    int first_level;
  } cases[] = {
      {50, 3, 101},    // 40 %, 80 %, 100 %
      {60, 3, 83},     // 33 %
      {100, 5, 50},    // 20 %
      {400, 20, 12},   // 5 %
      {1000, 50, 4},   // 2 %
      {9000, 448, 0},  // 0 %: the old picture only
  };
  for (const Case& c : cases) {
    TkfxAnimationRec settings;
    settings.SetEffect("Fade");
    settings.SetTime(c.time);
    TkfxBitmap old_picture = Solid(2, 2, kBlack);
    TkfxBitmap new_picture = Solid(2, 2, kWhite);
    RecordingCanvas canvas(2, 2, kBlack);
    const int before = ticks_.Count();
    // RunEffect returns only after its run has ended, so the counter difference covers that run
    // alone.
    RunEffect(&canvas, 0, 0, settings, new_picture, old_picture);
    EXPECT_EQ(ticks_.Count() - before, c.ticks) << "time " << c.time;
    ASSERT_EQ(canvas.Frames().size(), static_cast<std::size_t>(c.ticks)) << "time " << c.time;
    // Only the red byte is read, because a fade between grey levels keeps the three colour bytes
    // equal.
    EXPECT_EQ(qRed(canvas.Frames().front().pixel(1, 1)), c.first_level) << "time " << c.time;
    EXPECT_EQ(canvas.Frames().back().pixel(1, 1), 0xFFFFFFFFu) << "time " << c.time;
  }
}

// A rotation of 7 lies outside krNone to krRotate270 and must give exactly the frames of rotation
// 0.
TEST_F(Scheduler, ARotationNumberOutsideTheFourRunsUnturned) {
  std::vector<QImage> frames[2];
  for (int k = 0; k < 2; ++k) {
    TkfxAnimationRec settings;
    settings.SetEffect("SlideDiagonal");
    settings.SetRotation(k == 0 ? 0 : 7);
    TkfxBitmap old_picture = Solid(12, 9, kBlack);
    // A pattern is used rather than a solid colour, so that a turned mask would show up as
    // different frames.
    TkfxBitmap new_picture = Pattern(12, 9, 4);
    RecordingCanvas canvas(12, 9, kBlack);
    RunEffect(&canvas, 0, 0, settings, new_picture, old_picture);
    frames[k] = canvas.Frames();
  }
  EXPECT_EQ(frames[0], frames[1]);
}

// The bitmap animation's mask: the blue byte of each cell of Bitmap plus
// MulDiv(510, p, 100) - 255, kept within 0 .. 255, read turned for 180.
TEST_F(Scheduler, BitmapAnimationMaskIsBluePlusTheRamp) {
  // A 3 x 1 picture makes a 4 x 2 mask, so a 4 x 2 Bitmap maps cell to cell.
  const int blue[8] = {0, 1, 128, 200, 229, 230, 254, 255};
  // Red and green are fixed at 9 and 99, so only the blue byte differs from cell to cell.
  QImage bitmap(4, 2, QImage::Format_RGB32);
  for (int i = 0; i < 8; ++i) bitmap.setPixel(i % 4, i / 4, qRgb(9, 99, blue[i]));
  // Ticks of 1, 10 and 19 are 5 %, 50 % and 95 % of 400 ms. Each cell is blue plus the ramp,
  // clamped to 0 .. 255: at 5 %, blue 254 gives 254 - 229 = 25 and blue 229 gives 0.
  struct Case {
    TkfxRotation rotation;
    int ticks;  // of 20 ms at Time 400
    std::vector<int> cells;
  } cases[] = {
      // 5 %: MulDiv(510, 5, 100) - 255 = -229
      {krNone, 1, {0, 0, 0, 0, 0, 1, 25, 26}},
      // 50 %: + 0
      {krNone, 10, {0, 1, 128, 200, 229, 230, 254, 255}},
      // 95 %: MulDiv(510, 95, 100) - 255 = 230
      {krNone, 19, {230, 231, 255, 255, 255, 255, 255, 255}},
      {krRotate180, 10, {255, 254, 230, 229, 200, 128, 1, 0}},
  };
  for (const Case& c : cases) {
    TkfxAnimationRec settings;
    settings.SetEffect("[ BITMAP ] - Bitmap Animation");
    settings.SetBitmap(bitmap);
    settings.SetRotation(c.rotation);
    TkfxBitmap old_picture = Solid(3, 1, kBlack);
    TkfxBitmap new_picture = Solid(3, 1, kWhite);
    // A null canvas lets the slot run without painting; the mask is read directly from the slot.
    const int slot = StartEffect(nullptr, 0, 0, -1, settings, new_picture, old_picture);
    // The mask is one cell larger than the picture each way: 3 / 1 + 1 = 4 columns by 1 / 1 + 1 =
    // 2 rows.
    ASSERT_EQ(EffectSlot(slot).mask_width, 4);
    ASSERT_EQ(EffectSlot(slot).mask_height, 2);
    // TickEffect advances this slot alone, whereas the timer ticks every busy slot.
    for (int t = 0; t < c.ticks; ++t) TickEffect(slot);
    const std::vector<std::uint8_t>& mask = EffectSlot(slot).mask_a;
    EXPECT_EQ(std::vector<int>(mask.begin(), mask.end()), c.cells)
        << "rotation " << c.rotation << " after " << c.ticks << " ticks";
    // The slot is finished by hand because at most 19 ticks never end a 400 ms run, and the next
    // case needs the slot free.
    FinishEffect(slot, false);
  }
}

TEST_F(Scheduler, WhatDoesNotStartLeavesTheSlotFree) {
  TkfxBitmap picture = Solid(4, 4, kWhite);
  // A default bitmap with no pixels stands for a missing picture.
  TkfxBitmap empty;
  RecordingCanvas canvas(4, 4, kBlack);
  TkfxAnimationRec unknown;
  unknown.SetEffect("[ FADE ] - NoSuchEffect");
  // An unknown effect name still returns 0 but leaves every slot free.
  EXPECT_EQ(StartEffect(&canvas, 0, 0, -1, unknown, picture, picture), 0);
  EXPECT_FALSE(AnyEffectSlotBusy());

  TkfxAnimationRec fade;
  fade.SetEffect("Fade");
  // An empty new or old picture returns the requested slot number 5 but starts nothing.
  EXPECT_EQ(StartEffect(&canvas, 0, 0, 5, fade, empty, picture), 5);
  EXPECT_EQ(StartEffect(&canvas, 0, 0, 5, fade, picture, empty), 5);
  EXPECT_FALSE(AnyEffectSlotBusy());
  // Only -1 and 0 .. 200 are accepted as slot numbers; 201 and -2 are refused with -1.
  EXPECT_EQ(StartEffect(&canvas, 0, 0, 201, fade, picture, picture), -1);
  EXPECT_EQ(StartEffect(&canvas, 0, 0, -2, fade, picture, picture), -1);

  // RunEffect with nothing it can start neither ticks nor paints.
  RunEffect(&canvas, 0, 0, unknown, picture, picture);
  EXPECT_EQ(ticks_.Count(), 0);
  EXPECT_TRUE(canvas.Frames().empty());
}

TEST_F(Scheduler, TwoHundredAndOneSlotsAtMost) {
  TkfxAnimationRec settings;
  settings.SetEffect("Fade");
  // A time of 9000 ms keeps every run busy for the whole test.
  settings.SetTime(9000);
  TkfxBitmap a = Solid(2, 2, kBlack);
  TkfxBitmap b = Solid(2, 2, kWhite);
  // With -1, slots are handed out in order 0, 1, 2 and so on.
  for (int i = 0; i < kEffectSlotCount; ++i) {
    ASSERT_EQ(StartEffect(nullptr, 0, 0, -1, settings, b, a), i);
  }
  EXPECT_EQ(FindFreeEffectSlot(), -1);
  EXPECT_EQ(StartEffect(nullptr, 0, 0, -1, settings, b, a), -1);
  // A busy slot is never taken over.
  EXPECT_EQ(StartEffect(nullptr, 0, 0, 7, settings, b, a), -1);
  RecordingCanvas canvas(2, 2, kBlack);
  // With no slot free, RunEffect returns without a single tick.
  RunEffect(&canvas, 0, 0, settings, b, a);
  EXPECT_EQ(ticks_.Count(), 0);

  // Freeing slot 7 makes it the first free slot, and the timer stays on while the other 200 slots
  // are busy.
  FinishEffect(7, false);
  EXPECT_EQ(FindFreeEffectSlot(), 7);
  EXPECT_TRUE(EffectTimerEnabled());
  for (int i = 0; i < kEffectSlotCount; ++i) FinishEffect(i, false);
  EXPECT_FALSE(AnyEffectSlotBusy());
  EXPECT_FALSE(EffectTimerEnabled());
}

TEST_F(Scheduler, RandomSelectionPicksAmongTheRegisteredEffects) {
  TkfxAnimationRec settings;  // "[ RANDOM ] - Random selection"
  TkfxBitmap a = Solid(3, 3, kBlack);
  TkfxBitmap b = Solid(3, 3, kWhite);
  std::set<std::string> picked;
  for (int run = 0; run < 40; ++run) {
    const int slot = StartEffect(nullptr, 0, 0, -1, settings, b, a);
    ASSERT_TRUE(EffectSlot(slot).busy);
    // FullName of whichever effect the random pick landed on.
    picked.insert(EffectSlot(slot).effect->FullName());
    // Effects that draw random cells must not steer the choice.
    EffectSchedulerTimer();
    FinishEffect(slot, false);
  }
  // The test asks for more than 10 distinct effect names over 40 runs.
  EXPECT_GT(picked.size(), 10u);
}

TEST_F(Scheduler, TileCountTwoShowsTheEffectOncePerQuarter) {
  TkfxAnimationRec settings;
  settings.SetEffect("SlideDown");
  // Two tiles each way split the 64 x 48 picture into quarters, and the mask covers one quarter:
  // 64 / 1 / 2 + 1 = 33 by 48 / 1 / 2 + 1 = 25.
  settings.SetTileCount(2);
  TkfxBitmap old_picture = Solid(64, 48, kBlack);
  TkfxBitmap new_picture = Solid(64, 48, kWhite);
  RecordingCanvas canvas(64, 48, kBlack);
  const int slot = StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
  EXPECT_EQ(EffectSlot(slot).mask_width, 33);
  EXPECT_EQ(EffectSlot(slot).mask_height, 25);
  // Eight ticks of 20 ms out of 400 ms.
  for (int i = 0; i < 8; ++i) EffectSchedulerTimer();  // 40 %
  const QImage& frame = canvas.Frames().back();
  int rows_new = 0;
  // Tiles repeat every 33 columns and every 25 rows. Keeping x below 31 and y below 23 keeps the
  // shifted copies inside the 64 x 48 frame.
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 31; ++x) {
      const QRgb p = frame.pixel(x, y);
      ASSERT_EQ(frame.pixel(x + 33, y), p);
      ASSERT_EQ(frame.pixel(x, y + 25), p);
      ASSERT_EQ(frame.pixel(x + 33, y + 25), p);
    }
    // Column 0 is white on the rows the slide has already uncovered.
    if (frame.pixel(0, y) == 0xFFFFFFFFu) ++rows_new;
  }
  // Rows 0 .. MulDiv(40, 24, 100) = 10 of each quarter's mask.
  EXPECT_EQ(rows_new, 11);
}

TEST(EffectSteps, RotateMask) {
  // A 3 x 2 mask holding 0 1 2 on its first row and 3 4 5 on its second. For krRotate90 the cell
  // rule below gives a[0 + 3 * (2 - 1 - 1)] = b[1 + 0 * 2], so a[0] = 1.
  const std::uint8_t b[6] = {0, 1, 2, 3, 4, 5};
  struct Case {
    TkfxRotation rotation;
    std::vector<std::uint8_t> a;
  } cases[] = {{krNone, {0, 1, 2, 3, 4, 5}},
               {krRotate90, {1, 3, 5, 0, 2, 4}},
               {krRotate180, {5, 4, 3, 2, 1, 0}},
               {krRotate270, {4, 2, 0, 5, 3, 1}}};
  for (const Case& c : cases) {
    // The output is filled with 99 so that any cell the rotation fails to write shows up.
    std::vector<std::uint8_t> a(6, 99);
    detail::RotateMask(b, a.data(), 3, 2, c.rotation);
    EXPECT_EQ(a, c.a) << c.rotation;
  }
}

TEST(EffectSteps, RotateMaskOfEverySizeMatchesTheCellRule) {
  // Sizes around the 16- and 32-cell blocks the turning works in.
  auto check = [](int w, int h) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(w) * h);
    // k * 37 + k / 7, wrapped to a byte, makes neighbouring cells differ so that a misplaced cell
    // is caught.
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(k * 37 + k / 7);
    for (const TkfxRotation rotation : {krNone, krRotate90, krRotate180, krRotate270}) {
      std::vector<std::uint8_t> a(b.size(), 0), want(b.size(), 0);
      for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
          switch (rotation) {
            // For the odd rotations b is read as w rows of h cells, b[j + i * h], which is the
            // layout a procedure writes when it is given turned sizes.
            case krRotate90: want[i + w * (h - j - 1)] = b[j + i * h]; break;
            case krRotate180: want[w * (h - j) - i - 1] = b[i + j * w]; break;
            case krRotate270: want[w * (j + 1) - i - 1] = b[j + i * h]; break;
            case krNone: want[i + j * w] = b[i + j * w]; break;
          }
        }
      }
      detail::RotateMask(b.data(), a.data(), w, h, rotation);
      EXPECT_EQ(a, want) << w << " x " << h << " rotation " << rotation;
    }
  };
  const std::pair<int, int> sizes[] = {{1, 1},   {16, 16}, {17, 15}, {33, 47}, {64, 3}, {5, 80},
                                       {64, 64}, {97, 65}, {31, 96}, {1, 70},  {70, 1}, {129, 33}};
  // Each processor path turns its blocks its own way.
  const TkfxPixelPath best = ActivePixelPath();
  for (const TkfxPixelPath path :
       {TkfxPixelPath::kPlain, TkfxPixelPath::kSse2, TkfxPixelPath::kAvx2, TkfxPixelPath::kAvx512}) {
    // UsePixelPath returns false for a path this processor cannot run, and that path is skipped.
    if (!UsePixelPath(path)) continue;
    SCOPED_TRACE(static_cast<int>(path));
    for (const auto& [w, h] : sizes) check(w, h);
  }
  UsePixelPath(best);
}

// MaskToAlpha writes mask cells into the alpha byte, each cell stretched over about resolution
// pixels and repeated once per tile, and leaves the colour bytes alone.
TEST(EffectSteps, MaskToAlphaSamplesTheNearestCellOnEveryTile) {
  struct Case {
    int w, h, resolution, tiles, picture_w;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> first_row;
  } cases[] = {
      {2, 1, 2, 1, 4, {10, 20}, {10, 10, 20, 20}},
      // 16.16 steps of 65536 div 3 put four pixels on the first cell.
      {2, 1, 3, 1, 5, {10, 20}, {10, 10, 10, 10, 20}},
      {2, 1, 1, 2, 5, {10, 20}, {10, 20, 10, 20, 0xEE}},
      {1, 1, 1, 1, 3, {30}, {30, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    // Solid fills the picture with alpha 0xEE, so a pixel that no tile reaches keeps 0xEE. In the
    // two-tile case, pixel 4 lies past both two-pixel tiles.
    TkfxBitmap picture = Solid(c.picture_w, 1, 0xEE112233);
    detail::MaskToAlpha(c.mask.data(), c.w, c.h, c.resolution, c.tiles, picture);
    for (int x = 0; x < c.picture_w; ++x) {
      EXPECT_EQ(AlphaOf(picture.Pixel(x, 0)), c.first_row[x]) << "resolution " << c.resolution
                                                              << " tiles " << c.tiles << " x " << x;
      // kColorMask keeps the three colour bytes, which must stay 0x112233.
      EXPECT_EQ(picture.Pixel(x, 0) & kColorMask, 0x112233u);
    }
  }
}

TEST_F(Scheduler, RotationTurnsTheMask) {
  // SlideDown turned: 90 sweeps from the left, 180 from the bottom, 270 from
  // the right.
  struct Case {
    // At 30 %, (x_new, y_new) must already be white and (x_old, y_old) must still be black.
    TkfxRotation rotation;
    int x_new, y_new, x_old, y_old;
  } cases[] = {{krNone, 10, 0, 10, 47},
               {krRotate90, 0, 20, 63, 20},
               {krRotate180, 10, 47, 10, 0},
               {krRotate270, 63, 20, 0, 20}};
  for (const Case& c : cases) {
    TkfxAnimationRec settings;
    settings.SetEffect("[ FADE ] - SlideDown");
    settings.SetRotation(c.rotation);
    TkfxBitmap old_picture = Solid(64, 48, kBlack);
    TkfxBitmap new_picture = Solid(64, 48, kWhite);
    RecordingCanvas canvas(64, 48, kBlack);
    StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
    for (int i = 0; i < 6; ++i) EffectSchedulerTimer();  // 30 %
    const QImage& f = canvas.Frames().back();
    EXPECT_EQ(f.pixel(c.x_new, c.y_new), 0xFFFFFFFFu) << c.rotation;
    EXPECT_EQ(f.pixel(c.x_old, c.y_old), 0xFF000000u) << c.rotation;
    while (AnyEffectSlotBusy()) EffectSchedulerTimer();
  }
}

TEST_F(Scheduler, BitmapAnimationShowsBrighterBlueFirst) {
  // Blue rises 0, 17, ... 255 from left to right while red and green stay 0.
  QImage gradient(16, 1, QImage::Format_RGB32);
  for (int x = 0; x < 16; ++x) gradient.setPixel(x, 0, qRgb(0, 0, x * 17));
  for (TkfxRotation rotation : {krNone, krRotate180}) {
    TkfxAnimationRec settings;
    settings.SetEffect("[ BITMAP ] - Bitmap Animation");
    settings.SetBitmap(gradient);
    settings.SetRotation(rotation);
    TkfxBitmap old_picture = Solid(32, 8, kBlack);
    TkfxBitmap new_picture = Solid(32, 8, kWhite);
    RecordingCanvas canvas(32, 8, kBlack);
    const int slot = StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
    ASSERT_TRUE(EffectSlot(slot).busy);
    // The bitmap animation runs with no effect item; its mask comes from the bitmap in the
    // settings.
    EXPECT_EQ(EffectSlot(slot).effect, nullptr);
    for (int i = 0; i < 7; ++i) EffectSchedulerTimer();  // 35 %: add MulDiv(510, 35, 100) - 255
    const QImage& f = canvas.Frames().back();
    // The new picture is white over black, so a red level above 0 means the new picture already
    // shows there.
    const int left = qRed(f.pixel(0, 4)), right = qRed(f.pixel(31, 4));
    // Unturned, the blue-255 column on the right shows the new picture first; turned by 180, the
    // sides swap.
    if (rotation == krNone) {
      EXPECT_EQ(left, 0);
      EXPECT_GT(right, 0);
    } else {
      EXPECT_GT(left, 0);
      EXPECT_EQ(right, 0);
    }
    while (AnyEffectSlotBusy()) EffectSchedulerTimer();
    // At the end both edges show the new picture, whatever the mask held.
    EXPECT_EQ(canvas.Frames().back().pixel(0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.Frames().back().pixel(31, 4), 0xFFFFFFFFu);
  }
}

TEST_F(Scheduler, SlideStepDrawsCellsAndEndsOnTheWholeNewPicture) {
  // Both procedures, under every rotation and two resolutions, with a patterned new picture so
  // that any wrong pixel shows.
  for (const char* effect : {"Interlace", "Corner"}) {
    for (TkfxRotation rotation : {krNone, krRotate90, krRotate180, krRotate270}) {
      for (int resolution : {1, 3}) {
        TkfxAnimationRec settings;
        settings.SetEffect(effect);
        settings.SetRotation(rotation);
        settings.SetResolution(resolution);
        TkfxBitmap old_picture = Solid(16, 12, kBlack);
        TkfxBitmap new_picture = Pattern(16, 12, 3);
        TkfxBitmap expected;
        // The copy is made before the run, so the check compares against the picture as it was
        // handed in.
        expected.Assign(new_picture);
        RecordingCanvas canvas(16, 12, kBlack);
        StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
        while (AnyEffectSlotBusy()) EffectSchedulerTimer();
        // The 100 % frame itself already shows every pixel of the new
        // picture, the tiles' first pixels included.
        EXPECT_TRUE(SamePixels(FromImage(canvas.Frames().back()), expected))
            << effect << " rotation " << rotation << " resolution " << resolution;
      }
    }
  }
}

// Cells drawn one after the other, each block pixel by pixel, as the step is
// defined; the scheduler's step must give the same frame.
TkfxBitmap ReferenceSlideFrame(const std::vector<TkfxSlideCell>& cells, int w, int h,
                               const TkfxAnimationRec& settings, const TkfxBitmap& old_picture,
                               const TkfxBitmap& picture) {
  // Starts from a copy of the old picture and draws over it. Each tile begins at (tw + 1) * tx,
  // (th + 1) * ty, one pixel further on per tile than its plain share.
  TkfxBitmap work;
  work.Assign(old_picture);
  const int res = settings.Resolution(), tiles = settings.TileCount();
  const TkfxRotation rot = settings.Rotation();
  const int tw = work.Width() / tiles, th = work.Height() / tiles;
  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      const int k0 = (tw + 1) * tx, l0 = (th + 1) * ty;
      for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
          TkfxSlideCell c{};
          int f = 0, e = 0;
          // For each mask cell (i, j), the rotation picks which procedure cell feeds it and turns
          // that cell's source position (c.x, c.y) into (f, e). With krNone both pass straight
          // through.
          switch (rot) {
            case krNone: c = cells[i + w * j]; f = c.x; e = c.y; break;
            case krRotate90: c = cells[j + h * (w - i - 1)]; f = w - c.y - 1; e = c.x; break;
            case krRotate180: c = cells[w * (h - j) - i - 1]; f = w - c.x - 1; e = h - c.y - 1; break;
            case krRotate270: c = cells[h * (i + 1) - j - 1]; f = c.y; e = h - c.x - 1; break;
          }
          // Only the low byte of opacity counts, and a cell with opacity 0 draws nothing.
          const int d = c.opacity & 0xFF;
          if (d == 0) continue;
          // A cell covers res + 1 pixels each way, both ends included, so neighbouring cells share
          // an edge row and column and the later cell wins. With res 2, cell i = 1 covers pixels 2
          // to 4.
          for (int l = res * j; l <= res * (j + 1); ++l) {
            for (int k = res * i; k <= res * (i + 1); ++k) {
              const int px = k0 + k, py = l0 + l;
              // Pixels outside either picture are left showing the old picture.
              if (px >= std::min(work.Width(), picture.Width()) ||
                  py >= std::min(work.Height(), picture.Height())) continue;
              // The source is shifted by res times the distance from the cell to its source cell.
              // With res 2, i = 1 and f = 3, pixel k reads column k0 + k + 4.
              const int g = k0 + res * f + k - res * i, s = l0 + res * e + l - res * j;
              // Sources must stay within the current tile, its far edge included, and within the
              // new picture.
              if (g < k0 || s < l0 || g > (tw + 1) * (tx + 1) || s > (th + 1) * (ty + 1) ||
                  g >= picture.Width() || s >= picture.Height()) continue;
              const TkfxPixel src = picture.Pixel(g, s);
              // Pixels of the new picture with alpha 0 are never drawn, so the old picture shows
              // through them.
              if (AlphaOf(src) == 0) continue;
              // Opacity 255 copies the pixel unchanged; any other opacity replaces the pixel's
              // alpha with d and blends it over what work holds.
              work.SetPixel(px, py, d == 255 ? src : BlendPixel(WithAlpha(src, static_cast<std::uint8_t>(d)),
                                                                  work.Pixel(px, py)));
            }
          }
        }
      }
    }
  }
  return work;
}

// A procedure with every kind of cell: clear, partly and fully opaque,
// sources inside, beside and far outside the picture.
void MixedCells(TkfxSlideCell* cells, int w, int h, int p) {
  // kind cycles through 0 .. 4 along the rows and shifts with p. Kind 0 is clear, 1 has opacity
  // 90, 2 has 200, and 3 and 4 are opaque; kind 4 takes its source 40 cells further right. Sources
  // also move -1, 0 or +1 cells in x with p % 3, and 0 or -1 rows with p % 2.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int kind = (x * 7 + y * 3 + p) % 5;
      const std::uint16_t opacity = kind == 0 ? 0 : kind == 1 ? 90 : kind == 2 ? 200 : 255;
      cells[x + w * y] = {opacity, static_cast<std::int16_t>(x + (p % 3) - 1 + (kind == 4 ? 40 : 0)),
                          static_cast<std::int16_t>(y - (p % 2))};
    }
  }
}

// Rows of one long run of alike opaque cells between rows cut into many
// short ones, so that neighbouring cell rows are drawn in different ways.
void StripedCells(TkfxSlideCell* cells, int w, int h, int p) {
  // Every third row, starting at row 1, is broken up: in each group of four cells one is clear,
  // one has opacity 140 and two are opaque, and sources alternate one cell right and left, from
  // one row up to one row down. All other rows are opaque, sharing an x shift of p % 4 - 2 and
  // reading from the row below.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint16_t opacity = 255;
      int sx = x + p % 4 - 2, sy = y + 1;
      if (y % 3 == 1) {
        opacity = x % 4 == 0 ? 0 : x % 4 == 1 ? 140 : 255;
        sx = x + (x % 2 == 0 ? 1 : -1);
        sy = y - 1 + x % 3;
      }
      cells[x + w * y] = {opacity, static_cast<std::int16_t>(sx), static_cast<std::int16_t>(sy)};
    }
  }
}

// Every procedure, rotation, resolution and tile count on one pair of
// pictures, step by step against drawing cell after cell.
void CheckSlideSteps(TkfxBitmap& old_picture, TkfxBitmap& picture) {
  // Two built-in procedures and the two above, wrapped as items so that the step can call them.
  const TkfxProcItem interlace(TkfxSlideProc{&effects::Interlace}, "[ SLIDE ] - Interlace");
  const TkfxProcItem corner(TkfxSlideProc{&effects::Corner}, "[ SLIDE ] - Corner");
  const TkfxProcItem mixed(TkfxSlideProc{&MixedCells}, "[ SLIDE ] - Mixed");
  const TkfxProcItem striped(TkfxSlideProc{&StripedCells}, "[ SLIDE ] - Striped");
  for (const TkfxProcItem* item : {&interlace, &corner, &mixed, &striped}) {
    for (int rotation = 0; rotation < 4; ++rotation) {
      for (int res : {1, 2, 3}) {
        for (int tiles : {1, 2}) {
          // The slot is assembled by hand with the fields the step reads, so SlideStep runs
          // without the scheduler.
          TkfxEffectSlot slot;
          slot.settings = std::make_unique<TkfxAnimationRec>();
          slot.settings->SetRotation(static_cast<TkfxRotation>(rotation));
          slot.settings->SetResolution(res);
          slot.settings->SetTileCount(tiles);
          // The mask size is picture size / resolution / tiles + 1, as the scheduler sets it; for
          // example, 23 / 2 / 2 + 1 = 6 columns.
          slot.mask_width = old_picture.Width() / res / tiles + 1;
          slot.mask_height = old_picture.Height() / res / tiles + 1;
          slot.cells.assign(static_cast<std::size_t>(slot.mask_width) * slot.mask_height, {});
          slot.old_picture = &old_picture;
          slot.new_picture = &picture;
          slot.work = std::make_unique<TkfxBitmap>();
          slot.work->SetSize(old_picture.Width(), old_picture.Height());
          slot.effect = item;
          // p runs 0, 3, ... 99.
          for (int p = 0; p <= 100; p += 3) {
            // The step writes every pixel of the frame, whatever work held.
            slot.work->Fill(0x5A00A5C3u + static_cast<TkfxPixel>(p));
            detail::SlideStep(slot, p);
            // The procedure's own cells (the step may draw the built-in
            // ones without them).
            std::vector<TkfxSlideCell> cells(slot.cells.size(), TkfxSlideCell{0, 0, 0});
            const bool turned = rotation % 2 == 1;
            // For rotations 90 and 270 the procedure is given the mask height as its width and the
            // mask width as its height, the unturned layout the reference reads back.
            std::get<TkfxSlideProc>(item->Procedure())(cells.data(), turned ? slot.mask_height : slot.mask_width,
                                                       turned ? slot.mask_width : slot.mask_height, p);
            const TkfxBitmap want = ReferenceSlideFrame(cells, slot.mask_width, slot.mask_height,
                                                        *slot.settings, old_picture, picture);
            ASSERT_TRUE(SamePixels(*slot.work, want))
                << item->FullName() << " rotation " << rotation << " resolution " << res
                << " tiles " << tiles << " at " << p << " %, " << old_picture.Width() << "x"
                << old_picture.Height();
          }
        }
      }
    }
  }
}

TEST(EffectSteps, SlideStepMatchesDrawingCellAfterCell) {
  // A new picture of another size, with a pixel of alpha 0 (never shown).
  TkfxBitmap old_picture = Pattern(23, 17, 5);
  TkfxBitmap picture = Pattern(25, 15, 9);
  // Masking with kColorMask clears the alpha byte and keeps the colour.
  picture.SetPixel(3, 4, picture.Pixel(3, 4) & kColorMask);
  CheckSlideSteps(old_picture, picture);
  // Tall enough for many cell rows, wide enough for rows of long runs.
  TkfxBitmap tall_old = Pattern(70, 41, 6);
  TkfxBitmap tall_new = Pattern(70, 41, 8);
  CheckSlideSteps(tall_old, tall_new);
  // A smaller new picture with pixels of alpha 0 strewn over it, long runs
  // of them too: the old picture shows through.
  TkfxBitmap wide_old = Pattern(70, 41, 2);
  TkfxBitmap holed_new = Pattern(61, 37, 4);
  for (int y = 0; y < holed_new.Height(); ++y) {
    for (int x = 0; x < holed_new.Width(); ++x) {
      // Holes scattered on a diagonal pattern, plus runs of 24 pixels (x from 21 to 44) on every
      // ninth row starting at row 4.
      if ((x * 5 + y * 3) % 11 == 0 || (y % 9 == 4 && x > 20 && x < 45)) {
        holed_new.SetPixel(x, y, holed_new.Pixel(x, y) & kColorMask);
      }
    }
  }
  CheckSlideSteps(wide_old, holed_new);
}

TEST_F(Scheduler, SlideOfALargerNewPictureStaysInsideTheFrame) {
  TkfxAnimationRec settings;
  settings.SetEffect("Interlace");
  TkfxBitmap old_picture = Solid(20, 10, kBlack);
  // The new picture is twice the old picture and the canvas in each direction; the last frame must
  // hold exactly its top-left 20 x 10 pixels.
  TkfxBitmap new_picture = Pattern(40, 30, 1);
  RecordingCanvas canvas(20, 10, kBlack);
  StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
  while (AnyEffectSlotBusy()) EffectSchedulerTimer();
  const QImage& last = canvas.Frames().back();
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(last.pixel(x, y), new_picture.Pixel(x, y));
  }
}

TEST_F(Scheduler, SettingsAreTakenWhenTheEffectStarts) {
  TkfxAnimationRec settings;
  settings.SetEffect("SlideDown");
  TkfxBitmap old_picture = Solid(16, 16, kBlack);
  TkfxBitmap new_picture = Solid(16, 16, kWhite);
  const int slot = StartEffect(nullptr, 0, 0, -1, settings, new_picture, old_picture);
  settings.SetRotation(krRotate90);  // mask B was never made for this run
  settings.SetResolution(4);
  settings.SetEffect("Interlace");
  while (AnyEffectSlotBusy()) EffectSchedulerTimer();
  // The slot holds its own settings from the start, so the rotation and resolution are still the
  // ones the run began with.
  EXPECT_EQ(EffectSlot(slot).settings->Rotation(), krNone);
  EXPECT_EQ(EffectSlot(slot).settings->Resolution(), 1);
}

// Paints nothing and throws on its third paint, making a tick fail for one slot only.
class ThrowingCanvas : public TkfxCanvas {
 public:
  void PaintBitmap(const TkfxBitmap&, int, int) override {
    if (++frames_ == 3) throw std::runtime_error("display gone");
  }
  int frames_ = 0;
};

TEST_F(Scheduler, AFailingTickEndsItsOwnRunOnly) {
  TkfxAnimationRec settings;
  settings.SetEffect("Fade");
  TkfxBitmap a = Solid(4, 4, kBlack);
  TkfxBitmap b = Solid(4, 4, kWhite);
  ThrowingCanvas failing;
  RecordingCanvas fine(4, 4, kBlack);
  const int bad = StartEffect(&failing, 0, 0, -1, settings, b, a);
  const int good = StartEffect(&fine, 0, 0, -1, settings, b, a);
  EffectSchedulerTimer();
  EffectSchedulerTimer();
  // The third timer call throws out of EffectSchedulerTimer. The failing slot ends with its
  // in-tick flag cleared, while the other run carries on and still received its third frame.
  EXPECT_THROW(EffectSchedulerTimer(), std::runtime_error);
  EXPECT_FALSE(EffectSlot(bad).busy);
  EXPECT_FALSE(EffectSlot(bad).in_tick);
  EXPECT_TRUE(EffectSlot(good).busy);
  EXPECT_EQ(fine.Frames().size(), 3u);
}

TEST_F(Scheduler, FinishingWithAFinalFramePaintsTheOldPictureOverTheFrame) {
  TkfxAnimationRec settings;
  settings.SetEffect("Fade");
  TkfxBitmap a = Solid(4, 4, 0xFF102030);
  TkfxBitmap b = Solid(4, 4, kWhite);
  RecordingCanvas canvas(4, 4, kBlack);
  const int slot = StartEffect(&canvas, 0, 0, -1, settings, b, a);
  EffectSchedulerTimer();
  // Passing true paints one more frame, showing the old picture, after the first tick's frame, and
  // releases the work bitmap.
  FinishEffect(slot, true);
  ASSERT_EQ(canvas.Frames().size(), 2u);
  EXPECT_EQ(canvas.Frames().back().pixel(1, 1), 0xFF102030u);
  EXPECT_FALSE(EffectSlot(slot).busy);
  EXPECT_EQ(EffectSlot(slot).work, nullptr);
}

TEST_F(Scheduler, KeyColouredPixelsStayTransparentDuringTheRunButNotAtTheEnd) {
  TkfxAnimation animation;
  animation.SetEffect("[ FADE ] - Fade");
  TkfxBitmap old_picture = Solid(8, 8, kBlack);
  TkfxBitmap new_picture = Solid(8, 8, kWhite);
  // A single 0xFF7F007F pixel in an otherwise white new picture.
  new_picture.SetPixel(2, 2, 0xFF7F007F);
  RecordingCanvas canvas(8, 8, kBlack);
  animation.SetOldPicture(&old_picture);
  animation.SetNewPicture(&new_picture);
  animation.Animate(&canvas, 0, 0);
  ASSERT_EQ(canvas.Frames().size(), 21u);
  // Frame 19 comes from the 100 % tick: every white pixel has arrived, yet the 0xFF7F007F pixel
  // still shows the black old picture.
  EXPECT_EQ(canvas.Frames()[19].pixel(2, 2), 0xFF000000u);
  EXPECT_EQ(canvas.Frames()[19].pixel(3, 3), 0xFFFFFFFFu);
  // Animate's final paint shows that pixel in its own colour.
  EXPECT_EQ(canvas.Target().Pixel(2, 2), 0xFF7F007Fu);
  // Afterwards the new picture keeps its pixels, and AlphaBlend reports false on it.
  EXPECT_EQ(new_picture.Pixel(5, 5), 0xFFFFFFFFu);
  EXPECT_FALSE(new_picture.AlphaBlend());
}

TEST_F(Scheduler, AnimateRunsItsEventsAroundTheFrames) {
  TkfxAnimationList list;
  auto* animation = new TkfxAnimation;
  list.Add(animation);
  // Push at 100 ms takes 5 ticks of 20 ms.
  animation->SetEffect("Push");
  animation->SetTime(100);
  TkfxBitmap old_picture = Solid(8, 8, kBlack);
  TkfxBitmap new_picture = Solid(8, 8, kWhite);
  // The canvas is larger than the pictures and blue, so pixels outside the 8 x 8 area drawn at (2,
  // 2) stay blue.
  RecordingCanvas canvas(12, 12, 0xFF0000FF);
  std::vector<std::string> events;
  // OnStart fires before any frame is painted and receives the animation itself.
  animation->SetOnStart([&](TkfxAnimation& sender) {
    EXPECT_EQ(&sender, animation);
    EXPECT_TRUE(canvas.Frames().empty());
    events.push_back("start");
  });
  // OnFinish fires after the final paint of the new picture, when Animating already reports false.
  animation->SetOnFinish([&](TkfxAnimation& sender) {
    EXPECT_FALSE(sender.Animating());
    EXPECT_EQ(canvas.Frames().size(), 6u);  // 5 ticks of 100 ms, then the picture
    EXPECT_EQ(canvas.Target().Pixel(9, 9), 0xFFFFFFFFu);
    events.push_back("finish");
  });
  animation->SetOldPicture(&old_picture);
  animation->SetNewPicture(&new_picture);
  animation->Animate(&canvas, 2, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(canvas.Target().Pixel(0, 0), 0xFF0000FFu);  // painted at (2, 2)

  // Nothing without an old picture; without a new one only the old alpha.
  TkfxBitmap empty;
  TkfxBitmap half = Solid(2, 2, 0x40000000);
  animation->SetOldPicture(&empty);
  // An empty old picture makes Animate do nothing at all.
  animation->Animate(&canvas, 0, 0);
  animation->SetOldPicture(&half);
  half.SetAlpha(0x40);
  animation->SetNewPicture(&empty);
  // With no new picture, the old picture's alpha is made opaque: 0x40000000 becomes 0xFF000000,
  // and neither call fires an event.
  animation->Animate(&canvas, 0, 0);
  EXPECT_EQ(half.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(Scheduler, ManualEffectsMoveTheNewPictureIn) {
  struct Case {
    const char* effect;
    TkfxRotation rotation;
    int x, y;         // a pixel that is new at 25 %
    int old_x, old_y; // a pixel that still shows the old picture
  } cases[] = {{"Slide", krNone, 1, 4, 6, 4},     {"Slide", krRotate90, 4, 7, 4, 1},
               {"Slide", krRotate180, 7, 4, 1, 4}, {"Slide", krRotate270, 4, 0, 4, 6},
               {"Push", krNone, 1, 4, 6, 4},      {"Push", krRotate270, 4, 1, 4, 6}};
  for (const Case& c : cases) {
    TkfxAnimationRec settings;
    settings.SetEffect(c.effect);
    settings.SetRotation(c.rotation);
    TkfxBitmap old_picture = Pattern(8, 8, 7);
    TkfxBitmap new_picture = Solid(8, 8, kWhite);
    RecordingCanvas canvas(8, 8, kBlack);
    StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
    // At 25 % of 8 pixels, two columns or rows of the new picture have come in from the side the
    // rotation names.
    for (int i = 0; i < 5; ++i) EffectSchedulerTimer();  // 25 %: a = 2 pixels
    const QImage& f = canvas.Frames().back();
    EXPECT_EQ(f.pixel(c.x, c.y), 0xFFFFFFFFu) << c.effect << " " << c.rotation;
    EXPECT_NE(f.pixel(c.old_x, c.old_y), 0xFFFFFFFFu) << c.effect << " " << c.rotation;
    while (AnyEffectSlotBusy()) EffectSchedulerTimer();
  }
  // Push moves the old picture along: at 25 % from the left, old column 0
  // shows at column 2.
  TkfxAnimationRec push;
  push.SetEffect("Push");
  TkfxBitmap old_picture = Pattern(8, 8, 7);
  TkfxBitmap new_picture = Solid(8, 8, kWhite);
  RecordingCanvas canvas(8, 8, kBlack);
  StartEffect(&canvas, 0, 0, -1, push, new_picture, old_picture);
  for (int i = 0; i < 5; ++i) EffectSchedulerTimer();
  // Push shifts the old picture over by the same two columns that the new picture has taken.
  EXPECT_EQ(canvas.Frames().back().pixel(2, 3), old_picture.Pixel(0, 3));
  EXPECT_EQ(canvas.Frames().back().pixel(7, 3), old_picture.Pixel(5, 3));
}

// Outside the Scheduler fixture there is no ManualTicks, so RunEffect waits on the real timer;
// EnsureQtApp sets up the Qt application first.
TEST(SchedulerTimer, TheRealTimerRunsAnEffectToItsEnd) {
  test::EnsureQtApp();
  TkfxAnimationRec settings;
  settings.SetEffect("Fade");
  settings.SetTime(60);
  TkfxBitmap a = Solid(8, 8, kBlack);
  TkfxBitmap b = Solid(8, 8, kWhite);
  RecordingCanvas canvas(8, 8, kBlack);
  QElapsedTimer clock;
  clock.start();
  RunEffect(&canvas, 0, 0, settings, b, a);
  EXPECT_FALSE(AnyEffectSlotBusy());
  EXPECT_EQ(canvas.Frames().size(), 3u);  // 20.01, 40.01, 60.01 ms
  // Three ticks 20 ms apart cannot fit into less than 40 ms of wall time.
  EXPECT_GE(clock.elapsed(), 40);
  EXPECT_EQ(canvas.Target().Pixel(0, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace pictova::transitions
