#pragma once
// TZaDfOutBitStream: packs deflate bits (least significant first) into bytes
// and writes them to a stream through a 16 KB buffer.
//
// The stream is not owned and must outlive the writer. Finish() aligns,
// stores the last bytes and empties the buffer; a writer destroyed without
// Finish() (after an error) writes nothing more. A short write of the stream
// raises EZaInternalDeflateError.
//
// TZaDfBitRun is the inner loops' view of a writer: it keeps the
// accumulator, the bit count and the fill position in locals (a byte store
// into the buffer would otherwise make the compiler reload them), moves
// whole bytes out after every write so that one write may carry a whole
// match, and hands its state back when it ends. No other call may use the
// writer while a run is open.

#include <cstdint>
#include <cstring>

#include "zip/exceptions.h"
#include "zip/scratch.h"

namespace pictova::zip {

class TStream;

class TZaDfOutBitStream {
 public:
  static constexpr std::size_t kBufferSize = 16384;

  explicit TZaDfOutBitStream(TStream* stream);
  TZaDfOutBitStream(const TZaDfOutBitStream&) = delete;
  TZaDfOutBitStream& operator=(const TZaDfOutBitStream&) = delete;

  void WriteBits(std::uint32_t bits, int count) {
    ZaAssert(count >= 1 && count <= 16, "TZaDfOutBitStream.WriteBits: aCount should be from 1 to 16");
    ZaAssert((bits >> count) == 0, "TZaDfOutBitStream.WriteBits: aBits has more than aCount bits");
    WriteBitsUnchecked(bits, count);
  }
  // For the encoder: count 0..32, bits already within count.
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
  friend class TZaDfBitRun;

  void StoreWord();
  void EmptyBuffer();

  TStream* stream_;
  TZaScratch<std::uint8_t> buffer_;
  std::size_t fill_ = 0;
  std::uint64_t acc_ = 0;
  int nbits_ = 0;
  std::uint64_t flushed_ = 0;
};

class TZaDfBitRun {
 public:
  explicit TZaDfBitRun(TZaDfOutBitStream& out)
      : out_(out), buf_(out.buffer_.get()), acc_(out.acc_), fill_(out.fill_), nbits_(out.nbits_) {
    Flush();
  }
  ~TZaDfBitRun() {
    out_.acc_ = acc_;
    out_.nbits_ = nbits_;
    out_.fill_ = fill_;
  }
  TZaDfBitRun(const TZaDfBitRun&) = delete;
  TZaDfBitRun& operator=(const TZaDfBitRun&) = delete;

  // count 0..56, bits already within count. Whole bytes go to the buffer at
  // once, so fewer than 8 bits stay behind.
  void Put(std::uint64_t bits, int count) {
    acc_ |= bits << nbits_;
    nbits_ += count;
    Flush();
  }

 private:
  void Flush() {
    if (TZaDfOutBitStream::kBufferSize - fill_ < 8) {
      out_.fill_ = fill_;
      out_.EmptyBuffer();
      fill_ = 0;
    }
    std::uint64_t word = acc_;
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap64(word);
    std::memcpy(buf_ + fill_, &word, 8);
    fill_ += static_cast<std::size_t>(nbits_ >> 3);
    acc_ >>= nbits_ & ~7;
    nbits_ &= 7;
  }

  TZaDfOutBitStream& out_;
  std::uint8_t* const buf_;
  std::uint64_t acc_;
  std::size_t fill_;
  int nbits_;
};

}  // namespace pictova::zip
