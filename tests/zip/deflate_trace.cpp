/*
 * Decodes a raw deflate stream and records how it was built, as well as the bytes it produces.
 * Bits reads the input least significant bit first. Huffman turns a list of code lengths into a
 * canonical decoder. Codes decodes one compressed block's literals and matches into both the
 * block's item list and the shared output. TraceDeflate reads block headers until it meets the
 * final flag, and any malformed input ends in std::runtime_error.
 */
#include "deflate_trace.h"

namespace pictova::zip::test {

namespace {

// pos is the byte being read and bit is the next bit inside it; d is a reference, so the caller's
// vector must outlive the reader.
struct Bits {
  const std::vector<std::uint8_t>& d;
  std::size_t pos = 0;
  int bit = 0;
  // The first bit read becomes bit 0 of the result: with bit = 1 over the byte 0b110, Get(2) reads
  // 1 then 1 and returns 3. Get(0) returns 0 without touching the data, which the zero extra-bit
  // table entries rely on.
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= d.size()) throw std::runtime_error("deflate data ends early");
      v |= static_cast<std::uint32_t>((d[pos] >> bit) & 1) << i;
      if (++bit == 8) {
        bit = 0;
        ++pos;
      }
    }
    return v;
  }
  // Stored blocks begin their LEN field on a byte boundary, so the rest of a partly read byte is
  // dropped.
  void Align() {
    if (bit != 0) {
      bit = 0;
      ++pos;
    }
  }
};

struct Huffman {
  std::vector<int> count = std::vector<int>(16, 0);
  std::vector<int> symbol;
  explicit Huffman(const std::vector<std::uint8_t>& lengths) {
    // Length 0 marks an unused symbol, so its count is cleared before offsets are built.
    for (std::uint8_t l : lengths) ++count[l];
    count[0] = 0;
    std::vector<int> offs(16, 0);
    // offs[len] is where codes of that length start in symbol. For lengths {2,1,3,3} the counts
    // are 1,1,2, so offs is 0,1,2 and symbol becomes {1,0,2,3}.
    for (int i = 1; i < 15; ++i) offs[i + 1] = offs[i] + count[i];
    symbol.resize(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0) symbol[offs[lengths[s]]++] = static_cast<int>(s);
    }
  }
  // Codes arrive most significant bit first. first is the lowest code of the current length and
  // index is its slot in symbol. With the example codes, reading 1 then 0 fails at length 1, then
  // at length 2 gives code 2 < first 2 + 1, which returns symbol[1] = 0.
  int Decode(Bits& b) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(b.Get(1));
      int n = count[len];
      if (code - n < first) return symbol[index + (code - first)];
      index += n;
      first += n;
      first <<= 1;
      code <<= 1;
    }
    // No length up to 15 matched, which happens on a code the lengths never assigned.
    throw std::runtime_error("bad huffman code");
  }
};

// Base values and extra-bit counts for length symbols 257 to 285 (indexed by symbol minus 257) and
// for distance symbols 0 to 29.
const std::uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads symbols until 256 ends the block. t.output spans every block, so a match may reach back
// into earlier blocks.
void Codes(Bits& b, Trace& t, TraceBlock& block, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    int s = lit.Decode(b);
    if (s < 256) {
      block.items.push_back({true, static_cast<std::uint8_t>(s), 0, 0});
      t.output.push_back(static_cast<std::uint8_t>(s));
      continue;
    }
    if (s == 256) return;
    s -= 257;
    if (s >= 29) throw std::runtime_error("bad length symbol");
    // For example, symbol 266 gives s = 9, and base 13 plus one extra bit gives a length of 13 or
    // 14.
    std::uint32_t len = kLenBase[s] + b.Get(kLenExtra[s]);
    int ds = dist.Decode(b);
    if (ds >= 30) throw std::runtime_error("bad distance symbol");
    std::uint32_t d = kDistBase[ds] + b.Get(kDistExtra[ds]);
    if (d > t.output.size()) throw std::runtime_error("distance too far back");
    block.items.push_back({false, 0, len, d});
    // The copy goes byte by byte and re-indexes after each push_back, so overlapping matches work
    // (distance 1, length 4 repeats the last byte four times) even when the vector reallocates.
    for (std::uint32_t i = 0; i < len; ++i) t.output.push_back(t.output[t.output.size() - d]);
  }
}

}  // namespace

