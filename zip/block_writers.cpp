/*
 * A queued LZ block becomes deflate bits here. PlanDynamicBlock builds Huffman code lengths from
 * the queue's symbol counts and trims the header counts, and TZaDfCodeLenStream run-codes those
 * lengths for the header. CalcDynamicBitCount prices the dynamic block, which WriteDynamicBlock
 * can compare with static and stored sizes before writing one form. Stored blocks copy raw bytes
 * back out of the queue; static and dynamic blocks let the queue encode itself through the chosen
 * trees and close with end-of-block symbol 256.
 */
#include "zip/block_writers.h"

#include <algorithm>

#include "zip/bit_writer.h"
#include "zip/deflate_tables.h"
#include "zip/huffman.h"
#include "zip/lz_stream.h"

namespace pictova::zip {

namespace {

// Extra-bit counts of code-length symbols 16, 17 and 18, indexed by symbol minus 16.
constexpr std::uint8_t kRunExtraBits[3] = {2, 3, 7};

}  // namespace

void TZaDfCodeLenStream::Emit(std::uint8_t symbol, std::uint8_t extra) {
  codes_.emplace_back(symbol, extra);
  ++counts_[symbol];
}

void TZaDfCodeLenStream::Build(const std::uint8_t* lengths, std::size_t count) {
  codes_.clear();
  counts_.fill(0);
  std::size_t i = 0;
  while (i < count) {
    const std::uint8_t v = lengths[i];
    std::size_t run = 1;
    while (i + run < count && lengths[i + run] == v) ++run;
    i += run;
    // A repeat symbol needs a run of at least 3, so shorter runs write each length as itself.
    if (run < 3) {
      for (std::size_t k = 0; k < run; ++k) Emit(v);
      continue;
    }
    // Zero runs use 18 for 11 to 138 zeros and 17 for 3 to 10; e.g. 145 zeros give 18 with extra
    // 127 then 17 with extra 4, while 140 give 18 with extra 127 and two plain 0s.
    if (v == 0) {
      std::size_t left = run;
      while (left >= 3) {
        if (left >= 11) {
          std::size_t k = std::min<std::size_t>(left, 138);
          Emit(18, static_cast<std::uint8_t>(k - 11));
          left -= k;
        } else {
          Emit(17, static_cast<std::uint8_t>(left - 3));
          left = 0;
        }
      }
      for (std::size_t k = 0; k < left; ++k) Emit(0);
    } else {
      // Symbol 16 repeats the previous length, so the value goes out once first; e.g. a run of 9
      // gives v, 16 with extra 3 (six copies), then two plain v.
      Emit(v);
      std::size_t repeats = run - 1;
      while (repeats >= 3) {
        std::size_t k = std::min<std::size_t>(repeats, 6);
        Emit(16, static_cast<std::uint8_t>(k - 3));
        repeats -= k;
      }
      for (std::size_t k = 0; k < repeats; ++k) Emit(v);
    }
  }
}

TZaDfDynamicPlan PlanDynamicBlock(const TZaDfLZStream& lz) {
  TZaDfDynamicPlan plan;
  GenerateCodeLengths(15, lz.LitLenCounts(), plan.literal_lengths);
  // Trailing zero lengths are cut from HLIT and HDIST, but never below 257 and 1, the least their
  // header fields can express.
  plan.hlit = 286;
  while (plan.hlit > 257 && plan.literal_lengths[static_cast<std::size_t>(plan.hlit - 1)] == 0) --plan.hlit;
  GenerateCodeLengths(15, lz.DistCounts(), plan.distance_lengths);
  plan.hdist = 32;
  while (plan.hdist > 1 && plan.distance_lengths[static_cast<std::size_t>(plan.hdist - 1)] == 0) --plan.hdist;

  std::copy_n(plan.literal_lengths.begin(), plan.hlit, plan.lengths.begin());
  std::copy_n(plan.distance_lengths.begin(), plan.hdist, plan.lengths.begin() + plan.hlit);
  // Literal and distance lengths are run-coded as one sequence, so a run may cross from one set
  // into the other.
  plan.runs.Build(plan.lengths.data(), static_cast<std::size_t>(plan.hlit + plan.hdist));
  GenerateCodeLengths(7, plan.runs.Counts(), plan.code_length_lengths);
  plan.hclen = 19;
  // HCLEN counts lengths in kDfCodeLengthOrder, so only trailing zeros in that order are dropped,
  // and never below 4.
  while (plan.hclen > 4 && plan.code_length_lengths[kDfCodeLengthOrder[static_cast<std::size_t>(plan.hclen - 1)]] == 0) {
    --plan.hclen;
  }
  return plan;
}

std::uint64_t CalcDynamicBitCount(const TZaDfDynamicPlan& plan, const TZaDfLZStream& lz) {
  // 14 bits for HLIT, HDIST and HCLEN, plus 3 bits for each code-length length sent.
  std::uint64_t bits = 14 + 3 * static_cast<std::uint64_t>(plan.hclen);
  const auto& cl_counts = plan.runs.Counts();
  for (int s = 0; s < 19; ++s) {
    std::uint64_t len = plan.code_length_lengths[static_cast<std::size_t>(s)];
    if (s >= 16) len += kRunExtraBits[s - 16];
    bits += cl_counts[static_cast<std::size_t>(s)] * len;
  }
  const auto& lit = lz.LitLenCounts();
  const int lit_end = std::min(plan.hlit, 285);
  for (int s = 0; s < lit_end; ++s) {
    std::uint64_t len = plan.literal_lengths[static_cast<std::size_t>(s)];
    if (s >= 257) len += kDfLitLenExtraBits[static_cast<std::size_t>(s)];
    bits += lit[static_cast<std::size_t>(s)] * len;
  }
  // Symbol 285 is priced apart: it carries 16 extra bits under Deflate64 and none otherwise, and
  // counts only when HLIT keeps it.
  if (plan.hlit == 286) bits += lit[285] * (plan.literal_lengths[285] + (lz.Deflate64() ? 16u : 0u));
  const auto& dist = lz.DistCounts();
  for (int d = 0; d < plan.hdist; ++d) {
    bits += dist[static_cast<std::size_t>(d)] *
            (std::uint64_t{plan.distance_lengths[static_cast<std::size_t>(d)]} + kDfDistanceExtraBits[static_cast<std::size_t>(d)]);
  }
  return bits;
}

void WriteStoredBlock(TZaDfLZStream& lz, TZaDfOutBitStream& out, bool final) {
  std::int64_t left = lz.QueuedInputSize();
  std::vector<std::uint8_t> piece;
  do {
    // The loop runs at least once, so an empty queue still writes one block; pieces hold at most
    // 65,535 bytes, and only the last one carries the final flag.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, 65535));
    left -= n;
    out.WriteBits((final && left == 0) ? 1 : 0, 3);
    out.AlignToByte();
    out.WriteBits(n, 16);
    out.WriteBits(~n & 0xFFFF, 16);
    piece.resize(n);
    if (n > 0) lz.ReadRawBytes(piece.data(), n);
    out.WriteBuffer(piece.data(), n);
  } while (left > 0);
}

void WriteStaticBlock(TZaDfLZStream& lz, TZaDfOutBitStream& out, bool final) {
  out.WriteBits(final ? 3 : 2, 3);
  const TZaDfDecodeHuffmanTree& literals = ZaDfStaticLiteralTree();
  lz.Encode(out, literals, ZaDfStaticDistanceTree());
  std::uint32_t eob = static_cast<std::uint32_t>(literals.Encode(256));
  out.WriteBits(eob & 0xFFFF, static_cast<int>((eob >> 16) & 0xFF));
}

void WriteDynamicBlock(TZaDfLZStream& lz, TZaDfOutBitStream& out, bool final, bool choose) {
  TZaDfDynamicPlan plan = PlanDynamicBlock(lz);
  if (choose) {
    const std::uint64_t dynamic_bits = CalcDynamicBitCount(plan, lz);
    const std::uint64_t static_bits = lz.StaticBitCount();
    // A stored block costs its bytes plus 4 bytes of LEN and NLEN; the 3 type bits and padding are
    // left out.
    const std::uint64_t stored_bits = static_cast<std::uint64_t>(lz.QueuedInputSize() + 4) * 8;
    // Ties keep the dynamic block, and static beats stored on a tie; e.g. dynamic 9,000, static
    // 8,800 and stored 8,400 bits write stored.
    if (static_bits < dynamic_bits) {
      if (stored_bits < static_bits) {
        WriteStoredBlock(lz, out, final);
      } else {
        WriteStaticBlock(lz, out, final);
      }
      return;
    }
    if (stored_bits < dynamic_bits) {
      WriteStoredBlock(lz, out, final);
      return;
    }
  }

  TZaDfDecodeHuffmanTree cl_tree(19, 7);
  cl_tree.Build(plan.code_length_lengths, 0, 19, nullptr, 0);
  TZaDfDecodeHuffmanTree lit_tree(286, 15);
  lit_tree.Build(plan.lengths, 0, plan.hlit, kDfLitLenExtraBits.data() + 257, 257);
  // Distances have 30 symbols, or 32 under Deflate64, and the tree takes no more of the HDIST
  // lengths than that.
  TZaDfDecodeHuffmanTree dist_tree(lz.Deflate64() ? 32 : 30, 15);
  dist_tree.Build(plan.lengths, static_cast<std::size_t>(plan.hlit), std::min(plan.hdist, dist_tree.AlphabetSize()),
                  kDfDistanceExtraBits.data(), 0);

  out.WriteBits(final ? 5 : 4, 3);
  // HLIT-257 fills bits 0 to 4, HDIST-1 bits 5 to 9 and HCLEN-4 bits 10 to 13, one 14-bit write
  // within WriteBits's 16-bit limit.
  out.WriteBits(static_cast<std::uint32_t>((plan.hlit - 257) + (plan.hdist - 1) * 32 + (plan.hclen - 4) * 1024), 14);
  for (int i = 0; i < plan.hclen; ++i) out.WriteBits(plan.code_length_lengths[kDfCodeLengthOrder[static_cast<std::size_t>(i)]], 3);
  for (const auto& [symbol, extra] : plan.runs.Codes()) {
    std::uint32_t e = static_cast<std::uint32_t>(cl_tree.Encode(symbol));
    out.WriteBits(e & 0xFFFF, static_cast<int>((e >> 16) & 0xFF));
    if (symbol >= 16) out.WriteBits(extra, kRunExtraBits[symbol - 16]);
  }
  lz.Encode(out, lit_tree, dist_tree);
  std::uint32_t eob = static_cast<std::uint32_t>(lit_tree.Encode(256));
  out.WriteBits(eob & 0xFFFF, static_cast<int>((eob >> 16) & 0xFF));
}

}  // namespace pictova::zip
