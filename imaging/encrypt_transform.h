#pragma once
// The photo lock: TEncryptTransform exchanges pixel rows (optionally also
// columns) in pairs chosen by a pseudo-random generator seeded from the
// password, so that a locked photo cannot be looked at. Every row takes part
// in at most one exchange, so the scramble is its own inverse: applying it
// again with the same seed to an image of the same size restores it byte for
// byte, in every image format.
//
// This hides a picture from a casual look; it is not encryption. The seed
// the application uses is the sum of the password's bytes.

#include <cstdint>

#include "imaging/image_transform.h"

namespace pictova::imaging {

// The 32-bit linear congruential generator with multiplier 134775813 and
// increment 1.
class TPseudoRandomGenerator {
 public:
  std::int64_t GeneratorState = 0;

  // State := (state x 134775813 + 1) mod 2^32; returns the new state.
  std::int64_t NextState();
  // NextState, then the state / 2^32 times n, truncated: 0 .. n - 1 (n >= 1).
  std::int64_t RandomBelow(std::int64_t n);
};

class TEncryptTransform : public TImageTransform {
 public:
  const char* ClassName() const override { return "TEncryptTransform"; }
  // `source` and `destination` may be the same image.
  void ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) override;

  // Exchanges the rows of `image` in place (blocks of BlockHeight rows; rows
  // below the last whole block stay).
  void ShuffleRows(TDibGraphic& image) const;

  std::uint64_t Seed = 0;
  std::int32_t BlockHeight = 1;  // below 1 counts as 1
  bool ScrambleColumns = false;
};

}  // namespace pictova::imaging
