#pragma once
// Mirror transforms: left-right (TFlipHorizontalTransform) and top-bottom
// (TFlipVerticalTransform). Format, palette and resolution are kept.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TFlipHorizontalTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TFlipHorizontalTransform"; }
  // Pixel (x, y) goes to (width - 1 - x, y); a source of width 1 is copied.
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;
};

class TFlipVerticalTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TFlipVerticalTransform"; }
  // Pixel (x, y) goes to (x, height - 1 - y); a source of height 1 is copied.
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;
};

}  // namespace pictova::imaging
