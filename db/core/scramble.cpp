/*
 * XORs each byte in place with two 8-bit counters, one counting up from firstSeed and one down
 * from secondSeed, both wrapping.
 */
#include "db/core/scramble.h"

namespace pictova::db {

void ScrambleBuffer(void* buffer, std::size_t count, std::uint8_t firstSeed, std::uint8_t secondSeed) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint8_t up = firstSeed, down = secondSeed;
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ down ^ up);
    ++up;
    --down;
  }
}

}  // namespace pictova::db
