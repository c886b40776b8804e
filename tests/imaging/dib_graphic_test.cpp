/*
 * Tests the bitmap class and its helpers: format names, bit counts and row strides, the fixed
 * default palettes, the layouts and size limits of NewImage, pixels by colour and by palette
 * index, resolution, transparency, and copying with Assign and AssignMoved. It also covers the
 * pixel pool, which hands out zeroed 16-byte-aligned blocks that outlive the pool. Per-thread
 * pixel caps may only lower the whole-image maximum, and TLargeImageScope lets one taking-part
 * thread at a time create a large picture. ErrorOf turns an expected exception into its message,
 * so the tests can compare error texts.
 */
#include "imaging/dib_graphic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "image_test_util.h"
#include "imaging/default_palettes.h"
#include "imaging/errors.h"
#include "imaging/pixel_memory.h"

namespace pictova::imaging {
namespace {

// Runs f and returns the message of an E that it throws, or "<no error>" if it returns normally.
// Any other exception type passes through to the test.
template <class E>
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(DibFormatTest, NamesBitCountsAndStrides) {
  EXPECT_EQ(ImageFormatName(ifBilevel), "Black and white");
  EXPECT_EQ(ImageFormatName(ifGrayShades16), "16 shades of gray");
  EXPECT_EQ(ImageFormatName(ifGrayShades256), "256 shades of gray");
  EXPECT_EQ(ImageFormatName(ifColor16), "16 color");
  EXPECT_EQ(ImageFormatName(ifColor256), "256 color");
  EXPECT_EQ(ImageFormatName(ifColor24), "True color");
  // Format value 6 is not a format. Its name is empty, while asking the bit count of format 9
  // throws.
  EXPECT_EQ(ImageFormatName(static_cast<TDibFormat>(6)), "");
  EXPECT_EQ(ImageFormatBitCount(ifGrayShades16), 4);
  EXPECT_EQ(ErrorOf<EZuzezeriError>([] { ImageFormatBitCount(static_cast<TDibFormat>(9)); }),
            "Internal error: Invalid image format");
  EXPECT_EQ(BitCountToImageFormat(4), ifColor16);
  EXPECT_EQ(BitCountToImageFormat(8), ifColor256);
  EXPECT_EQ(ErrorOf<EZuzezeriError>([] { BitCountToImageFormat(16); }), "Unsupported bit count");
  // Each row's bits are rounded up to whole bytes and then to a multiple of 4. For example, 10 x
  // 24 bits is 30 bytes, which becomes 32. 33 x 1 bit is 5 bytes, which becomes 8. 3 x 4 bits is 2
  // bytes, which becomes 4.
  EXPECT_EQ(DibRowStride(10, 24), 32);
  EXPECT_EQ(DibRowStride(10, 1), 4);
  EXPECT_EQ(DibRowStride(33, 1), 8);
  EXPECT_EQ(DibRowStride(3, 4), 4);
  // 2e9 x 3 bytes is 6e9, which needs more than 32 bits.
  EXPECT_EQ(DibRowStride(2'000'000'000, 24), 6'000'000'000);  // no 32-bit wrap
  // The lowest byte and the third byte trade places.
  EXPECT_EQ(RgbValueToColorRef(0x00112233), 0x00332211u);
  std::uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
  // Bytes 0 and 2 of each whole triple are swapped. The seventh byte is not part of a triple and
  // stays where it is.
  SwapRgbTriples(bytes, sizeof bytes);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 7), (std::vector<int>{3, 2, 1, 6, 5, 4, 7}));
}

TEST(DefaultPaletteTest, FixedPalettes) {
  const TLogPalette& c16 = DefaultPalette(ifColor16);
  EXPECT_EQ(c16.palNumEntries, 16);
  EXPECT_EQ(c16.palPalEntry[6].peRed, 0xAA);
  EXPECT_EQ(c16.palPalEntry[6].peGreen, 0x55);
  EXPECT_EQ(DefaultPalette(ifGrayShades16).palPalEntry[15].peBlue, 255);
  // Entry 1 is 17 and entry 15 is 255, which is consistent with 17 per step.
  EXPECT_EQ(DefaultPalette(ifGrayShades16).palPalEntry[1].peBlue, 17);
  const TLogPalette& c256 = DefaultPalette(ifColor256);
  EXPECT_EQ(c256.palVersion, 0x300);
  // Gives entry i as {red, green, blue}, for comparing with a vector.
  auto rgb = [&](int i) {
    return std::vector<int>{c256.palPalEntry[i].peRed, c256.palPalEntry[i].peGreen,
                            c256.palPalEntry[i].peBlue};
  };
  EXPECT_EQ(rgb(12), (std::vector<int>{0xFF, 0x55, 0x55}));
  EXPECT_EQ(rgb(16), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(17), (std::vector<int>{20, 20, 20}));   // level 5
  EXPECT_EQ(rgb(31), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb(32), (std::vector<int>{0, 0, 255}));    // (m, m, M) of the first run
  EXPECT_EQ(rgb(33), (std::vector<int>{65, 0, 255}));   // q1 = 16 widens to 65
  EXPECT_EQ(rgb(44), (std::vector<int>{255, 255, 0}));  // (M, M, m)
  EXPECT_EQ(rgb(56), (std::vector<int>{125, 125, 255}));  // second run starts at m = 31
  EXPECT_EQ(rgb(104), (std::vector<int>{0, 0, 113}));   // fourth run: M = 28
  EXPECT_EQ(rgb(247), (std::vector<int>{44, 48, 65}));  // last run's (m, q1, M)
  EXPECT_EQ(rgb(248), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(255), (std::vector<int>{0, 0, 0}));
}

TEST(DibGraphicTest, NewImageIsEmpty) {
  TDibGraphic image;
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_TRUE(image.GetEmpty());
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  EXPECT_EQ(image.FrameCount(), 0);
  EXPECT_EQ(image.CurrentFrame(), -1);
  EXPECT_FALSE(image.Animate());
  EXPECT_EQ(image.FrameInterval(), 200);
  EXPECT_EQ(image.LoadIndex(), 1);
  EXPECT_EQ(image.TransparentPixel(), 2);
  EXPECT_EQ(image.TransparentColor(), 0x00FFFFFFu);
  // The unary + turns the captureless lambdas into function pointers, so both fit in one
  // initializer list. Both setters must refuse, with the message exactly as it is spelled.
  for (auto f : {+[](TDibGraphic& i) { i.SetWidth(3); }, +[](TDibGraphic& i) { i.SetHeight(3); }}) {
    EXPECT_EQ(ErrorOf<EZuzezeriError>([&] { f(image); }),
              "Dimensions must be change with the NewImage method");
  }
}

// Expected strides and palette sizes. 5 bytes of 256-colour pixels round up to 8. Nine 4-bit
// pixels take 4.5 bytes, which round up to 5 and then to 8. One 8-bit grey pixel rounds up to 4.
// True colour has no palette entries.
TEST(DibGraphicTest, NewImageLayouts) {
  struct Case {
    int w, h;
    TDibFormat format;
    int stride, palette_entries;
  } cases[] = {
      {10, 3, ifColor24, 32, 0}, {10, 3, ifBilevel, 4, 2},       {3, 1, ifGrayShades16, 4, 16},
      {5, 2, ifColor256, 8, 256}, {9, 2, ifColor16, 8, 16},       {1, 1, ifGrayShades256, 4, 256},
  };
  for (const Case& c : cases) {
    TDibGraphic image;
    image.NewImage(c.w, c.h, c.format, nullptr, 0, 0);
    const TBitmapInfoHeader& h = image.BitmapInfo().bmiHeader;
    EXPECT_EQ(image.RowStride(), c.stride);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biPlanes, 1);
    // The image size is stride times height. For 10x3 true colour that is 32 x 3 = 96.
    EXPECT_EQ(h.biSizeImage, static_cast<std::uint32_t>(c.stride * c.h));
    EXPECT_EQ(h.biClrUsed, static_cast<std::uint32_t>(c.palette_entries));
    EXPECT_EQ(image.GetLogPalette().palNumEntries, c.palette_entries);
    // The default resolution is 96 dpi, stored as 3780 pixels per metre: 96 / 0.0254 is about
    // 3779.5.
    EXPECT_EQ(image.GetXDpi(), 96);
    EXPECT_EQ(h.biXPelsPerMeter, 3780);
    // NewImage zeroes every byte, padding included.
    for (std::size_t i = 0; i < image.ImageSize(); ++i) ASSERT_EQ(image.Bits()[i], 0);
  }
  TDibGraphic gray;
  gray.NewImage(3, 1, ifGrayShades16, nullptr, 0, 0);
  gray.SetPaletteIndex(0, 0, 0xA);
  gray.SetPaletteIndex(1, 0, 0x3);
  // Two 4-bit pixels share a byte, with pixel 0 in the high nibble, so 0xA and then 0x3 give 0xA3.
  EXPECT_EQ(gray.Bits()[0], 0xA3);  // pixel 0 in the high nibble
  TDibGraphic mono;
  mono.NewImage(10, 2, ifBilevel, nullptr, 0, 0);
  mono.SetPixel(0, 0, 0xFFFFFF);
  mono.SetPixel(9, 1, 0xFFFFFF);
  EXPECT_EQ(mono.ScanLine(0)[0], 0x80);  // the leftmost pixel is the top bit
  // Rows are stored bottom-up, so with two rows of 4 bytes, row 1 takes bytes 0..3. x = 9 falls in
  // byte 1 as its second-highest bit, 0x40.
  EXPECT_EQ(mono.Bits()[0 * 4 + 1], 0x40);  // row y = 1 is stored first
  TDibGraphic rgb;
  rgb.NewImage(2, 2, ifColor24, nullptr, 0, 0);
  rgb.SetPixel(1, 0, MakeRgbValue(0x11, 0x22, 0x33));
  const std::uint8_t* top = rgb.ScanLine(0);
  // ScanLine(0) of a 2-row image starts one stride in, at the second stored row.
  EXPECT_EQ(top, rgb.Bits() + rgb.RowStride());
  // Pixel 1 starts at byte 3 and is stored blue, green, red, so byte 3 holds 0x33 and byte 5 holds
  // 0x11.
  EXPECT_EQ(top[3], 0x33);  // blue first
  EXPECT_EQ(top[5], 0x11);
}

