#include "db/storage/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace pictova::db {

bool ZlibCompress(const void* data, std::uint32_t length, int level, std::vector<std::uint8_t>& result) {
  if (level < 1 || level > 9) return false;
  uLongf size = compressBound(length);
  result.resize(size);
  if (compress2(result.data(), &size, static_cast<const Bytef*>(data), length, level) != Z_OK) {
    result.clear();
    return false;
  }
  result.resize(size);
  return true;
}

namespace {

// Inflates exactly one complete stream into the room `room` gives for the
// bytes made so far (a pointer and a size; size 0: no room is left). True
// when the stream ends with the input, having made at most maxLength bytes.
template <class Room>
bool InflateWhole(const void* data, std::uint32_t length, std::uint32_t maxLength, Room room, std::size_t& produced) {
  produced = 0;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  stream.avail_in = length;
  int status = Z_OK;
  while (true) {
    const auto [out, size] = room(static_cast<std::size_t>(stream.total_out));
    if (size == 0) break;
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(size);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (stream.avail_out != 0) {
      // Input exhausted before the end of the stream.
      status = Z_DATA_ERROR;
      break;
    }
  }
  const bool ok = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= maxLength;
  produced = static_cast<std::size_t>(stream.total_out);
  inflateEnd(&stream);
  return ok;
}

}  // namespace

bool ZlibDecompress(const void* data, std::uint32_t length, std::uint32_t maxLength,
                    std::vector<std::uint8_t>& result) {
  result.clear();
  // Room for one byte more than allowed tells an oversized stream apart.
  const std::uint64_t limit = static_cast<std::uint64_t>(maxLength) + 1;
  std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(4096, length * 4ULL)));
  result.resize(capacity);
  const auto room = [&](std::size_t made) -> std::pair<Bytef*, std::size_t> {
    if (made >= capacity) {
      if (capacity >= limit) return {nullptr, 0};
      capacity = static_cast<std::size_t>(std::min<std::uint64_t>(limit, capacity * 2ULL));
      result.resize(capacity);
    }
    return {result.data() + made, capacity - made};
  };
  std::size_t produced = 0;
  if (!InflateWhole(data, length, maxLength, room, produced)) {
    result.clear();
    return false;
  }
  result.resize(produced);
  return true;
}

bool ZlibInflates(const void* data, std::uint32_t length, std::uint32_t maxLength) {
  // The output is dropped as it is made: a small buffer serves any size,
  // and its bytes are never read.
  constexpr std::size_t ScratchSize = 32768;
  const auto scratch = std::make_unique_for_overwrite<Bytef[]>(ScratchSize);
  const auto room = [&](std::size_t made) -> std::pair<Bytef*, std::size_t> {
    if (made > maxLength) return {nullptr, 0};
    return {scratch.get(), ScratchSize};
  };
  std::size_t produced = 0;
  return InflateWhole(data, length, maxLength, room, produced);
}

bool ZlibHeaderAt(const std::uint8_t* bytes, std::size_t length) {
  if (length < 2) return false;
  const unsigned method = bytes[0] & 0x0Fu;
  const unsigned window = bytes[0] >> 4;
  const bool dictionary = (bytes[1] & 0x20u) != 0;
  return method == Z_DEFLATED && window <= 7 && !dictionary && ((bytes[0] << 8) | bytes[1]) % 31 == 0;
}

}  // namespace pictova::db
