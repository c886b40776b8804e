#pragma once
// Deflate block writers: stored, static and dynamic blocks from a queued
// block (TZaDfLZStream), and the code-length run coding of dynamic headers.
// Each writer leaves the queue as it found it; the caller clears it.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace pictova::zip {

class TZaDfLZStream;
class TZaDfOutBitStream;

// Run coding of a sequence of code lengths with the symbols 16, 17 and 18.
class TZaDfCodeLenStream {
 public:
  void Build(const std::uint8_t* lengths, std::size_t count);
  // (symbol, extra value) in order of writing.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>>& Codes() const { return codes_; }
  const std::array<std::uint32_t, 19>& Counts() const { return counts_; }

 private:
  void Emit(std::uint8_t symbol, std::uint8_t extra = 0);

  std::vector<std::pair<std::uint8_t, std::uint8_t>> codes_;
  std::array<std::uint32_t, 19> counts_{};
};

// The code lengths and header counts of a dynamic block.
struct TZaDfDynamicPlan {
  std::array<std::uint8_t, 286 + 32> lengths{};  // HLIT literal lengths, then HDIST distance lengths
  std::array<std::uint8_t, 286> literal_lengths{};
  std::array<std::uint8_t, 32> distance_lengths{};
  std::array<std::uint8_t, 19> code_length_lengths{};
  int hlit = 257;
  int hdist = 1;
  int hclen = 4;
  TZaDfCodeLenStream runs;
};

TZaDfDynamicPlan PlanDynamicBlock(const TZaDfLZStream& lz);
// Bits of a dynamic block without its 3 header bits.
std::uint64_t CalcDynamicBitCount(const TZaDfDynamicPlan& plan, const TZaDfLZStream& lz);

void WriteStoredBlock(TZaDfLZStream& lz, TZaDfOutBitStream& out, bool final);
void WriteStaticBlock(TZaDfLZStream& lz, TZaDfOutBitStream& out, bool final);
// With `choose`, writes a stored or static block instead when that is smaller.
void WriteDynamicBlock(TZaDfLZStream& lz, TZaDfOutBitStream& out, bool final, bool choose);

}  // namespace pictova::zip
