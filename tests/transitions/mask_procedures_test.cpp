// The effect procedures as pure functions: (effect, percent, size) -> cells.

#include <gtest/gtest.h>

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "transition_test_util.h"
#include "transitions/animation_rec.h"
#include "transitions/effect_registry.h"
#include "transitions/effect_steps.h"
#include "transitions/fade_effects.h"
#include "transitions/kfx_math.h"
#include "transitions/kfx_random.h"
#include "transitions/mask_drawing.h"
#include "transitions/mask_sweeps.h"

namespace pictova::transitions {
namespace {

std::vector<std::uint8_t> RunFade(const std::string& name, int w, int h, int p) {
  const TkfxProcItem* item = EffectRegistry().FindEffect(name);
  EXPECT_NE(item, nullptr) << name;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  if (item != nullptr) std::get<TkfxFadeProc>(item->Procedure())(mask.data(), w, h, p);
  return mask;
}

std::vector<TkfxSlideCell> RunSlide(const std::string& name, int w, int h, int p) {
  const TkfxProcItem* item = EffectRegistry().FindEffect(name);
  EXPECT_NE(item, nullptr) << name;
  std::vector<TkfxSlideCell> cells(static_cast<std::size_t>(w) * h, TkfxSlideCell{0, 0, 0});
  if (item != nullptr) std::get<TkfxSlideProc>(item->Procedure())(cells.data(), w, h, p);
  return cells;
}

std::vector<std::string> FadeNames() {
  std::vector<std::string> names;
  const TkfxProcList& registry = EffectRegistry();
  for (int i = 0; i < registry.Count(); ++i) {
    if (registry.Item(i).Category() == ecFade) names.push_back(registry.Item(i).FullName());
  }
  return names;
}

bool DrawsAtZero(const std::string& name) {
  return name == "[ FADE ] - CircleSlideOut" || name == "[ FADE ] - CircleSlideIn" ||
         name == "[ FADE ] - CircleSlide" || name == "[ FADE ] - Stream" ||
         name == "[ FADE ] - Plasma";
}

TEST(MaskPrimitives, MulDivAndRoundingRules) {
  EXPECT_EQ(MulDiv(50, 255, 100), 128);   // 127.5: away from zero
  EXPECT_EQ(MulDiv(-50, 255, 100), -128);
  EXPECT_EQ(MulDiv(1, 100, 100), 1);
  EXPECT_EQ(MulDiv(2, 1, 3), 1);
  EXPECT_EQ(MulDiv(1, 1, 3), 0);
  EXPECT_EQ(MulDiv(7, 9, 0), -1);
  EXPECT_EQ(MulDiv(1 << 30, 4, 8), 1 << 29);  // needs the 64-bit intermediate
  EXPECT_EQ(RoundEven(127.5), 128);
  EXPECT_EQ(RoundEven(126.5), 126);
  EXPECT_EQ(RoundEven(-2.5), -2);
}

// The line walk, step by step over its whole length, as the effects define
// it; the mask's own lines skip what lies outside and must set the same cells.
void ReferenceLine(std::vector<std::uint8_t>& cells, int w, int h, std::uint8_t v, int x1, int y1,
                   int x2, int y2) {
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) cells[static_cast<std::size_t>(x + w * y)] = v;
  };
  const int ax = std::abs(x2 - x1), ay = std::abs(y2 - y1), m = std::max(ax, ay);
  int x = x1, y = y1, ex = 0, ey = 0;
  set(x, y);
  for (int step = 0; step <= m; ++step) {
    bool moved = false;
    ex += ax;
    if (ex > m) {
      ex -= m;
      x += x2 - x1 < 1 ? -1 : 1;
      moved = true;
    }
    ey += ay;
    if (ey > m) {
      ey -= m;
      y += y2 - y1 < 1 ? -1 : 1;
      moved = true;
    }
    if (moved) set(x, y);
  }
}

TEST(MaskPrimitives, LinesSetTheCellsOfTheFullWalk) {
  TkfxRandom random(12345);
  const int w = 23, h = 17;
  for (int n = 0; n < 20000; ++n) {
    const int x1 = static_cast<int>(random.Below(80)) - 30, y1 = static_cast<int>(random.Below(70)) - 25;
    const int x2 = static_cast<int>(random.Below(80)) - 30, y2 = static_cast<int>(random.Below(70)) - 25;
    std::vector<std::uint8_t> want(w * h, 0), got(w * h, 0);
    ReferenceLine(want, w, h, 9, x1, y1, x2, y2);
    detail::TkfxMask mask(got.data(), w, h);
    mask.Line(9, x1, y1, x2, y2);
    ASSERT_EQ(got, want) << "(" << x1 << "," << y1 << ")->(" << x2 << "," << y2 << ")";
  }
  // Long lines far outside that cross the mask at every slope.
  for (int n = 0; n < 3000; ++n) {
    int x1 = static_cast<int>(random.Below(3000)) - 1500, y1 = static_cast<int>(random.Below(3000)) - 1500;
    const int x2 = static_cast<int>(random.Below(60)) - 20, y2 = static_cast<int>(random.Below(50)) - 15;
    if (n % 2 == 0) std::swap(x1, y1);
    std::vector<std::uint8_t> want(w * h, 0), got(w * h, 0);
    ReferenceLine(want, w, h, 9, x1, y1, x2, y2);
    detail::TkfxMask mask(got.data(), w, h);
    mask.Line(9, x1, y1, x2, y2);
    ASSERT_EQ(got, want) << "(" << x1 << "," << y1 << ")->(" << x2 << "," << y2 << ")";
  }
}

