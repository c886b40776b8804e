#pragma once
// The layout of a compressed file copy (inside a new file or a backup
// file): the 16-byte tag (the MD5 digest of "Vellum_COMP"), the level byte
// (1 to 9), then per piece of at most 65528 input bytes a signed 32-bit
// little-endian length n and n bytes holding one complete zlib stream. A
// plain copy (level 0) is the file's bytes unchanged, without the tag.

#include <cstdint>

#include "db/core/md5.h"

namespace pictova::db {

inline constexpr std::int64_t CopyPieceSize = 0xFFF8;           // 65528
inline constexpr std::int64_t CopyReadBufferSize = 0x1FFF0;     // 131056, the largest piece
inline constexpr char CompressionTagText[] = "Vellum_COMP";

const TMD5Digest& CompressionTag();

}  // namespace pictova::db
