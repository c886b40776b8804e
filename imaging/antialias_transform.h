#pragma once
// TAntiAliasTransform: reduces a black-and-white image to 256 shades of gray
// of OutWidth x OutHeight (0: the source's size). Each destination pixel
// covers a block of source pixels (neighbouring blocks share their edge row
// and column) and takes the share of its set bits as a gray level; a block
// with less than an eighth of either kind becomes pure black or white.
// Images that are not black and white are copied unchanged.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TAntiAliasTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TAntiAliasTransform"; }
  // Nothing unless the image is black and white.
  void Apply(TDibGraphic& image) override;
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  int OutWidth = 0;
  int OutHeight = 0;
};

}  // namespace pictova::imaging
