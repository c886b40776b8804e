#pragma once
// TDespeckleTransform: removes isolated pixels from a black-and-white image.
//
// Every pixel at least one pixel from the edge is compared with its four
// direct neighbours (A: how many equal it) and its four diagonal ones (B);
// it takes the other colour when, by DespeckleMode, 0: A + B = 0; 2: A <= 2;
// any other mode (1 by default): A = 0. The neighbours left and right of the
// row being read and the row above the first inner row count as index 0.
// Images that are not black and white are copied unchanged.

#include <cstdint>

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TDespeckleTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TDespeckleTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  std::uint8_t DespeckleMode = 1;
  // Pixels changed by the last run.
  std::int32_t ChangedPixels = 0;
};

}  // namespace pictova::imaging
