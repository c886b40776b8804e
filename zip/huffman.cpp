#include "zip/huffman.h"

#include <algorithm>
#include <array>
#include <string>

#include "zip/deflate_tables.h"
#include "zip/exceptions.h"

namespace pictova::zip {

namespace {

// One item of a package-merge list: a leaf (symbol >= 0) or a package of
// two earlier items. Nodes live in one arena per call; nothing is freed
// piecemeal.
struct Node {
  std::uint64_t weight;
  std::int32_t symbol;  // -1 for a package
  std::int32_t left;
  std::int32_t right;
};

struct Leaf {
  std::uint32_t weight;
  int symbol;
};

// Quicksort by weight around the middle element, recursing left and looping
// right; equal weights end up in the order this produces.
void SortLeaves(std::vector<Leaf>& a, int lo, int hi) {
  int i;
  do {
    i = lo;
    int j = hi;
    std::uint32_t pivot = a[static_cast<std::size_t>((lo + hi) / 2)].weight;
    do {
      while (a[static_cast<std::size_t>(i)].weight < pivot) ++i;
      while (a[static_cast<std::size_t>(j)].weight > pivot) --j;
      if (i <= j) {
        std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) SortLeaves(a, lo, j);
    lo = i;
  } while (i < hi);
}

std::uint32_t Reverse(std::uint32_t code, int length) {
  std::uint32_t r = 0;
  for (int i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

}  // namespace

void GenerateCodeLengths(int max_length, std::span<const std::uint32_t> weights, std::span<std::uint8_t> lengths,
                         std::size_t start) {
  ZaAssert(max_length >= 1 && max_length <= 15, "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  ZaAssert(!weights.empty() && weights.size() <= 286, "GenerateCodeLengths: the weight array must have 1..286 elements");
  const std::size_t n = weights.size();
  std::fill(lengths.begin() + static_cast<std::ptrdiff_t>(start),
            lengths.begin() + static_cast<std::ptrdiff_t>(start + n), std::uint8_t{0});

  std::vector<Leaf> leaves;
  leaves.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (weights[i] != 0) leaves.push_back({weights[i], static_cast<int>(i)});
  }
  if (leaves.empty()) {
    lengths[start] = 1;
    return;
  }
  if (leaves.size() == 1) {
    lengths[start + static_cast<std::size_t>(leaves[0].symbol)] = 1;
    return;
  }
  ZaAssert(leaves.size() < (std::size_t{1} << max_length),
           "GenerateCodeLengths: the package-merge algorithm should always be feasible");
  SortLeaves(leaves, 0, static_cast<int>(leaves.size()) - 1);

  std::vector<Node> arena;
  arena.reserve(leaves.size() * static_cast<std::size_t>(max_length) * 2 + 8);
  std::vector<std::int32_t> leaf_nodes;
  for (const Leaf& l : leaves) {
    leaf_nodes.push_back(static_cast<std::int32_t>(arena.size()));
    arena.push_back({l.weight, l.symbol, -1, -1});
  }

  std::vector<std::int32_t> current = leaf_nodes;
  std::vector<std::int32_t> packages;
  std::vector<std::int32_t> merged;
  for (int round = 1; round < max_length; ++round) {
    packages.clear();
    for (std::size_t i = 0; i + 1 < current.size(); i += 2) {
      std::int32_t a = current[i];
      std::int32_t b = current[i + 1];
      packages.push_back(static_cast<std::int32_t>(arena.size()));
      arena.push_back({arena[static_cast<std::size_t>(a)].weight + arena[static_cast<std::size_t>(b)].weight, -1, a, b});
    }
    merged.clear();
    std::size_t li = 0, pi = 0;
    while (li < leaf_nodes.size() || pi < packages.size()) {
      bool take_leaf = pi >= packages.size() ||
                       (li < leaf_nodes.size() && arena[static_cast<std::size_t>(leaf_nodes[li])].weight <=
                                                      arena[static_cast<std::size_t>(packages[pi])].weight);
      merged.push_back(take_leaf ? leaf_nodes[li++] : packages[pi++]);
    }
    current.swap(merged);
  }

  // Every leaf inside the first 2n - 2 items, at any depth, adds one bit.
  std::vector<std::int32_t> stack;
  const std::size_t take = 2 * leaves.size() - 2;
  for (std::size_t i = 0; i < take; ++i) {
    stack.push_back(current[i]);
    while (!stack.empty()) {
      const Node& node = arena[static_cast<std::size_t>(stack.back())];
      stack.pop_back();
      if (node.symbol >= 0) {
        ++lengths[start + static_cast<std::size_t>(node.symbol)];
      } else {
        stack.push_back(node.left);
        stack.push_back(node.right);
      }
    }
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
