#pragma once
// TNegativeTransform: the photographic negative of an image, in place.
//
// Black and white and gray images have every bit of every row inverted, so
// index i becomes its complement (on the ordered gray palettes: the inverted
// gray); true colour has every channel inverted; 16- and 256-colour images
// keep their pixel indices and get the inverted palette. Applying it twice
// gives the image back. Size, format and resolution are kept.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TNegativeTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TNegativeTransform"; }
  // Changes the image itself; nothing for an empty image.
  void Apply(TDibGraphic& image) override;
  // The destination becomes a copy of the source, then its negative.
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;
};

}  // namespace pictova::imaging
