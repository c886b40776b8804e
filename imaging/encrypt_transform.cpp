#include "imaging/encrypt_transform.h"

#include <cstring>
#include <vector>

#include "imaging/rotate_transform.h"

namespace pictova::imaging {

std::int64_t TPseudoRandomGenerator::NextState() {
  // Only the low 32 bits of the state matter for the result, so unsigned
  // arithmetic gives the same remainder for every seed without overflow.
  const std::uint64_t next = static_cast<std::uint64_t>(GeneratorState) * 134775813u + 1u;
  GeneratorState = static_cast<std::int64_t>(next & 0xFFFFFFFFu);
  return GeneratorState;
}

std::int64_t TPseudoRandomGenerator::RandomBelow(std::int64_t n) {
  NextState();
  // state / 2^32 x n, truncated, in exact integer arithmetic.
  const unsigned __int128 product = static_cast<unsigned __int128>(GeneratorState) * static_cast<std::uint64_t>(n);
  return static_cast<std::int64_t>(product >> 32);
}

void TEncryptTransform::ShuffleRows(TDibGraphic& image) const {
  if (image.IsEmpty()) return;
  TPseudoRandomGenerator generator;
  generator.GeneratorState = static_cast<std::int64_t>(Seed);
  const std::int64_t block = BlockHeight < 1 ? 1 : BlockHeight;
  const std::int64_t n = image.GetHeight() / block;
  const std::int64_t half = n / 2;
  const std::size_t stride = static_cast<std::size_t>(image.RowStride());
  std::vector<bool> flagged(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> buffer(stride);
  std::int64_t count = 0;
  for (std::int64_t j = 0; j < n && count < half; ++j) {
    if (flagged[j]) continue;
    flagged[j] = true;
    std::int64_t c;
    do {
      c = j + generator.RandomBelow(n - j);
    } while (flagged[c]);
    for (std::int64_t k = 0; k < block; ++k) {
      std::uint8_t* a = image.ScanLine(static_cast<int>(j * block + k));
      std::uint8_t* b = image.ScanLine(static_cast<int>(c * block + k));
      std::memcpy(buffer.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, buffer.data(), stride);
    }
    flagged[c] = true;
    ++count;
  }
}

void TEncryptTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  if (&source != &destination) destination.Assign(&source);
  ShuffleRows(destination);
  if (!ScrambleColumns || destination.IsEmpty()) return;
  // Columns are the rows of the image turned a quarter; row and column
  // exchanges commute, so the whole stays its own inverse.
  TDibGraphic turned;
  turned.Assign(&destination);
  TRotateTransform rotate;
  rotate.RotationAngle = 90;
  rotate.Apply(turned);
  ShuffleRows(turned);
  rotate.RotationAngle = 270;
  rotate.Apply(turned);
  destination.AssignImage(turned);
}

}  // namespace pictova::imaging
