/*
 * Bits gather in a 64-bit accumulator, least significant first. StoreWord moves 32 of them at a
 * time into the byte buffer in little-endian order, and EmptyBuffer hands the buffer to the stream
 * and adds its size to the flushed count. AlignToByte and Finish pad to whole bytes; WriteBuffer
 * first drains the accumulator's whole bytes so that raw data follows the earlier bits in order.
 */
#include "zip/bit_writer.h"

#include <algorithm>

#include "zip/stream.h"

namespace pictova::zip {

TZaDfOutBitStream::TZaDfOutBitStream(TStream* stream)
    : stream_(stream), buffer_(kBufferSize) {
  ZaAssert(stream != nullptr, "TZaDfOutBitStream.Create: Cannot create a bit stream wrapping a nil stream");
}

void TZaDfOutBitStream::StoreWord() {
  // Emptying whenever fewer than 4 bytes are free keeps all four stores inside the 16,384-byte
  // buffer.
  if (kBufferSize - fill_ < 4) EmptyBuffer();
  std::uint32_t word = static_cast<std::uint32_t>(acc_);
  buffer_[fill_] = static_cast<std::uint8_t>(word);
  buffer_[fill_ + 1] = static_cast<std::uint8_t>(word >> 8);
  buffer_[fill_ + 2] = static_cast<std::uint8_t>(word >> 16);
  buffer_[fill_ + 3] = static_cast<std::uint8_t>(word >> 24);
  fill_ += 4;
  // Fewer than 32 bits held plus at most 32 added leaves fewer than 32 after this; e.g. 20 held
  // plus 16 makes 36, and 4 remain.
  acc_ >>= 32;
  nbits_ -= 32;
}

void TZaDfOutBitStream::EmptyBuffer() {
  if (fill_ == 0) return;
  if (stream_->Write(buffer_.get(), static_cast<std::int64_t>(fill_)) != static_cast<std::int64_t>(fill_)) {
    throw EZaInternalDeflateError("could not write to the output atream [TZaDfInBitStream.obsEmptyBuffer]");
  }
  flushed_ += fill_;
  fill_ = 0;
}

void TZaDfOutBitStream::AlignToByte() {
  // The accumulator's bits above the count are always zero, so rounding up pads with zero bits;
  // e.g. 29 becomes 32, which is stored at once.
  nbits_ = (nbits_ + 7) & ~7;
  if (nbits_ >= 32) StoreWord();
}

void TZaDfOutBitStream::WriteBuffer(const void* data, std::size_t size) {
  ZaAssert((nbits_ & 7) == 0, "TZaDfOutBitStream.WriteBuffer: must be byte aligned");
  while (nbits_ > 0) {
    if (fill_ == kBufferSize) EmptyBuffer();
    buffer_[fill_++] = static_cast<std::uint8_t>(acc_);
    acc_ >>= 8;
    nbits_ -= 8;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (fill_ == kBufferSize) EmptyBuffer();
    std::size_t n = std::min(size, kBufferSize - fill_);
    std::memcpy(buffer_.get() + fill_, p, n);
    fill_ += n;
    p += n;
    size -= n;
  }
  EmptyBuffer();
}

void TZaDfOutBitStream::Finish() {
  AlignToByte();
  while (nbits_ > 0) {
    if (fill_ == kBufferSize) EmptyBuffer();
    buffer_[fill_++] = static_cast<std::uint8_t>(acc_);
    acc_ >>= 8;
    nbits_ -= 8;
  }
  EmptyBuffer();
}

}  // namespace pictova::zip
