// What the photo tool dialogs compute without windows: numbers read from
// their boxes whatever the process locale, their checks, the aspect ratio
// of a resize, and the red-eye recolouring.

#include <clocale>
#include <cstdlib>

#include "app/editors/red_eye.h"
#include "app/editors/tool_values.h"
#include "imaging/dib_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "support/test_support.h"

namespace pictova::app_test {
namespace {

using namespace pictova::app;
using pictova::imaging::TDibGraphic;

// A process locale with "," for decimals, made from a small definition so
// that no installed locale is needed; restored to "C" at the end.
class CommaLocale {
 public:
  explicit CommaLocale(const std::filesystem::path& folder) {
    pictova::test::WriteFile(folder / "comma",
                             "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                             "grouping 3;3\nEND LC_NUMERIC\n");
    const auto made = pictova::test::Run({"localedef", "-c", "-i", (folder / "comma").string(), "-f",
                                          "ANSI_X3.4-1968", (folder / "xx_XX").string()});
    ::setenv("LOCPATH", folder.c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr;
    if (!made.ok()) why_ = "localedef failed (its charmaps come with the package locales): " + made.err;
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
  }
  bool Active() const { return active_; }
  // What went wrong when the locale is not active.
  const std::string& Why() const { return why_; }

 private:
  bool active_ = false;
  std::string why_;
};

class PhotoToolsTest : public pictova::test::ScratchTest {};

TEST_F(PhotoToolsTest, NumbersReadTheSameUnderACommaLocale) {
  PICTOVA_REQUIRE_TOOL("localedef");
  CommaLocale comma(Path(""));
  ASSERT_TRUE(comma.Active()) << comma.Why();
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the locale is in force
  struct Case {
    const char* text;
    std::optional<double> real;
    std::optional<std::int32_t> integer;
  };
  const Case cases[] = {
      {"1.0", 1.0, std::nullopt},   {" 15 ", 15.0, 15},        {"-2.5", -2.5, std::nullopt},
      {"+7", 7.0, 7},               {".5", 0.5, std::nullopt}, {"5.", 5.0, std::nullopt},
      {"1e2", 100.0, std::nullopt}, {"-0", 0.0, 0},            {"1,0", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt}, {"-", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt}, {"nan", std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt}, {"2147483648", 2147483648.0, std::nullopt},
      {"-2147483648", -2147483648.0, INT32_MIN}, {"12px", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadReal(c.text), c.real) << c.text;
    EXPECT_EQ(ReadInteger(c.text), c.integer) << c.text;
  }
  EXPECT_EQ(NotARealNumberText("1,0"), "'1,0' is not a valid floating point value");
}

TEST_F(PhotoToolsTest, CropAndResizeChecks) {
  EXPECT_EQ(CropErrors({"0", "-3", " 12 ", "0"}), "");
  EXPECT_EQ(CropErrors({"ab", "0", "0", "x1"}),
            "Left must contain a integer value.\n\rBottom must contain a integer value.\n\r");
  // An empty box cannot be cropped by.
  EXPECT_EQ(CropErrors({"0", "  ", "0", "0"}), "Top must contain a integer value.\n\r");

  EXPECT_EQ(ResizeErrors("640", "480", false, false, false), "");
  EXPECT_EQ(ResizeErrors("640", "4.5", false, false, false), "Width && Height must contain a integer value.\r\n");
  EXPECT_EQ(ResizeErrors("640", "480", true, false, true), "Filter must contain a value.\r\n");
  EXPECT_EQ(ResizeErrors("", "", true, false, false),
            "Width && Height must contain a integer value.\r\nFilter must contain a value.\r\n"
            "Destination Format must contain a value.\r\n");
}

TEST_F(PhotoToolsTest, AspectRatioDividesTowardZeroStepByStep) {
  struct Case {
    const char* typed;
    int from, to;
    std::optional<std::int32_t> size;
  };
  const Case cases[] = {
      {"2000", 3000, 2000, 1320}, {"320", 640, 480, 240}, {"240", 480, 640, 320}, {"1", 3, 2, 0},
      {"abc", 640, 480, std::nullopt}, {"320", 0, 480, std::nullopt}, {"-320", 640, 480, -240},
  };
  for (const Case& c : cases) EXPECT_EQ(AspectSize(c.typed, c.from, c.to), c.size) << c.typed;
}

std::uint32_t Rgb(int r, int g, int b) { return std::uint32_t(r << 16 | g << 8 | b); }

TEST_F(PhotoToolsTest, RedEyeChangesOnlyTheInscribedEllipse) {
  EXPECT_EQ(RedEyePixel(Rgb(200, 40, 60)), Rgb(40, 40, 60));
  EXPECT_EQ(RedEyePixel(Rgb(10, 90, 30)), Rgb(30, 90, 30));

  TDibGraphic image;
  image.NewImage(20, 20, pictova::imaging::ifColor24, nullptr, 0, 0);
  image.FillWithColor(Rgb(200, 40, 60));
  image.SetPixel(7, 7, Rgb(10, 90, 30));
  RedEyeRecolor(image, {5, 5, 15, 15}, 5);
  // The corners of the 10 x 10 selection and everything outside keep
  // their colour; the middle and the whole middle row change.
  for (auto [x, y] : {std::pair{5, 5}, {14, 5}, {5, 14}, {14, 14}, {4, 10}, {15, 10}, {10, 4}, {10, 15}})
    EXPECT_EQ(image.GetPixel(x, y), Rgb(200, 40, 60)) << x << "," << y;
  for (int x = 5; x < 15; ++x) EXPECT_EQ(image.GetPixel(x, 10), Rgb(40, 40, 60)) << x;
  EXPECT_EQ(image.GetPixel(7, 7), Rgb(30, 90, 30));
  int changed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) changed += image.GetPixel(x, y) != Rgb(200, 40, 60);
  // The pixels whose centres lie in a circle of radius 5: 80 of the 100.
  EXPECT_EQ(changed, 80);

  // Rectangles reaching past the image, or empty ones, are safe.
  RedEyeRecolor(image, {-5, -5, 3, 3}, 5);
  RedEyeRecolor(image, {18, 18, 40, 40}, 5);
  RedEyeRecolor(image, {8, 8, 8, 12}, 5);
}

TEST_F(PhotoToolsTest, RedEyeOnAPhotoWithARedPupil) {
  PICTOVA_REQUIRE_TOOL("convert");
  // Skin, a red pupil of radius 6 at (30, 20) with a white glint.
  const auto made = pictova::test::Run({"convert", "-size", "60x40", "xc:rgb(224,172,140)", "+antialias", "-fill",
                                        "rgb(190,20,30)", "-draw", "circle 30,20 36,20", "-fill", "white", "-draw",
                                        "point 28,18", Path("eye.png").string()});
  ASSERT_TRUE(made.ok()) << made.err;
  pictova::imaging::RegisterImageFormats();
  auto loaded = pictova::imaging::CreateGraphicForFile("eye.png");
  loaded->LoadFromFile(Path("eye.png").string());
  TDibGraphic& image = *loaded;
  ASSERT_EQ(image.GetPixel(30, 20), Rgb(190, 20, 30));
  const std::uint32_t skin = Rgb(224, 172, 140);

  // A tolerance of 0.2 (limit 30) takes the pupil and leaves skin and glint.
  TDibGraphic tight;
  tight.Assign(&image);
  RedEyeRecolor(tight, {22, 12, 39, 29}, 0.2);
  EXPECT_EQ(tight.GetPixel(30, 20), Rgb(20, 20, 30));
  EXPECT_EQ(tight.GetPixel(33, 22), Rgb(20, 20, 30));
  EXPECT_EQ(tight.GetPixel(28, 18), Rgb(255, 255, 255));
  EXPECT_EQ(tight.GetPixel(23, 20), skin);
  // No red pixel is left in the pupil (the glint is white, not red).
  for (int y = 15; y <= 25; ++y)
    for (int x = 25; x <= 35; ++x) {
      const std::uint32_t pixel = tight.GetPixel(x, y);
      if ((x - 30) * (x - 30) + (y - 20) * (y - 20) <= 25 && pixel != Rgb(255, 255, 255))
        EXPECT_LT((pixel >> 16) & 0xFF, 60u) << x << "," << y;
    }

  // The dialog's tolerance 5 takes every pixel of the ellipse: skin too,
  // but nothing outside it.
  RedEyeRecolor(image, {22, 12, 39, 29}, 5);
  EXPECT_EQ(image.GetPixel(23, 20), Rgb(140, 172, 140));
  EXPECT_EQ(image.GetPixel(22, 12), skin);
  EXPECT_EQ(image.GetPixel(10, 10), skin);
}

}  // namespace
}  // namespace pictova::app_test