TEST(DibGraphicTest, BadSizesAndFormatsLeaveTheImageEmpty) {
  TDibGraphic image;
  image.NewImage(4, 4, ifColor24, nullptr, 0, 0);
  EXPECT_EQ(ErrorOf<EZuzezeriError>([&] { image.NewImage(10, 3, static_cast<TDibFormat>(6), nullptr, 0, 0); }),
            "Internal error: Invalid image format");
  // A failed NewImage leaves the image empty, not holding its previous 4x4 picture.
  EXPECT_TRUE(image.IsEmpty());
  image.NewImage(4, 4, ifColor24, nullptr, 0, 0);
  EXPECT_THROW(image.NewImage(0, 5, ifColor24, nullptr, 0, 0), EZuzezeriError);
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_THROW(image.NewImage(-3, 5, ifColor24, nullptr, 0, 0), EZuzezeriError);
  // A header claiming 65535 x 65535 pixels is refused before any memory is taken.
  EXPECT_EQ(ErrorOf<EZuzezeriError>([&] { image.NewImage(65535, 65535, ifColor24, nullptr, 0, 0); }),
            "Image too large: 65535 x 65535 pixels");
  EXPECT_TRUE(image.IsEmpty());
}

TEST(PixelPoolTest, BlocksAreZeroApartAndOutliveThePool) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::vector<std::pair<TPixelMemory, std::size_t>> blocks;
  {
    // Two slabs' worth: the first large block no longer fits the first.
    TPixelPool pool(3 * kMiB);
    // The requests include single bytes and odd sizes such as 7003, so rounding and alignment are
    // both exercised. Rounded to 16-byte units, the total is about 2.45 MiB, within the 3 MiB
    // given to the pool.
    const std::pair<int, std::size_t> asked[] = {{60, 21840}, {40, 1}, {30, 7003}, {2, kMiB / 2}};
    for (const auto& [count, bytes] : asked) {
      for (int i = 0; i < count; ++i) {
        TPixelMemory block = pool.Allocate(bytes);
        // A refused allocation gives an empty TPixelMemory, which converts to false.
        ASSERT_TRUE(block) << bytes;
        blocks.emplace_back(std::move(block), bytes);
      }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto& [block, bytes] = blocks[i];
      // Each block must be 16-byte aligned and start zeroed. It is then filled with i % 251 + 1, a
      // value in 1..251 and never 0. If two blocks overlapped, the later fill would show in the
      // checks below.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % 16, 0u);
      for (std::size_t b = 0; b < bytes; ++b) ASSERT_EQ(block.Data()[b], 0) << i;
      std::memset(block.Data(), static_cast<int>(i % 251 + 1), bytes);
    }
  }
  // Every block keeps its own bytes after the pool is gone, and they are
  // let go on another thread than the one that carved them.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& [block, bytes] = blocks[i];
    // The first and last bytes of each block are checked after the pool has been destroyed.
    ASSERT_EQ(block.Data()[0], i % 251 + 1) << i;
    ASSERT_EQ(block.Data()[bytes - 1], i % 251 + 1) << i;
  }
  // Half of the blocks are released on a new thread, and the rest on this one.
  std::thread([&] { blocks.resize(blocks.size() / 2); }).join();
  blocks.clear();
}

