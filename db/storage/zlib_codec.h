#pragma once
// The engine's default compression: one complete zlib stream (header,
// deflate data, Adler-32) per call. Neither routine throws; both report
// failure with false.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictova::db {

bool ZlibCompress(const void* data, std::uint32_t length, int level, std::vector<std::uint8_t>& result);
// Fails unless the input is exactly one complete stream whose inflated
// size is at most maxLength; never allocates much beyond maxLength.
bool ZlibDecompress(const void* data, std::uint32_t length, std::uint32_t maxLength,
                    std::vector<std::uint8_t>& result);
// The same test without keeping the output: inflates through a small
// buffer whatever the stream's size.
bool ZlibInflates(const void* data, std::uint32_t length, std::uint32_t maxLength);
// Whether the bytes begin with a zlib header as ZlibCompress writes one
// (deflate, no preset dictionary).
bool ZlibHeaderAt(const std::uint8_t* bytes, std::size_t length);

}  // namespace pictova::db
