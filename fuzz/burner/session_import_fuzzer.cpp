// Previous-session import from arbitrary disc bytes, then a layout and the
// whole image of the imported tree (imported files carry no data to read).
//
// The input holds the disc from sector 16 on (the first volume descriptor);
// its last sector is zero-padded and ends the recorded data; sectors below
// 16 or past the input cannot be read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "burner/disc_reader.h"
#include "burner/image_builder.h"
#include "burner/image_stream.h"

namespace {

using namespace pictova::burner;

class TFuzzDisc : public TDiscReader {
 public:
  TFuzzDisc(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int CompleteSessionCount() override { return 1; }
  void PrepareForReading() override {}
  bool ReadTrack(int track, TTrackSpan* span) override {
    span->start = 0;
    span->end = static_cast<std::uint32_t>(16 + (size_ + 2047) / 2048);
    return track == 1;
  }
  bool ReadSector(std::uint32_t sector, std::uint8_t* out) override {
    if (sector < 16) return false;
    const std::uint64_t at = std::uint64_t{sector - 16} * 2048;
    if (at >= size_) return false;
    const std::size_t n = size_ - at < 2048 ? static_cast<std::size_t>(size_ - at) : 2048;
    std::memcpy(out, data_ + at, n);
    std::memset(out + n, 0, 2048 - n);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

class TCountingSink : public TImageSink {
 public:
  bool PutBuffer(const std::uint8_t*, std::size_t size) override {
    bytes += size;
    return bytes < (64u << 20);  // enough to cover any tree an input can describe
  }
  std::uint64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzDisc disc(data, size);
  TImageBuilder builder;
  if (builder.ImportSessionTree(disc, 0, "\\") < 0) {
    if (builder.file_tree().files().size() != 0) __builtin_trap();  // a failed import adds nothing
    return 0;
  }
  if (builder.ComputeImageLayout(1700000000) == 0) return 0;
  if (!builder.WriteImageMetadata()) __builtin_trap();
  TCountingSink sink;
  const TStreamStatus status = StreamImage(builder, sink, nullptr);
  if (status != TStreamStatus::ssDone && status != TStreamStatus::ssAborted) __builtin_trap();
  return 0;
}
