// A masked tick composes only the mask chunks that changed since the frame
// the work bitmap shows. Whatever happens between two ticks (a picture
// resized, the run restarted on its slot with or without another rotation,
// percents skipped by a short time, a second slot composing into the same
// pictures) every painted frame and the new picture's alpha must be what
// composing each frame whole gives.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <string>
#include <vector>

#include "transition_test_util.h"
#include "transitions/animation_rec.h"
#include "transitions/effect_scheduler.h"
#include "transitions/effect_steps.h"

namespace pictova::transitions {
namespace {

// Every painted frame, byte for byte, with its size and place.
class FrameLog : public TkfxCanvas {
 public:
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override {
    std::vector<TkfxPixel> f = {static_cast<TkfxPixel>(x), static_cast<TkfxPixel>(y),
                                static_cast<TkfxPixel>(frame.Width()), static_cast<TkfxPixel>(frame.Height())};
    if (!frame.Empty())
      f.insert(f.end(), frame.Bits(), frame.Bits() + static_cast<std::size_t>(frame.Width()) * frame.Height());
    frames.push_back(std::move(f));
  }
  std::vector<std::vector<TkfxPixel>> frames;
};

enum class TBetween {
  kNothing,
  kNewResized,       // the new picture gets another size and pixels
  kOldResized,       // the old picture does
  kRestarted,        // the run starts again on its slot, same settings
  kRestartedTurned,  // ... turned a quarter further
  kSecondSlot,       // another slot starts on the same pictures
};

struct TLayout {
  int w, h, resolution, tiles;
};

struct TTrace {
  std::vector<std::vector<TkfxPixel>> frames;
  std::vector<TkfxPixel> new_picture;
};

// A patterned picture with a few pixels of the transparent key.
TkfxBitmap Keyed(int w, int h, unsigned seed) {
  TkfxBitmap b = test::Pattern(w, h, seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x * 5 + y * 11) % 31 == 0) b.SetPixel(x, y, 0xFF000000u | kKeyColor);
    }
  }
  return b;
}

TTrace RunTraced(const std::string& effect, int rotation, int time, const TLayout& layout, TBetween between,
                 detail::TkfxFrameReuse reuse) {
  detail::SetFrameReuse(reuse);
  TkfxAnimationRec settings;
  test::SetRun(settings, effect, rotation, time);
  settings.SetResolution(layout.resolution);
  settings.SetTileCount(layout.tiles);
  TkfxBitmap old_picture = test::Pattern(layout.w, layout.h, 3);
  TkfxBitmap new_picture = Keyed(layout.w, layout.h, 9);
  FrameLog log;
  int slot = StartEffect(&log, 0, 0, -1, settings, new_picture, old_picture);
  EXPECT_GE(slot, 0);
  int second = -1;
  for (int tick = 0; tick < 60 && slot >= 0 && EffectSlot(slot).busy; ++tick) {
    if (tick == 4) {
      switch (between) {
        case TBetween::kNothing: break;
        case TBetween::kNewResized: new_picture.Assign(Keyed(layout.w - 5, layout.h + 3, 4)); break;
        case TBetween::kOldResized: old_picture.Assign(test::Pattern(layout.w + 4, layout.h - 6, 6)); break;
        case TBetween::kRestarted:
        case TBetween::kRestartedTurned:
          FinishEffect(slot, false);
          if (between == TBetween::kRestartedTurned) settings.SetRotation((rotation + 1) % 4);
          slot = StartEffect(&log, 0, 0, slot, settings, new_picture, old_picture);
          EXPECT_GE(slot, 0);
          break;
        case TBetween::kSecondSlot: {
          TkfxAnimationRec other;
          other.Assign(settings);
          other.SetEffect("[ FADE ] - SlideRectIn");
          other.SetRotation((rotation + 2) % 4);
          second = StartEffect(&log, 0, 0, -1, other, new_picture, old_picture);
          EXPECT_GE(second, 0);
          break;
        }
      }
    }
    TickEffect(slot);
    if (second >= 0 && EffectSlot(second).busy) TickEffect(second);
  }
  if (second >= 0) FinishEffect(second, false);
  if (slot >= 0) FinishEffect(slot, false);
  TTrace trace{std::move(log.frames), {}};
  trace.new_picture.assign(new_picture.Bits(),
                           new_picture.Bits() + static_cast<std::size_t>(new_picture.Width()) * new_picture.Height());
  return trace;
}

TEST(FrameReuse, EveryFrameEqualsTheWholeComposition) {
  test::EnsureQtApp();
  const char* effects[] = {"[ FADE ] - SmoothDiagonalIn", "[ FADE ] - SlideRectIn", "[ FADE ] - CircleSmoothOut",
                           "[ FADE ] - Fade", "[ BITMAP ] - Bitmap Animation"};
  // One cell per pixel with a last chunk cut short and a mask narrower
  // than a chunk; coarse cells on a 2 x 2 tiling.
  const TLayout layouts[] = {{67, 41, 1, 1}, {23, 40, 1, 1}, {61, 45, 3, 2}};
  const TBetween events[] = {TBetween::kNothing,   TBetween::kNewResized,      TBetween::kOldResized,
                             TBetween::kRestarted, TBetween::kRestartedTurned, TBetween::kSecondSlot};
  for (const char* effect : effects) {
    for (const TLayout& layout : layouts) {
      for (int rotation = 0; rotation < 4; ++rotation) {
        for (const TBetween between : events) {
          // 400 ms: 5 % a tick; 130 ms: percents skipped.
          for (const int time : {400, 130}) {
            const TTrace whole = RunTraced(effect, rotation, time, layout, between, detail::TkfxFrameReuse::kNever);
            for (const auto reuse : {detail::TkfxFrameReuse::kWhenFew, detail::TkfxFrameReuse::kAlways}) {
              const TTrace reused = RunTraced(effect, rotation, time, layout, between, reuse);
              const std::string what = std::string(effect) + " " + std::to_string(layout.w) + "x" +
                                       std::to_string(layout.h) + " rotation " + std::to_string(rotation) + " event " +
                                       std::to_string(static_cast<int>(between)) + " time " + std::to_string(time) +
                                       " reuse " + std::to_string(static_cast<int>(reuse));
              ASSERT_EQ(whole.frames.size(), reused.frames.size()) << what;
              EXPECT_GE(whole.frames.size(), 3u) << what;
              for (std::size_t f = 0; f < whole.frames.size(); ++f) {
                EXPECT_TRUE(whole.frames[f] == reused.frames[f]) << what << ": frame " << f << " differs";
              }
              EXPECT_TRUE(whole.new_picture == reused.new_picture) << what << ": the new picture's alpha differs";
            }
          }
        }
      }
    }
  }
  detail::SetFrameReuse(detail::TkfxFrameReuse::kWhenFew);
}

}  // namespace
}  // namespace pictova::transitions
