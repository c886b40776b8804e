// The helpers the two metafile readers share.

#include "imaging/formats/metafile_format.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/errors.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/qt_image.h"

namespace pictova::imaging {

void BadMetafileRecord() { throw EInvalidGraphic("Metafile record is not valid"); }

void MetafileRecordPastEnd() { throw EInvalidGraphic("Metafile record runs past the end of the file"); }

const std::uint8_t* TRecordReader::Ptr(std::size_t at, std::size_t count) const {
  // Every typed read goes through this check, so a field reaching past the record throws instead
  // of reading past it; Has compares count with size_ - at, so at + count can never overflow.
  if (!Has(at, count)) BadMetafileRecord();
  return data_ + at;
}

std::uint16_t TRecordReader::U16(std::size_t at) const { return LeU16(Ptr(at, 2)); }
std::uint32_t TRecordReader::U32(std::size_t at) const { return LeU32(Ptr(at, 4)); }
float TRecordReader::F32(std::size_t at) const { return LeF32(Ptr(at, 4)); }

std::vector<QRgb> PaletteEntries(const TRecordReader& r, std::size_t at, std::size_t count) {
  // Checking count against Size() / 4 first keeps 4 * count from wrapping; each entry is 4 bytes,
  // and only the first three (red, green, blue) are kept.
  if (count > r.Size() / 4 || !r.Has(at, 4 * count)) BadMetafileRecord();
  std::vector<QRgb> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = r.Ptr(at + 4 * i, 4);
    entries.push_back(qRgb(e[0], e[1], e[2]));
  }
  return entries;
}

bool IsEmfData(const std::vector<std::uint8_t>& file) {
  // 44 bytes is the shortest buffer that holds both record type 1 at offset 0 and the signature at
  // offset 40.
  return file.size() >= 44 && LeU32(file.data()) == 1 && LeU32(file.data() + 40) == 0x464D4520;
}

bool IsPlaceableWmfData(const std::vector<std::uint8_t>& file) {
  // Only the leading 4-byte key is tested here.
  return file.size() >= 4 && LeU32(file.data()) == 0x9AC6CDD7u;
}

int ClampedPixels(double pixels) {
  constexpr double kLimit = 1 << 30;
  // NaN is handled first because clamp and lround give no usable int for it; the 2^30 limit keeps
  // the rounded value inside an int.
  if (std::isnan(pixels)) return 0;
  return static_cast<int>(std::lround(std::clamp(pixels, -kLimit, kLimit)));
}

TMetafileSize DrawingSize(TMetafileSize natural, std::uint64_t max_pixels, int max_side) {
  // Zero or negative sizes come back unchanged for the caller to refuse.
  if (natural.width < 1 || natural.height < 1) return natural;
  std::uint64_t w = static_cast<std::uint64_t>(natural.width), h = static_cast<std::uint64_t>(natural.height);
  // The longer side cut to the limit, the other in proportion.
  const auto side = static_cast<std::uint64_t>(std::max(max_side, 1));
  // For example, 40000 x 10000 with side 32767 becomes 32767 x 8191 (10000 * 32767 / 40000 =
  // 8191.75, cut down).
  if (w > side && w >= h) {
    h = std::max<std::uint64_t>(1, h * side / w);
    w = side;
  } else if (h > side) {
    w = std::max<std::uint64_t>(1, w * side / h);
    h = side;
  }
  // Both sides are now at most max_side, so the 64-bit product cannot overflow.
  if (w * h <= max_pixels) return {static_cast<int>(w), static_cast<int>(h)};
  // The width the aspect gives the budget, then the height that width
  // leaves; whole pixels, at least one each way.
  std::uint64_t width = std::max<std::uint64_t>(
      1, std::min(w, static_cast<std::uint64_t>(std::sqrt(static_cast<double>(max_pixels) * w / h))));
  // For example, 20000 x 10000 with a budget of 2^26 gives width sqrt(2^26 * 2) = 11585 and height
  // 11585 * 10000 / 20000 = 5792, which is 67,100,320 pixels and within the budget.
  std::uint64_t height = std::max<std::uint64_t>(1, std::min(h, width * h / w));
  // A side of at least one pixel can leave the other too long.
  width = std::min(width, std::max<std::uint64_t>(1, max_pixels / height));
  // For example, 32767 x 1 with a budget of 1000: the square root gives 5724, the height stays 1,
  // and this step cuts the width to 1000.
  height = std::min(height, std::max<std::uint64_t>(1, max_pixels / width));
  return {static_cast<int>(width), static_cast<int>(height)};
}

