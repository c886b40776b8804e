#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "imaging/despeckle_transform.h"
#include "imaging/encrypt_transform.h"
#include "imaging/image_manager.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

constexpr TDibFormat kFormats[] = {ifColor24, ifColor256, ifGrayShades256, ifColor16, ifGrayShades16,
                                   ifBilevel};

// The row exchanges written independently: the generator in Python's
// arbitrary-precision integers and reals, the seed from the password's bytes.
// Prints, per height, the source row found at each row after the scramble.
constexpr const char* kReferenceScramble = R"(
import os, sys
seed = sum(os.fsencode(sys.argv[1]))
for height in map(int, sys.argv[2:]):
    state = seed
    rows = list(range(height))
    n = height
    flagged = [False] * n
    count = 0
    for j in range(n):
        if count >= n // 2:
            break
        if flagged[j]:
            continue
        flagged[j] = True
        while True:
            state = (state * 134775813 + 1) % 2**32
            c = j + int(state / 2**32 * (n - j))
            if not flagged[c]:
                break
        rows[j], rows[c] = rows[c], rows[j]
        flagged[c] = True
        count += 1
    print(' '.join(map(str, rows)))
)";

// A one-pixel-wide true-colour image whose row y holds the number y.
void NumberedRows(TDibGraphic& image, int height) {
  image.NewImage(1, height, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < height; ++y) image.SetPixel(0, y, static_cast<TRgbValue>(y));
}

TEST(ScrambleTest, RowExchangesMatchAnIndependentGenerator) {
  PICTOVA_REQUIRE_TOOL("python3");
  const std::vector<int> heights = {1, 2, 3, 4, 10, 17, 100, 257, 1000, 4099};
  TImageManager manager;
  for (const std::string password : {"", "a", "secret", "terces", "P\xC3\xA4sswort", "0123456789abcdefghij"}) {
    std::vector<std::string> args = {password};
    for (int h : heights) args.push_back(std::to_string(h));
    const auto r = pictova::test::Python(kReferenceScramble, args);
    ASSERT_TRUE(r.ok()) << r.err;
    std::istringstream lines(r.out);
    for (int h : heights) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream want(line);
      TDibGraphic image, scrambled;
      NumberedRows(image, h);
      manager.ApplyEncrypt(image, scrambled, password);
      for (int y = 0; y < h; ++y) {
        int source_row = -1;
        want >> source_row;
        ASSERT_EQ(static_cast<int>(scrambled.GetPixel(0, y)), source_row) << "height " << h << " row " << y;
      }
    }
  }
}

TEST(ScrambleTest, ScramblingTwiceRestoresEveryByteOfEveryFormat) {
  for (TDibFormat format : kFormats) {
    for (int height : {1, 2, 3, 8, 33}) {
      for (bool columns : {false, true}) {
        TDibGraphic image;
        test::FillPattern(image, 13, height, format, 50 + height);
        TEncryptTransform scramble;
        scramble.Seed = 1234;
        scramble.ScrambleColumns = columns;
        TDibGraphic once, twice;
        scramble.ApplyOnDest(image, once);
        if (height >= 8) {
          EXPECT_NE(std::memcmp(once.Bits(), image.Bits(), image.ImageSize()), 0);
        }
        scramble.ApplyOnDest(once, twice);
        ASSERT_EQ(twice.ImageFormat(), format);
        EXPECT_EQ(std::memcmp(twice.Bits(), image.Bits(), image.ImageSize()), 0)
            << int(format) << " height " << height << " columns " << columns;
        // In place, with source and destination the same image.
        scramble.ApplyOnDest(once, once);
        EXPECT_EQ(std::memcmp(once.Bits(), image.Bits(), image.ImageSize()), 0);
      }
    }
  }
}

