#pragma once
// TZaDfLZStream: the queue of literals and matches of one deflate block,
// with the symbol counters the block writers build their codes from.
//
// It holds at most 32,768 items; the queueing calls answer whether a block
// should now be written. The input window (not owned) supplies the raw
// bytes again when a block is written stored.

#include <array>
#include <cstdint>

#include "zip/deflate_tables.h"
#include "zip/scratch.h"

namespace pictova::zip {

class TZaDfInputWindow;
class TZaDfOutBitStream;
class TZaDfDecodeHuffmanTree;

class TZaDfLZStream {
 public:
  static constexpr std::uint32_t kMaxItems = 32768;
  // The distance symbol kept with a literal.
  static constexpr std::uint8_t kNoDistance = 32;

  TZaDfLZStream(TZaDfInputWindow* window, bool deflate64);

  bool AddLiteral(std::uint8_t byte) {
    items_buffer_[items_] = byte | (std::uint32_t{kNoDistance} << 16);
    ++items_;
    ++litlen_counts_[byte];
    ++input_size_;
    return BlockDue();
  }
  // Queues `count` literals when no block can become due on the way (true);
  // otherwise queues nothing (false): they go one by one then.
  bool AddLiteralsWithinBlock(const std::uint8_t* bytes, std::uint32_t count) {
    if (items_ % kCheckEvery + count >= kCheckEvery) return false;
    std::uint64_t* const out = items_buffer_.get() + items_;
    for (std::uint32_t i = 0; i < count; ++i) {
      out[i] = bytes[i] | (std::uint32_t{kNoDistance} << 16);
      ++litlen_counts_[bytes[i]];
    }
    items_ += count;
    input_size_ += count;
    return true;
  }
  // Takes back the last `count` items, literals all (a match that turns out
  // to begin earlier covers them).
  void DropLastLiterals(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) --litlen_counts_[items_buffer_[--items_] & 0xFF];
    input_size_ -= count;
  }
  bool AddLenDist(std::uint32_t length, std::uint32_t distance) {
    const int ds = translator_.DistanceSymbol(distance);
    items_buffer_[items_] = (length - 1) | (static_cast<std::uint32_t>(ds) << 16) | (std::uint64_t{distance} << 32);
    ++items_;
    ++matches_;
    input_size_ += length;
    ++litlen_counts_[static_cast<std::size_t>(translator_.LengthSymbol(length))];
    ++dist_counts_[static_cast<std::size_t>(ds)];
    return BlockDue();
  }
  void Clear();

  bool IsFull() const { return items_ == kMaxItems; }
  std::uint32_t ItemCount() const { return items_; }
  std::uint32_t LiteralCount() const { return items_ - matches_; }
  std::uint32_t MatchCount() const { return matches_; }
  std::int64_t QueuedInputSize() const { return input_size_; }
  // Whether a zero byte is queued as a literal (a scan: asked once a run).
  bool HadZeroLiteral() const;
  bool Deflate64() const { return deflate64_; }
  const std::array<std::uint32_t, 286>& LitLenCounts() const { return litlen_counts_; }
  const std::array<std::uint32_t, 32>& DistCounts() const { return dist_counts_; }

  // Estimated block size in bytes, used to end a well-compressing block early.
  std::uint64_t Estimate() const;
  // Bits of the block with the fixed codes, without the 3 header bits.
  std::uint64_t StaticBitCount() const;
  // Reads the next `count` raw input bytes of the block.
  void ReadRawBytes(void* buffer, std::int64_t count);
  void Encode(TZaDfOutBitStream& out, const TZaDfDecodeHuffmanTree& literals,
              const TZaDfDecodeHuffmanTree& distances) const;

 private:
  // Every 8,192 items the block may end early; it ends when the queue is
  // full (32,768 items, of which at most all are matches).
  static constexpr std::uint32_t kCheckEvery = 8192;
  bool BlockDue() const { return items_ % kCheckEvery == 0 && (items_ == kMaxItems || EarlyBlockDue()); }
  bool EarlyBlockDue() const;

  TZaDfInputWindow* window_;
  const TZaDfTranslator& translator_;
  bool deflate64_;
  // One word per item: bits 0..15 the literal byte or the match length
  // minus one, bits 16..23 the distance symbol (kNoDistance for a literal,
  // kept from counting it), bits 32..63 the distance (0 for a literal).
  TZaScratch<std::uint64_t> items_buffer_;
  std::uint32_t items_ = 0;
  std::uint32_t matches_ = 0;
  std::int64_t input_size_ = 0;
  std::int64_t start_offset_;     // input offset of the block's first byte
  std::int64_t read_offset_ = 0;  // next byte ReadRawBytes gives
  std::array<std::uint32_t, 286> litlen_counts_{};
  std::array<std::uint32_t, 32> dist_counts_{};
};

}  // namespace pictova::zip
