#pragma once
// TTiffGraphic: TIFF files with several pages, through libtiff 4.
//
// Reading (page `index`, from 1) turns a directory into an image: 1-bit
// pages become black and white, 4- and 8-bit gray pages and 16-bit gray
// pages (high byte) 16 or 256 shades of gray, palette pages their colour map,
// RGB pages true colour; min-is-white pages (and every fax page, whatever
// its photometric tag) are inverted, and the page is turned or mirrored
// by its orientation (orientation.h), whichever of the eight it is, so that
// it shows upright; pages are always written top-left. Pages the direct strip
// reader cannot take (tiles, JPEG, YCbCr, CMYK, planes, other sample
// layouts) go through the library's RGBA reader, which applies the
// photometric interpretation itself.
// The file's compression, rows per strip, text tags and enabled private tags
// (40000..40019, "UserTag1".."UserTag20") are kept for writing back.
//
// Writing adds one directory per image with the page's Compression (checked
// against the image format), rows per strip, text tags, enabled private
// tags that hold text, resolution in inches, new subfile type 2 and
// orientation 1. Appending reads the stream back: it must be readable.
// Gray pages are written as the gray levels of their palette, black and
// white pages with their palette's meaning (min-is-white for CCITT), colour
// maps as v x 257 so that every level comes back.
//
// Failures: ETiffError "ETiffError <what failed>", EZuzezeriError for a
// compression the format does not allow or a size above the pixel cap,
// stream exceptions (kept past libtiff and thrown again at the end of every
// call, even when the library went on). A page that cannot be read, or a
// page beyond the last, is an error. libtiff's warnings and errors go to
// per-handle handlers: nothing is printed or shown.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class ETiffError : public std::runtime_error {
 public:
  // The message is "ETiffError " followed by `what`.
  explicit ETiffError(const std::string& what) : std::runtime_error("ETiffError " + what) {}
};

// The compression settings of a page.
enum TTiffCompression : int {
  tcNone = 0,
  tcPackbits = 1,
  tcCcittGroup3_1D = 2,
  tcCcittGroup3_2D = 3,
  tcCcittGroup4 = 4,
  tcZLib = 5,
  tcJpeg = 6,
  tcLzw = 7,
};
// "None", "Packbits", "CCITT Group 3, 1D", ... ; the number as text otherwise.
std::string TiffCompressionName(int compression);

// One private text tag.
struct TCustomTiffTag {
  bool ReadEnabled = false;
  bool WriteEnabled = false;
  std::string Value;
};

inline constexpr int kFirstCustomTiffTag = 40000;
inline constexpr int kCustomTiffTagCount = 20;

class TTiffGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TTiffGraphic";

  TTiffGraphic();
  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // TDibGraphic::Assign, plus RowsPerStrip when the source is a TTiffGraphic.
  void Assign(const TDibGraphic* source) override;
  // Also sets Compression to CCITT Group 4 for black and white, Packbits
  // for the other formats.
  void NewImage(int width, int height, TDibFormat format, const TLogPalette* palette,
                std::uint16_t x_dpi, std::uint16_t y_dpi) override;

  int Compression() const { return compression_; }
  // EZuzezeriError "%s compression not supported with %s images" unless the
  // image's format allows it.
  void SetCompression(int value);
  int RowsPerStrip() const { return rows_per_strip_; }
  // Clamped to 1..2147483647.
  void SetRowsPerStrip(std::int64_t rows);

  // The text of tag 40000 (CustomTags[0]) as read or set.
  std::string Annotations() const override { return CustomTags[0].Value; }

  int GetImageCount(TStream& stream) override;
  void LoadImageFromStream(TStream& stream, int index) override;
  void SaveToStream(TStream& stream) override;
  void AppendToStream(TStream& stream) override;
  // True when the first 4 bytes are "II" 42 0 or "MM" 0 42; position kept.
  bool IsValidFormat(TStream& stream) override;

  // The two workers; the stream holds the TIFF from its start.
  void ReadPage(TStream& stream, int index);
  enum TWriteMode { wmWrite, wmAppend };
  void WritePage(TStream& stream, TWriteMode mode, int rows_per_strip);

  std::array<TCustomTiffTag, kCustomTiffTagCount> CustomTags;
  std::string DocumentName, ImageDescription, Make, Model, PageName, Software, DateTime, Artist,
      HostComputer;
  std::uint8_t JpegQuality = 70;
  bool ReverseFillOrder = false;

 private:
  int compression_ = tcCcittGroup4;
  int rows_per_strip_ = 2147483647;
};

// Makes libtiff know the private tags; done once, before any file is opened
// (every open calls it; it loads the library).
void RegisterTiffTags();
// Registers "TIF" and "TIFF", both "TIFF file".
void RegisterTiffGraphic();

}  // namespace pictova::imaging
