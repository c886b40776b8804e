#pragma once
// TImageManager: the bridge between the application and the imaging
// library. It drives the preview view (zoom, mouse modes, the rubber-band
// selection, copying) and offers every Photo and Lab command as one
// operation of a single signature: create the matching transform with its
// defaults, set its parameters from the list (read by position and converted
// to the type needed, with the transform's own clamps), apply it from source
// to destination, free it.
//
// The view is not owned and must outlive the manager; a manager made without
// one serves the image operations only, and its view operations do nothing.
// View operations belong to the GUI thread. The image operations use only
// their arguments and a transform of their own, so any thread may run them
// on images of its own.
//
// Errors pass through as the transform or the view raised them (for example
// "Invalid crop parameters", "A region is not selected"); a parameter
// missing from the list or not readable as the needed type raises
// EVariantError (variant.h).

#include <functional>
#include <span>
#include <string>

#include "imaging/dib_graphic.h"
#include "imaging/image_view.h"
#include "imaging/variant.h"

namespace pictova::imaging {

class TImageManager;

// One image operation bound to its manager, as the menus pass them around.
using TImageOperation =
    std::function<void(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params)>;

class TImageManager {
 public:
  using TOperationMethod = void (TImageManager::*)(const TDibGraphic&, TDibGraphic&,
                                                   std::span<const TVariant>) const;

  explicit TImageManager(TImageView* view = nullptr) : view_(view) {}
  TImageView* View() const { return view_; }

  // `method` bound to this manager.
  TImageOperation Operation(TOperationMethod method) const;

  // ---- The preview view.
  void ZoomOriginalSize();
  void ZoomFitWidth();
  void ZoomFitHeight();
  void ZoomFitToPage();
  void SetZoomPercent(double percent);
  void ZoomToSelection();
  void SetMouseModeNone();
  void SetMouseModeDrag();
  // A fresh rubber band (the previous region is dropped), drawn with an
  // animated frame and corner handles in the skin's highlight colour.
  void SetMouseModeSelect();
  bool HasSelection() const;
  // The selected region, or else the whole image, onto the clipboard.
  void CopyToClipboard();

  // ---- Colour adjustments. Parameters by position.
  // 0: percent (real, clamped to -100..100).
  void ApplyBrightness(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  // 0: amount (integer, clamped to 0..100); 1: increase (boolean).
  void ApplyContrast(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  // 0: gamma (real, clamped to 0.1..7.0).
  void ApplyGamma(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyConvertToGray(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyNegative(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;

  // ---- The classic 3 x 3 filters.
  void ApplySharpen(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplySmooth(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEdgeDetection(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEmboss(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;

  // ---- Geometry.
  // 0: angle in degrees (real); corners white.
  void ApplyRotate(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyFlipHorizontal(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyFlipVertical(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  // 0: horizontal (boolean); 1: angle in degrees (real).
  void ApplyShear(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  // 0: left, 1: top, 2: right, 3: bottom: pixels cut from each edge.
  void ApplyCrop(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  // 0: width, 1: height; 2: interpolated (boolean); only when interpolated:
  // 3: filter index 0..5 and 4: image format of the result.
  void ApplyResize(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;

  // ---- Effects and the 7 x 7 filters.
  void ApplyDespeckle(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEmbossColor(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEmbossLight(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEmbossMedium(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEmbossDark(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyGlow(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyGlowingEdge(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyBlur(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyBlurBartlett(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyBlurGaussian(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyBlurSoftly(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyBlurMore(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyBlurAverage(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEdgeEnhance(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEdgesStrong(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEdgesWeak(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyNormalSharpen(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplySharpenMore(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplySharpenLess(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplySharpenDirectional(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyUnsharpMask(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyPrewitt(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyTraceContour(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyEtch(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyLaplacianHV(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyLaplacianOmni(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplySobelPass(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyWaggle(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyPattern(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyJittery(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplySandy(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;
  void ApplyManHildreth(const TDibGraphic& source, TDibGraphic& destination, std::span<const TVariant> params) const;

  // ---- The photo lock: scrambles, or unscrambles what it scrambled, with
  // the sum of the password's bytes as the seed.
  void ApplyEncrypt(const TDibGraphic& source, TDibGraphic& destination, const std::string& password) const;
  static std::uint64_t PasswordSeed(const std::string& password);

  // The progress event every transform gets; it does nothing.
  void TransformProgress(const void* sender, std::uint8_t percent) const {}

 private:
  TImageView* view_;
};

}  // namespace pictova::imaging
