/*
 * Converts between TDibGraphic and QImage in both directions. Outward, ToQImage picks the nearest
 * Qt format and copies rows along with a colour table, while AssignToBitmap always gives RGB888.
 * Inward, AssignBitmapHandle maps each Qt format to an image format through NewImage, and
 * AssignDibHandle copies plain bottom-up DIBs directly and sends every other DIB through Qt's BMP
 * reader. Resolution is pixels per metre on the Qt side and dpi on the image side, converted by
 * SetDensity and DpiFromPelsPerMetre.
 */
#include "imaging/qt_image.h"

#include <QBuffer>
#include <cstring>

#include "imaging/default_palettes.h"
#include "imaging/errors.h"
#include "imaging/packed_dib.h"
#include "imaging/stream.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

constexpr double kInchesPerMetre = 39.370078740157480;

// Dots per inch from pixels per metre; 0 ("unknown") when out of range.
std::uint16_t DpiFromPelsPerMetre(long long ppm) {
  // Non-positive densities mean unknown; 3780 ppm gives 3780 / 39.37 ≈ 96.01, which rounds to 96
  // dpi.
  if (ppm <= 0) return 0;
  const double dpi = RoundHalfEven(static_cast<double>(ppm) / kInchesPerMetre);
  // A value too large for 16 bits also counts as unknown rather than wrapping around.
  if (dpi < 0 || dpi > 65535) return 0;
  return static_cast<std::uint16_t>(dpi);
}

QList<QRgb> ColorTable(const TDibGraphic& image) {
  const TLogPalette& p = image.GetLogPalette();
  QList<QRgb> table;
  table.reserve(p.palNumEntries);
  for (int i = 0; i < p.palNumEntries; ++i) {
    table.push_back(qRgb(p.palPalEntry[i].peRed, p.palPalEntry[i].peGreen, p.palPalEntry[i].peBlue));
  }
  // Every index a pixel can hold must have a colour in Qt's table.
  const int needed = 1 << image.BitCount();
  while (table.size() < needed) table.push_back(qRgb(0, 0, 0));
  return table;
}

void SetDensity(QImage& q, const TDibGraphic& image) {
  const TBitmapInfoHeader& h = image.BitmapInfo().bmiHeader;
  // Zero or negative densities are not copied, so QImage keeps its own default.
  if (h.biXPelsPerMeter > 0) q.setDotsPerMeterX(h.biXPelsPerMeter);
  if (h.biYPelsPerMeter > 0) q.setDotsPerMeterY(h.biYPelsPerMeter);
}

TLogPalette PaletteFromTable(const QList<QRgb>& table, int limit) {
  TLogPalette palette{};
  palette.palVersion = kPaletteVersion;
  // count never exceeds limit, so a Qt table longer than the target format allows is truncated.
  const int count = static_cast<int>(std::min<qsizetype>(table.size(), limit));
  palette.palNumEntries = static_cast<std::uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    palette.palPalEntry[i] = TPaletteEntry{static_cast<std::uint8_t>(qRed(table[i])),
                                           static_cast<std::uint8_t>(qGreen(table[i])),
                                           static_cast<std::uint8_t>(qBlue(table[i])), 0};
  }
  return palette;
}

}  // namespace

