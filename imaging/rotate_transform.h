#pragma once
// TRotateTransform: turns an image by RotationAngle degrees, clockwise as
// seen on screen. Angles within 0.005 of a whole number take the exact path
// (quarter turns move pixels without loss; 0 copies); any other angle is a
// nearest-neighbour rotation about the centre that enlarges the image and
// fills the corners with CornerColor (the nearest palette entry for palette
// formats). Format, palette and resolution are kept.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TRotateTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TRotateTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  double RotationAngle = 90.0;
  TRgbValue CornerColor = 0x00FFFFFF;

  // The four kinds of rotation ApplyOnDest chooses from; each rebuilds the
  // destination and reports progress per row.
  virtual void Rotate90(const TDibGraphic& source, TDibGraphic& destination);
  virtual void Rotate180(const TDibGraphic& source, TDibGraphic& destination);
  virtual void Rotate270(const TDibGraphic& source, TDibGraphic& destination);
  virtual void RotateArbitrary(const TDibGraphic& source, TDibGraphic& destination);
};

}  // namespace pictova::imaging
