#pragma once
// CRC-32 (the polynomial of zlib, gzip and PNG), giving zlib's crc32
// values: Crc32(0, ...) of some bytes, and a running value carried from
// one call to the next. Long inputs are folded with carry-less
// multiplication where the processor has it.

#include <cstddef>
#include <cstdint>

namespace pictova::db {

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace pictova::db
