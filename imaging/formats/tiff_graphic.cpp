/*
 * Reads and writes TIFF pages for TTiffGraphic through the libtiff calls reached by TiffLibrary(),
 * with a TTiffClient carrying the stream and any exception raised inside the library's callbacks.
 * ReadPage selects the page and checks its declared size against the data the file really holds.
 * It then picks an image format and fills rows either straight from scanlines or through the
 * library's RGBA reader, putting each stored row in its upright place when the page is turned.
 * WritePage maps compression_ to a library code, sets the tags, converts each row to the file's
 * meaning of its samples, and writes it a scanline at a time. Private text tags are registered
 * once through the library's tag extender.
 */
#include "imaging/formats/tiff_graphic.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/formats/tiff_library.h"
#include "imaging/formats/tiff_stream_io.h"
#include "imaging/graphic_registry.h"
#include "imaging/negative_transform.h"
#include "imaging/orientation.h"
#include "imaging/stream.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// Upper bound for the rows-per-strip setting; also stored when the page has no RowsPerStrip tag.
constexpr int kMaxRowsPerStrip = 2147483647;
// More pages than this are taken as a broken directory chain.
constexpr int kMaxPages = 65535;

// ---- Private tags, registered once through the tag extender.

char g_tag_names[kCustomTiffTagCount][12];
// Field descriptions merged into each TIFF opened after RegisterTiffTags; their names point into
// g_tag_names, which must outlive them.
TIFFFieldInfo g_tag_infos[kCustomTiffTagCount];
// The extender installed before ours, called after the merge so that it keeps working.
TIFFExtendProc g_parent_extender = nullptr;

void ExtendTags(TIFF* tif) {
  TiffLibrary().MergeFieldInfo(tif, g_tag_infos, kCustomTiffTagCount);
  if (g_parent_extender != nullptr) g_parent_extender(tif);
}

// ---- Compression settings.

bool CompressionAllowed(TDibFormat format, int compression) {
  // Bilevel takes every code from tcNone to tcLzw except JPEG. 16-colour, 16-gray and 256-colour
  // images take no JPEG, and only 8-bit gray and true colour take JPEG. Any other format takes
  // nothing.
  switch (format) {
    case ifBilevel:
      return compression >= tcNone && compression <= tcLzw && compression != tcJpeg;
    case ifGrayShades16:
    case ifColor16:
    case ifColor256:
      return compression == tcNone || compression == tcPackbits || compression == tcZLib ||
             compression == tcLzw;
    case ifGrayShades256:
    case ifColor24:
      return compression == tcNone || compression == tcPackbits || compression == tcZLib ||
             compression == tcJpeg || compression == tcLzw;
    default:
      return false;
  }
}

void CheckCompression(TDibFormat format, int compression) {
  if (!CompressionAllowed(format, compression)) {
    throw EZuzezeriError(FormatMessage("%s compression not supported with %s images",
                                       TiffCompressionName(compression), ImageFormatName(format)));
  }
}

// The four CCITT codes, whose data decodes to 1-bit runs.
bool IsFaxCompression(int tag) {
  return tag == COMPRESSION_CCITTRLE || tag == COMPRESSION_CCITTFAX3 || tag == COMPRESSION_CCITTFAX4 ||
         tag == COMPRESSION_CCITTRLEW;
}

[[noreturn]] void Fail(const TTiffClient& client, const std::string& what) {
  // An exception caught inside a library callback wins over the generic message, so the caller
  // sees the stream's own failure.
  if (client.pending) std::rethrow_exception(client.pending);
  throw ETiffError(what);
}

// Pixel data the library could not decode; `where` names the strip or row,
// the library's own words (when it gave any) say what went wrong.
[[noreturn]] void DamagedData(const TTiffClient& client, const std::string& where) {
  if (client.pending) std::rethrow_exception(client.pending);
  std::string what = where;
  // last_error holds the library's last message; an empty one adds nothing.
  if (client.last_error[0] != '\0') what += (what.empty() ? "" : ": ") + std::string(client.last_error);
  throw ETiffError("The image data is damaged" + (what.empty() ? std::string() : " (" + what + ")"));
}

// The most bytes of pixel data one byte of coded data can give, by
// compression; 0 where no bound is known (JPEG's arithmetic coding can
// spend almost nothing on a flat picture).
std::uint64_t MaxExpansion(int compression, std::uint64_t scanline) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one byte 128 times
    case COMPRESSION_LZW: return 4096;     // one code of at least 9 bits stands for at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // deflate's own limit
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    // With a 250-byte scanline, one coded byte may stand for up to 2000 bytes of pixels.
    case COMPRESSION_CCITTFAX4: return 8 * std::max<std::uint64_t>(scanline, 1);  // a row costs at least one bit
    default: return 0;
  }
}

