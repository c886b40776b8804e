/*
 * Defines the fixed convolution filters and runs them. Each filter class's constructor copies one
 * TFilterDefinition (name, size, divisor, bias and a 49-weight table) into the fields of
 * TConvolutionTransformEx through Define. ApplyOnDest later reads those fields, builds a
 * TConvolutionKernel and a TConvolutionFinish from them and hands the pixel work to ConvolveImage.
 * ConvolutionFilterClasses pairs each class name with a factory that creates it.
 */
#include "imaging/convolution_filters.h"

#include "imaging/convolution_engine.h"
#include "imaging/errors.h"

namespace pictova::imaging {

void TConvolutionTransformEx::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  if (KernelSize > 2) throw EZuzezeriError("Incorrect filter size");
  // KernelSize 0, 1 or 2 selects radius 1, 2 or 3: a 3 x 3, 5 x 5 or 7 x 7 window.
  const int h = KernelSize + 1;
  // An image must be wider and taller than 2h, or it is copied unchanged; radius 3 needs at least
  // 7 x 7, which leaves one inner pixel.
  if (source.GetWidth() <= 2 * h || source.GetHeight() <= 2 * h) {
    destination.Assign(&source);
    return;
  }
  NewImageInFormat(source, destination, ifColor24);
  // The field itself is rewritten, so a zero divisor reads back as 1 afterwards.
  if (KernelDivisor == 0) KernelDivisor = 1;
  ReportStart();
  TConvolutionKernel kernel;
  kernel.Radius = h;
  for (int r = 3 - h; r <= 3 + h; ++r)
    for (int col = 3 - h; col <= 3 + h; ++col) kernel.Weights[r][col] = KernelWeights[7 * r + col];
  TConvolutionFinish finish;
  // NegativeSumIsZero stays false, so every filter here computes sum / divisor + bias as a real.
  finish.Divisor = KernelDivisor;
  finish.Bias = KernelBias;
  const int last = source.GetHeight() - 1;
  // Progress passes each inner row's y, measured against the last source row.
  ConvolveImage(source, destination, kernel, finish, [&](int y) { ReportProgress(y, last); });
  ReportDone();
}

namespace {

// One filter's settings; size is the KernelSize value, 0 to 2.
struct TFilterDefinition {
  const char* name;
  std::uint8_t size;
  std::int32_t divisor;
  std::int32_t bias;
  const std::int16_t* weights;  // 49 weights; 0 outside the used centre
};

// All 49 weights are copied, so cells outside the used window are overwritten too.
void Define(TConvolutionTransformEx& filter, const TFilterDefinition& d) {
  for (int i = 0; i < 49; ++i) filter.KernelWeights[i] = d.weights[i];
  filter.KernelSize = d.size;
  filter.KernelDivisor = d.divisor;
  filter.KernelBias = d.bias;
  filter.FilterName = d.name;
}

// clang-format off
// Filters that share a kernel name the same table.
constexpr std::int16_t kEmbossColorKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, 0, 1, 0, 0, 0,
    0, 0, 1, 1, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Only the cells above and below the centre are set: the output is the pixel below minus the pixel
// above, plus the bias.
constexpr std::int16_t kEmbossLightKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, -1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
constexpr std::int16_t kEmbossMediumKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -2, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 2, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Weights sum to 28 - 20 = 8, the divisor of both Glow and Glowing Edge.
constexpr std::int16_t kGlowKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 2, 2, 1, 0,
    0, 2, 0, 0, 0, 2, 0,
    0, 2, 0, -20, 0, 2, 0,
    0, 2, 0, 0, 0, 2, 0,
    0, 1, 2, 2, 2, 1, 0,
    0, 0, 0, 0, 0, 0, 0};
// The outer product of 1 2 3 4 3 2 1 with itself; its weights sum to 256, its divisor, and Factor
// lets it run as two passes.
constexpr std::int16_t kBlurBartlettKernel[49] = {
    1, 2, 3, 4, 3, 2, 1,
    2, 4, 6, 8, 6, 4, 2,
    3, 6, 9, 12, 9, 6, 3,
    4, 8, 12, 16, 12, 8, 4,
    3, 6, 9, 12, 9, 6, 3,
    2, 4, 6, 8, 6, 4, 2,
    1, 2, 3, 4, 3, 2, 1};
