#pragma once
// TBitmapGraphic: Windows and OS/2 bitmap files.
//
// Reading goes first through the codec layer's BMP decoder (1, 4, 8 and 24
// bits, uncompressed, RLE8, RLE4, OS/2 1.x headers and bitmap arrays) and
// falls back to Qt's BMP reader for what that decoder refuses (16- and
// 32-bit pixels, bit-field masks, top-down rows, other header sizes); only
// the fallback's error reaches the caller (EInvalidGraphic with Qt's text,
// or EZuzezeriError for a size above the pixel cap). The resolution comes
// from the pixels-per-metre fields at bytes 38..45 of the file, whatever
// path read it. The index is ignored: one image per file.
//
// Writing always gives a Windows 3.x bitmap with a 40-byte info header,
// uncompressed, with the image's palette as colour table; an empty image is
// EZuzezeriError "Graphic is empty".

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TBitmapGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TBitmapGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // True when the next two bytes are "BM"; the position is left as it was.
  bool IsValidFormat(TStream& stream) override;
};

// Registers "BMP" ("Bitmap file") unless a class is already registered for
// that extension.
void RegisterBitmapGraphic();

}  // namespace pictova::imaging