// The row walk gives each row's run of the full line walk, whether its run
// takes rows one by one or steep lines in blocks of one-cell rows.
struct BlockRun {
  std::vector<std::uint8_t>* cells;
  int w, h;
  void Put(int y, int lo, int hi) const {
    for (int x = std::max(lo, 0); x <= std::min(hi, w - 1); ++x) (*cells)[static_cast<std::size_t>(x + w * y)] = 9;
  }
  void operator()(int y, int lo, int hi) const { Put(y, lo, hi); }
  void Columns(int y, int sy, int x1, int sx, const int* q, int count) const {
    for (int k = 0; k < count; ++k) Put(y + sy * k, x1 + sx * q[k], x1 + sx * q[k]);
  }
};

// Rows lo .. hi of the line walk, taken row by row and by the run
// make(cells) makes, against the full walk's cells in those rows.
template <typename Make>
void ExpectRowWalk(int w, int h, int x1, int y1, int x2, int y2, int lo, int hi, Make make) {
  std::vector<std::uint8_t> want(w * h, 0), rows(w * h, 0), blocks(w * h, 0);
  ReferenceLine(want, w, h, 9, x1, y1, x2, y2);
  for (int y = 0; y < h; ++y) {
    if (y >= lo && y <= hi) continue;
    std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(w) * y, w, 0);
  }
  detail::LineRows(x1, y1, x2, y2, lo, hi, [&](int y, int a, int b) { BlockRun{&rows, w, h}.Put(y, a, b); });
  detail::LineRows(x1, y1, x2, y2, lo, hi, make(&blocks));
  ASSERT_EQ(rows, want) << "(" << x1 << "," << y1 << ")->(" << x2 << "," << y2 << ") rows " << lo << ".." << hi;
  ASSERT_EQ(blocks, want) << "(" << x1 << "," << y1 << ")->(" << x2 << "," << y2 << ") rows " << lo << ".." << hi;
}

TEST(MaskPrimitives, RowWalksSetTheCellsOfTheFullWalk) {
  TkfxRandom random(777);
  const int w = 40, h = 300;
  for (int n = 0; n < 4000; ++n) {
    // Steep lines longer than a block, in every direction, some far outside.
    const int spread = n % 3 == 0 ? 2000 : 400;
    const int x1 = static_cast<int>(random.Below(60)) - 10, y1 = static_cast<int>(random.Below(spread)) - spread / 4;
    const int x2 = static_cast<int>(random.Below(60)) - 10, y2 = static_cast<int>(random.Below(spread)) - spread / 4;
    const int lo = static_cast<int>(random.Below(h / 2)), hi = lo + static_cast<int>(random.Below(h - lo));
    ASSERT_NO_FATAL_FAILURE(ExpectRowWalk(w, h, x1, y1, x2, y2, lo, hi, [&](std::vector<std::uint8_t>* cells) {
      return BlockRun{cells, w, h};
    }));
  }
}

// The circle walk as the effects define it, with every plotted point set
// cell by cell; the mask's own circles must set the same cells.
// The points (x, y) of the circle walk of radius r, in order.
template <typename Plot>
void CircleWalk(int r, Plot plot) {
  int x = 0, y = r, d = 3 - 2 * r;
  while (x < y) {
    plot(x, y);
    const int next_y = d >= 0 ? y - 1 : y;
    d += 4 * x + (d < 0 ? 6 : 10 - 4 * y);
    ++x;
    y = next_y;
  }
  if (x == y) plot(x, y);
}

void ReferenceCircle(std::vector<std::uint8_t>& cells, int w, int h, std::uint8_t v, int r, int xc,
                     int yc) {
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) cells[static_cast<std::size_t>(x + w * y)] = v;
  };
  auto plot = [&](int x, int y) {
    for (int k = x; k <= x + 1; ++k) {
      set(xc + k, yc + y), set(xc - k, yc + y), set(xc + k, yc - y), set(xc - k, yc - y);
    }
    for (int k = y; k <= y + 1; ++k) {
      set(xc + k, yc + x), set(xc - k, yc + x), set(xc + k, yc - x), set(xc - k, yc - x);
    }
  };
  CircleWalk(r, plot);
}

TEST(MaskPrimitives, CirclesSetTheCellsOfTheFullWalk) {
  TkfxRandom random(777);
  const int w = 29, h = 13;
  for (int n = 0; n < 20000; ++n) {
    const int r = static_cast<int>(random.Below(60));
    const int xc = static_cast<int>(random.Below(110)) - 40;
    const int yc = static_cast<int>(random.Below(70)) - 28;
    std::vector<std::uint8_t> want(w * h, 0), got(w * h, 0);
    ReferenceCircle(want, w, h, 7, r, xc, yc);
    detail::TkfxMask mask(got.data(), w, h);
    mask.Circle(7, r, xc, yc);
    ASSERT_EQ(got, want) << "radius " << r << " around (" << xc << "," << yc << ")";
  }
}

// Circles drawn row by row, and straight into a turned buffer without a
// check of the runs, rely on this for every radius they draw that way (up to
// 20,000): in a quarter, the first cell of each row up to the radius
// exists, lies no farther out than the row's before it (rows past the
// radius start at 0), and lies no nearer in for the next radius.
TEST(MaskPrimitives, QuarterRowStartsMoveOutwardWithTheRadius) {
  constexpr int kRadii = 20000;
  constexpr int kNone = 1 << 30;
  std::vector<int> before, lo;
  for (int r = 0; r <= kRadii; ++r) {
    lo.assign(static_cast<std::size_t>(r) + 2, kNone);
    auto first = [&](int u, int v) {
      if (v <= r + 1) lo[static_cast<std::size_t>(v)] = std::min(lo[static_cast<std::size_t>(v)], u);
    };
    CircleWalk(r, [&](int x, int y) {
      first(x, y);
      first(y, x);
    });
    lo[static_cast<std::size_t>(r) + 1] = 0;
    for (int v = 0; v <= r + 1; ++v) {
      const int s = lo[static_cast<std::size_t>(v)];
      ASSERT_NE(s, kNone) << "radius " << r << " row " << v;
      if (v > 0) {
        ASSERT_LE(s, lo[static_cast<std::size_t>(v) - 1]) << "radius " << r << " row " << v;
      }
      if (r > 0 && v <= r) {
        ASSERT_GE(s, before[static_cast<std::size_t>(v)]) << "radius " << r << " row " << v;
      }
    }
    std::swap(before, lo);
  }
}

