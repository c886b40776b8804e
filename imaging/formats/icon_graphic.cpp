/*
 * Loads and saves icon files through the raster base class. Loading reads the whole stream into
 * memory and checks the directory. It then picks one entry and decodes it, either as PNG through
 * Qt's image reader or as an uncompressed bitmap, into an IconImage. That image is composited onto
 * a 24-bit image using BackgroundColor. Saving writes a one-entry directory, a 40-byte bitmap
 * header, the palette, the pixel rows and an all-zero AND mask.
 */
#include "imaging/formats/icon_graphic.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every malformed-input path ends here; being noreturn, it can serve as a one-line guard.
[[noreturn]] void Invalid() { throw EInvalidGraphic("Icon image is not valid"); }

// One directory entry as read, with a side byte of 0 already turned into 256 and the bit depth
// possibly guessed from the colour count.
struct IconEntry {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// One decoded icon image: straight-alpha colours, or colours with the AND
// mask (1 = transparent).
struct IconImage {
  int width = 0;
  int height = 0;
  // When true, each pixel is blended by the top byte of argb and mask is ignored; when false, mask
  // decides.
  bool alpha = false;
  std::vector<std::uint32_t> argb;  // top-down
  std::vector<std::uint8_t> mask;   // top-down, one byte per pixel
};

// An entry shorter than the eight-byte signature is treated as a bitmap.
bool IsPng(const std::uint8_t* p, std::size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(p, kSignature, 8) == 0;
}

// Every chunk must lie inside the entry: the PNG library would otherwise
// allocate and clear whatever length a broken chunk claims.
void CheckPngChunks(const std::uint8_t* p, std::size_t size) {
  // Chunks follow the 8-byte signature; each has a 4-byte big-endian length, a 4-byte type, its
  // data and a 4-byte CRC, hence the 12 bytes.
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::uint32_t length = (static_cast<std::uint32_t>(p[at]) << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) |
                                 p[at + 3];
    // Written as size - at - 12 so nothing can wrap, since the loop guarantees at + 12 <= size;
    // with size 100 and at 8, length may be at most 80.
    if (length > size - at - 12) Invalid();
    if (std::memcmp(p + at + 4, "IEND", 4) == 0) return;
    at += 12 + static_cast<std::size_t>(length);
  }
  // Running out of bytes before an IEND chunk rejects the entry.
  Invalid();
}

IconImage DecodePng(const std::uint8_t* p, std::size_t size) {
  CheckPngChunks(p, size);
  QByteArray bytes(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // size() reads only the header, so the pixel cap is checked before any pixel buffer exists.
  const QSize dimensions = reader.size();
  if (!dimensions.isValid()) Invalid();
  CheckImageSize(dimensions.width(), dimensions.height());
  QImage decoded;
  if (!reader.read(&decoded)) Invalid();
  // ARGB32 scan lines are native 32-bit ARGB words, the same layout as argb.
  decoded = decoded.convertToFormat(QImage::Format_ARGB32);
  IconImage image;
  image.width = decoded.width();
  image.height = decoded.height();
  image.alpha = true;
  image.argb.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    // Copied row by row because scan lines may be padded; width * 4 bytes is the unpadded row.
    std::memcpy(image.argb.data() + static_cast<std::size_t>(y) * image.width, decoded.constScanLine(y),
                static_cast<std::size_t>(image.width) * 4);
  }
  return image;
}

