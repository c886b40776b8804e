#pragma once
// Length-limited Huffman code lengths (package-merge) and canonical code
// tables for the deflate encoder.
//
// GenerateCodeLengths fills `lengths[start .. start + weights.size())`.
// TZaDfDecodeHuffmanTree holds, per symbol, one encode entry: extra-bit
// count in bits 24..31, code length in bits 16..23 and the code, already
// bit-reversed, in bits 0..15; -1 for a symbol without a code.
// Misuse raises EAssertionFailed with the fixed texts.

#include <cstdint>
#include <span>
#include <vector>

namespace pictova::zip {

void GenerateCodeLengths(int max_length, std::span<const std::uint32_t> weights, std::span<std::uint8_t> lengths,
                         std::size_t start = 0);

class TZaDfDecodeHuffmanTree {
 public:
  // An alphabet of `alphabet_size` symbols (at least 2) whose codes are at
  // most `max_code_length` bits.
  TZaDfDecodeHuffmanTree(int alphabet_size, int max_code_length);

  // Canonical codes for `count` lengths read from `lengths[start]`. Symbols
  // from `first_extra` on carry their extra-bit count from `extra_bits`.
  void Build(std::span<const std::uint8_t> lengths, std::size_t start, int count,
             const std::uint8_t* extra_bits, int first_extra);

  // Entry of a symbol; asserts that it is in the alphabet and has a code.
  std::int32_t Encode(int symbol) const;
  // The same without the checks, for the encoder's inner loop.
  std::int32_t EncodeUnchecked(int symbol) const { return codes_[static_cast<std::size_t>(symbol)]; }
  int AlphabetSize() const { return static_cast<int>(codes_.size()); }

 private:
  int max_length_;
  std::vector<std::int32_t> codes_;
};

// Shared static tables of RFC 1951 (literal/length: 288 symbols; distance:
// 32 symbols of length 5).
const TZaDfDecodeHuffmanTree& ZaDfStaticLiteralTree();
const TZaDfDecodeHuffmanTree& ZaDfStaticDistanceTree();

}  // namespace pictova::zip
