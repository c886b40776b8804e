/*
 * Reads and writes the six PNM kinds, P1 to P6, for TPpmGraphic. Loading passes a PnmReader
 * through the header and then the raster. The reader buffers the stream in 4096-byte blocks and
 * turns comments and line ends into blanks. Each sample is scaled to 0..255 with Scale, and the
 * kind that was read sets both the image format and BinaryFormat. Saving picks the kind from the
 * image format and BinaryFormat, then sends text or bytes through a PnmWriter, whose buffer
 * reaches the stream only at full blocks and at the final Flush.
 */
#include "imaging/formats/ppm_graphic.h"

#include <array>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

// Size of the reader's buffer, and the size at which the writer's buffer is written out.
constexpr std::size_t kBlock = 4096;
// Longest line of a text raster; Number starts a new line rather than go past it.
constexpr int kMaxLine = 69;

// Every malformed or truncated input ends here; the function never returns.
[[noreturn]] void Invalid() { throw EZuzezeriError("Not a valid PPM file"); }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Header, text raster and binary raster all read from this one buffer, so they share a single read
// position.
class PnmReader {
 public:
  explicit PnmReader(TStream& stream) : stream_(stream) {}

  // At the end of the stream one LF is delivered; asking again is an error.
  int Byte() {
    // Buffer used up: refill it. A short read only lowers filled_; only a read of zero bytes
    // counts as the end.
    if (position_ == filled_) {
      filled_ = stream_.Read(buffer_.data(), buffer_.size());
      position_ = 0;
      if (filled_ == 0) {
        // The first end returns one LF so that a number closing the file still ends. A second read
        // past the end throws, because Number and Digit would otherwise loop forever on LFs.
        if (ended_) Invalid();
        ended_ = true;
        return '\n';
      }
    }
    return buffer_[position_++];
  }

  // A header character: comments are skipped, line ends read as blanks.
  int HeaderChar() {
    int c = Byte();
    // A '#' starts a comment that runs to CR or LF. This applies inside text rasters too, since
    // Number and Digit read through here.
    if (c == '#') {
      do {
        c = Byte();
      } while (c != '\r' && c != '\n');
    }
    // Turning CR and LF into blanks lets callers test for digits only.
    return c == '\r' || c == '\n' ? ' ' : c;
  }

  // A decimal number; the character after it is consumed. Values above
  // 2^32 stay there (they are refused by the size and maximum checks).
  std::uint64_t Number() {
    // Every non-digit is skipped before the number, stray letters as well as blanks.
    int c = HeaderChar();
    while (!IsDigit(c)) c = HeaderChar();
    std::uint64_t value = 0;
    while (IsDigit(c)) {
      // Clamping at 2^32 keeps value*10+9 within 64 bits, so any count of digits is safe:
      // "99999999999" returns 4294967296.
      value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), std::uint64_t{1} << 32);
      c = HeaderChar();
    }
    return value;
  }

  // One P1 pixel: a single digit, blanks between pixels being optional.
  int Digit() {
    // Takes exactly one digit character, so "0101" gives four pixels. Unlike Number, it does not
    // consume the character after the digit.
    int c = HeaderChar();
    while (!IsDigit(c)) c = HeaderChar();
    return c - '0';
  }

 private:
  TStream& stream_;
  std::array<std::uint8_t, kBlock> buffer_{};
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Gathers output in a vector of up to one block. column_ holds the length of the current text
// line, which Number uses to wrap.
class PnmWriter {
 public:
  explicit PnmWriter(TStream& stream) : stream_(stream) { buffer_.reserve(kBlock); }

