#pragma once
// TConvolutionTransformEx: the program's own convolution filters, with a
// kernel of up to 7 x 7 signed 16-bit weights, a divisor and a bias, and the
// 31 named filters of the Lab menu, which differ only in what their
// constructor sets.
//
// The result is a true-colour image of the source's size and resolution.
// With h = 1, 2 or 3 (KernelSize 0, 1, 2: a 3 x 3, 5 x 5 or 7 x 7 window),
// the h outer rows and columns keep the source's colours; every inner pixel
// takes, per channel, sum / KernelDivisor + KernelBias over its window,
// limited to 0..255 and truncated. A source not larger than 2h in width or
// height is copied unchanged. KernelSize above 2: EZuzezeriError "Incorrect
// filter size", the destination untouched.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TConvolutionTransformEx : public TImageTransform {
 public:
  TConvolutionTransformEx() = default;
  const char* ClassName() const override { return "TConvolutionTransformEx"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  std::int32_t KernelDivisor = 1;  // 0 counts as 1
  std::int32_t KernelBias = 0;     // added after the division
  // Row by row from the top-left: weight (r, c) applies to (x + c - 3, y + r - 3).
  std::array<std::int16_t, 49> KernelWeights{};
  std::uint8_t KernelSize = 0;     // 0: centre 3 x 3, 1: centre 5 x 5, 2: all 7 x 7
  std::string FilterName = "Base filter";
};

// A filter class as a value: its name and a way to make one.
struct TConvolutionFilterClass {
  const char* ClassName;
  std::unique_ptr<TConvolutionTransformEx> (*Create)();
};

// The 31 named filters, in the order they are declared below.
std::span<const TConvolutionFilterClass> ConvolutionFilterClasses();

class TEmbossColorTransform : public TConvolutionTransformEx {
 public:
  TEmbossColorTransform();
  const char* ClassName() const override { return "TEmbossColorTransform"; }
};

class TEmbossLightTransform : public TConvolutionTransformEx {
 public:
  TEmbossLightTransform();
  const char* ClassName() const override { return "TEmbossLightTransform"; }
};

class TEmbossMediumTransform : public TConvolutionTransformEx {
 public:
  TEmbossMediumTransform();
  const char* ClassName() const override { return "TEmbossMediumTransform"; }
};

class TEmbossDarkTransform : public TConvolutionTransformEx {
 public:
  TEmbossDarkTransform();
  const char* ClassName() const override { return "TEmbossDarkTransform"; }
};

class TGlowTransform : public TConvolutionTransformEx {
 public:
  TGlowTransform();
  const char* ClassName() const override { return "TGlowTransform"; }
};

class TBlurBartlettTransform : public TConvolutionTransformEx {
 public:
  TBlurBartlettTransform();
  const char* ClassName() const override { return "TBlurBartlettTransform"; }
};

class TBlurGaussianTransform : public TConvolutionTransformEx {
 public:
  TBlurGaussianTransform();
  const char* ClassName() const override { return "TBlurGaussianTransform"; }
};

class TBlurTransform : public TConvolutionTransformEx {
 public:
  TBlurTransform();
  const char* ClassName() const override { return "TBlurTransform"; }
};

class TBlurSoftlyTransform : public TConvolutionTransformEx {
 public:
  TBlurSoftlyTransform();
  const char* ClassName() const override { return "TBlurSoftlyTransform"; }
};

class TBlurMoreTransform : public TConvolutionTransformEx {
 public:
  TBlurMoreTransform();
  const char* ClassName() const override { return "TBlurMoreTransform"; }
};

class TEdgeEnhanceTransform : public TConvolutionTransformEx {
 public:
  TEdgeEnhanceTransform();
  const char* ClassName() const override { return "TEdgeEnhanceTransform"; }
};

class TEdgesStrongTransform : public TConvolutionTransformEx {
 public:
  TEdgesStrongTransform();
  const char* ClassName() const override { return "TEdgesStrongTransform"; }
};

class TEdgesWeakTransform : public TConvolutionTransformEx {
 public:
  TEdgesWeakTransform();
  const char* ClassName() const override { return "TEdgesWeakTransform"; }
};

class TNormalSharpenTransform : public TConvolutionTransformEx {
 public:
  TNormalSharpenTransform();
  const char* ClassName() const override { return "TNormalSharpenTransform"; }
};

class TSharpenMoreTransform : public TConvolutionTransformEx {
 public:
  TSharpenMoreTransform();
  const char* ClassName() const override { return "TSharpenMoreTransform"; }
};

class TSharpenLessTransform : public TConvolutionTransformEx {
 public:
  TSharpenLessTransform();
  const char* ClassName() const override { return "TSharpenLessTransform"; }
};

class TUnSharpMaskTransform : public TConvolutionTransformEx {
 public:
  TUnSharpMaskTransform();
  const char* ClassName() const override { return "TUnSharpMaskTransform"; }
};

class TSharpenDirectionalTransform : public TConvolutionTransformEx {
 public:
  TSharpenDirectionalTransform();
  const char* ClassName() const override { return "TSharpenDirectionalTransform"; }
};

class TPrewittTransform : public TConvolutionTransformEx {
 public:
  TPrewittTransform();
  const char* ClassName() const override { return "TPrewittTransform"; }
};

class TTraceContourTransform : public TConvolutionTransformEx {
 public:
  TTraceContourTransform();
  const char* ClassName() const override { return "TTraceContourTransform"; }
};

class TEtchTransform : public TConvolutionTransformEx {
 public:
  TEtchTransform();
  const char* ClassName() const override { return "TEtchTransform"; }
};

class TLaplacianHVTransform : public TConvolutionTransformEx {
 public:
  TLaplacianHVTransform();
  const char* ClassName() const override { return "TLaplacianHVTransform"; }
};

class TLaplacianOmniTransform : public TConvolutionTransformEx {
 public:
  TLaplacianOmniTransform();
  const char* ClassName() const override { return "TLaplacianOmniTransform"; }
};

class TSobelPassTransform : public TConvolutionTransformEx {
 public:
  TSobelPassTransform();
  const char* ClassName() const override { return "TSobelPassTransform"; }
};

class TWaggleTransform : public TConvolutionTransformEx {
 public:
  TWaggleTransform();
  const char* ClassName() const override { return "TWaggleTransform"; }
};

class TPatternTransform : public TConvolutionTransformEx {
 public:
  TPatternTransform();
  const char* ClassName() const override { return "TPatternTransform"; }
};

class TGlowingEdgeTransform : public TConvolutionTransformEx {
 public:
  TGlowingEdgeTransform();
  const char* ClassName() const override { return "TGlowingEdgeTransform"; }
};

class TJitteryTransform : public TConvolutionTransformEx {
 public:
  TJitteryTransform();
  const char* ClassName() const override { return "TJitteryTransform"; }
};

class TSandyTransform : public TConvolutionTransformEx {
 public:
  TSandyTransform();
  const char* ClassName() const override { return "TSandyTransform"; }
};

class TBlurAverageTransform : public TConvolutionTransformEx {
 public:
  TBlurAverageTransform();
  const char* ClassName() const override { return "TBlurAverageTransform"; }
};

class TManHildreth5x5Transform : public TConvolutionTransformEx {
 public:
  TManHildreth5x5Transform();
  const char* ClassName() const override { return "TManHildreth5x5Transform"; }
};

}  // namespace pictova::imaging
