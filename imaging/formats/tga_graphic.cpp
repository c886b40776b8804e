/*
 * Lets TTgaGraphic read and write Targa files by handing the pixel work to ReadCodecImage and
 * WriteCodecImage. Both are given a name ending in ".tga" and a callback that forwards progress as
 * 0..100. IsValidFormat looks only at the image type, colour-map entry size and pixel depth in the
 * 18-byte header, then seeks back by what it read. Loading reads from offset 0 of a
 * TStreamFromStart view of the caller's stream. Saving refuses every format but 256 grays, 256
 * colours and 24-bit colour before anything is written.
 */
#include "imaging/formats/tga_graphic.h"

#include "imaging/formats/codec_image.h"
#include "imaging/formats/format_support.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

std::unique_ptr<TDibGraphic> TTgaGraphic::CreateNew() const { return std::make_unique<TTgaGraphic>(); }

bool TTgaGraphic::IsValidFormat(TStream& stream) {
  std::uint8_t h[18] = {};
  const std::size_t count = stream.Read(h, sizeof h);
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  if (count != sizeof h) return false;
  // Header bytes 2, 7 and 16: image type, colour-map entry size in bits, and pixel depth.
  const int type = h[2], entry_size = h[7], depth = h[16];
  switch (type) {
    case 1:
    case 9:
      return depth == 8 && entry_size == 24;
    case 2:
    case 10:
      return depth == 16 || depth == 24 || depth == 32;
    case 3:
    case 11:
      return depth == 8;
    default:
      return false;
  }
}

void TTgaGraphic::LoadFromStream(TStream& stream) { LoadImageFromStream(stream, 1); }

void TTgaGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  TStreamFromStart from_start(stream);
  TStream& work = from_start.Get();
  work.SetPosition(0);
  ReadCodecImage(work, *this, "File.tga", [this](int p) { ReportImageProgress(p, 0, 100); }, "");
}

void TTgaGraphic::SaveToStream(TStream& stream) {
  const TDibFormat format = ImageFormat();
  if (format != ifGrayShades256 && format != ifColor256 && format != ifColor24) {
    // Thrown before BeginImageProgress, so a refused format starts no progress.
    throw ETgaError("TARGA image must be true color or 8 bit with palette");
  }
  BeginImageProgress();
  WriteCodecImage(stream, *this, "File.tga", [this](int p) { ReportImageProgress(p, 0, 100); });
}

void RegisterTgaGraphic() {
  RegisterGraphicClass("TGA", "Truevision Targa", GraphicClassOf<TTgaGraphic>());
  RegisterGraphicClass("VST", "Truevision Vista", GraphicClassOf<TTgaGraphic>());
  RegisterGraphicClass("AFI", "Truevision Targa", GraphicClassOf<TTgaGraphic>());
}

}  // namespace pictova::imaging
