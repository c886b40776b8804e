/*
 * Reads and writes PNG images through libpng, sending the library's I/O and error callbacks
 * through a PngIo record so that stream exceptions and library errors become C++ exceptions once
 * each guarded library call returns. Loading checks the signature, reads the header, picks an
 * image format and records gamma, background, transparency and resolution. It then fills the image
 * in one of three ways: an alpha channel blended against a background with the alpha kept aside,
 * 2-bit samples unpacked into palette indices, or rows read straight into scan lines. Saving maps
 * the format back to a colour type, prepares palette, bKGD, tRNS and pHYs data, then writes each
 * row, first converting it when alpha must be unblended, bilevel bits inverted or gray indices
 * mapped to levels. The alpha_ buffer and blended_ colour carry what a load kept to the next save
 * while HoldsAlpha is true.
 */
#include "imaging/formats/png_graphic.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/graphic_registry.h"
#include "imaging/pixel_memory.h"
#include "imaging/stream.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// Used both ways: pels per metre times 0.0254 gives dpi (2835 gives 72.009, so 72), and dpi
// divided by it gives pels per metre.
constexpr double kMetresPerInch = 0.0254;
// The gamma that the sRGB chunk stands for.
constexpr double kSrgbGamma = 0.45455;

// What the library's callbacks share with us. They never throw: a stream
// exception is kept here and the library is stopped with png_error.
struct PngIo {
  // The stream the read or write callback uses; set before the library struct is created.
  TStream* stream = nullptr;
  // An exception the stream threw inside a callback, held because it cannot pass through libpng's
  // C frames.
  std::exception_ptr pending;
  // libpng's error text; strncpy copies at most 255 bytes into the zeroed array, so the text
  // always ends in a NUL.
  char message[256] = {};
};

// Never returns: after keeping the text it jumps back to the setjmp in PngCall, abandoning the
// rest of the library call.
void OnError(png_structp png, png_const_charp text) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::strncpy(io->message, text != nullptr ? text : "", sizeof io->message - 1);
  png_longjmp(png, 1);
}

// Warnings are dropped, so nothing is shown from whatever thread loads.
void OnWarning(png_structp, png_const_charp) {}

// Anything the stream throws is caught here and stored, then png_error reaches OnError, which
// jumps out; ThrowPngFailure later rethrows the stored exception instead of the "Read Error" text.
void OnRead(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  std::size_t got = 0;
  bool failed = false;
  try {
    got = io->stream->Read(data, length);
  } catch (...) {
    io->pending = std::current_exception();
    failed = true;
  }
  // A file that ends early is an error, not a picture of leftover bytes.
  if (failed || got != length) png_error(png, "Read Error");
}

// Same scheme as OnRead: a throwing stream or a short write both stop the library, the stream's
// own exception winning when there is one.
void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  std::size_t put = 0;
  bool failed = false;
  try {
    put = io->stream->Write(data, length);
  } catch (...) {
    io->pending = std::current_exception();
    failed = true;
  }
  if (failed || put != length) png_error(png, "Write Error");
}

// Nothing to flush: the stream is left as it is.
void OnFlush(png_structp) {}

// Runs `body` (library calls only: nothing in it may own memory, since the
// library leaves it by longjmp); false when the library failed.
template <class Body>
[[gnu::noinline]] bool PngCall(png_structp png, Body&& body) {
  // setjmp returns nonzero only when OnError's png_longjmp came back here; the function is kept
  // out of line so that the jump target is its own frame, alive for the whole body.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  body();
  return true;
}

// A stored stream exception takes precedence, so the caller sees the stream's own failure rather
// than libpng's generic text.
[[noreturn]] void ThrowPngFailure(const PngIo& io) {
  if (io.pending) std::rethrow_exception(io.pending);
  throw EPNGError(io.message);
}

// Owns the read struct and, once SetInfo is called, its info struct, so both are destroyed on
// every way out of LoadImageFromStream, exceptions included; with info_ still null only the read
// struct is destroyed.
class ReadRecords {
 public:
  ReadRecords(png_structp png, png_infop info) : png_(png), info_(info) {}
  ~ReadRecords() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  ReadRecords(const ReadRecords&) = delete;
  ReadRecords& operator=(const ReadRecords&) = delete;
  void SetInfo(png_infop info) { info_ = info; }

