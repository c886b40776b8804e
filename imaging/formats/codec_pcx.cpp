// The codec layer's PCX entry: ZSoft PC Paintbrush files with 1, 4 (one
// plane of 4 bits or four planes of 1 bit), 8 and 24 (three planes) bits per
// pixel, run-length coded line by line.

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/codec_entry.h"

namespace pictova::imaging::codec {

namespace {

// Pixel data starts here: ReadData seeks to it, and Write emits exactly this many header bytes,
// though ReadHeader reads only the first 70.
constexpr std::size_t kHeaderSize = 128;
// Only 8-bit files carry it, at the very end. ReadHeader leaves it out of the data size, and
// ReadPalette seeks to the file size minus this.
constexpr std::size_t kPaletteTrailerSize = 769;  // 12, then 256 x (red, green, blue)

// Saved in the record's private area by ReadHeader and loaded back by ReadData.
struct PcxPrivate {
  std::uint8_t version;
  std::uint8_t bits_per_plane;
  std::uint8_t planes;
  std::uint16_t bytes_per_line;
  std::uint8_t trunc;  // drop a run's remainder at the end of every line
};

int ReadHeader(TCodecStream& stream, TCodecImage& image, const char* options) {
  std::uint8_t h[70];
  if (!stream.ReadAll(h, sizeof h)) return kCodecCannotRead;
  // Byte 0 must be 10, version 4 and versions above 5 are refused, and byte 2 must be 1, the
  // run-length encoding.
  if (h[0] != 10) return kCodecBadSignature;
  if (h[1] == 4 || h[1] > 5) return kCodecPcxBadVersion;
  if (h[2] != 1) return kCodecPcxBadEncoding;
  const int bits_per_plane = h[3], planes = h[65];
  int bits = 0;
  if (bits_per_plane == 1 && planes == 1) {
    bits = 1;
  } else if ((bits_per_plane == 1 && planes == 4) || (bits_per_plane == 4 && planes == 1)) {
    bits = 4;
  } else if (bits_per_plane == 8 && planes == 1) {
    bits = 8;
  } else if (bits_per_plane == 8 && planes == 3) {
    bits = 24;
  } else {
    return kCodecPcxBadPlanes;
  }
  // Window bounds are inclusive: xmin 0 and xmax 639 give width 640. A maximum below its minimum
  // gives a width below 1, refused below.
  const int width = Le16(h + 8) - Le16(h + 4) + 1;
  const int height = Le16(h + 10) - Le16(h + 6) + 1;
  if (width < 1 || height < 1) return kCodecBadImageSize;
  // A plane line too short for the width leaves every row blank or cut.
  const std::size_t bytes_per_line = Le16(h + 66);
  // Example: width 640 at 1 bit per plane needs 80 bytes per plane line.
  const std::size_t line_needed = (static_cast<std::size_t>(width) * bits_per_plane + 7) / 8;
  if (bytes_per_line < line_needed) return kCodecBadImageSize;
  // A run codes at most 63 bytes in 2, so a file shorter than that bound
  // cannot hold the picture its header claims: it is damaged, and making
  // the image first would cost memory for nothing but filler.
  const std::int64_t decoded = static_cast<std::int64_t>(height) * planes * static_cast<std::int64_t>(bytes_per_line);
  // Example: height 100, one plane and 100 bytes per line give 10000 decoded bytes, which need at
  // least 2 x 159 = 318 coded bytes.
  const std::int64_t least = 2 * ((decoded + 62) / 63);
  // The 8-bit palette trailer is not pixel data, so it is left out of the bytes available.
  const std::int64_t data = stream.Size() - static_cast<std::int64_t>(kHeaderSize) -
                            (bits == 8 ? static_cast<std::int64_t>(kPaletteTrailerSize) : 0);
  if (data < least) return kCodecCannotRead;
  image.width = width;
  image.height = height;
  image.bits_per_pixel = bits;
  StoreCodecPrivate(image, PcxPrivate{h[1], static_cast<std::uint8_t>(bits_per_plane),
                                      static_cast<std::uint8_t>(planes), static_cast<std::uint16_t>(bytes_per_line),
                                      static_cast<std::uint8_t>(HasCodecOption(options, "trunc"))});
  return kCodecOk;
}

int ReadPalette(TCodecStream& stream, const TCodecImage& image, TCodecPalette& palette) {
  switch (image.bits_per_pixel) {
    // 1-bit files always read as black and white, so ReadCodecImage never inverts them.
    case 1:
      palette[0] = TCodecRgb{0, 0, 0};
      palette[1] = TCodecRgb{255, 255, 255};
      return kCodecOk;
    case 4: {
      std::uint8_t table[48];
      // The 16-entry colour map sits in the header at offset 16, as 48 bytes of red, green and
      // blue.
      stream.Seek(16, soBeginning);
      if (!stream.ReadAll(table, sizeof table)) return kCodecCannotRead;
      for (int i = 0; i < 16; ++i) palette[i] = TCodecRgb{table[3 * i], table[3 * i + 1], table[3 * i + 2]};
      return kCodecOk;
    }
    case 8: {
      const std::int64_t size = stream.Size();
      if (size < static_cast<std::int64_t>(kPaletteTrailerSize)) return kCodecPcxBadPalette;
      std::uint8_t trailer[kPaletteTrailerSize];
      stream.Seek(size - static_cast<std::int64_t>(kPaletteTrailerSize), soBeginning);
      // The trailer must start with 12; a file without it is refused rather than read with a
      // guessed palette.
      if (!stream.ReadAll(trailer, sizeof trailer) || trailer[0] != 12) return kCodecPcxBadPalette;
      for (int i = 0; i < 256; ++i) {
        palette[i] = TCodecRgb{trailer[1 + 3 * i], trailer[2 + 3 * i], trailer[3 + 3 * i]};
      }
      return kCodecOk;
    }
    default:
      return kCodecOk;
  }
}

// Run-length decoding of consecutive lines; a run that does not fit a line
// carries over into the next one.
class LineDecoder {
 public:
  LineDecoder(TCodecStream& stream, bool trunc) : in_(stream), trunc_(trunc) {}
  // Fills exactly n bytes: first from a run left over by the previous call, then from new codes.
  // Example: with 10 bytes left, code 0xD4 (run of 20) puts 10 bytes now and carries 10 into the
  // next line.
  void Decode(std::uint8_t* line, std::size_t n) {
    std::size_t i = 0;
    while (carry_ > 0 && i < n) {
      line[i++] = carry_value_;
      --carry_;
    }
    while (i < n) {
      const int code = in_.Next();
      // The end is only recorded here; the line still gets finished, with -1 acting as the run
      // described below.
      if (code < 0) ended_ = true;
      int count = 1;
      int value = code;
      // The end of the stream (-1) reads as a run of 63 bytes of 255.
      if ((code & 0xC0) == 0xC0) {
        // When both top bits are set, the low six bits are a count and the next byte is the value;
        // any other byte is one literal pixel.
        count = code & 0x3F;
        value = in_.Next();
      }
      const auto v = static_cast<std::uint8_t>(value);
      // A count of 0 writes nothing and only clears the carry.
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), n - i);
      std::memset(line + i, v, take);
      i += take;
      carry_ = static_cast<std::size_t>(count) - take;
      carry_value_ = v;
    }
    // With "trunc", each line starts fresh whatever the previous line's last run left.
    if (trunc_) carry_ = 0;
  }
  // After the end of the stream every line reads as bytes of 255.
  bool Ended() const { return ended_; }

