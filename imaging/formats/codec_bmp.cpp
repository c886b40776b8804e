// The codec layer's BMP entry: Windows and OS/2 bitmaps, uncompressed, RLE8
// and RLE4. Reading only: the BMP class writes its files itself.

#include <cstring>

#include "imaging/formats/codec_entry.h"

namespace pictova::imaging::codec {

namespace {

struct BmpPrivate {
  std::int64_t base;  // stream offset of "BM"
  std::uint8_t os2;   // 12-byte OS/2 1.x header
  std::uint32_t header_size;
  std::uint32_t compression;
  std::uint32_t colors_used;
  std::uint32_t data_offset;
  std::uint8_t inv;   // keep a 1-bit palette as stored
  std::uint8_t invb;  // invert every pixel byte after reading
};

bool ValidBitCount(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

int ReadHeader(TCodecStream& stream, TCodecImage& image, const char* options) {
  BmpPrivate p{};
  p.inv = HasCodecOption(options, "inv") ? 1 : 0;
  p.invb = HasCodecOption(options, "invb") ? 1 : 0;

  std::uint8_t sig[2] = {};
  if (!stream.ReadAll(sig, 2)) return kCodecBadSignature;
  if (sig[0] == 'B' && sig[1] == 'A') {
    // An OS/2 bitmap array: the first bitmap's file header follows the
    // 14-byte array header.
    stream.Seek(12, soCurrent);
    if (!stream.ReadAll(sig, 2)) return kCodecBadSignature;
  }
  if (sig[0] != 'B' || sig[1] != 'M') return kCodecBadSignature;
  p.base = stream.Seek(0, soCurrent) - 2;

  std::uint8_t file_header[16];
  if (!stream.ReadAll(file_header, sizeof file_header)) return kCodecCannotRead;
  p.data_offset = Le32(file_header + 8);
  p.header_size = Le32(file_header + 12);

  int width = 0, height = 0, planes = 0, bits = 0;
  if (p.header_size == 12) {
    std::uint8_t core[8];
    if (!stream.ReadAll(core, sizeof core)) return kCodecCannotRead;
    p.os2 = 1;
    width = Le16(core);
    height = Le16(core + 2);
    planes = Le16(core + 4);
    bits = Le16(core + 6);
    if (width == 0 || height == 0) return kCodecBadImageSize;
    if (planes != 1) return kCodecBmpBadPlanes;
    if (!ValidBitCount(bits)) return kCodecBmpBadBitCount;
    p.compression = 0;
    p.colors_used = 1u << bits;
  } else {
    const std::uint32_t size = p.header_size;
    if (!((size >= 16 && size <= 64 && size % 4 == 0) || size == 42 || size == 46)) {
      return kCodecBmpBadHeaderSize;
    }
    std::uint8_t info[64] = {};
    if (!stream.ReadAll(info + 4, size - 4)) return kCodecCannotRead;
    const auto w = static_cast<std::int32_t>(Le32(info + 4));
    const auto h = static_cast<std::int32_t>(Le32(info + 8));
    planes = Le16(info + 12);
    bits = Le16(info + 14);
    p.compression = size >= 20 ? Le32(info + 16) : 0;
    p.colors_used = size > 32 ? Le32(info + 32) : (ValidBitCount(bits) ? 1u << bits : 0);
    // A negative height is a top-down bitmap, a negative width nothing at all.
    if (w <= 0 || h <= 0) return kCodecBadImageSize;
    width = w;
    height = h;
    if (planes != 1) return kCodecBmpBadPlanes;
    if (!ValidBitCount(bits)) return kCodecBmpBadBitCount;
    if (bits != 24) {
      const std::uint32_t full = 1u << bits;
      if (p.colors_used == 0 || p.colors_used > full) p.colors_used = full;
    }
  }
  // Pixel data said to start at or past the end of the file is damage, not
  // a picture: reading it would give a blank image.
  if (static_cast<std::int64_t>(p.data_offset) >= stream.Size()) return kCodecCannotRead;
  // Uncompressed rows must all be there; a file cut short is refused
  // before anything is allocated for the picture it declares.
  if (p.compression == 0) {
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
    if (static_cast<std::uint64_t>(stream.Size() - p.data_offset) < row * static_cast<std::uint64_t>(height)) {
      return kCodecDataCutShort;
    }
  }
  image.width = width;
  image.height = height;
  image.bits_per_pixel = bits;
  StoreCodecPrivate(image, p);
  return kCodecOk;
}

int ReadPalette(TCodecStream& stream, const TCodecImage& image, TCodecPalette& palette) {
  const auto p = LoadCodecPrivate<BmpPrivate>(image);
  const int bits = image.bits_per_pixel;
  if (bits == 24) return kCodecOk;
  const std::size_t entry_size = p.os2 ? 3 : 4;
  const std::size_t count = p.os2 ? (std::size_t{1} << bits) : p.colors_used;
  stream.Seek(p.os2 ? p.base + 26 : p.base + 14 + p.header_size, soBeginning);
  std::uint8_t table[256 * 4];
  if (!stream.ReadAll(table, count * entry_size)) return kCodecCannotRead;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = table + i * entry_size;
    palette[i] = TCodecRgb{e[2], e[1], e[0]};
  }
  if (bits == 1 && !p.inv) std::swap(palette[0], palette[1]);
  return kCodecOk;
}

// Where the run-length decoders put pixels: column x of row `row` (file
// order = memory order, bottom row first). Pixels outside the image are
// dropped.
class RleTarget {
 public:
  RleTarget(const TCodecImage& image, std::uint8_t* pixels)
      : pixels_(pixels), stride_(CodecRowStride(image)), width_(image.width), height_(image.height) {}
  bool Done() const { return row_ >= height_; }
  bool OnLastRow() const { return row_ + 1 >= height_; }
  void PutByte(std::uint8_t v) {
    if (x_ < width_ && row_ < height_) pixels_[row_ * stride_ + static_cast<std::size_t>(x_)] = v;
    ++x_;
  }
  void PutNibble(std::uint8_t v) {
    if (x_ < width_ && row_ < height_) {
      std::uint8_t& b = pixels_[row_ * stride_ + static_cast<std::size_t>(x_ >> 1)];
      b = (x_ & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F))
                   : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
    }
    ++x_;
  }
  void EndOfLine() {
    x_ = 0;
    ++row_;
  }
  void Move(int dx, int dy) {
    // x grows at most 255 per escape; keep it from wrapping on hostile input.
    if (x_ < width_ + 256) x_ += dx;
    row_ += static_cast<std::size_t>(dy);
  }