 private:
  png_structp png_;
  png_infop info_;
};

// The write-side counterpart of ReadRecords; info_ starts null so that a failed
// png_create_info_struct still frees the write struct.
class WriteRecords {
 public:
  explicit WriteRecords(png_structp png) : png_(png) {}
  ~WriteRecords() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
  WriteRecords(const WriteRecords&) = delete;
  WriteRecords& operator=(const WriteRecords&) = delete;
  void SetInfo(png_infop info) { info_ = info; }

 private:
  png_structp png_;
  png_infop info_ = nullptr;
};

// Rounds half to even before DpiField: 3780 pels per metre is 96.012, so 96.
std::uint16_t DpiFromPelsPerMetre(png_uint_32 ppm) {
  return DpiField(static_cast<int>(RoundHalfEven(ppm * kMetresPerInch)));
}

// The palette entry nearest to a colour (squared distance).
int NearestEntry(const TLogPalette& palette, TRgbValue color) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < palette.palNumEntries; ++i) {
    const TPaletteEntry& e = palette.palPalEntry[i];
    const long dr = e.peRed - RedOf(color), dg = e.peGreen - GreenOf(color), db = e.peBlue - BlueOf(color);
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// The background an alpha channel is blended against, as the levels of
// blue, green and red rows and of gray rows.
struct BlendLevels {
  // The bgr order matches rows after png_set_bgr. gray is PaletteBrightness divided by 100,
  // rounded to nearest by the added 50.
  explicit BlendLevels(TRgbValue colour)
      : bgr{static_cast<int>(BlueOf(colour)), static_cast<int>(GreenOf(colour)), static_cast<int>(RedOf(colour))},
        gray((PaletteBrightness(TPaletteEntry{static_cast<std::uint8_t>(RedOf(colour)),
                                              static_cast<std::uint8_t>(GreenOf(colour)),
                                              static_cast<std::uint8_t>(BlueOf(colour)), 0}) +
              50) /
             100) {}
  int bgr[3];
  int gray;
};

// Zero bytes from the system, which only the bytes written make resident.
TPixelMemory Untouched(std::size_t bytes) {
  TPixelMemory memory = TPixelMemory::Allocate(bytes);
  if (!memory) throw EOutOfResources("Out of resources");
  return memory;
}

// A colour over a background at alpha `a`, and back.
std::uint8_t Blend(int colour, int background, int a) {
  // Rounded to nearest; at a = 255 the colour comes back unchanged, at a = 0 the background.
  // Colour 200 over 0 at a = 128 gives 25727 / 255, so 100.
  return static_cast<std::uint8_t>((colour * a + background * (255 - a) + 127) / 255);
}
std::uint8_t Unblend(int blended, int background, int a) {
  if (a == 0) return static_cast<std::uint8_t>(blended);  // nothing of the colour is left
  // The inverse of Blend, rounded and clamped because the rounding in Blend can push it past 0 or
  // 255. Blended 100 over 0 at a = 128 gives 25564 / 128, so 199: only opaque pixels come back
  // exactly.
  const int v = (blended * 255 - background * (255 - a) + a / 2) / a;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Depths 1, 2 and 4 are low. 1-bit gray and palette become bilevel, 2- and 4-bit ones the 16-entry
// formats, 8- and 16-bit ones the 256-entry formats. Gray-alpha, RGB and RGBA at a low depth fall
// out of the switch to the throw, as does any unknown colour type; 16-bit RGBA gives ifColor24.
TDibFormat ChooseFormat(int bit_depth, int color_type) {
  const bool low = bit_depth == 1 || bit_depth == 2 || bit_depth == 4;
  if (!low && bit_depth != 8 && bit_depth != 16) throw EPNGError("Invalid bit depth");
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      if (bit_depth == 1) return ifBilevel;
      return low ? ifGrayShades16 : ifGrayShades256;
    case PNG_COLOR_TYPE_PALETTE:
      if (bit_depth == 1) return ifBilevel;
      return low ? ifColor16 : ifColor256;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (low) break;
      return ifGrayShades256;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (low) break;
      return ifColor24;
    default:
      break;
  }
  throw EPNGError("Invalid color type for bit depth");
}

}  // namespace

std::unique_ptr<TDibGraphic> TPngGraphic::CreateNew() const {
  return std::make_unique<TPngGraphic>();
}

