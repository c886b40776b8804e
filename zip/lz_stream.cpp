#include "zip/lz_stream.h"

#include "zip/bit_writer.h"
#include "zip/deflate_tables.h"
#include "zip/exceptions.h"
#include "zip/huffman.h"
#include "zip/input_window.h"

namespace pictova::zip {

TZaDfLZStream::TZaDfLZStream(TZaDfInputWindow* window, bool deflate64)
    : window_(window),
      translator_(ZaDfTranslator()),
      deflate64_(deflate64),
      items_buffer_(kMaxItems) {
  Clear();
}

void TZaDfLZStream::Clear() {
  items_ = literals_ = matches_ = 0;
  input_size_ = 0;
  zero_literal_ = false;
  litlen_counts_.fill(0);
  dist_counts_.fill(0);
  litlen_counts_[256] = 1;
  start_offset_ = window_->Position();
}

std::uint64_t TZaDfLZStream::Estimate() const {
  std::uint64_t bits = std::uint64_t{matches_} * 13 + std::uint64_t{literals_} * 8;
  for (int d = 4; d < 32; ++d) bits += std::uint64_t{dist_counts_[d]} * kDfDistanceExtraBits[d];
  return bits / 8;
}

// A block that compresses well ends early, so that the next one gets codes
// of its own.
bool TZaDfLZStream::EarlyBlockDue() const {
  return matches_ < literals_ && Estimate() < static_cast<std::uint64_t>(input_size_ / 2);
}

std::uint64_t TZaDfLZStream::StaticBitCount() const {
  std::uint64_t bits = 0;
  for (int s = 0; s < 286; ++s) {
    std::uint64_t n = litlen_counts_[static_cast<std::size_t>(s)];
    if (n == 0) continue;
    std::uint64_t len;
    if (s < 144) len = 8;
    else if (s < 256) len = 9;
    else if (s == 256) len = 7;
    else if (s < 280) len = 7 + kDfLitLenExtraBits[static_cast<std::size_t>(s)];
    else if (s < 285) len = 8 + kDfLitLenExtraBits[static_cast<std::size_t>(s)];
    else len = deflate64_ ? 24 : 8;
    bits += n * len;
  }
  for (int d = 0; d < 32; ++d) bits += std::uint64_t{dist_counts_[static_cast<std::size_t>(d)]} * (5 + kDfDistanceExtraBits[d]);
  return bits;
}

void TZaDfLZStream::ReadRawBytes(void* buffer, std::int64_t count) {
  window_->ReadAgain(buffer, count, start_offset_);
  start_offset_ += count;
}

void TZaDfLZStream::Encode(TZaDfOutBitStream& out, const TZaDfDecodeHuffmanTree& literals,
                           const TZaDfDecodeHuffmanTree& distances) const {
  // The codes of the block are laid out first so that every item costs the
  // same two look-ups and two writes, with no branch on its kind: entries
  // 0..255 are the literals, 256..511 the lengths 3..258 with their extra
  // bits already placed after the code; a literal's distance part is an
  // empty code.
  struct Code {
    std::uint32_t bits;
    std::uint32_t count;
  };
  auto code_of = [](std::int32_t entry) {
    const auto e = static_cast<std::uint32_t>(entry);
    return Code{e & 0xFFFF, (e >> 16) & 0xFF};
  };
  std::array<Code, 512> codes;
  for (std::uint32_t s = 0; s < 256; ++s) codes[s] = code_of(literals.EncodeUnchecked(static_cast<int>(s)));
  for (std::uint32_t length = 3; length <= 258; ++length) {
    const int ls = translator_.LengthSymbol(length);
    if (litlen_counts_[static_cast<std::size_t>(ls)] == 0) continue;
    const Code c = code_of(literals.EncodeUnchecked(ls));
    std::uint32_t extra = 0;
    std::uint32_t value = 0;
    if (ls == 285) {
      if (deflate64_) {
        extra = 16;
        value = length - 3;
      }
    } else {
      extra = kDfLitLenExtraBits[static_cast<std::size_t>(ls)];
      value = length - kDfLengthBase[static_cast<std::size_t>(ls - 257)];
    }
    codes[253 + length] = Code{c.bits | (value << c.count), c.count + extra};
  }
  struct DistanceCode {
    std::uint32_t bits;
    std::uint32_t code_count;  // bits of the code; the extra bits follow it
    std::uint32_t count;       // code and extra bits
    std::uint32_t base;
  };
  std::array<DistanceCode, kNoDistance + 1> distance_codes{};
  for (int d = 0; d < distances.AlphabetSize() && d < 32; ++d) {
    if (dist_counts_[static_cast<std::size_t>(d)] == 0) continue;
    const Code c = code_of(distances.EncodeUnchecked(d));
    distance_codes[static_cast<std::size_t>(d)] = {c.bits, c.count, c.count + kDfDistanceExtraBits[static_cast<std::size_t>(d)],
                                                    kDfDistanceBase[static_cast<std::size_t>(d)]};
  }
  // Symbols 30 and 31 belong to Deflate64 only.
  const int first_foreign_symbol = deflate64_ ? 64 : 30;

  const bool deflate64 = deflate64_;
  const std::uint32_t item_count = items_;
  TZaDfBitRun run(out);
  const std::uint64_t* const items = items_buffer_.get();
  for (std::uint32_t i = 0; i < item_count; ++i) {
    const std::uint64_t item = items[i];
    const std::uint32_t lit_len = static_cast<std::uint16_t>(item);
    const std::uint32_t ds = static_cast<std::uint8_t>(item >> 16);
    const auto distance = static_cast<std::uint32_t>(item >> 32);
    if (ds - static_cast<std::uint32_t>(first_foreign_symbol) < 2) {
      throw EAssertionFailed("TZaDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
    }
    const DistanceCode& dc = distance_codes[ds];
    const std::uint64_t distance_bits = dc.bits | (std::uint64_t{distance - dc.base} << dc.code_count);
    // A match's entry is 253 + length = lit_len + 254.
    const std::uint32_t index = lit_len + (ds != kNoDistance ? 254u : 0u);
    if (index < 512 && !deflate64) {
      // At most 15 + 5 + 15 + 13 bits: one write.
      const Code& c = codes[index];
      run.Put(c.bits | (distance_bits << c.count), static_cast<int>(c.count + dc.count));
    } else {
      if (index < 512) {
        const Code& c = codes[index];
        run.Put(c.bits, static_cast<int>(c.count));
      } else {
        // Deflate64 only: symbol 285 with the length - 3 in 16 bits.
        const Code c = code_of(literals.EncodeUnchecked(285));
        run.Put(c.bits | (std::uint64_t{lit_len + 1 - 3} << c.count), static_cast<int>(c.count + 16));
      }
      run.Put(distance_bits, static_cast<int>(dc.count));
    }
  }
}

}  // namespace pictova::zip