// Weights sum to 999, the divisor of Blur Gaussian, so flat areas keep their colour.
constexpr std::int16_t kBlurGaussianKernel[49] = {
    1, 4, 8, 10, 8, 4, 1,
    4, 12, 25, 29, 25, 12, 4,
    8, 25, 49, 58, 49, 25, 8,
    10, 29, 58, 67, 58, 29, 10,
    8, 25, 49, 58, 49, 25, 8,
    4, 12, 25, 29, 25, 12, 4,
    1, 4, 8, 10, 8, 4, 1};
// Sums to 16 and splits into the column 1 2 1 times the row 1 2 1.
constexpr std::int16_t kBlurKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 2, 1, 0, 0,
    0, 0, 2, 4, 2, 0, 0,
    0, 0, 1, 2, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to 32, its divisor, with half of the weight on the centre.
constexpr std::int16_t kBlurSoftlyKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 3, 1, 0, 0,
    0, 0, 3, 16, 3, 0, 0,
    0, 0, 1, 3, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// The weights sum to 64, its divisor.
constexpr std::int16_t kBlurMoreKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 2, 1, 0, 0,
    0, 1, 4, 6, 4, 1, 0,
    0, 2, 6, 8, 6, 2, 0,
    0, 1, 4, 6, 4, 1, 0,
    0, 0, 1, 2, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to 16 - 12 = 4, the divisor of Edge Enhance and UnSharp Mask.
constexpr std::int16_t kEdgeEnhanceKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -2, -1, 0, 0,
    0, 0, -2, 16, -2, 0, 0,
    0, 0, -1, -2, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Weights sum to 0, so with divisor 1 and no bias a flat area becomes black.
constexpr std::int16_t kEdgesStrongKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 3, 1, 0, 0,
    0, 0, 3, -16, 3, 0, 0,
    0, 0, 1, 3, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// kLaplacianHVKernel negated; both sum to 0.
constexpr std::int16_t kEdgesWeakKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 1, 0, 0, 0,
    0, 0, 1, -4, 1, 0, 0,
    0, 0, 0, 1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to 8; kSharpenMoreKernel and kSharpenLessKernel differ only in the centre, giving 4 and 16,
// each equal to its divisor.
constexpr std::int16_t kNormalSharpenKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, -1, 16, -1, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
constexpr std::int16_t kSharpenMoreKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, -1, 12, -1, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
constexpr std::int16_t kSharpenLessKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, -1, 24, -1, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to -9 + 16 + 3 = 10, the divisor of Directional Sharpen.
constexpr std::int16_t kSharpenDirectionalKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -3, -3, -3, 0, 0,
    0, 0, 0, 16, 0, 0, 0,
    0, 0, 1, 1, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to 0: the three pixels above and the two side pixels, minus the three below and twice the
// centre.
constexpr std::int16_t kPrewittKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 1, 1, 0, 0,
    0, 0, 1, -2, 1, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to 2, so with bias 240 a flat area of level v becomes 2v + 240, which is 255 from v = 8 up.
constexpr std::int16_t kTraceContourKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -6, -2, -6, 0, 0,
    0, 0, -1, 32, -1, 0, 0,
    0, 0, -6, -2, -6, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
constexpr std::int16_t kLaplacianHVKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, -1, 0, 0, 0,
    0, 0, -1, 4, -1, 0, 0,
    0, 0, 0, -1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Sums to 0: eight times the centre minus its eight neighbours.
constexpr std::int16_t kLaplacianOmniKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, -1, 8, -1, 0, 0,
    0, 0, -1, -1, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Splits into the column 1 0 -1 and the row 1 2 1.
