#pragma once
// TTgaGraphic: Truevision Targa (TGA, VST, AFI) files, through the codec
// layer's Targa entry (codec.h).
//
// Reading takes the file at the stream's position: colour-mapped (8 bits,
// 24-bit map entries), true colour (16, 24, 32 bits; alpha dropped) and gray
// (as 256 colours with a gray ramp), uncompressed or run-length coded, rows
// stored from the bottom or (descriptor bit 5) from the top. The image gets
// the screen's resolution. One image per file; the index is ignored.
//
// Writing: 256 shades of gray and 256 colours as a colour-mapped file with
// the image's palette, true colour as 24 bits, bottom row first,
// uncompressed. Other formats raise ETgaError before anything is written.
//
// Failures: ECodecError (codec_image.h), ETgaError, EZuzezeriError for a
// size above the pixel cap, stream exceptions.

#include <stdexcept>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class ETgaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTgaGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TTgaGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // A Targa file holds one image: load index and load-all-images do not apply.
  void LoadFromStream(TStream& stream) override;
  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // Looks at the 18-byte header: a type and depth the reader accepts. The
  // position is left as it was.
  bool IsValidFormat(TStream& stream) override;
};

// Registers "TGA" ("Truevision Targa"), "VST" ("Truevision Vista") and "AFI"
// ("Truevision Targa").
void RegisterTgaGraphic();

}  // namespace pictova::imaging