TEST(PixelPoolTest, RefusesWhatItIsNotFor) {
  struct Case {
    std::size_t expected, taken, bytes;
  } cases[] = {
      {1 << 20, 0, 0},                // nothing
      {4 << 20, 0, (512 << 10) + 1},  // beyond a small image
      {100, 0, 101},                  // more than expected
      {100, 96, 1},                   // expected bytes used up (blocks count in 16s)
  };
  for (const Case& c : cases) {
    TPixelPool pool(c.expected);
    // A first block is taken only when taken is non-zero, and that allocation must succeed.
    TPixelMemory taken = c.taken != 0 ? pool.Allocate(c.taken) : TPixelMemory();
    EXPECT_EQ(c.taken != 0, static_cast<bool>(taken));
    // For {100, 96, 1}, the single byte counts as 16, and 96 + 16 = 112 is more than 100.
    EXPECT_FALSE(pool.Allocate(c.bytes)) << c.expected << " " << c.bytes;
  }
}

TEST(DibGraphicTest, OneNewImageTakesItsPixelsFromAGivenPool) {
  // A reader's image: it writes the pixels, the padding must be zero.
  struct TReader : TDibGraphic {
    using TDibGraphic::NewImageToOverwrite;
  };
  // A 10x3 true-colour image is 32 x 3 = 96 bytes, so the pool holds exactly three.
  TPixelPool pool(3 * 96);  // three 10 x 3 true-colour images
  TReader image;
  // The pool applies to the next image only.
  image.TakeNextPixelsFrom(&pool);
  image.NewImageToOverwrite(10, 3, ifColor24, nullptr, 0, 0);
  // The reader fills only the pixels, so the two padding bytes of each row must already be zero.
  for (std::size_t i = 0; i < image.ImageSize(); ++i) ASSERT_EQ(image.Bits()[i], 0);
  image.SetPixel(9, 2, MakeRgbValue(1, 2, 3));
  // The next ones take the heap again: after a NewImage, after a failing
  // one, and when the pool has no room.
  image.NewImage(10, 3, ifColor24, nullptr, 0, 0);
  // This request is dropped when the following NewImage fails, so the image after it takes the
  // heap as well.
  image.TakeNextPixelsFrom(&pool);
  EXPECT_THROW(image.NewImage(0, 3, ifColor24, nullptr, 0, 0), EZuzezeriError);
  image.NewImage(10, 3, ifColor24, nullptr, 0, 0);
  // Only the first image used the pool, so two blocks are left, and then none.
  EXPECT_TRUE(pool.Allocate(96));
  EXPECT_TRUE(pool.Allocate(96));
  EXPECT_FALSE(pool.Allocate(96));
  TDibGraphic other;
  // The pool is now full, so this image falls back to the heap and still gets 96 zeroed bytes.
  other.TakeNextPixelsFrom(&pool);
  other.NewImage(10, 3, ifColor24, nullptr, 0, 0);
  EXPECT_EQ(other.ImageSize(), 96u);
  for (std::size_t i = 0; i < other.ImageSize(); ++i) ASSERT_EQ(other.Bits()[i], 0);
}