constexpr std::int16_t kSobelPassKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 2, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -1, -2, -1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Three ones at scattered cells of the full 7 x 7 window; with divisor 3, each output averages
// three displaced pixels.
constexpr std::int16_t kWaggleKernel[49] = {
    0, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 0, 0, 0, 0};
// Sums to 0 and lies within radius 2, so Pattern and ManHildreth 5x5 both use size 1.
constexpr std::int16_t kPatternKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, -4, -9, -4, 0, 0,
    0, -4, -24, -1, -24, -4, 0,
    0, -9, -1, 168, -1, -9, 0,
    0, -4, -24, -1, -24, -4, 0,
    0, 0, -4, -9, -4, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Like kWaggleKernel, with its ones at (0, 1), (2, 6) and (6, 2).
constexpr std::int16_t kJitteryKernel[49] = {
    0, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 0, 0, 0, 0};
// Sums to -5 - 9 - 7 + 50 - 7 - 9 - 5 = 8, its divisor.
constexpr std::int16_t kSandyKernel[49] = {
    0, -1, -1, -1, -1, -1, 0,
    0, 0, -3, -3, -3, 0, 0,
    0, 0, 0, -7, 0, 0, 0,
    0, 0, 0, 50, 0, 0, 0,
    0, 0, 0, -7, 0, 0, 0,
    0, 0, -3, -3, -3, 0, 0,
    0, -1, -1, -1, -1, -1, 0};
// Nine ones over divisor 9 give a plain average.
constexpr std::int16_t kBlurAverageKernel[49] = {
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 1, 1, 0, 0,
    0, 0, 1, 1, 1, 0, 0,
    0, 0, 1, 1, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0};
// Fields in order are name, size, divisor, bias and weights; a kernel summing to its divisor with
// bias 0 keeps flat areas unchanged.
constexpr TFilterDefinition kEmbossColor = {"Emboss Color", 0, 1, 0, kEmbossColorKernel};
// Emboss kernels that sum to 0 turn flat areas into the bias level, here 192.
constexpr TFilterDefinition kEmbossLight = {"Emboss Light", 0, 1, 192, kEmbossLightKernel};
constexpr TFilterDefinition kEmbossMedium = {"Emboss Medium", 0, 1, 192, kEmbossMediumKernel};
// Same kernel as Emboss Medium, with flat areas at 128.
constexpr TFilterDefinition kEmbossDark = {"Emboss Dark", 0, 1, 128, kEmbossMediumKernel};
constexpr TFilterDefinition kGlow = {"Glow", 2, 8, 0, kGlowKernel};
constexpr TFilterDefinition kBlurBartlett = {"Blur Bartlett", 2, 256, 0, kBlurBartlettKernel};
constexpr TFilterDefinition kBlurGaussian = {"Blur Gaussian", 2, 999, 0, kBlurGaussianKernel};
constexpr TFilterDefinition kBlur = {"Blur Standard", 0, 16, 0, kBlurKernel};
constexpr TFilterDefinition kBlurSoftly = {"Blur Softly", 0, 32, 0, kBlurSoftlyKernel};
// Blur More needs size 1, since its kernel reaches rows and columns 1 to 5.
constexpr TFilterDefinition kBlurMore = {"Blur More", 1, 64, 0, kBlurMoreKernel};
constexpr TFilterDefinition kEdgeEnhance = {"Edge Enhance", 0, 4, 0, kEdgeEnhanceKernel};
constexpr TFilterDefinition kEdgesStrong = {"Edges Strong", 0, 1, 0, kEdgesStrongKernel};
constexpr TFilterDefinition kEdgesWeak = {"Edges Weak", 0, 1, 0, kEdgesWeakKernel};
constexpr TFilterDefinition kNormalSharpen = {"Sharpen Standard", 0, 8, 0, kNormalSharpenKernel};
constexpr TFilterDefinition kSharpenMore = {"Sharepen More", 0, 4, 0, kSharpenMoreKernel};
constexpr TFilterDefinition kSharpenLess = {"Sharpen Less", 0, 16, 0, kSharpenLessKernel};
constexpr TFilterDefinition kUnSharpMask = {"UnSharp Mask", 0, 4, 0, kEdgeEnhanceKernel};
constexpr TFilterDefinition kSharpenDirectional = {"Directional Sharpen", 0, 10, 0, kSharpenDirectionalKernel};
constexpr TFilterDefinition kPrewitt = {"Prewitt", 0, 1, 0, kPrewittKernel};
constexpr TFilterDefinition kTraceContour = {"TRace Contour", 0, 1, 240, kTraceContourKernel};
// Same kernel and settings as Trace Contour under another name.
constexpr TFilterDefinition kEtch = {"Etch", 0, 1, 240, kTraceContourKernel};
constexpr TFilterDefinition kLaplacianHV = {"Laplacian Horiontal/Vertical", 0, 1, 0, kLaplacianHVKernel};
constexpr TFilterDefinition kLaplacianOmni = {"Laplacian Omni", 0, 1, 0, kLaplacianOmniKernel};
constexpr TFilterDefinition kSobelPass = {"Sobel Pass", 0, 1, 0, kSobelPassKernel};
// Size 2 is needed because the kernel uses row 0 and column 6.
constexpr TFilterDefinition kWaggle = {"Waggle", 2, 3, 0, kWaggleKernel};
constexpr TFilterDefinition kPattern = {"Pattern", 1, 1, 0, kPatternKernel};
constexpr TFilterDefinition kGlowingEdge = {"Glowing Edge", 2, 8, 0, kGlowKernel};
constexpr TFilterDefinition kJittery = {"Jittery", 2, 3, 0, kJitteryKernel};
constexpr TFilterDefinition kSandy = {"Sandy", 2, 8, 0, kSandyKernel};
constexpr TFilterDefinition kBlurAverage = {"Blur Averrage", 0, 9, 0, kBlurAverageKernel};
// Same kernel as Pattern; size 1 covers every nonzero weight.
constexpr TFilterDefinition kManHildreth5x5 = {"ManHildreth 5x5", 1, 1, 0, kPatternKernel};
// clang-format on

