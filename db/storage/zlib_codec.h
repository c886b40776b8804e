#pragma once
// The engine's default compression: one complete zlib stream (header,
// deflate data, Adler-32) per call. Neither routine throws; both report
// failure with false.

#include <cstdint>
#include <vector>

namespace pictova::db {

bool ZlibCompress(const void* data, std::uint32_t length, int level, std::vector<std::uint8_t>& result);
// Fails unless the input is exactly one complete stream whose inflated
// size is at most maxLength; never allocates much beyond maxLength.
bool ZlibDecompress(const void* data, std::uint32_t length, std::uint32_t maxLength,
                    std::vector<std::uint8_t>& result);

}  // namespace pictova::db