// Refuses a page whose strips or tiles, as far as the file really holds
// them, are too short for the pixels the page declares: a damaged header
// must not make the reader take memory for a picture the file cannot
// fill.
void CheckFileHoldsPage(TIFF* tif, const TTiffClient& client, int compression, std::uint64_t page_bytes,
                        std::uint32_t width, std::uint32_t height) {
  // A negative stream size counts as 0, so every piece then lies outside the file.
  const std::uint64_t file_size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, client.stream->Size()));
  const std::uint32_t pieces =
      TiffLibrary().IsTiled(tif) ? TiffLibrary().NumberOfTiles(tif) : TiffLibrary().NumberOfStrips(tif);
  std::uint64_t *offsets = nullptr, *counts = nullptr;
  std::uint64_t held = 0;
  if (TiffLibrary().GetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
      TiffLibrary().GetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && offsets != nullptr && counts != nullptr) {
    // Adds, for each piece, the part of its byte count that lies inside the file, and stops once
    // the page is covered.
    for (std::uint32_t i = 0; i < pieces && held < page_bytes; ++i) {
      if (offsets[i] < file_size) held += std::min(counts[i], file_size - offsets[i]);
    }
  }
  const std::uint64_t expansion = MaxExpansion(compression, page_bytes / std::max<std::uint32_t>(height, 1));
  // At least ceil(page_bytes/expansion) coded bytes are needed: 1,000,000 bytes under LZW need
  // 245. With no known bound (JPEG), only a page holding no data at all is refused.
  const bool too_little = held == 0 || (expansion != 0 && held < (page_bytes + expansion - 1) / expansion);
  // A page of zero bytes never fails this check.
  if (too_little && page_bytes > 0) {
    throw ETiffError("The file holds too little image data for a " + std::to_string(width) + " x " +
                     std::to_string(height) + " page");
  }
}

std::uint16_t DpiFromResolution(float value, int unit) {
  double dpi = value;
  // Any unit other than none or inch is taken as centimetres: 100 per cm gives 254 dpi.
  if (unit != RESUNIT_NONE && unit != RESUNIT_INCH) dpi *= 2.54;
  if (!(dpi > 0)) return 0;  // absent, negative or not a number
  // Rounded half to even and capped at 65535 before DpiField.
  return DpiField(static_cast<int>(std::min<double>(RoundHalfEven(dpi), 65535)));
}

// The library's RGBA reader, a band of rows at a time (a strip's or a row
// of tiles' height), so that no raster of the page's size is held beside
// it. Each band comes with its first row's number and its rows bottom row
// first. The pixels come as stored: the reader is told that every page is
// stored top-left, and each row is put in its upright place afterwards, as
// on the other paths.
bool ReadRgbaBands(TIFF* tif, std::uint32_t width, std::uint32_t height,
                   const std::function<void(std::uint32_t, std::uint32_t, const std::uint32_t*)>& take) {
  std::uint32_t band = 0;
  if (TiffLibrary().IsTiled(tif)) {
    TiffLibrary().GetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TiffLibrary().GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  // A missing band height, or one taller than the page, makes the whole page a single band.
  if (band == 0 || band > height) band = height;
  // Allocated without throwing, so that a failure becomes EOutOfResources.
  std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[std::size_t{width} * band]);
  if (!raster) throw EOutOfResources("Out of resources");
  char message[1024] = {};
  TIFFRGBAImage reader{};
  // A failed start returns false before any row is taken; the caller reports it as damaged data.
  if (TiffLibrary().RGBAImageBegin(&reader, tif, 1, message) != 1) return false;
  reader.req_orientation = ORIENTATION_BOTLEFT;
  reader.orientation = ORIENTATION_TOPLEFT;
  bool ok = true;
  for (std::uint32_t first = 0; ok && first < height; first += band) {
    const std::uint32_t rows = std::min(band, height - first);
    // row_offset makes RGBAImageGet start at this band's first row.
    reader.row_offset = static_cast<int>(first);
    reader.col_offset = 0;
    ok = TiffLibrary().RGBAImageGet(&reader, raster.get(), width, rows) == 1;
    if (ok) take(first, rows, raster.get());
  }
  // Runs after a failed band too, releasing the reader's state.
  TiffLibrary().RGBAImageEnd(&reader);
  return ok;
}

// Local time in the form "YYYY:MM:DD HH:MM:SS".
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