namespace {

// Width, height and whether the rows run from the top, checked against
// the pixel cap before anything is decoded.
void CheckDibHeader(const std::uint8_t* info, std::size_t info_size, bool* top_down) {
  // 12 bytes is the core header, the shortest form.
  if (info_size < 12) BadMetafileRecord();
  const std::uint32_t header = LeU32(info);
  std::int64_t width = 0, height = 0;
  // A 12-byte core header has unsigned 16-bit sizes at offsets 4 and 6; longer headers have signed
  // 32-bit sizes at 4 and 8, where a negative height marks top-first rows.
  if (header == 12) {
    width = LeU16(info + 4);
    height = LeU16(info + 6);
  } else {
    if (header < 40 || info_size < 40) BadMetafileRecord();
    width = LeS32(info + 4);
    height = LeS32(info + 8);
  }
  *top_down = height < 0;
  // The sizes are held as 64-bit values, so negating the smallest 32-bit height cannot overflow.
  CheckImageSize(width, height < 0 ? -height : height);
}

}  // namespace

std::size_t DibColorCount(const std::uint8_t* info, std::size_t info_size) {
  // A header too short to read gives no colour table instead of an error.
  if (info_size < 12) return 0;
  const std::uint32_t header = LeU32(info);
  if (header == 12) {
    const std::uint16_t bits = LeU16(info + 10);
    // Core headers have a table only up to 8 bits per pixel, with 2^bits entries.
    return bits <= 8 ? std::size_t{1} << bits : 0;
  }
  if (info_size < 40) return 0;
  const std::uint16_t bits = LeU16(info + 14);
  const std::uint32_t used = LeU32(info + 32);
  // For example, 8 bits with 16 used gives 16 entries; 0 used, or 256 or more, gives 256; above 8
  // bits the used count is taken as it is. Every result is capped at 65536.
  const std::size_t colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : std::size_t{1} << bits) : used;
  return std::min<std::size_t>(colours, 1u << 16);
}

QImage DibToImage(const std::uint8_t* info, std::size_t info_size, const std::uint8_t* bits, std::size_t bits_size,
                  bool* top_down, const std::vector<QRgb>* palette) {
  CheckDibHeader(info, info_size, top_down);
  std::vector<std::uint8_t> packed(info, info + info_size);
  if (palette != nullptr && !palette->empty()) {
    // The table's 16-bit palette indices become the colours they name.
    const std::uint32_t header = LeU32(info);
    // Core tables hold 3-byte entries and others 4-byte entries; the indices being replaced are 2
    // bytes each, starting right after the header.
    const std::size_t entry = header == 12 ? 3 : 4;
    const std::size_t colours = DibColorCount(info, info_size);
    // Only the header is kept; the index table is replaced by the colours built below.
    packed.assign(info, info + std::min<std::size_t>(header, info_size));
    for (std::size_t i = 0; i < colours; ++i) {
      const std::size_t at = header + 2 * i;
      // An index lying past the end of info is read as 0.
      const std::size_t index = at + 2 <= info_size ? LeU16(info + at) : 0;
      const QRgb c = (*palette)[index < palette->size() ? index : 0];
      // Entries are stored blue, green, red, as a bitmap's colour table keeps them; a 4-byte entry
      // gets 0 as its last byte.
      const std::uint8_t quad[4] = {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                                    static_cast<std::uint8_t>(qRed(c)), 0};
      packed.insert(packed.end(), quad, quad + entry);
    }
  }
  // With the bits appended, packed is one whole packed bitmap, which is turned into a QImage
  // through a temporary TDibGraphic.
  packed.insert(packed.end(), bits, bits + bits_size);
  TDibGraphic image;
  AssignDibHandle(image, packed);
  return ToQImage(image);
}

QImage DibToAlphaImage(const std::uint8_t* info, std::size_t info_size, const std::uint8_t* bits,
                       std::size_t bits_size, bool* top_down) {
  CheckDibHeader(info, info_size, top_down);
  // Only a header of 40 bytes or more, with 32 bits and 0 in the compression field at offset 16,
  // is copied here with its alpha; any other bitmap goes through DibToImage without a palette.
  if (LeU32(info) < 40 || LeU16(info + 14) != 32 || LeU32(info + 16) != 0) {
    return DibToImage(info, info_size, bits, bits_size, top_down);
  }
  const int width = LeS32(info + 4);
  const int height = std::abs(LeS32(info + 8));
  // The product is formed in 64 bits so that large sizes do not wrap; rows are read as exactly
  // width * 4 bytes, with no padding.
  if (static_cast<std::uint64_t>(width) * height * 4 > bits_size) BadMetafileRecord();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A QImage is null when its pixels could not be allocated.
  if (image.isNull()) throw EOutOfResources("Out of resources");
  for (int y = 0; y < height; ++y) {
    // Bottom-up rows are read from the end; with height 3, output row 0 takes stored row 2. Bytes
    // are copied unchanged, so the stored values are used as premultiplied without conversion.
    const std::uint8_t* row = bits + static_cast<std::size_t>(*top_down ? y : height - 1 - y) * width * 4;
    std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width) * 4);
  }
  return image;
}

}  // namespace pictova::imaging
