/*
 * Routes application commands to the imaging library. View commands forward to the preview view
 * after a null check, so a manager without a view ignores them. Each image command reads its
 * parameters by position from the variant list and hands a setup lambda to the Run template. Run
 * creates the transform on the stack, wires its progress event to TransformProgress, applies the
 * setup and runs ApplyOnDest. Because the parameters are read before Run, a missing or unreadable
 * parameter raises before any transform exists.
 */
#include "imaging/image_manager.h"

#include <limits>

#include "imaging/color_transforms.h"
#include "imaging/convolution_filters.h"
#include "imaging/convolution_transform.h"
#include "imaging/crop_transform.h"
#include "imaging/despeckle_transform.h"
#include "imaging/encrypt_transform.h"
#include "imaging/errors.h"
#include "imaging/flip_transforms.h"
#include "imaging/negative_transform.h"
#include "imaging/qt_clipboard.h"
#include "imaging/resize_transform.h"
#include "imaging/rotate_transform.h"
#include "imaging/shear_transform.h"

namespace pictova::imaging {

namespace {

// The skin's highlight colour, which the rubber band's handles take.
constexpr TRgbValue kHandleColor = MakeRgbValue(255, 202, 60);

// Runs one transform of type T, set up by `setup`, from source to
// destination; the transform goes when it is done or has failed.
template <typename T, typename Setup>
void Run(const TImageManager& manager, const TDibGraphic& source, TDibGraphic& destination, Setup setup) {
  // A local object, so the transform is destroyed on return and also when ApplyOnDest throws; the
  // exception reaches the caller unchanged.
  T transform;
  // The lambda holds a reference to the manager, which stays valid for as long as the transform
  // exists, because both end with this call.
  transform.OnTransformProgress = [&manager](const void* sender, std::uint8_t percent) {
    manager.TransformProgress(sender, percent);
  };
  // Setup runs after the progress event is wired and before the transform is applied, so the
  // parameters are in place when ApplyOnDest reads them.
  setup(transform);
  transform.ApplyOnDest(source, destination);
}

template <typename T>
void Run(const TImageManager& manager, const TDibGraphic& source, TDibGraphic& destination) {
  // For transforms that need no parameters: the setup does nothing and the transform keeps its
  // defaults.
  Run<T>(manager, source, destination, [](T&) {});
}

// Each parameter helper fetches the entry at the given position with VariantParam and converts it;
// a missing entry or a failed conversion raises instead of yielding a default.
std::int32_t IntParam(std::span<const TVariant> params, std::size_t index) {
  return VariantToInt(VariantParam(params, index));
}
double RealParam(std::span<const TVariant> params, std::size_t index) {
  return VariantToDouble(VariantParam(params, index));
}
bool BoolParam(std::span<const TVariant> params, std::size_t index) {
  return VariantToBool(VariantParam(params, index));
}

// A byte-sized parameter: values outside 0..255 become 255, which the
// transform then refuses as an invalid filter or format, instead of wrapping
// round to a valid one.
std::uint8_t ByteParam(std::span<const TVariant> params, std::size_t index) {
  const std::int32_t v = IntParam(params, index);
  // For example 7 stays 7, while 256 becomes 255 rather than wrapping round to 0.
  return static_cast<std::uint8_t>(v < 0 || v > 255 ? 255 : v);
}

}  // namespace

TImageOperation TImageManager::Operation(TOperationMethod method) const {
  // The lambda captures this, so the manager must outlive every operation it hands out. The call
  // through the member pointer keeps the method's const, so an operation never changes the
  // manager.
  return [this, method](const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) {
    (this->*method)(source, destination, params);
  };
}

void TImageManager::ZoomOriginalSize() {
  // Each view command does nothing when the manager was made without a view.
  if (view_ != nullptr) view_->SetZoomMode(zmOriginalSize);
}

void TImageManager::ZoomFitWidth() {
  if (view_ != nullptr) view_->SetZoomMode(zmFitWidth);
}

void TImageManager::ZoomFitHeight() {
  if (view_ != nullptr) view_->SetZoomMode(zmFitHeight);
}

void TImageManager::ZoomFitToPage() {
  if (view_ != nullptr) view_->SetZoomMode(zmFitToPage);
}

void TImageManager::SetZoomPercent(double percent) {
  if (view_ != nullptr) view_->SetZoomPercent(percent);
}

void TImageManager::ZoomToSelection() {
  if (view_ != nullptr) view_->ZoomToSelection();
}

void TImageManager::SetMouseModeNone() {
  if (view_ != nullptr) view_->SetMouseMode(mmNone);
}

void TImageManager::SetMouseModeDrag() {
  if (view_ != nullptr) view_->SetMouseMode(mmDrag);
}

void TImageManager::SetMouseModeSelect() {
  if (view_ == nullptr) return;
  // Switching to mmNone first makes the rubber-band mode start anew even when it is already
  // active.
  view_->SetMouseMode(mmNone);
  view_->SetMouseMode(mmRubberband);
  // The view's current settings are read and only the fields below are changed, so all others keep
  // their values.
  TRubberbandSettings settings = view_->RubberbandSettings();
  settings.InscribedEllipse = false;
  settings.Animated = true;
  settings.CornerHandles = true;
  settings.HandleColor = kHandleColor;
  settings.PenColor = 0x00FFFFFF;
  settings.BrushColor = 0x00000000;
  view_->SetRubberbandSettings(settings);
}

bool TImageManager::HasSelection() const {
  // Only rubber-band mode can have a selection; in any other mode the view is not asked.
  if (view_ == nullptr || view_->MouseMode() != mmRubberband) return false;
  try {
    // Called only to see whether it throws: when it returns, a region exists. Its result is
    // discarded.
    view_->SelectedRegion();
    return true;
  } catch (...) {
    // Any exception, not only the one raised for a missing region, counts as no selection.
    return false;
  }
}

void TImageManager::CopyToClipboard() {
  if (view_ == nullptr) return;
  // HasSelection is also false outside rubber-band mode, so the whole image is copied in that
  // case.
  if (HasSelection()) {
    view_->CopySelectionToClipboard();
  } else {
    SaveToClipboard(view_->Image());
  }
}

void TImageManager::ApplyBrightness(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  // Read before Run, so an invalid parameter aborts before the transform is created; the range
  // clamp is left to SetBrightnessPercent.
  const double percent = RealParam(params, 0);
  Run<TBrightnessTransform>(*this, source, destination, [&](TBrightnessTransform& t) { t.SetBrightnessPercent(percent); });
}

void TImageManager::ApplyContrast(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  const std::int32_t amount = IntParam(params, 0);
  // Both parameters are read up front; the boolean picks whether the strength raises or lowers
  // contrast.
  const bool increase = BoolParam(params, 1);
  Run<TContrastTransform>(*this, source, destination, [&](TContrastTransform& t) {
    t.SetStrength(amount);
    t.IncreaseContrast = increase;
  });
}

void TImageManager::ApplyGamma(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  const double gamma = RealParam(params, 0);
  Run<TGammaTransform>(*this, source, destination, [&](TGammaTransform& t) { t.SetGammaValue(gamma); });
}

void TImageManager::ApplyRotate(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  const double angle = RealParam(params, 0);
  Run<TRotateTransform>(*this, source, destination, [&](TRotateTransform& t) {
    t.RotationAngle = angle;
    // 0x00FFFFFF has all three colour bytes at their maximum, giving white for the uncovered
    // corners.
    t.CornerColor = 0x00FFFFFF;
  });
}

void TImageManager::ApplyShear(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  const bool horizontal = BoolParam(params, 0);
  const double angle = RealParam(params, 1);
  Run<TShearTransform>(*this, source, destination, [&](TShearTransform& t) {
    t.Horizontal = horizontal;
    t.ShearAngle = angle;
  });
}

void TImageManager::ApplyCrop(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  const std::int32_t left = IntParam(params, 0), top = IntParam(params, 1);
  const std::int32_t right = IntParam(params, 2), bottom = IntParam(params, 3);
  Run<TCropTransform>(*this, source, destination, [&](TCropTransform& t) {
    // With AsRectangle false the four values are margins cut from each edge. They are passed on
    // unchecked, and any checking is left to the transform.
    t.AsRectangle = false;
    t.CutLeft = left;
    t.CutTop = top;
    t.CutRight = right;
    t.CutBottom = bottom;
  });
}

void TImageManager::ApplyResize(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  const std::int32_t width = IntParam(params, 0), height = IntParam(params, 1);
  const bool interpolated = BoolParam(params, 2);
  // Defaults for the case without interpolation; they never reach the transform then, and the list
  // needs only three entries.
  std::uint8_t filter = 0, format = ifColor24;
  if (interpolated) {
    // Entries 3 and 4 are read only for interpolated resizing; ByteParam maps out-of-range values
    // to 255.
    filter = ByteParam(params, 3);
    format = ByteParam(params, 4);
  }
  Run<TResizeTransform>(*this, source, destination, [&](TResizeTransform& t) {
    t.NewWidth = width;
    t.NewHeight = height;
    t.UseFilter = interpolated;
    if (interpolated) {
      t.FilterIndex = filter;
      // Only a filtered resize forces the result's format; otherwise ForceFormat keeps whatever
      // default the transform has.
      t.ForceFormat = true;
      t.ForcedFormat = static_cast<TDibFormat>(format);
    }
  });
}

void TImageManager::ApplyDespeckle(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const {
  // The parameter list is ignored; despeckling always runs in mode 1.
  Run<TDespeckleTransform>(*this, source, destination, [](TDespeckleTransform& t) { t.DespeckleMode = 1; });
}

std::uint64_t TImageManager::PasswordSeed(const std::string& password) {
  std::uint64_t seed = 0;
  // Bytes are summed as unsigned values, so each adds 0..255. For example "ab" gives 97 + 98 =
  // 195, "ba" gives the same seed, and an empty password gives 0.
  for (unsigned char ch : password) seed += ch;
  return seed;
}

// Takes a password instead of a parameter list, so it does not match TOperationMethod and cannot
// be bound with Operation.
void TImageManager::ApplyEncrypt(const TDibGraphic& source, TDibGraphic& destination,
                                 const std::string& password) const {
  Run<TEncryptTransform>(*this, source, destination, [&](TEncryptTransform& t) {
    t.Seed = PasswordSeed(password);
    // BlockHeight 1 and unscrambled columns are fixed here, so scrambling and unscrambling use the
    // same settings whenever the password's byte sum matches.
    t.BlockHeight = 1;
    t.ScrambleColumns = false;
  });
}

void TImageManager::ApplyConvertToGray(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  // This and the commands below take no parameters: the list is ignored and each transform runs
  // with its defaults through the short Run overload.
  Run<TConvertToGrayTransform>(*this, source, destination);
}

void TImageManager::ApplyNegative(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TNegativeTransform>(*this, source, destination);
}

void TImageManager::ApplySharpen(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSharpenTransform>(*this, source, destination);
}

void TImageManager::ApplySmooth(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSmoothTransform>(*this, source, destination);
}

void TImageManager::ApplyEdgeDetection(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEdgeTransform>(*this, source, destination);
}

void TImageManager::ApplyEmboss(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEmbossTransform>(*this, source, destination);
}

// Flips need no parameters either; the list is ignored.
void TImageManager::ApplyFlipHorizontal(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TFlipHorizontalTransform>(*this, source, destination);
}

void TImageManager::ApplyFlipVertical(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TFlipVerticalTransform>(*this, source, destination);
}

void TImageManager::ApplyEmbossColor(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEmbossColorTransform>(*this, source, destination);
}

void TImageManager::ApplyEmbossLight(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEmbossLightTransform>(*this, source, destination);
}

void TImageManager::ApplyEmbossMedium(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEmbossMediumTransform>(*this, source, destination);
}

void TImageManager::ApplyEmbossDark(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEmbossDarkTransform>(*this, source, destination);
}

void TImageManager::ApplyGlow(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TGlowTransform>(*this, source, destination);
}

void TImageManager::ApplyGlowingEdge(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TGlowingEdgeTransform>(*this, source, destination);
}

void TImageManager::ApplyBlur(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TBlurTransform>(*this, source, destination);
}

void TImageManager::ApplyBlurBartlett(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TBlurBartlettTransform>(*this, source, destination);
}

void TImageManager::ApplyBlurGaussian(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TBlurGaussianTransform>(*this, source, destination);
}

void TImageManager::ApplyBlurSoftly(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TBlurSoftlyTransform>(*this, source, destination);
}

void TImageManager::ApplyBlurMore(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TBlurMoreTransform>(*this, source, destination);
}

void TImageManager::ApplyBlurAverage(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TBlurAverageTransform>(*this, source, destination);
}

void TImageManager::ApplyEdgeEnhance(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEdgeEnhanceTransform>(*this, source, destination);
}

void TImageManager::ApplyEdgesStrong(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEdgesStrongTransform>(*this, source, destination);
}

void TImageManager::ApplyEdgesWeak(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEdgesWeakTransform>(*this, source, destination);
}

void TImageManager::ApplyNormalSharpen(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TNormalSharpenTransform>(*this, source, destination);
}

void TImageManager::ApplySharpenMore(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSharpenMoreTransform>(*this, source, destination);
}

void TImageManager::ApplySharpenLess(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSharpenLessTransform>(*this, source, destination);
}

void TImageManager::ApplySharpenDirectional(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSharpenDirectionalTransform>(*this, source, destination);
}

void TImageManager::ApplyUnsharpMask(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TUnSharpMaskTransform>(*this, source, destination);
}

void TImageManager::ApplyPrewitt(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TPrewittTransform>(*this, source, destination);
}

void TImageManager::ApplyTraceContour(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TTraceContourTransform>(*this, source, destination);
}

void TImageManager::ApplyEtch(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TEtchTransform>(*this, source, destination);
}

void TImageManager::ApplyLaplacianHV(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TLaplacianHVTransform>(*this, source, destination);
}

void TImageManager::ApplyLaplacianOmni(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TLaplacianOmniTransform>(*this, source, destination);
}

void TImageManager::ApplySobelPass(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSobelPassTransform>(*this, source, destination);
}

void TImageManager::ApplyWaggle(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TWaggleTransform>(*this, source, destination);
}

void TImageManager::ApplyPattern(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TPatternTransform>(*this, source, destination);
}

void TImageManager::ApplyJittery(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TJitteryTransform>(*this, source, destination);
}

void TImageManager::ApplySandy(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  Run<TSandyTransform>(*this, source, destination);
}

void TImageManager::ApplyManHildreth(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant>) const {
  // Runs TManHildreth5x5Transform with its defaults; the parameter list is ignored, as in the
  // other filter commands.
  Run<TManHildreth5x5Transform>(*this, source, destination);
}

}  // namespace pictova::imaging