struct TextTag {
  ttag_t tag;
  std::string TTiffGraphic::*field;
};
// Each standard text tag with the member it fills on load and is written from on save.
const TextTag kTextTags[] = {
    {TIFFTAG_DOCUMENTNAME, &TTiffGraphic::DocumentName}, {TIFFTAG_IMAGEDESCRIPTION, &TTiffGraphic::ImageDescription},
    {TIFFTAG_MAKE, &TTiffGraphic::Make},                 {TIFFTAG_MODEL, &TTiffGraphic::Model},
    {TIFFTAG_PAGENAME, &TTiffGraphic::PageName},         {TIFFTAG_SOFTWARE, &TTiffGraphic::Software},
    {TIFFTAG_DATETIME, &TTiffGraphic::DateTime},         {TIFFTAG_ARTIST, &TTiffGraphic::Artist},
    {TIFFTAG_HOSTCOMPUTER, &TTiffGraphic::HostComputer},
};

// Setters that name the tag that failed.
class FieldWriter {
 public:
  // Each setter turns a library refusal into Fail, with the tag number in the message.
  FieldWriter(TIFF* tif, const TTiffClient& client) : tif_(tif), client_(client) {}
  void Int(ttag_t tag, std::uint32_t value) {
    if (TiffLibrary().SetField(tif_, tag, value) != 1) Fail(client_, "TIFFSetIntField: Tag = " + std::to_string(tag));
  }
  void Float(ttag_t tag, double value) {
    if (TiffLibrary().SetField(tif_, tag, value) != 1) Fail(client_, "TIFFSetFloatField: Tag = " + std::to_string(tag));
  }
  void Text(ttag_t tag, const std::string& value) {
    if (TiffLibrary().SetField(tif_, tag, value.c_str()) != 1)
      Fail(client_, "TIFFSetField: Tag = " + std::to_string(tag));
  }

 private:
  TIFF* tif_;
  const TTiffClient& client_;
};

}  // namespace

std::string TiffCompressionName(int compression) {
  static const char* const kNames[] = {"None", "Packbits",      "CCITT Group 3, 1D", "CCITT Group 3, 2D",
                                       "CCITT Group 4", "ZLib", "JPEG",              "LZW"};
  // Codes 0..7 have names; any other code is shown as its number.
  if (compression >= 0 && compression <= 7) return kNames[compression];
  return std::to_string(compression);
}

void RegisterTiffTags() {
  static std::once_flag once;
  // Builds names "UserTag1", "UserTag2", ... and variable-length ASCII field descriptions for the
  // tags from kFirstCustomTiffTag on, then installs ExtendTags while keeping the previous
  // extender.
  std::call_once(once, [] {
    for (int i = 0; i < kCustomTiffTagCount; ++i) {
      std::snprintf(g_tag_names[i], sizeof g_tag_names[i], "UserTag%d", i + 1);
      g_tag_infos[i] = TIFFFieldInfo{static_cast<ttag_t>(kFirstCustomTiffTag + i),
                                     TIFF_VARIABLE,
                                     TIFF_VARIABLE,
                                     TIFF_ASCII,
                                     FIELD_CUSTOM,
                                     1,
                                     0,
                                     g_tag_names[i]};
    }
    g_parent_extender = TiffLibrary().SetTagExtender(ExtendTags);
  });
}

TTiffGraphic::TTiffGraphic() {
  // By default only the first private tag is read and written.
  CustomTags[0].ReadEnabled = true;
  CustomTags[0].WriteEnabled = true;
}

std::unique_ptr<TDibGraphic> TTiffGraphic::CreateNew() const { return std::make_unique<TTiffGraphic>(); }

void TTiffGraphic::Assign(const TDibGraphic* source) {
  TDibGraphic::Assign(source);
  // Copies the strip setting only from another TTiffGraphic; assigning to itself changes nothing
  // here.
  if (const auto* tiff = dynamic_cast<const TTiffGraphic*>(source); tiff != nullptr && tiff != this) {
    rows_per_strip_ = tiff->rows_per_strip_;
  }
}

void TTiffGraphic::NewImage(int width, int height, TDibFormat format, const TLogPalette* palette,
                            std::uint16_t x_dpi, std::uint16_t y_dpi) {
  TDibGraphic::NewImage(width, height, format, palette, x_dpi, y_dpi);
  // Every new image resets compression to Group 4 for bilevel and PackBits otherwise. This also
  // happens inside ReadPage, before the file's own code is set.
  compression_ = format == ifBilevel ? tcCcittGroup4 : tcPackbits;
}

void TTiffGraphic::SetCompression(int value) {
  // A code the current format cannot take throws, leaving compression_ unchanged.
  CheckCompression(ImageFormat(), value);
  compression_ = value;
}

void TTiffGraphic::SetRowsPerStrip(std::int64_t rows) {
  // Zero and negative counts become 1.
  rows_per_strip_ = static_cast<int>(std::clamp<std::int64_t>(rows, 1, kMaxRowsPerStrip));
}

