/*
 * Tests cover the stream and multi-image layer: a memory stream's read, seek and grow rules,
 * loading every stored image as numbered frames or one chosen image, saving several pages,
 * stepping frames on a timer, saving files so a failure keeps the old file, and packing an image
 * as a DIB block. Two small graphic classes defined here act as formats under test: one keeps a
 * count-prefixed stack of RGB images and can append to a stream it wrote, the other throws partway
 * through a save when asked to.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/event_hooks.h"
#include "imaging/file_stream.h"
#include "imaging/packed_dib.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// A tiny format for these tests: "STK", an image count, then per image a
// width and height byte and the RGB bytes. Several images per stream.
class TStackGraphic : public TDibGraphic {
 public:
  const char* ClassName() const override { return "TStackGraphic"; }
  std::unique_ptr<TDibGraphic> CreateNew() const override { return std::make_unique<TStackGraphic>(); }

  // Peeks at the fourth header byte, the image count, and moves back so the load that follows
  // starts again at the header; one byte caps the count at 255.
  int GetImageCount(TStream& stream) override {
    const std::int64_t at = stream.Position();
    std::uint8_t head[4];
    stream.ReadBuffer(head, 4);
    stream.SetPosition(at);
    return head[3];
  }
  // Skips the header, then walks the images counting from 1, reading each one's two size bytes and
  // either decoding it or seeking past its 3*w*h pixel bytes. Example: index 3 in ThreeImages
  // passes the 1x1 image (2+3 bytes) and the 2x1 image (2+6 bytes) first.
  void LoadImageFromStream(TStream& stream, int index) override {
    std::uint8_t head[4];
    stream.ReadBuffer(head, 4);
    for (int i = 1;; ++i) {
      std::uint8_t size[2];
      stream.ReadBuffer(size, 2);
      if (i == index) {
        NewImage(size[0], size[1], ifColor24, nullptr, 0, 0);
        for (int y = 0; y < size[1]; ++y) {
          for (int x = 0; x < size[0]; ++x) {
            std::uint8_t rgb[3];
            stream.ReadBuffer(rgb, 3);
            SetPixel(x, y, MakeRgbValue(rgb[0], rgb[1], rgb[2]));
          }
        }
        return;
      }
      stream.Seek(3 * size[0] * size[1], soCurrent);
    }
  }
  // Records where the header begins so that AppendToStream can find the count byte later; the
  // count starts at 1 for the image written here.
  void SaveToStream(TStream& stream) override {
    header_at_ = stream.Position();
    const std::uint8_t head[4] = {'S', 'T', 'K', 1};
    stream.WriteBuffer(head, 4);
    WriteImage(stream);
  }
  // Needs an earlier SaveToStream by this object into the same stream, since header_at_ points at
  // that header; bumps the count byte in place, then returns to the end and writes the next image
  // there.
  void AppendToStream(TStream& stream) override {
    const std::int64_t end = stream.Position();
    stream.SetPosition(header_at_ + 3);
    std::uint8_t count;
    stream.ReadBuffer(&count, 1);
    ++count;
    // Reading the count moved one byte past it, so step back before overwriting it.
    stream.Seek(-1, soCurrent);
    stream.WriteBuffer(&count, 1);
    stream.SetPosition(end);
    WriteImage(stream);
  }

 private:
  // Width and height are cut to one byte each; pixels follow row by row as red, green, blue.
  void WriteImage(TStream& stream) {
    const std::uint8_t size[2] = {std::uint8_t(GetWidth()), std::uint8_t(GetHeight())};
    stream.WriteBuffer(size, 2);
    for (int y = 0; y < GetHeight(); ++y) {
      for (int x = 0; x < GetWidth(); ++x) {
        const TRgbValue v = GetPixel(x, y);
        const std::uint8_t rgb[3] = {std::uint8_t(RedOf(v)), std::uint8_t(GreenOf(v)), std::uint8_t(BlueOf(v))};
        stream.WriteBuffer(rgb, 3);
      }
    }
  }
  std::int64_t header_at_ = 0;
};

// A one-image format that writes some bytes and then fails when asked to.
class TFlakyGraphic : public TDibGraphic {
 public:
  const char* ClassName() const override { return "TFlakyGraphic"; }
  // The first bytes are always written before the possible throw, so a failed save still leaves
  // output behind; the file tests check that this output never reaches the destination file.
  void SaveToStream(TStream& stream) override {
    stream.WriteBuffer("partial", 7);
    if (fail) throw EZuzezeriError("disk trouble");
    stream.WriteBuffer(" and whole", 10);
  }
  bool fail = false;
};

// Stream holding images of sizes 1x1, 2x1, 3x1 with colours by number.
TMemoryStream ThreeImages() {
  TStackGraphic writer;
  TMemoryStream stream;
  // Because of these two bytes, loading must start at the current position rather than at 0, and
  // header_at_ becomes 2.
  stream.WriteBuffer("xx", 2);  // the images start after other data
  writer.SaveImagesToStream(stream, 3, [](int i) {
    auto image = std::make_shared<TDibGraphic>();
    image->NewImage(i, 1, ifColor24, nullptr, 0, 0);
    image->FillWithColor(MakeRgbValue(i * 10, 0, 0));
    return image;
  });
  stream.SetPosition(2);
  return stream;
}

// Read returns the byte count actually read (2 of 8 asked), ReadBuffer throws EReadError when
// short, seeking before the start throws, and writing past the end grows the stream and leaves
// zeros in the gap (byte 6, size 9).
TEST(StreamTest, MemoryStreamBasics) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetPosition(4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2u);
  EXPECT_STREQ(buf, "ef");
  EXPECT_EQ(s.Size(), 6);
  s.SetPosition(5);
  try {
    s.ReadBuffer(buf, 2);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  EXPECT_THROW(s.Seek(-7, soEnd), EStreamError);
  s.SetPosition(8);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_EQ(s.Bytes()[6], 0);
}

// Each stored image becomes a frame numbered from 1, of the loader's own class; frame 1 is shown,
// OnChange fires once for the load and again only when ShowFrame actually changes the shown frame.
TEST(StreamTest, LoadAllImagesBecomesFrames) {
  TMemoryStream stream = ThreeImages();
  TStackGraphic image;
  int changes = 0;
  image.OnChange = [&](TDibGraphic&) { ++changes; };
  image.SetLoadAllImages(true);
  image.LoadFromStream(stream);
  ASSERT_EQ(image.FrameCount(), 3);
  EXPECT_TRUE(image.LoadAllImages());
  EXPECT_EQ(image.CurrentFrame(), 1);
  EXPECT_EQ(image.GetWidth(), 1);
  EXPECT_EQ(GetDibFrameCount(image), 3);
  EXPECT_EQ(GetDibFrame(image, 3).GetWidth(), 3);
  EXPECT_STREQ(GetDibFrame(image, 2).ClassName(), "TStackGraphic");
  EXPECT_EQ(GetDibFrame(image, 2).GetPixel(1, 0), MakeRgbValue(20, 0, 0));
  try {
    GetDibFrame(image, 4);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Frame 4 does not exist");
  }
  EXPECT_EQ(changes, 1);
  image.ShowFrame(1);  // already shown: nothing
  EXPECT_EQ(changes, 1);
  image.ShowFrame(3);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(image.GetWidth(), 3);
}

// With a single stored image, LoadAllImages switches itself off and no frames are made.
TEST(StreamTest, LoadAllImagesOfASingleImageStream) {
  TStackGraphic writer;
  writer.NewImage(2, 2, ifColor24, nullptr, 0, 0);
  TMemoryStream stream;
  writer.SaveToStream(stream);
  stream.SetPosition(0);
  TStackGraphic image;
  image.SetLoadAllImages(true);
  image.LoadFromStream(stream);
  EXPECT_FALSE(image.LoadAllImages());
  EXPECT_EQ(image.FrameCount(), 0);
  EXPECT_EQ(image.GetWidth(), 2);
}

// A stack with count 0 fails as a missing frame 1, and the Animate setting survives the failure.
TEST(StreamTest, LoadAllImagesOfAnEmptyStackFails) {
  TMemoryStream stream;
  stream.WriteBuffer("STK\0", 4);
  stream.SetPosition(0);
  TStackGraphic image;
  image.SetLoadAllImages(true);
  image.SetAnimate(true);
  try {
    image.LoadFromStream(stream);
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "Frame 1 does not exist");
  }
  EXPECT_EQ(image.FrameCount(), 0);
  EXPECT_TRUE(image.Animate());  // restored although loading failed
}

TEST(StreamTest, LoadIndexPicksOneImage) {
  TMemoryStream stream = ThreeImages();
  TStackGraphic image;
  image.SetLoadIndex(2);
  image.LoadFromStream(stream);
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.FrameCount(), 0);
}

// The plain format saves page 1, asks for page 2 and fails when it must append it, so the callback
// ran twice and the image is left holding page 2, two pixels wide.
TEST(StreamTest, SingleImageFormatRefusesMorePages) {
  TDibGraphic image;
  TMemoryStream stream;
  int asked = 0;
  try {
    image.SaveImagesToStream(stream, 3, [&](int i) {
      ++asked;
      auto page = std::make_shared<TDibGraphic>();
      page->NewImage(i, i, ifColor24, nullptr, 0, 0);
      return page;
    });
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "The TDibGraphic format does not support multiple images");
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(image.GetWidth(), 2);
  image.SaveImagesToStream(stream, 0, nullptr);  // nothing for a count below 1
}

// The source frame belongs to the target itself, yet its content must survive the assignment that
// clears the frames.
TEST(StreamTest, AssignFromOwnFrame) {
  TMemoryStream stream = ThreeImages();
  TStackGraphic image;
  image.SetLoadAllImages(true);
  image.LoadFromStream(stream);
  image.Assign(&image.Frame(2));
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetPixel(0, 0), MakeRgbValue(20, 0, 0));
  EXPECT_EQ(image.FrameCount(), 0);
}

// The timer runs only once Animate is on and frames exist; each tick shows the next frame,
// wrapping from 3 to 1, and takes the shown frame's interval: tick 4 shows frame 2 (40), tick 5
// frame 3, whose interval was never set (200).
TEST(AnimationTest, TimerRunsOnlyWithFramesAndTicksAdvance) {
  TMemoryStream stream = ThreeImages();
  TStackGraphic image;
  image.SetAnimate(true);
  EXPECT_FALSE(image.FrameTimer().Enabled());  // no frames yet
  image.SetLoadAllImages(true);
  image.LoadFromStream(stream);
  EXPECT_TRUE(image.Animate());
  EXPECT_TRUE(image.FrameTimer().Enabled());
  // Showing a frame takes the frame's own interval.
  image.Frame(2).SetFrameInterval(40);
  std::vector<int> shown;
  for (int tick = 0; tick < 4; ++tick) {
    image.AnimationTimer();
    shown.push_back(image.CurrentFrame());
  }
  EXPECT_EQ(shown, (std::vector<int>{2, 3, 1, 2}));
  EXPECT_TRUE(image.FrameTimer().Enabled());
  EXPECT_EQ(image.FrameTimer().Interval(), 40);
  image.AnimationTimer();
  EXPECT_EQ(image.FrameTimer().Interval(), 200);
  image.SetAnimate(false);
  EXPECT_FALSE(image.FrameTimer().Enabled());
}

class FileTest : public pictova::test::ScratchTest {};

// The failed save must leave the old content, no extra file in the directory, and after a later
// good save the file keeps its 0640 permission bits.
TEST_F(FileTest, FailedSaveLeavesTheOldFile) {
  const auto path = Path("photo.stk");
  pictova::test::WriteFile(path, "old content");
  ::chmod(path.c_str(), 0640);
  TFlakyGraphic image;
  image.fail = true;
  EXPECT_THROW(image.SaveToFile(path.string()), EZuzezeriError);
  EXPECT_EQ(pictova::test::ReadFile(path), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary left behind
  image.fail = false;
  image.SaveToFile(path.string());
  EXPECT_EQ(pictova::test::ReadFile(path), "partial and whole");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Saving by way of a link rewrites the file it points to and leaves the link itself in place.
TEST_F(FileTest, SaveThroughASymbolicLinkKeepsTheLink) {
  const auto target = Path("real.stk"), link = Path("link.stk");
  pictova::test::WriteFile(target, "old");
  std::filesystem::create_symlink(target, link);
  TFlakyGraphic image;
  image.SaveToFile(link.string());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(pictova::test::ReadFile(target), "partial and whole");
}

// The error text quotes the path and ends with the system's reason.
TEST_F(FileTest, MissingFileIsAClearError) {
  TDibGraphic image;
  const auto path = Path("missing.jpg").string();
  try {
    image.LoadFromFile(path);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". No such file or directory");
  }
}

// A packed DIB is the 40-byte header, 4 bytes per palette entry (none for 24-bit) and the pixel
// bits; the BMP file adds a 14-byte file header, so byte 10, the low byte of the pixel offset, is
// 54 plus the palette bytes. ImageMagick must decode that BMP to the very pixels written as PPM.
TEST_F(FileTest, PackedDibWritesAReadableBitmap) {
  PICTOVA_REQUIRE_TOOL("convert");
  struct Case {
    TDibFormat format;
    int w, h;
  } cases[] = {{ifColor24, 13, 5}, {ifColor256, 7, 4}, {ifColor16, 9, 3}, {ifBilevel, 17, 2}};
  for (const Case& c : cases) {
    TDibGraphic image;
    test::FillPattern(image, c.w, c.h, c.format, 11);
    const std::vector<std::uint8_t> dib = image.GetGlobalDib();
    EXPECT_EQ(dib, GetGlobalDib(image));
    const std::size_t palette_bytes = c.format == ifColor24 ? 0 : 4u * image.GetLogPalette().palNumEntries;
    ASSERT_EQ(dib.size(), 40 + palette_bytes + image.ImageSize());
    TMemoryStream bmp;
    SaveDibHandleToStream(dib, bmp);
    ASSERT_EQ(bmp.Size(), static_cast<std::int64_t>(14 + dib.size()));
    EXPECT_EQ(bmp.Bytes()[10], static_cast<std::uint8_t>(54 + palette_bytes));
    pictova::test::WriteBytes(Path("x.bmp"), bmp.Bytes());
    test::WritePpm(image, Path("want.ppm"));
    const auto r = pictova::test::Run({"convert", Path("x.bmp").string(), Path("got.ppm").string()});
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(test::ImageMagickAE(Path("want.ppm"), Path("got.ppm")), 0) << int(c.format);
  }
}

// An empty image has no DIB; blocks cut to 0 bytes, to 39 (short of the header), to the header
// plus part of its data, or to one byte short, are all refused.
TEST(PackedDibTest, ShortOrLyingBlocksAreRefused) {
  TDibGraphic image;
  EXPECT_THROW(GetGlobalDib(image), EZuzezeriError);
  EXPECT_THROW(image.GetGlobalDib(), EZuzezeriError);
  test::FillPattern(image, 8, 8, ifColor256);
  std::vector<std::uint8_t> dib = GetGlobalDib(image);
  TMemoryStream out;
  for (std::size_t cut : {std::size_t{0}, std::size_t{39}, std::size_t{40 + 1000}, dib.size() - 1}) {
    std::vector<std::uint8_t> shorter(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      SaveDibHandleToStream(shorter, out);
      ADD_FAILURE() << cut;
    } catch (const EZuzezeriError& e) {
      EXPECT_STREQ(e.what(), "Invalid HDIB");
    }
  }
  // Bytes 32 and 33 are the low half of the header's colours-used field, so the header claims far
  // more palette than the block holds.
  std::vector<std::uint8_t> lying = dib;
  lying[32] = 0xFF;  // colours used: 255 + 256 x 255 ...
  lying[33] = 0xFF;
  EXPECT_THROW(SaveDibHandleToStream(lying, out), EZuzezeriError);
}

}  // namespace
}  // namespace pictova::imaging
