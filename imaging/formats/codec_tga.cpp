// The codec layer's Targa entry: colour-mapped, true-colour (16, 24, 32
// bits) and gray Truevision files, uncompressed or run-length coded.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/formats/codec_entry.h"

namespace pictova::imaging::codec {

namespace {

// Every Targa file starts with this fixed-length header; ReadPalette and ReadData skip it plus the
// ID field to reach the colour map and the pixels.
constexpr std::size_t kHeaderSize = 18;

// Carries the raw header from ReadHeader to ReadPalette and ReadData through the image's codec
// storage, so ReadHeader must run first; each later call parses it again with Header.
struct TgaPrivate {
  std::uint8_t header[kHeaderSize];
};

// Decoded header fields, read little-endian; the 16-bit ones come from Le16, so width and height
// range from 0 to 65535 and are never negative.
struct Header {
  int id_length, map_type, type, map_first, map_length, map_entry_size, width, height, depth,
      descriptor;
  explicit Header(const std::uint8_t* h)
      : id_length(h[0]),
        map_type(h[1]),
        type(h[2]),
        map_first(Le16(h + 3)),
        map_length(Le16(h + 5)),
        map_entry_size(h[7]),
        width(Le16(h + 12)),
        height(Le16(h + 14)),
        depth(h[16]),
        descriptor(h[17]) {}
  // With descriptor bit 0x20 set, file row 0 lands in the last memory row (see image_row in
  // ReadData); with it clear, file rows map to memory rows in order.
  bool TopFirst() const { return (descriptor & 0x20) != 0; }
};

// Types 1, 2 and 3 are colour-mapped, true-colour and gray, and 9, 10 and 11 are the same with
// run-length coding, which ReadData tells apart by type < 9. Colour maps need 8-bit indices and
// 24-bit entries, the only layout ReadPalette reads.
int CheckHeader(const Header& h) {
  switch (h.type) {
    case 1:
    case 9:
      if (h.depth != 8) return kCodecTgaBadDepth;
      if (h.map_entry_size != 24) return kCodecTgaBadMapEntrySize;
      break;
    case 2:
    case 10:
      if (h.depth != 16 && h.depth != 24 && h.depth != 32) return kCodecTgaBadDepth;
      break;
    case 3:
    case 11:
      if (h.depth != 8) return kCodecTgaBadDepth;
      break;
    default:
      return kCodecTgaBadType;
  }
  // The fields are unsigned 16-bit values, so this only rejects a zero width or height.
  if (h.width < 1 || h.height < 1) return kCodecBadImageSize;
  return kCodecOk;
}

int ReadHeader(TCodecStream& stream, TCodecImage& image, const char*) {
  TgaPrivate p;
  if (!stream.ReadAll(p.header, kHeaderSize)) return kCodecCannotRead;
  const Header h(p.header);
  if (const int result = CheckHeader(h); result != kCodecOk) return result;
  image.width = h.width;
  image.height = h.height;
  // Mapped and gray files keep one byte per pixel; StoreRow turns 16-, 24- and 32-bit pixels into
  // 3 bytes each.
  image.bits_per_pixel = h.depth == 8 ? 8 : 24;
  StoreCodecPrivate(image, p);
  return kCodecOk;
}

int ReadPalette(TCodecStream& stream, const TCodecImage& image, TCodecPalette& palette) {
  const Header h(LoadCodecPrivate<TgaPrivate>(image).header);
  if (h.type == 1 || h.type == 9) {
    // The colour map follows the header and the ID field directly.
    stream.Seek(static_cast<std::int64_t>(kHeaderSize) + h.id_length, soBeginning);
    // Three bytes per entry, which CheckHeader guarantees for types 1 and 9.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(h.map_length) * 3);
    if (!stream.ReadAll(map.data(), map.size())) return kCodecCannotRead;
    for (int i = 0; i < h.map_length; ++i) {
      // Entries land from map_first on, and palette slots below map_first keep their earlier
      // contents. Example: map_first 250 with map_length 10 fills slots 250 to 255 and drops the
      // last four entries.
      const int index = h.map_first + i;
      if (index > 255) break;  // the palette holds 256 entries
      const std::uint8_t* e = map.data() + 3 * i;
      // File entries are stored blue, green, red.
      palette[static_cast<std::size_t>(index)] = TCodecRgb{e[2], e[1], e[0]};
    }
  } else if (h.type == 3 || h.type == 11) {
    // Gray files get an identity ramp, so pixel value v shows as (v, v, v); the other types leave
    // the palette alone.
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      palette[static_cast<std::size_t>(i)] = TCodecRgb{v, v, v};
    }
  }
  return kCodecOk;
}

// Turns one row of file pixels (depth bits each) into an image row.
void StoreRow(const std::uint8_t* in, int width, int depth, std::uint8_t* row) {
  switch (depth) {
    case 8:
      std::memcpy(row, in, static_cast<std::size_t>(width));
      break;
    case 16:
      for (int x = 0; x < width; ++x) {
        // A little-endian 16-bit pixel whose 5-bit fields are each scaled by 8, so 31 becomes 248
        // and bit 15 is ignored. Example: 0x7FFF gives 248, 248, 248.
        const int v = in[2 * x] | (in[2 * x + 1] << 8);
        row[3 * x] = static_cast<std::uint8_t>((v & 0x1F) * 8);
        row[3 * x + 1] = static_cast<std::uint8_t>(((v >> 5) & 0x1F) * 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(((v >> 10) & 0x1F) * 8);
      }
      break;
    case 24:
      // The file's byte order is kept; the 16-bit case writes its lowest field first to match it.
      std::memcpy(row, in, static_cast<std::size_t>(width) * 3);
      break;
    default:  // 32: the fourth byte is dropped
      for (int x = 0; x < width; ++x) std::memcpy(row + 3 * x, in + 4 * x, 3);
      break;
  }
}

int ReadData(TCodecStream& stream, const TCodecImage& image, std::uint8_t* pixels,
             TCodecProgress& progress) {
  const Header h(LoadCodecPrivate<TgaPrivate>(image).header);
  progress.Start();
  // Pixels begin after the header, the ID field and any colour map, including a map that a
  // true-colour or gray file does not use.
  std::int64_t start = static_cast<std::int64_t>(kHeaderSize) + h.id_length;
  if (h.map_type != 0) {
    // 15-bit entries take 2 bytes each. Example: 256 entries of 15 bits skip 512 bytes; 256
    // entries of 24 bits skip 768.
    const int entry_bits = h.map_entry_size == 15 ? 16 : h.map_entry_size;
    start += static_cast<std::int64_t>(h.map_length) * entry_bits / 8;
  }
  stream.Seek(start, soBeginning);

  const int width = image.width, height = image.height;
  const std::size_t stride = CodecRowStride(image);
  // 1, 2, 3 or 4 bytes per file pixel, by the depths CheckHeader allows.
  const std::size_t pixel_bytes = static_cast<std::size_t>(h.depth) / 8;
  const std::size_t line_bytes = pixel_bytes * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> line(line_bytes);
  auto image_row = [&](int file_row) {
    const int y = h.TopFirst() ? height - 1 - file_row : file_row;  // y counts memory rows
    return pixels + static_cast<std::size_t>(y) * stride;
  };

  // Types 1, 2 and 3 hold plain rows, so each read takes exactly one file row.
  if (h.type < 9) {
    for (int r = 0; r < height; ++r) {
      if (!stream.ReadAll(line.data(), line_bytes)) return kCodecCannotRead;
      StoreRow(line.data(), width, h.depth, image_row(r));
      progress.Report(r, 0, height - 1);
    }
    progress.Done();
    return kCodecOk;
  }

  // Run-length packets may span rows, so pixels collect in `line` and put stores it each time a
  // row is full.
  TCodecByteReader in(stream);
  std::array<std::uint8_t, 4> value{};
  int r = 0;
  std::size_t filled = 0;  // bytes of the current row
  auto put = [&](const std::uint8_t* px) {
    std::memcpy(line.data() + filled, px, pixel_bytes);
    filled += pixel_bytes;
    if (filled == line_bytes) {
      StoreRow(line.data(), width, h.depth, image_row(r));
      ++r;
      filled = 0;
    }
  };
  auto next_pixel = [&]() {
    // A stream that ends inside a packet gives 255 for every missing byte.
    for (std::size_t i = 0; i < pixel_bytes; ++i) {
      const int b = in.Next();
      value[i] = static_cast<std::uint8_t>(b < 0 ? 255 : b);
    }
  };
  while (r < height) {
    progress.Report(r, 0, height - 1);
    const int packet = in.Next();
    // The stream ended between packets: a part-filled row is padded with zero bytes and stored,
    // rows already stored stay, and the read still fails.
    if (packet < 0) {
      if (filled > 0) {
        std::memset(line.data() + filled, 0, line_bytes - filled);
        StoreRow(line.data(), width, h.depth, image_row(r));
      }
      return kCodecCannotRead;
    }
    // The low 7 bits give 1 to 128 pixels. With bit 7 set one pixel is repeated, otherwise that
    // many literal pixels follow. Example: 0x83 repeats the next pixel 4 times, while 0x03 reads 4
    // pixels.
    const int count = (packet & 0x7F) + 1;
    if (packet & 0x80) {
      next_pixel();
      // Pixels past the last row are dropped, here and in the literal branch.
      for (int i = 0; i < count && r < height; ++i) put(value.data());
    } else {
      for (int i = 0; i < count && r < height; ++i) {
        next_pixel();
        put(value.data());
      }
    }
  }
  progress.Done();
  return kCodecOk;
}

int Write(TCodecStream& stream, const TCodecImage& image, const TCodecPalette& palette,
          const std::uint8_t* pixels, const char*, TCodecProgress& progress) {
  progress.Start();
  const int bits = image.bits_per_pixel;
  // Only 8-bit colour-mapped and 24-bit images are written, uncompressed.
  if (bits != 8 && bits != 24) return kCodecNotSupported;
  // Width and height go into 16-bit header fields.
  if (image.width > 65535 || image.height > 65535) return kCodecBadImageSize;
  std::uint8_t header[kHeaderSize] = {};
  // 8 bits become type 1 with a map of 256 entries of 24 bits from index 0, and 24 bits become
  // type 2. The ID length and descriptor stay 0, so ReadData maps the file rows back to memory
  // rows in order.
  if (bits == 8) {
    header[1] = 1;
    header[2] = 1;
    PutLe16(header + 5, 256);
    header[7] = 24;
  } else {
    header[2] = 2;
  }
  PutLe16(header + 12, static_cast<std::uint32_t>(image.width));
  PutLe16(header + 14, static_cast<std::uint32_t>(image.height));
  header[16] = static_cast<std::uint8_t>(bits);
  if (!stream.WriteAll(header, sizeof header)) return kCodecCannotWrite;
  if (bits == 8) {
    // Written blue, green, red, the order ReadPalette reverses.
    std::uint8_t map[256 * 3];
    for (int i = 0; i < 256; ++i) {
      map[3 * i] = palette[static_cast<std::size_t>(i)].blue;
      map[3 * i + 1] = palette[static_cast<std::size_t>(i)].green;
      map[3 * i + 2] = palette[static_cast<std::size_t>(i)].red;
    }
    if (!stream.WriteAll(map, sizeof map)) return kCodecCannotWrite;
  }
  const std::size_t stride = CodecRowStride(image);
  const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(bits / 8);
  for (int r = 0; r < image.height; ++r) {
    // Memory rows go out in order with no padding; `bytes` is width times 1 or 3 and may be less
    // than stride.
    if (!stream.WriteAll(pixels + static_cast<std::size_t>(r) * stride, bytes)) return kCodecCannotWrite;
    progress.Report(r, 0, image.height - 1);
  }
  progress.Done();
  return kCodecOk;
}

}  // namespace

// Name, description and extension list, then the four callbacks the codec layer calls.
const TCodecEntry kTgaEntry = {
    {"Targa", "Truevision Targa/Vista bitmap", "TGA VST AFI", 0xCC},
    ReadHeader,
    ReadPalette,
    ReadData,
    Write,
};

}  // namespace pictova::imaging::codec