// Concentric circles on a random mask: small masks, or large ones.
struct CirclesCase {
  int w, h, xc, yc, r0, r1;
  std::vector<std::uint8_t> levels;
  std::string Name() const {
    return std::to_string(w) + " x " + std::to_string(h) + " radii " + std::to_string(r0) + ".." + std::to_string(r1) +
           " around (" + std::to_string(xc) + "," + std::to_string(yc) + ")";
  }
};
CirclesCase RandomCircles(TkfxRandom& random, int n, bool large) {
  CirclesCase c;
  c.w = 1 + static_cast<int>(random.Below(large ? 700 : 40));
  c.h = 1 + static_cast<int>(random.Below(large ? 500 : 40));
  // Centres inside (the effects' own), on the edges and outside.
  c.xc = n % 3 == 0 ? static_cast<int>(random.Below(c.w + 20)) - 10 : (n % 3 == 1 ? c.w / 2 : 0);
  c.yc = n % 3 == 0 ? static_cast<int>(random.Below(c.h + 20)) - 10 : (n % 3 == 1 ? c.h / 2 : c.h - 1);
  c.r0 = static_cast<int>(random.Below(c.w + c.h)) - 3;
  c.r1 = c.r0 + static_cast<int>(random.Below(2 * (c.w + c.h)));
  c.levels.resize(static_cast<std::size_t>(c.r1 - c.r0) + 1);
  // Long stretches of one level, as the effects draw, and single radii.
  std::uint8_t level = static_cast<std::uint8_t>(random.Below(256));
  for (auto& l : c.levels) {
    if (random.Below(8) == 0) level = static_cast<std::uint8_t>(random.Below(256));
    l = level;
  }
  return c;
}

TEST(MaskPrimitives, ConcentricCirclesSetWhatDrawingThemOneByOneSets) {
  TkfxRandom random(4242);
  for (int n = 0; n < 3000; ++n) {
    const CirclesCase c = RandomCircles(random, n, n >= 2900);
    const int w = c.w, h = c.h, xc = c.xc, yc = c.yc, r0 = c.r0, r1 = c.r1;
    const std::vector<std::uint8_t>& levels = c.levels;
    std::vector<std::uint8_t> want(static_cast<std::size_t>(w) * h, 3), got = want;
    for (int r = r0; r <= r1; ++r) ReferenceCircle(want, w, h, levels[r - r0], r, xc, yc);
    detail::TkfxMask mask(got.data(), w, h);
    mask.Circles(levels.data(), r0, r1, xc, yc);
    ASSERT_EQ(got, want) << c.Name();
  }
  // A full-screen mask with the radii of CircleSmooth at 60 %.
  const int w = 1921, h = 1081, r1 = 1982;
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(r1) + 1);
  for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<std::uint8_t>(255 - k / 8);
  std::vector<std::uint8_t> want(static_cast<std::size_t>(w) * h, 0), got = want;
  for (int r = 0; r <= r1; ++r) ReferenceCircle(want, w, h, levels[r], r, 0, h - 1);
  detail::TkfxMask mask(got.data(), w, h);
  mask.Circles(levels.data(), 0, r1, 0, h - 1);
  EXPECT_TRUE(got == want);
}

// A w x h mask drawn as is and then turned a quarter, and the same drawing
// written straight into the turned buffer, must hold the same cells.
template <typename Draw>
void ExpectTurnedDrawingMatches(int w, int h, Draw draw, const std::string& what) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint8_t> plain(n, 0);
  draw(plain.data(), detail::TkfxTurn::kNone);
  for (const auto& [turn, rotation] :
       {std::pair{detail::TkfxTurn::kQuarter, krRotate90}, std::pair{detail::TkfxTurn::kHalf, krRotate180},
        std::pair{detail::TkfxTurn::kThreeQuarters, krRotate270}}) {
    std::vector<std::uint8_t> want(n, 0), got(n, 0);
    const bool half = rotation == krRotate180;
    detail::RotateMask(plain.data(), want.data(), half ? w : h, half ? h : w, rotation);
    draw(got.data(), turn);
    ASSERT_EQ(got, want) << what << " turned " << 90 * static_cast<int>(rotation);
  }
}

