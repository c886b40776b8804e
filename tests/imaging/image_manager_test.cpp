#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "image_test_util.h"
#include "imaging/color_transforms.h"
#include "imaging/convolution_filters.h"
#include "imaging/convolution_transform.h"
#include "imaging/despeckle_transform.h"
#include "imaging/errors.h"
#include "imaging/flip_transforms.h"
#include "imaging/image_manager.h"
#include "imaging/negative_transform.h"
#include "imaging/qt_clipboard.h"
#include "imaging/resize_transform.h"
#include "imaging/rotate_transform.h"
#include "imaging/shear_transform.h"

namespace pictova::imaging {
namespace {

using Params = std::vector<TVariant>;

// The bytes are compared only after width, height and format agree, because a's ImageSize is used
// as the length for both buffers; the && chain keeps memcmp from running on mismatched images.
bool SameImage(const TDibGraphic& a, const TDibGraphic& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.ImageFormat() == b.ImageFormat() &&
         std::memcmp(a.Bits(), b.Bits(), a.ImageSize()) == 0;
}

// Builds the reference result from a default-constructed T, given its parameters by the optional
// setup callback and applied from source into out. An empty std::function leaves the transform at
// its defaults.
template <typename T>
void Expected(const TDibGraphic& source, TDibGraphic& out, const std::function<void(T&)>& setup = {}) {
  T transform;
  if (setup) setup(transform);
  transform.ApplyOnDest(source, out);
}

// Each test gets a fresh manager with no view and a 40x30 true-colour pattern from seed 31.
class ImageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::FillPattern(photo_, 40, 30, ifColor24, 31); }
  // Fetches the method through the manager's Operation lookup rather than calling it by name, so
  // the lookup is exercised together with the method.
  void Run(TImageManager::TOperationMethod method, const Params& params, TDibGraphic& out) {
    manager_.Operation(method)(photo_, out, params);
  }
  TImageManager manager_;
  TDibGraphic photo_;
};

TEST_F(ImageManagerTest, ParameterlessOperationsRunTheirTransform) {
  using M = TImageManager;
  // Pairs a manager method with a callable that produces the expected image from the same source.
  struct Case {
    M::TOperationMethod method;
    std::function<void(const TDibGraphic&, TDibGraphic&)> expected;
  };
  // Turns a type tag into a callable that default-constructs that transform and applies it;
  // std::type_identity carries the type into the generic lambda without building a transform.
  auto plain = [](auto tag) {
    using T = typename decltype(tag)::type;
    return [](const TDibGraphic& s, TDibGraphic& d) { T().ApplyOnDest(s, d); };
  };
// Expands a method name and a transform type into one Case, keeping each table entry short.
#define CASE(method, T) {&M::method, plain(std::type_identity<T>{})}
  const Case cases[] = {
      CASE(ApplyConvertToGray, TConvertToGrayTransform),    CASE(ApplyNegative, TNegativeTransform),
      CASE(ApplySharpen, TSharpenTransform),                CASE(ApplySmooth, TSmoothTransform),
      CASE(ApplyEdgeDetection, TEdgeTransform),             CASE(ApplyEmboss, TEmbossTransform),
      CASE(ApplyFlipHorizontal, TFlipHorizontalTransform),  CASE(ApplyFlipVertical, TFlipVerticalTransform),
      CASE(ApplyEmbossColor, TEmbossColorTransform),        CASE(ApplyEmbossLight, TEmbossLightTransform),
      CASE(ApplyEmbossMedium, TEmbossMediumTransform),      CASE(ApplyEmbossDark, TEmbossDarkTransform),
      CASE(ApplyGlow, TGlowTransform),                      CASE(ApplyGlowingEdge, TGlowingEdgeTransform),
      CASE(ApplyBlur, TBlurTransform),                      CASE(ApplyBlurBartlett, TBlurBartlettTransform),
      CASE(ApplyBlurGaussian, TBlurGaussianTransform),      CASE(ApplyBlurSoftly, TBlurSoftlyTransform),
      CASE(ApplyBlurMore, TBlurMoreTransform),              CASE(ApplyBlurAverage, TBlurAverageTransform),
      CASE(ApplyEdgeEnhance, TEdgeEnhanceTransform),        CASE(ApplyEdgesStrong, TEdgesStrongTransform),
      CASE(ApplyEdgesWeak, TEdgesWeakTransform),            CASE(ApplyNormalSharpen, TNormalSharpenTransform),
      CASE(ApplySharpenMore, TSharpenMoreTransform),        CASE(ApplySharpenLess, TSharpenLessTransform),
      CASE(ApplySharpenDirectional, TSharpenDirectionalTransform),
      CASE(ApplyUnsharpMask, TUnSharpMaskTransform),        CASE(ApplyPrewitt, TPrewittTransform),
      CASE(ApplyTraceContour, TTraceContourTransform),      CASE(ApplyEtch, TEtchTransform),
      CASE(ApplyLaplacianHV, TLaplacianHVTransform),        CASE(ApplyLaplacianOmni, TLaplacianOmniTransform),
      CASE(ApplySobelPass, TSobelPassTransform),            CASE(ApplyWaggle, TWaggleTransform),
      CASE(ApplyPattern, TPatternTransform),                CASE(ApplyJittery, TJitteryTransform),
      CASE(ApplySandy, TSandyTransform),                    CASE(ApplyManHildreth, TManHildreth5x5Transform),
  };
#undef CASE
  // The cases carry no names, so index identifies a failing entry in the message.
  int index = 0;
  for (const Case& c : cases) {
    TDibGraphic ours, want;
    Run(c.method, {TVariant{std::int64_t{99}}}, ours);  // a stray parameter is ignored
    c.expected(photo_, want);
    EXPECT_TRUE(SameImage(ours, want)) << "case " << index;
    ++index;
  }
  // Despeckle runs mode 1 on black and white.
  TDibGraphic bilevel, ours, want;
  // Despeckle is checked outside the table, on a bilevel image rather than the true-colour photo.
  test::FillPattern(bilevel, 30, 20, ifBilevel, 4);
  manager_.ApplyDespeckle(bilevel, ours, {});
  TDespeckleTransform despeckle;
  despeckle.ApplyOnDest(bilevel, want);
  EXPECT_TRUE(SameImage(ours, want));
  // A nonzero ChangedPixels shows the pattern had specks to remove, so the equality above is not
  // just between two untouched copies.
  EXPECT_GT(despeckle.ChangedPixels, 0);
}