TEST(DibGraphicTest, ThreadPixelCapsLowerTheCapForTheirThreadOnly) {
  TDibGraphic image;
  {
    constexpr std::uint64_t kLower = std::uint64_t{1} << 26;
    TThreadPixelCap outer(kLower);
    // The effective limit is the lower of the thread cap and the whole-image maximum.
    EXPECT_EQ(EffectiveMaxImagePixels(), kLower);
    {
      TThreadPixelCap one_load(1000);
      // 100 x 11 = 1100 pixels is over the cap of 1000, while 100 x 10 = 1000 is allowed, so the
      // cap is inclusive.
      EXPECT_EQ(ErrorOf<EZuzezeriError>([&] { image.NewImage(100, 11, ifColor24, nullptr, 0, 0); }),
                "Image too large: 100 x 11 pixels");
      image.NewImage(100, 10, ifColor24, nullptr, 0, 0);
      // Another thread keeps the whole-image cap.
      std::thread other([] {
        TDibGraphic big;
        big.NewImage(1000, 1000, ifBilevel, nullptr, 0, 0);
        EXPECT_FALSE(big.IsEmpty());
      });
      other.join();
      // A thread cap above the whole-image one does not raise it.
      TThreadPixelCap above(MaxImagePixels() * 2);
      EXPECT_EQ(EffectiveMaxImagePixels(), MaxImagePixels());
    }
    // Leaving the inner scope restores the outer cap.
    EXPECT_EQ(EffectiveMaxImagePixels(), kLower);
    // 16000 x 16000 is 256,000,000 pixels, over the 2^26 = 67,108,864 cap.
    EXPECT_THROW(image.NewImage(16000, 16000, ifBilevel, nullptr, 0, 0), EZuzezeriError);
  }
  EXPECT_EQ(EffectiveMaxImagePixels(), MaxImagePixels());
  // With only the whole-image maximum in force, the same size is accepted.
  image.NewImage(16000, 16000, ifBilevel, nullptr, 0, 0);
  EXPECT_EQ(image.GetWidth(), 16000);
}