template <typename T>
std::unique_ptr<TConvolutionTransformEx> Make() {
  // Creates a default-constructed T, whose constructor applies its definition, and returns it as
  // the common base type.
  return std::make_unique<T>();
}

}  // namespace

// Each constructor only copies its definition into the inherited fields through Define.
TEmbossColorTransform::TEmbossColorTransform() { Define(*this, kEmbossColor); }
TEmbossLightTransform::TEmbossLightTransform() { Define(*this, kEmbossLight); }
TEmbossMediumTransform::TEmbossMediumTransform() { Define(*this, kEmbossMedium); }
TEmbossDarkTransform::TEmbossDarkTransform() { Define(*this, kEmbossDark); }
TGlowTransform::TGlowTransform() { Define(*this, kGlow); }
TBlurBartlettTransform::TBlurBartlettTransform() { Define(*this, kBlurBartlett); }
TBlurGaussianTransform::TBlurGaussianTransform() { Define(*this, kBlurGaussian); }
TBlurTransform::TBlurTransform() { Define(*this, kBlur); }
TBlurSoftlyTransform::TBlurSoftlyTransform() { Define(*this, kBlurSoftly); }
TBlurMoreTransform::TBlurMoreTransform() { Define(*this, kBlurMore); }
TEdgeEnhanceTransform::TEdgeEnhanceTransform() { Define(*this, kEdgeEnhance); }
TEdgesStrongTransform::TEdgesStrongTransform() { Define(*this, kEdgesStrong); }
TEdgesWeakTransform::TEdgesWeakTransform() { Define(*this, kEdgesWeak); }
TNormalSharpenTransform::TNormalSharpenTransform() { Define(*this, kNormalSharpen); }
TSharpenMoreTransform::TSharpenMoreTransform() { Define(*this, kSharpenMore); }
TSharpenLessTransform::TSharpenLessTransform() { Define(*this, kSharpenLess); }
TUnSharpMaskTransform::TUnSharpMaskTransform() { Define(*this, kUnSharpMask); }
TSharpenDirectionalTransform::TSharpenDirectionalTransform() { Define(*this, kSharpenDirectional); }
TPrewittTransform::TPrewittTransform() { Define(*this, kPrewitt); }
TTraceContourTransform::TTraceContourTransform() { Define(*this, kTraceContour); }
TEtchTransform::TEtchTransform() { Define(*this, kEtch); }
TLaplacianHVTransform::TLaplacianHVTransform() { Define(*this, kLaplacianHV); }
TLaplacianOmniTransform::TLaplacianOmniTransform() { Define(*this, kLaplacianOmni); }
TSobelPassTransform::TSobelPassTransform() { Define(*this, kSobelPass); }
TWaggleTransform::TWaggleTransform() { Define(*this, kWaggle); }
TPatternTransform::TPatternTransform() { Define(*this, kPattern); }
TGlowingEdgeTransform::TGlowingEdgeTransform() { Define(*this, kGlowingEdge); }
TJitteryTransform::TJitteryTransform() { Define(*this, kJittery); }
TSandyTransform::TSandyTransform() { Define(*this, kSandy); }
TBlurAverageTransform::TBlurAverageTransform() { Define(*this, kBlurAverage); }
TManHildreth5x5Transform::TManHildreth5x5Transform() { Define(*this, kManHildreth5x5); }

