// Thumbnails of files: the size fitted into the box, the file's own size,
// and JPEGs decoded at a reduced scale giving what a full decode gives.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <cmath>

#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/png_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/thumbnail.h"
#include "imaging/resize_transform.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

class ThumbnailTest : public pictova::test::ScratchTest {
 protected:
  // Formats are registered before each test; LoadThumbnail is given only a file name and a box.
  void SetUp() override { RegisterImageFormats(); }
};

// Expected sizes follow the smaller ratio: 4000 x 3000 into 103 x 70 scales by 70 / 3000 to 93.3 x
// 70 and so 93 x 70; pictures that already fit (50 x 30) are not enlarged, and a side that would
// round to 0 (10000 x 1) stays 1.
TEST_F(ThumbnailTest, FitsTheBoxKeepingTheAspectRatio) {
  const struct {
    int width, height, want_width, want_height;
  } cases[] = {
      {4000, 3000, 93, 70}, {3000, 4000, 52, 70},  // 52.5 rounds to the even 52
      {1030, 400, 103, 40}, {103, 70, 103, 70},   {50, 30, 50, 30},
      {10000, 1, 103, 1},   {1, 10000, 1, 70},
  };
  for (const auto& c : cases) {
    const TThumbnailSize size = FitThumbnailSize(c.width, c.height, 103, 70);
    EXPECT_EQ(size.width, c.want_width) << c.width << " x " << c.height;
    EXPECT_EQ(size.height, c.want_height) << c.width << " x " << c.height;
  }
}

// A photo-like picture: smooth light with fine texture, and with `edges`
// sharp colour steps on a grid.
void FillPhoto(TDibGraphic& image, int width, int height, bool edges = false) {
  image.NewImage(width, height, ifColor24, nullptr, 0, 0);
  // A linear congruential generator seeded with 7 gives the same texture on every run; its top
  // four bits minus 8 give noise from -8 to 7.
  std::uint32_t state = 7;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      const double u = double(x) / width, v = double(y) / height;
      // Cells of 97 x 61 pixels alternate like a checkerboard; the odd cells add 40 to red and
      // take 40 from blue.
      const int step = edges && (x / 97 + y / 61) % 2 ? 40 : 0;
      // Each channel is clamped to 0..255 before narrowing, so noise and steps never wrap around.
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(90 + 80 * std::sin(9 * u + 3 * v) + noise + step, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(120 + 60 * std::cos(7 * v) + noise, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(150 + 90 * u * v + noise - step, 0.0, 255.0));
    }
  }
}

TEST_F(ThumbnailTest, ScaledJpegDecodingGivesWhatAFullDecodeGives) {
  for (bool edges : {false, true}) {
    TDibGraphic picture;
    FillPhoto(picture, 1600, 1200, edges);
    TJpegGraphic writer;
    writer.Assign(&picture);
    writer.Quality = 90;
    const auto file = Path(edges ? "edges.jpg" : "photo.jpg");
    writer.SaveToFile(file.string());

    // 1600 x 1200 fitted into 103 x 70 gives 93 x 70; the thumbnail must stay a TJpegGraphic and
    // report the file's own size.
    const TThumbnail thumbnail = LoadThumbnail(file.string(), 103, 70);
    ASSERT_NE(dynamic_cast<TJpegGraphic*>(thumbnail.image.get()), nullptr);
    EXPECT_EQ(thumbnail.source_width, 1600);
    EXPECT_EQ(thumbnail.source_height, 1200);
    ASSERT_EQ(thumbnail.image->GetWidth(), 93);
    ASSERT_EQ(thumbnail.image->GetHeight(), 70);

    TJpegGraphic full;
    full.LoadFromFile(file.string());
    TResizeTransform resize;
    resize.NewWidth = 93;
    resize.NewHeight = 70;
    TJpegGraphic want;
    // The expected result is a full decode resized with TResizeTransform to the same 93 x 70.
    resize.ApplyOnDest(full, want);
    // Block means instead of averaged pixels: rounding. At sharp colour
    // steps the library's reduced chroma transform adds a few levels.
    EXPECT_LE(test::MaxChannelDifference(*thumbnail.image, want), edges ? 8 : 2);
    EXPECT_LT(test::MeanChannelDifference(*thumbnail.image, want), edges ? 0.6 : 0.25);
  }

  // The loaders' own sizing: a 4:3 photo drawn into the whole box.
  const TThumbnail stretched = LoadThumbnail(Path("photo.jpg").string(), 103, 70, [](int, int, int w, int h) {
    return TThumbnailSize{w, h};
  });
  EXPECT_EQ(stretched.image->GetWidth(), 103);
  EXPECT_EQ(stretched.image->GetHeight(), 70);
}

