#pragma once
// The MD5 message digest (RFC 1321): the engine signature's digest in every
// table header, table passwords' cipher keys, record and row hashes.
//
// A context lives on the caller's stack; one context serves one digest at a
// time. MD5Final wipes the whole context after writing the digest, and the
// block transform reads the message in place, so no copy of it outlives a
// call. Nothing here throws or allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace pictova::db {

// The reference implementation's layout: chaining words A-D, the message
// length in bits (low word first), the block buffer. 88 bytes.
struct TMD5Context {
  std::uint32_t State[4];
  std::uint32_t Count[2];
  std::uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

using TMD5Digest = std::array<std::uint8_t, 16>;

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* data, std::size_t length);
// Writes A, B, C, D little-endian, then wipes the context.
void MD5Final(TMD5Context& context, TMD5Digest& digest);

void MD5DigestBuffer(const void* data, std::size_t length, TMD5Digest& digest);
// The digest of the `length` bytes at `data` with the byte runs `zeros`
// (offset, size) read as zeros. Run offsets count from `origin` bytes before
// `data`; the runs are in ascending order and apart. The bytes are not
// copied beyond a block or two on the stack.
void MD5DigestWithZeros(const void* data, std::size_t length, std::size_t origin,
                        std::span<const std::pair<std::uint32_t, std::uint32_t>> zeros, TMD5Digest& digest);
// The digest of the text's bytes (no terminator).
void MD5DigestString(std::string_view text, TMD5Digest& digest);
bool SameDigest(const TMD5Digest& a, const TMD5Digest& b);
// The same on plain 16-byte arrays.
void MD5DigestBuffer(const void* data, std::size_t length, std::uint8_t* digest);
void MD5DigestString(std::string_view text, std::uint8_t* digest);
bool SameDigest(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace pictova::db