// Each call passes values outside a transform's range and expects what the transform's own setter
// gives, so the clamping lies in the transforms and the manager only converts the parameters.
TEST_F(ImageManagerTest, ColourParametersAreClampedByTheTransforms) {
  TDibGraphic ours, want;
  // A strength of 150 with increase set must match strength 100, the top of the range.
  manager_.ApplyContrast(photo_, ours, Params{std::int64_t{150}, true});
  Expected<TContrastTransform>(photo_, want, [](auto& t) { t.SetStrength(100); });
  EXPECT_TRUE(SameImage(ours, want));
  // A strength of -5 is expected to clamp to 0.
  manager_.ApplyContrast(photo_, ours, Params{std::int64_t{-5}, false});
  EXPECT_EQ(test::CountDifferentPixels(ours, photo_), 0);  // amount 0 keeps every lightness
  // String parameters are accepted, and "False" reads as false. The reference leaves the strength
  // at its default, so this passes only if "5" gives the same image as that default.
  manager_.ApplyContrast(photo_, ours, Params{std::string("5"), std::string("False")});
  Expected<TContrastTransform>(photo_, want, [](auto& t) { t.IncreaseContrast = false; });
  EXPECT_TRUE(SameImage(ours, want));

  // 250 percent brightness drives every channel to its maximum, so every pixel must be pure white.
  manager_.ApplyBrightness(photo_, ours, Params{250.0});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(ours.GetPixel(x, y), 0xFFFFFFu);
  manager_.ApplyBrightness(photo_, ours, Params{std::int64_t{-3}});
  Expected<TBrightnessTransform>(photo_, want, [](auto& t) { t.SetBrightnessPercent(-3); });
  EXPECT_TRUE(SameImage(ours, want));

  // A gamma of 0 is expected to be raised to 0.1.
  manager_.ApplyGamma(photo_, ours, Params{0.0});
  Expected<TGammaTransform>(photo_, want, [](auto& t) { t.SetGammaValue(0.1); });
  EXPECT_TRUE(SameImage(ours, want));
  // Spaces around the number are tolerated when the string is read as a double.
  manager_.ApplyGamma(photo_, ours, Params{std::string(" 2.2 ")});
  Expected<TGammaTransform>(photo_, want, [](auto& t) { t.SetGammaValue(2.2); });
  EXPECT_TRUE(SameImage(ours, want));
}

