#pragma once
// TCropTransform: keeps a rectangle of the image. With AsRectangle false the
// four values are margins cut from each side; with AsRectangle true they are
// the rectangle (CutLeft, CutTop) .. (CutRight, CutBottom), right and bottom
// exclusive, cut to the image. EZuzezeriError "Invalid crop parameters" for
// an empty or inverted rectangle, a negative margin or origin, or a
// rectangle that keeps less than one pixel of the image. Format, palette and
// resolution are kept.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TCropTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TCropTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  int CutTop = 0;
  int CutLeft = 0;
  int CutBottom = 0;
  int CutRight = 0;
  bool AsRectangle = false;
};

}  // namespace pictova::imaging
