/*
 * Builds the five start-up palettes in one function-local static, so they are made on the first
 * DefaultPalette call and shared after that; DefaultPalette only picks one by format.
 */
#include "imaging/default_palettes.h"

#include "imaging/errors.h"

namespace pictova::imaging {

namespace {

void Set(TLogPalette& p, int i, int r, int g, int b) {
  p.palPalEntry[i] = TPaletteEntry{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(b), 0};
}

constexpr int kVga16[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// 6-bit VGA DAC level widened to 8 bits.
int Widen(int v) { return v * 4 + v / 16; }

struct Palettes {
  TLogPalette bilevel, gray16, gray256, color16, color256;

  Palettes() {
    for (TLogPalette* p : {&bilevel, &gray16, &gray256, &color16, &color256}) {
      p->palVersion = kPaletteVersion;
    }
    bilevel.palNumEntries = 2;
    Set(bilevel, 0, 0, 0, 0);
    Set(bilevel, 1, 255, 255, 255);
    gray16.palNumEntries = 16;
    // 17 * 15 = 255, so the 16 grays are evenly spaced from black to white.
    for (int i = 0; i < 16; ++i) Set(gray16, i, 17 * i, 17 * i, 17 * i);
    gray256.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) Set(gray256, i, i, i, i);
    color16.palNumEntries = 16;
    for (int i = 0; i < 16; ++i) Set(color16, i, kVga16[i][0], kVga16[i][1], kVga16[i][2]);
    BuildColor256();
  }

  void BuildColor256() {
    color256.palNumEntries = 256;
    // Layout: entries 0..15 repeat the 16 VGA colours, 16..31 hold 16 widened grays, 32..247 hold
    // nine runs of 24 hues (216 entries), and 248..255 are black.
    for (int i = 0; i < 16; ++i) Set(color256, i, kVga16[i][0], kVga16[i][1], kVga16[i][2]);
    constexpr int kGrays[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
      const int g = Widen(kGrays[i]);
      Set(color256, 16 + i, g, g, g);
    }
    // Nine runs (maximum M, minimum m, intermediate q1 < q2 < q3) of 24 hues
    // walking round the colour wheel.
    constexpr int kRuns[9][5] = {{63, 0, 16, 31, 47},  {63, 31, 39, 47, 55}, {63, 45, 49, 54, 58},
                                 {28, 0, 7, 14, 21},   {28, 14, 17, 21, 24}, {28, 20, 22, 24, 26},
                                 {16, 0, 4, 8, 12},    {16, 8, 10, 12, 14},  {16, 11, 12, 13, 15}};
    int index = 32;
    for (const auto& run : kRuns) {
      const int M = run[0], m = run[1], q1 = run[2], q2 = run[3], q3 = run[4];
      // Each run goes from blue through magenta, red, yellow, green and cyan back towards blue,
      // raising or lowering one channel per step through q1, q2 and q3 while the other two sit at
      // M and m.
      const int hues[24][3] = {{m, m, M},   {q1, m, M},  {q2, m, M},  {q3, m, M},  {M, m, M},
                               {M, m, q3},  {M, m, q2},  {M, m, q1},  {M, m, m},   {M, q1, m},
                               {M, q2, m},  {M, q3, m},  {M, M, m},   {q3, M, m},  {q2, M, m},
                               {q1, M, m},  {m, M, m},   {m, M, q1},  {m, M, q2},  {m, M, q3},
                               {m, M, M},   {m, q3, M},  {m, q2, M},  {m, q1, M}};
      for (const auto& h : hues) Set(color256, index++, Widen(h[0]), Widen(h[1]), Widen(h[2]));
    }
    // 32 + 9 * 24 = 248, so this fills the last eight entries.
    for (; index < 256; ++index) Set(color256, index, 0, 0, 0);
  }
};

const Palettes& All() {
  // C++ runs this constructor once, even when several threads make the first call together.
  static const Palettes palettes;
  return palettes;
}

}  // namespace

const TLogPalette& DefaultPalette(TDibFormat format) {
  const Palettes& p = All();
  switch (format) {
    case ifBilevel:
      return p.bilevel;
    case ifGrayShades16:
      return p.gray16;
    case ifGrayShades256:
      return p.gray256;
    case ifColor16:
      return p.color16;
    case ifColor256:
      return p.color256;
    // ifColor24 and any value above it have no palette.
    default:
      throw EZuzezeriError("Internal error: Invalid image format");
  }
}

}  // namespace pictova::imaging
