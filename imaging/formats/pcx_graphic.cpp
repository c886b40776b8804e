/*
 * Connects PCX and PCC files to the codec layer's PCX reader and writer, and handles the header's
 * resolution here. Bytes 12 to 15 hold horizontal and vertical dots per inch as little-endian
 * 16-bit words. They are read before decoding and patched into the written file after encoding.
 */
#include "imaging/formats/pcx_graphic.h"

#include "imaging/formats/codec_image.h"
#include "imaging/formats/format_support.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

std::unique_ptr<TDibGraphic> TPcxGraphic::CreateNew() const {
  return std::make_unique<TPcxGraphic>();
}

bool TPcxGraphic::IsValidFormat(TStream& stream) {
  std::uint8_t h[128] = {};
  const std::size_t count = stream.Read(h, sizeof h);
  // Steps back by exactly what was read, so a stream shorter than 128 bytes also keeps its
  // position.
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  return count == sizeof h && h[0] == 10 && (h[1] == 0 || (h[1] >= 2 && h[1] <= 5)) && h[2] == 1 &&
         (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8);
}

void TPcxGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  TStreamFromStart from_start(stream);
  TStream& work = from_start.Get();
  std::uint8_t resolution[4] = {};
  work.SetPosition(12);
  work.Read(resolution, sizeof resolution);
  // The codec is handed the file from its first byte.
  work.SetPosition(0);
  ReadCodecImage(work, *this, "File.pcx", [this](int p) { ReportImageProgress(p, 0, 100); }, "");
  SetXDpi(static_cast<std::uint16_t>(resolution[0] | (resolution[1] << 8)));
  SetYDpi(static_cast<std::uint16_t>(resolution[2] | (resolution[3] << 8)));
}

void TPcxGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  // The written header begins where writing began, so its resolution field lies at start + 12.
  const std::int64_t start = stream.Position();
  WriteCodecImage(stream, *this, "File.pcx", [this](int p) { ReportImageProgress(p, 0, 100); });
  const std::int64_t end = stream.Position();
  const std::uint16_t x = DpiField(GetXDpi()), y = DpiField(GetYDpi());
  const std::uint8_t resolution[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                                      static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8)};
  stream.SetPosition(start + 12);
  stream.WriteBuffer(resolution, sizeof resolution);
  // Returns to the end, so the stream is left past the written file.
  stream.SetPosition(end);
}

void RegisterPcxGraphic() {
  RegisterGraphicClass("PCX", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>());
  RegisterGraphicClass("PCC", "ZSoft PC Paintbrush", GraphicClassOf<TPcxGraphic>());
}

}  // namespace pictova::imaging
