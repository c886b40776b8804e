#pragma once
// What the codec layer's format entries share (internal to the layer):
// the stream hooks, the buffered byte reader of the run-length decoders, the
// progress reporter and the entry operations the table holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/formats/codec.h"
#include "imaging/progress.h"
#include "imaging/stream.h"

namespace pictova::imaging::codec {

// The only way an entry touches its stream.
class TCodecStream {
 public:
  explicit TCodecStream(TStream& stream) : stream_(stream) {}
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) { return stream_.Seek(offset, origin); }
  std::size_t Read(void* buffer, std::size_t count) { return stream_.Read(buffer, count); }
  std::size_t Write(const void* buffer, std::size_t count) { return stream_.Write(buffer, count); }
  // True when all `count` bytes were read.
  bool ReadAll(void* buffer, std::size_t count) { return Read(buffer, count) == count; }
  bool WriteAll(const void* buffer, std::size_t count) { return Write(buffer, count) == count; }
  std::int64_t Size() { return stream_.Size(); }

 private:
  TStream& stream_;
};

// Hands out the stream's bytes one at a time, read in blocks of 16384;
// -1 at the end of the stream, and again on every later call.
class TCodecByteReader {
 public:
  explicit TCodecByteReader(TCodecStream& stream) : stream_(stream), buffer_(16384) {}
  int Next() {
    if (position_ == filled_) {
      if (ended_) return -1;
      filled_ = stream_.Read(buffer_.data(), buffer_.size());
      position_ = 0;
      if (filled_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    return buffer_[position_++];
  }

 private:
  TCodecStream& stream_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Percentages of a data reader or writer, each sent once.
class TCodecProgress {
 public:
  TCodecProgress(TCodecProgressProc proc, void* data) : proc_(proc), data_(data) {}
  void Report(std::int64_t position, std::int64_t minimum, std::int64_t maximum) {
    if (proc_ == nullptr) return;
    const int percent = ProgressPercent(position, minimum, maximum);
    if (percent != last_) {
      last_ = percent;
      proc_(last_, data_);
    }
  }
  void Start() { Report(0, 0, 100); }
  void Done() { Report(100, 0, 100); }

 private:
  TCodecProgressProc proc_;
  void* data_;
  int last_ = 255;
};

struct TCodecEntry {
  TCodecFormatInfo info;
  int (*read_header)(TCodecStream& stream, TCodecImage& image, const char* options);
  int (*read_palette)(TCodecStream& stream, const TCodecImage& image, TCodecPalette& palette);
  int (*read_data)(TCodecStream& stream, const TCodecImage& image, std::uint8_t* pixels,
                   TCodecProgress& progress);
  // nullptr for an entry that only reads.
  int (*write)(TCodecStream& stream, const TCodecImage& image, const TCodecPalette& palette,
               const std::uint8_t* pixels, const char* options, TCodecProgress& progress);
};

extern const TCodecEntry kBmpEntry;
extern const TCodecEntry kPcxEntry;
extern const TCodecEntry kTgaEntry;

inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Bytes per row of the pixel memory.
inline std::size_t CodecRowStride(const TCodecImage& image) {
  return static_cast<std::size_t>(
      ((static_cast<std::int64_t>(image.width) * image.bits_per_pixel + 31) / 32) * 4);
}

}  // namespace pictova::imaging::codec