// The table is built once on the first call and kept for the program's life, so the returned span
// of its 31 entries stays valid.
std::span<const TConvolutionFilterClass> ConvolutionFilterClasses() {
  static const TConvolutionFilterClass kClasses[] = {
      {"TEmbossColorTransform", &Make<TEmbossColorTransform>},
      {"TEmbossLightTransform", &Make<TEmbossLightTransform>},
      {"TEmbossMediumTransform", &Make<TEmbossMediumTransform>},
      {"TEmbossDarkTransform", &Make<TEmbossDarkTransform>},
      {"TGlowTransform", &Make<TGlowTransform>},
      {"TBlurBartlettTransform", &Make<TBlurBartlettTransform>},
      {"TBlurGaussianTransform", &Make<TBlurGaussianTransform>},
      {"TBlurTransform", &Make<TBlurTransform>},
      {"TBlurSoftlyTransform", &Make<TBlurSoftlyTransform>},
      {"TBlurMoreTransform", &Make<TBlurMoreTransform>},
      {"TEdgeEnhanceTransform", &Make<TEdgeEnhanceTransform>},
      {"TEdgesStrongTransform", &Make<TEdgesStrongTransform>},
      {"TEdgesWeakTransform", &Make<TEdgesWeakTransform>},
      {"TNormalSharpenTransform", &Make<TNormalSharpenTransform>},
      {"TSharpenMoreTransform", &Make<TSharpenMoreTransform>},
      {"TSharpenLessTransform", &Make<TSharpenLessTransform>},
      {"TUnSharpMaskTransform", &Make<TUnSharpMaskTransform>},
      {"TSharpenDirectionalTransform", &Make<TSharpenDirectionalTransform>},
      {"TPrewittTransform", &Make<TPrewittTransform>},
      {"TTraceContourTransform", &Make<TTraceContourTransform>},
      {"TEtchTransform", &Make<TEtchTransform>},
      {"TLaplacianHVTransform", &Make<TLaplacianHVTransform>},
      {"TLaplacianOmniTransform", &Make<TLaplacianOmniTransform>},
      {"TSobelPassTransform", &Make<TSobelPassTransform>},
      {"TWaggleTransform", &Make<TWaggleTransform>},
      {"TPatternTransform", &Make<TPatternTransform>},
      {"TGlowingEdgeTransform", &Make<TGlowingEdgeTransform>},
      {"TJitteryTransform", &Make<TJitteryTransform>},
      {"TSandyTransform", &Make<TSandyTransform>},
      {"TBlurAverageTransform", &Make<TBlurAverageTransform>},
      {"TManHildreth5x5Transform", &Make<TManHildreth5x5Transform>},
  };
  return kClasses;
}

}  // namespace pictova::imaging
