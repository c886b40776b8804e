#include "zip/lz_stream.h"

#include <algorithm>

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
      items_buffer_(kMaxItems),
      start_offset_(window->Position()) {
  Clear();
}

// Blocks cover the input back to back, so the next one starts where this
// one's bytes end. The window's position may already be past that: a full
// queue is written between queueing a displaced literal and the match
// that displaced it.
void TZaDfLZStream::Clear() {
  start_offset_ += input_size_;
  read_offset_ = start_offset_;
  items_ = matches_ = 0;
  input_size_ = 0;
  litlen_counts_.fill(0);
  dist_counts_.fill(0);
  litlen_counts_[256] = 1;
}

std::uint64_t TZaDfLZStream::Estimate() const {
  std::uint64_t bits = std::uint64_t{matches_} * 13 + std::uint64_t{LiteralCount()} * 8;
  for (int d = 4; d < 32; ++d) bits += std::uint64_t{dist_counts_[d]} * kDfDistanceExtraBits[d];
  return bits / 8;
}

// A block that compresses well ends early, so that the next one gets codes
// of its own.
bool TZaDfLZStream::EarlyBlockDue() const {
  return matches_ < LiteralCount() && Estimate() < static_cast<std::uint64_t>(input_size_ / 2);
}

bool TZaDfLZStream::HadZeroLiteral() const {
  const std::uint64_t* const items = items_buffer_.get();
  for (std::uint32_t i = 0; i < items_; ++i) {
    if (items[i] == (std::uint64_t{kNoDistance} << 16)) return true;
  }
  return false;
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
  window_->ReadAgain(buffer, count, read_offset_);
  read_offset_ += count;
}

namespace {

struct Code {
  std::uint32_t bits;
  std::uint32_t count;
};

Code CodeOf(std::int32_t entry) {
  const auto e = static_cast<std::uint32_t>(entry);
  return Code{e & 0xFFFF, (e >> 16) & 0xFF};
}

struct DistanceCode {
  std::uint32_t bits;
  std::uint32_t code_count;  // bits of the code; the extra bits follow it
  std::uint32_t count;       // code and extra bits
  std::uint32_t base;
};

// The item loop. Entries 0..255 of `codes` are the literals, 256..511 the
// lengths 3..258 with their extra bits already placed after the code; a
// literal's distance part is the empty code at kNoDistance. Every item
// costs the same look-ups and one write, with no branch on its kind; only
// Deflate64's long lengths take a second path. Literals in a row (the most
// of a block of data that does not compress) go out kGroup to a write: 3
// codes of up to 15 bits, or 4 when no literal's code is longer than 12.
template <bool kDeflate64, std::uint32_t kGroup>
void EncodeItems(TZaDfBitRun& run, const std::uint64_t* items, std::uint32_t count, const Code* codes,
                 const DistanceCode* distance_codes, const TZaDfDecodeHuffmanTree& literals) {
  // A literal's item is its byte and kNoDistance, nothing more; a match's
  // has its distance (at least 1) in the high word, so items are literals
  // exactly when their bits together say so.
  constexpr std::uint64_t kLiteralMark = TZaDfLZStream::kNoDistance;
  for (std::uint32_t i = 0; i < count; ++i) {
    if constexpr (!kDeflate64) {
      if (i + kGroup <= count) {
        std::uint64_t together = 0;
        for (std::uint32_t k = 0; k < kGroup; ++k) together |= items[i + k];
        if ((together >> 16) == kLiteralMark) {
          std::uint64_t bits = 0;
          std::uint32_t n = 0;
          for (std::uint32_t k = 0; k < kGroup; ++k) {
            const Code& c = codes[items[i + k] & 0xFF];
            bits |= std::uint64_t{c.bits} << n;
            n += c.count;
          }
          run.Put(bits, static_cast<int>(n));
          i += kGroup - 1;
          continue;
        }
      }
    }
    const std::uint64_t item = items[i];
    const std::uint32_t lit_len = item & 0xFFFF;
    const std::uint32_t ds = (item >> 16) & 0xFF;
    const DistanceCode& dc = distance_codes[ds];
    const std::uint64_t distance_bits = dc.bits | (((item >> 32) - dc.base) << dc.code_count);
    // A match's entry is 253 + length = lit_len + 254.
    const std::uint32_t index = lit_len + (ds != TZaDfLZStream::kNoDistance ? 254u : 0u);
    if constexpr (!kDeflate64) {
      // At most 15 + 5 + 15 + 13 bits: one write.
      const Code& c = codes[index];
      run.Put(c.bits | (distance_bits << c.count), static_cast<int>(c.count + dc.count));
    } else {
      if (index < 512) {
        const Code& c = codes[index];
        run.Put(c.bits, static_cast<int>(c.count));
      } else {
        // Symbol 285 with the length - 3 in 16 bits.
        const Code c = CodeOf(literals.EncodeUnchecked(285));
        run.Put(c.bits | (std::uint64_t{lit_len + 1 - 3} << c.count), static_cast<int>(c.count + 16));
      }
      run.Put(distance_bits, static_cast<int>(dc.count));
    }
  }
}

}  // namespace

void TZaDfLZStream::Encode(TZaDfOutBitStream& out, const TZaDfDecodeHuffmanTree& literals,
                           const TZaDfDecodeHuffmanTree& distances) const {
  // Distance symbols 30 and 31 belong to Deflate64 only; the counters tell
  // whether the block holds one before anything is written.
  if (!deflate64_ && (dist_counts_[30] != 0 || dist_counts_[31] != 0)) {
    throw EAssertionFailed("TZaDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
  }
  // The codes of the block are laid out first (only for symbols it uses).
  std::array<Code, 512> codes;
  for (std::uint32_t s = 0; s < 256; ++s) codes[s] = CodeOf(literals.EncodeUnchecked(static_cast<int>(s)));
  for (std::uint32_t length = 3; length <= 258; ++length) {
    const int ls = translator_.LengthSymbol(length);
    if (litlen_counts_[static_cast<std::size_t>(ls)] == 0) continue;
    const Code c = CodeOf(literals.EncodeUnchecked(ls));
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
  std::array<DistanceCode, kNoDistance + 1> distance_codes{};
  for (int d = 0; d < distances.AlphabetSize() && d < 32; ++d) {
    if (dist_counts_[static_cast<std::size_t>(d)] == 0) continue;
    const Code c = CodeOf(distances.EncodeUnchecked(d));
    distance_codes[static_cast<std::size_t>(d)] = {c.bits, c.count, c.count + kDfDistanceExtraBits[static_cast<std::size_t>(d)],
                                                    kDfDistanceBase[static_cast<std::size_t>(d)]};
  }

  std::uint32_t longest_literal = 0;
  for (std::uint32_t s = 0; s < 256; ++s) longest_literal = std::max(longest_literal, codes[s].count);
  TZaDfBitRun run(out);
  if (deflate64_) {
    EncodeItems<true, 1>(run, items_buffer_.get(), items_, codes.data(), distance_codes.data(), literals);
  } else if (longest_literal <= 12) {
    EncodeItems<false, 4>(run, items_buffer_.get(), items_, codes.data(), distance_codes.data(), literals);
  } else {
    EncodeItems<false, 3>(run, items_buffer_.get(), items_, codes.data(), distance_codes.data(), literals);
  }
}

}  // namespace pictova::zip
