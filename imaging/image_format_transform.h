#pragma once
// TImageFormatTransform: converts an image to TargetFormat.
//
// 16- and 256-colour targets get a palette chosen from the image by the
// quantiser (UseQuantizer), or else TargetPalette, filled with the fixed
// palette of the format when the caller left it empty. Other targets use
// their default palette. With UseDithering (and a target other than true
// colour) the colour error is diffused Floyd-Steinberg style; otherwise each
// pixel takes the nearest colour. Resolution is kept.

#include "imaging/image_transform.h"

namespace pictova::imaging {

class TImageFormatTransform : public TImageTransform {
 public:
  TImageFormatTransform();

  const char* ClassName() const override { return "TImageFormatTransform"; }
  // Nothing happens when the image already has TargetFormat.
  void Apply(TDibGraphic& image) override;
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  TDibFormat TargetFormat = ifColor24;
  TLogPalette TargetPalette;  // cleared at creation
  bool UseQuantizer = true;
  bool UseDithering = true;

  // Floyd-Steinberg error diffusion of the source into the destination,
  // which already has the source's size and its palette.
  void DitherToPalette(const TDibGraphic& source, TDibGraphic& destination);
};

}  // namespace pictova::imaging