TEST_F(ImageManagerTest, GeometryParameters) {
  TDibGraphic ours, want;
  manager_.ApplyRotate(photo_, ours, Params{std::int64_t{270}});
  Expected<TRotateTransform>(photo_, want, [](auto& t) { t.RotationAngle = 270; });
  EXPECT_TRUE(SameImage(ours, want));
  // An angle that is not a multiple of 90 leaves the corners of the result uncovered by the
  // source.
  manager_.ApplyRotate(photo_, ours, Params{std::string("15")});
  EXPECT_EQ(ours.GetPixel(0, 0), 0xFFFFFFu);  // white corners
  // The parameter order is the horizontal flag, then the angle.
  manager_.ApplyShear(photo_, ours, Params{true, 30.0});
  Expected<TShearTransform>(photo_, want, [](auto& t) {
    t.Horizontal = true;
    t.ShearAngle = 30;
  });
  EXPECT_TRUE(SameImage(ours, want));

  // The crop dialog passes its edit texts.
  manager_.ApplyCrop(photo_, ours, Params{std::string("10"), std::string("5"), std::string("3"), std::string("7")});
  // The four values are left, top, right and bottom margins: 40-10-3 = 27 wide and 30-5-7 = 18
  // high, with the top-left pixel taken from (10,5).
  EXPECT_EQ(ours.GetWidth(), 27);
  EXPECT_EQ(ours.GetHeight(), 18);
  EXPECT_EQ(ours.GetPixel(0, 0), photo_.GetPixel(10, 5));
  // Left and right margins of 20 each use up the whole 40-pixel width, which is an error rather
  // than an empty image.
  EXPECT_THROW(manager_.ApplyCrop(photo_, ours, Params{std::int64_t{20}, std::int64_t{0}, std::int64_t{20},
                                                        std::int64_t{0}}),
               EZuzezeriError);

  TDibGraphic palette;
  test::FillPattern(palette, 50, 40, ifColor256, 6);
  // The parameter order is width, height, filter flag, filter index, format number; here the flag
  // is false.
  manager_.ApplyResize(palette, ours, Params{std::int64_t{64}, std::int64_t{48}, false, std::int64_t{4},
                                              std::int64_t{5}});
  EXPECT_EQ(ours.GetWidth(), 64);
  EXPECT_EQ(ours.ImageFormat(), ifColor256);  // the extra parameters are ignored
  // With the flag true, both trailing numbers take effect, and the reference expresses them as
  // filter 4 plus forcing ifColor24.
  manager_.ApplyResize(palette, ours, Params{std::string("64"), std::string("48"), true, std::int64_t{4},
                                              std::int64_t{5}});
  Expected<TResizeTransform>(palette, want, [](auto& t) {
    t.NewWidth = 64;
    t.NewHeight = 48;
    t.UseFilter = true;
    t.FilterIndex = 4;  // Lanczos3
    t.ForceFormat = true;
    t.ForcedFormat = ifColor24;
  });
  EXPECT_EQ(ours.ImageFormat(), ifColor24);
  EXPECT_TRUE(SameImage(ours, want));
  // A format number past a byte is refused, not wrapped round to a real one.
  EXPECT_THROW(manager_.ApplyResize(palette, ours, Params{std::int64_t{64}, std::int64_t{48}, true,
                                                          std::int64_t{0}, std::int64_t{261}}),
               EZuzezeriError);
}