TEST(MaskPrimitives, TurnedCirclesSetTheTurnedCells) {
  TkfxRandom random(5151);
  for (int n = 0; n < 1500; ++n) {
    const CirclesCase c = RandomCircles(random, n, n >= 1450);
    const int single = static_cast<int>(random.Below(c.w + c.h));
    ExpectTurnedDrawingMatches(
        c.w, c.h,
        [&](std::uint8_t* cells, detail::TkfxTurn turn) {
          detail::TkfxMask mask(cells, c.w, c.h, turn);
          mask.Circles(c.levels.data(), c.r0, c.r1, c.xc, c.yc);
          mask.Circle(9, single, c.xc + 1, c.yc);
          mask.Set(c.xc, c.yc, 4);
        },
        c.Name());
  }
  // Full-screen masks with the radii of CircleSmooth about a corner, and of
  // CircleSmoothOut about the centre, both ways round.
  for (const auto& [w, h] : {std::pair{1921, 1081}, std::pair{1081, 1921}}) {
    for (const bool corner : {true, false}) {
      const int r1 = corner ? 2478 : 1982;
      std::vector<std::uint8_t> levels(static_cast<std::size_t>(r1) + 1);
      for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<std::uint8_t>(255 - k / 10);
      const int xc = corner ? 0 : w / 2, yc = corner ? h - 1 : h / 2;
      ExpectTurnedDrawingMatches(
          w, h,
          [&](std::uint8_t* cells, detail::TkfxTurn turn) {
            detail::TkfxMask(cells, w, h, turn).Circles(levels.data(), 0, r1, xc, yc);
          },
          std::to_string(w) + " x " + std::to_string(h) + (corner ? " about the corner" : " about the centre"));
    }
  }
}

// The circle procedures draw turned runs straight into the turned buffer.
TEST(FadeProcedures, TurnedFormsMatchTurningThePlainMask) {
  // Every small size (odd and even sides put the centres apart), and a few
  // larger ones.
  std::vector<std::array<int, 2>> sizes = {{64, 48}, {65, 49}, {48, 65}, {321, 180}, {180, 321}};
  for (int w = 1; w <= 14; ++w) {
    for (int h = 1; h <= 14; ++h) sizes.push_back({w, h});
  }
  int forms = 0;
  for (const std::string& name : FadeNames()) {
    const TkfxFadeProc plain = std::get<TkfxFadeProc>(EffectRegistry().FindEffect(name)->Procedure());
    const effects::TkfxTurnedFadeProc turned = effects::TurnedFadeProcedure(plain);
    if (turned == nullptr) continue;
    ++forms;
    for (const auto& s : sizes) {
      for (int p = 0; p <= 100; p += (s[0] > 60 ? 9 : 4)) {
        ExpectTurnedDrawingMatches(
            s[0], s[1],
            [&](std::uint8_t* cells, detail::TkfxTurn turn) {
              if (turn == detail::TkfxTurn::kNone) {
                plain(cells, s[0], s[1], p);
              } else {
                turned(cells, s[0], s[1], p, turn);
              }
            },
            name + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]) + " at " + std::to_string(p) + " %");
      }
    }
  }
  EXPECT_EQ(forms, 32);
}

// Every FADE procedure at the edges: nothing at 0 % (but the documented
// exceptions), every cell 255 at 100 %, for tiny, odd, tall and wide masks.
TEST(FadeProcedures, EdgesForEverySize) {
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {7, 5}, {5, 7}, {1, 9}, {9, 1}, {64, 48}, {65, 49}};
  for (const std::string& name : FadeNames()) {
    for (const auto& s : sizes) {
      const auto full = RunFade(name, s[0], s[1], 100);
      EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](auto v) { return v == 255; }))
          << name << " " << s[0] << "x" << s[1] << " at 100 %";
      if (!DrawsAtZero(name)) {
        const auto none = RunFade(name, s[0], s[1], 0);
        EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](auto v) { return v == 0; }))
            << name << " " << s[0] << "x" << s[1] << " at 0 %";
      }
    }
  }
}

TEST(FadeProcedures, EmptyMasksAndOutOfRangePercentsAreSafe) {
  for (const std::string& name : FadeNames()) {
    const TkfxFadeProc proc = std::get<TkfxFadeProc>(EffectRegistry().FindEffect(name)->Procedure());
    proc(nullptr, 4, 4, 50);
    std::uint8_t cell = 7;
    proc(&cell, 0, 1, 50);
    proc(&cell, 1, -1, 50);
    EXPECT_EQ(cell, 7) << name;
    std::vector<std::uint8_t> above(12, 0), full(12, 0);
    proc(above.data(), 4, 3, 250);
    proc(full.data(), 4, 3, 100);
    EXPECT_EQ(above, full) << name;
  }
}

// Cells written as rows of characters: '.' 0, '#' 255, 'o' the case's level.
struct MaskCase {
  const char* effect;
  int percent;
  std::vector<std::string> rows;
  int level = 255;
};

std::vector<std::uint8_t> Expand(const MaskCase& c) {
  std::vector<std::uint8_t> cells;
  for (const std::string& row : c.rows) {
    for (char ch : row) {
      cells.push_back(ch == '.' ? 0 : ch == '#' ? 255 : static_cast<std::uint8_t>(c.level));
    }
  }
  return cells;
}