TEST(DibGraphicTest, LargePicturesAreTakenInTurnByThreadsThatTakePart) {
  const std::int64_t side = 9000;  // 81 million pixels: large
  std::atomic<int> stage{0};
  std::atomic<bool> second_through{false};
  std::thread first([&] {
    TLargeImageScope scope;
    // The first thread takes the large-picture turn here and keeps it until its scope ends.
    CheckImageSize(side, side);
    CheckImageSize(side, side);  // the turn is held already: no wait
    // The stage counter orders the threads: the first holds the turn (stage 1), then the second
    // passes its small check (stage 2).
    stage = 1;
    while (stage.load() < 2) std::this_thread::yield();
    // The 100 ms give the second thread time to get through, if it were not held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_through.load()) << "the second large picture went in while the first was held";
  });
  while (stage.load() < 1) std::this_thread::yield();
  std::thread second([&] {
    TLargeImageScope scope;
    CheckImageSize(100, 100);  // small pictures never wait
    stage = 2;
    // This call waits until the first thread's scope ends.
    CheckImageSize(side, side);
    second_through = true;
  });
  // Threads that take no part are not held up.
  std::thread outsider([&] {
    while (stage.load() < 2) std::this_thread::yield();
    CheckImageSize(side, side);
  });
  outsider.join();
  first.join();
  second.join();
  EXPECT_TRUE(second_through.load());
  // Scopes nest; the outermost lets go.
  std::atomic<bool> in{false};
  std::thread waits;
  {
    TLargeImageScope outer;
    {
      TLargeImageScope inner;
      // The inner scope ends here, but the outer scope still holds the turn, so the thread below
      // must wait.
      CheckImageSize(side, side);
    }
    waits = std::thread([&] {
      TLargeImageScope scope;
      CheckImageSize(side, side);
      in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(in.load());
  }
  // The join can finish only because the outer scope let go of the turn.
  waits.join();
  EXPECT_TRUE(in.load());
}

TEST(DibGraphicTest, ResolutionIsStoredAsPixelsPerMetre) {
  TDibGraphic image;
  // 72 dpi is stored as 2835 pixels per metre (72 / 0.0254 is about 2834.6), and 300 dpi as 11811.
  image.NewImage(2, 2, ifColor24, nullptr, 72, 300);
  EXPECT_EQ(image.BitmapInfo().bmiHeader.biXPelsPerMeter, 2835);
  EXPECT_EQ(image.GetXDpi(), 72);
  EXPECT_EQ(image.BitmapInfo().bmiHeader.biYPelsPerMeter, 11811);
  EXPECT_EQ(image.GetYDpi(), 300);
  // A resolution of 0 is kept as 0, meaning unknown.
  image.SetXDpi(0);
  EXPECT_EQ(image.GetXDpi(), 0);
}

TEST(DibGraphicTest, PixelsByColourAndIndex) {
  TDibGraphic image;
  image.NewImage(4, 2, ifColor16, nullptr, 0, 0);
  image.SetPaletteIndex(1, 1, 4);
  // Index 4 of the default 16-colour palette is (0xAA, 0, 0).
  EXPECT_EQ(image.GetPixel(1, 1), MakeRgbValue(0xAA, 0, 0));
  image.SetPixel(2, 0, MakeRgbValue(0xAB, 0x01, 0x02));
  // A colour that is not in the palette is stored as index 4.
  EXPECT_EQ(image.GetPaletteIndex(2, 0), 4);
  TDibGraphic rgb;
  rgb.NewImage(2, 2, ifColor24, nullptr, 0, 0);
  EXPECT_EQ(ErrorOf<EZuzezeriError>([&] { rgb.GetPaletteIndex(0, 0); }),
            "The image does not have a palette");
  EXPECT_EQ(ErrorOf<EZuzezeriError>([&] { rgb.SetPaletteIndex(0, 0, 1); }),
            "The image does not have a palette");
}

TEST(DibGraphicTest, GivenPaletteIsCopiedAndCut) {
  TLogPalette palette{};
  palette.palNumEntries = 256;
  // Entry i is (i, 0, 255 - i), so entry 3 is (3, 0, 252).
  for (int i = 0; i < 256; ++i) palette.palPalEntry[i] = TPaletteEntry{std::uint8_t(i), 0, std::uint8_t(255 - i), 0};
  TDibGraphic image;
  image.NewImage(2, 1, ifColor16, &palette, 0, 0);
  // The given 256 entries are cut to the 16 that the format holds.
  EXPECT_EQ(image.GetLogPalette().palNumEntries, 16);
  EXPECT_EQ(image.GetLogPalette().palVersion, 0x300);
  EXPECT_EQ(image.BitmapInfo().bmiColors[3].rgbRed, 3);
  EXPECT_EQ(image.BitmapInfo().bmiColors[3].rgbBlue, 252);
  image.SetPixel(0, 0, MakeRgbValue(200, 0, 55));  // index 200 is beyond the 16 colours
  EXPECT_LT(image.GetPaletteIndex(0, 0), 16);
}

TEST(DibGraphicTest, FillWithColor) {
  TDibGraphic image;
  image.FillWithColor(0x123456);  // empty: nothing
  image.NewImage(5, 3, ifColor24, nullptr, 0, 0);
  image.FillWithColor(0x123456);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(image.GetPixel(x, y), 0x123456u);
}

TEST(DibGraphicTest, TransparentColourByCorner) {
  TDibGraphic image;
  test::FillPattern(image, 4, 3, ifColor24);
  const TRgbValue expected[] = {image.GetPixel(0, 0), image.GetPixel(3, 0), image.GetPixel(0, 2),
                                image.GetPixel(3, 2), 0x00FFFFFF};
  // Modes 0..3 pick the top-left, top-right, bottom-left and bottom-right pixels. Mode 4 gives the
  // fixed white.
  for (int mode = 0; mode <= 4; ++mode) {
    image.SetTransparentPixel(static_cast<std::uint8_t>(mode));
    EXPECT_EQ(image.GetTransparentColor(), expected[mode]);
  }
  image.SetTransparentPixel(5);
  // Mode 5 throws std::runtime_error, while an empty image throws EZuzezeriError instead.
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { image.GetTransparentColor(); }), "Invalid TransparentPixel");
  TDibGraphic empty;
  EXPECT_THROW(empty.GetTransparentColor(), EZuzezeriError);
}

