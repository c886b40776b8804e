// The helpers the two metafile readers share.

#include <QColor>
#include <cstring>

#include "imaging/errors.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_format.h"
#include "imaging/qt_image.h"

namespace pictova::imaging {

void BadMetafileRecord() { throw EInvalidGraphic("Metafile record is not valid"); }

void MetafileRecordPastEnd() { throw EInvalidGraphic("Metafile record runs past the end of the file"); }

const std::uint8_t* TRecordReader::Ptr(std::size_t at, std::size_t count) const {
  if (!Has(at, count)) BadMetafileRecord();
  return data_ + at;
}

std::uint16_t TRecordReader::U16(std::size_t at) const { return LeU16(Ptr(at, 2)); }
std::uint32_t TRecordReader::U32(std::size_t at) const { return LeU32(Ptr(at, 4)); }
float TRecordReader::F32(std::size_t at) const { return LeF32(Ptr(at, 4)); }

bool IsEmfData(const std::vector<std::uint8_t>& file) {
  return file.size() >= 44 && LeU32(file.data()) == 1 && LeU32(file.data() + 40) == 0x464D4520;
}

bool IsPlaceableWmfData(const std::vector<std::uint8_t>& file) {
  return file.size() >= 4 && LeU32(file.data()) == 0x9AC6CDD7u;
}

namespace {

// Width, height and whether the rows run from the top, checked against
// the pixel cap before anything is decoded.
void CheckDibHeader(const std::uint8_t* info, std::size_t info_size, bool* top_down) {
  if (info_size < 12) BadMetafileRecord();
  const std::uint32_t header = LeU32(info);
  std::int64_t width = 0, height = 0;
  if (header == 12) {
    width = LeU16(info + 4);
    height = LeU16(info + 6);
  } else {
    if (header < 40 || info_size < 40) BadMetafileRecord();
    width = LeS32(info + 4);
    height = LeS32(info + 8);
  }
  *top_down = height < 0;
  CheckImageSize(width, height < 0 ? -height : height);
}

}  // namespace

QImage DibToImage(const std::uint8_t* info, std::size_t info_size, const std::uint8_t* bits, std::size_t bits_size,
                  bool* top_down) {
  CheckDibHeader(info, info_size, top_down);
  std::vector<std::uint8_t> packed(info, info + info_size);
  packed.insert(packed.end(), bits, bits + bits_size);
  TDibGraphic image;
  AssignDibHandle(image, packed);
  return ToQImage(image);
}

QImage DibToAlphaImage(const std::uint8_t* info, std::size_t info_size, const std::uint8_t* bits,
                       std::size_t bits_size, bool* top_down) {
  CheckDibHeader(info, info_size, top_down);
  if (LeU32(info) < 40 || LeU16(info + 14) != 32 || LeU32(info + 16) != 0) {
    return DibToImage(info, info_size, bits, bits_size, top_down);
  }
  const int width = LeS32(info + 4);
  const int height = std::abs(LeS32(info + 8));
  if (static_cast<std::uint64_t>(width) * height * 4 > bits_size) BadMetafileRecord();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw EOutOfResources("Out of resources");
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bits + static_cast<std::size_t>(*top_down ? y : height - 1 - y) * width * 4;
    std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width) * 4);
  }
  return image;
}

QColor ColorRefToColor(std::uint32_t value) {
  if ((value >> 24) == 1) return QColor(0, 0, 0);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace pictova::imaging
