/*
 * Runs the classic 3 x 3 filters through the shared convolution engine: the base ApplyOnDest turns
 * the byte weights and Denominator into an engine kernel and finish rule, and sharpen and smooth
 * first derive their centre weight and denominator from Strength and then call it.
 */
#include "imaging/convolution_transform.h"

#include "imaging/convolution_engine.h"
#include "imaging/utils.h"

namespace pictova::imaging {

void TConvolutionTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  if (source.GetWidth() < 3 || source.GetHeight() < 3) {
    destination.Assign(&source);
    return;
  }
  ReportStart();
  NewImageInFormat(source, destination, ifColor24);
  // The member itself is rewritten, so a zero Denominator stays 1 after the first run.
  if (Denominator == 0) Denominator = 1;
  TConvolutionKernel kernel;
  kernel.Radius = 1;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) kernel.Weights[2 + r][2 + c] = Weights[3 * r + c];
  TConvolutionFinish finish;
  finish.NegativeSumIsZero = true;
  finish.Divisor = Denominator;
  const int last = source.GetHeight() - 2;
  ConvolveImage(source, destination, kernel, finish, [&](int y) { ReportProgress(y, 1, last); });
  ReportDone();
}

namespace {

// a = (100 - strength) / 4, rounded to the nearest integer (halves to even).
int StrengthStep(std::uint8_t strength) {
  return static_cast<int>(RoundHalfEven((100.0L - strength) / 4.0L));
}

}  // namespace

TSharpenTransform::TSharpenTransform() { Weights = {-1, -2, -1, -2, 0, -2, -1, -2, -1}; }

void TSharpenTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  // The default Strength 10 gives a = 22, so the centre is 37 and the denominator 25, the sum of
  // all nine weights, which leaves flat areas unchanged.
  const int a = StrengthStep(Strength);
  Weights[4] = static_cast<std::int8_t>(a + 15);
  Denominator = static_cast<std::int8_t>(a + 3);
  TConvolutionTransform::ApplyOnDest(source, destination);
}

TSmoothTransform::TSmoothTransform() { Weights = {1, 2, 1, 2, 0, 2, 1, 2, 1}; }

void TSmoothTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  const int a = StrengthStep(Strength);
  Weights[4] = static_cast<std::int8_t>(a + 15);
  Denominator = static_cast<std::int8_t>(a + 27);
  TConvolutionTransform::ApplyOnDest(source, destination);
}

TEdgeTransform::TEdgeTransform() { Weights = {1, 1, 1, 1, -8, 1, 1, 1, 1}; }

TEmbossTransform::TEmbossTransform() { Weights = {-1, -1, 0, -1, 1, 1, 0, 1, 1}; }

}  // namespace pictova::imaging
