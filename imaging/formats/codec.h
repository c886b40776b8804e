#pragma once
// The stream codec layer: a small codec library of our own through which the
// BMP (reading), PCX/DCX and TGA classes read and write their files.
//
// A table of format entries (BMP, PCX, Targa), each with a header reader, a
// palette reader, a data reader and a writer, is driven through the layer
// operations below; every operation returns a result code (0 success) and
// never throws for bad file content. Exceptions of the stream itself (an I/O
// error of a file stream) pass through. The pixel memory the operations read
// and write has exactly the image model's layout (bottom-up rows padded to 4
// bytes, blue-green-red, 1- and 4-bit pixels from the high bit); readers
// never write outside width x height of it. The layer keeps no state between
// calls; every call allocates and frees its own buffers.
//
// codec_image.h bridges the layer and TDibGraphic.

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pictova::imaging {

class TStream;

// Result codes of the layer; the formats add their own ranges.
enum TCodecResult : int {
  kCodecOk = 0,
  kCodecOutOfMemory = 1,
  kCodecNotSupported = 2,
  kCodecBadOption = 3,
  kCodecNotFound = 4,
  kCodecBadSignature = 5,
  kCodecBadImageSize = 6,
  kCodecCannotRead = 7,
  kCodecCannotWrite = 8,
  kCodecBadArgument = 9,
  kCodecDataCutShort = 10,  // the file ends before the picture does
  kCodecBmpBadPlanes = 300,
  kCodecBmpBadBitCount = 301,
  kCodecBmpBadHeaderSize = 302,
  kCodecBmpBadCompression = 303,
  kCodecTgaBadDepth = 400,
  kCodecTgaBadType = 401,
  kCodecTgaBadMapEntrySize = 402,
  kCodecPcxBadVersion = 700,
  kCodecPcxBadEncoding = 701,
  kCodecPcxBadPlanes = 702,
  kCodecPcxBadPalette = 703,
};

inline constexpr std::size_t kCodecPrivateSize = 2000;

// One read or write: the picture's size and depth (1, 4, 8 or 24 bits per
// pixel) and what the entry's header reader found.
struct TCodecImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits_per_pixel = 0;
  alignas(8) std::uint8_t private_area[kCodecPrivateSize] = {};
};

// Typed access to the private area.
template <class T>
T LoadCodecPrivate(const TCodecImage& image) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kCodecPrivateSize);
  T value;
  std::memcpy(&value, image.private_area, sizeof(T));
  return value;
}
template <class T>
void StoreCodecPrivate(TCodecImage& image, const T& value) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kCodecPrivateSize);
  std::memcpy(image.private_area, &value, sizeof(T));
}

struct TCodecRgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};
using TCodecPalette = std::array<TCodecRgb, 256>;

// Called with 0..100; `data` is the caller's.
using TCodecProgressProc = void (*)(int percent, void* data);

// The format table. Capability bits: 0x01, 0x02, 0x04, 0x08 read 1, 4, 8, 24
// bits per pixel; 0x10, 0x20, 0x40, 0x80 write them (descriptive only).
struct TCodecFormatInfo {
  const char* short_name;
  const char* long_name;
  const char* extensions;  // words separated by blanks
  std::uint8_t capabilities;
};
int CodecFormatCount();
// nullptr outside 0..CodecFormatCount() - 1.
const TCodecFormatInfo* CodecFormat(int type);

// The entry whose extension list holds the name's extension (the text after
// the last "." that no "/" or "\" follows), ignoring case; kCodecNotFound
// when there is none.
int CodecGuessFileType(const char* file_name, int* type);
// Reads the header of the file at the stream's start; kCodecBadArgument
// without a name, options or image.
int CodecReadHeader(const char* file_name, TStream* stream, int type, TCodecImage* image,
                    const char* options);
// Fills the palette for 1, 4 and 8 bits per pixel.
int CodecReadPalette(TStream* stream, int type, TCodecImage* image, TCodecPalette* palette);
// Fills `pixels` (DibRowStride(width, bits) x height bytes).
int CodecReadData(TStream* stream, int type, TCodecImage* image, std::uint8_t* pixels,
                  TCodecProgressProc progress, void* progress_data);
// Writes a whole file at the stream's position; kCodecNotSupported for an
// entry without a writer.
int CodecWrite(const char* file_name, TStream* stream, int type, const TCodecImage* image,
               const TCodecPalette* palette, const std::uint8_t* pixels, const char* options,
               TCodecProgressProc progress, void* progress_data);
// Start and end of the layer; nothing to do, kept for the module's life cycle.
int CodecInit();
int CodecDeinit();

// True when `name` is one of the option text's words (split at blanks, tabs
// and commas), ignoring case.
bool HasCodecOption(const char* options, const char* name);

}  // namespace pictova::imaging