class FadeShapes : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FadeShapes, DrawsTheExpectedCells) {
  const MaskCase& c = GetParam();
  const int h = static_cast<int>(c.rows.size());
  const int w = static_cast<int>(c.rows[0].size());
  EXPECT_EQ(RunFade(c.effect, w, h, c.percent), Expand(c));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FadeShapes,
    ::testing::Values(
        MaskCase{"Fade", 50, {"ooo", "ooo"}, 128},
        MaskCase{"Fade", 1, {"o"}, 3},
        MaskCase{"SlideDown", 1, {"#", ".", ".", "."}},
        MaskCase{"FadeDown", 50, {"oo", "oo", "oo", "..", ".."}, 128},
        MaskCase{"SlideIn", 50, {"#", "#", ".", "#", "#"}},
        MaskCase{"SlideOut", 50, {".", "#", "#", "#", "."}},
        MaskCase{"FadeOut", 1, {".", ".", "o", ".", "."}, 3},
        MaskCase{"CircleSlideOut", 0, {".....", ".....", ".###.", ".....", "....."}},
        MaskCase{"CircleSlide", 0, {"...", "...", "##."}},
        MaskCase{"CircleFade", 0, {"...", "...", "..."}},
        MaskCase{"SlideCrossOut", 10, {".....", "..#..", ".###.", "..#..", "....."}},
        MaskCase{"SlideCrossOut", 20, {"..#..", "..#..", "#####", "..#..", "..#.."}},
        MaskCase{"SlideCrossIn", 90, {"#####", "##.##", "#...#", "##.##", "#####"}},
        MaskCase{"FadeCrossIn", 90, {"ooooo", "oo.oo", "o...o", "oo.oo", "ooooo"}, 230},
        MaskCase{"SlideRectOut", 40, {".....", ".###.", ".###.", ".###.", "....."}},
        MaskCase{"SlideRectIn", 60, {"#####", "#...#", "#...#", "#...#", "#####"}},
        MaskCase{"DiamondSlideOut", 20, {".....", "..#..", ".###.", "..#..", "....."}},
        MaskCase{"SlideDiagonal", 25, {"###..", "##...", "#....", ".....", "....."}},
        MaskCase{"SlideDiagonal", 50, {"#####", "####.", "###..", "##...", "#...."}},
        MaskCase{"SlideDiagonalIn", 50, {"..###", "...##", "#...#", "##...", "###.."}},
        MaskCase{"SlideDiagonalOut", 25, {"##...", "###..", ".###.", "..###", "...##"}},
        MaskCase{"RotateSlide", 30, {".....", ".....", "....#", "..###", "#####"}}));

// Masks with levels, one row of cells per string of numbers.
struct LevelCase {
  const char* effect;
  int percent;
  std::vector<std::vector<int>> rows;
};

class FadeLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FadeLevels, DrawsTheExpectedLevels) {
  const LevelCase& c = GetParam();
  const int h = static_cast<int>(c.rows.size());
  const int w = static_cast<int>(c.rows[0].size());
  std::vector<std::uint8_t> want;
  for (const auto& row : c.rows) want.insert(want.end(), row.begin(), row.end());
  EXPECT_EQ(RunFade(c.effect, w, h, c.percent), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FadeLevels,
    ::testing::Values(
        // n = MulDiv(round(0.8 * 7), 50, 100) = 3: rows k and h - k - 1.
        LevelCase{"SmoothIn", 50, {{255, 255, 255}, {171, 171, 171}, {84, 84, 84}, {0, 0, 0},
                                   {84, 84, 84}, {171, 171, 171}, {255, 255, 255}}},
        LevelCase{"SmoothOut", 40, {{0, 0, 0}, {0, 0, 0}, {102, 102, 102}, {204, 204, 204},
                                    {102, 102, 102}, {0, 0, 0}, {0, 0, 0}}},
        LevelCase{"FadeIn", 60, {{153, 153}, {153, 153}, {153, 153}, {0, 0},
                                 {153, 153}, {153, 153}, {153, 153}}},
        // The first circle, of radius D div 2 = 4, already at 0 %.
        LevelCase{"CircleSlideIn", 0, {{255, 0, 0, 0, 0, 0, 255},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {255, 0, 0, 0, 0, 0, 255}}},
        LevelCase{"CircleSlideIn", 30, {{255, 255, 0, 0, 0, 255, 255},
                                        {255, 0, 0, 0, 0, 0, 255},
                                        {255, 0, 0, 0, 0, 0, 255},
                                        {255, 0, 0, 0, 0, 0, 255},
                                        {255, 255, 0, 0, 0, 255, 255}}},
        // Wide (b < a) and tall masks take the two branches.
        LevelCase{"SlideDiagonal", 50, {{255, 255, 255, 255, 255, 255, 255},
                                        {255, 255, 255, 255, 255, 255, 0},
                                        {255, 255, 255, 0, 0, 0, 0}}},
        LevelCase{"SlideDiagonal", 50, {{255, 255, 255}, {255, 255, 0}, {255, 255, 0},
                                        {255, 255, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}},
        LevelCase{"SmoothDiagonal", 20, {{77, 77, 51, 26, 0, 0},
                                         {51, 26, 0, 0, 0, 0},
                                         {0, 0, 0, 0, 0, 0}}},
        LevelCase{"RotateSmooth", 30, {{0, 0, 0, 0}, {0, 0, 0, 38}, {0, 38, 77, 115}}},
        LevelCase{"DiamondSmoothOut", 30, {{0, 0, 0, 0, 0, 0, 0},
                                           {0, 0, 0, 0, 0, 0, 0},
                                           {0, 0, 0, 153, 0, 0, 0},
                                           {0, 0, 0, 0, 0, 0, 0},
                                           {0, 0, 0, 0, 0, 0, 0}}}));

TEST(FadeProcedures, SlideDownOnAHundredAndOneRows) {
  const auto cells = RunFade("SlideDown", 1, 101, 1);
  EXPECT_EQ(cells[0], 255);
  EXPECT_EQ(cells[1], 255);
  EXPECT_EQ(std::count(cells.begin(), cells.end(), 255), 2);
}

TEST(FadeProcedures, SmoothLevelsFallAlongTheElements) {
  // SmoothDown on 4 rows at 50 %: n = MulDiv(6, 50, 100) = 3 elements after
  // the first, levels MulDiv(round(100 - k * 100 / 3), 255, 100).
  EXPECT_EQ(RunFade("SmoothDown", 1, 4, 50), (std::vector<std::uint8_t>{255, 171, 84, 0}));
  // Any Smooth procedure at 100 % draws every element opaque.
  for (const std::string& name : FadeNames()) {
    if (name.find("Smooth") == std::string::npos) continue;
    const auto cells = RunFade(name, 9, 6, 100);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](auto v) { return v == 255; })) << name;
  }
  // The In rule turns the Out partner's levels around: v -> 255 - v.
  const auto out = RunFade("SmoothRectOut", 9, 7, 70);
  const auto in = RunFade("SmoothRectIn", 9, 7, 30);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(in[i], 255 - out[i]) << i;
}

