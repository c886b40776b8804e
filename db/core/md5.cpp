#include "db/core/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "db/core/md5_steps.h"

namespace pictova::db {

namespace {

using md5_steps::LoadLittleEndian;
using md5_steps::StoreLittleEndian;

// Each step waits on the previous one through b, so the part of the
// auxiliary function that needs only c and d is summed first. G is written
// (b & d) + (c & ~d): the two terms never share a bit, so the sum equals the
// or, and b then costs one operation on the chain instead of three.
#define MD5_STEP(f, a, b, c, d, x, t, s)     \
  (a) += MD5_##f((b), (c), (d)) + (x) + (t); \
  (a) = std::rotl((a), (s));                 \
  (a) += (b)
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  (a) += ((c) & ~(d)) + (x) + (t);      \
  (a) += (b) & (d);                     \
  (a) = std::rotl((a), (s));            \
  (a) += (b)

// Runs the compression function over `blocks` 64-byte blocks read in place.
void Transform(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    const std::uint32_t oldA = a, oldB = b, oldC = c, oldD = d;
#define W(k) LoadLittleEndian(data + 4 * (k))
    MD5_STEP(F, a, b, c, d, W(0), 0xd76aa478u, 7);
    MD5_STEP(F, d, a, b, c, W(1), 0xe8c7b756u, 12);
    MD5_STEP(F, c, d, a, b, W(2), 0x242070dbu, 17);
    MD5_STEP(F, b, c, d, a, W(3), 0xc1bdceeeu, 22);
    MD5_STEP(F, a, b, c, d, W(4), 0xf57c0fafu, 7);
    MD5_STEP(F, d, a, b, c, W(5), 0x4787c62au, 12);
    MD5_STEP(F, c, d, a, b, W(6), 0xa8304613u, 17);
    MD5_STEP(F, b, c, d, a, W(7), 0xfd469501u, 22);
    MD5_STEP(F, a, b, c, d, W(8), 0x698098d8u, 7);
    MD5_STEP(F, d, a, b, c, W(9), 0x8b44f7afu, 12);
    MD5_STEP(F, c, d, a, b, W(10), 0xffff5bb1u, 17);
    MD5_STEP(F, b, c, d, a, W(11), 0x895cd7beu, 22);
    MD5_STEP(F, a, b, c, d, W(12), 0x6b901122u, 7);
    MD5_STEP(F, d, a, b, c, W(13), 0xfd987193u, 12);
    MD5_STEP(F, c, d, a, b, W(14), 0xa679438eu, 17);
    MD5_STEP(F, b, c, d, a, W(15), 0x49b40821u, 22);
    MD5_STEP_G(a, b, c, d, W(1), 0xf61e2562u, 5);
    MD5_STEP_G(d, a, b, c, W(6), 0xc040b340u, 9);
    MD5_STEP_G(c, d, a, b, W(11), 0x265e5a51u, 14);
    MD5_STEP_G(b, c, d, a, W(0), 0xe9b6c7aau, 20);
    MD5_STEP_G(a, b, c, d, W(5), 0xd62f105du, 5);
    MD5_STEP_G(d, a, b, c, W(10), 0x02441453u, 9);
    MD5_STEP_G(c, d, a, b, W(15), 0xd8a1e681u, 14);
    MD5_STEP_G(b, c, d, a, W(4), 0xe7d3fbc8u, 20);
    MD5_STEP_G(a, b, c, d, W(9), 0x21e1cde6u, 5);
    MD5_STEP_G(d, a, b, c, W(14), 0xc33707d6u, 9);
    MD5_STEP_G(c, d, a, b, W(3), 0xf4d50d87u, 14);
    MD5_STEP_G(b, c, d, a, W(8), 0x455a14edu, 20);
    MD5_STEP_G(a, b, c, d, W(13), 0xa9e3e905u, 5);
    MD5_STEP_G(d, a, b, c, W(2), 0xfcefa3f8u, 9);
    MD5_STEP_G(c, d, a, b, W(7), 0x676f02d9u, 14);
    MD5_STEP_G(b, c, d, a, W(12), 0x8d2a4c8au, 20);
    MD5_STEP(H, a, b, c, d, W(5), 0xfffa3942u, 4);
    MD5_STEP(H, d, a, b, c, W(8), 0x8771f681u, 11);
    MD5_STEP(H, c, d, a, b, W(11), 0x6d9d6122u, 16);
    MD5_STEP(H, b, c, d, a, W(14), 0xfde5380cu, 23);
    MD5_STEP(H, a, b, c, d, W(1), 0xa4beea44u, 4);
    MD5_STEP(H, d, a, b, c, W(4), 0x4bdecfa9u, 11);
    MD5_STEP(H, c, d, a, b, W(7), 0xf6bb4b60u, 16);
    MD5_STEP(H, b, c, d, a, W(10), 0xbebfbc70u, 23);
    MD5_STEP(H, a, b, c, d, W(13), 0x289b7ec6u, 4);
    MD5_STEP(H, d, a, b, c, W(0), 0xeaa127fau, 11);
    MD5_STEP(H, c, d, a, b, W(3), 0xd4ef3085u, 16);
    MD5_STEP(H, b, c, d, a, W(6), 0x04881d05u, 23);
    MD5_STEP(H, a, b, c, d, W(9), 0xd9d4d039u, 4);
    MD5_STEP(H, d, a, b, c, W(12), 0xe6db99e5u, 11);
    MD5_STEP(H, c, d, a, b, W(15), 0x1fa27cf8u, 16);
    MD5_STEP(H, b, c, d, a, W(2), 0xc4ac5665u, 23);
    MD5_STEP(I, a, b, c, d, W(0), 0xf4292244u, 6);
    MD5_STEP(I, d, a, b, c, W(7), 0x432aff97u, 10);
    MD5_STEP(I, c, d, a, b, W(14), 0xab9423a7u, 15);
    MD5_STEP(I, b, c, d, a, W(5), 0xfc93a039u, 21);
    MD5_STEP(I, a, b, c, d, W(12), 0x655b59c3u, 6);
    MD5_STEP(I, d, a, b, c, W(3), 0x8f0ccc92u, 10);
    MD5_STEP(I, c, d, a, b, W(10), 0xffeff47du, 15);
    MD5_STEP(I, b, c, d, a, W(1), 0x85845dd1u, 21);
    MD5_STEP(I, a, b, c, d, W(8), 0x6fa87e4fu, 6);
    MD5_STEP(I, d, a, b, c, W(15), 0xfe2ce6e0u, 10);
    MD5_STEP(I, c, d, a, b, W(6), 0xa3014314u, 15);
    MD5_STEP(I, b, c, d, a, W(13), 0x4e0811a1u, 21);
    MD5_STEP(I, a, b, c, d, W(4), 0xf7537e82u, 6);
    MD5_STEP(I, d, a, b, c, W(11), 0xbd3af235u, 10);
    MD5_STEP(I, c, d, a, b, W(2), 0x2ad7d2bbu, 15);
    MD5_STEP(I, b, c, d, a, W(9), 0xeb86d391u, 21);
#undef W
    a += oldA;
    b += oldB;
    c += oldC;
    d += oldD;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_STEP_G
#undef MD5_I
#undef MD5_H
#undef MD5_G
#undef MD5_F

}  // namespace

void MD5Init(TMD5Context& context) {
  std::memcpy(context.State, md5_steps::InitialState, sizeof md5_steps::InitialState);
  context.Count[0] = context.Count[1] = 0;
  std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Update(TMD5Context& context, const void* data, std::size_t length) {
  // An empty message may come as a null pointer, which memcpy must not see.
  if (length == 0) return;
  const auto* input = static_cast<const std::uint8_t*>(data);
  const std::size_t used = (context.Count[0] >> 3) & 63;
  const std::uint64_t bits = (static_cast<std::uint64_t>(context.Count[1]) << 32 | context.Count[0]) +
                             (static_cast<std::uint64_t>(length) << 3);
  context.Count[0] = static_cast<std::uint32_t>(bits);
  context.Count[1] = static_cast<std::uint32_t>(bits >> 32);
  if (used != 0) {
    const std::size_t room = 64 - used;
    if (length < room) {
      std::memcpy(context.Buffer + used, input, length);
      return;
    }
    std::memcpy(context.Buffer + used, input, room);
    Transform(context.State, context.Buffer, 1);
    input += room;
    length -= room;
  }
  Transform(context.State, input, length / 64);
  input += length / 64 * 64;
  std::memcpy(context.Buffer, input, length % 64);
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) {
  std::uint8_t lengthBytes[8];
  StoreLittleEndian(context.Count[0], lengthBytes);
  StoreLittleEndian(context.Count[1], lengthBytes + 4);
  // A 1 bit, zeros up to 56 bytes modulo 64, then the bit length.
  static constexpr std::uint8_t kPadding[64] = {0x80};
  const std::size_t used = (context.Count[0] >> 3) & 63;
  MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Update(context, lengthBytes, 8);
  for (int i = 0; i < 4; ++i) StoreLittleEndian(context.State[i], digest.data() + 4 * i);
  explicit_bzero(&context, sizeof context);
}

namespace {

// The stack copy of message bytes goes before the call returns. A plain
// clear of a fixed size is a few stores; the barrier keeps it.
inline void WipeBlocks(std::uint8_t (&blocks)[128]) {
  for (std::size_t at = 0; at < sizeof blocks; at += 32) std::memset(blocks + at, 0, 32);
  __asm__ __volatile__("" : : "r"(blocks) : "memory");
}

inline void StoreDigest(const std::uint32_t state[4], TMD5Digest& digest) {
  for (int i = 0; i < 4; ++i) StoreLittleEndian(state[i], digest.data() + 4 * i);
}

}  // namespace

// One message whole: its full blocks straight from the caller's bytes, then
// the last one or two blocks (the remainder, the padding and the bit length)
// built on the stack and wiped.
void MD5DigestBuffer(const void* data, std::size_t length, TMD5Digest& digest) {
  std::uint32_t state[4];
  std::memcpy(state, md5_steps::InitialState, sizeof state);
  const auto* input = static_cast<const std::uint8_t*>(data);
  const std::size_t whole = length / 64;
  if (whole != 0) Transform(state, input, whole);
  std::uint8_t tail[128];
  Transform(state, tail, md5_steps::BuildTail(input + whole * 64, length, tail));
  StoreDigest(state, digest);
  WipeBlocks(tail);
}

namespace {

// The zeroed runs of a message, walked once from its start: run offsets are
// counted from `origin` bytes before the message's first byte.
class TZeroRuns {
 public:
  TZeroRuns(std::span<const std::pair<std::uint32_t, std::uint32_t>> runs, std::size_t origin)
      : runs_(runs), origin_(origin) {
    while (next_ < runs_.size() && End(next_) == 0) ++next_;
  }

  // The message offset of the first zeroed byte not yet passed (`kNone`
  // when there is none left).
  std::size_t NextStart() const { return next_ < runs_.size() ? Start(next_) : kNone; }

  // Copies to `bytes`, already zeros, the message's `size` bytes from
  // `start` that no run covers, and passes the runs that end within them.
  void CopyBetween(std::uint8_t* bytes, const std::uint8_t* message, std::size_t start, std::size_t size) {
    const std::size_t end = start + size;
    std::size_t at = start;
    for (; next_ < runs_.size(); ++next_) {
      const std::size_t from = Start(next_);
      if (from >= end) break;
      if (from > at) std::memcpy(bytes + (at - start), message + at, from - at);
      at = std::max(at, End(next_));
      // A run going on past these bytes is passed with the next ones.
      if (at >= end) {
        if (at == end) ++next_;
        return;
      }
    }
    if (end > at) std::memcpy(bytes + (at - start), message + at, end - at);
  }

  static constexpr std::size_t kNone = ~std::size_t{0};

 private:
  std::size_t Start(std::size_t at) const {
    const std::size_t from = runs_[at].first;
    return from > origin_ ? from - origin_ : 0;
  }
  std::size_t End(std::size_t at) const {
    const std::size_t to = std::size_t{runs_[at].first} + runs_[at].second;
    return to > origin_ ? to - origin_ : 0;
  }

  std::span<const std::pair<std::uint32_t, std::uint32_t>> runs_;
  std::size_t origin_;
  std::size_t next_ = 0;
};

}  // namespace

// Blocks the runs miss go straight from the caller's bytes; a block a run
// touches, and the tail, are built on the stack from zeros and the bytes
// between the runs.
void MD5DigestWithZeros(const void* data, std::size_t length, std::size_t origin,
                        std::span<const std::pair<std::uint32_t, std::uint32_t>> zeros, TMD5Digest& digest) {
  std::uint32_t state[4];
  std::memcpy(state, md5_steps::InitialState, sizeof state);
  const auto* input = static_cast<const std::uint8_t*>(data);
  const std::size_t whole = length / 64;
  TZeroRuns runs(zeros, origin);
  std::uint8_t blocks[128];
  for (std::size_t block = 0; block < whole;) {
    const std::size_t clean = std::min(runs.NextStart() / 64, whole);
    if (clean > block) {
      Transform(state, input + block * 64, clean - block);
      block = clean;
      continue;
    }
    std::memset(blocks, 0, 64);
    runs.CopyBetween(blocks, input, block * 64, 64);
    Transform(state, blocks, 1);
    ++block;
  }
  // The tail: the remainder between the runs, then the padding.
  const std::size_t remainder = length % 64;
  std::memset(blocks, 0, remainder);
  runs.CopyBetween(blocks, input, whole * 64, remainder);
  Transform(state, blocks, md5_steps::PadTail(length, blocks));
  StoreDigest(state, digest);
  WipeBlocks(blocks);
}

void MD5DigestString(std::string_view text, TMD5Digest& digest) { MD5DigestBuffer(text.data(), text.size(), digest); }

bool SameDigest(const TMD5Digest& a, const TMD5Digest& b) { return a == b; }

void MD5DigestBuffer(const void* data, std::size_t length, std::uint8_t* digest) {
  TMD5Digest result;
  MD5DigestBuffer(data, length, result);
  std::memcpy(digest, result.data(), result.size());
}

void MD5DigestString(std::string_view text, std::uint8_t* digest) { MD5DigestBuffer(text.data(), text.size(), digest); }

bool SameDigest(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 16) == 0; }

}  // namespace pictova::db
