// Metafiles that hold one image: a stretched-DIB record drawing it at
// (0, 0) in its own pixels.

#include <cmath>

#include "imaging/errors.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_format.h"

namespace pictova::imaging {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Raster operation written into both the EMF and the WMF record; the name says it copies the
// source unchanged.
constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// The image's BITMAPINFO: the 40-byte header and its colour table.
Bytes DibInfo(const TDibGraphic& image) {
  const TBitmapInfoHeader& h = image.BitmapInfo().bmiHeader;
  // A 24-bit image carries no colour table. Every other format gets 2^BitCount entries of 4 bytes:
  // 8 bits give 256 entries, so info is 40 + 1024 bytes.
  const std::uint32_t colours = image.ImageFormat() == ifColor24 ? 0 : 1u << image.BitCount();
  Bytes info;
  // Header fields in order: size, width, height, planes 1, bit count, compression 0, image size,
  // the two resolutions, colours used, colours important 0.
  PutLeU32(info, 40);
  PutLeU32(info, static_cast<std::uint32_t>(image.GetWidth()));
  PutLeU32(info, static_cast<std::uint32_t>(image.GetHeight()));
  PutLeU16(info, 1);
  PutLeU16(info, static_cast<std::uint32_t>(image.BitCount()));
  PutLeU32(info, 0);
  PutLeU32(info, static_cast<std::uint32_t>(image.ImageSize()));
  PutLeU32(info, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  PutLeU32(info, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  PutLeU32(info, colours);
  PutLeU32(info, 0);
  const TLogPalette& palette = image.GetLogPalette();
  for (std::uint32_t i = 0; i < colours; ++i) {
    // Entries past the palette's count are written as zeros.
    const TPaletteEntry e = i < palette.palNumEntries ? palette.palPalEntry[i] : TPaletteEntry{};
    // Each entry is stored as blue, green, red, then a zero byte.
    info.insert(info.end(), {e.peBlue, e.peGreen, e.peRed, 0});
  }
  return info;
}

void CheckImage(const TDibGraphic& image) {
  if (image.IsEmpty()) throw EZuzezeriError("Graphic is empty");
  // The cap keeps the 32-bit EMF sizes from overflowing. At most 0xFFFF0000 bytes of bits, plus at
  // most 1064 bytes of info, plus 208 bytes of fixed records, stays below 2^32.
  if (image.ImageSize() > 0xFFFF0000u) throw EZuzezeriError("Image too large for a metafile");
}

void Append(Bytes& out, const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); }

}  // namespace

std::vector<std::uint8_t> WriteEmf(const TDibGraphic& image) {
  CheckImage(image);
  const auto w = static_cast<std::uint32_t>(image.GetWidth()), h = static_cast<std::uint32_t>(image.GetHeight());
  const Bytes info = DibInfo(image);
  const auto bits_size = static_cast<std::uint32_t>(image.ImageSize());
  // The fixed part of EMR_STRETCHDIBITS is 80 bytes. The BITMAPINFO and the bits follow it, so
  // their offsets from the record's start are 80 and 80 + info size.
  const std::uint32_t dib_record = 80 + static_cast<std::uint32_t>(info.size()) + bits_size;
  // The 108-byte header, this record and the 20-byte EOF record make the whole file. A 24-bit
  // image with ImageSize 16 gives info 40, dib_record 136 and total 264.
  const std::uint32_t total = 108 + dib_record + 20;

  Bytes out;
  out.reserve(total);
  // Header: bounds in pixels (inclusive), frame in 0.01 mm at 96 pixels
  // per inch, on a 96-dpi reference device of 1920 x 1440 pixels.
  PutLeU32(out, 1);
  PutLeU32(out, 108);
  for (std::uint32_t v : {0u, 0u, w - 1, h - 1}) PutLeU32(out, v);
  PutLeU32(out, 0);
  PutLeU32(out, 0);
  // Frame right and bottom in hundredths of a millimetre, with 96 pixels to the inch (2540). For
  // example, 480 pixels give 12700.
  PutLeU32(out, static_cast<std::uint32_t>(std::lround(w * 2540.0 / 96)));
  PutLeU32(out, static_cast<std::uint32_t>(std::lround(h * 2540.0 / 96)));
  PutLeU32(out, 0x464D4520);  // " EMF"
  PutLeU32(out, 0x00010000);
  PutLeU32(out, total);
  PutLeU32(out, 3);  // records
  PutLeU16(out, 1);  // handles: only the reserved one
  PutLeU16(out, 0);
  PutLeU32(out, 0);  // no description
  PutLeU32(out, 0);
  PutLeU32(out, 0);  // no palette
  // The device is 20 by 15 inches at 96 pixels per inch, hence 508 by 381 mm.
  for (std::uint32_t v : {1920u, 1440u, 508u, 381u}) PutLeU32(out, v);
  PutLeU32(out, 0);  // no pixel format
  PutLeU32(out, 0);
  PutLeU32(out, 0);  // not OpenGL
  // The same device size again, in micrometres.
  PutLeU32(out, 508000);
  PutLeU32(out, 381000);

  PutLeU32(out, 81);  // EMR_STRETCHDIBITS
  PutLeU32(out, dib_record);
  // Record bounds, inclusive like the header's.
  for (std::uint32_t v : {0u, 0u, w - 1, h - 1}) PutLeU32(out, v);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, w, h}) PutLeU32(out, v);  // dest x, y; source x, y, cx, cy
  PutLeU32(out, 80);
  PutLeU32(out, static_cast<std::uint32_t>(info.size()));
  PutLeU32(out, 80 + static_cast<std::uint32_t>(info.size()));
  PutLeU32(out, bits_size);
  PutLeU32(out, 0);  // DIB_RGB_COLORS
  PutLeU32(out, kSrcCopy);
  // Destination size equals source size, so each image pixel is one logical unit.
  PutLeU32(out, w);
  PutLeU32(out, h);
  Append(out, info.data(), info.size());
  Append(out, image.Bits(), bits_size);

  PutLeU32(out, 14);  // EMR_EOF
  PutLeU32(out, 20);
  // EOF record with no palette entries and the palette offset 16; its last field repeats the
  // record size.
  PutLeU32(out, 0);
  PutLeU32(out, 16);
  PutLeU32(out, 20);
  return out;
}