TEST(FadeProcedures, FadeFamiliesUseOneLevelForTheWholeShape) {
  for (const std::string& name : FadeNames()) {
    if (name.find("Fade") == std::string::npos || name == "[ FADE ] - Pixel fade") continue;
    const auto cells = RunFade(name, 11, 8, 40);
    std::set<int> values(cells.begin(), cells.end());
    values.erase(0);
    EXPECT_EQ(values, (std::set<int>{102})) << name;
  }
}

// The cells a percent marks do not depend on the percents asked before it
// (the order is drawn lazily and kept per mask size): each percent of a
// 37 x 29 mask, asked after percents rising, falling and jumping, marks
// what it marks when asked first after a change of size.
TEST(FadeProcedures, RandomCellsAreTheSameWhateverPercentsCameBefore) {
  for (const char* name : {"Pixel", "Pixel line"}) {
    std::vector<std::vector<std::uint8_t>> fresh(101);
    for (int p = 0; p <= 100; ++p) {
      RunFade(name, 5, 5, 50);  // another size: the order starts again
      fresh[static_cast<std::size_t>(p)] = RunFade(name, 37, 29, p);
    }
    std::vector<int> order;
    for (int p = 100; p >= 0; --p) order.push_back(p);
    for (int k = 0; k <= 100; ++k) order.push_back((k * 37) % 101);
    RunFade(name, 5, 5, 50);
    for (int p : {3, 60, 14, 99, 0, 100}) order.insert(order.begin(), p);
    for (int p : order) {
      EXPECT_EQ(RunFade(name, 37, 29, p), fresh[static_cast<std::size_t>(p)]) << name << " at " << p;
    }
  }
}

TEST(FadeProcedures, PixelSetsExactlyRoundPCellsTheSameAtEveryCall) {
  std::vector<std::uint8_t> previous(100, 0);
  for (int p = 1; p <= 100; ++p) {
    const auto a = RunFade("Pixel", 10, 10, p);
    const auto b = RunFade("Pixel", 10, 10, p);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::count(a.begin(), a.end(), 255), p);
    // A higher percent only adds cells.
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (previous[i] != 0) {
        EXPECT_EQ(a[i], 255) << "p " << p << " cell " << i;
      }
    }
    previous = a;
  }
  const auto fade = RunFade("Pixel fade", 10, 10, 30);
  EXPECT_EQ(std::count(fade.begin(), fade.end(), 76), 30);  // round(76.5) to even
  EXPECT_EQ(std::count(fade.begin(), fade.end(), 0), 70);
  // The generator is seeded from w * h alone: the same cell numbers for any
  // mask of 100 cells.
  EXPECT_EQ(RunFade("Pixel", 10, 10, 50), RunFade("Pixel", 20, 5, 50));
}

TEST(FadeProcedures, PixelLineLightsMarkedCellsColumnByColumn) {
  // At 10 % of a 10 x 10 mask: 10 random cells, columns below
  // min(10, round(0.1 * 19) + 1) = 3, levels round(round(20 - x * 0.1) / 100 * 255).
  const auto line = RunFade("Pixel line", 10, 10, 10);
  const auto pixel = RunFade("Pixel", 10, 10, 10);
  const int levels[3] = {51, 51, 51};  // round(20 - 0.x) = 20 -> 51
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const std::size_t i = static_cast<std::size_t>(x + 10 * y);
      const int want = (pixel[i] != 0 && x < 3) ? levels[x] : 0;
      EXPECT_EQ(line[i], want) << x << "," << y;
    }
  }
}

// Marked cells take the level of their column: round(2p - x * 0.1 * w / p),
// as a share of 255. Wider than 317 columns that ramp would leave the right
// of the mask short of full for good, so there x and w are taken as on a
// 317-column mask.
TEST(FadeProcedures, PixelLineColumnLevels) {
  struct Case {
    int w, h, percent;
    std::vector<std::pair<int, int>> column_levels;  // (x, level of its marked cells)
    int lit_columns;
  } cases[] = {
      // min(10, round(0.3 * 19) + 1) = 7 lit columns, round(60 - x / 30) -> 153.
      {10, 40, 30, {{0, 153}, {6, 153}}, 7},
      // min(400, round(0.05 * 799) + 1) = 41 lit columns; x = 1 is 317 / 400
      // of a column along: round(10 - 5.02) = 5 -> 13.
      {400, 200, 5, {{0, 26}, {1, 13}, {2, 0}, {40, 0}}, 41},
      // 480 is 79.2 columns along: round(100 - 50.2) = 50 -> 128.
      {1921, 40, 50, {{0, 255}, {480, 128}, {960, 0}, {1920, 0}}, 1921},
      {317, 3, 100, {{0, 255}, {316, 255}}, 317},
      {318, 3, 100, {{0, 255}, {317, 255}}, 318},
      {1921, 2, 100, {{0, 255}, {1000, 255}, {1920, 255}}, 1921},
  };
  for (const Case& c : cases) {
    const auto line = RunFade("Pixel line", c.w, c.h, c.percent);
    const auto marked = RunFade("Pixel", c.w, c.h, c.percent);
    for (const auto& [x, level] : c.column_levels) {
      int seen = 0;
      for (int y = 0; y < c.h; ++y) {
        const std::size_t i = static_cast<std::size_t>(x + c.w * y);
        const int want = marked[i] == 0 ? 0 : level;
        seen += marked[i] != 0;
        EXPECT_EQ(line[i], want) << c.w << "x" << c.h << " at " << c.percent << " %, cell " << x
                                 << "," << y;
      }
      EXPECT_GT(seen, 0) << "no marked cell in column " << x << " of " << c.w << "x" << c.h;
    }
    for (int y = 0; y < c.h; ++y) {
      for (int x = c.lit_columns; x < c.w; ++x) {
        ASSERT_EQ(line[static_cast<std::size_t>(x + c.w * y)], 0) << x << "," << y;
      }
    }
  }
}

