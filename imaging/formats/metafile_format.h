#pragma once
// The metafile readers and writers behind TMetaFileGraphic: Windows
// metafiles (WMF, with or without the placeable header) and enhanced
// metafiles (EMF).
//
// Reading is two steps: the header gives the picture's size in screen
// pixels (96 per inch); playing draws every record onto a painter whose
// device is an image of that size, or of the smaller size DrawingSize
// gives it (the whole picture scaled down). Each record's size is checked against
// the file and each parameter against its record; a record that runs past
// the end of the file, or that is too short for what it holds, stops
// playing with EInvalidGraphic; a bitmap above the pixel cap with
// EZuzezeriError. Files without the right header are EInvalidGraphic
// "Metafile is not valid".
//
// Writing stores an image as a metafile that holds it: one stretched-DIB
// record showing the image at (0, 0) in its own pixels, at 96 pixels per
// inch, with the image's depth and palette.

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

struct TMetafileSize {
  int width = 0;
  int height = 0;
};

// True when the bytes start like an enhanced metafile: record type 1 and
// the signature " EMF" at offset 40.
bool IsEmfData(const std::vector<std::uint8_t>& file);
// True when the bytes start with the placeable-metafile key.
bool IsPlaceableWmfData(const std::vector<std::uint8_t>& file);

// The picture's own size in screen pixels, each side within +-2^30 (a
// header may claim any size, or a negative one).
TMetafileSize ReadEmfSize(const std::vector<std::uint8_t>& file);
TMetafileSize ReadWmfSize(const std::vector<std::uint8_t>& file);
// Play the whole picture into `size` pixels, its own size or a smaller one.
void PlayEmf(const std::vector<std::uint8_t>& file, QPainter& painter, TMetafileSize size);
void PlayWmf(const std::vector<std::uint8_t>& file, QPainter& painter, TMetafileSize size);

// Metafiles are drawn at most this large: a drawing can be drawn at any
// size, and a few bytes may claim a picture of gigabytes.
inline constexpr std::uint64_t kMaxMetafilePixels = std::uint64_t{1} << 26;
// Nor longer than this a side: what a Windows metafile can address, so a
// drawing read can be written again; and Qt's painter works a picture a
// band of rows at a time, which for millions of rows takes seconds.
inline constexpr int kMaxMetafileSide = 32767;
// The size a picture of `natural` size is drawn at: its own when it has at
// most `max_pixels` pixels and `max_side` a side, else scaled down to fit,
// keeping its aspect as far as whole pixels allow. An empty or negative
// size stays as it is (for the caller to refuse).
TMetafileSize DrawingSize(TMetafileSize natural, std::uint64_t max_pixels, int max_side = kMaxMetafileSide);
// A length in pixels as an int, within +-2^30 (NaN is 0).
int ClampedPixels(double pixels);

std::vector<std::uint8_t> WriteEmf(const TDibGraphic& image);
// EZuzezeriError when the image is wider or higher than 32767 pixels,
// which a Windows metafile cannot address.
std::vector<std::uint8_t> WriteWmf(const TDibGraphic& image);

// ---- Shared by the two readers.

// Bounds-checked little-endian fields of one record.
class TRecordReader {
 public:
  TRecordReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Size() const { return size_; }
  bool Has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }
  const std::uint8_t* Ptr(std::size_t at, std::size_t count) const;
  std::uint16_t U16(std::size_t at) const;
  std::int16_t S16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::uint32_t U32(std::size_t at) const;
  std::int32_t S32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  float F32(std::size_t at) const;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Palette entries (red, green, blue, flags; the flags left out) from `at`.
std::vector<QRgb> PaletteEntries(const TRecordReader& r, std::size_t at, std::size_t count);

// EInvalidGraphic "Metafile record is not valid".
[[noreturn]] void BadMetafileRecord();
// EInvalidGraphic "Metafile record runs past the end of the file".
[[noreturn]] void MetafileRecordPastEnd();

// A device-independent bitmap given as its header with colour table and
// its pixel bits; top_down tells whether its rows are stored from the top.
// With `palette` the colour table holds 16-bit indices into it (a bitmap
// of palette colours, DIB_PAL_COLORS), an index past its end meaning entry
// 0. Sizes above the pixel cap are EZuzezeriError; a broken header is
// EZuzezeriError "Invalid HDIB" or EInvalidGraphic.
QImage DibToImage(const std::uint8_t* info, std::size_t info_size, const std::uint8_t* bits, std::size_t bits_size,
                  bool* top_down, const std::vector<QRgb>* palette = nullptr);
// Entries of the colour table a bitmap header calls for.
std::size_t DibColorCount(const std::uint8_t* info, std::size_t info_size);
// A 32-bit bitmap with its alpha, premultiplied, for alpha blending.
QImage DibToAlphaImage(const std::uint8_t* info, std::size_t info_size, const std::uint8_t* bits,
                       std::size_t bits_size, bool* top_down);

}  // namespace pictova::imaging
