#include "zip/lz_stream.h"

#include "zip/bit_writer.h"
#include "zip/deflate_tables.h"
#include "zip/exceptions.h"
#include "zip/huffman.h"
#include "zip/input_window.h"

namespace pictova::zip {

TZaDfLZStream::TZaDfLZStream(TZaDfInputWindow* window, bool deflate64)
    : window_(window), deflate64_(deflate64), lit_len_(kMaxItems), dist_(kMaxItems) {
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

bool TZaDfLZStream::AddLenDist(std::uint32_t length, std::uint32_t distance) {
  const TZaDfTranslator& t = ZaDfTranslator();
  lit_len_[items_] = static_cast<std::uint16_t>(length - 1);
  dist_[items_] = distance;
  ++items_;
  ++matches_;
  input_size_ += length;
  ++litlen_counts_[static_cast<std::size_t>(t.LengthSymbol(length))];
  ++dist_counts_[static_cast<std::size_t>(t.DistanceSymbol(distance))];
  return BlockDue();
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
  const TZaDfTranslator& t = ZaDfTranslator();
  for (std::uint32_t i = 0; i < items_; ++i) {
    const std::uint32_t distance = dist_[i];
    if (distance == 0) {
      std::uint32_t e = static_cast<std::uint32_t>(literals.EncodeUnchecked(lit_len_[i]));
      out.WriteBitsUnchecked(e & 0xFFFF, static_cast<int>((e >> 16) & 0xFF));
      continue;
    }
    const std::uint32_t length = std::uint32_t{lit_len_[i]} + 1;
    const int ls = t.LengthSymbol(length);
    std::uint32_t e = static_cast<std::uint32_t>(literals.EncodeUnchecked(ls));
    out.WriteBitsUnchecked(e & 0xFFFF, static_cast<int>((e >> 16) & 0xFF));
    if (ls == 285) {
      if (deflate64_) out.WriteBitsUnchecked(length - 3, 16);
    } else {
      int extra = kDfLitLenExtraBits[static_cast<std::size_t>(ls)];
      if (extra != 0) out.WriteBitsUnchecked(length - kDfLengthBase[static_cast<std::size_t>(ls - 257)], extra);
    }
    const int ds = t.DistanceSymbol(distance);
    if (!deflate64_) {
      ZaAssert(ds <= 29, "TZaDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
    }
    e = static_cast<std::uint32_t>(distances.EncodeUnchecked(ds));
    out.WriteBitsUnchecked(e & 0xFFFF, static_cast<int>((e >> 16) & 0xFF));
    int dextra = kDfDistanceExtraBits[static_cast<std::size_t>(ds)];
    if (dextra != 0) out.WriteBitsUnchecked(distance - kDfDistanceBase[static_cast<std::size_t>(ds)], dextra);
  }
}

}  // namespace pictova::zip
