// Every FADE procedure against its reference drawing (element by element,
// line by line, circle by circle) on small masks of every shape, on
// quarter-screen masks and on a full-screen mask, cell for cell.
//
// PICTOVA_SHAPE_SWEEP=1 runs a much longer sweep (every mask up to 70 x 70
// at every percent, and the masks of common screens at every tick);
// PICTOVA_SHAPE_SWEEP_ONLY=<name> limits any run to one effect.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shape_reference.h"
#include "transitions/effect_registry.h"

namespace pictova::transitions {
namespace {

struct TCase {
  int w, h, p;
};

std::vector<TCase> Cases(bool sweep) {
  std::vector<TCase> cases;
  std::vector<int> ticks;
  for (int p = 5; p <= 100; p += 5) ticks.push_back(p);
  if (!sweep) {
    const int sides[] = {1, 2, 3, 5, 8, 13, 21, 34};
    const int percents[] = {0, 1, 2, 3, 5, 10, 15, 20, 25, 30, 33, 40, 45, 50, 55, 60, 66, 70, 75, 80, 85, 90, 95, 99, 100};
    for (int w : sides) {
      for (int h : sides) {
        for (int p : percents) cases.push_back({w, h, p});
      }
    }
    // A quarter of a 1920 x 1080 screen, and turned, at every tick.
    for (int p : ticks) cases.push_back(p % 10 == 0 ? TCase{481, 271, p} : TCase{271, 481, p});
    cases.push_back({1921, 1081, 45});
    cases.push_back({1081, 1921, 70});
    return cases;
  }
  for (int w = 1; w <= 70; ++w) {
    for (int h = 1; h <= 70; ++h) {
      for (int p = 0; p <= 100; ++p) cases.push_back({w, h, p});
    }
  }
  // Masks of common screens at resolutions 1 to 3 and one or two tiles,
  // both ways round.
  const int screens[][2] = {{1920, 1080}, {1280, 720}, {1366, 768}, {1440, 900}, {1536, 864},
                            {1600, 900}, {1680, 1050}, {2560, 1440}, {3840, 2160}, {1280, 1024},
                            {1024, 768}, {800, 600}, {1920, 1200}, {2560, 1600}};
  for (const auto& s : screens) {
    for (int res = 1; res <= 3; ++res) {
      for (int tiles = 1; tiles <= 2; ++tiles) {
        const int w = s[0] / res / tiles + 1, h = s[1] / res / tiles + 1;
        for (int p : ticks) {
          cases.push_back({w, h, p});
          cases.push_back({h, w, p});
        }
      }
    }
  }
  return cases;
}

// Every shape `keep` takes (by name) on every case against its reference
// drawing; at most five differences reported per shape.
template <typename Keep>
void ExpectReferenceCells(const std::vector<TCase>& cases, Keep keep) {
  const TkfxProcList& registry = EffectRegistry();
  for (const reference::TReferenceShape& shape : reference::ReferenceShapes()) {
    if (!keep(std::string(shape.name))) continue;
    const TkfxProcItem* item = registry.FindEffect(shape.name);
    ASSERT_NE(item, nullptr) << shape.name;
    const TkfxFadeProc procedure = std::get<TkfxFadeProc>(item->Procedure());
    int failures = 0;
    // Reused: fresh pages for every mask would cost more than the drawing.
    std::vector<std::uint8_t> want, got;
    for (const TCase& c : cases) {
      want.assign(static_cast<std::size_t>(c.w) * c.h, 0);
      got.assign(want.size(), 0);
      shape.procedure(want.data(), c.w, c.h, c.p);
      procedure(got.data(), c.w, c.h, c.p);
      if (got == want) continue;
      std::size_t first = 0;
      while (got[first] == want[first]) ++first;
      ADD_FAILURE() << shape.name << " on " << c.w << " x " << c.h << " at " << c.p
                    << " %: first difference at (" << first % c.w << "," << first / c.w << "): "
                    << int{got[first]} << " instead of " << int{want[first]};
      if (++failures == 5) break;
    }
  }
}

TEST(FadeProcedures, DrawEveryCellAsTheirReferenceDrawing) {
  const bool sweep = std::getenv("PICTOVA_SHAPE_SWEEP") != nullptr;
  const char* only = std::getenv("PICTOVA_SHAPE_SWEEP_ONLY");
  ExpectReferenceCells(Cases(sweep), [only](const std::string& name) { return only == nullptr || name == only; });
}

// The shapes drawn as row sweeps, on masks whose rows hold stretches
// longer than one store and covers ending at every place within one:
// one-cell, flat, narrow and odd sizes, at many percents.
TEST(FadeProcedures, SweptShapesOnFlatNarrowAndOddMasks) {
  const int sides[] = {1, 2, 3, 5, 16, 17, 31, 32, 33, 47, 64, 65, 97, 130, 200};
  const int percents[] = {1, 4, 7, 12, 20, 27, 35, 44, 50, 53, 61, 70, 78, 86, 93, 98, 100};
  std::vector<TCase> cases;
  for (int p : percents) {
    for (int w : sides) {
      for (int h : sides) cases.push_back({w, h, p});
    }
    const int long_sides[][2] = {{600, 1}, {600, 2}, {601, 5}, {400, 37}, {257, 129}};
    for (const auto& s : long_sides) {
      cases.push_back({s[0], s[1], p});
      cases.push_back({s[1], s[0], p});
    }
  }
  ExpectReferenceCells(cases, [](const std::string& name) {
    return name.find("Diagonal") != std::string::npos || name.find("Diamond") != std::string::npos ||
           name.find("Rotate") != std::string::npos;
  });
}

}  // namespace
}  // namespace pictova::transitions
