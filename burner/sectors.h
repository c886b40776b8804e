#pragma once
// The disc's logical sector, the unit of every extent in the image: 2048
// bytes for ISO 9660, Joliet and UDF alike.

#include <cstdint>

namespace pictova::burner {

inline constexpr std::uint32_t kSectorSize = 2048;

// Whole sectors that `bytes` take.
inline constexpr std::uint64_t SectorsFor(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

}  // namespace pictova::burner