QImage ToQImage(const TDibGraphic& image) {
  if (image.IsEmpty()) return QImage();
  const int w = image.GetWidth(), h = image.GetHeight();
  QImage q;
  switch (image.ImageFormat()) {
    case ifColor24: {
      q = QImage(w, h, QImage::Format_RGB888);
      if (q.isNull()) throw EOutOfResources("Out of resources");
      for (int y = 0; y < h; ++y) {
        // The image's rows hold blue, green, red; copying and then swapping each triple gives
        // RGB888's red, green, blue order.
        std::memcpy(q.scanLine(y), image.ScanLine(y), static_cast<std::size_t>(w) * 3);
        SwapRgbTriples(q.scanLine(y), static_cast<std::size_t>(w) * 3);
      }
      break;
    }
    case ifBilevel: {
      q = QImage(w, h, QImage::Format_Mono);
      if (q.isNull()) throw EOutOfResources("Out of resources");
      for (int y = 0; y < h; ++y) {
        // Mono rows are copied byte for byte; a 10-pixel row is (10 + 7) / 8 = 2 bytes.
        std::memcpy(q.scanLine(y), image.ScanLine(y), static_cast<std::size_t>((w + 7) / 8));
      }
      q.setColorTable(ColorTable(image));
      break;
    }
    default: {
      q = QImage(w, h, QImage::Format_Indexed8);
      if (q.isNull()) throw EOutOfResources("Out of resources");
      for (int y = 0; y < h; ++y) {
        uchar* out = q.scanLine(y);
        if (image.BitCount() == 8) {
          std::memcpy(out, image.ScanLine(y), static_cast<std::size_t>(w));
        } else {
          // Formats other than 8-bit, such as 4-bit, are unpacked one index at a time, because
          // Indexed8 needs one byte per pixel.
          for (int x = 0; x < w; ++x) out[x] = image.GetPaletteIndex(x, y);
        }
      }
      q.setColorTable(ColorTable(image));
      break;
    }
  }
  SetDensity(q, image);
  return q;
}

QImage AssignToBitmap(const TDibGraphic& image) {
  if (image.IsEmpty()) return QImage();
  const int w = image.GetWidth(), h = image.GetHeight();
  QImage q(w, h, QImage::Format_RGB888);
  if (q.isNull()) throw EOutOfResources("Out of resources");
  for (int y = 0; y < h; ++y) {
    uchar* out = q.scanLine(y);
    // True colour keeps the fast row copy. Every other format goes through GetPixel, so palette
    // and gray images come out as their resolved colours.
    if (image.ImageFormat() == ifColor24) {
      std::memcpy(out, image.ScanLine(y), static_cast<std::size_t>(w) * 3);
      SwapRgbTriples(out, static_cast<std::size_t>(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) {
        const TRgbValue v = image.GetPixel(x, y);
        out[3 * x] = static_cast<uchar>(RedOf(v));
        out[3 * x + 1] = static_cast<uchar>(GreenOf(v));
        out[3 * x + 2] = static_cast<uchar>(BlueOf(v));
      }
    }
  }
  SetDensity(q, image);
  return q;
}

void AssignBitmapHandle(TDibGraphic& image, const QImage& bitmap) {
  if (bitmap.isNull()) throw EInvalidGraphic("Invalid bitmap");
  const int w = bitmap.width(), h = bitmap.height();
  // The density is read once before the switch because every branch passes it to NewImage.
  const std::uint16_t x_dpi = DpiFromPelsPerMetre(bitmap.dotsPerMeterX());
  const std::uint16_t y_dpi = DpiFromPelsPerMetre(bitmap.dotsPerMeterY());
  switch (bitmap.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
      // MonoLSB is converted to Mono so that both bit orders share one row copy in Qt's Mono
      // layout.
      const QImage mono = bitmap.convertToFormat(QImage::Format_Mono);
      const TLogPalette palette = PaletteFromTable(mono.colorTable(), 2);
      image.NewImage(w, h, ifBilevel, &palette, x_dpi, y_dpi);
      for (int y = 0; y < h; ++y) {
        std::memcpy(image.ScanLine(y), mono.constScanLine(y), static_cast<std::size_t>((w + 7) / 8));
      }
      break;
    }
    case QImage::Format_Indexed8: {
      // Qt shows an indexed image without a colour table as a gray ramp.
      const TLogPalette palette = bitmap.colorTable().isEmpty()
                                      ? DefaultPalette(ifGrayShades256)
                                      : PaletteFromTable(bitmap.colorTable(), 256);
      image.NewImage(w, h, ifColor256, &palette, x_dpi, y_dpi);
      for (int y = 0; y < h; ++y) {
        std::memcpy(image.ScanLine(y), bitmap.constScanLine(y), static_cast<std::size_t>(w));
      }
      break;
    }
    case QImage::Format_Grayscale8: {
      image.NewImage(w, h, ifGrayShades256, nullptr, x_dpi, y_dpi);
      for (int y = 0; y < h; ++y) {
        std::memcpy(image.ScanLine(y), bitmap.constScanLine(y), static_cast<std::size_t>(w));
      }
      break;
    }
    default: {
      // Any other format, including alpha and 16-bit ones, is converted to BGR888, whose byte
      // order matches the image's 24-bit rows; alpha is dropped.
      const QImage rgb = bitmap.convertToFormat(QImage::Format_BGR888);
      if (rgb.isNull()) throw EOutOfResources("Out of resources");
      image.NewImage(w, h, ifColor24, nullptr, x_dpi, y_dpi);
      for (int y = 0; y < h; ++y) {
        std::memcpy(image.ScanLine(y), rgb.constScanLine(y), static_cast<std::size_t>(w) * 3);
      }
      break;
    }
  }
}

