#pragma once
// TPngGraphic: PNG files through libpng 1.6.
//
// Reading maps colour type and bit depth to an image format (1-bit gray:
// black and white; 2- and 4-bit gray: 16 shades; 8- and 16-bit gray, with
// or without alpha: 256 shades; palettes: their own palette; RGB and RGBA:
// true colour; 16-bit samples keep their high byte), blends transparency
// against a background colour and takes the pHYs resolution. Samples are
// not gamma-corrected: Gamma becomes the file's gAMA (0.45455 for sRGB, 0
// when the file states none), so that writing them back describes them as
// the file did. HasBackground, BackgroundColor, WriteTransparency and
// TransparentColor tell what the file carried (transparency only from the
// file's own tRNS chunk, for palette and true-colour images). The alpha
// channel of a gray or RGB file with alpha is kept beside the blended
// pixels until they are replaced (HoldsAlpha).
//
// Writing keeps the image's format (gray images as gray samples of their
// palette's levels, black and white with 0 as the darker colour) and writes
// pHYs, gAMA (when Gamma is above 0), and bKGD and tRNS when asked,
// interlaced when Interlaced. An image that holds its file's alpha is
// written with it (8 bits; the colours taken back from the blend, exact
// where the pixel was opaque), and then without tRNS.
//
// Failures are EPNGError with our texts or libpng's own; library warnings
// are dropped (never shown from whatever thread loads). The library's
// callbacks never throw: stream exceptions are carried past libpng and
// thrown again. After a read error the image may be left partly filled.

#include <stdexcept>

#include "imaging/dib_graphic.h"
#include "imaging/pixel_memory.h"

namespace pictova::imaging {

class EPNGError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPngGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TPngGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // Copies the settings below when the source is a TPngGraphic, then the
  // image as TDibGraphic::Assign does.
  void Assign(const TDibGraphic* source) override;

  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // True when the next 8 bytes are the PNG signature; the position is kept.
  bool IsValidFormat(TStream& stream) override;

  // True while the pixels are those read from a file with an alpha
  // channel (or copies of them); any new content drops the alpha.
  bool HoldsAlpha() const;

  double Gamma = 0.5;                // written as gAMA (when above 0)
  TRgbValue BackgroundColor = 0;     // blend colour; written as bKGD
  TRgbValue TransparentColor = 0;    // written as the tRNS colour
  bool UseOwnBackground = false;     // blend against BackgroundColor as set before reading, not bKGD
  int CompressionLevel = 1;          // 0, 1, 2 -> zlib 1, 5, 9; else the library's default
  bool Interlaced = true;            // Adam7
  bool HasBackground = false;        // write bKGD
  bool WriteTransparency = false;    // write tRNS

 protected:
  void PixelsFreed() override;

 private:
  TPixelMemory alpha_;     // the file's alpha, one byte a pixel, top row first
  TRgbValue blended_ = 0;  // the colour the alpha was blended against
};

// Registers "PNG" ("Portable Network Graphic").
void RegisterPngGraphic();

}  // namespace pictova::imaging
