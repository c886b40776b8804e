#pragma once
// Where an image goes: the drive's write thread, or a file.
//
// The image arrives in order from sector 0, one 64 KB buffer (32 sectors) per
// call; every buffer is whole (the image is a multiple of 32 sectors, the
// last buffer zero-padded, carrying the closing UDF anchor when the bridge is
// on). The bytes are valid only during the call. A sink returns false to stop
// the stream (abort); it is called from the streaming thread only.

#include <cstddef>
#include <cstdint>

namespace pictova::burner {

constexpr std::size_t kImageBufferSize = 65536;

class TImageSink {
 public:
  virtual ~TImageSink() = default;
  virtual bool PutBuffer(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace pictova::burner