TEST(ScrambleTest, SmallHeightsSeedsAndThePasswordSum) {
  TPseudoRandomGenerator generator;
  EXPECT_EQ(generator.NextState(), 1);
  EXPECT_EQ(generator.NextState(), 134775814);
  TPseudoRandomGenerator zero;
  EXPECT_EQ(zero.RandomBelow(10), 0);  // 1 / 2^32 x 10

  TImageManager manager;
  TDibGraphic one, out;
  NumberedRows(one, 1);
  manager.ApplyEncrypt(one, out, "x");
  EXPECT_EQ(out.GetPixel(0, 0), 0u);
  TDibGraphic two;
  NumberedRows(two, 2);
  manager.ApplyEncrypt(two, out, "x");
  EXPECT_EQ(out.GetPixel(0, 0), 1u);
  EXPECT_EQ(out.GetPixel(0, 1), 0u);
  TDibGraphic three;
  NumberedRows(three, 3);
  manager.ApplyEncrypt(three, out, "anything");
  int stayed = 0;
  for (int y = 0; y < 3; ++y) stayed += out.GetPixel(0, y) == static_cast<TRgbValue>(y);
  EXPECT_EQ(stayed, 1);

  EXPECT_EQ(TImageManager::PasswordSeed(""), 0u);
  EXPECT_EQ(TImageManager::PasswordSeed("A"), 65u);
  EXPECT_EQ(TImageManager::PasswordSeed("\xFF"), 255u);  // bytes count unsigned
  TDibGraphic image, a, b;
  test::FillPattern(image, 5, 40, ifColor24, 8);
  manager.ApplyEncrypt(image, a, "listen");
  manager.ApplyEncrypt(image, b, "silent");
  EXPECT_EQ(std::memcmp(a.Bits(), b.Bits(), a.ImageSize()), 0);

  // Blocks: rows below the last whole block stay where they are.
  TDibGraphic rows;
  NumberedRows(rows, 11);
  TEncryptTransform blocks;
  blocks.Seed = 77;
  blocks.BlockHeight = 3;
  blocks.ApplyOnDest(rows, out);
  for (int y = 9; y < 11; ++y) EXPECT_EQ(out.GetPixel(0, y), static_cast<TRgbValue>(y));
  for (int y = 0; y < 9; ++y) EXPECT_EQ(out.GetPixel(0, y) % 3, static_cast<TRgbValue>(y % 3));
}

// A black-and-white image (index 0 black, 1 white) from rows of '#' (black)
// and '.' (white).
void Bilevel(TDibGraphic& image, const std::vector<std::string>& rows) {
  image.NewImage(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), ifBilevel, nullptr, 0, 0);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      image.SetPaletteIndex(static_cast<int>(x), static_cast<int>(y), rows[y][x] == '#' ? 0 : 1);
}

std::vector<std::string> Rows(const TDibGraphic& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.GetHeight(); ++y) {
    std::string row;
    for (int x = 0; x < image.GetWidth(); ++x) row += image.GetPaletteIndex(x, y) == 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(DespeckleTest, RemovesIsolatedPixelsAndKeepsShapes) {
  const std::vector<std::string> before = {
      "............",  //
      "............",  //
      ".......###..",  //
      "..##...#.#..",  //
      "..##...###..",  //
      "............",  //
      ".........#..",  //
      "....#.......",  //
      "...#.#......",  //
      "....#.......",  //
      "............",  //
      "............",  //
  };
  TDibGraphic image, out;
  Bilevel(image, before);
  TDespeckleTransform despeckle;  // mode 1: no equal direct neighbour
  despeckle.ApplyOnDest(image, out);
  std::vector<std::string> after = before;
  after[6][9] = '.';  // the lone pixel goes
  after[3][8] = '#';   // so does the hole in the ring
  after[7] = "............";  // the diamond touches itself only at corners
  after[8] = "....#.......";
  after[9] = "............";
  EXPECT_EQ(Rows(out), after);
  EXPECT_EQ(despeckle.ChangedPixels, 7);

  // Mode 0 also wants the diagonal neighbours to differ.
  despeckle.DespeckleMode = 0;
  despeckle.ApplyOnDest(image, out);
  after = before;
  after[6][9] = '.';
  after[3][8] = '#';
  EXPECT_EQ(Rows(out), after);
  EXPECT_EQ(despeckle.ChangedPixels, 2);

  // Mode 2 takes pixels with at most two equal direct neighbours: the
  // square's corners go too.
  despeckle.DespeckleMode = 2;
  despeckle.ApplyOnDest(image, out);
  EXPECT_EQ(out.GetPaletteIndex(2, 3), 1);
}

TEST(DespeckleTest, OtherFormatsAndTinyImagesAreCopies) {
  TDibGraphic colour, out;
  test::FillPattern(colour, 20, 20, ifColor16, 3);
  TDespeckleTransform despeckle;
  despeckle.ApplyOnDest(colour, out);
  EXPECT_EQ(out.ImageFormat(), ifColor16);
  EXPECT_EQ(std::memcmp(out.Bits(), colour.Bits(), colour.ImageSize()), 0);
  EXPECT_EQ(despeckle.ChangedPixels, 0);
  TDibGraphic thin;
  Bilevel(thin, {"#.#.#", ".#.#."});
  despeckle.ApplyOnDest(thin, out);
  EXPECT_EQ(Rows(out), Rows(thin));
  EXPECT_EQ(despeckle.ChangedPixels, 0);
  // Outside the row being read counts as index 0: a black speck next to the
  // top or left edge keeps that neighbour and stays.
  TDibGraphic edge;
  Bilevel(edge, {"......", ".#....", "......", "......"});
  despeckle.ApplyOnDest(edge, out);
  EXPECT_EQ(Rows(out), Rows(edge));
}

}  // namespace
}  // namespace pictova::imaging
