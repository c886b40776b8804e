#pragma once
// CRC-32 of the .ZIP application note / ISO 3309 (reflected polynomial
// 0xEDB88320) and the RFC 1950 checksum, both continuing a running value.
//
// ZaCrc32Update works on the raw register: start with 0xFFFFFFFF and
// complement the result. ZaCrc32 does both for a whole buffer.

#include <cstddef>
#include <cstdint>

namespace pictova::zip {

std::uint32_t ZaCrc32Update(std::uint32_t crc, const void* data, std::size_t size);
std::uint32_t ZaCrc32(const void* data, std::size_t size);
// One register step for one byte (the cipher's key update uses it).
std::uint32_t ZaCrc32Byte(std::uint32_t crc, std::uint8_t byte);

// RFC 1950 running checksum; start value 1.
std::uint32_t ZaAdler32Update(std::uint32_t adler, const void* data, std::size_t size);

}  // namespace pictova::zip
