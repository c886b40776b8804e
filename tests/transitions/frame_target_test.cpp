// A canvas that names its bitmap gets masked frames composed straight into
// it, and the work bitmap falls behind. Whatever happens between ticks
// (the old picture resized, the run finished with its final frame, frame
// reuse switched on and off) the canvas must show after every tick what
// drawing the work bitmap onto it gives, wherever the frame lands on it.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <string>
#include <utility>
#include <vector>

#include "transition_test_util.h"
#include "transitions/animation_rec.h"
#include "transitions/effect_registry.h"
#include "transitions/effect_scheduler.h"
#include "transitions/effect_steps.h"

namespace pictova::transitions {
namespace {

// Draws every frame onto its own bitmap without naming it.
class DrawingCanvas : public TkfxCanvas {
 public:
  explicit DrawingCanvas(TkfxBitmap& target) : target_(target) {}
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override { frame.Draw(target_, x, y); }

 private:
  TkfxBitmap& target_;
};

enum class TBetween {
  kNothing,
  kOldResized,     // the old picture gets another size and pixels
  kFinishedShown,  // the run ends early with its final frame painted
  kReuseSwitched,  // frame reuse off for a few ticks, then always on
};

struct TPlace {
  int x, y;              // where the frame lands
  int extra_w, extra_h;  // the canvas's bitmap is this much larger than the picture
};

using TShots = std::vector<std::vector<TkfxPixel>>;

// A patterned picture of every alpha, so the final frame blends it over
// what the work bitmap holds.
TkfxBitmap SeeThrough(int w, int h, unsigned seed) {
  TkfxBitmap b = test::Pattern(w, h, seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, WithAlpha(b.Pixel(x, y), static_cast<std::uint8_t>(x * 5 + y * 3)));
  }
  return b;
}

std::vector<TkfxPixel> Bits(const TkfxBitmap& b) {
  return {b.Bits(), b.Bits() + static_cast<std::size_t>(b.Width()) * b.Height()};
}

// The canvas's bitmap after every tick, then the new picture.
TShots RunPainted(bool named, const std::string& effect, int rotation, const TPlace& place, TBetween between,
                  detail::TkfxFrameReuse reuse) {
  constexpr int kW = 53, kH = 37;
  detail::SetFrameReuse(reuse);
  TkfxAnimationRec settings;
  test::SetRun(settings, effect, rotation, 400);
  TkfxBitmap old_picture = SeeThrough(kW, kH, 3);
  TkfxBitmap new_picture = test::Pattern(kW, kH, 9);
  TkfxBitmap target = test::Solid(kW + place.extra_w, kH + place.extra_h, 0xFF204060u);
  TkfxBitmapCanvas direct(target);
  DrawingCanvas drawing(target);
  TkfxCanvas* canvas = named ? static_cast<TkfxCanvas*>(&direct) : &drawing;
  const int slot = StartEffect(canvas, place.x, place.y, -1, settings, new_picture, old_picture);
  EXPECT_GE(slot, 0);
  TShots shots;
  for (int tick = 0; tick < 40 && slot >= 0 && EffectSlot(slot).busy; ++tick) {
    if (between == TBetween::kOldResized && tick == 4) old_picture.Assign(SeeThrough(kW + 4, kH - 6, 6));
    if (between == TBetween::kReuseSwitched && tick == 3) detail::SetFrameReuse(detail::TkfxFrameReuse::kNever);
    if (between == TBetween::kReuseSwitched && tick == 6) detail::SetFrameReuse(detail::TkfxFrameReuse::kAlways);
    if (between == TBetween::kFinishedShown && tick == 5) {
      FinishEffect(slot, true);
      shots.push_back(Bits(target));
      break;
    }
    TickEffect(slot);
    shots.push_back(Bits(target));
  }
  if (slot >= 0) FinishEffect(slot, false);
  shots.push_back(Bits(new_picture));
  return shots;
}

TEST(FrameTarget, TheCanvasShowsWhatDrawingTheWorkBitmapGives) {
  test::EnsureQtApp();
  const char* effects[] = {"[ FADE ] - SmoothDiagonalIn", "[ FADE ] - CircleSmoothOut", "[ FADE ] - SlideRectIn",
                           "[ FADE ] - Fade", "[ BITMAP ] - Bitmap Animation"};
  // Landing on the whole bitmap, inside a larger one, and partly outside.
  const TPlace places[] = {{0, 0, 0, 0}, {5, 3, 9, 4}, {-4, 2, 0, 0}};
  const TBetween events[] = {TBetween::kNothing, TBetween::kOldResized, TBetween::kFinishedShown,
                             TBetween::kReuseSwitched};
  for (const char* effect : effects) {
    for (int rotation = 0; rotation < 4; ++rotation) {
      for (const TPlace& place : places) {
        for (const TBetween between : events) {
          for (const auto reuse : {detail::TkfxFrameReuse::kWhenFew, detail::TkfxFrameReuse::kNever}) {
            const std::string what = std::string(effect) + " rotation " + std::to_string(rotation) + " at " +
                                     std::to_string(place.x) + "," + std::to_string(place.y) + " event " +
                                     std::to_string(static_cast<int>(between)) + " reuse " +
                                     std::to_string(static_cast<int>(reuse));
            const TShots drawn = RunPainted(false, effect, rotation, place, between, reuse);
            const TShots direct = RunPainted(true, effect, rotation, place, between, reuse);
            ASSERT_EQ(drawn.size(), direct.size()) << what;
            EXPECT_GE(drawn.size(), 4u) << what;
            for (std::size_t i = 0; i < drawn.size(); ++i) {
              EXPECT_TRUE(drawn[i] == direct[i]) << what << ": shot " << i << " differs";
            }
          }
        }
      }
    }
  }
  detail::SetFrameReuse(detail::TkfxFrameReuse::kWhenFew);
}

TEST(FrameTarget, EveryMaskedEffectPatchesTheCanvasAsDrawingWould) {
  test::EnsureQtApp();
  std::vector<std::string> effects{std::string(kBitmapEffectName)};
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) {
    if (registry.Item(i).Category() == ecFade) effects.push_back(registry.Item(i).FullName());
  }
  const TPlace place{5, 3, 9, 4};
  for (const std::string& effect : effects) {
    for (int rotation = 0; rotation < 4; ++rotation) {
      for (const auto reuse : {detail::TkfxFrameReuse::kAlways, detail::TkfxFrameReuse::kWhenFew}) {
        const TShots drawn = RunPainted(false, effect, rotation, place, TBetween::kNothing, reuse);
        const TShots direct = RunPainted(true, effect, rotation, place, TBetween::kNothing, reuse);
        ASSERT_EQ(drawn.size(), direct.size()) << effect;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
          EXPECT_TRUE(drawn[i] == direct[i]) << effect << " rotation " << rotation << ": shot " << i << " differs";
        }
      }
    }
  }
  detail::SetFrameReuse(detail::TkfxFrameReuse::kWhenFew);
}

