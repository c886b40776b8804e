// Runs every effect in every rotation on small pictures, writes each tick's
// frame as a PNG under the test output folder for people to look at, and
// checks that every run animates and ends on the new picture exactly.

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "transition_test_util.h"
#include "transitions/animation.h"
#include "transitions/effect_registry.h"

namespace pictova::transitions {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Dark blue with a light grid: easy to tell from the new picture.
TkfxBitmap OldPicture() {
  TkfxBitmap b;
  b.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool grid = x % 8 == 0 || y % 8 == 0;
      b.SetPixel(x, y, grid ? 0xFFB0C4DE : 0xFF102060 + static_cast<TkfxPixel>(y));
    }
  }
  return b;
}

// A warm gradient with a dark diagonal.
TkfxBitmap NewPicture() {
  TkfxBitmap b;
  b.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto r = static_cast<TkfxPixel>(200 + x / 2);
      const auto g = static_cast<TkfxPixel>(80 + y * 3);
      const bool line = std::abs(x * kHeight / kWidth - y) < 2;
      b.SetPixel(x, y, line ? 0xFF302010 : (0xFF000000u | (r << 16) | (g << 8) | 0x20));
    }
  }
  return b;
}

std::string FolderName(const std::string& effect) {
  std::string out;
  for (char c : effect) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

TEST(FrameDumps, EveryEffectAndRotation) {
  std::vector<std::string> effects;
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) effects.push_back(registry.Item(i).FullName());
  effects.emplace_back(kBitmapEffectName);

  // The bitmap animation reveals along a diagonal blue ramp.
  QImage ramp(32, 24, QImage::Format_RGB32);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ramp.setPixel(x, y, qRgb(0, 0, (x * 4 + y * 5) % 256));

  const TkfxBitmap old_reference = OldPicture();
  const TkfxBitmap new_reference = NewPicture();
  const std::filesystem::path root = pictova::test::TestOutputDir() / "frames";
  const char* rotation_names[] = {"none", "rotate90", "rotate180", "rotate270"};
  test::ManualTicks ticks;

  for (const std::string& effect : effects) {
    for (int r = 0; r < 4; ++r) {
      TkfxAnimation animation;
      animation.SetEffect(effect);
      animation.SetRotation(static_cast<TkfxRotation>(r));
      animation.SetBitmap(ramp);
      TkfxBitmap old_picture = OldPicture();
      TkfxBitmap new_picture = NewPicture();
      test::RecordingCanvas canvas(kWidth, kHeight, 0xFF000000);
      animation.SetOldPicture(&old_picture);
      animation.SetNewPicture(&new_picture);
      animation.Animate(&canvas, 0, 0);

      const std::string where = effect + " / " + rotation_names[r];
      const auto& frames = canvas.Frames();
      ASSERT_EQ(frames.size(), 21u) << where;  // 20 ticks of 400 ms, then the picture
      EXPECT_TRUE(test::SamePixels(canvas.Target(), new_reference)) << where;
      const QImage old_image = old_reference.ToImage();
      const QImage new_image = new_reference.ToImage();
      bool animated = false;
      for (std::size_t i = 1; i + 1 < frames.size() && !animated; ++i) {
        animated = frames[i] != old_image && frames[i] != new_image;
      }
      EXPECT_TRUE(animated) << where << ": no frame between the two pictures";

      const std::filesystem::path folder = root / FolderName(effect) / rotation_names[r];
      std::filesystem::create_directories(folder);
      for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "tick_%02zu.png", i + 1);
        ASSERT_TRUE(frames[i].save(QString::fromStdString((folder / file).string()), "PNG", 80))
            << where;
      }
    }
  }
}

}  // namespace
}  // namespace pictova::transitions
