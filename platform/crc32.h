#pragma once
// CRC-32 with the reflected polynomial 0xEDB88320 (zip, gzip, PNG and zlib
// use it), continuing a running value. It works on the raw register: start
// with 0xFFFFFFFF and complement the result (zlib's crc32 value is
// ~Crc32Update(~value, ...)). Long inputs are folded with carry-less
// multiplication where the processor has it.

#include <cstddef>
#include <cstdint>

namespace pictova::platform {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);
// One register step for one byte.
std::uint32_t Crc32Byte(std::uint32_t crc, std::uint8_t byte);

}  // namespace pictova::platform
