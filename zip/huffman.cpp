#include "zip/huffman.h"

#include <algorithm>
#include <array>
#include <string>

#include "zip/deflate_tables.h"
#include "zip/exceptions.h"

namespace pictova::zip {

namespace {

struct Leaf {
  std::uint32_t weight;
  int symbol;
};

// Quicksort by weight around the middle element, recursing left and looping
// right; equal weights end up in the order this produces.
void SortLeaves(Leaf* a, int lo, int hi) {
  int i;
  do {
    i = lo;
    int j = hi;
    const std::uint32_t pivot = a[(lo + hi) / 2].weight;
    do {
      while (a[i].weight < pivot) ++i;
      while (a[j].weight > pivot) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) SortLeaves(a, lo, j);
    lo = i;
  } while (i < hi);
}

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
    t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

// The low `length` bits of code (length 1..16) in reverse order.
std::uint32_t Reverse(std::uint32_t code, int length) {
  const std::uint32_t r16 = (std::uint32_t{kReversedBytes[code & 0xFF]} << 8) | kReversedBytes[(code >> 8) & 0xFF];
  return r16 >> (16 - length);
}

}  // namespace

void GenerateCodeLengths(int max_length, std::span<const std::uint32_t> weights, std::span<std::uint8_t> lengths,
                         std::size_t start) {
  ZaAssert(max_length >= 1 && max_length <= 15, "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  ZaAssert(!weights.empty() && weights.size() <= 286, "GenerateCodeLengths: the weight array must have 1..286 elements");
  const std::size_t n = weights.size();
  std::fill(lengths.begin() + static_cast<std::ptrdiff_t>(start),
            lengths.begin() + static_cast<std::ptrdiff_t>(start + n), std::uint8_t{0});

  constexpr int kMaxLeaves = 286;
  std::array<Leaf, kMaxLeaves> leaves;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (weights[i] != 0) leaves[static_cast<std::size_t>(count++)] = {weights[i], static_cast<int>(i)};
  }
  if (count == 0) {
    lengths[start] = 1;
    return;
  }
  if (count == 1) {
    lengths[start + static_cast<std::size_t>(leaves[0].symbol)] = 1;
    return;
  }
  ZaAssert(static_cast<std::size_t>(count) < (std::size_t{1} << max_length),
           "GenerateCodeLengths: the package-merge algorithm should always be feasible");
  SortLeaves(leaves.data(), 0, count - 1);

  // Package-merge. Every list is the sorted leaves merged with the packages
  // of the list before, so an item is known by its weight alone, and the
  // first t items of a list always hold a prefix of the leaves and a prefix
  // of the packages. For each list only the number of leaves among its
  // first items is kept; the packages among the first t items of list r
  // are made of the first 2 x (their number) items of list r - 1.
  // Once a list equals the one before, every later list equals it too, so
  // the rounds stop there and the last list stands for the rest.
  constexpr int kMaxItems = 2 * kMaxLeaves;
  std::array<std::array<std::uint64_t, kMaxItems>, 2> lists;
  std::array<std::uint64_t, kMaxLeaves> packages;
  // leaves_before[r][t]: leaves among the first t items of list r (r >= 1).
  std::array<std::array<std::uint16_t, kMaxItems + 1>, 15> leaves_before;
  std::uint64_t* current = lists[0].data();
  std::uint64_t* next = lists[1].data();
  int size = count;
  for (int i = 0; i < count; ++i) current[i] = leaves[static_cast<std::size_t>(i)].weight;
  int last_round = max_length - 1;
  for (int round = 1; round < max_length; ++round) {
    const int package_count = size / 2;
    for (int i = 0; i < package_count; ++i) packages[static_cast<std::size_t>(i)] = current[2 * i] + current[2 * i + 1];
    std::uint16_t* const before = leaves_before[static_cast<std::size_t>(round)].data();
    int li = 0, pi = 0, out = 0;
    before[0] = 0;
    // A leaf goes first when a leaf and a package weigh the same.
    while (li < count && pi < package_count) {
      const std::uint64_t lw = leaves[static_cast<std::size_t>(li)].weight;
      const std::uint64_t pw = packages[static_cast<std::size_t>(pi)];
      const bool leaf = lw <= pw;
      next[out] = leaf ? lw : pw;
      li += leaf ? 1 : 0;
      pi += leaf ? 0 : 1;
      before[++out] = static_cast<std::uint16_t>(li);
    }
    while (li < count) {
      next[out] = leaves[static_cast<std::size_t>(li++)].weight;
      before[++out] = static_cast<std::uint16_t>(li);
    }
    while (pi < package_count) {
      next[out] = packages[static_cast<std::size_t>(pi++)];
      before[++out] = static_cast<std::uint16_t>(li);
    }
    const bool settled = out == size &&
                         std::equal(next, next + out, current);
    std::swap(current, next);
    size = out;
    if (settled) {
      last_round = round;
      break;
    }
  }

  // Every leaf inside the first 2n - 2 items of the final list, at any
  // depth, adds one bit: walk back through the lists, counting for each the
  // leaves among the items it contributes (a prefix, so leaves 0..k-1 each
  // get one bit: kept as a difference array).
  std::array<int, kMaxLeaves + 1> delta{};
  int take = 2 * count - 2;
  for (int round = max_length - 1; round >= 1 && take > 0; --round) {
    const int list = round < last_round ? round : last_round;
    const int k = leaves_before[static_cast<std::size_t>(list)][static_cast<std::size_t>(take)];
    ++delta[0];
    --delta[static_cast<std::size_t>(k)];
    take = 2 * (take - k);
  }
  if (take > 0) {
    ++delta[0];
    --delta[static_cast<std::size_t>(take)];
  }
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    bits += delta[static_cast<std::size_t>(i)];
    lengths[start + static_cast<std::size_t>(leaves[static_cast<std::size_t>(i)].symbol)] = static_cast<std::uint8_t>(bits);
  }
}

