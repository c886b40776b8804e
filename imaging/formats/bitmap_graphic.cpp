/*
 * Reads BMP files with the codec decoder first. For any failure other than a truncated file, it
 * re-reads the whole stream with Qt, after checks that turn Qt's lenient handling of damaged files
 * into errors. The resolution comes from fixed header offsets read before decoding. Writing builds
 * a 14-byte file header and a 40-byte info header from the image's bitmap info. The palette
 * follows as blue-green-red-zero quads, then the pixel bytes as stored.
 */
#include "imaging/formats/bitmap_graphic.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cmath>
#include <cstring>

#include "imaging/errors.h"
#include "imaging/formats/codec_image.h"
#include "imaging/formats/format_support.h"
#include "imaging/graphic_registry.h"
#include "imaging/qt_image.h"
#include "imaging/stream.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

std::int32_t ReadLe32(const std::uint8_t* p) {
  // BMP fields are little-endian. Shifting as unsigned avoids signed overflow on the top byte.
  return static_cast<std::int32_t>(p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t DpiFromPelsPerMetre(std::int32_t ppm) {
  // 0.0254 metres per inch, rounded half to even and passed through DpiField. Example: 2835 ×
  // 0.0254 = 72.009, which rounds to 72.
  return DpiField(static_cast<int>(RoundHalfEven(ppm * 0.0254L)));
}

[[noreturn]] void CutShort() { throw EInvalidGraphic("Bitmap file is cut short"); }

// Uncompressed rows (plain or with bit-field masks) that the file cannot
// hold: Qt would read such a file as a picture whose missing rows are
// blank.
void CheckRowsArePresent(const std::uint8_t* file, std::size_t size) {
  // A file too short for the fields read here is left to the reader.
  if (size < 30) return;
  const std::uint32_t offset = static_cast<std::uint32_t>(ReadLe32(file + 10));
  const std::uint32_t header = static_cast<std::uint32_t>(ReadLe32(file + 14));
  std::int64_t width = 0, height = 0;
  int bits = 0;
  std::uint32_t compression = 0;
  // A 12-byte OS/2 core header holds 16-bit width, height and bit count. Longer headers hold
  // 32-bit fields and a compression code at byte 30.
  if (header == 12) {
    width = file[18] | file[19] << 8;
    height = file[20] | file[21] << 8;
    bits = file[24] | file[25] << 8;
  } else if (header >= 40 && size >= 34) {
    width = ReadLe32(file + 18);
    height = ReadLe32(file + 22);
    bits = file[28] | file[29] << 8;
    compression = static_cast<std::uint32_t>(ReadLe32(file + 30));
  } else {
    return;
  }
  // Only uncompressed data (0) and bit-field data (3 and 6) have a size fixed by the header.
  if (compression != 0 && compression != 3 && compression != 6) return;  // run-length and embedded codings
  if (width <= 0 || bits <= 0 || offset >= size) return;
  // Rows are padded to whole 32-bit words. Example: width 5 at 24 bits gives (120 + 31) / 32 × 4 =
  // 16 bytes per row. The 64-bit product cannot overflow.
  const std::uint64_t row = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
  // A negative height marks top-down rows, so only its magnitude counts. Example: 16-byte rows ×
  // 10 rows need 160 bytes after the offset.
  if (size - offset < row * static_cast<std::uint64_t>(height < 0 ? -height : height)) CutShort();
}

// Qt's BMP reader over the whole stream.
void ReadWithQt(TStream& stream, TDibGraphic& image) {
  stream.SetPosition(0);
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(stream.Size()));
  // The buffer is sized to the stream and then shrunk to what was actually read.
  bytes.resize(static_cast<qsizetype>(stream.Read(bytes.data(), static_cast<std::size_t>(bytes.size()))));
  // Qt takes pixel data said to start past the end of the file as a blank
  // picture; that is a damaged file.
  const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  if (bytes.size() >= 14 && header[0] == 'B' && header[1] == 'M' &&
      static_cast<std::uint32_t>(ReadLe32(header + 10)) >= static_cast<std::uint64_t>(bytes.size())) {
    throw EInvalidGraphic("Invalid bitmap");
  }
  if (bytes.size() >= 2 && header[0] == 'B' && header[1] == 'M') {
    CheckRowsArePresent(header, static_cast<std::size_t>(bytes.size()));
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  const QSize size = reader.size();
  // Checks the header's size against the pixel cap before decoding allocates the pixels.
  if (size.isValid()) CheckImageSize(size.width(), size.height());
  QImage decoded;
  if (!reader.read(&decoded)) throw EInvalidGraphic(reader.errorString().toStdString());
  AssignBitmapHandle(image, decoded);
}

}  // namespace

std::unique_ptr<TDibGraphic> TBitmapGraphic::CreateNew() const {
  return std::make_unique<TBitmapGraphic>();
}

bool TBitmapGraphic::IsValidFormat(TStream& stream) {
  char sig[2] = {};
  const std::size_t count = stream.Read(sig, 2);
  // Seeks back by as many bytes as were read, so a stream shorter than two bytes is also left in
  // place.
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  return count == 2 && sig[0] == 'B' && sig[1] == 'M';
}

void TBitmapGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  TStreamFromStart from_start(stream);
  TStream& work = from_start.Get();

  // The pixels-per-metre fields of a 40-byte info header, whatever the
  // header really is.
  std::uint8_t density[8] = {};
  // Bytes 38..45 are taken before decoding and applied after it, so both reading paths give the
  // same resolution. Bytes the file lacks stay zero.
  work.SetPosition(38);
  work.Read(density, sizeof density);
  work.SetPosition(0);

  try {
    ReadCodecImage(work, *this, "File.bmp", [this](int p) { ReportImageProgress(p, 0, 100); }, "inv");
  } catch (const ECodecDataCutShort&) {
    // A bitmap our reader knows, cut short: no other reader makes it whole.
    CutShort();
  } catch (...) {
    // Every other codec failure, whatever its type, falls back to Qt, and Qt's error is the one
    // that reaches the caller.
    ReportImageProgress(5, 0, 100);
    ReadWithQt(work, *this);
    ReportImageProgress(95, 0, 100);
  }
  SetXDpi(DpiFromPelsPerMetre(ReadLe32(density)));
  SetYDpi(DpiFromPelsPerMetre(ReadLe32(density + 4)));
  ReportImageProgress(100, 0, 100);
}

void TBitmapGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  const TBitmapInfo& info = BitmapInfo();
  const TBitmapInfoHeader& h = info.bmiHeader;
  // A 24-bit image gets no colour table. Other images write as many entries as the logical palette
  // holds.
  const std::uint32_t entries = ImageFormat() == ifColor24 ? 0 : GetLogPalette().palNumEntries;
  const std::uint32_t palette_size = 4 * entries;
  const auto data_size = static_cast<std::uint32_t>(ImageSize());

  std::uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  // File size is 54 + 4 per entry + pixel bytes, and the pixel offset points just past the table.
  // Example: 8 bits with 256 entries gives offset 54 + 1024 = 1078.
  PutLe32(header + 2, 54 + palette_size + data_size);
  PutLe32(header + 10, 54 + palette_size);
  stream.WriteBuffer(header, 14);
  ReportImageProgress(5, 0, 100);

  std::uint8_t* ih = header + 14;
  PutLe32(ih, 40);
  // Width, height, bit count and density are copied from the image's own header, so a negative
  // height is written as it is.
  PutLe32(ih + 4, static_cast<std::uint32_t>(h.biWidth));
  PutLe32(ih + 8, static_cast<std::uint32_t>(h.biHeight));
  PutLe16(ih + 12, 1);
  PutLe16(ih + 14, h.biBitCount);
  // Compression 0 marks the data as uncompressed. The field at byte 36 writes 0 important colours.
  PutLe32(ih + 16, 0);
  PutLe32(ih + 20, data_size);
  PutLe32(ih + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  PutLe32(ih + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  PutLe32(ih + 32, entries);
  PutLe32(ih + 36, 0);
  stream.WriteBuffer(ih, 40);
  ReportImageProgress(10, 0, 100);

  if (palette_size > 0) {
    std::uint8_t table[256 * 4];
    for (std::uint32_t i = 0; i < entries; ++i) {
      table[4 * i] = info.bmiColors[i].rgbBlue;
      table[4 * i + 1] = info.bmiColors[i].rgbGreen;
      table[4 * i + 2] = info.bmiColors[i].rgbRed;
      table[4 * i + 3] = 0;
    }
    stream.WriteBuffer(table, palette_size);
  }
  // The pixels are written as one block of ImageSize bytes, with no handling per row.
  stream.WriteBuffer(Bits(), data_size);
  ReportImageProgress(100, 0, 100);
}

void RegisterBitmapGraphic() {
  // Skipped when any class already owns the "BMP" extension, so the first registration stays in
  // place.
  if (GraphicClassForFile("BMP") == nullptr) {
    RegisterGraphicClass("BMP", "Bitmap file", GraphicClassOf<TBitmapGraphic>());
  }
}

}  // namespace pictova::imaging