Trace TraceDeflate(const std::vector<std::uint8_t>& data) {
  Trace t;
  Bits b{data};
  for (;;) {
    TraceBlock block;
    // Each block header is a one-bit final flag followed by a two-bit type.
    block.final = b.Get(1) != 0;
    block.type = static_cast<int>(b.Get(2));
    if (block.type == 0) {
      b.Align();
      if (b.pos + 4 > data.size()) throw std::runtime_error("stored header cut");
      std::uint32_t len = data[b.pos] | (data[b.pos + 1] << 8);
      std::uint32_t nlen = data[b.pos + 2] | (data[b.pos + 3] << 8);
      // NLEN must be the ones' complement of LEN, both little-endian.
      if ((len ^ 0xFFFF) != nlen) throw std::runtime_error("stored length check");
      b.pos += 4;
      if (b.pos + len > data.size()) throw std::runtime_error("stored data cut");
      block.stored_length = len;
      // Stored bytes go straight to the output and leave items empty.
      t.output.insert(t.output.end(), data.begin() + static_cast<long>(b.pos), data.begin() + static_cast<long>(b.pos + len));
      b.pos += len;
    } else if (block.type == 1) {
      std::vector<std::uint8_t> l(288);
      // These are the fixed code lengths: 8 bits for symbols 0 to 143, 9 for 144 to 255, 7 for 256
      // to 279 and 8 for 280 to 287, with 30 distance codes of 5 bits each.
      for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      Codes(b, t, block, Huffman(l), Huffman(std::vector<std::uint8_t>(30, 5)));
    } else if (block.type == 2) {
      // The ranges are 257 to 288 literal lengths, 1 to 32 distance lengths and 4 to 19
      // code-length lengths.
      block.hlit = static_cast<int>(b.Get(5)) + 257;
      block.hdist = static_cast<int>(b.Get(5)) + 1;
      block.hclen = static_cast<int>(b.Get(4)) + 4;
      // Code-length lengths arrive in this permuted order, and any not sent stay 0.
      static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      std::vector<std::uint8_t> cl(19, 0);
      for (int i = 0; i < block.hclen; ++i) cl[order[i]] = static_cast<std::uint8_t>(b.Get(3));
      Huffman clh(cl);
      std::vector<std::uint8_t> lengths;
      // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
      // 138 zeros. A run can cross from literal lengths into distance lengths, so one list is read
      // and then split.
      while (static_cast<int>(lengths.size()) < block.hlit + block.hdist) {
        int s = clh.Decode(b);
        if (s < 16) {
          lengths.push_back(static_cast<std::uint8_t>(s));
        } else if (s == 16) {
          if (lengths.empty()) throw std::runtime_error("repeat with no length");
          std::uint8_t prev = lengths.back();
          for (std::uint32_t i = 3 + b.Get(2); i > 0; --i) lengths.push_back(prev);
        } else {
          std::uint32_t n = s == 17 ? 3 + b.Get(3) : 11 + b.Get(7);
          for (; n > 0; --n) lengths.push_back(0);
        }
      }
      // The final repeat can overshoot the count.
      if (static_cast<int>(lengths.size()) != block.hlit + block.hdist) throw std::runtime_error("too many lengths");
      block.lit_lengths.assign(lengths.begin(), lengths.begin() + block.hlit);
      block.dist_lengths.assign(lengths.begin() + block.hlit, lengths.end());
      Codes(b, t, block, Huffman(block.lit_lengths), Huffman(block.dist_lengths));
    } else {
      throw std::runtime_error("reserved block type");
    }
    t.blocks.push_back(std::move(block));
    // block was moved from, so the flag is read back from the stored copy.
    if (t.blocks.back().final) break;
  }
  return t;
}

}  // namespace pictova::zip::test