IconImage DecodeBitmap(const std::uint8_t* p, std::size_t size) {
  // 40 bytes is the smallest header holding every field read below.
  if (size < 40) Invalid();
  const std::uint32_t header = LeU32(p);
  const std::int32_t width = LeS32(p + 4);
  // The stated height covers colour rows plus mask rows, so a 32 x 32 icon states 64.
  const std::int32_t double_height = LeS32(p + 8);
  const int bits = LeU16(p + 14);
  const std::uint32_t compression = LeU32(p + 16);
  std::uint32_t colours = LeU32(p + 32);
  // header <= size keeps the palette start inside the entry; only uncompressed bitmaps are
  // accepted.
  if (header < 40 || header > size || width <= 0 || double_height <= 0 || compression != 0) Invalid();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  const int height = double_height / 2;
  CheckImageSize(width, height);

  std::uint64_t at = header;
  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    const std::uint32_t most = 1u << bits;
    // A stated count of 0 or above 2^bits means a full table; an 8-bit image stating 0 reads 256
    // entries.
    if (colours == 0 || colours > most) colours = most;
    if (at + 4ull * colours > size) Invalid();
    for (std::uint32_t i = 0; i < colours; ++i) {
      const std::uint8_t* c = p + at + 4 * i;
      // Entries are stored blue, green, red, reserved; each becomes an opaque ARGB word.
      palette.push_back(0xFF000000u | (static_cast<std::uint32_t>(c[2]) << 16) | (c[1] << 8) | c[0]);
    }
    // Padding to 2^bits with opaque black lets any pixel index be looked up without a range check.
    palette.resize(most, 0xFF000000u);
    at += 4ull * colours;
  }
  // Rows are padded to 4 bytes; width 10 at 4 bits gives (40 + 31) / 32 * 4 = 8 bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t mask_stride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
  // 64-bit arithmetic keeps stride * height from wrapping before the comparison.
  if (at + stride * height > size) Invalid();
  const std::uint8_t* colour_rows = p + at;
  at += stride * height;
  // A missing mask is not rejected yet; whether one is needed depends on the pixels.
  const bool has_mask = at + mask_stride * height <= size;

  IconImage image;
  image.width = width;
  image.height = height;
  image.argb.resize(static_cast<std::size_t>(width) * height);
  image.mask.assign(image.argb.size(), 0);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so output row y reads stored row height - 1 - y.
    const std::uint8_t* row = colour_rows + stride * static_cast<std::uint64_t>(height - 1 - y);
    std::uint32_t* out = image.argb.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      switch (bits) {
        case 1:
          // The most significant bit is the leftmost pixel; x = 9 reads byte 1 shifted by 6.
          out[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          // The high nibble holds the even-numbered pixel.
          out[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
          break;
        case 8:
          out[x] = palette[row[x]];
          break;
        case 16: {
          const std::uint16_t v = LeU16(row + 2 * x);
          // Widens 5 bits to 8 by repeating the top bits: 31 gives 255, 16 gives 132.
          const auto five = [](int c) { return static_cast<std::uint32_t>((c << 3) | (c >> 2)); };
          out[x] = 0xFF000000u | (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
          break;
        }
        case 24:
          out[x] = 0xFF000000u | (static_cast<std::uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) |
                   row[3 * x];
          break;
        default:
          // The little-endian word is already ARGB, alpha in its top byte.
          out[x] = LeU32(row + 4 * x);
          any_alpha = any_alpha || (out[x] >> 24) != 0;
          break;
      }
    }
  }
  // A 32-bit image whose alpha bytes are all zero falls back to its mask.
  image.alpha = bits == 32 && any_alpha;
  if (image.alpha) return image;
  // Without alpha the mask decides; a 32-bit image may lack one.
  if (!has_mask) {
    // A 32-bit image with neither alpha nor mask keeps its all-zero mask and is fully opaque.
    if (bits != 32) Invalid();
    return image;
  }
  const std::uint8_t* mask_rows = p + at;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = mask_rows + mask_stride * static_cast<std::uint64_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      // Bit 1 marks a transparent pixel.
      image.mask[static_cast<std::size_t>(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
  }
  return image;
}

}  // namespace

// Only BackgroundColor carries over; the copy has no pixels.
std::unique_ptr<TDibGraphic> TIconGraphic::CreateNew() const {
  auto copy = std::make_unique<TIconGraphic>();
  copy->BackgroundColor = BackgroundColor;
  return copy;
}