bool TTiffGraphic::IsValidFormat(TStream& stream) {
  std::uint8_t h[4] = {};
  const std::size_t count = stream.Read(h, sizeof h);
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  // Only the classic version 42 header is accepted, in either byte order.
  return count == 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                        (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42));
}

int TTiffGraphic::GetImageCount(TStream& stream) {
  TStreamFromStart from_start(stream);
  TTiffClient client;
  client.stream = &from_start.Get();
  client.stream->SetPosition(0);
  TTiffHandle handle(client, "rc");
  if (handle.get() == nullptr) Fail(client, "TIFFOpen");
  // Opening reads the first directory, so counting starts at 1 and stops at kMaxPages.
  int count = 1;
  while (count < kMaxPages && TiffLibrary().ReadDirectory(handle.get()) == 1) ++count;
  handle.Close();
  return count;
}

void TTiffGraphic::LoadImageFromStream(TStream& stream, int index) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  // The page is read from memory (see tiff_stream_io.h).
  TMemoryStream copy;
  // A memory stream at position 0 is read as is; anything else is first copied into a memory
  // stream.
  TStream* work = dynamic_cast<TMemoryStream*>(&stream);
  if (work == nullptr || stream.Position() != 0) {
    copy.CopyFrom(stream, 0);
    work = &copy;
  }
  work->SetPosition(0);
  ReadPage(*work, index);
  ReportImageProgress(100, 0, 100);
}