TZaDfDecodeHuffmanTree::TZaDfDecodeHuffmanTree(int alphabet_size, int max_code_length) : max_length_(max_code_length) {
  ZaAssert(alphabet_size >= 2, "TZaDfDecodeHuffmanTree.Create: a huffman tree must be for at least two symbols");
  codes_.assign(static_cast<std::size_t>(alphabet_size), -1);
}

void TZaDfDecodeHuffmanTree::Build(std::span<const std::uint8_t> lengths, std::size_t start, int count,
                                   const std::uint8_t* extra_bits, int first_extra) {
  std::array<std::uint32_t, 17> per_length{};
  for (int i = 0; i < count; ++i) {
    int len = lengths[start + static_cast<std::size_t>(i)];
    if (len > max_length_) {
      std::string text = "TZaDfDecodeHuffmanTree.Build: a code length is greater than " + std::to_string(max_length_);
      throw EAssertionFailed(text);
    }
    ++per_length[static_cast<std::size_t>(len)];
  }
  per_length[0] = 0;
  std::array<std::uint32_t, 17> next{};
  std::uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    code = (code + per_length[static_cast<std::size_t>(len - 1)]) << 1;
    next[static_cast<std::size_t>(len)] = code;
  }
  std::fill(codes_.begin(), codes_.end(), -1);
  for (int sym = 0; sym < count && sym < static_cast<int>(codes_.size()); ++sym) {
    int len = lengths[start + static_cast<std::size_t>(sym)];
    if (len == 0) continue;
    std::uint32_t c = next[static_cast<std::size_t>(len)]++;
    std::uint32_t extra = (extra_bits != nullptr && sym >= first_extra) ? extra_bits[sym - first_extra] : 0;
    codes_[static_cast<std::size_t>(sym)] =
        static_cast<std::int32_t>((extra << 24) | (static_cast<std::uint32_t>(len) << 16) | Reverse(c, len));
  }
}

std::int32_t TZaDfDecodeHuffmanTree::Encode(int symbol) const {
  ZaAssert(symbol >= 0 && symbol < static_cast<int>(codes_.size()),
           "TZaDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
  std::int32_t entry = codes_[static_cast<std::size_t>(symbol)];
  ZaAssert(entry != -1, "TZaDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
  return entry;
}

const TZaDfDecodeHuffmanTree& ZaDfStaticLiteralTree() {
  static const TZaDfDecodeHuffmanTree tree = [] {
    std::array<std::uint8_t, 288> lengths{};
    for (int i = 0; i < 288; ++i) lengths[static_cast<std::size_t>(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    TZaDfDecodeHuffmanTree t(288, 15);
    t.Build(lengths, 0, 288, kDfLitLenExtraBits.data() + 257, 257);
    return t;
  }();
  return tree;
}

const TZaDfDecodeHuffmanTree& ZaDfStaticDistanceTree() {
  static const TZaDfDecodeHuffmanTree tree = [] {
    std::array<std::uint8_t, 32> lengths{};
    lengths.fill(5);
    TZaDfDecodeHuffmanTree t(32, 15);
    t.Build(lengths, 0, 32, kDfDistanceExtraBits.data(), 0);
    return t;
  }();
  return tree;
}

}  // namespace pictova::zip
