/*
 * Reads the TIFF or WMF preview embedded in an EPS file that has the binary header, and turns it
 * into this graphic's image. IsValidFormat peeks at the first four bytes and moves the stream
 * back. LoadImageFromStream reads the 28-byte header from a view of the stream that starts at 0.
 * It prefers the TIFF preview, copies that preview's bytes into a memory stream and decodes them
 * with the matching graphic class. Saving always throws, and RegisterEpsGraphic adds the class to
 * the registry.
 */
#include "imaging/formats/eps_graphic.h"

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_graphic.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

constexpr std::uint32_t kEpsSignature = 0xC6D3D0C5u;

[[noreturn]] void NoPreview() { throw EInvalidGraphic("EPS file does not have a preview"); }

}  // namespace

std::unique_ptr<TDibGraphic> TEPSGraphic::CreateNew() const { return std::make_unique<TEPSGraphic>(); }

bool TEPSGraphic::IsValidFormat(TStream& stream) {
  std::uint8_t head[4] = {};
  const std::size_t count = stream.Read(head, sizeof head);
  // The stream is moved back by the number of bytes actually read, not by 4, so a short stream is
  // still left where it started.
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  return count == 4 && LeU32(head) == kEpsSignature;
}

void TEPSGraphic::LoadImageFromStream(TStream& stream, int) {
  TStreamFromStart from_start(stream);
  TStream& in = from_start.Get();
  in.SetPosition(0);
  std::uint8_t header[28];
  in.ReadBuffer(header, sizeof header);
  if (LeU32(header) != kEpsSignature) NoPreview();
  // Each header field is a little-endian 32-bit value: the WMF offset and length are at bytes 12
  // and 16, and the TIFF offset and length are at bytes 20 and 24.
  const std::uint32_t wmf_offset = LeU32(header + 12), wmf_length = LeU32(header + 16);
  const std::uint32_t tiff_offset = LeU32(header + 20), tiff_length = LeU32(header + 24);

  std::unique_ptr<TDibGraphic> preview;
  std::uint32_t offset = 0, length = 0;
  // When the file has both previews, the TIFF one is used; a zero length means that preview is
  // absent.
  if (tiff_length != 0) {
    preview = std::make_unique<TTiffGraphic>();
    offset = tiff_offset, length = tiff_length;
  } else if (wmf_length != 0) {
    preview = std::make_unique<TMetaFileGraphic>();
    offset = wmf_offset, length = wmf_length;
  } else {
    NoPreview();
  }
  // The length is checked against the file before anything is copied.
  if (static_cast<std::int64_t>(offset) + length > in.Size()) NoPreview();
  // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFF00 plus length 0x200 would
  // come to 0x100 in 32 bits and pass the check.
  TMemoryStream copy;
  in.SetPosition(offset);
  copy.CopyFrom(in, length);
  copy.SetPosition(0);
  // The progress handler is passed on, so the preview's decoding reports through this graphic.
  preview->OnImageProgress = OnImageProgress;
  preview->LoadFromStream(copy);
  // The decoded preview is handed to this graphic through AssignMoved.
  AssignMoved(*preview);
}

void TEPSGraphic::SaveToStream(TStream&) { throw EZuzezeriError("EPS files cannot be saved"); }

void RegisterEpsGraphic() { RegisterGraphicClass("EPS", "Encapsulated postscript", GraphicClassOf<TEPSGraphic>()); }

}  // namespace pictova::imaging