std::vector<std::uint8_t> WriteWmf(const TDibGraphic& image) {
  CheckImage(image);
  const int w = image.GetWidth(), h = image.GetHeight();
  // The placeable bounds and every record parameter below are 16-bit words, kept here to the
  // signed range.
  if (w > 32767 || h > 32767) throw EZuzezeriError("Image too large for a Windows metafile");
  const Bytes info = DibInfo(image);
  const std::size_t bits_size = image.ImageSize();
  // STRETCHDIB has 28 bytes before the DIB: 6 of record header, 4 of raster operation, 2 of colour
  // use and eight 16-bit coordinates.
  const std::uint64_t dib_words = (28 + info.size() + bits_size) / 2;
  // Counted in words: header 9, SETMAPMODE 4, window origin 5, window extent 5, the DIB record,
  // and EOF 3. The 22-byte placeable header is not counted.
  const std::uint64_t total_words = 9 + 4 + 5 + 5 + dib_words + 3;
  if (total_words > 0xFFFFFFFFu) throw EZuzezeriError("Image too large for a Windows metafile");

  Bytes out;
  out.reserve(22 + 2 * total_words);
  // Placeable header: bounds in pixels at 96 per inch, and the XOR of its
  // first ten words.
  PutLeU32(out, 0x9AC6CDD7u);
  PutLeU16(out, 0);
  // Left, top, right, bottom, then 96 units per inch, so one unit is one pixel.
  for (int v : {0, 0, w, h}) PutLeU16(out, static_cast<std::uint32_t>(v));
  PutLeU16(out, 96);
  PutLeU32(out, 0);
  std::uint16_t checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= LeU16(out.data() + 2 * i);
  PutLeU16(out, checksum);

  // Standard header: type, header size in words, version, file size in words, object count, then
  // the largest record (the DIB record) in words and a zero word.
  PutLeU16(out, 1);  // in memory
  PutLeU16(out, 9);
  PutLeU16(out, 0x0300);
  PutLeU32(out, static_cast<std::uint32_t>(total_words));
  PutLeU16(out, 0);  // objects
  PutLeU32(out, static_cast<std::uint32_t>(dib_words));
  PutLeU16(out, 0);

  // Each record starts with its size in 16-bit words as a 32-bit value, then its function number.
  auto record = [&out](std::uint32_t words, std::uint16_t function) {
    PutLeU32(out, words);
    PutLeU16(out, function);
  };
  record(4, 0x0103);  // SETMAPMODE anisotropic
  PutLeU16(out, 8);
  record(5, 0x020B);  // SETWINDOWORG
  PutLeU16(out, 0);
  PutLeU16(out, 0);
  record(5, 0x020C);  // SETWINDOWEXT: y, x
  PutLeU16(out, static_cast<std::uint32_t>(h));
  PutLeU16(out, static_cast<std::uint32_t>(w));
  record(static_cast<std::uint32_t>(dib_words), 0x0F43);  // STRETCHDIB
  PutLeU32(out, kSrcCopy);
  PutLeU16(out, 0);  // DIB_RGB_COLORS
  // STRETCHDIB stores its parameters last first: source height, width, y, x, then destination
  // height, width, y, x.
  for (int v : {h, w, 0, 0, h, w, 0, 0}) PutLeU16(out, static_cast<std::uint32_t>(v));
  Append(out, info.data(), info.size());
  Append(out, image.Bits(), bits_size);
  record(3, 0x0000);  // EOF
  return out;
}

}  // namespace pictova::imaging
