#pragma once
// TMetaFileGraphic: Windows metafiles (WMF, placeable or not) and enhanced
// metafiles (EMF).
//
// Reading plays the metafile's records onto a true-colour image of the
// picture's size in screen pixels (96 per inch), scaled down keeping its
// aspect when that is above 2^26 pixels or the pixel cap, filled first with
// BackgroundColor, through the program's own player (metafile_format.h):
// bitmaps with raster operations (masked and parallelogram blits too),
// lines, polygons, rectangles, ellipses, arcs, text, pens, brushes, fonts,
// palettes, regions, window and viewport mapping, world transforms,
// clipping and paths. The image is changed only when the whole metafile
// played.
// Failures: EInvalidGraphic for a file that is no metafile or whose records
// break off, EZuzezeriError for a picture of no pixels or a bitmap above
// the pixel cap.
//
// Writing stores the image as a metafile holding it, in the kind Enhanced
// names; reading sets Enhanced from the file read. The class registered
// for "WMF" starts with Enhanced false, the one for "EMF" with true.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TMetaFileGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TMetaFileGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // Reads the metafile at the stream's position; the index is ignored.
  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  // True for an enhanced metafile's header or a placeable metafile's key;
  // position kept.
  bool IsValidFormat(TStream& stream) override;

  TRgbValue BackgroundColor = 0x00FFFFFF;
  bool Enhanced = true;
};

// Registers "WMF" ("Windows meta file") and "EMF" ("Enhanced meta file")
// unless a class has the extension "WMF".
void RegisterMetaFileGraphic();

}  // namespace pictova::imaging