void AssignDibHandle(TDibGraphic& image, std::span<const std::uint8_t> dib) {
  const TPackedDibLayout layout = ParsePackedDib(dib);
  const TBitmapInfoHeader& h = layout.header;
  const int bits = h.biBitCount;
  // Only uncompressed bottom-up DIBs (positive biHeight) of 1, 4, 8 or 24 bits are copied as they
  // are; every other case is decoded by Qt.
  const bool direct = h.biCompression == 0 && h.biHeight > 0 &&
                      (bits == 1 || bits == 4 || bits == 8 || bits == 24);
  if (!direct) {
    TMemoryStream bmp;
    // The DIB is wrapped as a BMP file in memory so that Qt's BMP reader can decode it; the result
    // is then assigned like any other QImage.
    SaveDibHandleToStream(dib, bmp);
    QImage decoded;
    if (!decoded.loadFromData(bmp.Bytes().data(), static_cast<int>(bmp.Bytes().size()), "BMP")) {
      throw EInvalidGraphic("Invalid bitmap");
    }
    AssignBitmapHandle(image, decoded);
    return;
  }
  TLogPalette palette{};
  palette.palVersion = kPaletteVersion;
  TDibFormat format = BitCountToImageFormat(bits);
  if (bits <= 8) {
    // The palette takes at most 2^bits entries: an 8-bit DIB that claims 300 colours keeps 256.
    const std::size_t count = std::min<std::size_t>(layout.color_count, std::size_t{1} << bits);
    palette.palNumEntries = static_cast<std::uint16_t>(count);
    // The colour table starts after the header and any bit masks, at four bytes per entry in blue,
    // green, red, reserved order, hence the reversed indexes below.
    const std::uint8_t* table = dib.data() + layout.header_size + layout.masks_size;
    for (std::size_t i = 0; i < count; ++i) {
      palette.palPalEntry[i] = TPaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
    }
    // An all-gray table turns 8- and 4-bit DIBs into the gray formats; 1-bit DIBs keep the format
    // BitCountToImageFormat chose.
    if (bits == 8 && IsGrayPalette(palette)) format = ifGrayShades256;
    if (bits == 4 && IsGrayPalette(palette)) format = ifGrayShades16;
  }
  const std::uint16_t x_dpi = DpiFromPelsPerMetre(h.biXPelsPerMeter);
  const std::uint16_t y_dpi = DpiFromPelsPerMetre(h.biYPelsPerMeter);
  image.NewImage(h.biWidth, h.biHeight, format, bits <= 8 ? &palette : nullptr, x_dpi, y_dpi);
  // Copies ImageSize() bytes, the image's whole row block, in one piece starting at the DIB's bits
  // offset.
  std::memcpy(image.Bits(), dib.data() + layout.bits_offset, image.ImageSize());
}

}  // namespace pictova::imaging