 private:
  TCodecByteReader in_;
  bool trunc_;
  std::size_t carry_ = 0;
  std::uint8_t carry_value_ = 0;
  bool ended_ = false;
};

int ReadData(TCodecStream& stream, const TCodecImage& image, std::uint8_t* pixels,
             TCodecProgress& progress) {
  const auto p = LoadCodecPrivate<PcxPrivate>(image);
  progress.Start();
  // Seeks from the file's start, so it does not depend on where the palette read left the stream.
  stream.Seek(kHeaderSize, soBeginning);
  LineDecoder decoder(stream, p.trunc != 0);
  const std::size_t bpl = p.bytes_per_line;
  std::vector<std::uint8_t> line(bpl);
  const std::size_t stride = CodecRowStride(image);
  const auto width = static_cast<std::size_t>(image.width);
  const int height = image.height;
  const bool four_planes = p.planes == 4;
  const bool three_planes = p.planes == 3;
  // Four-plane pixels are built by ORing bits in, so their rows must start at zero.
  if (four_planes) std::memset(pixels, 0, stride * static_cast<std::size_t>(height));
  // Example: width 10 at 4 bits gives 5 bytes, which caps the copy of a single-plane line.
  const std::size_t row_bytes = (width * static_cast<std::size_t>(image.bits_per_pixel) + 7) / 8;
  // Once the stream has ended the lines need no decoding, which keeps a
  // short file with a huge bytes-per-line from costing lines x bytes.
  bool lines_are_255 = false;
  // Decodes the next plane line into `line`. Once the decoder has ended, it fills the line with
  // 255 once and leaves it so for every later plane line.
  auto next_line = [&] {
    if (lines_are_255) return;
    if (decoder.Ended()) {
      std::fill(line.begin(), line.end(), 255);
      lines_are_255 = true;
      return;
    }
    decoder.Decode(line.data(), bpl);
  };

  for (int y = 0; y < height; ++y) {
    // File lines run top to bottom and memory rows bottom-up, so file line y lands in row height -
    // 1 - y.
    std::uint8_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
    if (four_planes) {
      for (int plane = 0; plane < 4; ++plane) {
        next_line();
        // Plane p supplies bit p of each 4-bit pixel. Example: x = 3, plane 2 puts 0x04 in the low
        // nibble of row[1]; x = 2 would set 0x40.
        const auto bit = static_cast<std::uint8_t>(1u << plane);
        // x / 8 < bpl keeps the reads inside the plane line.
        for (std::size_t x = 0; x < width && x / 8 < bpl; ++x) {
          if (line[x / 8] & (0x80u >> (x % 8))) row[x / 2] |= (x & 1) ? bit : static_cast<std::uint8_t>(bit << 4);
        }
      }
    } else if (three_planes) {
      const std::size_t used = std::min(width, bpl);
      for (int plane = 0; plane < 3; ++plane) {
        next_line();
        // Planes come red, green, blue while memory holds blue, green, red, so plane 0 goes to
        // byte offset 2 of each pixel.
        std::uint8_t* out = row + (2 - plane);
        for (std::size_t x = 0; x < used; ++x) out[3 * x] = line[x];
      }
    } else {
      next_line();
      // Copies no more than the row's pixel bytes and no more than the line holds.
      if (bpl > 0) std::memcpy(row, line.data(), std::min(bpl, row_bytes));
    }
    progress.Report(y, 0, height - 1);
  }
  progress.Done();
  return kCodecOk;
}

