#pragma once
// TPcxGraphic: ZSoft PC Paintbrush (PCX) files, through the codec layer's
// PCX entry (codec.h).
//
// Reading takes the file at the stream's position (the index is ignored):
// 1 bit, 4 bits (one plane or four planes of 1 bit), 8 bits with the
// 256-colour palette at the end of the file, 24 bits in three planes; the
// header's resolution becomes the image's. A file that ends early fills
// the rest with 255 and is no error. Writing keeps the image's format and
// palette (16-shade gray as 4 bits, 256-shade gray as 8 bits; a 1-bit image
// whose entry 1 is the darker colour is written with inverted bits) and
// leaves the stream at the end of what it wrote.
//
// Failures: ECodecError (codec_image.h), EZuzezeriError for sizes above the
// pixel cap, stream exceptions.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TPcxGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TPcxGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // Looks at the first 128 bytes: manufacturer 10, version 0, 2, 3, 4 or 5,
  // encoding 1, 1, 2, 4 or 8 bits per plane. The position is left as it was.
  bool IsValidFormat(TStream& stream) override;
};

// Registers "PCX" and "PCC", both "ZSoft PC Paintbrush".
void RegisterPcxGraphic();

}  // namespace pictova::imaging
