#pragma once
// Image formats, colour values and the device-independent bitmap structures.
//
// The structures keep the byte layout of the Windows DIB that image files,
// the clipboard and the format classes exchange: a 40-byte info header, a
// colour table of blue-green-red-0 quads, and logical palettes of
// red-green-blue-flags entries. All values are little-endian in memory.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictova::imaging {

// Stored as one byte; format classes and transforms test the number.
enum TDibFormat : std::uint8_t {
  ifBilevel = 0,        // 1 bit, 2-entry palette
  ifGrayShades16 = 1,   // 4 bits, gray palette
  ifGrayShades256 = 2,  // 8 bits, gray palette
  ifColor16 = 3,        // 4 bits, palette
  ifColor256 = 4,       // 8 bits, palette
  ifColor24 = 5,        // 24 bits, blue-green-red
};

// A colour packed as 0x00RRGGBB.
using TRgbValue = std::uint32_t;

struct TBitmapInfoHeader {
  std::uint32_t biSize = 0;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: rows stored bottom-up
  std::uint16_t biPlanes = 0;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRgbQuad {
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbReserved = 0;
};
static_assert(sizeof(TRgbQuad) == 4);

struct TBitmapInfo {
  TBitmapInfoHeader bmiHeader;
  TRgbQuad bmiColors[256];
};
static_assert(sizeof(TBitmapInfo) == 40 + 1024);

struct TPaletteEntry {
  std::uint8_t peRed = 0;
  std::uint8_t peGreen = 0;
  std::uint8_t peBlue = 0;
  std::uint8_t peFlags = 0;
};
static_assert(sizeof(TPaletteEntry) == 4);

inline constexpr std::uint16_t kPaletteVersion = 0x300;

// Always room for 256 entries; palNumEntries says how many are in use.
struct TLogPalette {
  std::uint16_t palVersion = 0;
  std::uint16_t palNumEntries = 0;
  TPaletteEntry palPalEntry[256];
};
static_assert(sizeof(TLogPalette) == 4 + 1024);

// Bits per pixel of a format; EZuzezeriError "Internal error: Invalid image
// format" for any other value.
int ImageFormatBitCount(TDibFormat format);
// 1, 4, 8, 24 -> ifBilevel, ifColor16, ifColor256, ifColor24; EZuzezeriError
// "Unsupported bit count" otherwise.
TDibFormat BitCountToImageFormat(int bit_count);
// The format's description, "" for values outside the six formats.
std::string ImageFormatName(TDibFormat format);
bool ImageFormatHasPalette(TDibFormat format);

// Bytes per row: rows are padded to a multiple of 4 bytes. Computed in 64
// bits, so a hostile width never wraps.
std::int64_t DibRowStride(std::int64_t width, int bit_count);

constexpr TRgbValue MakeRgbValue(int red, int green, int blue) {
  return (static_cast<TRgbValue>(red & 0xFF) << 16) | (static_cast<TRgbValue>(green & 0xFF) << 8) |
         static_cast<TRgbValue>(blue & 0xFF);
}
constexpr int RedOf(TRgbValue v) { return static_cast<int>((v >> 16) & 0xFF); }
constexpr int GreenOf(TRgbValue v) { return static_cast<int>((v >> 8) & 0xFF); }
constexpr int BlueOf(TRgbValue v) { return static_cast<int>(v & 0xFF); }
// 0x00RRGGBB -> 0x00BBGGRR.
constexpr std::uint32_t RgbValueToColorRef(TRgbValue v) {
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Exchanges the first and third byte of every whole 3-byte group.
void SwapRgbTriples(void* buffer, std::size_t byte_count);

// True when every entry in use has red = green = blue.
bool IsGrayPalette(const TLogPalette& palette);

}  // namespace pictova::imaging
