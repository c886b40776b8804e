#pragma once
// A small deterministic generator. Every effect that draws random cells owns
// one, seeded from its mask size, so its pattern is the same at every step and
// nothing else in the process shifts it; the scheduler owns another for the
// random choice of an effect. Not for cryptographic use.

#include <cstdint>

namespace pictova::transitions {

class TkfxRandom {
 public:
  explicit TkfxRandom(std::uint64_t seed) : state_(seed) {}

  // splitmix64: full period, good spread for mask coordinates.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform-enough value in [0, bound) for bounds below 2^32; 0 for bound 0.
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((Next() >> 32) * bound) >> 32);
  }

 private:
  std::uint64_t state_;
};

}  // namespace pictova::transitions