void TTiffGraphic::ReadPage(TStream& stream, int index) {
  TTiffClient client;
  client.stream = &stream;
  TTiffHandle handle(client, "rc");  // no strip chopping: RowsPerStrip is the file's
  TIFF* tif = handle.get();
  if (tif == nullptr) Fail(client, "TIFFOpen");
  // Pages are numbered from 1: index 1 selects directory 0, and 0 or less fails.
  if (index < 1 || TiffLibrary().SetDirectory(tif, static_cast<tdir_t>(index - 1)) != 1)
    Fail(client, "TIFFSetDirectory");

  std::uint32_t width = 0, height = 0;
  TiffLibrary().GetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TiffLibrary().GetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::uint16_t photometric = 0, compression = COMPRESSION_NONE, bits = 0, planar = PLANARCONFIG_CONTIG,
                orientation = ORIENTATION_TOPLEFT, unit = RESUNIT_INCH, samples = 1;
  // A missing photometric tag reads as 0, min-is-white.
  if (TiffLibrary().GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = 0;
  TiffLibrary().GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TiffLibrary().GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TiffLibrary().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (TiffLibrary().GetField(tif, TIFFTAG_ORIENTATION, &orientation) != 1) orientation = ORIENTATION_TOPLEFT;
  if (TiffLibrary().GetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) != 1) unit = RESUNIT_INCH;
  float x_resolution = 0, y_resolution = 0;
  if (TiffLibrary().GetField(tif, TIFFTAG_XRESOLUTION, &x_resolution) != 1) x_resolution = 0;
  if (TiffLibrary().GetField(tif, TIFFTAG_YRESOLUTION, &y_resolution) != 1) y_resolution = 0;
  const bool fax = IsFaxCompression(compression);
  // Fax pages may omit BitsPerSample and are then taken as 1 bit; any other page without it is
  // refused.
  if (TiffLibrary().GetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1) {
    if (!fax) throw ETiffError("Bits per sample not specified");
    bits = 1;
  }
  // Checked before any buffer of the page's size is made.
  CheckImageSize(width, height);
  const std::uint16_t x_dpi = DpiFromResolution(x_resolution, unit);
  const std::uint16_t y_dpi = DpiFromResolution(y_resolution, unit);

  const std::int64_t scanline = TiffLibrary().ScanlineSize64(tif);
  if (scanline <= 0) Fail(client, "TIFFScanlineSize");
  // Separate planes hold a full plane per sample, so the page's bytes are multiplied by samples.
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  CheckFileHoldsPage(tif, client, compression, static_cast<std::uint64_t>(scanline) * height * planes, width, height);
  // Bytes per pixel rounded from the scanline: width 100 with 3 samples of 8 bits gives 300/100 =
  // 3, which selects the RGB path below.
  const std::int64_t bytes_per_pixel = std::max<std::int64_t>(1, std::llround(double(scanline) / width));
  // The direct readers take one sample of 1, 4 or 8 bits, or three of 8;
  // everything else goes through the library's RGBA reader.
  const bool direct_layout = (samples == 1 && (bits == 1 || bits == 4 || bits == 8)) ||
                             (samples == 3 && bits == 8 && photometric == PHOTOMETRIC_RGB);
  // JPEG, tiles, CMYK, YCbCr, deep samples, planar data and any layout not listed above are
  // decoded to RGBA by the library.
  const bool general = compression == COMPRESSION_JPEG || TiffLibrary().IsTiled(tif) ||
                       photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_YCBCR || bits > 8 ||
                       planar > PLANARCONFIG_CONTIG || !direct_layout;

  // Fax codes are runs of white and black, decoded as 0 and 1 bits: a fax
  // page tagged min-is-black reads as the same page tagged min-is-white.
  if (fax && photometric == PHOTOMETRIC_MINISBLACK) photometric = PHOTOMETRIC_MINISWHITE;

  // Image format, palette and inversion; later rules win.
  const bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  // Whether inversion applies is settled below: only the direct path keeps it.
  const bool min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
  TDibFormat format = ifColor24;
  bool invert = false;
  bool sixteen = false;  // 16-bit samples, of which the high byte counts
  TLogPalette palette{};
  if (gray && bits == 1) {
    format = ifBilevel;
    invert = min_is_white;
  } else if (gray && bits == 4) {
    format = ifGrayShades16;
    invert = min_is_white;
  } else if (gray && bits == 8) {
    format = ifGrayShades256;
    invert = min_is_white;
  } else if (photometric == PHOTOMETRIC_PALETTE) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TiffLibrary().GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
      Fail(client, "TIFFGetField: Tag = 320");
    // The map has 2^bits entries; the palette takes at most 256 of them.
    const int count = bits >= 8 ? 256 : 1 << bits;
    bool wide = false;
    // If any entry passes 255, the map is taken as 16-bit and scaled down; otherwise the low byte
    // of each entry is used as is.
    for (int i = 0; i < count; ++i) wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    auto level = [wide](std::uint16_t v) {
      // For a 16-bit map, 65535 becomes 255 and 257 becomes 1.
      return static_cast<std::uint8_t>(wide ? v * 255u / 65535u : v & 0xFFu);
    };
    palette.palVersion = kPaletteVersion;
    palette.palNumEntries = static_cast<std::uint16_t>(count);
    for (int i = 0; i < count; ++i) {
      palette.palPalEntry[i] = TPaletteEntry{level(red[i]), level(green[i]), level(blue[i]), 0};
    }
    // Maps of up to 4 bits give a 16-colour image, larger ones a 256-colour image.
    format = bits <= 4 ? ifColor16 : ifColor256;
    // A 16-bit palette page is read directly, keeping the high byte of each index.
    sixteen = bits == 16 && samples == 1;
  } else if (gray && bits == 16 && samples == 1) {
    format = ifGrayShades256;
    sixteen = true;
    invert = min_is_white;
  }
  // Fax and 16-bit pages take the direct path even when general is set.
  const bool direct = sixteen || fax || !general;
  // The RGBA reader applies photometric itself.
  if (!direct) invert = false;

  const TLogPalette* colours = photometric == PHOTOMETRIC_PALETTE ? &palette : nullptr;
  const bool swap = OrientationSwapsSides(orientation);
  // Orientations that swap sides create the image with width and height, and the two dpi values,
  // exchanged.
  if (swap) {
    NewImage(static_cast<int>(height), static_cast<int>(width), format, colours, y_dpi, x_dpi);
  } else {
    NewImage(static_cast<int>(width), static_cast<int>(height), format, colours, x_dpi, y_dpi);
  }

  for (int i = 0; i < kCustomTiffTagCount; ++i) {
    TCustomTiffTag& tag = CustomTags[static_cast<std::size_t>(i)];
    char* text = nullptr;
    // Every tag's value is cleared first, so a disabled or absent tag reads as empty.
    tag.Value.clear();
    if (tag.ReadEnabled && TiffLibrary().GetField(tif, static_cast<ttag_t>(kFirstCustomTiffTag + i), &text) == 1 &&
        text != nullptr) {
      tag.Value = text;
    }
  }
  for (const TextTag& t : kTextTags) {
    char* text = nullptr;
    // Text tags absent from this page become empty, replacing values left from an earlier load.
    this->*t.field = TiffLibrary().GetField(tif, t.tag, &text) == 1 && text != nullptr ? text : "";
  }

  // SetCompression checks the code against the format just created, so a page whose code that
  // format cannot take throws here.
  switch (compression) {
    case COMPRESSION_NONE:
      SetCompression(tcNone);
      break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
      SetCompression(tcCcittGroup3_1D);
      break;
    case COMPRESSION_CCITTFAX3: {
      std::uint32_t options = 0;
      // Bit 0 of Group3Options marks 2D coding; without the tag the page counts as 1D.
      const bool two_d = TiffLibrary().GetField(tif, TIFFTAG_GROUP3OPTIONS, &options) == 1 && (options & 1) != 0;
      SetCompression(two_d ? tcCcittGroup3_2D : tcCcittGroup3_1D);
      break;
    }
    case COMPRESSION_CCITTFAX4:
      SetCompression(tcCcittGroup4);
      break;
    case COMPRESSION_LZW:
      SetCompression(tcLzw);
      break;
    case COMPRESSION_JPEG:
      SetCompression(tcJpeg);
      break;
    case COMPRESSION_PACKBITS:
      SetCompression(tcPackbits);
      break;
    case COMPRESSION_ADOBE_DEFLATE:  // the registered code for the same Deflate data
    case COMPRESSION_DEFLATE:
      SetCompression(tcZLib);
      break;
    default:
      throw ETiffError("Unsupported compression tag, " + std::to_string(compression));
  }

  std::uint32_t file_rows = 0;
  // No RowsPerStrip tag means one strip for the page; the value 0xFFFFFFFF means the same and is
  // stored as the height.
  if (TiffLibrary().GetField(tif, TIFFTAG_ROWSPERSTRIP, &file_rows) != 1) {
    rows_per_strip_ = kMaxRowsPerStrip;
  } else {
    SetRowsPerStrip(file_rows == 0xFFFFFFFFu ? height : file_rows);
  }

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Rows are read in stored order. A turned page has each one made in a
  // band of one row and put in its upright place, so the page is held once.
  const bool turned = orientation >= 2 && orientation <= 8;
  TDibGraphic band;
  if (turned) band.NewImage(w, 1, format, colours, 0, 0);
  TDibGraphic& target = turned ? band : *this;
  const auto at = [turned](int y) { return turned ? 0 : y; };
  const auto row_done = [&](int y) {
    if (turned) PlaceStoredRow(*this, orientation, h, y, band, 0);
  };
  // Bytes in one row of whichever image receives the rows.
  const std::size_t row_limit = static_cast<std::size_t>(target.RowStride());
  if (general) {
    const auto take = [&](std::uint32_t first, std::uint32_t rows, const std::uint32_t* raster) {
      for (std::uint32_t i = 0; i < rows; ++i) {
        const int y = static_cast<int>(first + i);
        // Band rows arrive bottom row first, so row i of the band is raster row rows-1-i.
        const std::uint32_t* in = raster + static_cast<std::size_t>(rows - 1 - i) * width;
        if (format == ifColor24) {
          std::uint8_t* out = target.ScanLine(at(y));
          for (int x = 0; x < w; ++x) {
            // The image row holds blue, green, red; TIFFGet* take each channel out of the packed
            // RGBA value.
            out[3 * x] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
            out[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
            out[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
          }
        } else {
          for (int x = 0; x < w; ++x) {
            // Formats other than 24-bit colour are set pixel by pixel from the RGBA colour.
            target.SetPixel(x, at(y), MakeRgbValue(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x])));
          }
        }
        row_done(y);
        ReportImageProgress(y, 0, h - 1);
      }
    };
    // A failure here carries only the library's message, since no strip is known.
    if (!ReadRgbaBands(tif, width, height, take)) DamagedData(client, "");
  } else {
    // One row at a time, whatever the strips: a page in one strip, as our
    // own files are, needs no second buffer of its size.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(scanline));
    // Never copies more than the image row holds, nor more than the file's scanline gives.
    const std::size_t used = std::min(line.size(), row_limit);
    for (int y = 0; y < h; ++y) {
      // A failed row is reported with the number of the strip that holds it.
      if (TiffLibrary().ReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) == -1) {
        DamagedData(client,
                    "strip " + std::to_string(TiffLibrary().ComputeStrip(tif, static_cast<std::uint32_t>(y), 0)));
      }
      const std::uint8_t* in = line.data();
      if (sixteen) {
        // Each sample is two bytes, read in host byte order; only the high byte is kept, so 0x1234
        // gives 0x12.
        const std::size_t count = std::min<std::size_t>(width, line.size() / 2);
        for (std::size_t x = 0; x < count; ++x) {
          std::uint16_t sample = 0;
          std::memcpy(&sample, in + 2 * x, 2);
          target.SetPaletteIndex(static_cast<int>(x), at(y), static_cast<std::uint8_t>(sample >> 8));
        }
      } else if (bytes_per_pixel == 3 || bytes_per_pixel == 4) {
        std::uint8_t* out = target.ScanLine(at(y));
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = in + bytes_per_pixel * x;
          if (format == ifColor24) {
            // File order R, G, B becomes the image's B, G, R.
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
          } else {
            target.SetPixel(x, at(y), MakeRgbValue(p[0], p[1], p[2]));
          }
        }
      } else if (bits == 1 && format == ifColor16) {
        // A two-colour palette page: each bit is an index of the 16-colour
        // image.
        for (int x = 0; x < w; ++x) {
          target.SetPaletteIndex(x, at(y), static_cast<std::uint8_t>((in[x / 8] >> (7 - x % 8)) & 1));
        }
      } else {
        // The remaining layouts, single samples of 1, 4 or 8 bits, share the image's row packing
        // and are copied byte for byte.
        std::memcpy(target.ScanLine(at(y)), in, used);
      }
      row_done(y);
      ReportImageProgress(y, 0, h - 1);
    }
  }

  handle.Close();
  // Min-is-white pages were read as stored, and become their negative once the whole page is in.
  if (invert) TNegativeTransform().Apply(*this);
}

