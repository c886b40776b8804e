/*
 * Builds packed DIBs from images, checks packed DIBs given from outside, and writes them as BMP
 * files. ParsePackedDib locates the header, masks, colour table and pixel rows, and rejects any
 * layout the block cannot hold. SaveDibHandleToStream relies on that layout to write the 14-byte
 * file header followed by the block. Put16 and Put32 write little-endian fields byte by byte.
 */
#include "imaging/packed_dib.h"

#include <cstring>

#include "imaging/errors.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitFields = 3;

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[noreturn]] void Invalid() { throw EZuzezeriError("Invalid HDIB"); }

}  // namespace

std::vector<std::uint8_t> GetGlobalDib(const TDibGraphic& image) {
  if (image.IsEmpty()) throw EZuzezeriError("Graphic is empty");
  const TBitmapInfo& info = image.BitmapInfo();
  // True colour has no colour table; palette formats add palNumEntries entries of 4 bytes each.
  const std::size_t colors =
      image.ImageFormat() == ifColor24 ? 0 : image.GetLogPalette().palNumEntries;
  std::vector<std::uint8_t> dib(40 + colors * 4 + image.ImageSize());
  std::memcpy(dib.data(), &info.bmiHeader, 40);
  std::memcpy(dib.data() + 40, info.bmiColors, colors * 4);
  std::memcpy(dib.data() + 40 + colors * 4, image.Bits(), image.ImageSize());
  return dib;
}

std::vector<std::uint8_t> TDibGraphic::GetGlobalDib() const { return pictova::imaging::GetGlobalDib(*this); }

TPackedDibLayout ParsePackedDib(std::span<const std::uint8_t> dib) {
  TPackedDibLayout layout{};
  if (dib.size() < 40) Invalid();
  std::memcpy(&layout.header, dib.data(), 40);
  TBitmapInfoHeader& h = layout.header;
  // biSize may exceed 40 for larger headers; only the first 40 bytes are copied, and the rest is
  // passed over through the offset.
  if (h.biSize < 40 || h.biSize > dib.size()) Invalid();
  layout.header_size = h.biSize;
  // A negative height means top-down rows; INT32_MIN is refused along with zero height and
  // non-positive width.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) Invalid();
  const int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  // Only a 40-byte header is followed by three separate mask words; larger headers hold the masks
  // within biSize.
  layout.masks_size = h.biSize == 40 && h.biCompression == kBiBitFields ? 12 : 0;
  std::size_t colors = h.biClrUsed;
  // Zero means the full table for palette depths, so 8 bits gives 256 entries; deeper formats keep
  // the count given.
  if (colors == 0 && bits <= 8) colors = std::size_t{1} << bits;
  if (colors > 256 && bits <= 8) Invalid();
  if (colors > (std::size_t{1} << 16)) Invalid();
  layout.color_count = colors;
  // Summed in 64 bits so that a large biSize or colour count cannot wrap; an 8-bit DIB with a full
  // table gives 40 + 0 + 256 * 4 = 1064.
  const std::uint64_t offset = std::uint64_t{h.biSize} + layout.masks_size + colors * 4;
  if (offset > dib.size()) Invalid();
  layout.bits_offset = static_cast<std::size_t>(offset);
  const bool uncompressed = h.biCompression == kBiRgb || h.biCompression == kBiBitFields;
  if (uncompressed) {
    const std::uint64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    // For uncompressed DIBs the size is recomputed from stride and height, so the header's
    // biSizeImage is not used; compressed DIBs must state theirs.
    const std::uint64_t size = static_cast<std::uint64_t>(DibRowStride(h.biWidth, bits)) * height;
    if (size > UINT32_MAX) Invalid();
    h.biSizeImage = static_cast<std::uint32_t>(size);
  } else if (h.biSizeImage == 0) {
    Invalid();
  }
  // bits_offset was checked against dib.size() above, so this subtraction cannot wrap.
  if (std::uint64_t{h.biSizeImage} > dib.size() - layout.bits_offset) Invalid();
  layout.bits_size = h.biSizeImage;
  return layout;
}

void SaveDibHandleToStream(std::span<const std::uint8_t> dib, TStream& stream) {
  const TPackedDibLayout layout = ParsePackedDib(dib);
  const std::size_t dib_size = layout.bits_offset + layout.bits_size;
  const std::uint64_t file_size = 14 + std::uint64_t{dib_size};
  if (file_size > UINT32_MAX) Invalid();
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    memory->SetSize(memory->Position() + static_cast<std::int64_t>(file_size));
  }
  std::uint8_t file_header[14] = {'B', 'M'};
  Put32(file_header + 2, static_cast<std::uint32_t>(file_size));
  Put16(file_header + 6, 0);
  Put16(file_header + 8, 0);
  // The pixel rows start after the 14-byte file header plus the header, masks and colour table.
  Put32(file_header + 10, static_cast<std::uint32_t>(14 + layout.bits_offset));
  stream.WriteBuffer(file_header, sizeof file_header);
  // Writes the parsed header, with biSizeImage recomputed for uncompressed DIBs, in place of the
  // block's first 40 bytes; the rest of the block follows unchanged.
  stream.WriteBuffer(&layout.header, 40);
  stream.WriteBuffer(dib.data() + 40, dib_size - 40);
}

}  // namespace pictova::imaging