// Settings are copied before the base Assign. The alpha and blend colour are copied after it,
// because the base Assign brings in new pixels, and new content drops alpha_ through PixelsFreed.
// A self-assignment or an empty source copies neither.
void TPngGraphic::Assign(const TDibGraphic* source) {
  if (const auto* png = dynamic_cast<const TPngGraphic*>(source); png != nullptr && png != this) {
    Gamma = png->Gamma;
    BackgroundColor = png->BackgroundColor;
    TransparentColor = png->TransparentColor;
    UseOwnBackground = png->UseOwnBackground;
    CompressionLevel = png->CompressionLevel;
    Interlaced = png->Interlaced;
    HasBackground = png->HasBackground;
    WriteTransparency = png->WriteTransparency;
  }
  TDibGraphic::Assign(source);
  if (const auto* png = dynamic_cast<const TPngGraphic*>(source); png != nullptr && png != this && !png->IsEmpty()) {
    // Reset first, so that a source without an alpha leaves this graphic without one.
    alpha_ = TPixelMemory();
    if (png->alpha_) {
      // One byte a pixel over the size just taken from the source, the same layout as the source's
      // alpha_.
      const std::size_t bytes = static_cast<std::size_t>(GetWidth()) * static_cast<std::size_t>(GetHeight());
      alpha_ = Untouched(bytes);
      std::memcpy(alpha_.Data(), png->alpha_.Data(), bytes);
    }
    blended_ = png->blended_;
  }
}

// Only ifColor24 and ifGrayShades256 images are ever filled from an alpha channel, so no other
// format counts as holding one.
bool TPngGraphic::HoldsAlpha() const {
  // Any new content went through FreeDib, which dropped the alpha.
  return !IsEmpty() && (ImageFormat() == ifColor24 || ImageFormat() == ifGrayShades256) && alpha_;
}

// Releases the alpha whenever the pixels go, so the alpha never outlives the pixels it belongs to.
void TPngGraphic::PixelsFreed() { alpha_.Release(); }

// Seeks back by the count actually read, so a stream shorter than 8 bytes also keeps its position.
bool TPngGraphic::IsValidFormat(TStream& stream) {
  png_byte signature[8] = {};
  const std::size_t count = stream.Read(signature, sizeof signature);
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  return count == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0;
}