  void Put(char c) {
    buffer_.push_back(static_cast<std::uint8_t>(c));
    // Each full block goes to the stream at once; a remainder waits for Flush, so every writer
    // must end with Flush.
    if (buffer_.size() == kBlock) Flush();
  }
  void PutText(const std::string& text) {
    for (char c : text) Put(c);
  }
  void Line(const std::string& text) {
    // Ends an open raster line first, so a header line always starts at column 0.
    if (column_ != 0) Put('\n');
    PutText(text);
    Put('\n');
    column_ = 0;
  }
  // Text rasters: numbers separated by one blank, lines of at most 69
  // characters.
  void Number(int value) {
    const std::string text = std::to_string(value);
    const int length = static_cast<int>(text.size());
    // Wraps before a number that would pass 69 columns: at column 66 a three-digit number needs
    // 66+1+3 = 70, so it starts a new line.
    if (column_ > 0 && column_ + 1 + length > kMaxLine) {
      Put('\n');
      column_ = 0;
    } else if (column_ > 0) {
      Put(' ');
      ++column_;
    }
    PutText(text);
    column_ += length;
  }
  // Closes the last raster line with an LF only if something is on it.
  void EndText() {
    if (column_ != 0) Put('\n');
    column_ = 0;
  }
  void Flush() {
    stream_.WriteBuffer(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  TStream& stream_;
  std::vector<std::uint8_t> buffer_;
  int column_ = 0;
};

// A sample 0..maxval as 0..255 (values above maxval count as maxval).
std::uint8_t Scale(std::uint64_t value, std::uint32_t maxval) {
  if (value > maxval) value = maxval;
  // At maxval 255 the sample is already in range.
  if (maxval == 255) return static_cast<std::uint8_t>(value);
  // Rounds to nearest. With maxval 65535, 32768 gives (8355840+32767)/65535 = 128; with maxval 1,
  // 1 gives 255.
  return static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
}

}  // namespace

std::unique_ptr<TDibGraphic> TPpmGraphic::CreateNew() const { return std::make_unique<TPpmGraphic>(); }

bool TPpmGraphic::IsValidFormat(TStream& stream) {
  char magic[2] = {};
  // Seeks back by the count actually read, so a one-byte or empty stream is also left where it
  // was.
  const std::size_t count = stream.Read(magic, 2);
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  return count == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
}

void TPpmGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  PnmReader in(stream);
  // The magic is a 'P' and a kind digit; header numbers follow, separated by any non-digits.
  if (in.HeaderChar() != 'P') Invalid();
  const int kind = in.HeaderChar() - '0';
  if (kind < 1 || kind > 6) Invalid();
  const std::uint64_t width = in.Number();
  const std::uint64_t height = in.Number();
  std::uint32_t maxval = 1;
  // P1 and P4 carry no maximum; maxval stays 1, and their pixels never pass through Scale.
  if (kind != 1 && kind != 4) {
    const std::uint64_t m = in.Number();
    // A maxval of 0 or above 65535 is refused, including the clamped 2^32 from Number.
    if (m < 1 || m > 65535) Invalid();
    maxval = static_cast<std::uint32_t>(m);
  }
  // Set before the raster so the sample lambda knows text from bytes, and so a later save writes
  // the same kind.
  BinaryFormat = kind >= 4;
  // Runs before NewImage and before the int casts that follow.
  CheckImageSize(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
  const TDibFormat format = kind == 1 || kind == 4 ? ifBilevel : kind == 2 || kind == 5 ? ifGrayShades256 : ifColor24;
  NewImage(static_cast<int>(width), static_cast<int>(height), format, nullptr, 0, 0);

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Binary samples take two bytes, high first, when maxval passes 255: bytes 1 and 0 with maxval
  // 1023 give 256, scaled to (65280+511)/1023 = 64.
  const bool wide = maxval > 255;
  auto sample = [&]() -> std::uint8_t {
    if (!BinaryFormat) return Scale(in.Number(), maxval);
    std::uint32_t value = static_cast<std::uint32_t>(in.Byte());
    if (wide) value = (value << 8) | static_cast<std::uint32_t>(in.Byte());
    return Scale(value, maxval);
  };
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = ScanLine(y);
    switch (kind) {
      case 1:
        // The digit is flipped, so a file's 1 becomes palette index 0 and its 0 becomes index 1.
        for (int x = 0; x < w; ++x) SetPaletteIndex(x, y, static_cast<std::uint8_t>((in.Digit() & 1) ^ 1));
        break;
      case 4: {
        int byte = 0;
        for (int x = 0; x < w; ++x) {
          // Eight pixels per byte, most significant bit first. A byte is read at every eighth
          // pixel, so each row starts on a fresh byte and its padding bits are dropped.
          if (x % 8 == 0) byte = in.Byte();
          SetPaletteIndex(x, y, static_cast<std::uint8_t>(((byte >> (7 - x % 8)) & 1) ^ 1));
        }
        break;
      }
      case 2:
      case 5:
        for (int x = 0; x < w; ++x) row[x] = sample();
        break;
      default:
        // Rows of the 24-bit image hold blue, green, red. The three calls run in statement order,
        // so the file's red lands at offset 2.
        for (int x = 0; x < w; ++x) {
          row[3 * x + 2] = sample();
          row[3 * x + 1] = sample();
          row[3 * x] = sample();
        }
        break;
    }
    ReportImageProgress(y, 0, h - 1);
  }
  ReportImageProgress(100, 0, 100);
}

void TPpmGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  // Checked before any byte is written.
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  const TDibFormat format = ImageFormat();
  const bool bilevel = format == ifBilevel;
  const bool gray = format == ifGrayShades16 || format == ifGrayShades256;
  // 1..3 are text kinds and 4..6 binary: a gray image with BinaryFormat gives 2+3 = 5. Every
  // format other than bilevel and gray goes out as colour through GetPixel.
  const int kind = (bilevel ? 1 : gray ? 2 : 3) + (BinaryFormat ? 3 : 0);
  const int w = GetWidth(), h = GetHeight();

  // What each palette index means: 1 for the darker of two colours, or the
  // gray level 0..255 of the entry.
  const int dark_bit_of_one = bilevel && BilevelIsDarkOnOne(*this) ? 0 : 1;
  // Gray level of each palette index; entries beyond the palette stay 0.
  std::array<std::uint8_t, 256> grays{};
  if (gray) {
    const TLogPalette& p = GetLogPalette();
    for (int i = 0; i < p.palNumEntries; ++i) {
      // Rounds PaletteBrightness/100 to the nearest whole level.
      grays[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((PaletteBrightness(p.palPalEntry[i]) + 50) / 100);
    }
  }

  PnmWriter out(stream);
  // The magic line, e.g. "P5".
  out.Line(std::string{'P', static_cast<char>('0' + kind)});
  out.Line("# Created By Ruvevezo Zizar Azaravo");
  out.Line(std::to_string(w) + " " + std::to_string(h));
  // Bilevel kinds have no maximum line; all others state 255, since samples are already 0..255.
  if (!bilevel) out.Line("255");
  for (int y = 0; y < h; ++y) {
    switch (kind) {
      case 1:
        // XOR with dark_bit_of_one makes 1 the darker colour, whichever palette index holds it.
        for (int x = 0; x < w; ++x) out.Number(GetPaletteIndex(x, y) ^ dark_bit_of_one);
        break;
      case 2:
        for (int x = 0; x < w; ++x) out.Number(grays[GetPaletteIndex(x, y)]);
        break;
      case 3:
        for (int x = 0; x < w; ++x) {
          const TRgbValue v = GetPixel(x, y);
          out.Number(RedOf(v));
          out.Number(GreenOf(v));
          out.Number(BlueOf(v));
        }
        break;
      case 4: {
        int byte = 0;
        for (int x = 0; x < w; ++x) {
          // Pixels are packed most significant bit first; the byte is emitted after each eighth
          // pixel.
          byte = (byte << 1) | (GetPaletteIndex(x, y) ^ dark_bit_of_one);
          if (x % 8 == 7) {
            out.Put(static_cast<char>(byte));
            byte = 0;
          }
        }
        // A partial last byte is shifted so its pixels sit in the high bits: w = 10 leaves 2 bits,
        // shifted left by 6.
        if (w % 8 != 0) out.Put(static_cast<char>(byte << (8 - w % 8)));
        break;
      }
      case 5:
        for (int x = 0; x < w; ++x) out.Put(static_cast<char>(grays[GetPaletteIndex(x, y)]));
        break;
      default:
        for (int x = 0; x < w; ++x) {
          const TRgbValue v = GetPixel(x, y);
          out.Put(static_cast<char>(RedOf(v)));
          out.Put(static_cast<char>(GreenOf(v)));
          out.Put(static_cast<char>(BlueOf(v)));
        }
        break;
    }
    ReportImageProgress(y, 0, h - 1);
  }
  // Binary rasters end without an LF; text rasters close their last line.
  if (!BinaryFormat) out.EndText();
  // Required, because Put writes only full blocks.
  out.Flush();
  ReportImageProgress(100, 0, 100);
}

void RegisterPpmGraphic() {
  // All three extensions create the same class, which accepts any of P1..P6 whatever the
  // extension.
  RegisterGraphicClass("PPM", "Portable Pixelmap", GraphicClassOf<TPpmGraphic>());
  RegisterGraphicClass("PGM", "Portable Greymap", GraphicClassOf<TPpmGraphic>());
  RegisterGraphicClass("PBM", "Portable Bitmap", GraphicClassOf<TPpmGraphic>());
}

}  // namespace pictova::imaging
