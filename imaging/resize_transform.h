#pragma once
// TResizeTransform: scales an image to NewWidth x NewHeight.
//
// Without UseFilter the image is stretched in one step (StretchImage): true
// colour images of more than 1024 pixels are area-averaged (smHalftone),
// everything else takes the nearest pixel (smColorOnColor). This is how every
// thumbnail is made. With UseFilter it is resampled with filter FilterIndex
// (resample.h), which needs a destination of at least 2 x 2.
//
// The result keeps the source's format (and palette), or takes ForcedFormat
// with its default palette when ForceFormat is set; resolution is kept.

#include "imaging/image_transform.h"
#include "imaging/stretch.h"

namespace pictova::imaging {

class TResizeTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TResizeTransform"; }
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  // The stretch mode the unfiltered path uses for `source`.
  static TStretchMode StretchModeFor(const TDibGraphic& source);

  int NewWidth = 300;
  int NewHeight = 200;
  bool UseFilter = false;
  bool ForceFormat = false;
  TDibFormat ForcedFormat = ifColor24;
  std::uint8_t FilterIndex = 0;
};

}  // namespace pictova::imaging
