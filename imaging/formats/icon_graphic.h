#pragma once
// TIconGraphic: Windows icon files (.ico; cursors read the same way).
//
// Reading takes the largest image of the file (the deepest of equally large
// ones): 1-, 4-, 8-, 16-, 24- and 32-bit bitmaps with their AND mask, and
// PNG-compressed entries. It is drawn onto a true-colour image filled with
// BackgroundColor as the screen would show it: transparent pixels (mask
// bit 1) show the background XOR the colour bits, alpha is blended, and a
// 32-bit image whose alpha is all zero uses its mask instead. Failures:
// EInvalidGraphic "Icon image is not valid" for a file that does not hold
// what its directory says (every offset and size is checked against the
// file), EZuzezeriError for an image above the pixel cap.
//
// Writing gives a one-image icon of the image's own size, fully opaque;
// an image wider or higher than the 256 pixels an icon directory can state
// keeps its top-left 256 columns or rows. The bitmap keeps the image's
// depth and palette: 1 bit for black and white, 4 bits for 16 shades or
// colours, 8 bits for 256, 24 bits for true colour.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

// The largest icon side a directory entry can state.
inline constexpr int kMaxIconSize = 256;

class TIconGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TIconGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // Reads the icon at the stream's position; the index is ignored.
  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // True when the directory's type is below 2, its count is not 0 and the
  // first entry is 16, 32 or 64 pixels wide and high; position kept.
  bool IsValidFormat(TStream& stream) override;

  TRgbValue BackgroundColor = 0x00FFFFFF;
};

// Registers "ICO" ("Windows icon") unless a class has the extension.
void RegisterIconGraphic();

}  // namespace pictova::imaging
