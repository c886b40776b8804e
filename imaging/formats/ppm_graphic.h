#pragma once
// TPpmGraphic: the portable bitmap family, P1 to P6 (PBM, PGM, PPM in text
// and binary form), read and written by the class itself.
//
// Reading: P1/P4 give black and white, P2/P5 256 shades of gray, P3/P6 true
// colour; samples are scaled from the file's maximum value to 0..255, and
// binary samples take two bytes (most significant first) when the maximum
// value is above 255. P1 pixels are single digits, with or without blanks
// between them. BinaryFormat is set from the file, so it is written back in
// its own kind. Comments ("#" to the end of the line) may stand between the
// header's numbers.
//
// Writing: black and white as P4/P1 (1 = the darker colour), gray as P5/P2
// with the gray levels of the palette under maximum value 255, colour as
// P6/P3. Text rasters keep lines within 69 characters.
//
// Failures: EZuzezeriError "Not a valid PPM file" for a file that does not
// start with "P1".."P6", has a bad header, or ends before its raster is
// complete (the image may then be created and partly filled);
// EZuzezeriError "Graphic is empty" when saving an empty image.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TPpmGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TPpmGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // Reads the file at the stream's position; the index is ignored.
  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // True when the next two bytes are "P" and a digit 1 to 6; position kept.
  bool IsValidFormat(TStream& stream) override;

  // Write P4, P5, P6 (true) or P1, P2, P3 (false).
  bool BinaryFormat = false;
};

// Registers "PPM" ("Portable Pixelmap"), "PGM" ("Portable Greymap") and
// "PBM" ("Portable Bitmap").
void RegisterPpmGraphic();

}  // namespace pictova::imaging