bool TIconGraphic::IsValidFormat(TStream& stream) {
  std::uint8_t head[22] = {};
  // 22 bytes are the 6-byte header plus the first 16-byte entry; seeking back by the count
  // actually read restores the position even on a short read.
  const std::size_t count = stream.Read(head, sizeof head);
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  if (count < sizeof head) return false;
  const auto icon_size = [](int v) { return v == 16 || v == 32 || v == 64; };
  // head[6] and head[7] are the first entry's side bytes, so a 256-pixel first entry (stored as 0)
  // fails.
  return LeU16(head + 2) < 2 && LeU16(head + 4) != 0 && icon_size(head[6]) && icon_size(head[7]);
}

void TIconGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  TStreamFromStart from_start(stream);
  TStream& in = from_start.Get();
  // Directory offsets count from position 0 of in, so it is rewound before the whole of it is
  // read.
  in.SetPosition(0);
  Bytes file(static_cast<std::size_t>(std::max<std::int64_t>(0, in.Size())));
  // A short read shrinks the buffer, so every later bounds check uses only bytes that arrived.
  file.resize(in.Read(file.data(), file.size()));

  if (file.size() < 6 || LeU16(file.data()) != 0 || LeU16(file.data() + 2) == 0 || LeU16(file.data() + 2) > 2) {
    Invalid();
  }
  const int count = LeU16(file.data() + 4);
  // 64-bit arithmetic; three entries need 6 + 48 = 54 bytes.
  if (count == 0 || 6 + 16ull * count > file.size()) Invalid();
  // The largest image, the deepest of equally large ones.
  IconEntry best;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = file.data() + 6 + 16 * i;
    IconEntry entry;
    entry.width = e[0] == 0 ? 256 : e[0];
    entry.height = e[1] == 0 ? 256 : e[1];
    entry.bits = LeU16(e + 6);
    // With no bit count, the colour byte gives the depth: 2 colours give 1 bit, 16 give 4, more
    // give 8.
    if (entry.bits == 0 && e[2] != 0) entry.bits = e[2] <= 2 ? 1 : e[2] <= 16 ? 4 : 8;
    entry.size = LeU32(e + 8);
    entry.offset = LeU32(e + 12);
    if (entry.offset < 6 || entry.offset >= file.size()) Invalid();
    const long long area = static_cast<long long>(entry.width) * entry.height;
    const long long best_area = static_cast<long long>(best.width) * best.height;
    // Every area is at least 1, so the first entry always replaces the empty best; on full ties
    // the earlier entry stays.
    if (area > best_area || (area == best_area && entry.bits > best.bits)) best = entry;
  }

  // The entry runs to its stated size, or to the end of a file that states
  // too little.
  const std::uint8_t* data = file.data() + best.offset;
  const std::size_t available = file.size() - best.offset;
  const IconImage icon = IsPng(data, available) ? DecodePng(data, available) : DecodeBitmap(data, available);
  ReportImageProgress(95, 0, 100);

  NewImage(icon.width, icon.height, ifColor24, nullptr, 0, 0);
  FillWithColor(BackgroundColor);
  // Only the low 24 bits of BackgroundColor are used.
  const std::uint32_t background = BackgroundColor & 0xFFFFFF;
  for (int y = 0; y < icon.height; ++y) {
    std::uint8_t* row = ScanLine(y);
    for (int x = 0; x < icon.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * icon.width + x;
      const std::uint32_t c = icon.argb[i];
      std::uint32_t out;
      if (icon.alpha) {
        const std::uint32_t a = c >> 24;
        // Rounded division: alpha 128 over foreground 255 and background 0 gives (32640 + 127) /
        // 255 = 128.
        const auto blend = [a](std::uint32_t fg, std::uint32_t bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
        out = (blend((c >> 16) & 0xFF, (background >> 16) & 0xFF) << 16) |
              (blend((c >> 8) & 0xFF, (background >> 8) & 0xFF) << 8) | blend(c & 0xFF, background & 0xFF);
      } else {
        // A transparent pixel shows the background XOR its colour; a black colour therefore shows
        // the background unchanged.
        out = (icon.mask[i] ? background ^ (c & 0xFFFFFF) : c & 0xFFFFFF);
      }
      // Bytes go blue, green, red into the 24-bit row.
      row[3 * x] = static_cast<std::uint8_t>(out);
      row[3 * x + 1] = static_cast<std::uint8_t>(out >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(out >> 16);
    }
  }
  ReportImageProgress(100, 0, 100);
}

void TIconGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  // The image's own size, as far as the directory's size bytes reach.
  const int width = std::min(kMaxIconSize, GetWidth()), height = std::min(kMaxIconSize, GetHeight());
  const TDibFormat format = ImageFormat();
  // Every format other than ifColor24 is written with its palette.
  const bool paletted = format != ifColor24;
  TDibGraphic icon;
  icon.NewImage(width, height, format, paletted ? &GetLogPalette() : nullptr, 0, 0);
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * icon.BitCount() + 7) / 8;
  // Only the top-left region is copied; row_bytes rounds bits up, so width 10 at 1 bit copies 2
  // bytes.
  for (int y = 0; y < height; ++y) std::memcpy(icon.ScanLine(y), ScanLine(y), row_bytes);
  ReportImageProgress(10, 0, 100);

  const int bits = icon.BitCount();
  const std::uint32_t colours = paletted ? 1u << bits : 0;
  // One mask bit per pixel, rows padded to 4 bytes; width 10 gives 4 bytes.
  const std::uint32_t mask_stride = static_cast<std::uint32_t>(width + 31) / 32 * 4;
  const auto colour_size = static_cast<std::uint32_t>(icon.ImageSize());
  const std::uint32_t mask_size = mask_stride * static_cast<std::uint32_t>(height);
  const std::uint32_t image_size = 40 + 4 * colours + colour_size + mask_size;

  Bytes out;
  PutLeU16(out, 0);
  PutLeU16(out, 1);  // icon
  PutLeU16(out, 1);  // one image
  out.push_back(static_cast<std::uint8_t>(width % 256));  // 0 stands for 256
  out.push_back(static_cast<std::uint8_t>(height % 256));
  // 256 or more colours, and true colour, are stated as 0.
  out.push_back(static_cast<std::uint8_t>(colours < 256 ? colours : 0));
  out.push_back(0);
  PutLeU16(out, 1);  // planes
  PutLeU16(out, static_cast<std::uint32_t>(bits));
  PutLeU32(out, image_size);
  // 22 is the 6-byte header plus the single 16-byte entry, so the bitmap follows at once.
  PutLeU32(out, 22);
  // The bitmap's header counts the colour rows and the mask rows.
  PutLeU32(out, 40);
  PutLeU32(out, static_cast<std::uint32_t>(width));
  // The height is doubled to match the reader, which halves it.
  PutLeU32(out, static_cast<std::uint32_t>(2 * height));
  PutLeU16(out, 1);
  PutLeU16(out, static_cast<std::uint32_t>(bits));
  PutLeU32(out, 0);
  PutLeU32(out, colour_size + mask_size);
  // Resolution and colour-count fields stay 0; a count of 0 means a full 2^bits table.
  for (int i = 0; i < 4; ++i) PutLeU32(out, 0);
  const TLogPalette& palette = icon.GetLogPalette();
  for (std::uint32_t i = 0; i < colours; ++i) {
    // Slots beyond the palette's own entries are written as black so the table always has 2^bits
    // entries.
    const TPaletteEntry e = i < palette.palNumEntries ? palette.palPalEntry[i] : TPaletteEntry{};
    out.insert(out.end(), {e.peBlue, e.peGreen, e.peRed, 0});
  }
  stream.WriteBuffer(out.data(), out.size());
  stream.WriteBuffer(icon.Bits(), colour_size);
  // Mask bits of 0 mark opaque pixels, matching how the reader treats them.
  const Bytes mask(mask_size, 0);  // every pixel opaque
  stream.WriteBuffer(mask.data(), mask.size());
  ReportImageProgress(100, 0, 100);
}

void RegisterIconGraphic() {
  // The class is not registered when another class already owns the extension.
  if (GraphicClassForFile("ICO") == nullptr) {
    RegisterGraphicClass("ICO", "Windows icon", GraphicClassOf<TIconGraphic>());
  }
}

}  // namespace pictova::imaging
