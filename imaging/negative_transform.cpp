/*
 * Inverts an image in place along one of three paths chosen by its format: whole rows bit-inverted
 * for bilevel and gray, 255 minus each byte for true colour, and an inverted palette for the other
 * palette formats. Progress goes from ReportStart through one report per row to ReportDone.
 * ApplyOnDest copies the source and then reuses Apply.
 */
#include "imaging/negative_transform.h"

#include <cstring>
#include <vector>

#include "imaging/utils.h"

namespace pictova::imaging {

void TNegativeTransform::Apply(TDibGraphic& image) {
  if (image.IsEmpty()) return;
  ReportStart();
  const int height = image.GetHeight();
  switch (image.ImageFormat()) {
    case ifBilevel:
    case ifGrayShades16:
    case ifGrayShades256: {
      const int stride = image.RowStride();
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        // The whole stride is inverted, padding included, so packed 1- and 4-bit pixels are
        // inverted without unpacking them.
        for (int i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
        // Rows run 0 to height - 1, so the last row reports 100 %.
        ReportProgress(y, height - 1);
      }
      break;
    }
    case ifColor24: {
      const int bytes = image.GetWidth() * 3;
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        for (int i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
        ReportProgress(y, height - 1);
      }
      break;
    }
    default: {
      // Only the palette changes; the rows are kept aside while NewImage
      // rebuilds the image around the inverted palette.
      std::vector<std::uint8_t> rows(image.Bits(), image.Bits() + image.ImageSize());
      // The palette is held by value, so inverting it leaves the image's palette untouched until
      // NewImage takes it.
      TLogPalette palette = image.GetLogPalette();
      for (int i = 0; i < palette.palNumEntries; ++i) {
        TPaletteEntry& e = palette.palPalEntry[i];
        e.peRed = static_cast<std::uint8_t>(255 - e.peRed);
        e.peGreen = static_cast<std::uint8_t>(255 - e.peGreen);
        e.peBlue = static_cast<std::uint8_t>(255 - e.peBlue);
      }
      image.NewImage(image.GetWidth(), height, image.ImageFormat(), &palette,
                     static_cast<std::uint16_t>(ClampInt(image.GetXDpi(), 0, 65535)),
                     static_cast<std::uint16_t>(ClampInt(image.GetYDpi(), 0, 65535)));
      // The saved indices go back into the rebuilt rows, which have the same width, height and
      // format.
      std::memcpy(image.Bits(), rows.data(), rows.size());
      break;
    }
  }
  ReportDone();
}

void TNegativeTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  destination.Assign(&source);
  Apply(destination);
}

}  // namespace pictova::imaging