// Two runs painting overlapping frames onto one canvas, ticking in turn:
// the canvas after every tick, then both new pictures.
TShots RunTwoOnOneCanvas(bool named, const std::string& effect_a, const std::string& effect_b) {
  constexpr int kW = 53, kH = 37;
  TkfxAnimationRec settings_a, settings_b;
  test::SetRun(settings_a, effect_a, 0, 400);
  test::SetRun(settings_b, effect_b, 1, 400);
  TkfxBitmap old_a = SeeThrough(kW, kH, 3), new_a = test::Pattern(kW, kH, 9);
  TkfxBitmap old_b = SeeThrough(kW, kH, 5), new_b = test::Pattern(kW, kH, 11);
  TkfxBitmap target = test::Solid(kW + 20, kH + 10, 0xFF204060u);
  TkfxBitmapCanvas direct(target);
  DrawingCanvas drawing(target);
  TkfxCanvas* canvas = named ? static_cast<TkfxCanvas*>(&direct) : &drawing;
  const int a = StartEffect(canvas, 0, 0, -1, settings_a, new_a, old_a);
  const int b = StartEffect(canvas, 15, 8, -1, settings_b, new_b, old_b);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  TShots shots;
  for (int tick = 0; tick < 40 && a >= 0 && b >= 0 && (EffectSlot(a).busy || EffectSlot(b).busy); ++tick) {
    TickEffect(a);
    shots.push_back(Bits(target));
    TickEffect(b);
    shots.push_back(Bits(target));
  }
  if (a >= 0) FinishEffect(a, false);
  if (b >= 0) FinishEffect(b, false);
  shots.push_back(Bits(new_a));
  shots.push_back(Bits(new_b));
  return shots;
}

TEST(FrameTarget, RunsSharingACanvasEachShowTheirWholeFrame) {
  test::EnsureQtApp();
  const std::pair<const char*, const char*> pairs[] = {
      {"[ FADE ] - SlideRectIn", "[ FADE ] - SlideDown"},
      {"[ FADE ] - SlideDiagonal", "[ FADE ] - CircleSlideOut"},
      {"[ FADE ] - SmoothDiagonalIn", "[ FADE ] - SlideRectOut"},
      // Smooth runs keep no mask, yet compose over their last frame only
      // the pixels whose alpha changes: the other run's frame painted over
      // theirs must make them compose whole again.
      {"[ FADE ] - SmoothDiagonalOut", "[ FADE ] - RotateSmooth"},
      {"[ FADE ] - Fade", "[ FADE ] - CircleSmoothOut"},
  };
  for (const auto& [effect_a, effect_b] : pairs) {
    const TShots drawn = RunTwoOnOneCanvas(false, effect_a, effect_b);
    const TShots direct = RunTwoOnOneCanvas(true, effect_a, effect_b);
    ASSERT_EQ(drawn.size(), direct.size()) << effect_a << " with " << effect_b;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_TRUE(drawn[i] == direct[i]) << effect_a << " with " << effect_b << ": shot " << i << " differs";
    }
  }
}

}  // namespace
}  // namespace pictova::transitions