TEST_F(ThumbnailTest, OtherFormatsAreLoadedWhole) {
  TPngGraphic picture;
  // Non-JPEG files are decoded whole and then resized: 300 x 120 into the box gives 103 x 41.2,
  // hence 41, and the result must equal TResizeTransform applied to the whole picture, pixel for
  // pixel.
  FillPhoto(picture, 300, 120);
  const auto file = Path("wide.png");
  picture.SaveToFile(file.string());
  const TThumbnail thumbnail = LoadThumbnail(file.string(), 103, 70);
  ASSERT_NE(dynamic_cast<TPngGraphic*>(thumbnail.image.get()), nullptr);
  EXPECT_EQ(thumbnail.source_width, 300);
  EXPECT_EQ(thumbnail.image->GetWidth(), 103);
  EXPECT_EQ(thumbnail.image->GetHeight(), 41);
  TResizeTransform resize;
  resize.NewWidth = 103;
  resize.NewHeight = 41;
  TDibGraphic want;
  resize.ApplyOnDest(picture, want);
  EXPECT_EQ(test::CountDifferentPixels(*thumbnail.image, want), 0);

  // A zero box side and an unknown extension throw EZuzezeriError; a missing file throws
  // EStreamError.
  EXPECT_THROW(LoadThumbnail(file.string(), 0, 70), EZuzezeriError);
  EXPECT_THROW(LoadThumbnail(Path("missing.png").string(), 103, 70), EStreamError);
  EXPECT_THROW(LoadThumbnail(Path("notes.xyz").string(), 103, 70), EZuzezeriError);
}

TEST_F(ThumbnailTest, LoaderThreadsRefuseDamagedFilesWithoutTakingTheirMemory) {
  // Headers claiming pictures of 300 MB to 1.5 GB in files of a few
  // kilobytes: each thread fails on each file without filling anything of
  // that size, taking the large pictures in turn.
  TJpegGraphic small;
  test::FillPattern(small, 64, 64, ifColor24, 1);
  TMemoryStream jpeg;
  small.SaveToStream(jpeg);
  std::vector<std::uint8_t> bytes = jpeg.Bytes();
  // Walks the JPEG segments from just after the start marker, each step skipping the marker and
  // its stored length, up to the 0xC0 frame header, whose height and width fields are then
  // overwritten.
  for (std::size_t i = 2; i + 8 < bytes.size();) {
    if (bytes[i + 1] == 0xC0) {
      bytes[i + 5] = bytes[i + 7] = 0x4E;  // 20000 x 20000
      bytes[i + 6] = bytes[i + 8] = 0x20;
      break;
    }
    i += 2 + static_cast<std::size_t>(bytes[i + 2] << 8 | bytes[i + 3]);
  }
  pictova::test::WriteBytes(Path("claims.jpg"), bytes);
  // A 128-byte PCX header followed by 4096 bytes of 0xFF data, far less than the size the header
  // claims.
  std::vector<std::uint8_t> pcx(128 + 4096, 0xFF);
  std::fill(pcx.begin(), pcx.begin() + 128, 0);
  pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[65] = 3;
  pcx[8] = 0x2F, pcx[9] = 0x75;    // 30000 wide
  pcx[10] = 0x67, pcx[11] = 0x42;  // 17000 high
  pcx[66] = 0x30, pcx[67] = 0x75;  // 30000 bytes a plane line
  pictova::test::WriteBytes(Path("claims.pcx"), pcx);
  TPngGraphic wide;
  wide.NewImage(1, 1, ifColor24, nullptr, 0, 0);
  wide.SaveToFile(Path("claims.png").string());
  std::vector<std::uint8_t> png = pictova::test::ReadBytes(Path("claims.png"));
  // Width and height in IHDR become 10000 (0x2710) each, and the chunk's CRC is recomputed below,
  // so only the claimed size is wrong.
  png[16] = png[20] = 0;  // IHDR: 10000 x 10000, a valid chunk
  png[17] = png[21] = 0;
  png[18] = png[22] = 0x27;
  png[19] = png[23] = 0x10;
  // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
  // big-endian at offset 29.
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  pictova::test::WriteBytes(Path("claims.png"), png);

  std::atomic<int> refused{0};
  // Four threads each load all three files while peak memory growth is measured; at three bytes a
  // pixel, 20000 x 20000, 30000 x 17000 and 10000 x 10000 would take 1.2 GB, 1.53 GB and 300 MB.
  const long long growth = test::PeakMemoryGrowth([&] {
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t) {
      loaders.emplace_back([&] {
        // Each thread holds one scope across all three of its loads.
        TLargeImageScope large_pictures_in_turn;
        for (const char* name : {"claims.jpg", "claims.pcx", "claims.png"}) {
          try {
            LoadThumbnail(Path(name).string(), 103, 70);
          } catch (const std::exception&) {
            ++refused;
          }
        }
      });
    }
    for (std::thread& t : loaders) t.join();
  });
  // 4 threads times 3 files: every single load must throw.
  EXPECT_EQ(refused.load(), 12);
  if (growth >= 0) {
    // 64 << 20 bytes is 64 MiB, well under any one claimed picture; the bound is checked only when
    // growth is not negative.
    EXPECT_LT(growth, 64ll << 20);
  }
  // Loading the damaged PNG outside the threads must fail with the PNG error type in particular.
  EXPECT_THROW(LoadThumbnail(Path("claims.png").string(), 103, 70), EPNGError);
}

}  // namespace
}  // namespace pictova::imaging