TEST(FadeProcedures, StreamAndPlasmaDrawTheSamePatternAtEveryCall) {
  for (const char* name : {"Stream", "Plasma"}) {
    for (int p : {0, 1, 37, 99}) {
      EXPECT_EQ(RunFade(name, 17, 13, p), RunFade(name, 17, 13, p)) << name << " " << p;
    }
  }
  // Streams only grow: every cell lit at p stays lit at p + 1.
  auto before = RunFade("Stream", 17, 13, 0);
  for (int p = 1; p <= 100; ++p) {
    const auto now = RunFade("Stream", 17, 13, p);
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (before[i] != 0) {
        ASSERT_EQ(now[i], 255) << p;
      }
    }
    before = now;
  }
  const auto plasma = RunFade("Plasma", 64, 48, 0);
  EXPECT_TRUE(std::all_of(plasma.begin(), plasma.end(), [](auto v) { return v == 0; }));
  const auto half = RunFade("Plasma", 64, 48, 50);
  EXPECT_GT(std::count(half.begin(), half.end(), 255), 0);
  EXPECT_GT(std::count(half.begin(), half.end(), 0), 0);
}

TEST(SlideProcedures, Corner) {
  auto one = RunSlide("Corner", 1, 1, 100);
  EXPECT_EQ(one[0].opacity & 0xFF, 255);
  EXPECT_EQ(one[0].x, 0);
  EXPECT_EQ(one[0].y, 0);

  // 4 x 3 at 50 %: a = MulDiv(3, 50, 100) = 2, b = 1.
  const auto cells = RunSlide("Corner", 4, 3, 50);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) {
      const TkfxSlideCell& c = cells[static_cast<std::size_t>(i + 4 * j)];
      if (i <= 2 && j <= 1) {
        EXPECT_EQ(c.opacity, 255);
        EXPECT_EQ(c.x, 1 + i);
        EXPECT_EQ(c.y, 1 + j);
      } else {
        EXPECT_EQ(c.opacity, 0) << i << "," << j;
      }
    }
  }
  const auto none = RunSlide("Corner", 4, 3, 0);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](auto c) { return c.opacity == 0; }));
}

TEST(SlideProcedures, Interlace) {
  // 4 x 2 at 50 %: shift MulDiv(50, 4, 100) = 2.
  const auto cells = RunSlide("Interlace", 4, 2, 50);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(cells[x].x, x + 2);
    EXPECT_EQ(cells[x].y, 0);
    EXPECT_EQ(cells[4 + x].x, x - 2);
    EXPECT_EQ(cells[4 + x].y, 1);
    EXPECT_EQ(cells[x].opacity, 255);
  }
  const auto done = RunSlide("Interlace", 3, 3, 100);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(done[i].x, i % 3);
    EXPECT_EQ(done[i].y, i / 3);
  }
  const auto none = RunSlide("Interlace", 3, 3, 0);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](auto c) { return c.opacity == 0; }));
}

// The MANUAL procedures on an 8 x 6 frame: where the new picture lands
// (a = MulDiv(8, p, 100) across, MulDiv(6, p, 100) up and down) and how far
// Push has moved the old one.
TEST(ManualProcedures, NewPictureAndPushedOldPicture) {
  struct Case {
    const char* effect;
    TkfxRotation rotation;
    int percent;
    QRect shows_new;  // frame pixels that show the new picture
    QPoint pushed;    // the old picture moved by this much
  } cases[] = {
      {"Slide", krNone, 0, QRect(), QPoint(0, 0)},  // entirely left of the frame
      {"Slide", krNone, 25, QRect(0, 0, 2, 6), QPoint(0, 0)},
      {"Slide", krNone, 50, QRect(0, 0, 4, 6), QPoint(0, 0)},
      {"Slide", krRotate90, 30, QRect(0, 4, 8, 2), QPoint(0, 0)},
      {"Slide", krRotate90, 50, QRect(0, 3, 8, 3), QPoint(0, 0)},
      {"Slide", krRotate180, 50, QRect(4, 0, 4, 6), QPoint(0, 0)},
      {"Slide", krRotate270, 50, QRect(0, 0, 8, 3), QPoint(0, 0)},
      {"Slide", krRotate270, 100, QRect(0, 0, 8, 6), QPoint(0, 0)},
      {"Push", krNone, 0, QRect(), QPoint(0, 0)},
      {"Push", krNone, 50, QRect(0, 0, 4, 6), QPoint(4, 0)},
      {"Push", krRotate90, 50, QRect(0, 3, 8, 3), QPoint(0, -3)},
      {"Push", krRotate180, 50, QRect(4, 0, 4, 6), QPoint(-4, 0)},
      {"Push", krRotate270, 50, QRect(0, 0, 8, 3), QPoint(0, 3)},
      {"Push", krRotate180, 100, QRect(0, 0, 8, 6), QPoint(-8, 0)},
  };
  const TkfxBitmap old_picture = test::Pattern(8, 6, 2);
  for (const Case& c : cases) {
    TkfxAnimationRec settings;
    settings.SetRotation(c.rotation);
    TkfxBitmap work;
    work.Assign(old_picture);
    TkfxBitmap new_picture = test::Solid(8, 6, 0xFFFFFFFF);
    std::get<TkfxManualProc>(EffectRegistry().FindEffect(c.effect)->Procedure())(
        work, new_picture, settings, c.percent);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int ox = x - c.pushed.x(), oy = y - c.pushed.y();
        const bool moved = ox >= 0 && oy >= 0 && ox < 8 && oy < 6;
        const TkfxPixel want = c.shows_new.contains(x, y) ? 0xFFFFFFFFu
                               : moved                   ? old_picture.Pixel(ox, oy)
                                                         : old_picture.Pixel(x, y);
        ASSERT_EQ(work.Pixel(x, y), want) << c.effect << " rotation " << c.rotation << " at "
                                          << c.percent << " %, pixel " << x << "," << y;
      }
    }
  }
}

