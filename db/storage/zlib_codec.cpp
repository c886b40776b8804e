#include "db/storage/zlib_codec.h"

#include <zlib.h>

#include <algorithm>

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

bool ZlibDecompress(const void* data, std::uint32_t length, std::uint32_t maxLength,
                    std::vector<std::uint8_t>& result) {
  result.clear();
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  stream.avail_in = length;
  // Room for one byte more than allowed tells an oversized stream apart.
  const std::uint64_t limit = static_cast<std::uint64_t>(maxLength) + 1;
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(4096, length * 4ULL)));
  result.resize(capacity);
  int status = Z_OK;
  while (true) {
    stream.next_out = result.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(capacity - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (stream.avail_out != 0) {
      // Input exhausted before the end of the stream.
      status = Z_DATA_ERROR;
      break;
    }
    if (capacity >= limit) break;
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(limit, capacity * 2ULL));
    result.resize(capacity);
  }
  const bool ok = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= maxLength;
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (!ok) {
    result.clear();
    return false;
  }
  result.resize(produced);
  return true;
}

}  // namespace pictova::db