TEST(DibGraphicTest, AssignCopiesPixelsPaletteResolutionAndFrames) {
  TDibGraphic source;
  test::FillPattern(source, 7, 5, ifColor256, 3);
  source.SetXDpi(0);  // unknown stays unknown
  source.SetYDpi(200);
  source.SetFrameInterval(50);
  TDibGraphic copy;
  copy.Assign(&source);
  EXPECT_EQ(test::CountDifferentPixels(copy, source), 0);
  EXPECT_EQ(copy.ImageFormat(), ifColor256);
  // The whole palette structure must match byte for byte.
  EXPECT_EQ(std::memcmp(&copy.GetLogPalette(), &source.GetLogPalette(), sizeof(TLogPalette)), 0);
  EXPECT_EQ(copy.GetXDpi(), 0);
  EXPECT_EQ(copy.GetYDpi(), 200);
  EXPECT_EQ(copy.FrameInterval(), 50);

  // An empty source leaves the pixels and replaces the frames by its own (none).
  TDibGraphic empty;
  copy.Assign(&empty);
  EXPECT_EQ(test::CountDifferentPixels(copy, source), 0);
  // Assign(nullptr) empties the image.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.IsEmpty());
}

TEST(DibGraphicTest, AssignMovedTakesTheContent) {
  TDibGraphic source, reference, target;
  test::FillPattern(source, 6, 4, ifColor16, 5);
  // reference keeps a copy, because AssignMoved empties source.
  reference.Assign(&source);
  test::FillPattern(target, 3, 3, ifColor24, 1);
  target.AssignMoved(source);
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_EQ(target.ImageFormat(), ifColor16);
  EXPECT_EQ(test::CountDifferentPixels(target, reference), 0);
  target.SetPixel(0, 0, MakeRgbValue(0xAA, 0, 0));  // the palette lookup follows the new palette
  EXPECT_EQ(target.GetPaletteIndex(0, 0), 4);
}

}  // namespace
}  // namespace pictova::imaging
