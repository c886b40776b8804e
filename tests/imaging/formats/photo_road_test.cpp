// The road the photo loader takes: an image object by file extension, load
// a JPEG, make a thumbnail that fits 103 x 70 with the resize transform, and
// draw it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/resize_transform.h"
#include "imaging/stream.h"
#include "imaging/utils.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

// The loader's fit into 103 x 70: the longer side decides, halves round to
// even, and both sides are capped.
std::pair<int, int> ThumbnailSize(int width, int height) {
  int w, h;
  if (height < width) {
    w = 103;
    h = static_cast<int>(RoundHalfEven(height * (10300.0 / width) / 100.0));
  } else {
    h = 70;
    w = static_cast<int>(RoundHalfEven(width * (7000.0 / height) / 100.0));
  }
  return {std::min(w, 103), std::min(h, 70)};
}

class PhotoRoadTest : public pictova::test::ScratchTest {
 protected:
  static void SetUpTestSuite() {
    if (QGuiApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "imaging_formats_tests";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
    RegisterImageFormats();
  }
};

TEST_F(PhotoRoadTest, ThumbnailsFit103By70) {
  struct Case {
    int w, h, thumb_w, thumb_h;
  } cases[] = {{4000, 3000, 103, 70}, {3000, 4000, 52, 70}, {1030, 400, 103, 40}};
  for (const Case& c : cases) {
    // A photo: left half red, right half blue, written as a JPEG file.
    const auto path = Path("Photo " + std::to_string(c.w) + ".JPG");
    {
      TJpegGraphic photo;
      photo.NewImage(c.w, c.h, ifColor24, nullptr, 180, 180);
      for (int y = 0; y < c.h; ++y) {
        std::uint8_t* row = photo.ScanLine(y);
        for (int x = 0; x < c.w; ++x) {
          row[3 * x] = x < c.w / 2 ? 0 : 200;
          row[3 * x + 2] = x < c.w / 2 ? 200 : 0;
        }
      }
      photo.SaveToFile(path.string());
    }

    std::unique_ptr<TDibGraphic> graphic = CreateGraphicForFile(path.string());
    graphic->LoadFromFile(path.string());
    ASSERT_EQ(graphic->GetWidth(), c.w);
    ASSERT_EQ(graphic->GetHeight(), c.h);
    std::unique_ptr<TDibGraphic> thumbnail = graphic->CreateNew();
    const auto [tw, th] = ThumbnailSize(graphic->GetWidth(), graphic->GetHeight());
    TResizeTransform resize;
    resize.NewWidth = tw;
    resize.NewHeight = th;
    EXPECT_EQ(TResizeTransform::StretchModeFor(*graphic), smHalftone);
    resize.ApplyOnDest(*graphic, *thumbnail);
    EXPECT_EQ(thumbnail->GetWidth(), c.thumb_w);
    EXPECT_EQ(thumbnail->GetHeight(), c.thumb_h);
    EXPECT_STREQ(thumbnail->ClassName(), "TJpegGraphic");
    EXPECT_EQ(thumbnail->GetXDpi(), 180);
    const TRgbValue left = thumbnail->GetPixel(2, th / 2), right = thumbnail->GetPixel(tw - 3, th / 2);
    EXPECT_NEAR(RedOf(left), 200, 3);
    EXPECT_NEAR(BlueOf(left), 0, 3);
    EXPECT_NEAR(BlueOf(right), 200, 3);

    QImage canvas(tw, th, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
      QPainter painter(&canvas);
      thumbnail->Draw(painter, QRect(0, 0, tw, th));
    }
    EXPECT_EQ(canvas.pixel(2, th / 2) & 0xFFFFFF, left);

    // The thumbnail is stored as its class writes it.
    TMemoryStream stored;
    thumbnail->SaveToStream(stored);
    EXPECT_GT(stored.Size(), 100);
  }
}

TEST_F(PhotoRoadTest, UnknownExtensionAndUnreadableFile) {
  EXPECT_THROW(CreateGraphicForFile("holiday.xyz"), EZuzezeriError);
  pictova::test::WriteFile(Path("broken.jpg"), "not a jpeg at all");
  auto graphic = CreateGraphicForFile(Path("broken.jpg").string());
  EXPECT_THROW(graphic->LoadFromFile(Path("broken.jpg").string()), std::runtime_error);
}

}  // namespace
}  // namespace pictova::imaging