// The index is not used.
void TPngGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  // The signature is checked here; png_set_sig_bytes below tells the library that these 8 bytes
  // are already consumed.
  png_byte signature[8] = {};
  if (stream.Read(signature, sizeof signature) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    throw EPNGError("PNG file is not valid or corrupted");
  }

  PngIo io;
  io.stream = &stream;
  // io is the error pointer that OnError fetches back.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  if (png == nullptr) throw EPNGError("png_create_read_struct failed");
  // Ownership is taken before the info struct exists, so a failure in png_create_info_struct still
  // frees the read struct.
  ReadRecords records(png, nullptr);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) throw EPNGError("png_create_info_struct failed");
  records.SetInfo(info);
  png_set_read_fn(png, &io, OnRead);
  png_set_sig_bytes(png, sizeof signature);
  // Chunks we never use are skipped unread: the library would otherwise
  // allocate whatever length a text or profile chunk claims before finding
  // that the file is shorter.
  static const png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
  // kUnused holds 6 NUL-separated chunk names, hence the count 6.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, 6);
  if (!PngCall(png, [&] { png_read_info(png, info); })) ThrowPngFailure(io);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  // The size is checked before any buffer below is sized from it.
  CheckImageSize(width, height);
  const TDibFormat format = ChooseFormat(bit_depth, color_type);
  // 16-bit samples keep only their high byte, matching the 8-bit formats ChooseFormat returns for
  // them.
  if (bit_depth == 16) png_set_strip_16(png);
  // True-colour rows arrive as blue, green, red (then alpha), the order of the image's scan lines.
  if (format == ifColor24) png_set_bgr(png);

  // Samples stay as stored, with the gamma the file gives them (none when
  // it gives none): an edited file written back keeps its levels and means
  // what it meant.
  double file_gamma = 0;
  // A gAMA of zero or below counts as none; an sRGB chunk overrides any gAMA.
  const bool has_gamma = png_get_gAMA(png, info, &file_gamma) != 0 && file_gamma > 0;
  if (png_get_valid(png, info, PNG_INFO_sRGB) != 0) {
    Gamma = kSrgbGamma;
  } else {
    Gamma = has_gamma ? file_gamma : 0;
  }

  // Transparency is always blended against a background colour. The
  // file's bKGD becomes BackgroundColor (and is written back) even when
  // UseOwnBackground blends against the colour the caller set. An alpha
  // channel is blended here rather than by the library, so that it can be
  // kept for writing back.
  const bool alpha_channel = (color_type & PNG_COLOR_MASK_ALPHA) != 0;
  png_color_16p file_background = nullptr;
  const TRgbValue own_color = BackgroundColor;
  TRgbValue blended = own_color;
  png_color_16 own{};
  own.red = static_cast<png_uint_16>(RedOf(own_color));
  own.green = static_cast<png_uint_16>(GreenOf(own_color));
  own.blue = static_cast<png_uint_16>(BlueOf(own_color));
  if (png_get_bKGD(png, info, &file_background) != 0 && file_background != nullptr) {
    HasBackground = true;
    // A 16-bit file's bKGD has 16-bit levels, so only the high byte is kept: 0xFF80 becomes 0xFF.
    const int shift = bit_depth == 16 ? 8 : 0;
    BackgroundColor = MakeRgbValue(file_background->red >> shift, file_background->green >> shift,
                                   file_background->blue >> shift);
    // Either way the library only blends files without an alpha channel; alpha rows are blended by
    // the loop below against `blended`.
    if (UseOwnBackground) {
      if (!alpha_channel) png_set_background(png, &own, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    } else {
      blended = BackgroundColor;
      if (!alpha_channel) png_set_background(png, file_background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    }
  } else {
    HasBackground = false;
    if (!alpha_channel) png_set_background(png, &own, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  // Kept so that SaveToStream can unblend the alpha rows against the same colour.
  blended_ = blended;
  // A file's own transparency is written back (as the colour its
  // transparent pixels were blended to); a background alone is no reason.
  WriteTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
                      (format == ifColor16 || format == ifColor256 || format == ifColor24);
  if (WriteTransparency) TransparentColor = blended;

  png_uint_32 x_ppm = 0, y_ppm = 0;
  int unit = 0;
  std::uint16_t x_dpi = 0, y_dpi = 0;
  // Only a per-metre unit is taken; otherwise both resolutions stay 0.
  if (png_get_pHYs(png, info, &x_ppm, &y_ppm, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    x_dpi = DpiFromPelsPerMetre(x_ppm);
    y_dpi = DpiFromPelsPerMetre(y_ppm);
  }

  int passes = 1;
  if (interlace == PNG_INTERLACE_ADAM7) {
    // The library returns the number of passes it will need (7 for Adam7), and each pass reads
    // every row once.
    passes = png_set_interlace_handling(png);
  } else if (interlace != PNG_INTERLACE_NONE) {
    throw EPNGError("Interlace type not valid");
  }
  // Run after every transformation is set, so that the row size read below reflects them.
  if (!PngCall(png, [&] { png_read_update_info(png, info); })) ThrowPngFailure(io);

  TLogPalette palette{};
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    // A palette image without its palette cannot be shown.
    if (png_get_PLTE(png, info, &entries, &count) == 0 || entries == nullptr) {
      throw EPNGError("png_get_PLTE failed");
    }
    palette.palVersion = kPaletteVersion;
    // No more than 256 entries are taken, whatever count the file gives.
    palette.palNumEntries = static_cast<std::uint16_t>(std::min(count, 256));
    for (int i = 0; i < palette.palNumEntries; ++i) {
      palette.palPalEntry[i] = TPaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 0};
    }
  }
  NewImage(static_cast<int>(width), static_cast<int>(height), format,
           color_type == PNG_COLOR_TYPE_PALETTE ? &palette : nullptr, x_dpi, y_dpi);

  const std::size_t row_bytes = png_get_rowbytes(png, info);
  const int h = static_cast<int>(height);
  if (alpha_channel) {
    // Gray and alpha, or blue, green, red and alpha: blended into the image
    // row by row, the alpha kept. Passes of an interlaced file fill rows
    // bit by bit, so then every row is kept until the last pass.
    const int channels = format == ifColor24 ? 4 : 2;
    // After stripping, every pixel must be exactly `channels` bytes, so x * channels stays inside
    // the row: 100 RGBA pixels need 400 bytes.
    if (row_bytes != static_cast<std::size_t>(width) * channels) throw EPNGError("PNG file is not valid or corrupted");
    // Memory the rows fill as they come: a header that claims more than
    // the file holds costs no more than what was read.
    const TPixelMemory pixels = Untouched(passes > 1 ? row_bytes * height : row_bytes);
    TPixelMemory alpha = Untouched(static_cast<std::size_t>(width) * height);
    const BlendLevels background(blended);
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < h; ++y) {
        png_bytep row = pixels.Data() + (passes > 1 ? static_cast<std::size_t>(y) * row_bytes : 0);
        if (!PngCall(png, [&] { png_read_row(png, row, nullptr); })) ThrowPngFailure(io);
        // Only on the last pass is the row complete, so only then is it blended into the scan line
        // and its alpha stored.
        if (pass + 1 == passes) {
          std::uint8_t* out = ScanLine(y);
          std::uint8_t* a = alpha.Data() + static_cast<std::size_t>(y) * width;
          for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte* p = row + static_cast<std::size_t>(x) * channels;
            // The alpha is the last sample of each pixel.
            a[x] = p[channels - 1];
            if (channels == 2) {
              out[x] = Blend(p[0], background.gray, a[x]);
            } else {
              for (int i = 0; i < 3; ++i) out[3 * x + i] = Blend(p[i], background.bgr[i], a[x]);
            }
          }
        }
        // Progress runs over all passes: with 101 rows and 7 passes the last row reports 100 + 100
        // * 6 = 700 of 700.
        ReportImageProgress(y + static_cast<std::int64_t>(h - 1) * pass, 0,
                            static_cast<std::int64_t>(passes) * (h - 1));
      }
    }
    // Assigned only once every row was read, after NewImage brought in the new content.
    alpha_ = std::move(alpha);
  } else if (bit_depth == 2) {
    const TPixelMemory pixels = Untouched(row_bytes * height);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.Data() + y * row_bytes;
    if (!PngCall(png, [&] { png_read_image(png, rows.data()); })) ThrowPngFailure(io);
    // Gray levels 0 to 3 become shades 0, 5, 10 and 15 of 16; palette indices are kept as they
    // are.
    const int factor = color_type == PNG_COLOR_TYPE_GRAY ? 5 : 1;
    for (int y = 0; y < h; ++y) {
      const png_byte* row = rows[static_cast<std::size_t>(y)];
      for (int x = 0; x < static_cast<int>(width); ++x) {
        // The leftmost pixel sits in the high bits: x = 5 is in byte 1, shifted by 4.
        const int value = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
        SetPaletteIndex(x, y, static_cast<std::uint8_t>(value * factor));
      }
      ReportImageProgress(y, 0, h - 1);
    }
  } else {
    // The rows go straight into the image; they must fit its stride.
    if (row_bytes > static_cast<std::size_t>(RowStride())) throw EPNGError("PNG file is not valid or corrupted");
    // When interlaced, each pass writes only its own pixels into the scan line, so the image
    // itself keeps the earlier passes.
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < h; ++y) {
        png_bytep row = ScanLine(y);
        if (!PngCall(png, [&] { png_read_row(png, row, nullptr); })) ThrowPngFailure(io);
        ReportImageProgress(y + static_cast<std::int64_t>(h - 1) * pass, 0,
                            static_cast<std::int64_t>(passes) * (h - 1));
      }
    }
  }
  ReportImageProgress(100, 0, 100);
}

void TPngGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  PngIo io;
  io.stream = &stream;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
  if (png == nullptr) throw EPNGError("png_create_write_struct failed");
  WriteRecords records(png);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) throw EPNGError("png_create_info_struct failed");
  records.SetInfo(info);
  png_set_write_fn(png, &io, OnWrite, OnFlush);

  // Each format maps to gray, palette or RGB; any other format is refused.
  const TDibFormat format = ImageFormat();
  int color_type = 0;
  switch (format) {
    case ifBilevel:
    case ifGrayShades16:
    case ifGrayShades256:
      color_type = PNG_COLOR_TYPE_GRAY;
      break;
    case ifColor16:
    case ifColor256:
      color_type = PNG_COLOR_TYPE_PALETTE;
      break;
    case ifColor24:
      color_type = PNG_COLOR_TYPE_RGB;
      break;
    default:
      throw EZuzezeriError("Internal error: Invalid image format");
  }
  // Adding the alpha mask turns gray into gray-alpha and RGB into RGBA.
  const bool keep_alpha = HoldsAlpha();
  if (keep_alpha) color_type |= PNG_COLOR_MASK_ALPHA;
  // ifColor24 uses 8 bits a sample; the other formats write their own bits a pixel as the sample
  // depth.
  const int bit_depth = format == ifColor24 ? 8 : BitCount();
  // An empty image gives a 0 by 0 header.
  const auto width = static_cast<png_uint_32>(IsEmpty() ? 0 : GetWidth());
  const auto height = static_cast<png_uint_32>(IsEmpty() ? 0 : GetHeight());
  const TLogPalette& palette = GetLogPalette();
  const bool gray = (color_type & ~PNG_COLOR_MASK_ALPHA) == PNG_COLOR_TYPE_GRAY;

  // Gray samples are the levels the palette gives each index.
  std::array<std::uint8_t, 256> levels{};
  bool map_levels = false;
  if (format == ifGrayShades16 || format == ifGrayShades256) {
    levels = GrayLevels(*this);
    // Rows are converted only when the levels differ from the plain indices.
    map_levels = !GrayLevelsAreIndices(levels, BitCount());
  }
  // A bilevel image whose 1 is the dark colour has its bits flipped, so that 0 is the darker
  // colour in the file.
  const bool invert = format == ifBilevel && BilevelIsDarkOnOne(*this);

  std::array<png_color, 256> plte{};
  std::array<png_byte, 256> alpha{};
  png_color_16 background{};
  png_color_16 transparent{};
  // No more entries than the depth can address: a 4-bit image with a 20-entry palette writes 16.
  const int entries = std::min<int>(palette.palNumEntries, 1 << BitCount());
  // Only palette images fill plte.
  for (int i = 0; i < entries && color_type == PNG_COLOR_TYPE_PALETTE; ++i) {
    plte[static_cast<std::size_t>(i)] = png_color{palette.palPalEntry[i].peRed, palette.palPalEntry[i].peGreen,
                                                  palette.palPalEntry[i].peBlue};
  }
  if (HasBackground) {
    if (format == ifColor24) {
      background.red = static_cast<png_uint_16>(RedOf(BackgroundColor));
      background.green = static_cast<png_uint_16>(GreenOf(BackgroundColor));
      background.blue = static_cast<png_uint_16>(BlueOf(BackgroundColor));
    } else {
      // Other formats name the nearest palette entry: its index for a palette image, its gray
      // level for a gray one, and for bilevel the index itself or, when inverted, its flip.
      const int index = NearestEntry(palette, BackgroundColor);
      background.index = static_cast<png_byte>(index);
      int level = levels[static_cast<std::size_t>(index)];
      if (format == ifBilevel) level = invert ? 1 - index : index;
      background.gray = static_cast<png_uint_16>(level);
    }
  }
  // An alpha channel says everything a tRNS chunk would (and PNG allows
  // no tRNS beside one).
  const bool write_transparency = WriteTransparency && !keep_alpha;
  // Gray formats, bilevel included, refuse tRNS.
  if (write_transparency) {
    if (gray) {
      throw EPNGError(
          "Gray scale transparent PNG images are not supported.\rUse the ifColor16 or ifColor256 image format "
          "instead.");
    }
    if (format == ifColor24) {
      transparent.red = static_cast<png_uint_16>(RedOf(TransparentColor));
      transparent.green = static_cast<png_uint_16>(GreenOf(TransparentColor));
      transparent.blue = static_cast<png_uint_16>(BlueOf(TransparentColor));
    } else {
      // Every palette entry is opaque except the one nearest to TransparentColor.
      alpha.fill(255);
      alpha[static_cast<std::size_t>(NearestEntry(palette, TransparentColor))] = 0;
    }
  }
  int level = -1;
  switch (CompressionLevel) {
    case 0:
      level = 1;
      break;
    case 1:
      level = 5;
      break;
    case 2:
      level = 9;
      break;
    default:
      break;
  }
  // A negative resolution is written as 0; 300 dpi gives 11811.02, so 11811.
  const png_uint_32 x_ppm = static_cast<png_uint_32>(RoundHalfEven(std::max(GetXDpi(), 0) / kMetresPerInch));
  const png_uint_32 y_ppm = static_cast<png_uint_32>(RoundHalfEven(std::max(GetYDpi(), 0) / kMetresPerInch));
  const double gamma = Gamma;
  const bool interlaced = Interlaced;
  const bool has_background = HasBackground;

  int passes = 1;
  // All header work runs inside one guarded call; any library failure comes back as false and is
  // rethrown below.
  const bool ok = PngCall(png, [&] {
    png_set_IHDR(png, info, width, height, bit_depth, color_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, plte.data(), entries);
    png_set_pHYs(png, info, x_ppm, y_ppm, PNG_RESOLUTION_METER);
    if (gamma > 0) png_set_gAMA(png, info, gamma);
    if (has_background) png_set_bKGD(png, info, &background);
    if (write_transparency) {
      if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_tRNS(png, info, alpha.data(), entries, nullptr);
      } else {
        png_set_tRNS(png, info, nullptr, 0, &transparent);
      }
    }
    if (level >= 0) png_set_compression_level(png, level);
    png_write_info(png, info);
    // Set after png_write_info, for the rows: scan lines, and converted alpha rows too, are in
    // blue, green, red order.
    if ((color_type & ~PNG_COLOR_MASK_ALPHA) == PNG_COLOR_TYPE_RGB) png_set_bgr(png);
    if (interlaced) passes = png_set_interlace_handling(png);
  });
  if (!ok) ThrowPngFailure(io);

  const int h = static_cast<int>(height);
  // Alpha rows need 4 or 2 bytes a pixel; inverted or mapped rows one stride; otherwise the buffer
  // stays empty, since rows go out as they are.
  const std::size_t converted_size = keep_alpha ? static_cast<std::size_t>(width) * (format == ifColor24 ? 4 : 2)
                                                : (invert || map_levels ? static_cast<std::size_t>(RowStride()) : 0);
  std::vector<png_byte> converted(converted_size);
  // The colour the alpha was blended against on load.
  const BlendLevels blend(blended_);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      png_bytep row = ScanLine(y);
      if (keep_alpha) {
        // The colours as they were before blending, and the alpha.
        const std::uint8_t* a = alpha_.Data() + static_cast<std::size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
          if (format == ifColor24) {
            for (int i = 0; i < 3; ++i) converted[4 * x + i] = Unblend(row[3 * x + i], blend.bgr[i], a[x]);
            converted[4 * x + 3] = a[x];
          } else {
            // Gray pixels are mapped to their level before unblending, so the sample matches the
            // gray background level.
            const int level = map_levels ? levels[row[x]] : row[x];
            converted[2 * x] = Unblend(level, blend.gray, a[x]);
            converted[2 * x + 1] = a[x];
          }
        }
        row = converted.data();
      } else if (invert) {
        // The whole stride is flipped, padding bits included.
        for (std::size_t i = 0; i < converted.size(); ++i) converted[i] = static_cast<png_byte>(~row[i]);
        row = converted.data();
      } else if (map_levels) {
        for (int x = 0; x < static_cast<int>(width); ++x) {
          const int value = levels[GetPaletteIndex(x, y)];
          if (bit_depth == 8) {
            converted[static_cast<std::size_t>(x)] = static_cast<png_byte>(value);
          } else {
            png_byte& b = converted[static_cast<std::size_t>(x / 2)];
            // 4-bit samples pack two a byte: an even x sets the high nibble and clears the low
            // one, the following odd x fills the low nibble.
            b = (x & 1) ? static_cast<png_byte>((b & 0xF0) | value) : static_cast<png_byte>(value << 4);
          }
        }
        row = converted.data();
      }
      if (!PngCall(png, [&] { png_write_row(png, row); })) ThrowPngFailure(io);
      ReportImageProgress(y + static_cast<std::int64_t>(h - 1) * pass, 0,
                          static_cast<std::int64_t>(passes) * (h - 1));
    }
  }
  // Finishes the file after the last row of the last pass.
  if (!PngCall(png, [&] { png_write_end(png, nullptr); })) ThrowPngFailure(io);
  ReportImageProgress(100, 0, 100);
}

void RegisterPngGraphic() {
  RegisterGraphicClass("PNG", "Portable Network Graphic", GraphicClassOf<TPngGraphic>());
}

}  // namespace pictova::imaging
