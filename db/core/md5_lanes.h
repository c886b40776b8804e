#pragma once
// MD5 digests of many messages of one length at once (the record hashes of
// a table filled in one go): the block transform runs on several messages
// side by side, one vector lane each, where a digest alone waits on each of
// its 64 steps in turn. The digests are the ones MD5DigestBuffer gives.
// Message copies made for the padding are wiped before the call returns.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/core/md5.h"

namespace pictova::db {

// How many messages a call best hands over at once: two of the widest
// groups the transform takes side by side, which it steps through together
// (fewer, or more, give the same digests).
inline constexpr std::size_t MD5Lanes = 32;

// The digests of `count` messages of `length` bytes each.
void MD5DigestSameLength(const std::uint8_t* const* messages, std::size_t count, std::size_t length,
                         TMD5Digest* digests);

// One processor-specific version of the above; the call picks the first
// of MD5LaneVariants(), and tests run each of them.
struct TMD5LaneVariant {
  using TFunction = void (*)(const std::uint8_t* const*, std::size_t, std::size_t, TMD5Digest*);
  const char* Name;
  TFunction Digest;
};
std::vector<TMD5LaneVariant> MD5LaneVariants();

}  // namespace pictova::db