TEST_F(ImageManagerTest, MissingAndUnreadableParameters) {
  TDibGraphic out;
  // out gets a distinct format first, so the test can show that the failed calls leave it as it
  // was.
  out.NewImage(3, 3, ifColor16, nullptr, 0, 0);
  // Requires an EVariantError with exactly this message; an exception of any other type escapes
  // the catch and fails the test.
  auto expect_error = [&](const std::function<void()>& call, const char* text) {
    try {
      call();
      ADD_FAILURE() << "no error, wanted " << text;
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  // An empty list and a list one short both fail on the first index that is missing.
  expect_error([&] { manager_.ApplyGamma(photo_, out, {}); }, "Variant array index out of bounds");
  expect_error([&] { manager_.ApplyContrast(photo_, out, Params{std::int64_t{5}}); },
               "Variant array index out of bounds");
  expect_error([&] { manager_.ApplyCrop(photo_, out, Params{std::string("ten"), 0.0, 0.0, 0.0}); },
               "Could not convert variant of type (String) into type (Integer)");
  expect_error([&] { manager_.ApplyGamma(photo_, out, Params{std::string("nan")}); },
               "Could not convert variant of type (String) into type (Double)");
  expect_error([&] { manager_.ApplyShear(photo_, out, Params{std::string("maybe"), 1.0}); },
               "Could not convert variant of type (String) into type (Boolean)");
  // 1e12 is beyond the integer range and is reported as an overflow rather than truncated.
  expect_error([&] { manager_.ApplyCrop(photo_, out, Params{1e12, 0.0, 0.0, 0.0}); },
               "Arithmetic overflow converting variant of type (Double) into type (Integer)");
  EXPECT_EQ(out.ImageFormat(), ifColor16);  // untouched
  // Conversion to int rounds: 2.5 gives 2 and "3.5" gives 4, consistent with rounding halves to
  // even. A leading plus sign is accepted, and an empty variant gives 0.
  EXPECT_EQ(VariantToInt(TVariant{2.5}), 2);
  EXPECT_EQ(VariantToInt(TVariant{std::string("3.5")}), 4);
  EXPECT_EQ(VariantToInt(TVariant{std::string("+12")}), 12);
  EXPECT_EQ(VariantToInt(TVariant{}), 0);
  EXPECT_EQ(VariantToDouble(TVariant{std::string("-1.25e1")}), -12.5);
  // Boolean strings are read without regard to case, and integer 0 is false.
  EXPECT_TRUE(VariantToBool(TVariant{std::string("TRUE")}));
  EXPECT_FALSE(VariantToBool(TVariant{std::int64_t{0}}));
}

// The preview view as the dispatcher sees it, recording what it is asked.
class StandInView : public TImageView {
 public:
  TZoomMode ZoomMode() const override { return zoom_mode; }
  void SetZoomMode(TZoomMode mode) override { zoom_mode = mode; }
  double ZoomPercent() const override { return zoom_percent; }
  // Setting a percentage also switches the mode to zmPercent, which the zoom test checks.
  void SetZoomPercent(double percent) override {
    zoom_mode = zmPercent;
    zoom_percent = percent;
  }
  TMouseMode MouseMode() const override { return mouse_mode; }
  // Changing the mode resets the rubber-band settings and drops any region. Setting the same mode
  // again returns early and keeps both.
  void SetMouseMode(TMouseMode mode) override {
    if (mode == mouse_mode) return;
    mouse_mode = mode;
    settings = {};
    region.reset();
  }
  // Each rubber-band accessor throws EZuzezeriError unless mmRubberband is active.
  TRubberbandSettings RubberbandSettings() const override {
    CheckRubberband();
    return settings;
  }
  void SetRubberbandSettings(const TRubberbandSettings& s) override {
    CheckRubberband();
    settings = s;
  }
  TImageRegion SelectedRegion() const override {
    CheckRubberband();
    // When the band is active but nothing is selected, the error is ERubberbandError, distinct
    // from the inactive-mode error.
    if (!region) throw ERubberbandError("A region is not selected");
    return *region;
  }
  // The selection is checked first, so a missing one throws before the counter moves.
  void ZoomToSelection() override {
    SelectedRegion();
    ++zooms_to_selection;
  }
  // Copies the selected part of the stored image and throws as SelectedRegion does when there is
  // none.
  void CopySelectionToClipboard() override { CopyRegionToClipboard(image, SelectedRegion()); }
  TDibGraphic& Image() override { return image; }

  // These fields are public so that tests can set the region and read what the manager asked for.
  TZoomMode zoom_mode = zmFitToPage;
  double zoom_percent = 100;
  TMouseMode mouse_mode = mmNone;
  TRubberbandSettings settings;
  std::optional<TImageRegion> region;
  // Counts only the ZoomToSelection calls that got past the selection check.
  int zooms_to_selection = 0;
  TDibGraphic image;

 private:
  void CheckRubberband() const {
    if (mouse_mode != mmRubberband) throw EZuzezeriError("Rubberband mouse handler not active");
  }
};

class ImageManagerViewTest : public ::testing::Test {
 protected:
  // The clipboard needs a QGuiApplication, created once for the suite.
  static void SetUpTestSuite() { test::EnsureGuiApplication(); }
  void SetUp() override { test::FillPattern(view_.image, 30, 20, ifColor24, 2); }
  // Reads whatever the last copy left on the clipboard into a new image.
  std::unique_ptr<TDibGraphic> Clipboard() {
    auto out = std::make_unique<TDibGraphic>();
    LoadFromClipboard(*out);
    return out;
  }
  StandInView view_;
  // Declared after view_, so the view is constructed before the manager takes its address.
  TImageManager manager_{&view_};
};

TEST_F(ImageManagerViewTest, ZoomAndMouseModes) {
  manager_.ZoomOriginalSize();
  EXPECT_EQ(view_.zoom_mode, zmOriginalSize);
  manager_.ZoomFitWidth();
  EXPECT_EQ(view_.zoom_mode, zmFitWidth);
  manager_.ZoomFitHeight();
  EXPECT_EQ(view_.zoom_mode, zmFitHeight);
  manager_.ZoomFitToPage();
  EXPECT_EQ(view_.zoom_mode, zmFitToPage);
  manager_.SetZoomPercent(37.5);
  EXPECT_EQ(view_.zoom_mode, zmPercent);
  EXPECT_EQ(view_.zoom_percent, 37.5);

  manager_.SetMouseModeDrag();
  EXPECT_EQ(view_.mouse_mode, mmDrag);
  // HasSelection returns false here even though the view's SelectedRegion would throw in drag
  // mode.
  EXPECT_FALSE(manager_.HasSelection());
  manager_.SetMouseModeSelect();
  EXPECT_EQ(view_.mouse_mode, mmRubberband);
  EXPECT_FALSE(manager_.HasSelection());  // nothing drawn yet
  // Entering selection mode applies these rubber-band settings: no inscribed ellipse, animated,
  // corner handles, and the listed handle, pen and brush colours.
  EXPECT_FALSE(view_.settings.InscribedEllipse);
  EXPECT_TRUE(view_.settings.Animated);
  EXPECT_TRUE(view_.settings.CornerHandles);
  EXPECT_EQ(view_.settings.HandleColor, MakeRgbValue(255, 202, 60));
  EXPECT_EQ(view_.settings.PenColor, 0xFFFFFFu);
  EXPECT_EQ(view_.settings.BrushColor, 0u);
  // Assigning region directly stands for the user drawing a band.
  view_.region = TImageRegion{2, 3, 12, 8};
  EXPECT_TRUE(manager_.HasSelection());
  manager_.ZoomToSelection();
  EXPECT_EQ(view_.zooms_to_selection, 1);
  // Selecting again starts a fresh rubber band.
  manager_.SetMouseModeSelect();
  EXPECT_FALSE(manager_.HasSelection());
  // With the band active but empty, the view's ERubberbandError passes through ZoomToSelection.
  EXPECT_THROW(manager_.ZoomToSelection(), ERubberbandError);
  manager_.SetMouseModeNone();
  EXPECT_EQ(view_.mouse_mode, mmNone);
  // Outside rubber-band mode, the inactive-mode error comes through instead.
  EXPECT_THROW(manager_.ZoomToSelection(), EZuzezeriError);

  // Without a view the view operations do nothing.
  TImageManager alone;
  alone.ZoomFitWidth();
  alone.SetMouseModeSelect();
  EXPECT_FALSE(alone.HasSelection());
}

TEST_F(ImageManagerViewTest, CopiesTheSelectionOrTheWholeImage) {
  manager_.SetMouseModeDrag();
  // With no rubber band, the whole image is copied.
  manager_.CopyToClipboard();
  EXPECT_EQ(test::CountDifferentPixels(*Clipboard(), view_.image), 0);

  manager_.SetMouseModeSelect();
  view_.region = TImageRegion{4.4, 2.6, 10.2, 9.5};  // pixels 4..9 x 3..9
  manager_.CopyToClipboard();
  const auto clip = Clipboard();
  const TDibGraphic& piece = *clip;
  // The size is consistent with rounding each edge to the nearest integer: 10.2-4.4 becomes 10-4 =
  // 6, and 9.5-2.6 becomes 10-3 = 7.
  ASSERT_EQ(piece.GetWidth(), 6);
  ASSERT_EQ(piece.GetHeight(), 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(piece.GetPixel(x, y), view_.image.GetPixel(4 + x, 3 + y));

  // A region under one pixel wide copies nothing; the clipboard keeps the piece.
  view_.region = TImageRegion{5.2, 1, 5.4, 15};
  // 5.2 and 5.4 both round to 5, which gives zero width, so the clipboard still holds the 6-wide
  // piece.
  manager_.CopyToClipboard();
  EXPECT_EQ(Clipboard()->GetWidth(), 6);
  // A region reaching past the image is cut to it.
  TDibGraphic cut;
  // On the 30x20 image, columns 25..40 are cut to 25..30, which is 5 wide, and rows -4..3 to 0..3,
  // which is 3 high.
  ASSERT_TRUE(CropRegion(view_.image, TImageRegion{25, -4, 40, 3}, cut));
  EXPECT_EQ(cut.GetWidth(), 5);
  EXPECT_EQ(cut.GetHeight(), 3);
  // A region starting at 31 lies wholly past the right edge, so CropRegion returns false.
  EXPECT_FALSE(CropRegion(view_.image, TImageRegion{31, 0, 40, 3}, cut));
}

}  // namespace
}  // namespace pictova::imaging
