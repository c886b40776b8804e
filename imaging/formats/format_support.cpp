/*
 * Helpers shared by the format readers and writers. They give a stream viewed from position 0, cut
 * a stream to a length, turn a palette into brightness and gray levels, and clamp a resolution to
 * a 16-bit field.
 */
#include "imaging/formats/format_support.h"

#include <unistd.h>

#include "imaging/file_stream.h"

namespace pictova::imaging {

TStreamFromStart::TStreamFromStart(TStream& stream) : stream_(stream) {
  // A stream already at 0 is used as it is; any other position makes a memory copy, which is then
  // read from its own start.
  if (stream.Position() != 0) {
    copy_ = std::make_unique<TMemoryStream>();
    copy_->CopyFrom(stream, 0);
    copy_->SetPosition(0);
  }
}

void CutStream(TStream& stream, std::int64_t size) {
  // Only memory and file streams can be shortened.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    memory->SetSize(size);
  } else if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
    if (::ftruncate(file->Handle(), size) != 0) throw EWriteError("Stream write error");
  } else if (stream.Size() > size) {
    throw EWriteError("Stream write error");
  }
}

int PaletteBrightness(const TPaletteEntry& entry) {
  // The weights add up to 100, so white gives 25500 and black gives 0.
  return entry.peRed * 30 + entry.peGreen * 60 + entry.peBlue * 10;
}

bool BilevelIsDarkOnOne(const TDibGraphic& image) {
  const TLogPalette& p = image.GetLogPalette();
  // Only entries 0 and 1 are compared, as a bilevel palette has two.
  return PaletteBrightness(p.palPalEntry[1]) < PaletteBrightness(p.palPalEntry[0]);
}

std::array<std::uint8_t, 256> GrayLevels(const TDibGraphic& image) {
  std::array<std::uint8_t, 256> levels{};
  const TLogPalette& p = image.GetLogPalette();
  // 1 << BitCount gives the number of palette entries; the i < 256 bound also holds for 8-bit
  // images.
  const int count = 1 << image.BitCount();
  for (int i = 0; i < count && i < 256; ++i) {
    // Brightness / 100 is the 0..255 gray of the entry.
    const int gray = (PaletteBrightness(p.palPalEntry[i]) + 50) / 100;
    // With 16 entries the 0..255 gray is rounded to 0..15: gray 255 gives (255 + 8) / 17 = 15, and
    // gray 136 gives 144 / 17 = 8.
    levels[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(count == 16 ? (gray + 8) / 17 : gray);
  }
  return levels;
}

bool GrayLevelsAreIndices(const std::array<std::uint8_t, 256>& levels, int bits) {
  const int count = 1 << bits;
  for (int i = 0; i < count && i < 256; ++i) {
    // The first entry whose level differs from its own index ends the check.
    if (levels[static_cast<std::size_t>(i)] != i) return false;
  }
  return true;
}

std::uint16_t DpiField(int dpi) {
  // Negative resolutions become 0 and large ones become 65535, instead of wrapping when cast.
  if (dpi < 0) return 0;
  if (dpi > 65535) return 65535;
  return static_cast<std::uint16_t>(dpi);
}

}  // namespace pictova::imaging
