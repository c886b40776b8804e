#pragma once
// TImageView: what the image-operation dispatcher (image_manager.h) asks of
// the preview view that shows a photo: zoom, mouse modes, the rubber-band
// selection and copying. The widget that implements it lives with the user
// interface; the imaging library knows only this interface, so the
// dispatcher runs without widgets (and tests drive it with a stand-in).
//
// Every call belongs to the GUI thread.

#include <cstdint>
#include <stdexcept>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class ERubberbandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TZoomMode : std::uint8_t {
  zmOriginalSize,  // one image pixel per screen pixel
  zmFullPage,      // the whole image, never enlarged
  zmFitWidth,      // the image's width fills the view
  zmFitHeight,     // the image's height fills the view
  zmPercent,       // ZoomPercent
  zmFitToPage,     // the whole image as large as the view allows
};

// Numbered as the dispatcher chooses them.
enum TMouseMode : std::uint8_t {
  mmDrag = 0,         // the mouse pans the image
  mmQuickSelect = 1,  // not offered by the program; handled as mmNone
  mmRubberband = 2,   // the mouse draws a selection rectangle
  mmAnnotation = 3,   // not offered by the program; handled as mmNone
  mmNone = 4,         // no mouse handling, the default cursor
};

// How the rubber band draws itself.
struct TRubberbandSettings {
  bool InscribedEllipse = false;  // the ellipse inside the rectangle as well
  bool Animated = false;          // the frame moves (every 400 ms)
  bool CornerHandles = false;
  TRgbValue HandleColor = 0x00000000;
  TRgbValue PenColor = 0x00FFFFFF;
  TRgbValue BrushColor = 0x00000000;
};

// A selected region in image pixels: left and top edges included, right and
// bottom edges excluded; fractions where the zoom put the mouse between
// pixels.
struct TImageRegion {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

class TImageView {
 public:
  virtual ~TImageView() = default;

  virtual TZoomMode ZoomMode() const = 0;
  virtual void SetZoomMode(TZoomMode mode) = 0;
  // The zoom in effect, in percent, whatever the mode.
  virtual double ZoomPercent() const = 0;
  // Switches to zmPercent; a value of 0.1 or less is ignored, large values
  // are capped at the view's maximum.
  virtual void SetZoomPercent(double percent) = 0;

  virtual TMouseMode MouseMode() const = 0;
  // mmNone frees the current handler and resets the cursor; the mode already
  // active is left as it is (a rubber band keeps its region).
  virtual void SetMouseMode(TMouseMode mode) = 0;

  // The rubber band's settings; EZuzezeriError "Rubberband mouse handler not
  // active" unless the mode is mmRubberband.
  virtual TRubberbandSettings RubberbandSettings() const = 0;
  virtual void SetRubberbandSettings(const TRubberbandSettings& settings) = 0;
  // EZuzezeriError "Rubberband mouse handler not active" unless the mode is
  // mmRubberband; ERubberbandError "A region is not selected" when none is.
  virtual TImageRegion SelectedRegion() const = 0;
  // Zooms so that the selected region fills the view; errors as SelectedRegion.
  virtual void ZoomToSelection() = 0;
  // Puts the selected region on the clipboard (CopyRegionToClipboard);
  // errors as SelectedRegion.
  virtual void CopySelectionToClipboard() = 0;

  // The image shown.
  virtual TDibGraphic& Image() = 0;
};

// The whole pixels a region covers (edges rounded to the nearest pixel
// boundary and cut to the image), cropped from `image` into `out`. False,
// with `out` untouched, when less than one pixel wide or high remains.
bool CropRegion(const TDibGraphic& image, const TImageRegion& region, TDibGraphic& out);

// CropRegion onto the clipboard; nothing when it gives false.
void CopyRegionToClipboard(const TDibGraphic& image, const TImageRegion& region);

}  // namespace pictova::imaging
