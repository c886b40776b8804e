#include "db/core/md5_lanes.h"

#include <algorithm>
#include <cstring>

#include "db/core/md5_steps.h"

namespace pictova::db {

namespace {

// One 32-bit word of each of `Width` messages side by side.
typedef std::uint32_t TWords8 __attribute__((vector_size(32)));
typedef std::uint32_t TWords16 __attribute__((vector_size(64)));
template <std::size_t Width>
struct TLaneWords;
template <>
struct TLaneWords<8> {
  using Type = TWords8;
};
template <>
struct TLaneWords<16> {
  using Type = TWords16;
};
template <std::size_t Width>
using TWords = typename TLaneWords<Width>::Type;

// The group's code is inlined into each processor's version below, except
// the transforms: each is compiled once per version and called, so a
// version's code stays a few kilobytes (inlined at every use it outgrew the
// instruction cache, and a fill of a few rows paid for fetching it all).
#define PICTOVA_MD5_INLINE inline __attribute__((always_inline))
#define PICTOVA_MD5_LAMBDA __attribute__((always_inline))

using md5_steps::LoadLittleEndian;
using md5_steps::StoreLittleEndian;

// The steps of the single-message transform, on every lane at once.
#define MD5_STEP(f, a, b, c, d, x, t, s)     \
  (a) += MD5_##f((b), (c), (d)) + (x) + (t); \
  (a) = ((a) << (s)) | ((a) >> (32 - (s)));  \
  (a) += (b)

// The 64 steps in order: function, registers, message word, constant and
// rotation, each handed to S.
#define MD5_STEPS(S)                    \
  S(F, a, b, c, d, 0, 0xd76aa478u, 7)   \
  S(F, d, a, b, c, 1, 0xe8c7b756u, 12)  \
  S(F, c, d, a, b, 2, 0x242070dbu, 17)  \
  S(F, b, c, d, a, 3, 0xc1bdceeeu, 22)  \
  S(F, a, b, c, d, 4, 0xf57c0fafu, 7)   \
  S(F, d, a, b, c, 5, 0x4787c62au, 12)  \
  S(F, c, d, a, b, 6, 0xa8304613u, 17)  \
  S(F, b, c, d, a, 7, 0xfd469501u, 22)  \
  S(F, a, b, c, d, 8, 0x698098d8u, 7)   \
  S(F, d, a, b, c, 9, 0x8b44f7afu, 12)  \
  S(F, c, d, a, b, 10, 0xffff5bb1u, 17) \
  S(F, b, c, d, a, 11, 0x895cd7beu, 22) \
  S(F, a, b, c, d, 12, 0x6b901122u, 7)  \
  S(F, d, a, b, c, 13, 0xfd987193u, 12) \
  S(F, c, d, a, b, 14, 0xa679438eu, 17) \
  S(F, b, c, d, a, 15, 0x49b40821u, 22) \
  S(G, a, b, c, d, 1, 0xf61e2562u, 5)   \
  S(G, d, a, b, c, 6, 0xc040b340u, 9)   \
  S(G, c, d, a, b, 11, 0x265e5a51u, 14) \
  S(G, b, c, d, a, 0, 0xe9b6c7aau, 20)  \
  S(G, a, b, c, d, 5, 0xd62f105du, 5)   \
  S(G, d, a, b, c, 10, 0x02441453u, 9)  \
  S(G, c, d, a, b, 15, 0xd8a1e681u, 14) \
  S(G, b, c, d, a, 4, 0xe7d3fbc8u, 20)  \
  S(G, a, b, c, d, 9, 0x21e1cde6u, 5)   \
  S(G, d, a, b, c, 14, 0xc33707d6u, 9)  \
  S(G, c, d, a, b, 3, 0xf4d50d87u, 14)  \
  S(G, b, c, d, a, 8, 0x455a14edu, 20)  \
  S(G, a, b, c, d, 13, 0xa9e3e905u, 5)  \
  S(G, d, a, b, c, 2, 0xfcefa3f8u, 9)   \
  S(G, c, d, a, b, 7, 0x676f02d9u, 14)  \
  S(G, b, c, d, a, 12, 0x8d2a4c8au, 20) \
  S(H, a, b, c, d, 5, 0xfffa3942u, 4)   \
  S(H, d, a, b, c, 8, 0x8771f681u, 11)  \
  S(H, c, d, a, b, 11, 0x6d9d6122u, 16) \
  S(H, b, c, d, a, 14, 0xfde5380cu, 23) \
  S(H, a, b, c, d, 1, 0xa4beea44u, 4)   \
  S(H, d, a, b, c, 4, 0x4bdecfa9u, 11)  \
  S(H, c, d, a, b, 7, 0xf6bb4b60u, 16)  \
  S(H, b, c, d, a, 10, 0xbebfbc70u, 23) \
  S(H, a, b, c, d, 13, 0x289b7ec6u, 4)  \
  S(H, d, a, b, c, 0, 0xeaa127fau, 11)  \
  S(H, c, d, a, b, 3, 0xd4ef3085u, 16)  \
  S(H, b, c, d, a, 6, 0x04881d05u, 23)  \
  S(H, a, b, c, d, 9, 0xd9d4d039u, 4)   \
  S(H, d, a, b, c, 12, 0xe6db99e5u, 11) \
  S(H, c, d, a, b, 15, 0x1fa27cf8u, 16) \
  S(H, b, c, d, a, 2, 0xc4ac5665u, 23)  \
  S(I, a, b, c, d, 0, 0xf4292244u, 6)   \
  S(I, d, a, b, c, 7, 0x432aff97u, 10)  \
  S(I, c, d, a, b, 14, 0xab9423a7u, 15) \
  S(I, b, c, d, a, 5, 0xfc93a039u, 21)  \
  S(I, a, b, c, d, 12, 0x655b59c3u, 6)  \
  S(I, d, a, b, c, 3, 0x8f0ccc92u, 10)  \
  S(I, c, d, a, b, 10, 0xffeff47du, 15) \
  S(I, b, c, d, a, 1, 0x85845dd1u, 21)  \
  S(I, a, b, c, d, 8, 0x6fa87e4fu, 6)   \
  S(I, d, a, b, c, 15, 0xfe2ce6e0u, 10) \
  S(I, c, d, a, b, 6, 0xa3014314u, 15)  \
  S(I, b, c, d, a, 13, 0x4e0811a1u, 21) \
  S(I, a, b, c, d, 4, 0xf7537e82u, 6)   \
  S(I, d, a, b, c, 11, 0xbd3af235u, 10) \
  S(I, c, d, a, b, 2, 0x2ad7d2bbu, 15)  \
  S(I, b, c, d, a, 9, 0xeb86d391u, 21)

template <std::size_t Width>
PICTOVA_MD5_INLINE void AddToState(TWords<Width> state[4], const TWords<Width>& a, const TWords<Width>& b,
                                   const TWords<Width>& c, const TWords<Width>& d) {
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

template <std::size_t Width>
PICTOVA_MD5_INLINE void Transform(TWords<Width> state[4], const TWords<Width> w[16]) {
  TWords<Width> a = state[0], b = state[1], c = state[2], d = state[3];
#define MD5_ONE(f, a, b, c, d, k, t, s) MD5_STEP(f, a, b, c, d, w[k], t, s);
  MD5_STEPS(MD5_ONE)
#undef MD5_ONE
  AddToState<Width>(state, a, b, c, d);
}

// Two groups of lanes step by step side by side: each step waits on the one
// before it in its own group only, so the other group's step fills the wait.
template <std::size_t Width>
PICTOVA_MD5_INLINE void Transform2(TWords<Width> state[4], const TWords<Width> w[16], TWords<Width> other[4],
                                   const TWords<Width> v[16]) {
  TWords<Width> a = state[0], b = state[1], c = state[2], d = state[3];
  TWords<Width> a2 = other[0], b2 = other[1], c2 = other[2], d2 = other[3];
#define MD5_TWO(f, a, b, c, d, k, t, s) \
  MD5_STEP(f, a, b, c, d, w[k], t, s);  \
  MD5_STEP(f, a##2, b##2, c##2, d##2, v[k], t, s);
  MD5_STEPS(MD5_TWO)
#undef MD5_TWO
  AddToState<Width>(state, a, b, c, d);
  AddToState<Width>(other, a2, b2, c2, d2);
}

#undef MD5_STEPS
#undef MD5_STEP
#undef MD5_I
#undef MD5_H
#undef MD5_G
#undef MD5_F

// Calls `put(lane)` for the first `filled` lanes of a group, unrolled
// when the group is full.
template <std::size_t Width, class Put>
PICTOVA_MD5_INLINE void ForLanes(std::size_t filled, Put&& put) {
  if (filled == Width) {
    for (std::size_t lane = 0; lane < Width; ++lane) put(lane);
  } else {
    for (std::size_t lane = 0; lane < filled; ++lane) put(lane);
  }
}

// The 64-byte block at `offset` of each lane's bytes, word by word across
// the lanes; lanes past the first `filled` repeat the last of those (a
// whole block's words go by the group, unrolled).
template <std::size_t Width>
PICTOVA_MD5_INLINE void LoadBlock(const std::uint8_t* const* lanes, std::size_t filled, std::size_t offset,
                                  TWords<Width> w[16]) {
  const std::uint8_t* from[Width];
  for (std::size_t lane = 0; lane < Width; ++lane) from[lane] = lanes[std::min(lane, filled - 1)];
  for (std::size_t k = 0; k < 16; ++k) {
    for (std::size_t lane = 0; lane < Width; ++lane) w[k][lane] = LoadLittleEndian(from[lane] + offset + 4 * k);
  }
}

// The last `count` (1 to 3) bytes of a lane's message as a word of its
// padded final block, with the padding's 1 bit after them.
PICTOVA_MD5_INLINE std::uint32_t LoadPartialWord(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t word = (0x80u << (8 * count)) | bytes[0];
  if (count >= 2) word |= static_cast<std::uint32_t>(bytes[1]) << 8;
  if (count == 3) word |= static_cast<std::uint32_t>(bytes[2]) << 16;
  return word;
}

// The digests `Width` messages at a time. The padded final block (or two)
// is made in the lanes' words themselves: the bytes past each message are
// the same in every lane (the 1 bit, zeros, the bit length), so only the
// message's own words are read per lane and nothing is copied aside. In
// the tail block a group's lanes past the last message keep the shared
// words, so a small fill reads no more than its own messages' tails.
template <std::size_t Width>
struct TTransforms {
  void (*One)(TWords<Width> state[4], const TWords<Width> w[16]);
  void (*Two)(TWords<Width> state[4], const TWords<Width> w[16], TWords<Width> other[4], const TWords<Width> v[16]);
};

template <std::size_t Width>
PICTOVA_MD5_INLINE void DigestGroups(const std::uint8_t* const* messages, std::size_t count, std::size_t length,
                                     TMD5Digest* digests, TTransforms<Width> transforms) {
  using TVector = TWords<Width>;
  const std::size_t whole = length / 64;
  const std::size_t rest = length % 64;
  const std::uint64_t bits = static_cast<std::uint64_t>(length) << 3;
  // The last tail block ends with the bit length; when the message's rest
  // leaves no room for it (56 bytes or more), a second block follows.
  const std::size_t tailBlocks = rest < 56 ? 1 : 2;
  const std::size_t fullWords = rest / 4;
  const std::size_t partial = rest % 4;
  // The tail's words as every lane has them past its own bytes.
  std::uint32_t tail[2][16] = {};
  // A rest of whole words leaves the 1 bit alone in the next word.
  if (partial == 0) tail[0][fullWords] = 0x80u;
  tail[tailBlocks - 1][14] = static_cast<std::uint32_t>(bits);
  tail[tailBlocks - 1][15] = static_cast<std::uint32_t>(bits >> 32);
  TVector second[16];
  if (tailBlocks == 2) {
    for (std::size_t k = 0; k < 16; ++k) second[k] = TVector{} + tail[1][k];
  }
  // The first tail block: the message's last words over the padding.
  const auto tailBlock = [&](const std::uint8_t* const* lanes, std::size_t filled, TVector* words) PICTOVA_MD5_LAMBDA {
    for (std::size_t k = 0; k < 16; ++k) words[k] = TVector{} + tail[0][k];
    for (std::size_t k = 0; k < fullWords; ++k) {
      ForLanes<Width>(filled, [&](std::size_t lane) PICTOVA_MD5_LAMBDA {
        words[k][lane] = LoadLittleEndian(lanes[lane] + whole * 64 + 4 * k);
      });
    }
    if (partial != 0) {
      ForLanes<Width>(filled, [&](std::size_t lane) PICTOVA_MD5_LAMBDA {
        words[fullWords][lane] = LoadPartialWord(lanes[lane] + whole * 64 + 4 * fullWords, partial);
      });
    }
  };
  const auto start = [](TVector* state) PICTOVA_MD5_LAMBDA {
    for (int word = 0; word < 4; ++word) state[word] = TVector{} + md5_steps::InitialState[word];
  };
  const auto store = [&](const TVector* state, std::size_t first) PICTOVA_MD5_LAMBDA {
    for (std::size_t lane = 0; lane < Width && first + lane < count; ++lane) {
      for (int word = 0; word < 4; ++word)
        StoreLittleEndian(state[word][lane], digests[first + lane].data() + 4 * word);
    }
  };
  // Only a full hand-over pairs its groups: for the few messages of a small
  // fill, fetching the paired transform's code costs more than it saves.
  const bool pairGroups = count >= MD5Lanes;
  TVector w[16];
  TVector v[16];
  for (std::size_t first = 0; first < count;) {
    const std::uint8_t* const* lanes = messages + first;
    const std::size_t filled = std::min(Width, count - first);
    TVector state[4];
    start(state);
    if (pairGroups && first + Width < count) {
      // Two groups at once while a second one has a message of its own.
      const std::uint8_t* const* others = messages + first + Width;
      const std::size_t otherFilled = std::min(Width, count - first - Width);
      TVector other[4];
      start(other);
      for (std::size_t block = 0; block < whole; ++block) {
        LoadBlock<Width>(lanes, Width, block * 64, w);
        LoadBlock<Width>(others, otherFilled, block * 64, v);
        transforms.Two(state, w, other, v);
      }
      tailBlock(lanes, Width, w);
      tailBlock(others, otherFilled, v);
      transforms.Two(state, w, other, v);
      if (tailBlocks == 2) transforms.Two(state, second, other, second);
      store(state, first);
      store(other, first + Width);
      first += 2 * Width;
      continue;
    }
    for (std::size_t block = 0; block < whole; ++block) {
      LoadBlock<Width>(lanes, filled, block * 64, w);
      transforms.One(state, w);
    }
    tailBlock(lanes, filled, w);
    transforms.One(state, w);
    if (tailBlocks == 2) transforms.One(state, second);
    store(state, first);
    first += Width;
  }
  explicit_bzero(v, sizeof v);
  explicit_bzero(w, sizeof w);
}

// Wider vector units where the processor has them: sixteen messages a
// group with AVX-512 (its rotate and three-input logic take a step's
// operations in a few instructions), eight with AVX2 or the baseline.
// Chosen once by a plain check rather than an ifunc resolver, which the
// thread sanitizer would not see run. Each version has its own pair of
// transforms, out of line.
#define PICTOVA_MD5_VERSION(Name, Target, Width)                                                                      \
  Target __attribute__((noinline)) void Name##One(TWords<Width> state[4], const TWords<Width> w[16]) {                \
    Transform<Width>(state, w);                                                                                       \
  }                                                                                                                   \
  Target __attribute__((noinline)) void Name##Two(TWords<Width> state[4], const TWords<Width> w[16],                  \
                                                  TWords<Width> other[4], const TWords<Width> v[16]) {                \
    Transform2<Width>(state, w, other, v);                                                                            \
  }                                                                                                                   \
  Target void Name(const std::uint8_t* const* messages, std::size_t count, std::size_t length, TMD5Digest* digests) { \
    DigestGroups<Width>(messages, count, length, digests, {Name##One, Name##Two});                                    \
  }

#if defined(__x86_64__)
PICTOVA_MD5_VERSION(DigestWide, __attribute__((target("avx512f,avx512vl"))), 16)
PICTOVA_MD5_VERSION(DigestAvx2, __attribute__((target("avx2"))), 8)
#endif
PICTOVA_MD5_VERSION(DigestPlain, , 8)
#undef PICTOVA_MD5_VERSION

// The versions this processor runs, widest first.
std::vector<TMD5LaneVariant> RunnableVariants() {
  std::vector<TMD5LaneVariant> variants;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
    variants.push_back({"avx512", DigestWide});
  if (__builtin_cpu_supports("avx2")) variants.push_back({"avx2", DigestAvx2});
#endif
  variants.push_back({"baseline", DigestPlain});
  return variants;
}

}  // namespace

std::vector<TMD5LaneVariant> MD5LaneVariants() { return RunnableVariants(); }

void MD5DigestSameLength(const std::uint8_t* const* messages, std::size_t count, std::size_t length,
                         TMD5Digest* digests) {
  if (count == 0) return;
  static const TMD5LaneVariant::TFunction digest = RunnableVariants().front().Digest;
  digest(messages, count, length, digests);
}

}  // namespace pictova::db