// Weights scaled by 100; the values are only compared with each other.
int Brightness(const TCodecRgb& c) { return c.red * 30 + c.green * 60 + c.blue * 10; }

// Codes one line; runs never cross it.
std::size_t EncodeLine(const std::uint8_t* line, std::size_t n, std::uint8_t* out) {
  // Output is at most 2 bytes per input byte (a lone byte of 0xC0 or more), which is why Write
  // sizes `out` at 2 x bpl. Example: AA AA AA C5 codes as C3 AA C1 C5.
  std::size_t o = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t v = line[i];
    std::size_t run = 1;
    while (i + run < n && run < 63 && line[i + run] == v) ++run;
    // A lone byte of 0xC0 or more must go out as a run of one, or the reader would take it for a
    // count.
    if (run > 1 || v >= 0xC0) {
      out[o++] = static_cast<std::uint8_t>(0xC0 + run);
      out[o++] = v;
    } else {
      out[o++] = v;
    }
    i += run;
  }
  return o;
}

int Write(TCodecStream& stream, const TCodecImage& image, const TCodecPalette& palette,
          const std::uint8_t* pixels, const char*, TCodecProgress& progress) {
  progress.Start();
  const int bits = image.bits_per_pixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kCodecNotSupported;
  // The header keeps the bounds in 16 bits.
  if (image.width > 65535 || image.height > 65535) return kCodecBadImageSize;
  const int bits_per_plane = bits == 24 ? 8 : bits;
  const int planes = bits == 24 ? 3 : 1;
  std::size_t bpl = (static_cast<std::size_t>(bits_per_plane) * static_cast<std::size_t>(image.width) + 7) / 8;
  // Lines are padded to an even byte count: width 9 at 8 bits gives 10.
  bpl += bpl & 1;

  std::uint8_t header[kHeaderSize] = {};
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = static_cast<std::uint8_t>(bits_per_plane);
  // The minimum bounds stay 0, so each maximum is the size minus 1, the reverse of the reader's
  // width formula.
  PutLe16(header + 8, static_cast<std::uint32_t>(image.width - 1));
  PutLe16(header + 10, static_cast<std::uint32_t>(image.height - 1));
  // Only 4-bit files carry their palette in the header; 8-bit files get the trailer and 1-bit
  // files none.
  if (bits == 4) {
    for (int i = 0; i < 16; ++i) {
      header[16 + 3 * i] = palette[i].red;
      header[17 + 3 * i] = palette[i].green;
      header[18 + 3 * i] = palette[i].blue;
    }
  }
  header[65] = static_cast<std::uint8_t>(planes);
  PutLe16(header + 66, static_cast<std::uint32_t>(bpl));
  PutLe16(header + 68, 1);
  if (!stream.WriteAll(header, sizeof header)) return kCodecCannotWrite;

  std::vector<std::uint8_t> line(bpl);
  std::vector<std::uint8_t> out(2 * bpl);
  const std::size_t stride = CodecRowStride(image);
  const int height = image.height;
  const auto width = static_cast<std::size_t>(image.width);
  // A set bit means the lighter of the two colours.
  const bool invert = bits == 1 && Brightness(palette[1]) < Brightness(palette[0]);
  // Codes bpl bytes from `data`. For 1, 4 and 8 bits it reads straight from the memory row, which
  // holds enough bytes because an even-padded bpl never exceeds the 4-byte-padded stride.
  auto put = [&](const std::uint8_t* data) {
    const std::size_t n = EncodeLine(data, bpl, out.data());
    return stream.WriteAll(out.data(), n);
  };
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
    if (bits == 24) {
      for (int plane = 0; plane < 3; ++plane) {
        for (std::size_t x = 0; x < width; ++x) line[x] = row[3 * x + static_cast<std::size_t>(2 - plane)];
        // With an odd width, bpl is one byte longer, and that padding byte is set to 0.
        if (width < bpl) line[width] = 0;
        if (!put(line.data())) return kCodecCannotWrite;
      }
    } else if (invert) {
      // Whole bytes are inverted, padding bits included.
      for (std::size_t i = 0; i < bpl; ++i) line[i] = static_cast<std::uint8_t>(~row[i]);
      if (!put(line.data())) return kCodecCannotWrite;
    } else {
      if (!put(row)) return kCodecCannotWrite;
    }
    progress.Report(y, 0, height - 1);
  }
  // Written after all lines, where ReadPalette looks for it.
  if (bits == 8) {
    std::uint8_t trailer[kPaletteTrailerSize];
    trailer[0] = 12;
    for (int i = 0; i < 256; ++i) {
      trailer[1 + 3 * i] = palette[i].red;
      trailer[2 + 3 * i] = palette[i].green;
      trailer[3 + 3 * i] = palette[i].blue;
    }
    if (!stream.WriteAll(trailer, sizeof trailer)) return kCodecCannotWrite;
  }
  progress.Done();
  return kCodecOk;
}

}  // namespace

const TCodecEntry kPcxEntry = {
    {"PCX", "ZSoft PC Paintbrush Image format", "PCX PCC", 0xFF},
    ReadHeader,
    ReadPalette,
    ReadData,
    Write,
};

}  // namespace pictova::imaging::codec