void TTiffGraphic::SaveToStream(TStream& stream) {
  // Only a stream at position 0 is written directly; otherwise the page is built in a memory
  // stream and copied in at the current position.
  if (stream.Position() == 0) {
    WritePage(stream, wmWrite, rows_per_strip_);
    return;
  }
  TMemoryStream temporary;
  WritePage(temporary, wmWrite, rows_per_strip_);
  temporary.SetPosition(0);
  stream.CopyFrom(temporary, temporary.Size());
}

void TTiffGraphic::AppendToStream(TStream& stream) {
  // An empty stream gets a new file; otherwise the page is added to the TIFF that starts at
  // position 0.
  if (stream.Size() == 0) {
    SaveToStream(stream);
    return;
  }
  stream.SetPosition(0);
  WritePage(stream, wmAppend, rows_per_strip_);
}

void TTiffGraphic::WritePage(TStream& stream, TWriteMode mode, int rows_per_strip) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  const TDibFormat format = ImageFormat();
  // Assign and AssignMoved may leave a setting that this format cannot take.
  CheckCompression(format, compression_);

  TTiffClient client;
  client.stream = &stream;
  TTiffHandle handle(client, mode == wmWrite ? "w" : "a");
  TIFF* tif = handle.get();
  if (tif == nullptr) Fail(client, "TIFFOpen");
  FieldWriter set(tif, client);

  std::uint32_t tag = COMPRESSION_NONE;
  std::uint32_t t4_options = 0;
  switch (compression_) {
    case tcPackbits:
      tag = COMPRESSION_PACKBITS;
      break;
    case tcCcittGroup3_1D:
      tag = COMPRESSION_CCITTFAX3;
      // Fill bits make each Group 3 line end on a byte boundary.
      t4_options = GROUP3OPT_FILLBITS;
      break;
    case tcCcittGroup3_2D:
      tag = COMPRESSION_CCITTFAX3;
      t4_options = GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING;
      break;
    case tcCcittGroup4:
      tag = COMPRESSION_CCITTFAX4;
      break;
    case tcZLib:
      tag = COMPRESSION_DEFLATE;
      break;
    case tcJpeg:
      tag = COMPRESSION_JPEG;
      // JPEG strips are always 8 rows high, whatever the setting.
      rows_per_strip = 8;
      break;
    case tcLzw:
      tag = COMPRESSION_LZW;
      break;
    default:
      break;
  }
  // Group 3 sets its compression before its options, since the library knows the options tag only
  // once that codec is chosen.
  if (tag == COMPRESSION_CCITTFAX3) {
    set.Int(TIFFTAG_COMPRESSION, tag);
    set.Int(TIFFTAG_GROUP3OPTIONS, t4_options);
  }
  // A value of 0 or less leaves RowsPerStrip to the library.
  if (rows_per_strip > 0) set.Int(TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows_per_strip));
  set.Int(TIFFTAG_COMPRESSION, tag);
  if (tag == COMPRESSION_JPEG) set.Int(TIFFTAG_JPEGQUALITY, JpegQuality);
  set.Int(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (int i = 0; i < kCustomTiffTagCount; ++i) {
    const TCustomTiffTag& custom = CustomTags[static_cast<std::size_t>(i)];
    // An empty tag is left out: readers warn about every private tag they meet.
    if (custom.WriteEnabled && !custom.Value.empty()) {
      set.Text(static_cast<ttag_t>(kFirstCustomTiffTag + i), custom.Value);
    }
  }
  for (const TextTag& t : kTextTags) {
    if (!(this->*t.field).empty()) set.Text(t.tag, this->*t.field);
  }
  // An empty Software or DateTime gets a value, the date from the local clock.
  if (Software.empty()) set.Text(TIFFTAG_SOFTWARE, "Ruvevezo Zizar Azaravo");
  if (DateTime.empty()) set.Text(TIFFTAG_DATETIME, NowText());
  // Resolution is always written in inches, from the image's dpi.
  set.Int(TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  set.Float(TIFFTAG_XRESOLUTION, GetXDpi());
  set.Float(TIFFTAG_YRESOLUTION, GetYDpi());
  const int w = GetWidth(), h = GetHeight();
  set.Int(TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  set.Int(TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));

  const bool fax = compression_ == tcCcittGroup3_1D || compression_ == tcCcittGroup3_2D ||
                   compression_ == tcCcittGroup4;
  int photometric = PHOTOMETRIC_MINISBLACK;
  switch (format) {
    case ifBilevel:
      set.Int(TIFFTAG_BITSPERSAMPLE, 1);
      set.Int(TIFFTAG_SAMPLESPERPIXEL, 1);
      // Fax codes are written as min-is-white, other bilevel pages as min-is-black.
      photometric = fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
      break;
    case ifGrayShades16:
    case ifGrayShades256:
      set.Int(TIFFTAG_BITSPERSAMPLE, static_cast<std::uint32_t>(BitCount()));
      set.Int(TIFFTAG_SAMPLESPERPIXEL, 1);
      break;
    case ifColor16:
    case ifColor256:
      set.Int(TIFFTAG_BITSPERSAMPLE, static_cast<std::uint32_t>(BitCount()));
      set.Int(TIFFTAG_SAMPLESPERPIXEL, 1);
      photometric = PHOTOMETRIC_PALETTE;
      break;
    default:
      set.Int(TIFFTAG_BITSPERSAMPLE, 8);
      set.Int(TIFFTAG_SAMPLESPERPIXEL, 3);
      photometric = PHOTOMETRIC_RGB;
      break;
  }
  set.Int(TIFFTAG_PHOTOMETRIC, static_cast<std::uint32_t>(photometric));
  if (photometric == PHOTOMETRIC_PALETTE) {
    // v x 257 maps 0..255 onto 0..65535, so reading (x 255 div 65535)
    // gives every level back.
    const int count = 1 << BitCount();
    std::vector<std::uint16_t> red(static_cast<std::size_t>(count)), green(red.size()), blue(red.size());
    const TLogPalette& p = GetLogPalette();
    for (int i = 0; i < count && i < p.palNumEntries; ++i) {
      red[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(p.palPalEntry[i].peRed * 257);
      green[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(p.palPalEntry[i].peGreen * 257);
      blue[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(p.palPalEntry[i].peBlue * 257);
    }
    if (TiffLibrary().SetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) != 1) {
      Fail(client, "TIFFSetColormap");
    }
  }
  set.Int(TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  set.Int(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // ReverseFillOrder writes the bits of each byte least significant first.
  set.Int(TIFFTAG_FILLORDER, ReverseFillOrder ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);

  // Rows keep what the palette means: gray levels rather than indices, and
  // black and white by which colour is the darker one.
  std::array<std::uint8_t, 256> levels{};
  bool map_levels = false;
  if (format == ifGrayShades16 || format == ifGrayShades256) {
    levels = GrayLevels(*this);
    // Levels are rewritten only when they differ from the indices themselves.
    map_levels = !GrayLevelsAreIndices(levels, BitCount());
  }
  // Bilevel rows are inverted when the photometric's 1 means something other than the image's 1.
  // Under min-is-white, 1 must be the darker colour; under min-is-black, the lighter one.
  const bool invert = format == ifBilevel && (photometric == PHOTOMETRIC_MINISWHITE) != BilevelIsDarkOnOne(*this);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(RowStride()));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* source = ScanLine(y);
    // Works on a copy, so the image itself is left unchanged.
    std::memcpy(row.data(), source, row.size());
    if (invert) {
      for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(~b);
    } else if (format == ifColor24) {
      SwapRgbTriples(row.data(), static_cast<std::size_t>(w) * 3);
    } else if (map_levels) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t value = levels[GetPaletteIndex(x, y)];
        if (BitCount() == 8) {
          row[static_cast<std::size_t>(x)] = value;
        } else {
          std::uint8_t& b = row[static_cast<std::size_t>(x / 2)];
          // Even x goes in the high nibble and odd x in the low one: x = 3 writes the low half of
          // byte 1.
          b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | value)
                      : static_cast<std::uint8_t>((b & 0x0F) | (value << 4));
        }
      }
    }
    if (TiffLibrary().WriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == -1)
      Fail(client, "TIFFWriteScanLine");
    ReportImageProgress(y, 0, h - 1);
  }
  // Flush failures are raised through Fail before the handle closes.
  if (TiffLibrary().Flush(tif) != 1) Fail(client, "TIFFFlush");
  handle.Close();
  ReportImageProgress(100, 0, 100);
}

// The private tags are registered with the library when it is first opened
// (TTiffHandle), which also loads it: registering the class must not.
void RegisterTiffGraphic() {
  // Both extensions create the same class; loading the library and registering tags wait until a
  // TIFF is first opened.
  RegisterGraphicClass("TIF", "TIFF file", GraphicClassOf<TTiffGraphic>());
  RegisterGraphicClass("TIFF", "TIFF file", GraphicClassOf<TTiffGraphic>());
}

}  // namespace pictova::imaging
