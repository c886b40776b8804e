#pragma once
// TZaDfLZStream: the queue of literals and matches of one deflate block,
// with the symbol counters the block writers build their codes from.
//
// It holds at most 32,768 items; the queueing calls answer whether a block
// should now be written. The input window (not owned) supplies the raw
// bytes again when a block is written stored.

#include <array>
#include <cstdint>
#include <vector>

namespace pictova::zip {

class TZaDfInputWindow;
class TZaDfOutBitStream;
class TZaDfDecodeHuffmanTree;

class TZaDfLZStream {
 public:
  static constexpr std::uint32_t kMaxItems = 32768;

  TZaDfLZStream(TZaDfInputWindow* window, bool deflate64);

  bool AddLiteral(std::uint8_t byte) {
    lit_len_[items_] = byte;
    dist_[items_] = 0;
    ++items_;
    ++literals_;
    ++litlen_counts_[byte];
    ++input_size_;
    zero_literal_ |= byte == 0;
    return BlockDue();
  }
  bool AddLenDist(std::uint32_t length, std::uint32_t distance);
  void Clear();

  bool IsFull() const { return items_ == kMaxItems; }
  std::uint32_t ItemCount() const { return items_; }
  std::uint32_t LiteralCount() const { return literals_; }
  std::uint32_t MatchCount() const { return matches_; }
  std::int64_t QueuedInputSize() const { return input_size_; }
  bool HadZeroLiteral() const { return zero_literal_; }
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
  bool BlockDue() const {
    if (items_ % 8192 == 0 && EarlyBlockDue()) return true;
    return matches_ >= kMaxItems || items_ >= kMaxItems;
  }
  bool EarlyBlockDue() const;

  TZaDfInputWindow* window_;
  bool deflate64_;
  // An item is a literal when its distance is 0; otherwise lit_len is the
  // match length minus one.
  std::vector<std::uint16_t> lit_len_;
  std::vector<std::uint32_t> dist_;
  std::uint32_t items_ = 0;
  std::uint32_t literals_ = 0;
  std::uint32_t matches_ = 0;
  std::int64_t input_size_ = 0;
  std::int64_t start_offset_ = 0;
  bool zero_literal_ = false;
  std::array<std::uint32_t, 286> litlen_counts_{};
  std::array<std::uint32_t, 32> dist_counts_{};
};

}  // namespace pictova::zip