// Shallow lines' rows taken a block at a time give each row the run of
// the full line walk, as taking them one by one does.
struct ShallowBlockRun {
  std::vector<std::uint8_t>* cells;
  int w, h;
  void operator()(int y, int lo, int hi) const { BlockRun{cells, w, h}.Put(y, lo, hi); }
  void Runs(int y, int sy, int x1, int sx, int m, const int* t, int count) const {
    for (int k = 0; k < count; ++k) {
      const int a = x1 + sx * t[k], b = x1 + sx * std::min(m, t[k + 1] - 1);
      BlockRun{cells, w, h}.Put(y + sy * k, std::min(a, b), std::max(a, b));
    }
  }
};

TEST(MaskPrimitives, ShallowRowWalksInBlocksSetTheCellsOfTheFullWalk) {
  TkfxRandom random(4242);
  const int w = 300, h = 40;
  for (int n = 0; n < 4000; ++n) {
    // Shallow lines over more rows than a block, in every direction, some
    // far outside, some flat.
    const int spread = n % 3 == 0 ? 3000 : 600;
    const int x1 = static_cast<int>(random.Below(spread)) - spread / 4, y1 = static_cast<int>(random.Below(120)) - 40;
    const int x2 = static_cast<int>(random.Below(spread)) - spread / 4;
    const int y2 = n % 7 == 0 ? y1 : static_cast<int>(random.Below(120)) - 40;
    const int lo = static_cast<int>(random.Below(h / 2)), hi = lo + static_cast<int>(random.Below(h - lo));
    ASSERT_NO_FATAL_FAILURE(ExpectRowWalk(w, h, x1, y1, x2, y2, lo, hi, [&](std::vector<std::uint8_t>* cells) {
      return ShallowBlockRun{cells, w, h};
    }));
  }
}

// The diagonal corner sweeps drawn turned sweep the buffer's rows, which
// a quarter turn makes the shape's columns: on masks of screens, both ways
// round, flat and narrow ones, at the ticks of a run.
TEST(FadeProcedures, TurnedDiagonalCornerSweepsMatchTurningThePlainMask) {
  const int sizes[][2] = {{1921, 1081}, {1366, 768}, {641, 361}, {513, 385}, {400, 3}, {97, 1}, {300, 299}};
  for (const auto& [name, procedure] : {std::pair{"SmoothDiagonalIn", &effects::SmoothDiagonalInAs},
                                        std::pair{"SmoothDiagonalOut", &effects::SmoothDiagonalOutAs}}) {
    for (const auto& s : sizes) {
      for (int turned = 0; turned < 2; ++turned) {
        const int w = s[turned], h = s[1 - turned];
        for (int p = 5; p <= 100; p += w * h > 500000 ? 15 : 5) {
          ExpectTurnedDrawingMatches(
              w, h, [&](std::uint8_t* cells, detail::TkfxTurn turn) { procedure(cells, w, h, p, turn); },
              std::string(name) + " " + std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(p) +
                  " %");
        }
      }
    }
  }
}

// The rotate sweeps drawn turned a quarter sweep the shape's columns, where
// the rays to the top edge stop at their ends and those past the left edge
// shrink: on masks of screens both ways round, square, flat and narrow ones,
// at every tick of a run and the percents where the rays pass the corners.
TEST(FadeProcedures, TurnedRotateSweepsMatchTurningThePlainMask) {
  const int sizes[][2] = {{1921, 1081}, {641, 361}, {300, 300}, {301, 300}, {400, 3}, {97, 1}, {2, 150}};
  for (const auto& [name, plain] :
       {std::pair{"RotateSlide", &effects::RotateSlide}, std::pair{"RotateFade", &effects::RotateFade},
        std::pair{"RotateSmooth", &effects::RotateSmooth}}) {
    const effects::TkfxTurnedFadeProc turned = effects::TurnedFadeProcedure(plain);
    ASSERT_NE(turned, nullptr) << name;
    for (const auto& s : sizes) {
      for (int flip = 0; flip < 2; ++flip) {
        const int w = s[flip], h = s[1 - flip];
        std::vector<int> percents;
        for (int p = 5; p <= 100; p += w * h > 500000 ? 15 : 5) percents.push_back(p);
        // Ray n at the top-right corner, at the top-left one and just past it.
        for (const int rays : {h, w + h, w + h + 1})
          percents.push_back(std::min(100, (100 * rays + w + h - 1) / (w + h) / 2));
        for (const int p : percents) {
          ExpectTurnedDrawingMatches(
              w, h,
              [&](std::uint8_t* cells, detail::TkfxTurn turn) {
                if (turn == detail::TkfxTurn::kNone) {
                  plain(cells, w, h, p);
                } else {
                  turned(cells, w, h, p, turn);
                }
              },
              std::string(name) + " " + std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(p) +
                  " %");
        }
      }
    }
  }
}

}  // namespace
}  // namespace pictova::transitions
