#pragma once
// TImageTransform: the base of every operation that changes an image's pixels.
//
// Create a transform, set its parameters and OnTransformProgress, then call
// ApplyOnDest(source, destination) to rebuild `destination` from `source`
// (two different images; the source is never changed), or Apply(image) to
// change an image in place. Apply works on a temporary image and takes its
// result only when the transform succeeded: a failed transform leaves the
// image unchanged. A transform holds no image between calls, can be applied
// again, and is used by one thread at a time.
//
// Progress: 0 % at the start, then once per row (or column), 100 % at the
// end; the event fires only when the percentage changes.

#include <cstdint>

#include "imaging/dib_graphic.h"
#include "imaging/progress.h"

namespace pictova::imaging {

class TImageTransform {
 public:
  virtual ~TImageTransform() = default;

  virtual const char* ClassName() const { return "TImageTransform"; }
  virtual void Apply(TDibGraphic& image);
  // The base raises EZuzezeriError "Method "ApplyOnDest" not implemented for
  // <class> class".
  virtual void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination);

  TZuzezeriProgressEvent OnTransformProgress;
  // The last percentage reported (255 before the first report of an
  // operation); 0 after every report while no event is set.
  std::uint8_t ReportedPercent = kNoPercentReported;

  // Progress helpers, also used by the routines a transform runs (the
  // resampler, the quantiser).
  void BeginProgress() { ReportedPercent = kNoPercentReported; }
  void ReportProgress(std::int64_t position, std::int64_t maximum) {
    ReportProgress(position, 0, maximum);
  }
  void ReportProgress(std::int64_t position, std::int64_t minimum, std::int64_t maximum);
  // Starts a new operation and reports 0 %.
  void ReportStart();
  void ReportDone() { ReportProgress(100, 100); }

 protected:
  // Makes `destination` like `source`: size given, same format, palette and
  // resolution.
  static void NewImageLike(const TDibGraphic& source, TDibGraphic& destination, int width,
                           int height);
  // Makes `destination` with the source's size and resolution in `format`,
  // with that format's default palette.
  static void NewImageInFormat(const TDibGraphic& source, TDibGraphic& destination,
                               TDibFormat format);
  // Copies one pixel between two images of one format: the RGB value for
  // true colour, the palette index otherwise.
  static void CopyPixel(const TDibGraphic& source, int sx, int sy, TDibGraphic& destination,
                        int dx, int dy) {
    if (source.ImageFormat() == ifColor24) {
      destination.SetPixel(dx, dy, source.GetPixel(sx, sy));
    } else {
      destination.SetPaletteIndex(dx, dy, source.GetPaletteIndex(sx, sy));
    }
  }
};

}  // namespace pictova::imaging