 private:
  std::uint8_t* pixels_;
  std::size_t stride_;
  int width_;
  std::size_t height_;
  int x_ = 0;
  std::size_t row_ = 0;
};

// False when the codes end before the picture does: before the end of the
// bitmap or the last row is reached.
bool DecodeRle(TCodecStream& stream, const TCodecImage& image, std::uint8_t* pixels, bool nibbles) {
  std::memset(pixels, 0, CodecRowStride(image) * static_cast<std::size_t>(image.height));
  TCodecByteReader in(stream);
  RleTarget out(image, pixels);
  const auto cut_short = [&out] { return !out.OnLastRow(); };
  while (!out.Done()) {
    const int count = in.Next();
    const int value = in.Next();
    if (count < 0 || value < 0) return !cut_short();
    if (count > 0) {
      for (int i = 0; i < count; ++i) {
        if (nibbles) {
          out.PutNibble(static_cast<std::uint8_t>((i & 1) ? value & 0x0F : value >> 4));
        } else {
          out.PutByte(static_cast<std::uint8_t>(value));
        }
      }
      continue;
    }
    switch (value) {
      case 0:
        out.EndOfLine();
        break;
      case 1: return true;
      case 2: {
        const int dx = in.Next();
        const int dy = in.Next();
        if (dx < 0 || dy < 0) return !cut_short();
        out.Move(dx, dy);
        break;
      }
      default: {
        int bytes = 0;
        if (nibbles) {
          for (int i = 0; i < value; i += 2) {
            const int b = in.Next();
            if (b < 0) return !cut_short();
            ++bytes;
            out.PutNibble(static_cast<std::uint8_t>(b >> 4));
            if (i + 1 < value) out.PutNibble(static_cast<std::uint8_t>(b & 0x0F));
          }
        } else {
          for (int i = 0; i < value; ++i) {
            const int b = in.Next();
            if (b < 0) return !cut_short();
            ++bytes;
            out.PutByte(static_cast<std::uint8_t>(b));
          }
        }
        if (bytes & 1) in.Next();
        break;
      }
    }
  }
  return true;
}

int ReadData(TCodecStream& stream, const TCodecImage& image, std::uint8_t* pixels,
             TCodecProgress& progress) {
  const auto p = LoadCodecPrivate<BmpPrivate>(image);
  progress.Start();
  const std::size_t size = CodecRowStride(image) * static_cast<std::size_t>(image.height);
  stream.Seek(p.data_offset, soBeginning);
  if (p.os2 || p.compression == 0) {
    if (stream.Read(pixels, size) != size) return kCodecDataCutShort;  // the header reader checked the size
  } else if (p.compression == 1 && image.bits_per_pixel == 8) {
    if (!DecodeRle(stream, image, pixels, false)) return kCodecDataCutShort;
  } else if (p.compression == 2 && image.bits_per_pixel == 4) {
    if (!DecodeRle(stream, image, pixels, true)) return kCodecDataCutShort;
  } else {
    return kCodecBmpBadCompression;
  }
  if (p.invb) {
    for (std::size_t i = 0; i < size; ++i) pixels[i] = static_cast<std::uint8_t>(~pixels[i]);
  }
  progress.Done();
  return kCodecOk;
}

}  // namespace

const TCodecEntry kBmpEntry = {
    {"Bitmap", "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF},
    ReadHeader,
    ReadPalette,
    ReadData,
    nullptr,
};

}  // namespace pictova::imaging::codec
