#pragma once
// The UDF volume structures a previous volume left on overwritable media.
//
// A later volume on such media replaces only the descriptors at block 0
// and carries no UDF bridge; the first volume's anchor at 256 and its
// descriptor sequences would still lead UDF readers to the old tree. This
// finds them so the write thread can overwrite them: the anchor at 256, the
// main and reserve sequences and the integrity sequence it leads to, and the
// closing anchor after the old partition. A sector counts only when a valid
// descriptor tag (checksum, identifier, its own location) stands in it, so
// file data is never taken for a descriptor; only sectors below `limit`
// (the start of the new session) are looked at.

#include <cstdint>
#include <functional>
#include <vector>

namespace pictova::burner {

// Reads one 2048-byte sector; false when it cannot be read.
using TSectorReader = std::function<bool(std::uint32_t sector, std::uint8_t* out)>;

// The sectors to overwrite, ascending; empty when no UDF anchor is at 256.
std::vector<std::uint32_t> StaleUdfSectors(const TSectorReader& read, std::uint32_t limit);

}  // namespace pictova::burner
