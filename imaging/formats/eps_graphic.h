#pragma once
// TEPSGraphic: the preview of an Encapsulated PostScript file that has the
// binary preview header (the PostScript itself is not rendered).
//
// Reading takes the TIFF preview through TTiffGraphic, or, when there is
// none, the WMF preview through TMetaFileGraphic. A file without the header
// or without a preview, or whose preview runs past the end of the file, is
// EInvalidGraphic "EPS file does not have a preview"; a file shorter than
// the header is EReadError; the preview's own errors pass unchanged.
//
// There is no writer: saving raises EZuzezeriError before anything is
// written, so that an edited EPS photo is never saved over its file.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TEPSGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TEPSGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // Reads the file from its first byte; the index is ignored.
  void LoadImageFromStream(TStream& stream, int index) override;
  // Always EZuzezeriError "EPS files cannot be saved".
  void SaveToStream(TStream& stream) override;
  // True when the first 4 bytes are C5 D0 D3 C6; position kept.
  bool IsValidFormat(TStream& stream) override;
};

// Registers "EPS" ("Encapsulated postscript").
void RegisterEpsGraphic();

}  // namespace pictova::imaging
