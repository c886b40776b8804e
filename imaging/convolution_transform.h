#pragma once
// The classic 3 x 3 filters: TConvolutionTransform with byte weights and a
// denominator, and the four filters of the Lab menu built on it (sharpen,
// smooth, edge detection, emboss).
//
// The result is a true-colour image of the source's size and resolution
// whose border (outer rows and columns) keeps the source's colours; every
// inner pixel takes, per channel, the weighted sum of its 3 x 3
// neighbourhood: a negative sum gives 0, otherwise min(sum div Denominator,
// 255). Sources narrower or lower than 3 pixels are copied unchanged.

#include <array>
#include <cstdint>

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TConvolutionTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TConvolutionTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  // Row by row from the top-left; weight (r, c) applies to (x - 1 + c, y - 1 + r).
  std::array<std::int8_t, 9> Weights = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  std::int8_t Denominator = 1;  // 0 counts as 1
};

// Kernel -1 -2 -1 / -2 c -2 / -1 -2 -1; centre and denominator from Strength.
class TSharpenTransform : public TConvolutionTransform {
 public:
  TSharpenTransform();
  const char* ClassName() const override { return "TSharpenTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;
  std::uint8_t Strength = 10;
};

// Kernel 1 2 1 / 2 c 2 / 1 2 1; centre and denominator from Strength.
class TSmoothTransform : public TConvolutionTransform {
 public:
  TSmoothTransform();
  const char* ClassName() const override { return "TSmoothTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;
  std::uint8_t Strength = 20;
};

class TEdgeTransform : public TConvolutionTransform {
 public:
  TEdgeTransform();
  const char* ClassName() const override { return "TEdgeTransform"; }
};

class TEmbossTransform : public TConvolutionTransform {
 public:
  TEmbossTransform();
  const char* ClassName() const override { return "TEmbossTransform"; }
};

}  // namespace pictova::imaging
