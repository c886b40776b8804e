#pragma once
// TShearTransform: an antialiased skew. Horizontal moves each row sideways by
// (y + 0.5) x -sin(angle); vertical moves each column by (x + 0.5) x
// tan(angle / 2). Every pixel is split between its two neighbouring places;
// the uncovered corners stay zero (black, or palette entry 0). The image
// grows by the largest offset. Format, palette and resolution are kept.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TShearTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TShearTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  bool Horizontal = false;
  double ShearAngle = 0.0;

 private:
  void ShearRows(const TDibGraphic& source, TDibGraphic& destination);
  void ShearColumns(const TDibGraphic& source, TDibGraphic& destination);
};

}  // namespace pictova::imaging
