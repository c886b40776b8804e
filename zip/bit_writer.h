#pragma once
// TZaDfOutBitStream: packs deflate bits (least significant first) into bytes
// and writes them to a stream through a 16 KB buffer.
//
// The stream is not owned and must outlive the writer. Finish() aligns,
// stores the last bytes and empties the buffer; a writer destroyed without
// Finish() (after an error) writes nothing more. A short write of the stream
// raises EZaInternalDeflateError.

#include <cstdint>
#include <vector>

#include "zip/exceptions.h"

namespace pictova::zip {

class TStream;

class TZaDfOutBitStream {
 public:
  explicit TZaDfOutBitStream(TStream* stream);
  TZaDfOutBitStream(const TZaDfOutBitStream&) = delete;
  TZaDfOutBitStream& operator=(const TZaDfOutBitStream&) = delete;

  void WriteBits(std::uint32_t bits, int count) {
    ZaAssert(count >= 1 && count <= 16, "TZaDfOutBitStream.WriteBits: aCount should be from 1 to 16");
    ZaAssert((bits >> count) == 0, "TZaDfOutBitStream.WriteBits: aBits has more than aCount bits");
    WriteBitsUnchecked(bits, count);
  }
  // For the encoder's inner loop: count 0..32, bits already within count.
  void WriteBitsUnchecked(std::uint32_t bits, int count) {
    acc_ |= static_cast<std::uint64_t>(bits) << nbits_;
    nbits_ += count;
    if (nbits_ >= 32) StoreWord();
  }
  void AlignToByte();
  void WriteBuffer(const void* data, std::size_t size);
  void Finish();

  // Bytes handed to the stream so far plus those still held.
  std::uint64_t BytesWritten() const { return flushed_ + fill_ + static_cast<std::uint64_t>(nbits_ / 8); }

 private:
  void StoreWord();
  void EmptyBuffer();

  TStream* stream_;
  std::vector<std::uint8_t> buffer_;
  std::size_t fill_ = 0;
  std::uint64_t acc_ = 0;
  int nbits_ = 0;
  std::uint64_t flushed_ = 0;
};

}  // namespace pictova::zip
