// Every frame of every effect, in every rotation, on a few picture layouts,
// reduced to one digest per effect and layout and compared with the digests
// recorded from the plain pixel-by-pixel drawing. Any change to how a frame
// is composed (faster masks, SIMD blends, skipped rows) must leave every
// frame, and the new picture's final alpha, byte for byte as it was.
//
// To record new digests after a deliberate change of the drawing, run with
// PICTOVA_PRINT_FRAME_DIGESTS=1 and paste the printed table into
// frame_digests.h.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "frame_digests.h"
#include "transition_test_util.h"
#include "transitions/effect_registry.h"
#include "transitions/effect_scheduler.h"
#include "transitions/effect_steps.h"
#include "transitions/kfx_pixels.h"

namespace pictova::transitions {
namespace {

class TDigest {
 public:
  void Add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      hash_ ^= p[i];
      hash_ *= 0x100000001B3ull;
    }
  }
  void Add(std::int64_t v) { Add(&v, sizeof v); }
  void Add(const TkfxBitmap& b) {
    Add(b.Width());
    Add(b.Height());
    Add(b.AlphaBlend() ? 1 : 0);
    Add(b.ColorKey() ? 1 : 0);
    if (!b.Empty()) Add(b.Bits(), static_cast<std::size_t>(b.Width()) * b.Height() * 4);
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Takes every painted frame, and where it was painted, into the digest.
class DigestCanvas : public TkfxCanvas {
 public:
  explicit DigestCanvas(TDigest& digest) : digest_(digest) {}
  void PaintBitmap(const TkfxBitmap& frame, int x, int y) override {
    digest_.Add(x);
    digest_.Add(y);
    digest_.Add(frame);
    ++frames_;
  }
  int Frames() const { return frames_; }

 private:
  TDigest& digest_;
  int frames_ = 0;
};

struct TLayout {
  const char* name;
  int old_w, old_h;
  int new_w, new_h;
  int resolution;
  int tiles;
};

// One cell per pixel; odd sizes; coarse cells on a 2 x 2 tiling whose tiles
// do not divide the picture; a mask wider than 317 cells; and a new picture
// of another size than the frame.
constexpr TLayout kLayouts[] = {
    {"64x48", 64, 48, 64, 48, 1, 1},
    {"37x29", 37, 29, 37, 29, 1, 1},
    {"61x45r3t2", 61, 45, 61, 45, 3, 2},
    {"340x24", 340, 24, 340, 24, 1, 1},
    {"40x30on45x26r2", 40, 30, 45, 26, 2, 1},
};

// Colours that vary in every byte, a few pixels of the transparent key in
// the new picture (they must always show the old one).
TkfxBitmap Picture(int w, int h, unsigned seed, bool keyed) {
  TkfxBitmap b = test::Pattern(w, h, seed);
  if (keyed) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if ((x * 7 + y * 13) % 29 == 0) b.SetPixel(x, y, 0xFF000000u | kKeyColor);
      }
    }
  }
  return b;
}

std::uint64_t RunDigest(const std::string& effect, const TLayout& layout) {
  QImage ramp(32, 24, QImage::Format_RGB32);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ramp.setPixel(x, y, qRgb(0, 0, (x * 4 + y * 5) % 256));
  TDigest digest;
  for (int r = 0; r < 4; ++r) {
    TkfxAnimationRec settings;
    settings.SetEffect(effect);
    settings.SetRotation(r);
    settings.SetResolution(layout.resolution);
    settings.SetTileCount(layout.tiles);
    settings.SetBitmap(ramp);
    TkfxBitmap old_picture = Picture(layout.old_w, layout.old_h, 3, false);
    TkfxBitmap new_picture = Picture(layout.new_w, layout.new_h, 11, true);
    DigestCanvas canvas(digest);
    const int slot = StartEffect(&canvas, 0, 0, -1, settings, new_picture, old_picture);
    EXPECT_GE(slot, 0);
    if (slot < 0) continue;
    EXPECT_TRUE(EffectSlot(slot).busy) << effect;
    for (int tick = 0; tick < 30 && EffectSlot(slot).busy; ++tick) TickEffect(slot);
    EXPECT_FALSE(EffectSlot(slot).busy) << effect;
    EXPECT_EQ(canvas.Frames(), 20) << effect;
    digest.Add(new_picture);
  }
  return digest.Value();
}

TEST(FrameDigests, EveryFrameOfEveryEffectIsAsRecorded) {
  std::vector<std::string> effects;
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) effects.push_back(registry.Item(i).FullName());
  effects.emplace_back(kBitmapEffectName);

  std::map<std::pair<std::string, std::string>, std::uint64_t> recorded;
  for (const test::TFrameDigest& d : test::kFrameDigests) recorded[{d.effect, d.layout}] = d.digest;

  const bool print = std::getenv("PICTOVA_PRINT_FRAME_DIGESTS") != nullptr;
  const TkfxPixelPath best = ActivePixelPath();
  // The row routines' plain, SSE2 and AVX2 paths must all give these frames.
  for (const TkfxPixelPath path :
       {TkfxPixelPath::kPlain, TkfxPixelPath::kSse2, TkfxPixelPath::kAvx2, TkfxPixelPath::kAvx512}) {
    if (!UsePixelPath(path)) continue;
    const bool printing = print && path == best;
    for (const std::string& effect : effects) {
      for (const TLayout& layout : kLayouts) {
        // The other paths on the layouts that reach every row routine.
        const std::string name = layout.name;
        if (path != best && name != "64x48" && name != "61x45r3t2" && name != "40x30on45x26r2") continue;
        const std::uint64_t got = RunDigest(effect, layout);
        if (printing) {
          std::printf("    {\"%s\", \"%s\", 0x%016" PRIX64 "ull},\n", effect.c_str(), layout.name, got);
        }
        const auto it = recorded.find({effect, layout.name});
        if (it == recorded.end()) {
          ADD_FAILURE() << effect << " / " << layout.name << ": no recorded digest";
          continue;
        }
        EXPECT_EQ(got, it->second) << effect << " / " << layout.name << " / path "
                                   << static_cast<int>(path) << ": the frames differ from the recorded ones";
      }
    }
  }
  UsePixelPath(best);
}

// Frames written around the cache, as large frames are, are the recorded
// ones on every path and layout.
TEST(FrameDigests, StreamedFramesAreAsRecorded) {
  std::map<std::pair<std::string, std::string>, std::uint64_t> recorded;
  for (const test::TFrameDigest& d : test::kFrameDigests) recorded[{d.effect, d.layout}] = d.digest;
  std::vector<std::string> effects;
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) effects.push_back(registry.Item(i).FullName());
  effects.emplace_back(kBitmapEffectName);
  detail::SetStreamedFrameBytes(0);
  const TkfxPixelPath best = ActivePixelPath();
  for (const TkfxPixelPath path : {TkfxPixelPath::kAvx2, TkfxPixelPath::kAvx512}) {
    if (!UsePixelPath(path)) continue;
    for (const std::string& effect : effects) {
      for (const TLayout& layout : kLayouts) {
        const auto it = recorded.find({effect, layout.name});
        ASSERT_NE(it, recorded.end()) << effect << " / " << layout.name;
        EXPECT_EQ(RunDigest(effect, layout), it->second)
            << effect << " / " << layout.name << " / path " << static_cast<int>(path);
      }
    }
  }
  UsePixelPath(best);
  detail::SetStreamedFrameBytes(detail::kStreamedFrameBytes);
}

}  // namespace
}  // namespace pictova::transitions
