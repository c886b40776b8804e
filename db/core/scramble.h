#pragma once
// The engine's reversible byte scrambler of a few stored formats: each byte
// is XORed with two 8-bit counters, one counting up from the first seed and
// one down from the second. Applying it twice with the same seeds restores
// the data. Each caller uses fixed seeds of its own.

#include <cstddef>
#include <cstdint>

namespace pictova::db {

void ScrambleBuffer(void* buffer, std::size_t count, std::uint8_t firstSeed, std::uint8_t secondSeed);

}  // namespace pictova::db
